#pragma once
// Page geometry of printed pages. Page coordinates are logical pixels, 96 per inch, whatever
// the target; margins are whole centimetres.

#include <QFont>
#include <QRectF>
#include <QSizeF>

class QPageSize;
class QPaintDevice;
class QString;

namespace tarnwick::print {

inline constexpr double kLogicalDpi = 96.0;
inline constexpr double kCmPerInch = 2.54;
// The smallest printable area (body) margins may leave, in centimetres each way.
inline constexpr double kMinBodyCm = 1.0;

inline double CmToLogical(double cm) { return cm / kCmPerInch * kLogicalDpi; }

struct TPageMargins {
  int Top = 2, Left = 2, Right = 2, Bottom = 2;
  bool operator==(const TPageMargins &) const = default;
};

struct TPageFormat {
  QSizeF Paper{793.7, 1122.5}; // A4 in logical pixels
  TPageMargins Margins;
  QRectF PaperRect() const { return {QPointF(0, 0), Paper}; }
  // The paper less the margins.
  QRectF Body() const;
};

// The paper of `size` in logical pixels.
QSizeF PaperLogicalSize(const QPageSize &size);

// A margin box's text as a whole number (surrounding blanks allowed); false when it is not one.
bool ParseMargin(const QString &text, int *value);
// Margins are usable when none is negative and they leave a body of at least kMinBodyCm each way.
bool MarginsUsable(const TPageMargins &margins, const QSizeF &paperLogical);

// A device of kLogicalDpi that text layouts measure against.
QPaintDevice *LogicalDevice();
// `font` adjusted so that, drawn on `device` with a painter scaled by device dpi / kLogicalDpi,
// it has its size in logical pixels.
QFont FontForDevice(QFont font, const QPaintDevice *device);
// The painter scale from logical pixels to `device` pixels.
double DeviceScale(const QPaintDevice *device);

} // namespace tarnwick::print
