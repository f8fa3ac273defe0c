/*
 * Checks the PCX reader and writer against PNG references and netpbm's pcxtoppm. Fixture files of
 * each bit depth and plane layout are read and compared pixel for pixel with their references, and
 * ProbePcx must report the expected depth. Pictures from WritePcx are read back by ReadPcx and,
 * when installed, by pcxtoppm, whose output ParsePnm turns into an image. A hand-built header is
 * altered field by field to check refusals, a size limit and reading a header with no data.
 */
#include "CodecTestSupport.h"
#include "TestSupport.h"
#include "images/codecs/PcxCodec.h"
#include "images/codecs/Quantize.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick::images;
using namespace tarnwick::test;

namespace {

// Turns a picture into an 8-bit indexed image with the quantiser's palette. Rows are copied one at
// a time because QImage pads each scan line to a multiple of four bytes, while q.indices packs
// width bytes per row. For example, width 13 has 16-byte lines.
QImage ToIndexed(const QImage &source) {
  const TQuantized q = QuantizeImage(source, 256);
  QImage image(source.size(), QImage::Format_Indexed8);
  image.setColorTable(q.palette);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(image.scanLine(y), q.indices.data() + size_t(y) * size_t(image.width()),
                size_t(image.width()));
  return image;
}

} // namespace

TEST(PcxCodec, ReadsNetpbmVariantsExactly) {
  struct Case {
    const char *pcx, *reference;
    int depth;
  } cases[] = {{"hopper-1bit-1plane.pcx", "REF-hopper-1bit.png", 1},
               {"hopper-4bit-4planes.pcx", "REF-hopper-16colours.png", 4},
               {"hopper-4bit-packed.pcx", "REF-hopper-16colours.png", 4},
               {"hopper-8bit-palette.pcx", "REF-hopper-256colours.png", 8},
               {"hopper-24bit-3planes.pcx", "REF-hopper-rgb.png", 24}};
  // The first missing fixture skips the whole test.
  for (const Case &c : cases) {
    const QString pcx = ImageFixture(QStringLiteral("made/pcx/") + QString::fromLatin1(c.pcx));
    const QString ref = ImageFixture(QStringLiteral("made/pcx/") + QString::fromLatin1(c.reference));
    if (pcx.isEmpty() || ref.isEmpty())
      GTEST_SKIP() << "fixtures absent";
    QString error;
    const QByteArray bytes = ReadFile(pcx);
    const QImage image = ReadPcx(bytes, &error);
    ASSERT_FALSE(image.isNull()) << c.pcx << ": " << error.toStdString();
    EXPECT_EQ(FirstDifference(image, QImage(ref)).toStdString(), "") << c.pcx;
    // Depth counts the bits of all planes together: 4 for one bit in four planes, 24 for eight
    // bits in three.
    EXPECT_EQ(ProbePcx(bytes)->depth(), c.depth) << c.pcx;
  }
}

// netpbm as the oracle: ImageMagick draws 1-bit PCX pictures without their header palette.
TEST(PcxCodec, ReadsOtherWritersLikeNetpbm) {
  if (!HaveTool(QStringLiteral("pcxtoppm")))
    GTEST_SKIP() << "netpbm absent";
  int compared = 0;
  for (const char *name : {"pillow/p_4_planes.pcx", "pillow/pil184.pcx",
                           "pillow/odd_stride.pcx"}) {
    const QString path = ImageFixture(QString::fromLatin1(name));
    if (path.isEmpty())
      continue;
    QString error;
    const QImage ours = ReadPcx(ReadFile(path), &error);
    ASSERT_FALSE(ours.isNull()) << name << ": " << error.toStdString();
    const QImage theirs = ParsePnm(ToolOutput(QStringLiteral("pcxtoppm"), {path}));
    EXPECT_EQ(FirstDifference(ours, theirs).toStdString(), "") << name;
    ++compared;
  }
  if (!compared)
    GTEST_SKIP() << "fixtures absent";
}

TEST(PcxCodec, OurFilesReadBackInNetpbm) {
  const QString rgbPath = ImageFixture(QStringLiteral("made/pcx/REF-hopper-rgb.png"));
  const QString monoPath = ImageFixture(QStringLiteral("made/pcx/REF-hopper-1bit.png"));
  const QString q16Path = ImageFixture(QStringLiteral("made/pcx/REF-hopper-16colours.png"));
  const QString q256Path = ImageFixture(QStringLiteral("made/pcx/REF-hopper-256colours.png"));
  if (rgbPath.isEmpty() || monoPath.isEmpty() || q16Path.isEmpty() || q256Path.isEmpty())
    GTEST_SKIP() << "fixtures absent";
  QImage odd(13, 7, QImage::Format_RGB32); // odd width: padded lines
  for (int y = 0; y < odd.height(); ++y)
    for (int x = 0; x < odd.width(); ++x)
      odd.setPixel(x, y, qRgb(x * 19, 255 - y * 30, 0xC0 + (x % 3)));
  struct Case {
    const char *what;
    QImage image;
    int depth;
  } cases[] = {{"1 bit", QImage(monoPath).convertToFormat(QImage::Format_Mono), 1},
               {"16 colours", ToIndexed(QImage(q16Path)), 4},
               {"256 colours", ToIndexed(QImage(q256Path)), 8},
               {"24 bit", QImage(rgbPath), 24},
               {"odd 24 bit", odd, 24}};
  // The round trip through ReadPcx always runs; pcxtoppm only adds a second reader when present.
  const bool netpbm = HaveTool(QStringLiteral("pcxtoppm"));
  QTemporaryDir dir;
  for (const Case &c : cases) {
    QString error;
    const QByteArray pcx = WritePcx(c.image, &error);
    ASSERT_FALSE(pcx.isEmpty()) << c.what << ": " << error.toStdString();
    // The writer must choose the depth each input implies: 1 for mono, 4 and 8 for the indexed
    // images, 24 for true colour.
    EXPECT_EQ(ProbePcx(pcx)->depth(), c.depth) << c.what;
    EXPECT_EQ(FirstDifference(ReadPcx(pcx), c.image).toStdString(), "") << c.what;
    if (netpbm) {
      const QString path = dir.filePath(QStringLiteral("out.pcx"));
      WriteFile(path, pcx);
      const QImage theirs = ParsePnm(ToolOutput(QStringLiteral("pcxtoppm"), {path}));
      EXPECT_EQ(FirstDifference(theirs, c.image).toStdString(), "") << c.what;
    }
  }
  if (!netpbm)
    GTEST_SKIP() << "netpbm absent";
}

TEST(PcxCodec, RefusesBadHeadersAndSurvivesDamage) {
  // A 128-byte header with no image data. Each check below changes fields, and later checks build
  // on values set earlier.
  QByteArray header(128, '\0');
  header[0] = 0x0A;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  header[65] = 1;
  header[66] = 4; // 4 bytes per line
  header[8] = 9;  // width 10 needs 10 bytes per line
  // Lines too short for the width are refused.
  EXPECT_TRUE(ReadPcx(header).isNull());
  header[66] = 10;
  header[65] = 2; // 8 bits in 2 planes: no such format
  EXPECT_TRUE(ReadPcx(header).isNull());
  header[65] = 1;
  QByteArray padded = header; // 1 pixel wide, 65535-byte lines, 65536 rows: 4 GB unpacked
  padded[66] = char(0xFF);
  padded[67] = char(0xFF);
  padded[10] = char(0xFF);
  padded[11] = char(0xFF);
  // With 1 << 20 as the third argument, this header must be refused rather than unpacked.
  EXPECT_TRUE(ReadPcx(padded, nullptr, 1 << 20).isNull());
  // With valid fields and no pixel bytes, the image still loads at 10x1, and its last pixel reads
  // as zero.
  const QImage empty = ReadPcx(header); // no data: zeros
  ASSERT_EQ(empty.size(), QSize(10, 1));
  EXPECT_EQ(empty.pixelIndex(9, 0), 0);
  // 88 pixels of 8 bits in lines of 12 bytes.
  const QString shortLines = ImageFixture(QStringLiteral("pillow/01r_00.pcx"));
  if (!shortLines.isEmpty()) {
    // Lines of 12 bytes cannot hold 88 one-byte pixels, so the file must be refused.
    EXPECT_TRUE(ReadPcx(ReadFile(shortLines)).isNull());
  }
  const QString fuzzed = ImageFixture(QStringLiteral("pillow/ossfuzz-4836216264589312.pcx"));
  if (!fuzzed.isEmpty())
    ReadPcx(ReadFile(fuzzed), nullptr, 1 << 20); // a clean result either way
}
