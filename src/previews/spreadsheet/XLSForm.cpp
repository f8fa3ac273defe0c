/*
 * A view-only window that shows one worksheet of a workbook in a table grid, with sheet tabs below
 * it. m_read parses the file and reports sheets and cells through callbacks set in the
 * constructor. These callbacks store each cell's text and format index under XfRole in grid items,
 * and CellDelegate paints the items in that format. LoadFile clears the tabs and reads sheet 0
 * while OnSheet fills the tab bar; choosing another tab reads the workbook again for that sheet.
 * askSaveName, showError, openFile, printFile and savedAs are the window's outside actions and can
 * be replaced.
 */
#include "previews/spreadsheet/XLSForm.h"

#include "previews/spreadsheet/SaveCopy.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick::spreadsheet {

namespace {

// Item role that holds a cell's workbook format index; a negative index paints and sizes with
// defaults.
constexpr int XfRole = Qt::UserRole + 1;

QString ColumnLabel(int col) { // 0 -> "A"
  return TXLSRead::CellName(col, 0, false, false).chopped(1);
}

QFont QtFont(const TXLSFont &f) {
  QFont font(f.name);
  font.setPointSizeF(f.size > 0 ? f.size : 10);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  return font;
}

// Draws a cell with the workbook's colours, font, alignment and borders.
class CellDelegate : public QStyledItemDelegate {
public:
  CellDelegate(TXLSRead &read, QObject *parent) : QStyledItemDelegate(parent), m_read(read) {}
  void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // The rectangle is grown by one pixel on each side, and both the fill and the borders use the
    // larger rectangle.
    const QRect r = option.rect.adjusted(-1, -1, 1, 1);
    const QString text = index.data(Qt::DisplayRole).toString();
    const int xf = index.data(XfRole).toInt();
    p->save();
    QColor back = Qt::white;
    QFont font = option.font;
    int align = 0;
    int borders[4] = {0, 0, 0, 0};
    if (xf >= 0) {
      try {
        const QColor c = QColor::fromRgb(m_read.CellColor(xf));
        // A black cell colour is painted as white.
        back = c == QColor(Qt::black) ? QColor(Qt::white) : c;
        font = QtFont(m_read.CellFont(xf));
        align = m_read.CellAlignment(xf);
        for (int side = 0; side < 4; ++side)
          borders[side] = m_read.CellBorder(xf, side);
      } catch (const XLSError &) { // a broken format paints as default
      }
    }
    p->fillRect(r, back);
    p->setFont(font);
    p->setPen(Qt::black);
    const QRect textRect = r.adjusted(2, 2, -2, 0);
    // Alignment 3 is right, 2 is centred, and any other value is left.
    const int h = align == 3 ? Qt::AlignRight : align == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    p->drawText(textRect, h | Qt::AlignTop | Qt::TextSingleLine, text);
    // Border sides are indexed left, top, right, bottom.
    if (borders[0]) p->drawLine(r.topLeft(), r.bottomLeft());
    if (borders[1]) p->drawLine(r.topLeft(), r.topRight());
    if (borders[2]) p->drawLine(r.topRight(), r.bottomRight());
    if (borders[3]) p->drawLine(r.bottomLeft(), r.bottomRight());
    p->restore();
    // The selection tint is drawn after restore, as a translucent layer over the original cell
    // rectangle.
    if (option.state & QStyle::State_Selected)
      p->fillRect(option.rect, QColor(0, 0, 128, 60));
  }

private:
  TXLSRead &m_read;
};

} // namespace

TXLSForm::TXLSForm(QWidget *parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("XLS"));
  setAttribute(Qt::WA_DeleteOnClose);
  // The grid has GridRows-1 rows and GridCols-1 columns, so cell indices run up to GridRows-2 and
  // GridCols-2. These are the limits every callback checks and that MaxRow and MaxCol pass to the
  // reader.
  m_grid = new QTableWidget(GridRows - 1, GridCols - 1, this);
  m_tabs = new QTabBar(this);
  m_tabs->setShape(QTabBar::RoundedSouth);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_grid);
  layout->addWidget(m_tabs);
  QStringList cols, rows;
  for (int c = 0; c < GridCols - 1; ++c)
    cols << ColumnLabel(c);
  for (int r = 1; r < GridRows; ++r)
    rows << QString::number(r);
  m_grid->setHorizontalHeaderLabels(cols);
  m_grid->setVerticalHeaderLabels(rows);
  m_grid->verticalHeader()->setMinimumWidth(24);
  m_grid->verticalHeader()->setDefaultSectionSize(16);
  m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  m_grid->setItemDelegate(new CellDelegate(m_read, m_grid));
  m_grid->setContextMenuPolicy(Qt::CustomContextMenu);

  m_menu = new QMenu(this);
  QAction *viewOnly = m_menu->addAction(QStringLiteral("(View only)"));
  viewOnly->setEnabled(false);
  viewOnly->setStatusTip(QStringLiteral("Can not edit Excel sheet; view only."));
  viewOnly->setToolTip(viewOnly->statusTip());
  connect(m_menu->addAction(QStringLiteral("&Open")), &QAction::triggered, this, [this] { openFile(m_fileName); });
  connect(m_menu->addAction(QStringLiteral("Save &As")), &QAction::triggered, this, [this] { SaveAs(); });
  connect(m_menu->addAction(QStringLiteral("&Print")), &QAction::triggered, this, [this] { printFile(m_fileName); });
  connect(m_grid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { m_menu->popup(m_grid->viewport()->mapToGlobal(pos)); });
  // Tab changes made while the tabs are being filled do not start a read.
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
    if (!m_fillTabs && index >= 0)
      ReadSheet(index);
  });

  askSaveName = [this](const QString &start) {
    QFileDialog dialog(this, QStringLiteral("Save As..."), start, QStringLiteral("Excel (*.xls)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("xls"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                  : QString();
  };
  showError = [this](const QString &message) { QMessageBox::critical(this, windowTitle(), message); };
  openFile = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  printFile = [this](const QString &path) {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
      QMessageBox::information(this, windowTitle(), QStringLiteral("No program to print ") + path);
    else
      QProcess::startDetached(office, {QStringLiteral("--headless"), QStringLiteral("-p"), path});
  };

  m_read.FuncArgSeparator = QStringLiteral(";");
  m_read.StrTRUE = QStringLiteral("TRUE");
  m_read.StrFALSE = QStringLiteral("FALSE");
  m_read.ErrorLevel = TXLSErrorLevel::xelMessage;
  m_read.MaxRow = GridRows - 2;
  m_read.MaxCol = GridCols - 2;
  // While tabs are being filled, each sheet name adds a tab. Only the sheet at the current tab
  // index is read, or sheet 0 when there is no current tab.
  m_read.OnSheet = [this](const QString &name, int index, bool &readIt) {
    if (m_fillTabs)
      m_tabs->addTab(name);
    readIt = index == std::max(0, m_tabs->currentIndex());
  };
  m_read.OnBlankCell = [this](int c, int r, int xf) { setCell(c, r, xf, nullptr); };
  // A formula result passes no text, so the text set by OnFormulaCell stays.
  m_read.OnBoolCell = [this](int c, int r, int xf, bool v, bool f) {
    const QString t = v ? m_read.StrTRUE : m_read.StrFALSE;
    setCell(c, r, xf, f ? nullptr : &t);
  };
  // Number cells get their text from their format through FormatValue; formula results only set
  // the format index.
  auto number = [this](int c, int r, int xf, double v, bool f) {
    if (c > GridCols - 2 || r > GridRows - 2)
      return;
    if (f) {
      setCell(c, r, xf, nullptr);
      return;
    }
    const QString t = m_read.FormatValue(xf, v);
    setCell(c, r, xf, &t);
  };
  m_read.OnNumberCell = number;
  m_read.OnDateTimeCell = [this, number](int c, int r, int xf, double v, bool f) {
    // A date cell with no format index that is not a formula result shows only its date in the
    // locale's short form, with serial 0 as 1899-12-30. Anything else is formatted as a number.
    if (xf < 0 && !f && c <= GridCols - 2 && r <= GridRows - 2) {
      const QString t = m_read.Locale.toString(QDate(1899, 12, 30).addDays(qint64(v)), QLocale::ShortFormat);
      setCell(c, r, xf, &t);
      return;
    }
    number(c, r, xf, v, f);
  };
  m_read.OnStringCell = [this](int c, int r, int xf, const QString &s, bool f) { setCell(c, r, xf, f ? nullptr : &s); };
  m_read.OnFormulaCell = [this](int c, int r, const QString &formula) {
    if (c > GridCols - 2 || r > GridRows - 2)
      return;
    const QString t = QLatin1Char('=') + formula;
    if (QTableWidgetItem *it = m_grid->item(r, c))
      it->setText(t);
    else
      m_grid->setItem(r, c, new QTableWidgetItem(t));
  };
  // A row record gives its format index to each column from c1 to c2 that lies inside the grid,
  // without changing any text.
  m_read.OnRow = [this](int row, int c1, int c2, int xf, int) {
    if (row > GridRows - 2)
      return;
    for (int c = std::max(0, c1); c <= std::min(c2, GridCols - 2); ++c)
      setCell(c, row, xf, nullptr);
  };
  // Tab filling ends when the reader reports 100 percent.
  m_read.OnProgress = [this](int value) {
    if (value == 100)
      m_fillTabs = false;
  };
}

// Positions outside the grid are ignored. A null text sets only the format index and keeps any
// existing text.
void TXLSForm::setCell(int col, int row, int xf, const QString *text) {
  if (col < 0 || row < 0 || col > GridCols - 2 || row > GridRows - 2)
    return;
  QTableWidgetItem *it = m_grid->item(row, col);
  if (!it) {
    it = new QTableWidgetItem;
    m_grid->setItem(row, col, it);
  }
  it->setData(XfRole, xf);
  if (text)
    it->setText(*text);
}

QString TXLSForm::CellText(int col, int row) const {
  const QTableWidgetItem *it = m_grid->item(row, col);
  return it ? it->text() : QString();
}

int TXLSForm::CellXF(int col, int row) const {
  const QTableWidgetItem *it = m_grid->item(row, col);
  // A cell without an item reports format 0.
  return it ? it->data(XfRole).toInt() : 0;
}

// Column widths return to the default because fitSizes only widens them; row heights are not
// reset.
void TXLSForm::clearGrid() {
  m_grid->clearContents();
  for (int c = 0; c < GridCols - 1; ++c)
    m_grid->setColumnWidth(c, m_grid->horizontalHeader()->defaultSectionSize());
}

void TXLSForm::LoadFile(const QString &path) {
  m_fileName = path;
  setWindowTitle(path);
  m_fillTabs = true;
  // Signals stay blocked for the whole load, so removing tabs and the first read start no extra
  // reads.
  const QSignalBlocker block(m_tabs);
  while (m_tabs->count() > 0)
    m_tabs->removeTab(0);
  ReadSheet(0);
}

void TXLSForm::ReadSheet(int index) {
  // A read requested while another is running is dropped.
  if (m_busy)
    return;
  m_busy = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_tabs->setEnabled(false);
  clearGrid();
  m_grid->setUpdatesEnabled(false);
  // When the tabs already exist, the requested tab is selected without a signal, so OnSheet picks
  // that sheet.
  if (!m_fillTabs) {
    const QSignalBlocker block(m_tabs);
    m_tabs->setCurrentIndex(index);
  }
  m_read.FileName = m_fileName;
  QString error;
  try {
    // Adding tabs during the read would emit currentChanged and re-enter ReadSheet.
    const QSignalBlocker block(m_tabs);
    m_read.ReadWorkbook();
  } catch (const XLSError &e) {
    error = e.message();
    // On a parser error the grid is emptied. The message is shown only after the cursor, the tabs
    // and m_busy have been restored.
    m_grid->clearContents();
  }
  m_fillTabs = false;
  fitSizes();
  m_grid->setUpdatesEnabled(true);
  m_tabs->setEnabled(true);
  QApplication::restoreOverrideCursor();
  m_busy = false;
  if (!error.isEmpty() && showError)
    showError(error);
}

void TXLSForm::fitSizes() {
  // rows and columns grow (never shrink) to their cells' text in the cells' fonts
  const int rows = m_grid->rowCount(), cols = m_grid->columnCount();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const QTableWidgetItem *it = m_grid->item(r, c);
      if (!it)
        continue;
      const int xf = it->data(XfRole).toInt();
      if (xf < 0 || it->text().isEmpty())
        continue;
      QFont font = m_grid->font();
      try {
        font = QtFont(m_read.CellFont(xf));
      } catch (const XLSError &) {
      }
      const QFontMetrics fm(font);
      // Row height comes from a tall accented capital and a descender plus two pixels; column
      // width comes from the text plus four pixels.
      const int h = fm.boundingRect(QStringLiteral("Åj")).height() + 2;
      const int w = fm.horizontalAdvance(it->text()) + 4;
      if (m_grid->rowHeight(r) < h)
        m_grid->setRowHeight(r, h);
      if (m_grid->columnWidth(c) < w)
        m_grid->setColumnWidth(c, w);
    }
}

void TXLSForm::SaveAs() {
  const QString start = m_fileName;
  // With no save hook, or when the dialog is cancelled, Save As does nothing.
  QString chosen = askSaveName ? askSaveName(start) : QString();
  if (chosen.isEmpty())
    return;
  chosen = WithXlsSuffix(chosen);
  // The file on disk is copied as it stands; the grid's contents are not written.
  const QString problem = CopyWorkbook(m_fileName, chosen);
  if (!problem.isEmpty()) {
    if (showError)
      showError(problem);
    return;
  }
  if (savedAs)
    savedAs(chosen);
}

} // namespace tarnwick::spreadsheet
