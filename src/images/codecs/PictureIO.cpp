/*
 * Loads, probes and saves pictures. Loading sniffs the format from the first 128 bytes, or falls
 * back to the extension. It then uses the in-house GIF and PCX readers, a libjpeg fast path, or
 * QImageReader, and records format, size, depth and frames in TPictureInfo. PictureInfo reads
 * these from headers where it can, and otherwise does a full load. Saving encodes in memory and
 * writes through QSaveFile.
 */
#include "images/codecs/PictureIO.h"

#include "images/codecs/GifCodec.h"
#include "images/codecs/JpegReader.h"
#include "images/codecs/PcxCodec.h"
#include "images/codecs/Sniff.h"
#include "images/codecs/TiffWriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>

namespace tarnwick::images {

namespace {

const char kLoadError[] = "Error loading file!";

void SetError(QString *error, const QString &text) {
  if (error)
    *error = text;
}

void RaiseAllocationLimit() {
  // The static initialiser runs once per process, and the limit then holds for every QImageReader.
  static const bool once = [] {
    QImageReader::setAllocationLimit(1024); // MB; Qt's default refuses photos above ~33 MP
    return true;
  }();
  (void)once;
}

// Bits per pixel as stored: RGB32 counts as 24.
int DepthOf(QImage::Format format) {
  // RGB32 has an unused fourth byte, so it reports 24. An invalid format reports 0, which
  // ProbeWithQt treats as unknown.
  switch (format) {
  case QImage::Format_Invalid:
    return 0;
  case QImage::Format_RGB32:
  case QImage::Format_RGB888:
  case QImage::Format_BGR888:
    return 24;
  default:
    return QImage::toPixelFormat(format).bitsPerPixel();
  }
}

// An icon file's largest entry.
QImage ReadLargestIcon(QImageReader &reader) {
  QImage best;
  // A reader that reports zero images still gets one read. Entries are compared by area, the first
  // of equal areas wins, and a failed jump keeps the best entry found so far.
  const int count = std::max(1, reader.imageCount());
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !reader.jumpToImage(i))
      break;
    const QImage entry = reader.read();
    if (qint64(entry.width()) * entry.height() > qint64(best.width()) * best.height())
      best = entry;
  }
  return best;
}

// Mirror and flip first, then a quarter turn clockwise, as Qt orders them.
QImage Oriented(const QImage &image, QImageIOHandler::Transformations t) {
  QImage out = image;
  if (t & (QImageIOHandler::TransformationMirror | QImageIOHandler::TransformationFlip))
    out = out.mirrored(t & QImageIOHandler::TransformationMirror, t & QImageIOHandler::TransformationFlip);
  if (t & QImageIOHandler::TransformationRotate90)
    out = out.transformed(QTransform().rotate(90));
  return out;
}

// libjpeg straight into RGB32 (several times faster than Qt's handler); orientation from
// Qt's header parsing. Null when Qt has to read the file.
QImage ReadJpegFast(const QByteArray &bytes) {
  // The second reader parses only the header, to get the orientation.
  const QImage image = ReadJpegRgb32(bytes, kMaxPicturePixels);
  if (image.isNull())
    return image;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  return Oriented(image, reader.transformation());
}

QImage ReadWithQt(const QByteArray &bytes, const QByteArray &format, QString *error,
                  TPictureInfo &info) {
  RaiseAllocationLimit();
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoTransform(true);
  info.frames = std::max(1, reader.imageCount());
  QImage image = format == "ico" ? ReadLargestIcon(reader) : reader.read();
  if (image.isNull())
    SetError(error, reader.errorString());
  return image;
}

QByteArray SniffOrGuess(const QByteArray &bytes, const QByteArray &hint) {
  const QByteArray format = SniffPictureFormat(bytes.left(128));
  return format.isEmpty() ? hint : format;
}

QImage LoadBytes(const QByteArray &bytes, const QByteArray &hint, QString *error,
                 TPictureInfo *info) {
  TPictureInfo local;
  local.format = SniffOrGuess(bytes, hint);
  QImage image;
  if (local.format == "gif") {
    TGifFacts facts;
    image = ReadGif(bytes, error, &facts);
    local.frames = std::max(1, facts.frames);
    local.depth = facts.bitsPerPixel;
  } else if (local.format == "pcx") {
    image = ReadPcx(bytes, error);
    // A second header probe sets the depth even when ReadPcx failed on size or memory.
    if (const auto header = ProbePcx(bytes))
      local.depth = header->depth();
  } else if (local.format == "wmf" || local.format == "emf") {
    SetError(error, QString::fromLatin1(kLoadError));
  } else if (local.format == "jpeg" && !(image = ReadJpegFast(bytes)).isNull()) {
    local.depth = 24;
  } else if (!local.format.isEmpty()) {
    image = ReadWithQt(bytes, local.format, error, local);
    local.depth = DepthOf(image.format());
  } else {
    SetError(error, QStringLiteral("Unknown picture format"));
  }
  // Size is set only for a loaded picture, but `info` receives the facts either way.
  if (!image.isNull())
    local.size = image.size();
  if (info)
    *info = local;
  return image;
}

std::optional<TPictureInfo> ProbeWithQt(const QByteArray &bytes, const QByteArray &format,
                                        QString *error) {
  RaiseAllocationLimit();
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoTransform(true);
  TPictureInfo info;
  info.format = format;
  info.frames = std::max(1, reader.imageCount());
  info.size = reader.size();
  info.depth = DepthOf(reader.imageFormat());
  // Icons, and headers with no valid size or known pixel format, need a full load. LoadBytes then
  // fills `info`.
  if (format == "ico" || !info.size.isValid() || info.depth == 0) {
    const QImage image = LoadBytes(bytes, format, error, &info);
    if (image.isNull())
      return std::nullopt;
    return info;
  }
  // Auto-transform swaps the dimensions of a 90-degree rotation, so 4000 x 3000 becomes 3000 x
  // 4000.
  if (reader.transformation() & QImageIOHandler::TransformationRotate90)
    info.size.transpose();
  return info;
}

QByteArray Encode(const QImage &image, const QByteArray &format, int jpegQuality, QString *error) {
  // GIF, PCX and TIFF use the in-house writers. Other formats go through QImageWriter, and quality
  // applies only to JPEG.
  if (format == "gif")
    return WriteGif(image, error);
  if (format == "pcx")
    return WritePcx(image, error);
  if (format == "tiff")
    return WriteLzwTiff(image, error);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (format == "jpeg")
    writer.setQuality(jpegQuality);
  if (!writer.write(image)) {
    SetError(error, writer.errorString());
    return {};
  }
  return bytes;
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
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(error, file.errorString());
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  const QByteArray format = SniffOrGuess(bytes, FormatOfExtension(QFileInfo(path).suffix()));
  TPictureInfo info;
  info.format = format;
  if (format == "gif") {
    const auto facts = ProbeGif(bytes);
    // A GIF with no frames is rejected. The size reported is the logical screen.
    if (!facts || !facts->frames) {
      SetError(error, QStringLiteral("Not a GIF picture"));
      return std::nullopt;
    }
    info.size = facts->screen;
    info.depth = facts->bitsPerPixel;
    info.frames = facts->frames;
    return info;
  }
  if (format == "pcx") {
    const auto header = ProbePcx(bytes, error);
    if (!header)
      return std::nullopt;
    info.size = header->size;
    info.depth = header->depth();
    return info;
  }
  // LoadBytes runs only to set the same error a load would give; the result is always nullopt.
  if (format == "wmf" || format == "emf" || format.isEmpty()) {
    LoadBytes(bytes, format, error, nullptr);
    return std::nullopt;
  }
  return ProbeWithQt(bytes, format, error);
}

// SavePicture compares the lowercased suffix against these spellings, including jpg and tif.
QStringList SaveFormats() { return {"bmp", "gif", "jpg", "jpeg", "pcx", "png", "tif", "tiff"}; }

bool SavePicture(const QImage &image, const QString &path, QString *error, int jpegQuality) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (!SaveFormats().contains(suffix)) {
    SetError(error, QStringLiteral("Pictures cannot be saved as \"%1\"").arg(suffix));
    return false;
  }
  return SavePictureAs(image, path, FormatOfExtension(suffix), error, jpegQuality);
}

bool SavePictureAs(const QImage &image, const QString &path, const QByteArray &format,
                   QString *error, int jpegQuality) {
  // This check also covers callers that pass a format directly.
  static const QList<QByteArray> kFormats{"bmp", "gif", "jpeg", "pcx", "png", "tiff"};
  if (!kFormats.contains(format)) {
    SetError(error, QStringLiteral("Pictures cannot be saved as \"%1\"").arg(QString::fromLatin1(format)));
    return false;
  }
  if (image.isNull()) {
    SetError(error, QStringLiteral("There is no picture to save"));
    return false;
  }
  const QByteArray bytes = Encode(image, format, jpegQuality, error);
  if (bytes.isEmpty())
    return false;
  QSaveFile file(path);
  // QSaveFile replaces `path` only on commit, so a short write or a failed commit leaves the old
  // file.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    SetError(error, file.errorString());
    return false;
  }
  return true;
}

} // namespace tarnwick::images
