/*
 * Converts between whole-centimetre margins, inches and the 96-per-inch logical page space, and
 * checks margin input. It also supplies a fixed-dpi image that text layouts measure against, so
 * pagination does not depend on the target. FontForDevice and DeviceScale work as a pair: a
 * painter scaled by DeviceScale draws a font shrunk by the inverse ratio at its logical size.
 */
#include "previews/print/core/PageFormat.h"

#include <QImage>
#include <QPageSize>
#include <QPaintDevice>
#include <QString>

#include <cmath>

namespace tarnwick::print {

QRectF TPageFormat::Body() const {
  return PaperRect().adjusted(CmToLogical(Margins.Left), CmToLogical(Margins.Top), -CmToLogical(Margins.Right),
                              -CmToLogical(Margins.Bottom));
}

QSizeF PaperLogicalSize(const QPageSize &size) {
  return size.size(QPageSize::Inch) * kLogicalDpi;
}

bool ParseMargin(const QString &text, int *value) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (ok && value)
    *value = v;
  return ok;
}

bool MarginsUsable(const TPageMargins &m, const QSizeF &paper) {
  if (m.Top < 0 || m.Left < 0 || m.Right < 0 || m.Bottom < 0)
    return false;
  // Converts the paper back to centimetres. A4 is 793.7 / 96 * 2.54 ≈ 21.0 cm wide, so 2 cm left
  // and right leave a 17 cm body, well above kMinBodyCm.
  const double widthCm = paper.width() / kLogicalDpi * kCmPerInch;
  const double heightCm = paper.height() / kLogicalDpi * kCmPerInch;
  // Summed in double: huge values must not overflow.
  return widthCm - double(m.Left) - double(m.Right) >= kMinBodyCm &&
         heightCm - double(m.Top) - double(m.Bottom) >= kMinBodyCm;
}

QPaintDevice *LogicalDevice() {
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    // 96 dots per inch / 0.0254 m per inch ≈ 3779.5, which rounds to 3780 dots per metre, so the
    // image's logical dpi reads back as 96.
    const int dotsPerMeter = int(std::lround(kLogicalDpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
  }();
  return &device;
}

double DeviceScale(const QPaintDevice *device) {
  return device ? device->logicalDpiY() / kLogicalDpi : 1.0;
}

QFont FontForDevice(QFont font, const QPaintDevice *device) {
  // Scales the size by 96 / device dpi. On a 600 dpi printer, 10 pt becomes 1.6 pt, and
  // DeviceScale's factor 6.25 brings it back to 10 pt. Fonts with no positive point size
  // (pixel-sized fonts) are returned unchanged.
  if (font.pointSizeF() > 0 && device)
    font.setPointSizeF(font.pointSizeF() * kLogicalDpi / device->logicalDpiY());
  return font;
}

} // namespace tarnwick::print
