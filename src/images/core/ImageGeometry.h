#pragma once
// Zoom, coordinate and selection arithmetic of the image view, and the aspect rule of the
// resize dialog.

#include <QPainterPath>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QString>

namespace tarnwick::images {

constexpr int kMinZoom = 1;
constexpr int kMaxZoom = 2000;

// The zoom box's text as a track bar position: an integer clamped to 1..2000, 100 otherwise.
int ZoomFromText(const QString &text);
// The largest whole percent at which `picture` fits `view` (smaller axis ratio, truncated).
int FitZoom(const QSize &picture, const QSize &view);
// Picture size at `zoom` percent.
QSize ZoomedSize(const QSize &picture, int zoom);
// A view point (client pixels, with the scroll offset of the picture's top left) in
// picture coordinates, and back.
QPoint ViewToPicture(const QPoint &view, const QPoint &scroll, int zoom);
QPoint PictureToView(const QPoint &picture, const QPoint &scroll, int zoom);

// The other side for a new `side` when the aspect ratio is kept (round half to even); 0 when
// the initial size is empty.
int AspectSide(int side, int initialSide, int initialOther);

enum class TSelectionShape { Rectangle, Ellipse, Polygon };

// A selection in picture coordinates: two corners for rectangle and ellipse, the vertices for
// a polygon.
class TSelection {
public:
  void Start(TSelectionShape shape, const QPoint &at);
  // Moves the last corner (rectangle, ellipse) or the vertex being placed (polygon).
  void Drag(const QPoint &at);
  // Fixes the vertex being placed and starts the next (polygon).
  void AddVertex(const QPoint &at);
  void Clear();
  bool IsEmpty() const;
  TSelectionShape Shape() const { return m_shape; }
  const QPolygon &Points() const { return m_points; }
  // The outline, an empty path when there is no usable selection.
  QPainterPath Path() const;
  // Bounding rectangle clipped to `bounds`.
  QRect BoundingRect(const QRect &bounds) const;

private:
  TSelectionShape m_shape = TSelectionShape::Rectangle;
  QPolygon m_points;
};

} // namespace tarnwick::images
