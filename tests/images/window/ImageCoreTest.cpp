// Picture operations, zoom and selection arithmetic, and the file-type rules of the image
// window, checked against exact pixels and ImageMagick's colour count.

#include "images/codecs/PictureIO.h"
#include "images/core/ColorAdjust.h"
#include "images/core/Effects.h"
#include "images/core/ImageGeometry.h"
#include "images/core/ImageOps.h"
#include "images/core/ImageTypes.h"

#include "TestSupport.h"

#include <QFile>
#include <QPainterPath>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tarnwick::images;

namespace {

// Joins the build-time TARNWICK_FIXTURES path and "/images/" by literal concatenation, then
// appends the relative part read as Latin-1.
QString fixture(const char *relative) { return QStringLiteral(TARNWICK_FIXTURES "/images/") + QLatin1String(relative); }

// 3 x 2 picture whose pixels are all different: value = 10 * y + x + 1 in the blue channel.
QImage numbered() {
  // RGB32 stores each pixel exactly, so the blue values read back are the ones written; pixel (2,
  // 1), for example, gets 10 * 1 + 2 + 1 = 13.
  QImage image(3, 2, QImage::Format_RGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      image.setPixel(x, y, qRgb(0, 0, 10 * y + x + 1));
  return image;
}

// The blue values row by row.
std::vector<std::vector<int>> blues(const QImage &image) {
  // Indexed as rows[y][x] so the result reads like the expected tables; numbered() gives {{1, 2,
  // 3}, {11, 12, 13}}.
  std::vector<std::vector<int>> rows(image.height());
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      rows[y].push_back(qBlue(image.pixel(x, y)));
  return rows;
}

using Rows = std::vector<std::vector<int>>;

} // namespace

TEST(ImageOps, FlipsAndRightAngleRotationsMovePixelsExactly) {
  // Each result is computed when the table is built. A 3 x 2 picture turned by a right angle
  // becomes 2 x 3, so its table has three rows of two. The 450 case uses smoothing and still
  // expects the exact 90 result, and 360 brings the picture back unchanged.
  const struct {
    const char *what;
    QImage result;
    Rows expected;
  } cases[] = {
      {"flip horizontal", FlipHorizontal(numbered()), {{3, 2, 1}, {13, 12, 11}}},
      {"flip vertical", FlipVertical(numbered()), {{11, 12, 13}, {1, 2, 3}}},
      // Positive angles turn counter-clockwise: the top-right pixel comes to the top left.
      {"rotate 90", Rotate(numbered(), 90, false, Qt::white), {{3, 13}, {2, 12}, {1, 11}}},
      {"rotate 450", Rotate(numbered(), 450, true, Qt::white), {{3, 13}, {2, 12}, {1, 11}}},
      {"rotate 180", Rotate(numbered(), 180, false, Qt::white), {{13, 12, 11}, {3, 2, 1}}},
      {"rotate 270", Rotate(numbered(), 270, false, Qt::white), {{11, 1}, {12, 2}, {13, 3}}},
      {"rotate -90", Rotate(numbered(), -90, false, Qt::white), {{11, 1}, {12, 2}, {13, 3}}},
      {"rotate 0", Rotate(numbered(), 360, false, Qt::white), {{1, 2, 3}, {11, 12, 13}}},
  };
  // The case name is streamed into the failure message so the failing operation can be told apart.
  for (const auto &c : cases)
    EXPECT_EQ(blues(c.result), c.expected) << c.what;
}

// Width of the turned box is 100 cos 30 + 50 sin 30 = 86.6 + 25 = 111.6, and height is 100 sin 30
// + 50 cos 30 = 50 + 43.3 = 93.3.
TEST(ImageOps, FreeRotationGrowsTheCanvasAndFillsCornersWithTheBackground) {
  QImage image(100, 50, QImage::Format_RGB32);
  image.fill(Qt::red);
  for (bool antiAlias : {false, true}) {
    const QImage turned = Rotate(image, 30, antiAlias, Qt::blue);
    // Bounding box of a 100 x 50 rectangle turned by 30 degrees: 111.6 x 93.3.
    EXPECT_NEAR(turned.width(), 112, 1);
    // The tolerance of one pixel accepts either rounding or truncation of the fractional size.
    EXPECT_NEAR(turned.height(), 94, 1);
    // The corner (0, 0) lies outside the turned rectangle, so it must take the background; the
    // centre always lies inside the red content.
    EXPECT_EQ(turned.pixel(0, 0), QColor(Qt::blue).rgb());
    EXPECT_EQ(turned.pixel(turned.width() / 2, turned.height() / 2), QColor(Qt::red).rgb());
  }
  // A 1-bit picture handed to ReduceColors is expected back still in Format_Mono.
  QImage mono(8, 8, QImage::Format_Mono);
  EXPECT_EQ(ReduceColors(mono, 16).format(), QImage::Format_Mono) << "24-bit pictures only";
}

// The added area takes the colour asked for in every pixel format a picture arrives in.
TEST(ImageOps, CanvasResizeFillsTheAddedAreaInEveryFormat) {
  // Indexed8 appears twice, once with white and once with red, so a fill colour other than white
  // is also checked in a palette picture.
  const struct {
    QImage::Format format;
    QColor fill;
  } cases[] = {
      {QImage::Format_RGB32, Qt::white},   {QImage::Format_ARGB32, Qt::red},   {QImage::Format_RGB888, Qt::white},
      {QImage::Format_Indexed8, Qt::white}, {QImage::Format_Indexed8, Qt::red}, {QImage::Format_Mono, Qt::white},
  };
  for (const auto &c : cases) {
    // The format number is attached to every failure inside this loop iteration.
    SCOPED_TRACE(int(c.format));
    QImage picture = numbered().convertToFormat(c.format);
    // The 1-bit picture is filled with index 0, so its original area has known content.
    if (c.format == QImage::Format_Mono)
      picture.fill(0);
    // 3 x 2 grown to 6 x 4. The point (5, 3) is the bottom-right corner and (4, 0) lies right of
    // the first row, so both are in the added area.
    const QImage canvas = ResizeCanvas(picture, 6, 4, c.fill);
    ASSERT_EQ(canvas.size(), QSize(6, 4));
    EXPECT_EQ(QColor(canvas.pixel(5, 3)).rgb(), c.fill.rgb());
    EXPECT_EQ(QColor(canvas.pixel(4, 0)).rgb(), c.fill.rgb());
    // (1, 1) must still hold the original pixel, which places the content at the top left without
    // scaling.
    EXPECT_EQ(canvas.pixel(1, 1), picture.pixel(1, 1));
  }
}

TEST(ImageOps, CanvasResizeKeepsContentUnscaledAndResampleScales) {
  // The width grows to 5 while the height shrinks to 1, so only the first row survives.
  const QImage canvas = ResizeCanvas(numbered(), 5, 1, Qt::green);
  EXPECT_EQ(canvas.size(), QSize(5, 1));
  // Blue 3 is the original top-right pixel, still at x = 2.
  EXPECT_EQ(qBlue(canvas.pixel(2, 0)), 3);
  EXPECT_EQ(canvas.pixel(4, 0), QColor(Qt::green).rgb());
  // A zero side leaves the picture at its 3 x 2 size.
  EXPECT_EQ(ResizeCanvas(numbered(), 0, 4, Qt::green).size(), QSize(3, 2)) << "zero is ignored";

  QImage big(400, 300, QImage::Format_RGB32);
  big.fill(qRgb(10, 20, 30));
  // When one side is -1 it is taken from the 4:3 ratio: 200 * 300 / 400 = 150, and 30 * 400 / 300
  // = 40.
  EXPECT_EQ(Resample(big, 100, 75).size(), QSize(100, 75));
  EXPECT_EQ(Resample(big, 200, -1).size(), QSize(200, 150));
  EXPECT_EQ(Resample(big, -1, 30).size(), QSize(40, 30));
  // Every source pixel has the same colour, so any averaging filter must reproduce it exactly.
  EXPECT_EQ(Resample(big, 100, 75).pixel(50, 40), qRgb(10, 20, 30));
}

TEST(ImageOps, SelectionLimitsNegativeAndGrey) {
  QImage image(10, 10, QImage::Format_RGB32);
  image.fill(qRgb(200, 100, 0));
  TSelection selection;
  // A rectangle from (2, 2) to (6, 6) covers pixels 2 to 5; the dragged corner itself stays
  // outside, as checked below.
  selection.Start(TSelectionShape::Rectangle, {2, 2});
  selection.Drag({6, 6});
  const QImage negative = Negative(image, selection.Path());
  // The negative is 255 minus each channel: 255 - 200 = 55, 255 - 100 = 155 and 255 - 0 = 255.
  EXPECT_EQ(negative.pixel(2, 2), qRgb(55, 155, 255));
  EXPECT_EQ(negative.pixel(5, 5), qRgb(55, 155, 255));
  EXPECT_EQ(negative.pixel(6, 6), qRgb(200, 100, 0)) << "the second corner is outside";
  EXPECT_EQ(negative.pixel(1, 2), qRgb(200, 100, 0));
  // An empty path means the whole picture, which is why the far corner (9, 9) changes.
  const QImage grey = GrayScale(image, {});
  // Weighted grey with rounding: (59800 + 58700 + 500) / 1000 = 119. The blue term is left out
  // because blue is 0.
  const int g = (299 * 200 + 587 * 100 + 500) / 1000;
  EXPECT_EQ(grey.pixel(9, 9), qRgb(g, g, g));
  // Inside the selection only the negated colour remains (1); the whole picture also keeps the
  // original colour around it (2).
  EXPECT_EQ(ColorCount(negative, selection.Path()), 1);
  EXPECT_EQ(ColorCount(negative), 2);

  TSelection ellipse;
  ellipse.Start(TSelectionShape::Ellipse, {0, 0});
  // The ellipse is inscribed in the box from (0, 0) to (10, 10).
  ellipse.Drag({10, 10});
  const QImage round = Negative(image, ellipse.Path());
  EXPECT_EQ(round.pixel(0, 0), qRgb(200, 100, 0)) << "corners lie outside the ellipse";
  EXPECT_EQ(round.pixel(5, 5), qRgb(55, 155, 255));
}

// ImageMagick's identify with format %k prints the number of unique colours. The test skips when
// either the fixture or the program is absent.
TEST(ImageOps, ColourCountEqualsImageMagick) {
  const QString path = fixture("made/pcx/REF-hopper-rgb.png");
  if (!QFile::exists(path))
    GTEST_SKIP() << "fixture missing";
  if (QStandardPaths::findExecutable(QStringLiteral("identify")).isEmpty())
    GTEST_SKIP() << "identify missing";
  const auto result = tarnwick::test::RunProgram(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%k"), path});
  ASSERT_EQ(result.exitCode, 0);
  // The picture is normalized before counting, as the window's other checks do.
  const QImage picture = NormalizePicture(LoadPicture(path));
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(ColorCount(picture), result.out.trimmed().toInt());
  // A fresh 1-bit picture is expected to count as 2 colours and a fresh 8-bit palette picture as
  // 0.
  EXPECT_EQ(ColorCount(QImage(4, 4, QImage::Format_Mono)), 2);
  EXPECT_EQ(ColorCount(QImage(4, 4, QImage::Format_Indexed8)), 0);
}

TEST(ImageOps, ReduceColorsDithersToOneBitOrQuantises) {
  const QImage photo = NormalizePicture(LoadPicture(fixture("made/pcx/REF-hopper-rgb.png")));
  if (photo.isNull())
    GTEST_SKIP() << "fixture missing";
  // Both 1 and 2 colours are expected to give a 1-bit picture with two colours.
  for (int colors : {1, 2}) {
    const QImage bw = ReduceColors(photo, colors);
    EXPECT_EQ(bw.format(), QImage::Format_Mono);
    EXPECT_EQ(ColorCount(bw), 2);
  }
  // The count must fall between colors / 2 (integer division) and colors: for 3 that is 1 to 3,
  // and for 16 it is 8 to 16.
  for (int colors : {3, 16, 256}) {
    const QImage reduced = ReduceColors(photo, colors);
    EXPECT_LE(ColorCount(reduced), colors);
    EXPECT_GE(ColorCount(reduced), colors / 2) << colors;
    EXPECT_EQ(reduced.size(), photo.size());
  }
  const QImage few = ReduceColors(photo, 8);
  // Reducing an already reduced picture to the same count must return an identical image.
  EXPECT_EQ(ReduceColors(few, 8), few) << "a picture with no more colours than asked stays exact";
}

TEST(ImageGeometry, AspectRuleRoundsHalfToEven) {
  const struct {
    int side, initialSide, initialOther, expected;
  } cases[] = {{50, 200, 100, 25}, {50, 100, 200, 100}, {5, 200, 100, 2}, {7, 200, 100, 4}, {3, 200, 100, 2}, {10, 0, 100, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(AspectSide(c.side, c.initialSide, c.initialOther), c.expected) << c.side << "/" << c.initialSide;
}

TEST(ImageGeometry, ZoomTextFitAndCoordinates) {
  // Values above 2000 clamp to 2000, and 0 or negative values clamp to 1. Text that is not a
  // number, empty text included, falls back to 100.
  const std::pair<const char *, int> texts[] = {{"5000", 2000}, {"abc", 100}, {"0", 1}, {"-5", 1}, {"150", 150}, {"", 100}};
  for (const auto &[text, zoom] : texts)
    EXPECT_EQ(ZoomFromText(QLatin1String(text)), zoom) << text;
  // The first argument is the picture and the second the viewport; the smaller ratio wins: min(200
  // * 100 / 400, 200 * 100 / 300) = min(50, 66) = 50.
  EXPECT_EQ(FitZoom({400, 300}, {200, 200}), 50);
  // min(200 * 100 / 300, 250 * 100 / 300) = min(66.6, 83.3), truncated to 66.
  EXPECT_EQ(FitZoom({300, 300}, {200, 250}), 66) << "truncated";
  // min(100 * 100 / 10, 50 * 100 / 10) = min(1000, 500) = 500.
  EXPECT_EQ(FitZoom({10, 10}, {100, 50}), 500) << "small pictures may grow";
  // The scroll offset is added in view units before scaling: (10 + 30) * 100 / 200 = 20 and 20 *
  // 100 / 200 = 10.
  EXPECT_EQ(ViewToPicture({10, 20}, {30, 0}, 200), QPoint(20, 10));
  EXPECT_EQ(ViewToPicture({10, 20}, {0, 0}, 50), QPoint(20, 40));
  // The inverse mapping: 20 * 50 / 100 = 10 and 40 * 50 / 100 = 20.
  EXPECT_EQ(PictureToView({20, 40}, {0, 0}, 50), QPoint(10, 20));
}

TEST(ImageTypes, WritableTypesAndSaveAsProposal) {
  const std::pair<const char *, bool> types[] = {{".gif", true}, {".jpg", true}, {".jpeg", true}, {".png", true},
                                                 {".pcx", true}, {".bmp", true}, {".JPG", true},  {".tif", false},
                                                 {".wmf", false}, {".emf", false}, {".ico", false}, {"", false}};
  // The ".JPG" entry shows that the extension check ignores case; an empty extension is not
  // writable.
  for (const auto &[ext, writable] : types)
    EXPECT_EQ(IsWritableType(QLatin1String(ext)), writable) << ext;
  // An extension that cannot be written is replaced by .jpg, a name with no extension gets .jpg
  // appended, and a writable one is kept with its case.
  EXPECT_EQ(SaveAsProposal(QStringLiteral("/p/a.tif")), QStringLiteral("/p/a.jpg"));
  EXPECT_EQ(SaveAsProposal(QStringLiteral("Untitled")), QStringLiteral("Untitled.jpg"));
  EXPECT_EQ(SaveAsProposal(QStringLiteral("/p/a.PNG")), QStringLiteral("/p/a.PNG"));
  // Writable types map to their position in the save filter list, and others to 0.
  EXPECT_EQ(SaveFilterIndex(QStringLiteral(".jpeg")), 1);
  EXPECT_EQ(SaveFilterIndex(QStringLiteral(".pcx")), 5);
  EXPECT_EQ(SaveFilterIndex(QStringLiteral(".tif")), 0);
}

TEST(ImageTypes, ContentCheckFollowsTheExtension) {
  const QByteArray gif = tarnwick::test::ReadFile(fixture("made/gif/hopper-noninterlaced.gif"));
  if (gif.isEmpty())
    GTEST_SKIP() << "fixture missing";
  // The explicit length of 11 keeps the embedded zero bytes, which a plain C string would cut off.
  const QByteArray jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
  EXPECT_EQ(CheckContent(QStringLiteral(".gif"), gif), TContentCheck::Passed);
  // GIF bytes under a .jpg name fail. An unlisted .cur extension also fails, while .wmf is never
  // checked at all.
  EXPECT_EQ(CheckContent(QStringLiteral(".jpg"), gif), TContentCheck::Failed);
  EXPECT_EQ(CheckContent(QStringLiteral(".JPG"), jpeg), TContentCheck::Passed);
  EXPECT_EQ(CheckContent(QStringLiteral(".cur"), gif), TContentCheck::Failed);
  EXPECT_EQ(CheckContent(QStringLiteral(".wmf"), QByteArray("junk")), TContentCheck::NoCheck);
}

TEST(ColorAdjust, EachPageChangesThePixelsAsStated) {
  QImage image(2, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(1, 0, qRgb(100, 150, 250));
  // Starts from a default TColorAdjust and changes one field, so each case tests one setting
  // alone.
  auto with = [](auto set) {
    TColorAdjust a;
    set(a);
    return a;
  };
  // Brightness 10 adds 10 per channel with clamping (250 + 10 gives 255). Red -55 gives 255 - 55 =
  // 200 and 100 - 55 = 45, and blue +20 clamps 250 to 255. Contrast 100 moves 100 to 73 and 150 to
  // 173. A hue turn of 120 takes pure red to pure green, and full HSL lightness gives white.
  const struct {
    const char *what;
    TColorAdjust adjust;
    QRgb first, second;
  } cases[] = {
      {"brightness", with([](TColorAdjust &a) { a.brightness = 10; }), qRgb(255, 10, 10), qRgb(110, 160, 255)},
      {"rgb", with([](TColorAdjust &a) { a.red = -55, a.blue = 20; }), qRgb(200, 0, 20), qRgb(45, 150, 255)},
      {"contrast", with([](TColorAdjust &a) { a.contrast = 100; }), qRgb(255, 0, 0), qRgb(73, 173, 255)},
      {"hsv hue", with([](TColorAdjust &a) { a.hsvHue = 120; }), qRgb(0, 255, 0), QColor::fromHsv((QColor(100, 150, 250).hsvHue() + 120) % 360, QColor(100, 150, 250).hsvSaturation(), 250).rgb()},
      {"hsl lightness", with([](TColorAdjust &a) { a.hslLightness = 100; }), qRgb(255, 255, 255), qRgb(255, 255, 255)},
  };
  for (const auto &c : cases) {
    const QImage out = AdjustColors(image, c.adjust, {});
    EXPECT_EQ(out.pixel(0, 0), c.first) << c.what;
    EXPECT_EQ(out.pixel(1, 0), c.second) << c.what;
  }
  QImage grey(4, 1, QImage::Format_RGB32);
  for (int x = 0; x < 4; ++x)
    grey.setPixel(x, 0, x < 2 ? qRgb(100, 100, 100) : qRgb(120, 120, 120));
  // Two grey levels are stretched to the full range: the lower level 100 becomes 0 and the higher
  // level 120 becomes 255.
  const QImage equalized = AdjustColors(grey, with([](TColorAdjust &a) { a.equalize = true; }), {});
  EXPECT_EQ(equalized.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(equalized.pixel(3, 0), qRgb(255, 255, 255));
  TSelection first;
  first.Start(TSelectionShape::Rectangle, {0, 0});
  // From (0, 0) to (1, 1) covers only pixel (0, 0), because the dragged corner lies outside.
  first.Drag({1, 1});
  const QImage limited = AdjustColors(image, with([](TColorAdjust &a) { a.brightness = 10; }), first.Path());
  EXPECT_EQ(limited.pixel(0, 0), qRgb(255, 10, 10));
  EXPECT_EQ(limited.pixel(1, 0), qRgb(100, 150, 250));
  QImage mono(4, 4, QImage::Format_Mono);
  mono.fill(0);
  // A 1-bit picture is expected back unchanged from any adjustment.
  EXPECT_EQ(AdjustColors(mono, with([](TColorAdjust &a) { a.brightness = 10; }), {}), mono);
}

TEST(Effects, UserFilterBumpLensAndWave) {
  QImage dot(3, 3, QImage::Format_RGB32);
  dot.fill(qRgb(0, 0, 0));
  dot.setPixel(1, 1, qRgb(90, 90, 90));
  TEffectSettings box;
  // A box kernel of all ones divided by 9 gives 90 / 9 = 10 at every position.
  box.kernel.fill(1);
  box.divisor = 9;
  QImage spread(3, 3, QImage::Format_RGB32);
  spread.fill(qRgb(10, 10, 10));
  EXPECT_EQ(ApplyEffect(dot, box, {}), spread) << "edges repeat the border pixels, so each window holds the dot once";
  TEffectSettings biased;
  // Default settings with a bias of 20 act as the identity plus 20: the centre becomes 90 + 20 =
  // 110 and black becomes 20.
  biased.bias = 20;
  EXPECT_EQ(ApplyEffect(dot, biased, {}).pixel(1, 1), qRgb(110, 110, 110));
  EXPECT_EQ(ApplyEffect(dot, biased, {}).pixel(0, 0), qRgb(20, 20, 20));

  const QImage photo = NormalizePicture(LoadPicture(fixture("made/pcx/REF-hopper-rgb.png")));
  if (photo.isNull())
    GTEST_SKIP() << "fixture missing";
  // Builds settings for one effect and then lets the lambda change its strength.
  auto with = [](TEffect effect, auto set) {
    TEffectSettings s;
    s.effect = effect;
    set(s);
    return s;
  };
  // Settings that must leave the picture as it was.
  const TEffectSettings identities[] = {
      TEffectSettings{},
      with(TEffect::BumpMap, [](TEffectSettings &s) { s.bumpDepth = 0; }),
      with(TEffect::Lens, [](TEffectSettings &s) { s.lensStrength = 0; }),
      with(TEffect::Wave, [](TEffectSettings &s) { s.waveAmplitude = 0; }),
  };
  // Default settings and each effect at zero strength must return the photo pixel for pixel.
  for (const TEffectSettings &s : identities)
    EXPECT_EQ(ApplyEffect(photo, s, {}), photo) << int(s.effect);
  // At full strength the corner stays as it was, while a 48 x 48 block at (40, 40) must change.
  const QImage lensed = ApplyEffect(photo, with(TEffect::Lens, [](TEffectSettings &s) { s.lensStrength = 100; }), {});
  EXPECT_EQ(lensed.pixel(0, 0), photo.pixel(0, 0)) << "outside the lens";
  EXPECT_NE(lensed.copy(40, 40, 48, 48), photo.copy(40, 40, 48, 48));
  // The default bump and wave settings must change the photo.
  EXPECT_NE(ApplyEffect(photo, with(TEffect::BumpMap, [](TEffectSettings &) {}), {}), photo);
  EXPECT_NE(ApplyEffect(photo, with(TEffect::Wave, [](TEffectSettings &) {}), {}), photo);
}
