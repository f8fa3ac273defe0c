/*
 * Turns a spreadsheet number-format mask into the text of a numeric cell value. The constructor
 * splits the mask into at most four semicolon sections and parses each one into tokens. Format
 * picks a section by the value's sign. It then calls formatNumber, or formatDate when parseSection
 * marked the section as a date. GeneralNumberText is the fallback for the General code, for values
 * without finite digits and for dates out of range.
 */
#include "previews/spreadsheet/ExcelMask.h"

#include "previews/spreadsheet/XLSError.h"

#include <QDateTime>
#include <cmath>

namespace tarnwick::spreadsheet {

QString GeneralNumberText(double value, const QLocale &locale) {
  if (!std::isfinite(value))
    return QStringLiteral("#NUM!");
  // The number is printed in 'g' form with fifteen significant digits and an upper-case E. The
  // exponent keeps at least two digits, so a tail "005" becomes "05", while "05" and "100" stay as
  // they are.
  QString s = QString::number(value, 'g', 15);
  s.replace(QLatin1Char('e'), QLatin1Char('E'));
  const int exp = s.indexOf(QLatin1Char('E'));
  if (exp >= 0) { // "1E+05" -> "1E+5" is not Excel; keep two digits, drop a third leading zero
    QString mant = s.left(exp), tail = s.mid(exp + 2);
    while (tail.size() > 2 && tail.startsWith(QLatin1Char('0')))
      tail.remove(0, 1);
    s = mant + s.mid(exp, 2) + tail;
  }
  // Only the decimal point follows the locale; no group separators are added.
  if (locale.decimalPoint() != QLatin1String("."))
    s.replace(QLatin1Char('.'), locale.decimalPoint());
  return s;
}

namespace {

using Token = TExcelMask::Token;

// A semicolon inside double quotes, or right after a backslash, does not split; the escape pair is
// copied intact. Sections after the fourth are dropped.
QList<QString> splitSections(const QString &mask) {
  QList<QString> out;
  QString cur;
  bool quoted = false;
  for (int i = 0; i < mask.size(); ++i) {
    const QChar c = mask[i];
    if (c == QLatin1Char('"'))
      quoted = !quoted;
    if (c == QLatin1Char('\\') && i + 1 < mask.size()) {
      cur += c;
      cur += mask[++i];
      continue;
    }
    if (c == QLatin1Char(';') && !quoted) {
      out << cur;
      cur.clear();
      continue;
    }
    cur += c;
  }
  out << cur;
  while (out.size() > 4)
    out.removeLast();
  return out;
}

int runLength(const QString &s, int i, QChar lower) {
  int n = 0;
  while (i + n < s.size() && s[i + n].toLower() == lower)
    ++n;
  return n;
}

void addLiteral(QList<Token> &t, const QString &text) {
  if (!t.isEmpty() && t.last().kind == Token::Literal)
    t.last().text += text;
  else
    t.append({Token::Literal, text, 1});
}

// Scans one section left to right into tokens. It notes any digit placeholder or General (digits)
// and any date or time code (dates). The section is a date only when it has date codes and no
// digits, so "0.0 h" is formatted as a number.
TExcelMask::Section parseSection(const QString &s) {
  TExcelMask::Section sec;
  auto &t = sec.tokens;
  bool digits = false, dates = false;
  for (int i = 0; i < s.size();) {
    const QChar c = s[i];
    const QChar lc = c.toLower();
    if (c == QLatin1Char('"')) {
      const int end = s.indexOf(QLatin1Char('"'), i + 1);
      addLiteral(t, s.mid(i + 1, (end < 0 ? s.size() : end) - i - 1));
      i = end < 0 ? s.size() : end + 1;
    } else if ((c == QLatin1Char('\\')) && i + 1 < s.size()) {
      addLiteral(t, QString(s[i + 1]));
      i += 2;
    } else if (c == QLatin1Char('_') && i + 1 < s.size()) {
      addLiteral(t, QStringLiteral(" "));
      i += 2;
    } else if (c == QLatin1Char('*')) {
      i += i + 1 < s.size() ? 2 : 1;
    } else if (c == QLatin1Char('[')) {
      const int end = s.indexOf(QLatin1Char(']'), i);
      const QString inner = s.mid(i + 1, (end < 0 ? s.size() : end) - i - 1).toLower();
      i = end < 0 ? s.size() : end + 1;
      // Only brackets holding a single repeated h, m or s become an elapsed token, with the letter
      // count as its count; for example "[mm]" gives ElapsedM with count 2. Any other bracket
      // content is dropped.
      if (!inner.isEmpty() && (inner == QString(inner.size(), QLatin1Char('h')) ||
                               inner == QString(inner.size(), QLatin1Char('m')) ||
                               inner == QString(inner.size(), QLatin1Char('s')))) {
        const Token::Kind k = inner[0] == QLatin1Char('h')   ? Token::ElapsedH
                              : inner[0] == QLatin1Char('m') ? Token::ElapsedM
                                                             : Token::ElapsedS;
        t.append({k, {}, int(inner.size())});
        dates = true;
      } // colours and conditions are not shown as text
    } else if (c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char('?')) {
      t.append({Token::Digit, QString(c), 1});
      digits = true;
      ++i;
    } else if (c == QLatin1Char('.')) {
      t.append({Token::Point, {}, 1});
      // seconds with tenths: following zeros are fraction digits of the seconds
      if (dates) {
        while (i + 1 < s.size() && s[i + 1] == QLatin1Char('0')) {
          ++t.last().count;
          ++i;
        }
      }
      ++i;
    } else if (c == QLatin1Char(',')) {
      t.append({Token::Thousands, {}, 1});
      ++i;
    } else if (c == QLatin1Char('%')) {
      t.append({Token::Percent, {}, 1});
      ++i;
    } else if (lc == QLatin1Char('e') && i + 1 < s.size() &&
               (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-')) && digits) {
      t.append({Token::Exponent, QString(s[i + 1]), 0});
      i += 2;
      while (i < s.size() && (s[i] == QLatin1Char('0') || s[i] == QLatin1Char('#'))) {
        ++t.last().count;
        ++i;
      }
    } else if (s.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      t.append({Token::AmPm, s.mid(i, 5), 1});
      sec.twelveHour = true;
      i += 5;
    } else if (s.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
      t.append({Token::AmPm, s.mid(i, 3), 1});
      sec.twelveHour = true;
      i += 3;
    } else if (s.mid(i, 7).compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
      t.append({Token::General, {}, 1});
      digits = true;
      i += 7;
    } else if (lc == QLatin1Char('d') || lc == QLatin1Char('m') || lc == QLatin1Char('y') ||
               lc == QLatin1Char('h') || lc == QLatin1Char('s')) {
      const int n = runLength(s, i, lc);
      const Token::Kind k = lc == QLatin1Char('d')   ? Token::Day
                            : lc == QLatin1Char('m') ? Token::Month
                            : lc == QLatin1Char('y') ? Token::Year
                            : lc == QLatin1Char('h') ? Token::Hour
                                                     : Token::Second;
      t.append({k, {}, n});
      dates = true;
      i += n;
    } else {
      addLiteral(t, QString(c));
      ++i;
    }
  }
  // "m" after an hour or before seconds means minutes
  int lastDate = -1;
  // A Month turns into Minute when the nearest earlier date token is an hour, or when the next
  // non-literal token is a second. So "h:mm" and "mm:ss" give minutes, while "mm/dd" stays a
  // month.
  for (int k = 0; k < t.size(); ++k) {
    const auto kind = t[k].kind;
    if (kind == Token::Month) {
      bool minute = lastDate >= 0 && (t[lastDate].kind == Token::Hour || t[lastDate].kind == Token::ElapsedH);
      for (int j = k + 1; !minute && j < t.size(); ++j) {
        if (t[j].kind == Token::Second || t[j].kind == Token::ElapsedS)
          minute = true;
        if (t[j].kind != Token::Literal)
          break;
      }
      if (minute)
        t[k].kind = Token::Minute;
    }
    if (kind >= Token::Day && kind <= Token::ElapsedS && kind != Token::AmPm)
      lastDate = k;
  }
  sec.dateTime = dates && !digits;
  return sec;
}

QString pad(qint64 n, int width) { return QString::number(n).rightJustified(width, QLatin1Char('0')); }

} // namespace

// Masks of 256 characters or more are refused before any parsing.
TExcelMask::TExcelMask(const QString &mask, int formatIndex) : m_mask(mask), m_formatIndex(formatIndex) {
  if (mask.size() >= 256)
    throw XLSError(QStringLiteral("Format string more than 255 characthers"));
  for (const QString &s : splitSections(mask))
    m_sections << parseSection(s);
}

bool TExcelMask::IsDateTime() const { return !m_sections.isEmpty() && m_sections[0].dateTime; }

// A second section gets negative values with the sign removed, so it shows a minus only if its own
// text has one. A third section gets exact zero. All other values go to the first section
// unchanged.
QString TExcelMask::Format(double value, const QLocale &locale) const {
  if (m_sections.isEmpty())
    return GeneralNumberText(value, locale);
  if (value < 0 && m_sections.size() >= 2)
    return formatSection(m_sections[1], -value, locale);
  if (value == 0 && m_sections.size() >= 3)
    return formatSection(m_sections[2], value, locale);
  return formatSection(m_sections[0], value, locale);
}

QString TExcelMask::formatSection(const Section &s, double value, const QLocale &locale) const {
  return s.dateTime ? formatDate(s, value, locale) : formatNumber(s, value, locale);
}

QString TExcelMask::formatNumber(const Section &s, double value, const QLocale &locale) const {
  // One pass over the tokens collects the layout. It counts placeholders before and after the
  // point and the 0s among them, and finds the last 0 after the point. It also counts percents,
  // scaling commas and exponent width. Literals before the first digit go to prefix, and later
  // ones to suffix.
  int intZeros = 0, intPlaces = 0, fracZeros = 0, fracPlaces = 0, percent = 0, scale = 0, expDigits = -1;
  bool point = false, thousands = false, anyDigit = false;
  QString expSign, prefix, suffix;
  bool general = false;
  for (int k = 0; k < s.tokens.size(); ++k) {
    const Token &t = s.tokens[k];
    switch (t.kind) {
    case Token::Digit:
      anyDigit = true;
      if (expDigits >= 0)
        break;
      if (point) {
        ++fracPlaces;
        // For "0.0#", fracZeros is 1, so one decimal is always shown and the second only when it
        // is not zero.
        fracZeros = t.text == QLatin1String("0") ? fracPlaces : fracZeros;
      } else {
        ++intPlaces;
        if (t.text == QLatin1String("0"))
          ++intZeros;
      }
      break;
    case Token::Point:
      point = true;
      break;
    case Token::Thousands: {
      // A comma before the point, with a digit placeholder on both sides, turns on grouping. Any
      // other comma after a digit divides by 1000, so "0.0," shows 12345 as 12.3.
      bool digitAfter = false;
      for (int j = k + 1; j < s.tokens.size() && !digitAfter; ++j)
        digitAfter = s.tokens[j].kind == Token::Digit || s.tokens[j].kind == Token::Point;
      if (anyDigit && digitAfter && !point)
        thousands = true;
      else if (anyDigit)
        ++scale;
      break;
    }
    case Token::Percent:
      ++percent;
      (anyDigit ? suffix : prefix) += QLatin1Char('%');
      break;
    case Token::Exponent:
      expSign = t.text;
      expDigits = t.count;
      break;
    case Token::General:
      general = true;
      anyDigit = true;
      break;
    default:
      (anyDigit ? suffix : prefix) += t.text;
    }
  }
  double v = value * std::pow(100.0, percent) / std::pow(1000.0, scale);
  if (general || !std::isfinite(v)) // an infinite or NaN value has no digits to place
    return prefix + GeneralNumberText(v, locale) + suffix;
  if (!anyDigit)
    return prefix + suffix;
  QString expText;
  if (expDigits >= 0) {
    // The exponent is the value's decimal order. With more than one integer placeholder it is
    // lowered to a multiple of their count, so "##0.0E+0" writes 12345 as 12.3E+3. A negative
    // exponent always shows its minus sign, and a positive one shows a plus only for E+.
    int e = v == 0 ? 0 : int(std::floor(std::log10(std::fabs(v))));
    if (intPlaces > 1 && e != 0) // engineering form: exponent a multiple of the integer places
      e -= ((e % intPlaces) + intPlaces) % intPlaces;
    v /= std::pow(10.0, e);
    expText = QStringLiteral("E") + (e < 0 ? QStringLiteral("-") : (expSign == QLatin1String("+") ? QStringLiteral("+") : QString())) +
              pad(std::abs(e), std::max(1, expDigits));
  }
  const bool negative = v < 0;
  QString digits = QString::number(std::fabs(v), 'f', fracPlaces);
  QString intPart = digits.section(QLatin1Char('.'), 0, 0);
  QString frac = digits.section(QLatin1Char('.'), 1);
  // Trailing zeros after the last 0 placeholder are dropped. A lone integer 0 is dropped when no 0
  // stands before the point, and the integer part is then padded to the count of integer 0s.
  while (frac.size() > fracZeros && frac.endsWith(QLatin1Char('0')))
    frac.chop(1);
  if (intPart == QLatin1String("0") && intZeros == 0)
    intPart.clear();
  intPart = intPart.rightJustified(intZeros, QLatin1Char('0'));
  // For example, "#,##0.00" with 1234.5 gives "1,234.50" in a locale whose group separator is a
  // comma.
  if (thousands)
    for (int i = intPart.size() - 3; i > 0; i -= 3)
      intPart.insert(i, locale.groupSeparator());
  QString out = intPart;
  // A point with no places after it, as in "0.", prints no decimal separator; an all-optional mask
  // still shows 0 for zero.
  if (point && (!frac.isEmpty() || fracZeros > 0 || fracPlaces > 0))
    out += locale.decimalPoint() + frac;
  if (out.isEmpty())
    out = QStringLiteral("0");
  return (negative ? QStringLiteral("-") : QString()) + prefix + out + expText + suffix;
}

QString TExcelMask::formatDate(const Section &s, double value, const QLocale &locale) const {
  // Serial numbers count days from 1899-12-30, and the fraction is the time of day. Magnitudes of
  // 1e8 or more, infinities and NaN fail this test.
  if (!(std::fabs(value) < 1e8)) // no calendar day: the number as it is (NaN included)
    return GeneralNumberText(value, locale);
  const double days = std::floor(value);
  // The time is rounded to whole milliseconds. A fraction that rounds to a full day is carried
  // into the date, so the time never reads 24:00.
  const qint64 ms = qint64(std::llround((value - days) * 86400000.0));
  const QDate date = QDate(1899, 12, 30).addDays(qint64(days) + ms / 86400000);
  const QTime time = QTime(0, 0).addMSecs(int(ms % 86400000));
  QString out;
  for (const Token &t : s.tokens) {
    switch (t.kind) {
    case Token::Day:
      out += t.count == 1 ? QString::number(date.day())
             : t.count == 2 ? pad(date.day(), 2)
             : t.count == 3 ? locale.dayName(date.dayOfWeek(), QLocale::ShortFormat)
                            : locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
      break;
    case Token::Month:
      out += t.count == 1 ? QString::number(date.month())
             : t.count == 2 ? pad(date.month(), 2)
             : t.count == 3 ? locale.monthName(date.month(), QLocale::ShortFormat)
             : t.count == 4 ? locale.monthName(date.month(), QLocale::LongFormat)
                            : locale.monthName(date.month(), QLocale::NarrowFormat);
      break;
    case Token::Year:
      out += t.count <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
      break;
    case Token::Hour: {
      int h = time.hour();
      if (s.twelveHour)
        h = h % 12 == 0 ? 12 : h % 12;
      out += t.count == 1 ? QString::number(h) : pad(h, 2);
      break;
    }
    case Token::Minute:
      out += t.count == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
      break;
    case Token::Second:
      out += t.count == 1 ? QString::number(time.second()) : pad(time.second(), 2);
      break;
    case Token::ElapsedH:
      // Elapsed codes show the whole value in hours, minutes or seconds, padded to the bracket's
      // letter count, so [h] can go past 23.
      out += pad(qint64(std::floor(value * 24)), t.count);
      break;
    case Token::ElapsedM:
      out += pad(qint64(std::floor(value * 1440)), t.count);
      break;
    case Token::ElapsedS:
      out += pad(qint64(std::floor(value * 86400)), t.count);
      break;
    case Token::AmPm: {
      // The a/p form copies the mask's own first or third character. The long form writes am or
      // pm, upper-cased when the mask's first letter is upper case.
      const bool pm = time.hour() >= 12;
      if (t.text.size() == 3)
        out += t.text[pm ? 2 : 0];
      else {
        const QString word = pm ? QStringLiteral("pm") : QStringLiteral("am");
        out += t.text[0].isUpper() ? word.toUpper() : word;
      }
      break;
    }
    case Token::Point:
      out += locale.decimalPoint();
      if (t.count > 1)
        out += pad(time.msec() / int(std::pow(10, 4 - t.count)), t.count - 1);
      break;
    case Token::Literal:
      out += t.text;
      break;
    default:
      break;
    }
  }
  return out;
}

} // namespace tarnwick::spreadsheet
