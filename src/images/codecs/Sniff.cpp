/*
 * Identifies a picture format from its leading bytes and maps file extensions to the same format
 * names. SniffPictureFormat checks fixed signatures first. The looser ICO and PCX header checks
 * come last, and an empty array is returned when nothing matches.
 */
#include "images/codecs/Sniff.h"

#include <QString>

namespace tarnwick::images {

namespace {

// Little-endian 32-bit read; callers check that 4 bytes exist at `at`.
quint32 Le32(const QByteArray &b, int at) {
  return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
         quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

// A PCX header must have all 128 bytes, first byte 0x0A, version 0 or 2–5, encoding 0 or 1, and 1,
// 2, 4 or 8 bits in byte 3.
bool IsPcxHeader(const QByteArray &h) {
  if (h.size() < 128 || quint8(h[0]) != 0x0A)
    return false;
  const int version = quint8(h[1]), encoding = quint8(h[2]), bpp = quint8(h[3]);
  return (version == 0 || (version >= 2 && version <= 5)) && (encoding == 0 || encoding == 1) &&
         (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8);
}

bool IsIcoHeader(const QByteArray &h) {
  // Reserved 0, type 1 (icon) or 2 (cursor), at least one entry.
  if (h.size() < 22 || h[0] != 0 || h[1] != 0 || h[3] != 0)
    return false;
  // Bytes 4–5 hold the little-endian entry count.
  return (h[2] == 1 || h[2] == 2) && (quint8(h[4]) | quint8(h[5]) << 8) > 0;
}

} // namespace

QByteArray SniffPictureFormat(const QByteArray &h) {
  if (h.startsWith("GIF87a") || h.startsWith("GIF89a"))
    return "gif";
  if (h.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
    return "png";
  if (h.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
    return "jpeg";
  if (h.startsWith(QByteArray("II*\0", 4)) || h.startsWith(QByteArray("MM\0*", 4)))
    return "tiff";
  if (h.startsWith("BM") && h.size() >= 14)
    return "bmp";
  if (h.size() >= 4 && Le32(h, 0) == 0x9AC6CDD7u) // placeable metafile
    return "wmf";
  // Standard metafile header: type 1 or 2, header size 9 words, version 0x0100 or 0x0300.
  if (h.size() >= 18 && (h[0] == 1 || h[0] == 2) && h[1] == 0 && h[2] == 9 && h[3] == 0 &&
      (h[4] == 0 && (h[5] == 1 || h[5] == 3)))
    return "wmf";
  // An EMF header record has type 1 and the " EMF" signature at offset 40.
  if (h.size() >= 44 && Le32(h, 0) == 1 && h.mid(40, 4) == QByteArray(" EMF", 4))
    return "emf";
  if (IsIcoHeader(h))
    return "ico";
  if (IsPcxHeader(h))
    return "pcx";
  return {};
}

// Matching ignores case. "cur" is folded into "ico", and unknown suffixes give an empty array.
QByteArray FormatOfExtension(const QString &suffix) {
  const QString s = suffix.toLower();
  if (s == "jpg" || s == "jpeg")
    return "jpeg";
  if (s == "tif" || s == "tiff")
    return "tiff";
  if (s == "cur")
    return "ico";
  for (const char *f : {"bmp", "gif", "pcx", "png", "ico", "wmf", "emf"})
    if (s == QLatin1String(f))
      return f;
  return {};
}

} // namespace tarnwick::images
