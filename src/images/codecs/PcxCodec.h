#pragma once
// PCX pictures: 1-bit, 2/4-bit packed, 1-bit planes (up to 4), 8-bit with palette, 24-bit and
// 32-bit planes.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace tarnwick::images {

struct TPcxHeader {
  QSize size;
  int bitsPerPixel = 0; // per plane
  int planes = 0;
  int bytesPerLine = 0;
  bool rle = true;
  int depth() const { return bitsPerPixel * planes; }
};

// nullopt when the header is not a supported PCX header.
std::optional<TPcxHeader> ProbePcx(const QByteArray &bytes, QString *error = nullptr);

// Mono for 1 bit, Indexed8 up to 8 bits, RGB32 for 24 bits, ARGB32 for 32 bits. Truncated
// data leaves the missing pixels at index 0.
QImage ReadPcx(const QByteArray &bytes, QString *error = nullptr,
               qint64 maxPixels = qint64(1024) * 1024 * 1024 / 4);

// 1 bit for a 1-bit picture, 4 planes for up to 16 palette colours, 8 bits with a palette for
// up to 256, else 24 bits in 3 planes. Runs never cross a plane line; lines have even length.
QByteArray WritePcx(const QImage &image, QString *error = nullptr);

} // namespace tarnwick::images
