#pragma once
// The effects of the Effects dialog: a 3x3 user filter, bump map, lens and wave.

#include <QImage>

#include <array>

class QPainterPath;

namespace tarnwick::images {

enum class TEffect { UserFilter, BumpMap, Lens, Wave };

struct TEffectSettings {
  TEffect effect = TEffect::UserFilter;
  std::array<int, 9> kernel = {0, 0, 0, 0, 1, 0, 0, 0, 0}; // rows top first
  int divisor = 1;  // 0 counts as 1
  int bias = 0;
  int bumpDepth = 50;     // 0..100
  int bumpAngle = 135;    // light direction in degrees, counter-clockwise from the right
  int lensRadius = 50;    // percent of the smaller side
  int lensStrength = 50;  // 0 (none) .. 100 (strongest magnification)
  int waveAmplitude = 5;  // pixels
  int waveLength = 40;    // pixels
};

// The picture with the effect applied inside `selection` (everywhere when it is empty).
// 24-bit pictures only; others come back unchanged.
QImage ApplyEffect(const QImage &image, const TEffectSettings &settings, const QPainterPath &selection);

} // namespace tarnwick::images
