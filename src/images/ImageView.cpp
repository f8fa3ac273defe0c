/*
 * A scrollable view that paints one picture at a percentage zoom, outlines a selection over it,
 * and turns mouse input into selections, panning and zoom steps. The painted picture and the
 * logical size `m_size` are kept apart, so a partial picture can stand in for a larger one while
 * the scroll bars span the whole. Below 100% the whole picture is scaled once and cached; at 100%
 * and above only the source pixels under the exposed area are drawn. The current mouse tool
 * decides what a left press does: start or extend a selection, or begin a drag that pans and, with
 * the zoom tool, zooms in on a short click.
 */
#include "images/ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <array>

namespace tarnwick::images {

namespace {

// Percent steps for the zoom tool, kept ascending because stepZoom binary-searches them. From 120,
// zooming in gives 150 (upper_bound) and zooming out gives 100 (lower_bound, then the previous
// step).
constexpr std::array<int, 14> kZoomSteps = {25, 50, 100, 150, 200, 300, 400, 500, 600, 800, 1000, 1200, 1500, 2000};

// A magnifier with a plus sign and a thick handle; the hotspot 6,6 is the lens centre.
QCursor zoomInCursor() {
  QPixmap pixmap(17, 17);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(1, 1, 10, 10);
  p.drawLine(4, 6, 8, 6);
  p.drawLine(6, 4, 6, 8);
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(10, 10, 15, 15);
  return QCursor(pixmap, 6, 6);
}

} // namespace

TImageView::TImageView(QWidget *parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("ImageEnView1"));
  viewport()->setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  applyCursor();
}

void TImageView::SetPicture(const QImage &picture) {
  m_picture = picture;
  m_size = picture.size();
  m_selection.Clear();
  updateScrollBars();
  viewport()->update();
}

// SetPicture takes its size from the part and clears the selection; m_size is then overwritten
// with the full size so the scroll ranges cover the whole picture.
void TImageView::SetPartialPicture(const QImage &part, const QSize &fullSize) {
  SetPicture(part);
  m_size = fullSize;
  updateScrollBars();
}

// Unlike SetPicture, this keeps the current selection and emits nothing.
void TImageView::ReplacePicture(const QImage &picture) {
  m_picture = picture;
  m_size = picture.size();
  updateScrollBars();
  viewport()->update();
}

// Zero, negative or unchanged values are ignored and emit no ZoomChanged; larger values are capped
// at kMaxZoom.
void TImageView::SetZoom(int zoom) {
  if (zoom <= 0 || zoom == m_zoom)
    return;
  m_zoom = std::min(zoom, kMaxZoom);
  updateScrollBars();
  viewport()->update();
  Q_EMIT ZoomChanged(m_zoom);
}

int TImageView::Fit() {
  SetZoom(FitZoom(m_size, viewport()->size()));
  return m_zoom;
}

void TImageView::SetBackground(const QColor &color) {
  m_background = color;
  viewport()->update();
}

void TImageView::SetMouseTool(int tool) {
  // Out-of-range tool numbers are clamped, and switching tools abandons a polygon still being
  // built.
  m_tool = std::clamp(tool, int(mtSelect), int(mtZoom));
  m_buildingPolygon = false;
  applyCursor();
}

void TImageView::RemoveSelection() {
  m_selection.Clear();
  m_buildingPolygon = false;
  viewport()->update();
  Q_EMIT SelectionChanged();
}

QPoint TImageView::ScrollOffset() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

// Each range is the zoomed extent minus the viewport, never below zero. For example, an 800-wide
// picture at 150% in a 1000-wide viewport gives a horizontal range of 0..200.
void TImageView::updateScrollBars() {
  const QSize shown = ZoomedSize(m_size, m_zoom);
  const QSize port = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, shown.width() - port.width()));
  verticalScrollBar()->setRange(0, std::max(0, shown.height() - port.height()));
  horizontalScrollBar()->setPageStep(port.width());
  verticalScrollBar()->setPageStep(port.height());
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setSingleStep(16);
}

void TImageView::applyCursor() {
  switch (m_tool) {
  case mtHand:
    viewport()->setCursor(Qt::OpenHandCursor);
    break;
  case mtZoom:
    viewport()->setCursor(zoomInCursor());
    break;
  default:
    viewport()->setCursor(Qt::CrossCursor);
    break;
  }
}

// Zooming in past the last step goes to kMaxZoom; zooming out below the first step halves the
// zoom, but not below kMinZoom.
void TImageView::stepZoom(bool in) {
  int next = m_zoom;
  if (in) {
    const auto it = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), m_zoom);
    next = it == kZoomSteps.end() ? kMaxZoom : *it;
  } else {
    const auto it = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), m_zoom);
    next = it == kZoomSteps.begin() ? std::max(kMinZoom, m_zoom / 2) : *std::prev(it);
  }
  SetZoom(next);
}

void TImageView::paintEvent(QPaintEvent *event) {
  QPainter p(viewport());
  const QRect exposed = event->rect();
  p.fillRect(exposed, m_background);
  if (m_picture.isNull())
    return;
  const QPoint scroll = ScrollOffset();
  if (m_zoom < 100) {
    const QImage &scaled = scaledPicture();
    // The exposed rect is moved into scaled-image coordinates by the scroll offset and clipped, so
    // only the visible part is copied.
    const QRect shown = QRect(exposed.topLeft() + scroll, exposed.size()) & scaled.rect();
    if (!shown.isEmpty())
      p.drawImage(shown.topLeft() - scroll, scaled, shown);
  } else {
    paintZoomedIn(p, exposed, scroll);
  }
  paintSelection(p, scroll);
}

const QImage &TImageView::scaledPicture() {
  // The scaled copy is rebuilt only when the zoom or the picture's cacheKey changes; it is at
  // least 1x1 so very small zooms still give a non-null image.
  if (m_scaledZoom != m_zoom || m_scaledKey != m_picture.cacheKey()) {
    m_scaled = m_picture.scaled(ZoomedSize(m_picture.size(), m_zoom).expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
    m_scaledZoom = m_zoom;
    m_scaledKey = m_picture.cacheKey();
  }
  return m_scaled;
}

void TImageView::paintZoomedIn(QPainter &p, const QRect &exposed, const QPoint &scroll) {
  // The picture pixels under the exposed area, drawn scaled to the zoom.
  const QPoint first = ViewToPicture(exposed.topLeft(), scroll, m_zoom);
  const QPoint last = ViewToPicture(exposed.bottomRight(), scroll, m_zoom);
  // The +1 makes the last pixel inclusive; clipping keeps the source inside the picture.
  const QRect source = QRect(first, last + QPoint(1, 1)) & m_picture.rect();
  if (!source.isEmpty()) {
    const QPoint topLeft = PictureToView(source.topLeft(), scroll, m_zoom);
    const QPoint bottomRight = PictureToView(source.bottomRight() + QPoint(1, 1), scroll, m_zoom);
    // QRect(topLeft, bottomRight) is inclusive, so one is taken off; each source pixel then fills
    // zoom/100 view pixels.
    p.drawImage(QRect(topLeft, bottomRight - QPoint(1, 1)), m_picture, source);
  }
}

void TImageView::paintSelection(QPainter &p, const QPoint &scroll) {
  const QPainterPath outline = m_selection.Path();
  if (!outline.isEmpty() || m_buildingPolygon) {
    QTransform toView;
    toView.translate(-scroll.x(), -scroll.y());
    toView.scale(m_zoom / 100.0, m_zoom / 100.0);
    p.setPen(QPen(Qt::white, 0));
    // While a polygon is being built, its points are drawn as an open outline; the white solid pen
    // under the black dashed one keeps the line visible on any colour.
    const QPainterPath shown = m_buildingPolygon ? [this] {
      QPainterPath open;
      open.addPolygon(QPolygonF(m_selection.Points()));
      return open;
    }() : outline;
    p.drawPath(toView.map(shown));
    p.setPen(QPen(Qt::black, 0, Qt::DashLine));
    p.drawPath(toView.map(shown));
  }
}

void TImageView::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

// paintEvent reads the offset from the scroll bars, so a repaint is all that is needed.
void TImageView::scrollContentsBy(int, int) { viewport()->update(); }

void TImageView::mousePressEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  // LeftPressed is emitted for every tool before the tool is handled; a right click with the zoom
  // tool zooms out.
  if (event->button() == Qt::LeftButton)
    Q_EMIT LeftPressed(at);
  if (m_tool == mtZoom && event->button() == Qt::RightButton) {
    stepZoom(false);
    return;
  }
  if (event->button() != Qt::LeftButton)
    return;
  const QPoint picture = ToPicture(at);
  switch (m_tool) {
  case mtSelect:
  case mtCircle:
    m_selection.Start(m_tool == mtSelect ? TSelectionShape::Rectangle : TSelectionShape::Ellipse, picture);
    m_selecting = true;
    break;
  case mtPolygon:
    if (m_buildingPolygon)
      m_selection.AddVertex(picture);
    else {
      m_selection.Start(TSelectionShape::Polygon, picture);
      m_buildingPolygon = true;
    }
    break;
  // The hand and zoom tools both start a drag that pans from the saved scroll offset.
  default:
    m_dragging = true;
    m_dragStart = at;
    m_scrollStart = ScrollOffset();
    if (m_tool == mtHand)
      viewport()->setCursor(Qt::ClosedHandCursor);
    break;
  }
  viewport()->update();
}

void TImageView::mouseMoveEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  // PointerMoved is emitted on every move; mouse tracking is on, so this happens even without a
  // button held.
  Q_EMIT PointerMoved(at);
  if (m_selecting || m_buildingPolygon) {
    m_selection.Drag(ToPicture(at));
    viewport()->update();
  } else if (m_dragging) {
    const QPoint moved = at - m_dragStart;
    horizontalScrollBar()->setValue(m_scrollStart.x() - moved.x());
    verticalScrollBar()->setValue(m_scrollStart.y() - moved.y());
  }
}

void TImageView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton)
    return;
  if (m_selecting) {
    m_selecting = false;
    m_selection.Drag(ToPicture(event->position().toPoint()));
    if (m_selection.IsEmpty())
      m_selection.Clear();
    viewport()->update();
    Q_EMIT SelectionChanged();
  } else if (m_dragging) {
    // A release within 3 pixels of the press counts as a click, so the zoom tool zooms in only
    // when the mouse was not used to pan.
    const bool click = (event->position().toPoint() - m_dragStart).manhattanLength() < 3;
    m_dragging = false;
    applyCursor();
    if (m_tool == mtZoom && click)
      stepZoom(true);
  }
}

// A double click clears the selection with the select tool, finishes a polygon with the polygon
// tool, and otherwise acts as another press.
void TImageView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton)
    return;
  if (m_tool == mtSelect) {
    RemoveSelection();
  } else if (m_tool == mtPolygon && m_buildingPolygon) {
    m_buildingPolygon = false;
    if (m_selection.IsEmpty())
      m_selection.Clear();
    viewport()->update();
    Q_EMIT SelectionChanged();
  } else {
    mousePressEvent(event);
  }
}

} // namespace tarnwick::images
