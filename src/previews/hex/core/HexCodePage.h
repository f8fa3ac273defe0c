#pragma once
// The character pane's code pages: ANSI = windows-1252, OEM = IBM437.

#include <QByteArray>
#include <QChar>

namespace tarnwick::previews {

// The character a byte shows as: "." below 32, else the byte in the ANSI or OEM code page.
QChar DisplayChar(uchar byte, bool oem);
// The byte a typed character stands for in the ANSI or OEM code page; -1 when it has none.
int EncodeChar(QChar c, bool oem);
// ANSI bytes turned into the OEM bytes of the same characters (unmappable bytes kept).
QByteArray AnsiToOem(const QByteArray &ansi);

} // namespace tarnwick::previews
