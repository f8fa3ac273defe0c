/*
 * Every operation here takes a const picture and returns the result as a new or shared image.
 * Selection-limited work goes through onArea: it runs a per-pixel helper on the selection's
 * bounding rectangle and paints the result back through the selection as a clip path. CopyArea and
 * ColorCount use the same clipped bounding rectangle. Pictures are expected in the
 * NormalizePicture model, Format_Mono or 32-bit RGB/ARGB. Operations that cannot handle a format
 * either return the input or convert it to Format_RGB32 first. ReduceColors chooses between
 * ordered dithering, keeping the picture, and the codecs' quantiser.
 */
#include "images/core/ImageOps.h"

#include "images/codecs/Quantize.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tarnwick::images {

namespace {

// Runs `op` on a copy and keeps its result only inside `selection`.
template <typename Op> QImage onArea(const QImage &image, const QPainterPath &selection, Op op) {
  QImage changed = image.copy();
  if (selection.isEmpty()) {
    op(changed);
    return changed;
  }
  // Only the selection's bounding rectangle, clipped to the picture, is processed. A selection
  // lying wholly outside gives an empty area and an unchanged copy.
  const QRect area = selection.boundingRect().toAlignedRect() & image.rect();
  if (area.isEmpty())
    return changed;
  QImage piece = image.copy(area);
  op(piece);
  QPainter p(&changed);
  // The clip path limits the write-back to the shape. Source mode replaces pixels, alpha included,
  // instead of blending the processed piece over the old ones.
  p.setClipPath(selection);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(area.topLeft(), piece);
  return changed;
}

void invertRgb(QImage &image) {
  // A 1-bit picture flips every index bit, while 32-bit pictures invert only RGB and keep alpha.
  if (image.format() == QImage::Format_Mono)
    image.invertPixels();
  else
    image.invertPixels(QImage::InvertRgb);
}

void makeGray(QImage &image) {
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = line[x];
      // The integer weights sum to 1000 and +500 rounds to nearest, so pure red 255 gives (76245 +
      // 500) / 1000 = 76.
      const int g = (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c) + 500) / 1000;
      line[x] = qRgba(g, g, g, qAlpha(c));
    }
  }
}

// One bit per 24-bit colour.
class ColorBitmap {
public:
  ColorBitmap() : m_words(std::size_t(1) << 18, 0) {}
  void Add(QRgb c) {
    // Alpha is masked off, so colours differing only in alpha count once. The upper 18 bits pick
    // one of the 2^18 words and the low 6 the bit; 0xFF0000 is word 0x3FC00, bit 0.
    const std::uint32_t v = c & 0xFFFFFFu;
    m_words[v >> 6] |= std::uint64_t(1) << (v & 63);
  }
  int Count() const {
    int n = 0;
    for (std::uint64_t w : m_words)
      n += std::popcount(w);
    return n;
  }

private:
  std::vector<std::uint64_t> m_words;
};

QImage orderedDither(const QImage &image) {
  static constexpr std::array<std::array<int, 8>, 8> bayer = {{{0, 32, 8, 40, 2, 34, 10, 42},
                                                              {48, 16, 56, 24, 50, 18, 58, 26},
                                                              {12, 44, 4, 36, 14, 46, 6, 38},
                                                              {60, 28, 52, 20, 62, 30, 54, 22},
                                                              {3, 35, 11, 43, 1, 33, 9, 41},
                                                              {51, 19, 59, 27, 49, 17, 57, 25},
                                                              {15, 47, 7, 39, 13, 45, 5, 37},
                                                              {63, 31, 55, 23, 61, 29, 53, 21}}};
  QImage out(image.size(), QImage::Format_Mono);
  out.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < image.height(); ++y) {
    const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    uchar *line = out.scanLine(y);
    std::fill(line, line + out.bytesPerLine(), 0);
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = in[x];
      // Luma here is truncated and compared against the table entry at (x & 7, y & 7). Entry 0
      // makes luma 2 and above white (2*64 = 128 > 127). Entry 63 needs luma above 253, since its
      // threshold is 63*255+127 = 16192.
      const int luma = (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000;
      // Threshold in the middle of each of the 64 levels.
      if (luma * 64 > bayer[y & 7][x & 7] * 255 + 127)
        line[x >> 3] |= uchar(0x80 >> (x & 7));
    }
  }
  return out;
}

// The codecs' palette (exact up to `colors`, median cut beyond) applied to the pixels.
QImage quantize(const QImage &image, int colors) {
  // The index pointer advances once per pixel across all rows, so the quantiser's indices are read
  // in row-major order.
  const TQuantized q = QuantizeImage(image, colors);
  QImage out = image.copy();
  const std::uint8_t *index = q.indices.data();
  for (int y = 0; y < out.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x, ++index)
      line[x] = (q.palette[*index] & 0xFFFFFFu) | (line[x] & 0xFF000000u);
  }
  return out;
}

} // namespace

QImage NormalizePicture(const QImage &image) {
  if (image.isNull())
    return image;
  if (image.depth() == 1) {
    // Any 1-bit format, MonoLSB included, becomes Format_Mono.
    QImage mono = image.convertToFormat(QImage::Format_Mono);
    return mono;
  }
  const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  return image.format() == format ? image : image.convertToFormat(format);
}

bool IsTrueColor(const QImage &image) {
  return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
}

QImage FlipHorizontal(const QImage &image) { return image.mirrored(true, false); }
QImage FlipVertical(const QImage &image) { return image.mirrored(false, true); }

QImage Rotate(const QImage &image, int degrees, bool antiAlias, const QColor &background) {
  // Degrees are reduced to 0..359, so -90 becomes 270 and 450 becomes 90; a full turn returns the
  // input itself.
  degrees %= 360;
  if (degrees < 0)
    degrees += 360;
  if (degrees == 0)
    return image;
  // The angle is negated because QTransform::rotate turns clockwise in the y-down picture
  // coordinates.
  const QTransform turn = QTransform().rotate(-degrees);
  if (degrees % 90 == 0)
    return image.transformed(turn);
  // The canvas is the rotated picture's bounding rectangle, which can start at negative
  // coordinates. The painter therefore shifts it to the origin first and then applies the
  // rotation.
  const QRect bounds = turn.mapRect(QRectF(image.rect())).toAlignedRect();
  QImage out(bounds.size(), image.format());
  out.fill(background);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform, antiAlias);
  p.setRenderHint(QPainter::Antialiasing, antiAlias);
  p.translate(-bounds.topLeft());
  p.setTransform(turn, true);
  p.drawImage(0, 0, image);
  return out;
}

namespace {

// The colour-table index of `color` in an indexed picture's table, added when there is room;
// -1 when the table cannot hold it.
int TableIndexOf(QImage &image, const QColor &color) {
  QList<QRgb> table = image.colorTable();
  const QRgb rgb = color.rgba();
  const int found = int(table.indexOf(rgb));
  if (found >= 0)
    return found;
  // A 1-bit format can never grow its table, and neither can an 8-bit one already holding 256
  // entries.
  if (image.format() != QImage::Format_Indexed8 || table.size() >= 256)
    return -1;
  table.append(rgb);
  image.setColorTable(table);
  return int(table.size() - 1);
}

} // namespace

QImage ResizeCanvas(const QImage &image, int width, int height, const QColor &background) {
  if (width <= 0 || height <= 0)
    return image;
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB ||
      image.format() == QImage::Format_Indexed8) {
    // A shallow copy whose table TableIndexOf may extend, so the caller's image keeps its own
    // table.
    QImage source = image;
    const int index = TableIndexOf(source, background);
    if (index >= 0) { // stays indexed: copy the indexes
      QImage out(width, height, source.format());
      out.setColorTable(source.colorTable());
      out.fill(uint(index));
      // Only the overlap of the old and new sizes is copied, at the top left, and the rest keeps
      // the background index.
      for (int y = 0; y < std::min(height, source.height()); ++y)
        for (int x = 0; x < std::min(width, source.width()); ++x)
          out.setPixel(x, y, uint(source.pixelIndex(x, y)));
      return out;
    }
    // A background that cannot be indexed forces conversion to 32-bit, handled by the branch
    // below. The recursion ends there because the converted format no longer matches.
    return ResizeCanvas(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32),
                        width, height, background);
  }
  QImage out(width, height, image.format());
  out.fill(background);
  QPainter p(&out);
  // Source mode copies the old pixels, alpha included, rather than blending them over the
  // background.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, image);
  return out;
}

QImage Resample(const QImage &image, int width, int height) {
  if (image.isNull() || (width <= 0 && height <= 0))
    return image;
  // The missing side follows the aspect ratio, rounded and at least 1. For example, 400x300 asked
  // for height 150 gives width lround(150*400/300) = 200.
  if (width <= 0)
    width = std::max(1, int(std::lround(double(height) * image.width() / image.height())));
  if (height <= 0)
    height = std::max(1, int(std::lround(double(width) * image.height() / image.width())));
  // A 1-bit picture is scaled by nearest neighbour. Others are scaled smoothly and then brought
  // back to the NormalizePicture formats.
  if (image.format() == QImage::Format_Mono)
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return NormalizePicture(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QImage Negative(const QImage &image, const QPainterPath &selection) { return onArea(image, selection, invertRgb); }

QImage GrayScale(const QImage &image, const QPainterPath &selection) {
  if (!IsTrueColor(image))
    return image;
  return onArea(image, selection, makeGray);
}

QImage FillArea(const QImage &image, const QPainterPath &selection, const QColor &color) {
  // A 1-bit picture filled entirely stays 1-bit. Colours darker than grey 128 take index 0 and the
  // rest index 1, so grey 100 gives 0.
  if (image.format() == QImage::Format_Mono && selection.isEmpty()) {
    QImage out = image.copy();
    out.fill(qGray(color.rgb()) < 128 ? 0 : 1);
    return out;
  }
  // A 1-bit picture with a selection becomes Format_RGB32 so the painter can fill in any colour.
  QImage out = image.format() == QImage::Format_Mono ? image.convertToFormat(QImage::Format_RGB32) : image.copy();
  if (selection.isEmpty()) {
    out.fill(color);
    return out;
  }
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillPath(selection, color);
  return out;
}

QImage CopyArea(const QImage &image, const QPainterPath &selection, const QColor &background) {
  if (selection.isEmpty())
    return image.copy();
  const QRect area = selection.boundingRect().toAlignedRect() & image.rect();
  // A selection entirely outside the picture yields a null image.
  if (area.isEmpty())
    return {};
  QImage out(area.size(), image.format() == QImage::Format_Mono ? QImage::Format_RGB32 : image.format());
  out.fill(background);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // The clip path is set after the shift, so it stays in picture coordinates and moves with the
  // drawn picture.
  p.translate(-area.topLeft());
  p.setClipPath(selection);
  p.drawImage(0, 0, image);
  return out;
}

QImage PasteAt(const QImage &image, const QImage &piece, const QPoint &topLeft) {
  // Non-32-bit pictures become Format_RGB32 first. The piece is drawn with default blending, so
  // its alpha mixes with the picture.
  QImage out = IsTrueColor(image) ? image.copy() : image.convertToFormat(QImage::Format_RGB32);
  QPainter p(&out);
  p.drawImage(topLeft, piece);
  return out;
}

QImage PasteStretched(const QImage &image, const QImage &piece, const QRect &target) {
  QImage out = IsTrueColor(image) ? image.copy() : image.convertToFormat(QImage::Format_RGB32);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, piece);
  return out;
}

int ColorCount(const QImage &image) { return ColorCount(image, QPainterPath()); }

int ColorCount(const QImage &image, const QPainterPath &selection) {
  if (image.format() == QImage::Format_Mono)
    return 2;
  if (!IsTrueColor(image))
    return 0;
  ColorBitmap seen;
  if (selection.isEmpty()) {
    for (int y = 0; y < image.height(); ++y) {
      const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x)
        seen.Add(line[x]);
    }
    return seen.Count();
  }
  const QRect area = selection.boundingRect().toAlignedRect() & image.rect();
  if (area.isEmpty())
    return 0;
  // The selection is rendered into a mask covering only the area, and only pixels whose mask byte
  // is non-zero are counted.
  QImage mask(area.size(), QImage::Format_Grayscale8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.translate(-area.topLeft());
    p.fillPath(selection, Qt::white);
  }
  for (int y = 0; y < area.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(area.top() + y)) + area.left();
    const uchar *inside = mask.constScanLine(y);
    for (int x = 0; x < area.width(); ++x)
      if (inside[x])
        seen.Add(line[x]);
  }
  return seen.Count();
}

QImage ReduceColors(const QImage &image, int colors) {
  if (!IsTrueColor(image) || colors < 1 || colors > 256)
    return image;
  if (colors <= 2)
    return orderedDither(image);
  // A picture with no more distinct colours than asked is returned as is. For example, 200 colours
  // against a limit of 256 stays unchanged, while 300 would be quantised.
  if (ColorCount(image) <= colors)
    return image;
  return quantize(image, colors);
}

} // namespace tarnwick::images
