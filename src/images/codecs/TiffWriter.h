#pragma once
// TIFF writing through libtiff, with strips compressed by our LZW encoder.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tarnwick::images {

// 8-bit RGB (RGBA with unassociated alpha when the picture has alpha), LZW strips of about
// 8 KB. Empty on failure.
QByteArray WriteLzwTiff(const QImage &image, QString *error = nullptr);

} // namespace tarnwick::images
