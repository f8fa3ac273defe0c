#pragma once
// Texts of the hex editor: offsets, print lines, and the parsing of Go to and Find Data answers.

#include <QByteArray>
#include <QString>

namespace tarnwick::previews {

enum TOffsetDisplayStyle { odHex, odDec, odNone };

// Digits of the offset column: hexadecimal or decimal digits of `dataSize` (0 for odNone).
int OffsetDigits(qint64 dataSize, TOffsetDisplayStyle style);
// "0x" + zero-padded upper-case hex + separator, zero-padded decimal + separator, or " ".
QString OffsetText(qint64 offset, qint64 dataSize, TOffsetDisplayStyle style, QChar separator);

struct THexLineFormat {
  int bytesPerLine = 16;
  int bytesPerColumn = 2;
  TOffsetDisplayStyle offsetDisplay = odHex;
  QChar offsetSeparator = QLatin1Char(':');
  TOffsetDisplayStyle memFieldDisplay = odHex; // odHex: two hex digits a byte; odDec: three decimal
  QChar memFieldSeparator = QLatin1Char(';');  // QChar() = none
  bool displayCharField = true;
  QChar charFieldSeparator;                    // QChar() = none
  bool oem = false;
};

// The printed line of the row starting at `rowStart`; `row` holds the row's bytes up to the
// last index printed (fewer than bytesPerLine at the end: blanks follow).
QString BuildPrintLine(const THexLineFormat &format, qint64 rowStart, const QByteArray &row, qint64 dataSize);

// A Go to answer: trimmed and lower-cased, a leading "0x" read as "$", an optional sign, "$"
// introducing hexadecimal digits; -1 when it cannot be read.
qint64 ParseGotoPosition(const QString &answer);
// A Jump amount answer: a decimal integer, or `fallback`.
qint64 ParseJumpAmount(const QString &answer, qint64 fallback);

struct THexFindData {
  QByteArray pattern;      // empty: nothing to search
  bool ignoreCase = false;
  bool characters = false; // a "t"/"T" pattern
};
// Find Data: "t..." characters, "T..." characters ignoring case, else hexadecimal digits
// (others dropped, a "0" in front of an odd count, read in pairs).
THexFindData DecodeFindData(const QString &text);

} // namespace tarnwick::previews
