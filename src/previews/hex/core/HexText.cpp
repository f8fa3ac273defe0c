/*
 * Formats and parses the hex view's text: offset column widths and labels, printable lines of
 * offset, byte and character fields, typed goto and jump amounts, and stored find strings turned
 * into byte patterns. Each function stands alone and keeps no state.
 */
#include "previews/hex/core/HexText.h"

#include "previews/hex/core/HexCodePage.h"

namespace tarnwick::previews {

int OffsetDigits(qint64 dataSize, TOffsetDisplayStyle style) {
  switch (style) {
  // The width comes from the data size, not from the last offset: a size of 0x1A3F gives 4 hex
  // digits.
  case odHex: return int(QString::number(dataSize, 16).size());
  case odDec: return int(QString::number(dataSize).size());
  case odNone: break;
  }
  return 0;
}

QString OffsetText(qint64 offset, qint64 dataSize, TOffsetDisplayStyle style, QChar separator) {
  const int digits = OffsetDigits(dataSize, style);
  switch (style) {
  // Example: offset 0x2A with size 0x1A3F gives "0x002A" followed by the separator; odNone gives
  // one space and no separator.
  case odHex: return QStringLiteral("0x") + QString::number(offset, 16).toUpper().rightJustified(digits, QLatin1Char('0')) + separator;
  case odDec: return QString::number(offset).rightJustified(digits, QLatin1Char('0')) + separator;
  case odNone: break;
  }
  return QStringLiteral(" ");
}

QString BuildPrintLine(const THexLineFormat &f, qint64 rowStart, const QByteArray &row, qint64 dataSize) {
  QString line;
  const int digits = OffsetDigits(dataSize, f.offsetDisplay);
  if (f.offsetDisplay == odHex)
    line = QStringLiteral("0x") + QString::number(rowStart, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
  else if (f.offsetDisplay == odDec)
    line = QString::number(rowStart).rightJustified(digits, QLatin1Char('0'));
  // Unlike OffsetText, the separator is added only when set, and odNone leaves the offset field
  // empty.
  if (!f.offsetSeparator.isNull())
    line += f.offsetSeparator;
  const int width = f.memFieldDisplay == odDec ? 3 : 2;
  // Clamped to at least 1 to avoid a modulo by zero; with 4, a space follows bytes 3, 7, 11 and 15
  // of a 16-byte line.
  const int perColumn = std::max(1, f.bytesPerColumn);
  for (int i = 0; i < f.bytesPerLine; ++i) {
    if (i < row.size()) {
      const uchar b = uchar(row.at(i));
      line += f.memFieldDisplay == odDec ? QString::number(b).rightJustified(3, QLatin1Char('0'))
                                         : QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    } else {
      // A short final row is padded with spaces so its separators and character field line up with
      // full rows.
      line += QString(width, QLatin1Char(' '));
    }
    if ((i + 1) % perColumn == 0)
      line += QLatin1Char(' ');
  }
  if (!f.memFieldSeparator.isNull())
    line += f.memFieldSeparator;
  if (f.displayCharField)
    for (int i = 0; i < f.bytesPerLine; ++i)
      line += i < row.size() ? DisplayChar(uchar(row.at(i)), f.oem) : QLatin1Char(' ');
  if (!f.charFieldSeparator.isNull())
    line += f.charFieldSeparator;
  return line;
}

qint64 ParseGotoPosition(const QString &answer) {
  QString text = answer.trimmed().toLower();
  bool negative = false;
  if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
    negative = text.startsWith(QLatin1Char('-'));
    text.remove(0, 1);
  }
  if (text.startsWith(QStringLiteral("0x")))
    text.replace(0, 2, QStringLiteral("$"));
  bool ok = false;
  qint64 value = text.startsWith(QLatin1Char('$')) ? text.mid(1).toLongLong(&ok, 16) : text.toLongLong(&ok, 10);
  // A sign is accepted only once, at the front; toLongLong would otherwise take inputs such as
  // "--5" or "+-3".
  if (!ok || text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('-')))
    return -1;
  return negative ? -value : value;
}

qint64 ParseJumpAmount(const QString &answer, qint64 fallback) {
  bool ok = false;
  const qint64 value = answer.trimmed().toLongLong(&ok);
  // Decimal only; any text that does not parse gives `fallback`.
  return ok ? value : fallback;
}

THexFindData DecodeFindData(const QString &text) {
  THexFindData d;
  // A leading 't' means a text search and 'T' the same ignoring case; a character that cannot be
  // encoded becomes '?'.
  if (text.startsWith(QLatin1Char('t')) || text.startsWith(QLatin1Char('T'))) {
    d.characters = true;
    d.ignoreCase = text.startsWith(QLatin1Char('T'));
    for (QChar c : text.mid(1)) {
      const int b = EncodeChar(c, false);
      d.pattern.append(char(b >= 0 ? b : '?'));
    }
    return d;
  }
  QString digits;
  // Every non-hex character is dropped, so "0x41" keeps "041" and is padded to "0041", giving
  // bytes 0x00 and 0x41.
  for (QChar c : text.toLower())
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))
      digits += c;
  if (digits.size() % 2)
    digits.prepend(QLatin1Char('0'));
  d.pattern = QByteArray::fromHex(digits.toLatin1());
  return d;
}

} // namespace tarnwick::previews
