/*
 * Checks the GIF reader, writer and LZW coder against giflib's gif2rgb, ImageMagick's convert and
 * netpbm's pamtogif, and through round trips of its own. The byte-for-byte tests find the first
 * frame's image data with ProbeGif, decode its indices with GifLzwDecode and encode them again
 * with GifLzwEncode. They then compare either the framed bytes or, for netpbm, only the joined
 * sub-block payloads. WriterInputs gives one shared set of fixture photos and small made pictures,
 * which the writer tests pass through WriteGif and ReadGif. When fixtures or tools are missing,
 * some tests skip at the first gap and others only when nothing could be compared.
 */
#include "CodecTestSupport.h"
#include "TestSupport.h"
#include "images/codecs/ByteStream.h"
#include "images/codecs/GifCodec.h"
#include "images/codecs/Lzw.h"
#include "images/codecs/Quantize.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace tarnwick::images;
using namespace tarnwick::test;

namespace {

// Decodes the first frame's indices with our decoder, encodes them again and compares the
// image data bytes with the file's.
void ExpectSameImageData(const QString &path) {
  // ProbeGif finds the first frame. firstDataOffset points at the minimum code size byte. After
  // the seek, GifLzwDecode reads that byte itself, and GifLzwEncode writes it as its first byte.
  const QByteArray file = ReadFile(path);
  const auto facts = ProbeGif(file);
  // A zero offset counts as not found. In this void helper an ASSERT returns only from the helper,
  // and the calling test goes on to its next file.
  ASSERT_TRUE(facts && facts->firstDataOffset > 0) << path.toStdString();
  const QRect r = facts->firstFrame;
  TByteStream in(reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size()));
  in.seek(size_t(facts->firstDataOffset));
  // Passing the file's own minimum code size to the encoder keeps every code width equal, which a
  // byte-for-byte match needs.
  const int m = file[facts->firstDataOffset];
  // One index per pixel of the frame rectangle, e.g. a 128x128 frame needs 16384 bytes.
  std::vector<uint8_t> indices(size_t(r.width()) * size_t(r.height()));
  // On success the stream stands just past the data's zero terminator, and that position marks the
  // end of the span taken from the file below.
  ASSERT_TRUE(GifLzwDecode(in, r.height(), r.width(), indices.data(), facts->firstInterlaced));
  // Runs from the code size byte through the terminator. This is the same span the encoder writes,
  // so the two sizes compare directly.
  const QByteArray original = file.mid(facts->firstDataOffset, qsizetype(in.pos()) - facts->firstDataOffset);
  TByteStream out;
  GifLzwEncode(out, r.height(), r.width(), m, indices.data(), facts->firstInterlaced);
  const QByteArray ours(reinterpret_cast<const char *>(out.bytes().data()), qsizetype(out.size()));
  // The size check reports a length mismatch plainly before the whole-content comparison.
  EXPECT_EQ(ours.size(), original.size()) << path.toStdString();
  EXPECT_TRUE(ours == original) << path.toStdString();
}

// The concatenated payload of the sub-blocks that start at `at` (after the code size byte).
QByteArray Unframed(const QByteArray &bytes, qsizetype at) {
  QByteArray data;
  // Stops at a zero length byte or at the end of the array, e.g. the bytes 3 a b c 2 d e 0 give
  // abcde.
  while (at < bytes.size() && bytes[at] != 0) {
    const int n = quint8(bytes[at]);
    // mid clips a block whose length runs past the end, so a cut chain yields what is there.
    data += bytes.mid(at + 1, n);
    at += 1 + n;
  }
  return data;
}

// Builds an RGB32 image from the packed RGB triples that gif2rgb -1 prints for the file.
QImage GiflibPixels(const QString &path, QSize size) {
  const QByteArray rgb = ToolOutput(QStringLiteral("gif2rgb"), {QStringLiteral("-1"), path});
  // Any other byte count gives a null image. For example, 17x9 must yield 17*9*3 = 459 bytes.
  if (rgb.size() != qsizetype(size.width()) * size.height() * 3)
    return {};
  QImage image(size, QImage::Format_RGB32);
  const uchar *p = reinterpret_cast<const uchar *>(rgb.constData());
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x, p += 3)
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
  return image;
}

// Peak signal-to-noise ratio in decibels over red, green and blue; a higher value means closer
// images. The loops run over a's size, so b is expected to be the same size.
double Psnr(const QImage &a, const QImage &b) {
  double sum = 0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
        sum += d * d;
    }
  // Mean squared error per channel sample, since each pixel adds three squared differences to the
  // sum.
  const double mse = sum / (3.0 * x.width() * x.height());
  // Identical images have zero error and get a fixed 99 instead of an infinite value. A mean error
  // of 1 gives 10*log10(65025), about 48.1 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Pictures our writer takes: a palette photo, a true-colour photo, tiny odd sizes, 1 bit.
QList<QPair<QString, QImage>> WriterInputs() {
  // Fixtures that cannot be found are left out, so the list may hold only the made pictures.
  QList<QPair<QString, QImage>> inputs;
  for (const char *name : {"made/pcx/REF-hopper-256colours.png", "made/pcx/REF-hopper-rgb.png",
                           "made/pcx/REF-hopper-1bit.png"}) {
    const QString path = ImageFixture(QString::fromLatin1(name));
    if (!path.isEmpty())
      inputs.append({QString::fromLatin1(name), QImage(path)});
  }
  // Each made size has at most 17*9 = 153 pixels, so it can never need more than 256 palette
  // entries. Heights of 1, 3 and 4 rows reach interlacing with fewer rows than its passes.
  for (QSize size : {QSize(1, 1), QSize(3, 4), QSize(5, 3), QSize(17, 9)}) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        image.setPixel(x, y, qRgb(x * 40, y * 60, (x + y) % 2 ? 255 : 0));
    inputs.append({QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), image});
  }
  QImage clear(11, 7, QImage::Format_ARGB32); // transparent pixels get an index of their own
  for (int y = 0; y < clear.height(); ++y)
    for (int x = 0; x < clear.width(); ++x)
      clear.setPixel(x, y, (x + y) % 3 ? qRgba(x * 20, 90, y * 30, 255) : qRgba(0, 0, 0, 0));
  inputs.append({QStringLiteral("transparent"), clear});
  QImage mono(13, 6, QImage::Format_Mono);
  mono.fill(0);
  // Six set pixels on a diagonal with step two, from (0,0) through (2,1) up to (10,5).
  for (int i = 0; i < 6; ++i)
    mono.setPixel(i * 2, i, 1);
  inputs.append({QStringLiteral("mono"), mono});
  return inputs;
}

} // namespace

// ImageMagick's image data must come out of a decode and re-encode unchanged. This is checked
// first for fixture files, then for freshly made pictures.
TEST(GifCodec, ImageMagickImageDataReencodesByteForByte) {
  const QStringList files{QStringLiteral("made/gif/hopper-noninterlaced.gif"),
                          QStringLiteral("made/gif/hopper-interlaced.gif"),
                          QStringLiteral("made/gif/hopper-transparent.gif"),
                          QStringLiteral("made/gif/hopper-animated-4frames.gif")};
  for (const QString &name : files) {
    const QString path = ImageFixture(name);
    // GTEST_SKIP returns from the test, so one missing fixture also skips the files after it and
    // the made pictures.
    if (path.isEmpty())
      GTEST_SKIP() << "fixtures absent";
    ExpectSameImageData(path);
  }
  if (!HaveTool(QStringLiteral("convert")))
    GTEST_SKIP() << "ImageMagick absent";
  // Large enough for many table clears; 2, 16 and 256 colours.
  QTemporaryDir dir;
  // A fixed seed makes the plasma picture the same on every run, so a failure can be reproduced.
  for (const char *colours : {"2", "16", "256"}) {
    const QString out = dir.filePath(QStringLiteral("im%1.gif").arg(colours));
    ToolOutput(QStringLiteral("convert"),
               {QStringLiteral("-size"), QStringLiteral("800x600"), QStringLiteral("-seed"),
                QStringLiteral("3"), QStringLiteral("plasma:fractal"), QStringLiteral("+dither"),
                QStringLiteral("-colors"), QString::fromLatin1(colours), out});
    // The file's existence is the only sign that convert worked, since its output is not looked
    // at.
    ASSERT_TRUE(QFile::exists(out));
    ExpectSameImageData(out);
  }
}

// For the same indices, our encoder must emit the same codes as pamtogif; only the sub-block
// framing may differ.
TEST(GifCodec, SameCodeStreamAsNetpbm) {
  const QString source = ImageFixture(QStringLiteral("made/pcx/REF-hopper-256colours.png"));
  if (source.isEmpty() || !HaveTool(QStringLiteral("pamtogif")))
    GTEST_SKIP() << "fixture or netpbm absent";
  QTemporaryDir dir;
  const QString ppm = dir.filePath(QStringLiteral("in.ppm"));
  // The fixture is passed through a PPM file because pamtogif reads netpbm formats.
  ASSERT_TRUE(QImage(source).convertToFormat(QImage::Format_RGB32).save(ppm, "PPM"));
  const QByteArray gif = ToolOutput(QStringLiteral("pamtogif"), {ppm});
  const auto facts = ProbeGif(gif);
  ASSERT_TRUE(facts && facts->firstDataOffset > 0);
  const QRect r = facts->firstFrame;
  TByteStream in(reinterpret_cast<const uint8_t *>(gif.constData()), size_t(gif.size()));
  in.seek(size_t(facts->firstDataOffset));
  std::vector<uint8_t> indices(size_t(r.width()) * size_t(r.height()));
  ASSERT_TRUE(GifLzwDecode(in, r.height(), r.width(), indices.data(), facts->firstInterlaced));
  TByteStream out;
  // The file's code size byte is passed as the depth, so both streams use the same code widths.
  GifLzwEncode(out, r.height(), r.width(), gif[facts->firstDataOffset], indices.data(),
               facts->firstInterlaced);
  const QByteArray ours(reinterpret_cast<const char *>(out.bytes().data()), qsizetype(out.size()));
  // netpbm frames the same codes in 255-byte blocks.
  const QByteArray theirs = Unframed(gif, facts->firstDataOffset + 1);
  // More than 1000 payload bytes make sure a real code stream is compared, not just a clear and an
  // end.
  EXPECT_GT(theirs.size(), 1000);
  // Our stream has its code size at offset 0, so its sub-blocks start at 1. netpbm's start one
  // past firstDataOffset for the same reason.
  EXPECT_TRUE(Unframed(ours, 1) == theirs);
}

// Each writer input, plain and interlaced, is written with WriteGif and read back with ReadGif.
// The result must then match what gif2rgb and ImageMagick decode from the same file.
TEST(GifCodec, OurGifsDecodeAlikeInGiflibAndImageMagick) {
  const bool giflib = HaveTool(QStringLiteral("gif2rgb"));
  const bool magick = HaveTool(QStringLiteral("convert"));
  QTemporaryDir dir;
  for (const auto &[name, image] : WriterInputs())
    for (bool interlaced : {false, true}) {
      QString error;
      const QByteArray gif = WriteGif(image, &error, interlaced);
      ASSERT_FALSE(gif.isEmpty()) << error.toStdString();
      const QImage ours = ReadGif(gif, &error);
      ASSERT_FALSE(ours.isNull()) << error.toStdString();
      // One path is reused and overwritten for every case, and the tools read it right after it is
      // written.
      const QString path = dir.filePath(QStringLiteral("out.gif"));
      WriteFile(path, gif);
      const std::string what = name.toStdString() + (interlaced ? " interlaced" : "");
      if (giflib && !image.hasAlphaChannel()) { // gif2rgb shows no transparency
        EXPECT_EQ(FirstDifference(ours, GiflibPixels(path, image.size())).toStdString(), "") << what;
      }
      // ImageMagick's writer and reader mis-order interlaced heights 3 and 4.
      if (magick && !(interlaced && image.height() < 5)) {
        EXPECT_EQ(FirstDifference(ours, ImageMagickPixels(path)).toStdString(), "") << what;
      }
    }
  // The skip comes after the loop, so whichever tool is present has already been compared. It
  // reports the test as skipped when either tool is missing.
  if (!giflib || !magick)
    GTEST_SKIP() << "giflib-tools or ImageMagick absent";
}

// Inputs of 256 colours or fewer, including the transparent and mono ones, must come back pixel
// for pixel.
TEST(GifCodec, PalettePicturesRoundTripExactly) {
  for (const auto &[name, image] : WriterInputs()) {
    if (name.endsWith(QStringLiteral("rgb.png")))
      continue; // more than 256 colours
    const QImage back = ReadGif(WriteGif(image));
    EXPECT_EQ(FirstDifference(back, image).toStdString(), "") << name.toStdString();
  }
}

TEST(GifCodec, TransparentIndexSurvivesAResave) {
  const QString path = ImageFixture(QStringLiteral("made/gif/hopper-transparent.gif"));
  if (path.isEmpty())
    GTEST_SKIP() << "fixtures absent";
  const QImage first = ReadGif(ReadFile(path));
  // Checking the format first makes sure the resave starts from a palette image carrying its
  // transparent entry.
  ASSERT_EQ(first.format(), QImage::Format_Indexed8);
  const QImage again = ReadGif(WriteGif(first));
  EXPECT_EQ(FirstDifference(again, first).toStdString(), "");
  // Equal pixels are checked above; the reloaded copy must also still report an alpha channel.
  EXPECT_TRUE(again.hasAlphaChannel());
}

TEST(GifCodec, QuantiserIsAsGoodAsImageMagicksWithoutDither) {
  const QString path = ImageFixture(QStringLiteral("made/pcx/REF-hopper-rgb.png"));
  if (path.isEmpty() || !HaveTool(QStringLiteral("convert")))
    GTEST_SKIP() << "fixture or ImageMagick absent";
  const QImage source(path);
  // The photo has more than 256 colours, so the quantiser cannot be exact and must cap the palette
  // at 256 entries.
  const TQuantized q = QuantizeImage(source, 256);
  EXPECT_FALSE(q.exact);
  EXPECT_LE(q.palette.size(), 256);
  const QImage ours = ReadGif(WriteGif(source));
  const QImage theirs = ParsePnm(ToolOutput(
      QStringLiteral("convert"), {path, QStringLiteral("+dither"), QStringLiteral("-colors"),
                                  QStringLiteral("256"), QStringLiteral("ppm:-")}));
  ASSERT_FALSE(theirs.isNull());
  // Ours may be up to 1 dB worse than ImageMagick. With theirs at 35.0 dB, 34.1 passes and 33.9
  // fails.
  EXPECT_GT(Psnr(ours, source), Psnr(theirs, source) - 1.0)
      << Psnr(ours, source) << " vs " << Psnr(theirs, source);
}

TEST(GifCodec, ReadsLikeImageMagick) {
  if (!HaveTool(QStringLiteral("convert")))
    GTEST_SKIP() << "ImageMagick absent";
  const QStringList files{
      QStringLiteral("made/gif/hopper-noninterlaced.gif"), QStringLiteral("made/gif/hopper-interlaced.gif"),
      QStringLiteral("made/gif/hopper-transparent.gif"), QStringLiteral("made/gif/hopper-animated-4frames.gif"),
      QStringLiteral("CC-BY-SA/pygif/4095-codes.gif"), QStringLiteral("CC-BY-SA/pygif/4095-codes-clear.gif"),
      QStringLiteral("CC-BY-SA/pygif/255-codes.gif"), QStringLiteral("CC-BY-SA/pygif/depth1.gif"),
      QStringLiteral("pillow/hopper_resized.gif"), QStringLiteral("pillow/text_mono.gif")};
  int compared = 0;
  for (const QString &name : files) {
    const QString path = ImageFixture(name);
    // Missing fixtures are passed over one by one, and the test skips only when none was found.
    if (path.isEmpty())
      continue;
    QString error;
    const QImage ours = ReadGif(ReadFile(path), &error);
    ASSERT_FALSE(ours.isNull()) << name.toStdString() << ": " << error.toStdString();
    EXPECT_EQ(FirstDifference(ours, ImageMagickPixels(path)).toStdString(), "") << name.toStdString();
    ++compared;
  }
  if (!compared)
    GTEST_SKIP() << "fixtures absent";
}

TEST(GifCodec, AnimationAndFrameFacts) {
  // Each case pairs a file with its known frame count and whether IsAnimatedGif must call it
  // animated.
  struct Case {
    const char *file;
    int frames;
    bool animated;
  } cases[] = {{"made/gif/hopper-animated-4frames.gif", 4, true},
               {"made/gif/hopper-noninterlaced.gif", 1, false},
               {"CC-BY-SA/pygif/animation.gif", 4, true}};
  for (const Case &c : cases) {
    const QString path = ImageFixture(QString::fromLatin1(c.file));
    if (path.isEmpty())
      GTEST_SKIP() << "fixtures absent";
    const QByteArray bytes = ReadFile(path);
    const auto facts = ProbeGif(bytes);
    ASSERT_TRUE(facts) << c.file;
    EXPECT_EQ(facts->frames, c.frames) << c.file;
    EXPECT_EQ(IsAnimatedGif(bytes), c.animated) << c.file;
  }
}

TEST(GifCodec, DamagedFilesAreRefusedOrPartial) {
  // Refused: not a GIF, no image, zero width; a cut file keeps what it has.
  EXPECT_TRUE(ReadGif("GIF89a").isNull());
  // The explicit length of 14 keeps the embedded zero bytes, where a plain C string would end.
  EXPECT_TRUE(ReadGif(QByteArray("GIF89a\x02\0\x02\0\0\0\0;", 14)).isNull());
  const QString zero = ImageFixture(QStringLiteral("pillow/zero_width.gif"));
  if (!zero.isEmpty()) {
    EXPECT_TRUE(ReadGif(ReadFile(zero)).isNull());
  }
  const QString bomb = ImageFixture(QStringLiteral("pillow/decompression_bomb.gif"));
  if (!bomb.isEmpty()) {
    QString error;
    // The result is ignored. Passing means only that reading this file with 1 << 20 as the fourth
    // argument returns.
    ReadGif(ReadFile(bomb), &error, nullptr, 1 << 20);
  }
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  const QByteArray gif = WriteGif(image);
  // Half the bytes of a uniform 40x30 picture still give an image of full size. Only the size is
  // checked, not the pixels.
  const QImage cut = ReadGif(gif.left(gif.size() / 2));
  EXPECT_EQ(cut.size(), image.size());
}
