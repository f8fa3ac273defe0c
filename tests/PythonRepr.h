#pragma once
// Reading the expected values that Python scripts print with repr().

#include <QString>

namespace tarnwick::test {

// A Python string literal as repr() writes it (quotes, \n \t \r \xNN \uNNNN escapes) -> the string.
inline QString Unrepr(const QString &literal) {
  const QString s = literal.mid(1, literal.size() - 2);
  QString out;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] != QLatin1Char('\\') || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const QChar c = s[++i];
    if (c == QLatin1Char('n')) out += QLatin1Char('\n');
    else if (c == QLatin1Char('t')) out += QLatin1Char('\t');
    else if (c == QLatin1Char('r')) out += QLatin1Char('\r');
    else if (c == QLatin1Char('x')) { out += QChar(s.mid(i + 1, 2).toInt(nullptr, 16)); i += 2; }
    else if (c == QLatin1Char('u')) { out += QChar(s.mid(i + 1, 4).toInt(nullptr, 16)); i += 4; }
    else out += c;
  }
  return out;
}

} // namespace tarnwick::test
