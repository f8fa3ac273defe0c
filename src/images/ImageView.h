#pragma once
// The picture view of the image window: zoom, scrolling, the three selection shapes and the
// mouse tools.

#include "images/core/ImageGeometry.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>

class QPainter;

namespace tarnwick::images {

// The mouse tools, numbered as the tool buttons' tags.
enum TMouseTool { mtSelect = 1, mtPolygon = 2, mtCircle = 3, mtHand = 4, mtZoom = 5 };

class TImageView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TImageView(QWidget *parent = nullptr);

  // A new picture (the selection is removed), or a changed one (the selection stays).
  void SetPicture(const QImage &picture);
  void ReplacePicture(const QImage &picture);
  // The top-left part of a picture of `fullSize` shown until the whole picture arrives.
  void SetPartialPicture(const QImage &part, const QSize &fullSize);
  // The size of the picture shown (of the whole picture while a part is shown).
  QSize PictureSize() const { return m_size; }
  const QImage &Picture() const { return m_picture; }
  // Values of 0 or less, or the current zoom, are ignored.
  void SetZoom(int zoom);
  int Zoom() const { return m_zoom; }
  // Zooms so the whole picture fits the view; returns the new zoom.
  int Fit();
  void SetBackground(const QColor &color);
  QColor Background() const { return m_background; }
  void SetMouseTool(int tool);
  int MouseTool() const { return m_tool; }

  bool HasSelection() const { return !m_selection.IsEmpty(); }
  void RemoveSelection();
  TSelection &Selection() { return m_selection; }
  // The selection outline in picture coordinates (empty without a selection).
  QPainterPath SelectionPath() const { return m_selection.Path(); }
  // The scroll offset of the picture's top left.
  QPoint ScrollOffset() const;
  QPoint ToPicture(const QPoint &viewPoint) const { return ViewToPicture(viewPoint, ScrollOffset(), m_zoom); }

Q_SIGNALS:
  // Pointer over the view, in client pixels.
  void PointerMoved(const QPoint &viewPoint);
  // A left-button press, in client pixels.
  void LeftPressed(const QPoint &viewPoint);
  void ZoomChanged(int zoom);
  void SelectionChanged();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  void updateScrollBars();
  void applyCursor();
  void stepZoom(bool in);
  const QImage &scaledPicture();
  void paintZoomedIn(QPainter &p, const QRect &exposed, const QPoint &scroll);
  void paintSelection(QPainter &p, const QPoint &scroll);

  QImage m_picture;
  // The picture scaled down to a zoom below 100 %, made once per picture and zoom.
  QImage m_scaled;
  qint64 m_scaledKey = 0;
  int m_scaledZoom = 0;
  QSize m_size;
  int m_zoom = 100;
  QColor m_background = Qt::gray;
  int m_tool = mtSelect;
  TSelection m_selection;
  bool m_selecting = false;
  bool m_buildingPolygon = false;
  bool m_dragging = false;
  QPoint m_dragStart;
  QPoint m_scrollStart;
};

} // namespace tarnwick::images
