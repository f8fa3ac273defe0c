/*
 * Shows a paginated page source in a scroll area as one or two page panels whose size follows the
 * zoom, and lets the user zoom, pan, change pages, set margins and print. TPreviewForm holds the
 * state (current page, zoom factor, zoom mode, one or two pages), and UpdateLayout() turns it into
 * canvas and panel geometry; the controls that change this state reach UpdateLayout() either
 * directly or through ShowPage() or SetZoomIndex(). Each TPreviewPage takes its paint scale from
 * its own width, so it depends only on the geometry the form sets. Panels pass mouse presses and
 * moves back to the form, which picks zooming or panning from the checked tool. Printing and
 * margin set-up go through the Print and MarginSetup callbacks the caller assigns.
 */
#include "previews/print/PrintPreviewForm.h"

#include "previews/print/Printing.h"
#include "previews/print/core/PageSource.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick::print {

namespace {

// kFitSlack pixels are kept free around fitted pages, kPageGap separates the two panels, and kEdge
// is the margin used when the pages overflow the viewport.
constexpr int kFitSlack = 20, kPageGap = 20, kEdge = 10;
constexpr double kMaxZoom = 20.0, kMinZoom = 0.1;
// The fixed steps follow the three text entries of the zoom box, so entry kFirstFixedIndex + i
// means kFixedPercents[i].
const int kFixedPercents[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};
enum { kFitPageIndex = 0, kFitWidthIndex = 1, kCustomIndex = 2, kFirstFixedIndex = 3 };

// A magnifying glass, hot spot in the middle of the lens.
QCursor ZoomCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(QColor(255, 255, 255, 160));
  p.drawEllipse(QRectF(3, 3, 16, 16));
  p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(17, 17), QPointF(27, 27));
  p.end();
  // Hot spot (11, 11) is the centre of the 16-pixel lens drawn from (3, 3).
  return QCursor(pixmap, 11, 11);
}

} // namespace

// --- page panel

TPreviewPage::TPreviewPage(TPreviewForm *form, const TPageSource &source)
    : QWidget(nullptr), m_form(form), m_source(source) {
  // The paint event fills its whole exposed rectangle itself, so no background erase is needed
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewPage::SetPage(int index) {
  m_index = index;
  update();
}

void TPreviewPage::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  const QRect exposed = event->rect();
  painter.fillRect(exposed, Qt::white);
  // Logical units per widget pixel follow the panel width that UpdateLayout() set; for example, a
  // 500-pixel panel on paper 1000 units wide gives 0.5. A zero-width panel paints only the white
  // fill.
  const double scale = width() / m_source.Format().Paper.width();
  if (scale <= 0)
    return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.scale(scale, scale);
  // The exposed pixel rectangle in logical page coordinates, so the source paints only what was
  // exposed; at scale 0.5, a 100×40 exposure at (20, 10) becomes 200×80 at (40, 20).
  m_lastPainted = QRectF(QRectF(exposed).topLeft() / scale, QRectF(exposed).size() / scale);
  m_source.PaintPage(painter, m_index, m_lastPainted);
  if (m_form->GridShown())
    PaintGrid(painter, m_lastPainted);
  // The border is drawn in pixels after the reset so that it stays one pixel wide at every zoom.
  painter.resetTransform();
  painter.setPen(Qt::darkGray);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TPreviewPage::PaintGrid(QPainter &painter, const QRectF &logical) const {
  const double step = m_form->GridStepLogical();
  QPen pen(QColor(0xC0, 0xC0, 0xC0)); // silver
  // A cosmetic pen stays one device pixel wide despite the painter's scale.
  pen.setCosmetic(true);
  painter.setPen(pen);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QSizeF paper = m_source.Format().Paper;
  // Lines start at the first multiple of step at or after the exposed edge and stop at the paper
  // edge, so separate partial repaints line up; for example, left 150 with step 100 draws at 200,
  // 300 and so on.
  for (double x = std::ceil(logical.left() / step) * step; x <= logical.right() && x <= paper.width(); x += step)
    painter.drawLine(QPointF(x, logical.top()), QPointF(x, logical.bottom()));
  for (double y = std::ceil(logical.top() / step) * step; y <= logical.bottom() && y <= paper.height(); y += step)
    painter.drawLine(QPointF(logical.left(), y), QPointF(logical.right(), y));
}

void TPreviewPage::mousePressEvent(QMouseEvent *event) { m_form->PanelPressed(this, event); }
void TPreviewPage::mouseMoveEvent(QMouseEvent *event) { m_form->PanelMoved(event); }
// Restores the open hand after a pan; in zoom mode the cursor set by the tool toggle stays.
void TPreviewPage::mouseReleaseEvent(QMouseEvent *) {
  if (m_form->m_handTool->isChecked())
    setCursor(Qt::OpenHandCursor);
}

// --- the form

TPreviewForm::TPreviewForm(QWidget *parent, const TPageSource &source, const QString &fileName)
    : QDialog(parent), m_source(source) {
  setWindowTitle(QStringLiteral("Preview - ") + fileName);
  setSizeGripEnabled(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildToolBar();
  m_scroll = new QScrollArea(this);
  m_scroll->setBackgroundRole(QPalette::Dark);
  m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_canvas = new QWidget;
  // Both panels exist from the start; UpdateLayout() shows the second only in two-page mode and
  // only when a following page exists.
  for (auto &panel : m_panels) {
    panel = new TPreviewPage(this, source);
    panel->setParent(m_canvas);
  }
  m_scroll->setWidget(m_canvas);
  layout->addWidget(m_scroll, 1);
  m_status = new QStatusBar(this);
  m_pageLabel = new QLabel(this);
  m_status->addPermanentWidget(m_pageLabel);
  layout->addWidget(m_status);
  resize(900, 700);
  // Page 0 fills the panels and runs a first layout; showEvent() lays out again once the viewport
  // has its real size.
  ShowPage(0);
}

TPreviewForm::~TPreviewForm() = default;

QToolButton *TPreviewForm::AddButton(const QString &name, const QString &text, const QString &tip) {
  auto *button = new QToolButton(this);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(tip);
  button->setStatusTip(tip);
  return button;
}

void TPreviewForm::BuildToolBar() {
  auto *bar = new QToolBar(this);
  // The bar enters the vertical layout before the scroll area, so it sits above the pages.
  layout()->addWidget(bar);
  m_zoomBox = new QComboBox(this);
  m_zoomBox->setObjectName(QStringLiteral("ZoomBox"));
  m_zoomBox->addItems({QStringLiteral("Fit To Page"), QStringLiteral("Fit To Width"), QStringLiteral("Custom")});
  for (int percent : kFixedPercents)
    m_zoomBox->addItem(QString::number(percent) + QLatin1Char('%'));
  m_zoomBox->setStatusTip(QStringLiteral("Zoom"));
  // activated is emitted only for user choices, so the setCurrentIndex() call in SetZoomIndex()
  // does not call back into it.
  connect(m_zoomBox, &QComboBox::activated, this, &TPreviewForm::SetZoomIndex);
  bar->addWidget(m_zoomBox);
  m_zoomLabel = new QLabel(this);
  m_zoomLabel->setObjectName(QStringLiteral("ZoomLabel"));
  m_zoomLabel->setMinimumWidth(50);
  m_zoomLabel->setAlignment(Qt::AlignCenter);
  bar->addWidget(m_zoomLabel);
  m_units = new QComboBox(this);
  m_units->setObjectName(QStringLiteral("UnitsBox"));
  m_units->addItems({QStringLiteral("Inches"), QStringLiteral("Centimeters")});
  m_units->setStatusTip(QStringLiteral("Grid units"));
  // A change of units relays out and repaints, so the grid step changes at once.
  connect(m_units, &QComboBox::activated, this, [this] { UpdateLayout(); });
  bar->addWidget(m_units);
  bar->addSeparator();

  m_zoomTool = AddButton(QStringLiteral("ZoomBtn"), QStringLiteral("Zoom"), QStringLiteral("Zoom: left click in, right click out"));
  m_handTool = AddButton(QStringLiteral("HandBtn"), QStringLiteral("Hand"), QStringLiteral("Drag the page"));
  for (QToolButton *tool : {m_zoomTool, m_handTool}) {
    tool->setCheckable(true);
    // Auto-exclusive checkable buttons make the zoom and hand tools behave like a pair of radio
    // buttons.
    tool->setAutoExclusive(true);
    bar->addWidget(tool);
  }
  m_zoomTool->setChecked(true);
  auto applyCursor = [this] {
    const QCursor cursor = m_handTool->isChecked() ? QCursor(Qt::OpenHandCursor) : ZoomCursor();
    for (TPreviewPage *panel : m_panels)
      panel->setCursor(cursor);
  };
  // Watching one of the two exclusive buttons is enough, because any switch toggles both.
  connect(m_zoomTool, &QToolButton::toggled, this, applyCursor);
  // Queued so that the cursor is applied once when the event loop runs, since the setChecked(true)
  // above ran before this connection existed.
  QMetaObject::invokeMethod(this, applyCursor, Qt::QueuedConnection);

  QToolButton *one = AddButton(QStringLiteral("OnePageBtn"), QStringLiteral("1"), QStringLiteral("One page"));
  QToolButton *two = AddButton(QStringLiteral("TwoPageBtn"), QStringLiteral("2"), QStringLiteral("Two pages"));
  // Switching between one and two pages goes back to Fit To Page, which also relays out with the
  // new page count.
  connect(one, &QToolButton::clicked, this, [this] {
    m_twoPages = false;
    SetZoomIndex(kFitPageIndex);
  });
  connect(two, &QToolButton::clicked, this, [this] {
    m_twoPages = true;
    SetZoomIndex(kFitPageIndex);
  });
  m_grid = AddButton(QStringLiteral("GridBtn"), QStringLiteral("Grid"), QStringLiteral("Grid"));
  m_grid->setCheckable(true);
  connect(m_grid, &QToolButton::toggled, this, [this] { UpdateLayout(); });
  for (QToolButton *b : {one, two, m_grid})
    bar->addWidget(b);
  bar->addSeparator();

  m_first = AddButton(QStringLiteral("FirstPageBtn"), QStringLiteral("|<"), QStringLiteral("First page"));
  m_prev = AddButton(QStringLiteral("PrevPageBtn"), QStringLiteral("<"), QStringLiteral("Previous page"));
  m_next = AddButton(QStringLiteral("NextPageBtn"), QStringLiteral(">"), QStringLiteral("Next page"));
  m_last = AddButton(QStringLiteral("LastPageBtn"), QStringLiteral(">|"), QStringLiteral("Last page"));
  m_goPage = AddButton(QStringLiteral("Gopage"), QStringLiteral("Go to"), QStringLiteral("Go to Page Number"));
  connect(m_first, &QToolButton::clicked, this, [this] { ShowPage(0); });
  // ShowPage() clamps, so these can be called at either end without leaving the page range.
  connect(m_prev, &QToolButton::clicked, this, [this] { ShowPage(m_page - 1); });
  connect(m_next, &QToolButton::clicked, this, [this] { ShowPage(m_page + 1); });
  connect(m_last, &QToolButton::clicked, this, [this] { ShowPage(PageCount() - 1); });
  connect(m_goPage, &QToolButton::clicked, this, &TPreviewForm::GoToPageNumber);
  for (QToolButton *b : {m_first, m_prev, m_next, m_last, m_goPage})
    bar->addWidget(b);
  bar->addSeparator();

  QToolButton *margins = AddButton(QStringLiteral("MarginBtn"), QStringLiteral("M"), QStringLiteral("Margin Setup"));
  QToolButton *print = AddButton(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print"));
  QToolButton *close = AddButton(QStringLiteral("CloseBtn"), QStringLiteral("Close"), QStringLiteral("Close"));
  connect(margins, &QToolButton::clicked, this, &TPreviewForm::SetupMargins);
  // Print may be left unset, in which case the button does nothing.
  connect(print, &QToolButton::clicked, this, [this] {
    if (Print)
      Print(this);
  });
  connect(close, &QToolButton::clicked, this, &TPreviewForm::reject);
  for (QToolButton *b : {margins, print, close})
    bar->addWidget(b);
}

int TPreviewForm::PageCount() const { return m_source.PageCount(); }

QString TPreviewForm::ZoomText() const { return QString::number(std::lround(m_zoom * 100)) + QLatin1Char('%'); }

QString TPreviewForm::PageText() const {
  return QString::asprintf("Page %d of %d", m_page + 1, PageCount());
}

// The null checks let these be called before BuildToolBar() has created the controls.
bool TPreviewForm::GridShown() const { return m_grid && m_grid->isChecked(); }

double TPreviewForm::GridStepLogical() const {
  // Index 1 of the units box is Centimeters; any other index gives one inch, kLogicalDpi logical
  // units.
  return m_units && m_units->currentIndex() == 1 ? CmToLogical(1.0) : kLogicalDpi;
}

// For example, when logicalDpiX() is twice kLogicalDpi, a page at zoom 1.0 is twice its logical
// width in screen pixels.
double TPreviewForm::ScreenScale() const { return logicalDpiX() / kLogicalDpi; }

void TPreviewForm::ShowPage(int page) {
  // The page is clamped into 0..PageCount()-1, and to 0 when there are no pages. The second panel
  // always gets the following page, and UpdateLayout() hides it when that page does not exist.
  m_page = std::clamp(page, 0, std::max(0, PageCount() - 1));
  m_panels[0]->SetPage(m_page);
  m_panels[1]->SetPage(m_page + 1);
  m_pageLabel->setText(PageText());
  UpdateNavigation();
  UpdateLayout();
}

void TPreviewForm::UpdateNavigation() {
  const int count = PageCount();
  m_first->setEnabled(m_page > 0);
  m_prev->setEnabled(m_page > 0);
  m_next->setEnabled(m_page < count - 1);
  m_last->setEnabled(m_page < count - 1);
  // Going to a page by number is offered only when there is more than one page.
  m_goPage->setEnabled(count > 1);
}

void TPreviewForm::SetZoomIndex(int index) {
  // Index 6, for example, picks kFixedPercents[3] = 100, a zoom of 1.0; any unknown index,
  // including -1, falls back to Fit To Page.
  if (index >= kFirstFixedIndex && index < kFirstFixedIndex + int(std::size(kFixedPercents))) {
    m_mode = zmFixed;
    m_zoom = kFixedPercents[index - kFirstFixedIndex] / 100.0;
  } else if (index == kFitWidthIndex) {
    m_mode = zmFitWidth;
  } else if (index == kCustomIndex) {
    m_mode = zmCustom;
  } else {
    index = kFitPageIndex;
    m_mode = zmFitPage;
  }
  // The Custom entry is selected in code after zoom clicks, so the box reflects the current mode
  // even when the user did not pick the entry.
  m_zoomBox->setCurrentIndex(index);
  UpdateLayout();
}

void TPreviewForm::UpdateLayout() {
  const QSizeF paper = m_source.Format().Paper;
  const QSize view = m_scroll->viewport()->size();
  const double screen = ScreenScale();
  // Fit To Page fits one page's height into the viewport less kFitSlack, and Fit To Width fits one
  // page, or two pages plus the gap, into the width. Both are skipped while the viewport is no
  // larger than kFitSlack, which keeps the previous zoom. For example, a viewport 720 pixels high,
  // paper 1100 units high and screen scale 1 give (720 - 20) / 1100 ≈ 0.64.
  if (m_mode == zmFitPage && view.height() > kFitSlack)
    m_zoom = (view.height() - kFitSlack) / (paper.height() * screen);
  else if (m_mode == zmFitWidth && view.width() > kFitSlack) {
    const double pagesWidth = m_twoPages ? 2 * paper.width() * screen : paper.width() * screen;
    m_zoom = (view.width() - kFitSlack - (m_twoPages ? kPageGap : 0)) / pagesWidth;
  }
  // Keeps the zoom positive whatever the fit computation gave.
  m_zoom = std::max(m_zoom, 0.01);
  const QSize pageSize(int(std::lround(paper.width() * screen * m_zoom)),
                       int(std::lround(paper.height() * screen * m_zoom)));
  const int totalWidth = m_twoPages ? 2 * pageSize.width() + kPageGap : pageSize.width();
  // Pages are centred when they fit with kFitSlack to spare, and otherwise placed kEdge from the
  // canvas edge. The canvas grows to the pages plus kEdge on each side, so the scroll bars can
  // reach every part.
  const int x = totalWidth + kFitSlack <= view.width() ? (view.width() - totalWidth) / 2 : kEdge;
  const int y = pageSize.height() + kFitSlack <= view.height() ? (view.height() - pageSize.height()) / 2 : kEdge;
  m_canvas->resize(std::max(view.width(), totalWidth + 2 * kEdge), std::max(view.height(), pageSize.height() + 2 * kEdge));
  m_panels[0]->setGeometry(QRect(QPoint(x, y), pageSize));
  m_panels[1]->setGeometry(QRect(QPoint(x + pageSize.width() + kPageGap, y), pageSize));
  // The second panel is placed even in one-page mode, but it is visible only when two pages are
  // shown and page m_page + 1 exists.
  m_panels[1]->setVisible(m_twoPages && m_page + 1 < PageCount());
  m_zoomLabel->setText(ZoomText());
  m_panels[0]->update();
  m_panels[1]->update();
}

// Zooms in by 1.5 while below kMaxZoom and out by 2/3 while above kMinZoom. The bound is tested
// before the step is taken, and buttons other than left and right do nothing.
void TPreviewForm::ZoomClick(TPreviewPage *panel, const QPoint &pos, Qt::MouseButton button) {
  const double oldZoom = m_zoom;
  if (button == Qt::LeftButton) {
    if (m_zoom < kMaxZoom)
      m_zoom *= 1.5;
  } else if (button == Qt::RightButton) {
    if (m_zoom > kMinZoom)
      m_zoom = m_zoom * 2 / 3;
  } else {
    return;
  }
  // The clicked point in logical page units, computed at the old zoom before SetZoomIndex() relays
  // out.
  const QPointF logical = QPointF(pos) / (oldZoom * ScreenScale());
  SetZoomIndex(kCustomIndex);
  // Where that same page point lands on the canvas at the new zoom, using the panel position after
  // the relayout; the scroll bars then centre it, so the clicked spot stays in the middle of the
  // view.
  const QPointF clicked = QPointF(panel->pos()) + logical * m_zoom * ScreenScale();
  const QSize view = m_scroll->viewport()->size();
  m_scroll->horizontalScrollBar()->setValue(int(clicked.x() - view.width() / 2.0));
  m_scroll->verticalScrollBar()->setValue(int(clicked.y() - view.height() / 2.0));
}

void TPreviewForm::PanelPressed(TPreviewPage *panel, QMouseEvent *event) {
  if (m_handTool->isChecked()) {
    panel->setCursor(Qt::ClosedHandCursor);
    // Global positions are used because the panel moves as the scroll area scrolls, which would
    // shift panel-local coordinates during the drag.
    m_panStart = event->globalPosition().toPoint();
    m_panScroll = QPoint(m_scroll->horizontalScrollBar()->value(), m_scroll->verticalScrollBar()->value());
    return;
  }
  ZoomClick(panel, event->position().toPoint(), event->button());
}

void TPreviewForm::PanelMoved(QMouseEvent *event) {
  // Only a left-button drag with the hand tool pans, measured from the position and scroll values
  // saved on press.
  if (!m_handTool->isChecked() || !(event->buttons() & Qt::LeftButton))
    return;
  const QPoint delta = event->globalPosition().toPoint() - m_panStart;
  // The scroll values move opposite to the mouse, so the page follows the hand.
  m_scroll->horizontalScrollBar()->setValue(m_panScroll.x() - delta.x());
  m_scroll->verticalScrollBar()->setValue(m_panScroll.y() - delta.y());
}

void TPreviewForm::GoToPageNumber() {
  if (PageCount() <= 1)
    return;
  // The dialog works in 1-based pages and returns 0 when cancelled.
  const int page = PrintPrompts().GoToPage(this, PageCount(), m_page + 1);
  if (page > 0)
    ShowPage(page - 1);
}

void TPreviewForm::SetupMargins() {
  // A margin change closes the preview with m_reopen set; Preview() in Printing.cpp then rebuilds
  // the pages with the new margins and opens a new form.
  if (MarginSetup && MarginSetup(this)) {
    m_reopen = true;
    accept();
  }
}

bool TPreviewForm::event(QEvent *event) {
  // Status tips from the toolbar controls reach the form as events and are shown in its status
  // bar.
  if (event->type() == QEvent::StatusTip) {
    m_status->showMessage(static_cast<QStatusTipEvent *>(event)->tip());
    return true;
  }
  return QDialog::event(event);
}

void TPreviewForm::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  // The fit modes depend on the viewport size, so the layout is recomputed on every resize.
  UpdateLayout();
}

void TPreviewForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The viewport has its final size only once the dialog is shown, so the fit zoom is computed
  // again here.
  UpdateLayout();
}

} // namespace tarnwick::print
