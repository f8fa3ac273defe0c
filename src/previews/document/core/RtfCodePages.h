#pragma once
// Windows code page numbers and RTF character sets mapped to codec names.

#include <QByteArray>

namespace tarnwick::document {

// The code page of an RTF \fcharset value; 0 when it means "the document's code page".
int CodePageOfCharset(int charset);
// A codec name QStringDecoder/QStringEncoder accept ("windows-1252" for unknown numbers).
QByteArray CodecNameOfCodePage(int codePage);

} // namespace tarnwick::document
