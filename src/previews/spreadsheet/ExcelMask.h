#pragma once
// `TExcelMask`: a spreadsheet number-format string and the text it makes of a value.

#include <QList>
#include <QLocale>
#include <QString>

namespace tarnwick::spreadsheet {

// The general number text: up to 15 significant digits, exponent form "1.5E+20".
QString GeneralNumberText(double value, const QLocale &locale = QLocale());

class TExcelMask {
public:
  // Throws XLSError "Format string more than 255 characthers" for longer masks.
  explicit TExcelMask(const QString &mask, int formatIndex = 0);

  int FormatIndex() const { return m_formatIndex; }
  const QString &Mask() const { return m_mask; }
  // The first section has date or time codes and no digit place.
  bool IsDateTime() const;
  QString Format(double value, const QLocale &locale = QLocale()) const;

  struct Token {
    enum Kind { Literal, Digit, Point, Thousands, Percent, Exponent, Day, Month, Year, Hour,
                Minute, Second, AmPm, ElapsedH, ElapsedM, ElapsedS, General };
    Kind kind;
    QString text; // literal text, digit char, exponent sign, am/pm form
    int count = 1;
  };
  struct Section {
    QList<Token> tokens;
    bool dateTime = false;
    bool twelveHour = false;
  };

private:
  QString formatSection(const Section &s, double value, const QLocale &locale) const;
  QString formatNumber(const Section &s, double value, const QLocale &locale) const;
  QString formatDate(const Section &s, double value, const QLocale &locale) const;

  QString m_mask;
  int m_formatIndex;
  QList<Section> m_sections;
};

} // namespace tarnwick::spreadsheet
