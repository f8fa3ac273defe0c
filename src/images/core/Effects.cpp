/*
 * Four pixel effects that each build a new image from samples of the source. pixelAt clamps
 * coordinates, so neighbours and displacements past the border repeat the edge pixels. applyAll
 * dispatches on the chosen effect. ApplyEffect runs it on the whole picture, or on the selection's
 * bounding rectangle and paints that back through the path.
 */
#include "images/core/Effects.h"

#include "images/core/ImageOps.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::images {

namespace {

int clampByte(double v) { return std::clamp(int(std::lround(v)), 0, 255); }

// Assumes a non-empty image; ApplyEffect returns early for null ones.
QRgb pixelAt(const QImage &image, int x, int y) {
  x = std::clamp(x, 0, image.width() - 1);
  y = std::clamp(y, 0, image.height() - 1);
  return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
}

// Kernel entry k samples column offset k%3-1 and row offset k/3-1, so entry 0 is top-left. Each
// channel's integer sum is divided by the divisor, then the bias is added and the result clamped.
// All ones with divisor 9 gives a 3×3 box blur; alpha comes from the centre pixel.
QImage userFilter(const QImage &in, const TEffectSettings &s) {
  QImage out(in.size(), in.format());
  const int divisor = s.divisor == 0 ? 1 : s.divisor;
  for (int y = 0; y < in.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < in.width(); ++x) {
      int sum[3] = {0, 0, 0};
      for (int k = 0; k < 9; ++k) {
        const QRgb c = pixelAt(in, x + k % 3 - 1, y + k / 3 - 1);
        sum[0] += s.kernel[k] * qRed(c);
        sum[1] += s.kernel[k] * qGreen(c);
        sum[2] += s.kernel[k] * qBlue(c);
      }
      line[x] = qRgba(clampByte(double(sum[0]) / divisor + s.bias), clampByte(double(sum[1]) / divisor + s.bias),
                      clampByte(double(sum[2]) / divisor + s.bias), qAlpha(pixelAt(in, x, y)));
    }
  }
  return out;
}

// Shades each pixel by the slope of the brightness relief towards the light.
QImage bumpMap(const QImage &in, const TEffectSettings &s) {
  QImage out(in.size(), in.format());
  const double angle = s.bumpAngle * std::numbers::pi / 180.0;
  // ly is negated because image y grows downward. The default 135° gives (-0.707, -0.707), light
  // from the upper left.
  const double lx = std::cos(angle), ly = -std::sin(angle);
  const double depth = std::clamp(s.bumpDepth, 0, 100) / 100.0;
  auto luma = [&in](int x, int y) { return double(qGray(pixelAt(in, x, y))); };
  for (int y = 0; y < in.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < in.width(); ++x) {
      const double gx = (luma(x + 1, y) - luma(x - 1, y)) / 2.0;
      const double gy = (luma(x, y + 1) - luma(x, y - 1)) / 2.0;
      // Brightness rising towards the light darkens the pixel. For example, angle 0 and depth 100
      // with gx = 32 gives shade 0.5.
      const double shade = 1.0 - depth * (gx * lx + gy * ly) / 64.0;
      const QRgb c = pixelAt(in, x, y);
      line[x] = qRgba(clampByte(qRed(c) * shade), clampByte(qGreen(c) * shade), clampByte(qBlue(c) * shade), qAlpha(c));
    }
  }
  return out;
}

// Magnifies a disc in the middle of the picture.
QImage lens(const QImage &in, const TEffectSettings &s) {
  QImage out = in.copy();
  const double cx = in.width() / 2.0, cy = in.height() / 2.0;
  // Radius is a percent of half the smaller side. For example, a 200×100 picture with lensRadius
  // 50 gives 100 × 50 / 200 = 25 pixels.
  const double radius = std::min(in.width(), in.height()) * std::clamp(s.lensRadius, 1, 100) / 200.0;
  const double strength = std::clamp(s.lensStrength, 0, 100) / 100.0;
  for (int y = 0; y < in.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < in.width(); ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double d = std::sqrt(dx * dx + dy * dy) / radius;
      if (d >= 1.0)
        continue;
      // Sample closer to the centre the nearer the pixel is to it.
      const double scale = 1.0 - strength * (1.0 - d * d) * 0.5;
      line[x] = pixelAt(in, int(std::floor(cx + dx * scale)), int(std::floor(cy + dy * scale)));
    }
  }
  return out;
}

QImage wave(const QImage &in, const TEffectSettings &s) {
  QImage out(in.size(), in.format());
  // Keeping length at least 1 avoids dividing by zero.
  const double length = std::max(1, s.waveLength);
  for (int y = 0; y < in.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < in.width(); ++x) {
      // Horizontal displacement depends on the row and vertical displacement on the column, so the
      // two sines ripple across each other.
      const int sx = x + int(std::lround(s.waveAmplitude * std::sin(2 * std::numbers::pi * y / length)));
      const int sy = y + int(std::lround(s.waveAmplitude * std::sin(2 * std::numbers::pi * x / length)));
      line[x] = pixelAt(in, sx, sy);
    }
  }
  return out;
}

QImage applyAll(const QImage &in, const TEffectSettings &s) {
  switch (s.effect) {
  case TEffect::UserFilter:
    return userFilter(in, s);
  case TEffect::BumpMap:
    return bumpMap(in, s);
  case TEffect::Lens:
    return lens(in, s);
  case TEffect::Wave:
    return wave(in, s);
  }
  // Reached only for a value outside the enumeration.
  return in;
}

} // namespace

QImage ApplyEffect(const QImage &image, const TEffectSettings &settings, const QPainterPath &selection) {
  if (!IsTrueColor(image) || image.isNull())
    return image;
  if (selection.isEmpty())
    return applyAll(image, settings);
  const QRect area = selection.boundingRect().toAlignedRect() & image.rect();
  QImage out = image.copy();
  if (area.isEmpty())
    return out;
  // Neighbour sampling inside the piece clamps at the piece's own edges, not at the surrounding
  // picture.
  const QImage piece = applyAll(image.copy(area), settings);
  QPainter p(&out);
  p.setClipPath(selection);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(area.topLeft(), piece);
  return out;
}

} // namespace tarnwick::images
