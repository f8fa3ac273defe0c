#pragma once
// Geometry of the preview area's windows: tiling into a grid that fills the area exactly,
// and keeping a new window (its caption and close button) inside the area.

#include <QList>
#include <QRect>

namespace tarnwick::app {

// `count` rectangles that tile `area` in columns of equal width; the last column takes the
// windows left over, so every rectangle lies inside `area` and together they cover it.
QList<QRect> TileRects(int count, const QRect &area);

// `window` moved, then shrunk if it must be, to lie inside `area`.
QRect FitInside(const QRect &window, const QRect &area);

} // namespace tarnwick::app
