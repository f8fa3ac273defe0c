/*
 * Builds a QScintilla lexer for each highlighter and paints its styles from the stored element
 * colours. CreateLexer picks the lexer class. ApplyColors then asks that lexer for each style's
 * description, lets ElementOfStyle turn the description into a colour element, and sets that
 * element's colours and font on the style. Visual Basic gets a small class that names Scintilla's
 * built-in lexer and supplies its keywords and style descriptions.
 */
#include "previews/source/SourceLexers.h"

#include "previews/document/ScintillaInclude.h"

// The QScintilla headers below use the bare signals and slots keywords; these macros map them to
// Q_SIGNALS and Q_SLOTS only while those headers are read.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexersql.h>
#undef signals
#undef slots

#include <QFont>

namespace tarnwick::source {

namespace {

// Scintilla's built-in Visual Basic lexer, which QScintilla has no class for.
class TVBLexer : public QsciLexer {
public:
  using QsciLexer::QsciLexer;
  const char *language() const override { return "Visual Basic"; }
  // Scintilla selects its built-in lexer by this name, so no lexing code is needed here.
  const char *lexer() const override { return "vb"; }
  bool caseSensitive() const override { return false; }
  // Only keyword set 1 is filled; every other set gets nullptr.
  const char *keywords(int set) const override {
    if (set != 1)
      return nullptr;
    return "and as boolean byref byte byval call case class const currency date declare dim do double each else "
           "elseif empty end enum eqv erase error event exit explicit false for friend function get global gosub "
           "goto if imp implements in integer is let lib like long loop lset me mod new next not nothing null object "
           "on option optional or paramarray preserve private property public raiseevent redim rem resume return "
           "rset select set single static step stop string sub then to true type typeof until variant wend while "
           "with withevents xor";
  }
  // These texts decide the colours: "Pre-processor block" takes the Preproc colours, "Unclosed
  // string" the Strings colours, and "Date" matches no word and gets plain text.
  QString description(int style) const override {
    switch (style) {
    case 0: return QStringLiteral("Default");
    case 1: return QStringLiteral("Comment");
    case 2: return QStringLiteral("Number");
    case 3: return QStringLiteral("Keyword");
    case 4: return QStringLiteral("String");
    case 5: return QStringLiteral("Pre-processor block");
    case 6: return QStringLiteral("Operator");
    case 7: return QStringLiteral("Identifier");
    case 8: return QStringLiteral("Date");
    case 9: return QStringLiteral("Unclosed string");
    default: return {};
    }
  }
};

// ApplyColors asks styles 0 to this number for a description.
constexpr int kMaxStyle = 127;

} // namespace

// `parent` owns the new lexer. hlNone, or any value outside these cases, gives nullptr.
QsciLexer *CreateLexer(THighlighter highlighter, QObject *parent) {
  switch (highlighter) {
  case hlPascal: return new QsciLexerPascal(parent);
  case hlCBuilder: return new QsciLexerCPP(parent);
  case hlSql: return new QsciLexerSQL(parent);
  case hlPython: return new QsciLexerPython(parent);
  case hlJava: return new QsciLexerJava(parent);
  case hlVB: return new TVBLexer(parent);
  case hlHtml: return new QsciLexerHTML(parent);
  case hlPerl: return new QsciLexerPerl(parent);
  case hlNone: break;
  }
  return nullptr;
}

// Case-insensitive substring tests in a fixed order, so the first group that matches wins: a
// description naming both a comment and a keyword takes the comment colours, and "Hash" falls to
// identifiers. A description that matches none of the words becomes plain text.
TColorElement ElementOfStyle(const QString &d) {
  auto has = [&d](const char *word) { return d.contains(QLatin1String(word), Qt::CaseInsensitive); };
  if (has("comment") || has("POD"))
    return ceComment;
  if (has("pre-processor") || has("preprocessor") || has("decorator"))
    return cePreproc;
  if (has("string") || has("character") || has("regular expression") || has("here document") || has("quote"))
    return ceStrings;
  if (has("number"))
    return ceNumber;
  if (has("keyword") || has("tag"))
    return ceReserved;
  if (has("operator"))
    return ceSymbol;
  if (has("class name") || has("function or method name") || has("attribute"))
    return ceDeclaration;
  if (has("identifier") || has("scalar") || has("array") || has("hash") || has("variable"))
    return ceIdentifer;
  return cePlainText;
}

void ApplyColors(QsciLexer *lexer, const TEditorColors &colors) {
  if (!lexer)
    return;
  // Base font of every style; the TypeWriter hint asks for a fixed-pitch substitute when the named
  // font is missing.
  QFont base(colors.fontName, colors.fontSize);
  base.setStyleHint(QFont::TypeWriter);
  lexer->setDefaultFont(base);
  lexer->setDefaultPaper(ScreenColor(colors.backColor));
  lexer->setDefaultColor(ScreenColor(colors.elements[cePlainText].foreground));
  // Styles without a description are skipped and keep the defaults set above.
  for (int style = 0; style <= kMaxStyle; ++style) {
    const QString description = lexer->description(style);
    if (description.isEmpty())
      continue;
    const TElementColors &c = colors.elements[ElementOfStyle(description)];
    QFont font = base;
    // The stored style is a bit sum: 3 gives bold and italic, 4 underline only.
    font.setBold(c.style & fsBold);
    font.setItalic(c.style & fsItalic);
    font.setUnderline(c.style & fsUnderline);
    lexer->setColor(ScreenColor(c.foreground), style);
    // Element backgrounds left at the window colour follow BackColor.
    const bool plainBack = c.background.name.compare(QLatin1String("clWindow"), Qt::CaseInsensitive) == 0;
    lexer->setPaper(ScreenColor(plainBack ? colors.backColor : c.background), style);
    lexer->setFont(font, style);
  }
}

} // namespace tarnwick::source
