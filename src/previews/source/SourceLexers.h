#pragma once
// The QScintilla lexer of each highlighter and how the stored element colours reach its styles.

#include "previews/source/core/EditorColors.h"
#include "previews/source/core/SourceLanguages.h"

class QsciLexer;
class QObject;

namespace tarnwick::source {

// A new lexer for `highlighter` (nullptr for none), owned by `parent`.
QsciLexer *CreateLexer(THighlighter highlighter, QObject *parent);
// The element whose colours a lexer style takes, decided by the style's description.
TColorElement ElementOfStyle(const QString &description);
// Applies colours, font and background to every style the lexer describes.
void ApplyColors(QsciLexer *lexer, const TEditorColors &colors);

} // namespace tarnwick::source
