/*
 * Covers the picture loading and saving layer: format sniffing from content, loading by path or
 * from data, saving in every offered format, and failure handling. Results are compared with
 * ImageMagick, Qt's own JPEG reader, tiffinfo and known fixtures, and tests skip when fixtures or
 * tools are missing. The orientation tests splice a hand-built Exif segment into JPEGs that Qt
 * wrote. They then expect LoadPicture to turn the picture as Qt's auto-transform does.
 */
#include "CodecTestSupport.h"
#include "TestSupport.h"
#include "images/codecs/PictureIO.h"
#include "images/codecs/Sniff.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tarnwick::images;
using namespace tarnwick::test;

TEST(PictureIO, SniffsEveryFormatByContent) {
  struct Case {
    const char *file, *format;
  } cases[] = {{"made/gif/hopper-interlaced.gif", "gif"},     {"made/pcx/hopper-1bit-1plane.pcx", "pcx"},
               {"made/tiff/hopper-lzw-predictor2-bigendian.tif", "tiff"},
               {"made/tiff/hopper-lzw-nopredictor.tif", "tiff"}, {"made/bmp/hopper-rle8.bmp", "bmp"},
               {"made/ico/hopper-48-32-16.ico", "ico"},       {"made/pcx/REF-hopper-rgb.png", "png"},
               {"pillow/deerstalker.cur", "ico"},             {"pillow/drawing.wmf", "wmf"},
               {"pillow/drawing.emf", "emf"},                 {"poi/santa.wmf", "wmf"},
               {"poi/SimpleEMF_windows.emf", "emf"}};
  for (const Case &c : cases) {
    const QString path = ImageFixture(QString::fromLatin1(c.file));
    if (path.isEmpty())
      GTEST_SKIP() << "fixtures absent";
    // Only the first 128 bytes are given, so each format must be recognised from its header alone.
    EXPECT_EQ(SniffPictureFormat(ReadFile(path).left(128)).toStdString(), c.format) << c.file;
  }
  // Four bytes are enough for jpeg. Plain text matches no format and gives an empty name.
  EXPECT_EQ(SniffPictureFormat(QByteArray("\xFF\xD8\xFF\xE0", 4)), "jpeg");
  EXPECT_EQ(SniffPictureFormat("hello world"), "");
}

TEST(PictureIO, ContentDecidesOverTheExtension) {
  const QString gif = ImageFixture(QStringLiteral("made/gif/hopper-noninterlaced.gif"));
  if (gif.isEmpty())
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir dir;
  const QString named = dir.filePath(QStringLiteral("really-a-gif.jpg"));
  QFile::copy(gif, named);
  TPictureInfo info;
  // Besides loading, LoadPicture must fill info with the format it detected from the bytes.
  EXPECT_FALSE(LoadPicture(named, nullptr, &info).isNull());
  EXPECT_EQ(info.format, "gif");
}

TEST(PictureIO, ImageMagickVariantsReadAsImageMagickReadsThem) {
  if (!HaveTool(QStringLiteral("convert")))
    GTEST_SKIP() << "ImageMagick absent";
  const QStringList dirs{QStringLiteral("made/tiff"), QStringLiteral("made/bmp"), QStringLiteral("made/gif"),
                         QStringLiteral("made/pcx")};
  int compared = 0;
  for (const QString &sub : dirs) {
    const QString dir = ImageFixture(sub);
    if (dir.isEmpty())
      continue;
    for (const QString &name : QDir(dir).entryList(QDir::Files)) {
      if (name.endsWith(QStringLiteral(".png")) || name.contains(QStringLiteral("1bit")))
        continue; // references; ImageMagick ignores a 1-bit PCX's palette
      const QString path = dir + QLatin1Char('/') + name;
      QString error;
      const QImage ours = LoadPicture(path, &error);
      ASSERT_FALSE(ours.isNull()) << name.toStdString() << ": " << error.toStdString();
      // Qt and ImageMagick scale a 16-bit colour map to 8 bits with different rounding.
      const int tolerance = name.contains(QStringLiteral("palette")) && name.endsWith(QStringLiteral(".tif")) ? 1 : 0;
      EXPECT_EQ(FirstDifference(ours, ImageMagickPixels(path), tolerance).toStdString(), "")
          << name.toStdString();
      ++compared;
    }
  }
  if (!compared)
    GTEST_SKIP() << "fixtures absent";
}

TEST(PictureIO, SavesEveryFormatAndReadsItBack) {
  const QString source = ImageFixture(QStringLiteral("made/pcx/REF-hopper-256colours.png"));
  if (source.isEmpty())
    GTEST_SKIP() << "fixtures absent";
  const QImage image(source);
  // A copy with one fully transparent pixel at (3,3), used below to check that TIFF keeps alpha.
  QImage withAlpha = image.convertToFormat(QImage::Format_ARGB32);
  withAlpha.setPixel(3, 3, qRgba(10, 20, 30, 0));
  QTemporaryDir dir;
  // Every format that SaveFormats lists must save and then load back at the same size.
  for (const QString &ext : SaveFormats()) {
    const QString path = dir.filePath(QStringLiteral("x.") + ext);
    QString error;
    ASSERT_TRUE(SavePicture(image, path, &error)) << ext.toStdString() << ": " << error.toStdString();
    const QImage back = LoadPicture(path, &error);
    ASSERT_EQ(back.size(), image.size()) << ext.toStdString() << ": " << error.toStdString();
    // Extensions starting with jp, e.g. jpg, are checked only for size. Every other format must
    // match pixel for pixel.
    if (!ext.startsWith(QStringLiteral("jp"))) {
      EXPECT_EQ(FirstDifference(back, image).toStdString(), "") << ext.toStdString();
    }
  }
  const QString tif = dir.filePath(QStringLiteral("alpha.tiff"));
  ASSERT_TRUE(SavePicture(withAlpha, tif));
  EXPECT_EQ(FirstDifference(LoadPicture(tif), withAlpha).toStdString(), "");
  // When tiffinfo is installed, it must list the saved file with exit code 0, nothing on stderr,
  // and LZW compression.
  if (HaveTool(QStringLiteral("tiffinfo"))) {
    const ProcessResult r = RunProgram(QStandardPaths::findExecutable(QStringLiteral("tiffinfo")),
                                       {QStringLiteral("-D"), tif});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    EXPECT_TRUE(r.out.contains("Compression Scheme: LZW")) << r.out.constData();
  }
}

TEST(PictureIO, FailedSavesKeepTheOldFile) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("old.png"));
  // The existing file whose content must survive every failed or unrelated save below.
  WriteFile(path, "old bytes");
  QString error;
  // Saving to a .wmf name must fail and leave an error message.
  EXPECT_FALSE(SavePicture(image, dir.filePath(QStringLiteral("x.wmf")), &error));
  EXPECT_FALSE(error.isEmpty());
  // A null image is refused, and so is an explicit wmf format, both aimed at the existing file.
  EXPECT_FALSE(SavePicture(QImage(), path, &error));
  EXPECT_FALSE(SavePictureAs(image, path, "wmf", &error));
  // A name without a save format is written in the format asked for.
  const QString odd = dir.filePath(QStringLiteral("picture.foo"));
  ASSERT_TRUE(SavePictureAs(image, odd, "bmp", &error)) << error.toStdString();
  EXPECT_EQ(SniffPictureFormat(ReadFile(odd)), "bmp");
  // None of the failed saves, nor the save to the other name, changed the old file.
  EXPECT_EQ(ReadFile(path), "old bytes");
  if (geteuid() != 0) { // root writes anywhere
    // Without write permission on the directory, the save must fail. Permissions are restored
    // before the content check so the temporary directory can be removed.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(SavePicture(image, path, &error));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadFile(path), "old bytes");
  }
}

TEST(PictureIO, MetafilesGiveTheLoadError) {
  for (const char *name : {"pillow/drawing.wmf", "pillow/drawing.emf"}) {
    const QString path = ImageFixture(QString::fromLatin1(name));
    if (path.isEmpty())
      GTEST_SKIP() << "fixtures absent";
    QString error;
    TPictureInfo info;
    // Metafiles are recognised but not drawn. Loading fails with this exact message while info
    // still gets the format.
    EXPECT_TRUE(LoadPicture(path, &error, &info).isNull());
    EXPECT_EQ(error.toStdString(), "Error loading file!");
    // The format equals the file's three-letter extension, wmf or emf.
    EXPECT_EQ(info.format, QByteArray(name).right(3));
  }
}

TEST(PictureIO, IconsShowTheirLargestEntry) {
  const QString path = ImageFixture(QStringLiteral("made/ico/hopper-48-32-16.ico"));
  if (path.isEmpty())
    GTEST_SKIP() << "fixtures absent";
  // From entries of 48, 32 and 16 pixels, the 48-pixel one is shown.
  EXPECT_EQ(LoadPicture(path).size(), QSize(48, 48));
}

TEST(PictureIO, ExifOrientationIsApplied) {
  QImage wide(40, 20, QImage::Format_RGB32);
  wide.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(wide));
  // APP1 with one big-endian IFD entry: Orientation (0x0112) = 6, "rotate 90 clockwise".
  const QByteArray exif("\xFF\xE1\x00\x22" "Exif\0\0" "MM\0*\0\0\0\x08"
                        "\0\x01" "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" "\0\0\0\0", 36);
  // Inserted at offset 2, right after the start-of-image marker, so the Exif segment comes before
  // Qt's own segments.
  jpeg.insert(2, exif);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("turned.jpg"));
  WriteFile(path, jpeg);
  // Orientation 6 swaps the sides, so 40x20 loads as 20x40. PictureInfo must report the turned
  // size too.
  EXPECT_EQ(LoadPicture(path).size(), QSize(20, 40));
  EXPECT_EQ(PictureInfo(path)->size, QSize(20, 40));
}

TEST(PictureIO, JpegsDecodeAsQtDecodesThemInEveryOrientation) {
  QImage source(36, 20, QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x)
      source.setPixel(x, y, qRgb(x * 7, y * 12, (x * y) % 256));
  for (bool grey : {false, true})
    for (char orientation = 1; orientation <= 8; ++orientation) {
      QByteArray jpeg;
      QBuffer buffer(&jpeg);
      buffer.open(QIODevice::WriteOnly);
      ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(
          grey ? source.convertToFormat(QImage::Format_Grayscale8) : source));
      QByteArray exif("\xFF\xE1\x00\x22" "Exif\0\0" "MM\0*\0\0\0\x08"
                      "\0\x01" "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" "\0\0\0\0", 36);
      // Puts the orientation under test into the entry's value in place of the 6.
      exif[29] = orientation;
      jpeg.insert(2, exif);
      QBuffer in(&jpeg);
      in.open(QIODevice::ReadOnly);
      QImageReader qt(&in, "jpeg");
      qt.setAutoTransform(true);
      // Qt's reader with auto-transform is the reference, so each orientation's rotation and
      // mirroring must match it.
      EXPECT_EQ(FirstDifference(LoadPictureFromData(jpeg), qt.read()).toStdString(), "")
          << "orientation " << int(orientation) << (grey ? " grey" : "");
    }
}

TEST(PictureIO, PhotosAboveQtsDefaultLimitOpen) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.png"));
  QImage big(7000, 6000, QImage::Format_RGB32); // 42 MP: 168 MB decoded
  big.fill(qRgb(1, 2, 3));
  ASSERT_TRUE(QImageWriter(path).write(big));
  // Frees the 168 MB buffer before a second copy is loaded.
  big = QImage();
  QString error;
  // The full size must come back instead of an error.
  EXPECT_EQ(LoadPicture(path, &error).size(), QSize(7000, 6000)) << error.toStdString();
}
