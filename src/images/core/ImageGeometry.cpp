/*
 * Handles zoom arithmetic in percent and conversion between view and picture coordinates.
 * TSelection stores the points of a rectangle, ellipse or polygon selection and turns them into a
 * QPainterPath. Start sets an anchor and a moving point, Drag moves the last point, and AddVertex
 * fixes the moving point and appends a new one. Path returns an empty path for shapes too small to
 * use.
 */
#include "images/core/ImageGeometry.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::images {

// Text that is not a whole number gives 100. Numbers are clamped, so " 250 " gives 250 within the
// limits.
int ZoomFromText(const QString &text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok)
    return 100;
  return int(std::clamp<qlonglong>(value, kMinZoom, kMaxZoom));
}

// The ratio is truncated. For example, a picture of 800×600 in a view of 400×400 gives min(0.5,
// 0.667), which is zoom 50.
int FitZoom(const QSize &picture, const QSize &view) {
  if (picture.isEmpty() || view.isEmpty())
    return 100;
  const double ratio = std::min(double(view.width()) / picture.width(), double(view.height()) / picture.height());
  return std::clamp(int(ratio * 100.0), kMinZoom, kMaxZoom);
}

// The 64-bit product keeps large sides from overflowing before the division by 100.
QSize ZoomedSize(const QSize &picture, int zoom) {
  return {int(qint64(picture.width()) * zoom / 100), int(qint64(picture.height()) * zoom / 100)};
}

QPoint ViewToPicture(const QPoint &view, const QPoint &scroll, int zoom) {
  // floor sends negative positions down, so at zoom 200 view -1 maps to picture -1, not 0.
  const auto map = [zoom](int v) { return int(std::floor(double(v) * 100.0 / zoom)); };
  return {map(view.x() + scroll.x()), map(view.y() + scroll.y())};
}

QPoint PictureToView(const QPoint &picture, const QPoint &scroll, int zoom) {
  return {int(qint64(picture.x()) * zoom / 100) - scroll.x(), int(qint64(picture.y()) * zoom / 100) - scroll.y()};
}

// Scales the edited side by the initial proportion. For example, AspectSide(150, 100, 75) is
// 112.5, which rounds to 112.
int AspectSide(int side, int initialSide, int initialOther) {
  if (initialSide <= 0)
    return 0;
  // nearbyint rounds half to even in the default rounding mode.
  return int(std::nearbyint(double(side) * initialOther / initialSide));
}

void TSelection::Start(TSelectionShape shape, const QPoint &at) {
  m_shape = shape;
  m_points = QPolygon() << at << at;
}

void TSelection::Drag(const QPoint &at) {
  if (!m_points.isEmpty())
    m_points.last() = at;
}

// The first call adds the vertex twice: one fixed copy and one that later moves.
void TSelection::AddVertex(const QPoint &at) {
  if (m_points.isEmpty())
    m_points << at;
  else
    m_points.last() = at;
  m_points << at;
}

void TSelection::Clear() { m_points.clear(); }

bool TSelection::IsEmpty() const { return Path().isEmpty(); }

QPainterPath TSelection::Path() const {
  QPainterPath path;
  if (m_points.size() < 2)
    return path;
  if (m_shape == TSelectionShape::Polygon) {
    QPolygon vertices = m_points;
    // Drops a moving point that still sits on the last fixed vertex.
    if (vertices.size() > 2 && vertices.last() == vertices[vertices.size() - 2])
      vertices.removeLast();
    // A polygon needs three vertices and a span of at least 2 pixels each way.
    if (vertices.size() < 3 || vertices.boundingRect().width() < 2 || vertices.boundingRect().height() < 2)
      return path;
    path.addPolygon(QPolygonF(vertices));
    path.closeSubpath();
    return path;
  }
  // The QRect from two points includes both corners; the -1 excludes the far one. Dragging from
  // (10,10) to (12,15) gives 2×5, and a click without a drag gives an empty path.
  const QRect rect = QRect(m_points.first(), m_points.last()).normalized().adjusted(0, 0, -1, -1);
  if (rect.width() < 1 || rect.height() < 1)
    return path;
  const QRectF area(rect);
  if (m_shape == TSelectionShape::Ellipse)
    path.addEllipse(area);
  else
    path.addRect(area);
  return path;
}

// The path's bounds are clipped to `bounds`, so a selection beyond the picture yields only the
// overlap.
QRect TSelection::BoundingRect(const QRect &bounds) const { return Path().boundingRect().toAlignedRect() & bounds; }

} // namespace tarnwick::images
