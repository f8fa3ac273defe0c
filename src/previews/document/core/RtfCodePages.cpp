/*
 * Maps character-set numbers to code pages, and code pages to codec names that Qt can decode. Both
 * maps end in a fallback: an unlisted set gives code page 0, and any code page without a usable
 * codec gives "windows-1252".
 */
#include "RtfCodePages.h"

#include <QStringDecoder>

namespace tarnwick::document {

// Unlisted values return 0, for example 0 or 2.
int CodePageOfCharset(int charset) {
  switch (charset) {
  case 77: return 10000;
  case 128: return 932;
  case 129: return 949;
  case 130: return 1361;
  case 134: return 936;
  case 136: return 950;
  case 161: return 1253;
  case 162: return 1254;
  case 163: return 1258;
  case 177: return 1255;
  case 178: return 1256;
  case 186: return 1257;
  case 204: return 1251;
  case 222: return 874;
  case 238: return 1250;
  case 254: return 437;
  case 255: return 850;
  default: return 0; // ANSI, default, symbol and unknown sets
  }
}

QByteArray CodecNameOfCodePage(int codePage) {
  QByteArray name;
  switch (codePage) {
  case 932: name = "Shift_JIS"; break;
  case 936: name = "GBK"; break;
  case 949: name = "windows-949"; break;
  case 950: name = "Big5"; break;
  case 10000: name = "macintosh"; break;
  case 437: case 850: case 852: case 855: case 857: case 860: case 861: case 862: case 863:
  case 864: case 865: case 866: case 869:
    name = "IBM" + QByteArray::number(codePage);
    break;
  case 65001: name = "UTF-8"; break;
  default:
    if (codePage == 874 || (codePage >= 1250 && codePage <= 1258))
      name = "windows-" + QByteArray::number(codePage);
  }
  // The name is also checked against Qt's available decoders. Code page 0, or a listed page this
  // Qt build cannot decode, both give "windows-1252".
  if (name.isEmpty() || !QStringDecoder(name.constData()).isValid())
    return QByteArrayLiteral("windows-1252");
  return name;
}

} // namespace tarnwick::document
