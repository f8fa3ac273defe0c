#pragma once
// Palette and indices for a picture: exact up to the colour limit, median cut beyond.

#include <QImage>
#include <QList>
#include <cstdint>
#include <vector>

namespace tarnwick::images {

struct TQuantized {
  QList<QRgb> palette; // opaque colours
  std::vector<uint8_t> indices; // width * height, rows top first
  bool exact = false;
};

// maxColors in 2..256. Alpha is ignored.
TQuantized QuantizeImage(const QImage &image, int maxColors = 256);

} // namespace tarnwick::images
