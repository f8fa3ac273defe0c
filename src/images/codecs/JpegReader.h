#pragma once
// JPEG decoding straight into an RGB32 picture with libjpeg (grey, YCbCr and RGB files).

#include <QByteArray>
#include <QImage>

namespace tarnwick::images {

// Null when the file needs another path (CMYK) or is damaged; EXIF orientation is not applied.
QImage ReadJpegRgb32(const QByteArray &bytes, qint64 maxPixels);

} // namespace tarnwick::images
