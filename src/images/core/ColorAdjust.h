#pragma once
// The colour adjustments of the Color Adjust dialog: contrast and brightness, HSV and HSL
// shifts, RGB offsets and histogram equalisation.

#include <QImage>

class QPainterPath;

namespace tarnwick::images {

struct TColorAdjust {
  int contrast = 0;   // -100..100 percent
  int brightness = 0; // -255..255
  int hsvHue = 0, hsvSaturation = 0, hsvValue = 0;       // degrees -180..180; -100..100
  int hslHue = 0, hslSaturation = 0, hslLightness = 0;   // degrees -180..180; -100..100
  int red = 0, green = 0, blue = 0;                      // -255..255
  bool equalize = false;                                 // per channel, over the area
  bool IsIdentity() const;
};

// The adjusted picture, changed only inside `selection` (everywhere when it is empty).
// 24-bit pictures only; others come back unchanged.
QImage AdjustColors(const QImage &image, const TColorAdjust &adjust, const QPainterPath &selection);

} // namespace tarnwick::images
