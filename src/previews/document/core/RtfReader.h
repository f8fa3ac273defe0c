#pragma once
// Reads RTF into a QTextDocument: character and paragraph formats, fonts and code pages,
// bullets and numbered lists, simple tables and PNG/JPEG pictures.

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace tarnwick::document {

// True when the bytes start like an RTF file ("{\rtf", after optional blanks).
bool LooksLikeRtf(const QByteArray &head);

// Replaces the content of `doc`. Returns false (with `error`) for input that is not RTF;
// damaged RTF reads as far as it goes.
bool ReadRtf(const QByteArray &rtf, QTextDocument *doc, QString *error = nullptr);

} // namespace tarnwick::document
