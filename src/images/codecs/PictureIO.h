#pragma once
// Loading, probing and saving pictures: content sniffing, our GIF/PCX codecs, TIFF writing
// with our LZW strips, Qt's readers for BMP, JPEG, PNG, ICO and TIFF.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick::images {

struct TPictureInfo {
  QByteArray format; // "bmp","gif","jpeg","pcx","png","tiff","ico","wmf","emf"
  QSize size;
  int depth = 0;
  int frames = 1;
};

// Format sniffed by content (extension only as a tie-break); EXIF orientation applied; no
// 33-megapixel limit.
QImage LoadPicture(const QString &path, QString *error = nullptr, TPictureInfo *info = nullptr);
QImage LoadPictureFromData(const QByteArray &bytes, QString *error = nullptr,
                           TPictureInfo *info = nullptr);
std::optional<TPictureInfo> PictureInfo(const QString &path, QString *error = nullptr);

// Format from the extension: bmp, gif, jpg/jpeg, pcx, png (the window's save formats) and
// tif/tiff (libtiff with our LZW strips). Atomic (QSaveFile).
bool SavePicture(const QImage &image, const QString &path, QString *error = nullptr,
                 int jpegQuality = 90);
QStringList SaveFormats();
// Writes in `format` ("bmp","gif","jpeg","pcx","png","tiff") whatever the name's extension.
bool SavePictureAs(const QImage &image, const QString &path, const QByteArray &format,
                   QString *error = nullptr, int jpegQuality = 90);

} // namespace tarnwick::images
