#include "images/codecs/PictureIO.h"

#include "images/codecs/Sniff.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace tarnwick::images {

namespace {

const char kLoadError[] = "Error loading file!";

void SetError(QString *error, const QString &text) {
  if (error)
    *error = text;
}

void RaiseAllocationLimit() {
  static const bool once = [] {
    QImageReader::setAllocationLimit(1024); // MB; Qt's default refuses photos above ~33 MP
    return true;
  }();
  (void)once;
}

QImage ReadWithQt(QIODevice *device, const QByteArray &format, QString *error,
                  TPictureInfo *info) {
  RaiseAllocationLimit();
  QImageReader reader(device, format);
  reader.setAutoTransform(true);
  if (info) {
    info->frames = std::max(1, reader.imageCount());
  }
  QImage image = reader.read();
  if (image.isNull())
    SetError(error, reader.errorString());
  return image;
}

QImage LoadBytes(const QByteArray &bytes, const QByteArray &hint, QString *error,
                 TPictureInfo *info) {
  QByteArray format = SniffPictureFormat(bytes.left(128));
  if (format.isEmpty())
    format = hint;
  if (format.isEmpty()) {
    SetError(error, QStringLiteral("Unknown picture format"));
    return {};
  }
  TPictureInfo local;
  local.format = format;
  if (format == "wmf" || format == "emf") {
    SetError(error, QString::fromLatin1(kLoadError));
    if (info)
      *info = local;
    return {};
  }
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImage image = ReadWithQt(&buffer, format == "ico" ? QByteArray("ico") : format, error, &local);
  if (!image.isNull()) {
    local.size = image.size();
    local.depth = image.depth();
  }
  if (info)
    *info = local;
  return image;
}

} // namespace

QImage LoadPictureFromData(const QByteArray &bytes, QString *error, TPictureInfo *info) {
  return LoadBytes(bytes, {}, error, info);
}

QImage LoadPicture(const QString &path, QString *error, TPictureInfo *info) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(error, file.errorString());
    return {};
  }
  return LoadBytes(file.readAll(), FormatOfExtension(QFileInfo(path).suffix()), error, info);
}

std::optional<TPictureInfo> PictureInfo(const QString &path, QString *error) {
  TPictureInfo info;
  if (LoadPicture(path, error, &info).isNull())
    return std::nullopt;
  return info;
}

QStringList SaveFormats() {
  return {"bmp", "gif", "jpg", "jpeg", "pcx", "png", "tif", "tiff"};
}

bool SavePicture(const QImage &image, const QString &path, QString *error, int jpegQuality) {
  const QByteArray format = FormatOfExtension(QFileInfo(path).suffix());
  if (!SaveFormats().contains(QFileInfo(path).suffix().toLower())) {
    SetError(error, QStringLiteral("Cannot save this picture format"));
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    SetError(error, file.errorString());
    return false;
  }
  QImageWriter writer(&file, format);
  if (format == "jpeg")
    writer.setQuality(jpegQuality);
  if (format == "tiff")
    writer.setCompression(1);
  if (!writer.write(image)) {
    SetError(error, writer.errorString());
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    SetError(error, file.errorString());
    return false;
  }
  return true;
}

} // namespace tarnwick::images
