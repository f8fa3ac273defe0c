#pragma once
// Writes a QTextDocument as RTF (7-bit ASCII, \'hh and \uN escapes).

#include <QByteArray>

class QTextDocument;

namespace tarnwick::document {

QByteArray WriteRtf(const QTextDocument &doc);

} // namespace tarnwick::document
