#include "RtfReader.h"

#include <QTextCursor>
#include <QTextDocument>

#include <cctype>

namespace tarnwick::document {

bool LooksLikeRtf(const QByteArray &head) {
  qsizetype i = 0;
  while (i < head.size() && (head.at(i) == ' ' || head.at(i) == '\t' || head.at(i) == '\r' ||
                             head.at(i) == '\n'))
    ++i;
  return QByteArrayView(head).sliced(i).startsWith("{\\rtf");
}

bool ReadRtf(const QByteArray &rtf, QTextDocument *doc, QString *error) {
  if (!LooksLikeRtf(rtf)) {
    if (error)
      *error = QStringLiteral("not an RTF file");
    return false;
  }
  doc->clear();
  QTextCursor cursor(doc);
  QString text;
  int depth = 0, skipDepth = -1;
  for (qsizetype i = 0; i < rtf.size(); ++i) {
    const char c = rtf.at(i);
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == skipDepth)
        skipDepth = -1;
      --depth;
    } else if (c == '\\') {
      qsizetype j = i + 1;
      while (j < rtf.size() && std::isalpha(uchar(rtf.at(j))))
        ++j;
      const QByteArray word = rtf.mid(i + 1, j - i - 1);
      while (j < rtf.size() && (std::isdigit(uchar(rtf.at(j))) || rtf.at(j) == '-'))
        ++j;
      if (j < rtf.size() && rtf.at(j) == ' ')
        ++j;
      if (word.isEmpty() && j < rtf.size()) {
        if (skipDepth < 0 && (rtf.at(j) == '\\' || rtf.at(j) == '{' || rtf.at(j) == '}'))
          text += QLatin1Char(rtf.at(j));
        if (rtf.at(j) == '*' && skipDepth < 0)
          skipDepth = depth;
        ++j;
      }
      if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info")
        if (skipDepth < 0)
          skipDepth = depth;
      if (word == "par" && skipDepth < 0)
        text += QLatin1Char('\n');
      i = j - 1;
    } else if (c != '\r' && c != '\n' && skipDepth < 0) {
      text += QLatin1Char(c);
    }
  }
  if (text.endsWith(QLatin1Char('\n')))
    text.chop(1);
  cursor.insertText(text);
  return true;
}

} // namespace tarnwick::document
