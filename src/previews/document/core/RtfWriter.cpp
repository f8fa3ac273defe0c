#include "RtfWriter.h"

#include <QTextBlock>
#include <QTextDocument>

namespace tarnwick::document {

QByteArray WriteRtf(const QTextDocument &doc) {
  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Sans;}}\n";
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    out += "\\pard ";
    for (const QChar c : b.text()) {
      if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}'))
        out += '\\';
      if (c.unicode() < 128)
        out += char(c.unicode());
      else
        out += "\\u" + QByteArray::number(qint16(c.unicode())) + '?';
    }
    out += "\\par\n";
  }
  out += "}\n";
  return out;
}

} // namespace tarnwick::document
