/*
 * Applies colour adjustments to a copy of a picture's 32-bit pixels. Per-channel lookup tables
 * first combine contrast, brightness and the RGB offsets. Optional HSV and HSL shifts then go
 * through QColor, and optional equalisation is computed from the already adjusted pixels.
 * AdjustColors works on the whole copy, or on the selection's bounding rectangle, which is painted
 * back clipped by the path.
 */
#include "images/core/ColorAdjust.h"

#include "images/core/ImageOps.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarnwick::images {

namespace {

using Table = std::array<std::uint8_t, 256>;

std::uint8_t clampByte(int v) { return std::uint8_t(std::clamp(v, 0, 255)); }

// Contrast around the middle grey, then brightness, then the channel's offset.
Table levelTable(int contrast, int brightness, int offset) {
  Table t{};
  // factor runs from 0 at contrast -100 (every level becomes 128) to 2 at +100. With contrast 50
  // and i = 200: 72.5 × 1.5 + 128 = 236.75, truncated to 236 before brightness and offset are
  // added.
  const double factor = (100.0 + std::clamp(contrast, -100, 100)) / 100.0;
  for (int i = 0; i < 256; ++i)
    t[i] = clampByte(int((i - 127.5) * factor + 127.5 + 0.5) + brightness + offset);
  return t;
}

// Per-channel equalisation tables from the cumulative histograms of `image`.
std::array<Table, 3> equalizeTables(const QImage &image) {
  std::array<std::array<std::uint64_t, 256>, 3> hist{};
  for (int y = 0; y < image.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      ++hist[0][qRed(line[x])];
      ++hist[1][qGreen(line[x])];
      ++hist[2][qBlue(line[x])];
    }
  }
  const std::uint64_t total = std::uint64_t(image.width()) * std::uint64_t(image.height());
  std::array<Table, 3> tables{};
  for (int c = 0; c < 3; ++c) {
    std::uint64_t sum = 0;
    // The count of the darkest occupied level is left out, so that level maps to 0 and the rest
    // spread up to 255. For example, 5 pixels at 10 and 5 at 20 give below = 5, mapping 10 to 0
    // and 20 to 255. A channel with a single level maps entirely to 0.
    const auto first = std::find_if(hist[c].begin(), hist[c].end(), [](std::uint64_t n) { return n > 0; });
    const std::uint64_t below = first == hist[c].end() ? 0 : *first;
    for (int i = 0; i < 256; ++i) {
      sum += hist[c][i];
      const std::uint64_t span = total > below ? total - below : 1;
      tables[c][i] = sum <= below ? 0 : clampByte(int(double(sum - below) * 255.0 / double(span) + 0.5));
    }
  }
  return tables;
}

QColor shiftHsv(const QColor &c, const TColorAdjust &a) {
  int h, s, v;
  c.getHsv(&h, &s, &v);
  // Qt reports hue -1 for achromatic colours; they get hue 0 and no shift. Other hues wrap, so 350
  // shifted by 20 becomes 10.
  h = h < 0 ? 0 : (h + a.hsvHue % 360 + 360) % 360;
  // Percent of 255 with integer division, so +50 adds 127.
  s = std::clamp(s + a.hsvSaturation * 255 / 100, 0, 255);
  v = std::clamp(v + a.hsvValue * 255 / 100, 0, 255);
  return QColor::fromHsv(h, s, v);
}

QColor shiftHsl(const QColor &c, const TColorAdjust &a) {
  int h, s, l;
  c.getHsl(&h, &s, &l);
  h = h < 0 ? 0 : (h + a.hslHue % 360 + 360) % 360;
  s = std::clamp(s + a.hslSaturation * 255 / 100, 0, 255);
  l = std::clamp(l + a.hslLightness * 255 / 100, 0, 255);
  return QColor::fromHsl(h, s, l);
}

void adjustAll(QImage &image, const TColorAdjust &a) {
  const std::array<Table, 3> levels = {levelTable(a.contrast, a.brightness, a.red), levelTable(a.contrast, a.brightness, a.green),
                                       levelTable(a.contrast, a.brightness, a.blue)};
  const bool hsv = a.hsvHue || a.hsvSaturation || a.hsvValue;
  const bool hsl = a.hslHue || a.hslSaturation || a.hslLightness;
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      QRgb c = line[x];
      c = qRgba(levels[0][qRed(c)], levels[1][qGreen(c)], levels[2][qBlue(c)], qAlpha(c));
      if (hsv)
        c = (shiftHsv(QColor(c), a).rgb() & 0xFFFFFFu) | (c & 0xFF000000u);
      if (hsl)
        c = (shiftHsl(QColor(c), a).rgb() & 0xFFFFFFu) | (c & 0xFF000000u);
      line[x] = c;
    }
  }
  // Equalisation comes after the other steps and uses the histogram of the image being adjusted.
  // With a selection, that is the whole bounding rectangle, including pixels outside the path.
  if (a.equalize) {
    const std::array<Table, 3> eq = equalizeTables(image);
    for (int y = 0; y < image.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        line[x] = qRgba(eq[0][qRed(line[x])], eq[1][qGreen(line[x])], eq[2][qBlue(line[x])], qAlpha(line[x]));
    }
  }
}

} // namespace

bool TColorAdjust::IsIdentity() const {
  return !contrast && !brightness && !hsvHue && !hsvSaturation && !hsvValue && !hslHue && !hslSaturation && !hslLightness &&
         !red && !green && !blue && !equalize;
}

QImage AdjustColors(const QImage &image, const TColorAdjust &adjust, const QPainterPath &selection) {
  // The original image itself is returned when either check fails.
  if (!IsTrueColor(image) || adjust.IsIdentity())
    return image;
  if (selection.isEmpty()) {
    QImage out = image.copy();
    adjustAll(out, adjust);
    return out;
  }
  // The bounding rectangle is clipped to the picture; a selection lying fully outside leaves an
  // unchanged copy.
  const QRect area = selection.boundingRect().toAlignedRect() & image.rect();
  QImage out = image.copy();
  if (area.isEmpty())
    return out;
  QImage piece = image.copy(area);
  adjustAll(piece, adjust);
  QPainter p(&out);
  p.setClipPath(selection);
  // Source mode replaces pixels, alpha included, instead of blending. The clip path limits the
  // change to the selection shape.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(area.topLeft(), piece);
  return out;
}

} // namespace tarnwick::images
