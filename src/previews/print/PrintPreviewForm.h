#pragma once
// The modal print preview: pages repainted from the layout at any zoom (only the exposed part),
// one or two pages, zoom and hand tools, an inch or centimetre grid, page navigation, margin
// set-up and printing.

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QScrollArea;
class QStatusBar;
class QToolButton;

namespace tarnwick::print {

class TPageSource;
class TPreviewPage;

class TPreviewForm : public QDialog {
  Q_OBJECT
public:
  // `source` is paginated and outlives the form. `print` prints (the caller's dialog);
  // `marginSetup` asks for new margins and returns true when they changed (the form then closes
  // with ReopenRequested() set).
  TPreviewForm(QWidget *parent, const TPageSource &source, const QString &fileName);
  ~TPreviewForm() override;
  std::function<void(QWidget *parent)> Print;
  std::function<bool(QWidget *parent)> MarginSetup;

  int CurrentPage() const { return m_page; } // 0-based
  int PageCount() const;
  double Zoom() const { return m_zoom; }
  QString ZoomText() const; // "150%"
  QString PageText() const; // "Page 1 of 3"
  bool ReopenRequested() const { return m_reopen; }
  bool TwoPages() const { return m_twoPages; }
  bool GridShown() const;
  double GridStepLogical() const; // one inch or one centimetre
  TPreviewPage *Page(int panel) const { return m_panels[panel]; }
  QScrollArea *ScrollArea() const { return m_scroll; }

  void ShowPage(int page);
  void SetZoomIndex(int index); // an entry of the zoom list
  // A click of the zoom tool (left zooms in, right out) at `pos` in panel coordinates.
  void ZoomClick(TPreviewPage *panel, const QPoint &pos, Qt::MouseButton button);
  void GoToPageNumber();
  void SetupMargins();

protected:
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  enum TZoomMode { zmFitPage, zmFitWidth, zmCustom, zmFixed };
  QToolButton *AddButton(const QString &name, const QString &text, const QString &tip);
  void BuildToolBar();
  void UpdateNavigation();
  void UpdateLayout();
  double ScreenScale() const; // screen pixels per logical pixel at 100 %
  void PanelPressed(TPreviewPage *panel, QMouseEvent *event);
  void PanelMoved(QMouseEvent *event);

  const TPageSource &m_source;
  QComboBox *m_zoomBox = nullptr;
  QComboBox *m_units = nullptr;
  QLabel *m_zoomLabel = nullptr;
  QLabel *m_pageLabel = nullptr;
  QStatusBar *m_status = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_canvas = nullptr;
  TPreviewPage *m_panels[2] = {nullptr, nullptr};
  QToolButton *m_zoomTool = nullptr, *m_handTool = nullptr, *m_grid = nullptr;
  QToolButton *m_first = nullptr, *m_prev = nullptr, *m_next = nullptr, *m_last = nullptr, *m_goPage = nullptr;
  int m_page = 0;
  double m_zoom = 1.0;
  TZoomMode m_mode = zmFitPage;
  bool m_twoPages = false;
  bool m_reopen = false;
  QPoint m_panStart;
  QPoint m_panScroll;

  friend class TPreviewPage;
};

// One page panel: paints the exposed rectangle of its page and the grid.
class TPreviewPage : public QWidget {
  Q_OBJECT
public:
  TPreviewPage(TPreviewForm *form, const TPageSource &source);
  void SetPage(int index);
  int PageIndex() const { return m_index; }
  // The part of the page (logical coordinates) the last paint event asked for.
  QRectF LastPaintedLogical() const { return m_lastPainted; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void PaintGrid(QPainter &painter, const QRectF &logical) const;
  TPreviewForm *m_form;
  const TPageSource &m_source;
  int m_index = 0;
  QRectF m_lastPainted;
};

} // namespace tarnwick::print
