/*
 * These are stateless geometry helpers for preview windows. TileRects picks ceil(sqrt(count))
 * columns, splits the width with Spans, then splits each column's height into its own row count.
 * FitInside first shrinks a rectangle to the area's size, then clamps its position so that it lies
 * inside.
 */
#include "app/core/MdiLayout.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::app {

namespace {

// Splits `length` starting at `start` into `parts` spans that differ by at most one pixel.
QList<std::pair<int, int>> Spans(int start, int length, int parts) {
  QList<std::pair<int, int>> spans;
  int at = start;
  for (int i = 0; i < parts; ++i) {
    // The remainder pixels go to the first spans. For example, length 10 in 3 parts gives sizes 4,
    // 3, 3 starting at 0, 4 and 7.
    const int size = length / parts + (i < length % parts ? 1 : 0);
    spans.append({at, size});
    at += size;
  }
  return spans;
}

} // namespace

QList<QRect> TileRects(int count, const QRect &area) {
  QList<QRect> rects;
  if (count <= 0 || area.isEmpty())
    return rects;
  // For example, 5 windows give 3 columns, 1 row per column and 2 fuller columns. The columns then
  // hold 1, 2 and 2 windows.
  const int columns = int(std::ceil(std::sqrt(double(count))));
  const int rowsPerColumn = count / columns;
  const int fuller = count % columns; // the last columns hold one window more
  const auto columnSpans = Spans(area.left(), area.width(), columns);
  for (int c = 0; c < columns; ++c) {
    const int rows = rowsPerColumn + (c >= columns - fuller ? 1 : 0);
    for (const auto &[y, height] : Spans(area.top(), area.height(), rows))
      rects.append(QRect(columnSpans[c].first, y, columnSpans[c].second, height));
  }
  return rects;
}

QRect FitInside(const QRect &window, const QRect &area) {
  QRect r = window;
  r.setWidth(std::min(r.width(), area.width()));
  r.setHeight(std::min(r.height(), area.height()));
  // QRect's right edge is inclusive, hence the +1. Because the size was already shrunk to fit, the
  // clamp's lower bound never exceeds its upper bound.
  r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
  r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
  return r;
}

} // namespace tarnwick::app
