/*
 * Provides a scrollable hex editor widget that paints each row as an offset column, an optional
 * marker column, one column per hex nibble, a separator column and one column per character, plus
 * a page renderer that prints the same data. Data, caret, selection, markers and changed-byte
 * flags live in m_model; keys and mouse change the model, then ensureCaretVisible or layoutChanged
 * rescrolls and repaints. Model state changes are folded into at most one queued StateChanged
 * signal per event-loop pass. paintEvent fills the column edges and baseline that paintRow reads,
 * and THexToCanvas copies the editor's layout before laying out pages.
 */
#include "previews/hex/HexEditor.h"

#include "previews/hex/core/HexCodePage.h"
#include "previews/print/core/PageFormat.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <climits>

namespace tarnwick::previews {

namespace {

QColor complement(const QColor &c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()); }

// The digit a Ctrl+Shift+digit key stands for on layouts that shift the digits.
int markerDigit(const QKeyEvent *event) {
  if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
    return event->key() - Qt::Key_0;
  // The index in this string is the digit: ')' sits on the 0 key, '!' on 1 and so on, so
  // Ctrl+Shift+1 arriving as '!' yields 1; any other key yields -1 from indexOf.
  static const QString shifted = QStringLiteral(")!@#$%^&*(");
  const qsizetype i = shifted.indexOf(QChar(event->key()));
  return int(i);
}

} // namespace

THexEditor::THexEditor(QWidget *parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::Box);
  setFrameShadow(QFrame::Plain);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  // Input methods are off so typed characters arrive as key events with text, which keyPressEvent
  // passes to typeCharacter.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  QFont font(QStringLiteral("Courier"), 12);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  SetEditorFont(font);
  // Hooked before NewFile, so any state change NewFile reports is already forwarded.
  m_model.StateChanged = [this] { postStateChanged(); };
  m_model.NewFile(QStringLiteral("Untitled"));
}

// Repaints at once but emits StateChanged later through a queued call; m_statePending folds any
// number of model changes made before the event loop runs again into a single emission.
void THexEditor::postStateChanged() {
  viewport()->update();
  if (m_statePending)
    return;
  m_statePending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_statePending = false;
        Q_EMIT StateChanged();
      },
      Qt::QueuedConnection);
}

void THexEditor::SetEditorFont(const QFont &font) {
  setFont(font);
  const QFontMetrics fm(font);
  // Kept at least 1 pixel so every hex and character column has a nonzero width; the row height
  // adds 2 pixels to the height of "yY".
  m_charWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('w')));
  m_rowHeight = fm.boundingRect(QStringLiteral("yY")).height() + 2;
  layoutChanged();
}

bool THexEditor::LoadFromFile(const QString &fileName) {
  const bool ok = m_model.LoadFromFile(fileName);
  // layoutChanged runs first so the scroll range matches the new row count before the value is
  // reset to the top; this happens whether or not loading succeeded.
  layoutChanged();
  verticalScrollBar()->setValue(0);
  return ok;
}

bool THexEditor::SaveToFile(const QString &fileName) {
  const bool ok = m_model.SaveToFile(fileName, m_createBackup, m_backupExtension);
  layoutChanged();
  return ok;
}

void THexEditor::SetSelStart(qint64 index) {
  m_model.SetSelStart(index);
  ensureCaretVisible();
}

void THexEditor::SetSelEnd(qint64 index) {
  m_model.SetSelEnd(index);
  ensureCaretVisible();
}

bool THexEditor::GotoPosition(qint64 pos, int origin, bool strict) {
  const bool ok = m_model.GotoPosition(pos, origin, strict);
  ensureCaretVisible();
  return ok;
}

void THexEditor::SetBytesPerLine(int value) {
  // Skips the work only when the value is unchanged and within 1..256; any other value,
  // out-of-range ones included, is passed to the model.
  if (value == BytesPerLine() && value >= 1 && value <= 256)
    return;
  m_model.SetBytesPerLine(value);
  layoutChanged();
  ensureCaretVisible();
}

void THexEditor::SetBytesPerColumn(int value) {
  // Out-of-range group sizes are ignored.
  if (value < 1 || value > 256)
    return;
  m_bytesPerColumn = value;
  layoutChanged();
}

void THexEditor::SetOffsetDisplay(TOffsetDisplayStyle style) {
  m_offsetDisplay = style;
  layoutChanged();
}

void THexEditor::SetShowMarkerColumn(bool on) {
  m_showMarkerColumn = on;
  layoutChanged();
}

void THexEditor::SetColors(const TColors &colors) {
  m_colors = colors;
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, colors.Background);
  viewport()->setPalette(pal);
  viewport()->update();
}

// ---- layout --------------------------------------------------------------------------

int THexEditor::offsetColumnChars() const {
  const int digits = OffsetDigits(DataSize(), m_offsetDisplay);
  // Hex offsets take their digit count plus 3 characters, decimal offsets their digit count plus
  // 1; any other style gives the column zero width.
  return m_offsetDisplay == odHex ? digits + 3 : m_offsetDisplay == odDec ? digits + 1 : 0;
}

// Columns are 0 offset, 1 marker, 2..2b+1 hex nibbles (two per byte), 2b+2 separator, then one per
// character. The low nibble of the last byte in each group is two characters wide, opening the gap
// between groups: with 4 bytes per group, column 9 is k = 7, byte 3, and (3 + 1) % 4 == 0, so it
// gets 2 * m_charWidth.
int THexEditor::columnWidth(int column) const {
  const int b = BytesPerLine();
  if (column == 0)
    return offsetColumnChars() * m_charWidth;
  if (column == 1)
    return m_showMarkerColumn ? m_charWidth : 0;
  if (column <= 2 * b + 1) {
    const int k = column - 2;
    const bool lastOfGroup = k % 2 == 1 && (k / 2 + 1) % m_bytesPerColumn == 0;
    return (lastOfGroup ? 2 : 1) * m_charWidth;
  }
  return m_charWidth;
}

// Sums the widths of all columns before `column`; this is linear in the column count, so
// paintEvent caches the sums in m_columnEdges.
int THexEditor::columnX(int column) const {
  int x = 0;
  for (int c = 0; c < column; ++c)
    x += columnWidth(c);
  return x;
}

// Byte i of a row has its high nibble at column 2 + 2i and its low nibble one column to the right.
int THexEditor::hexColumnOf(qint64 index, int nibble) const { return 2 + 2 * int(index % BytesPerLine()) + nibble; }

// The scroll value times m_rowScale gives the first visible row; see updateScrollBars.
qint64 THexEditor::TopRow() const { return qint64(verticalScrollBar()->value()) * m_rowScale; }

void THexEditor::layoutChanged() {
  updateScrollBars();
  viewport()->update();
}

void THexEditor::updateScrollBars() {
  const qint64 rows = m_model.RowCount();
  const int visible = std::max(1, viewport()->height() / m_rowHeight);
  const qint64 maxTop = std::max<qint64>(0, rows - visible);
  // QScrollBar holds int values, so very large data scrolls in steps of m_rowScale rows: maxTop =
  // 3,000,000,000 gives 3,000,000,000 / 1,073,741,823 + 1 = 3 and a range of 1,000,000,000. Below
  // INT_MAX / 2 rows the scale is 1.
  m_rowScale = std::max<qint64>(1, maxTop / (INT_MAX / 2) + 1);
  // Rounds up so the last rows stay reachable when maxTop is not a multiple of the scale.
  verticalScrollBar()->setRange(0, int(maxTop / m_rowScale + (maxTop % m_rowScale ? 1 : 0)));
  verticalScrollBar()->setPageStep(std::max(1, int(visible / m_rowScale)));
  verticalScrollBar()->setSingleStep(1);
  const int width = columnX(columnCount());
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void THexEditor::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

// Painting reads both scroll values itself, so scrolling only needs a repaint rather than moving
// viewport contents.
void THexEditor::scrollContentsBy(int, int) { viewport()->update(); }

// Gives viewport coordinates; a row above the top row gets a negative y. The character pane starts
// at column 2b + 3.
QRect THexEditor::CellRect(qint64 index, bool charPane, int nibble) const {
  const int b = BytesPerLine();
  const qint64 row = index / b;
  const int column = charPane ? 2 * b + 3 + int(index % b) : hexColumnOf(index, nibble);
  const int y = int((row - TopRow()) * m_rowHeight);
  return QRect(columnX(column) - horizontalScrollBar()->value(), y, columnWidth(column), m_rowHeight);
}

// Walks the columns, adding widths, until one contains x; points past the last column land on it.
// Points over the offset and marker columns map to the first hex column, and the row is not
// clamped to the data, which moveCaret handles later.
THexCell THexEditor::CellAt(const QPoint &point) const {
  THexCell cell;
  const int b = BytesPerLine();
  const qint64 row = TopRow() + std::max(0, point.y()) / m_rowHeight;
  const int x = point.x() + horizontalScrollBar()->value();
  int column = 0, left = 0;
  for (; column < columnCount() - 1; ++column) {
    if (x < left + columnWidth(column))
      break;
    left += columnWidth(column);
  }
  if (column < 2)
    column = 2;
  // The separator column maps to the low nibble of the row's last byte.
  if (column == 2 * b + 2) {
    cell.separator = true;
    cell.index = row * b + b - 1;
    cell.nibble = 1;
    return cell;
  }
  if (column > 2 * b + 2) {
    cell.charPane = true;
    cell.index = row * b + (column - 2 * b - 3);
  } else {
    cell.index = row * b + (column - 2) / 2;
    cell.nibble = (column - 2) % 2;
  }
  return cell;
}

// ---- painting ------------------------------------------------------------------------

QString THexEditor::RowText(qint64 row) const {
  // Builds the row as plain text: offset, two uppercase hex digits per byte (0x0a gives "0A") with
  // a space after each group, then the characters; bytes past the end of the data become spaces.
  const int b = BytesPerLine();
  const qint64 start = row * b;
  const QByteArray bytes = DataSize() > start ? m_model.Store().Bytes(start, b) : QByteArray();
  QString text = OffsetText(start, DataSize(), m_offsetDisplay, m_offsetSeparator);
  for (int i = 0; i < b; ++i) {
    text += i < bytes.size() ? QString::number(uchar(bytes[i]), 16).toUpper().rightJustified(2, QLatin1Char('0'))
                             : QStringLiteral("  ");
    if ((i + 1) % m_bytesPerColumn == 0)
      text += QLatin1Char(' ');
  }
  for (int i = 0; i < b; ++i)
    text += i < bytes.size() ? DisplayChar(uchar(bytes[i]), m_oemTranslate) : QLatin1Char(' ');
  return text;
}

void THexEditor::paintRow(QPainter &p, qint64 row, int y, const QByteArray &bytes, qint64 rowStart) {
  static const char digits[] = "0123456789ABCDEF";
  const int b = BytesPerLine();
  const int dx = -horizontalScrollBar()->value();
  const QColor fontColor = palette().color(QPalette::Text);
  // m_columnEdges and m_baseline are filled by paintEvent before it calls this, so paintRow relies
  // on being called from there.
  const std::vector<int> &xs = m_columnEdges;
  const int baseline = m_baseline;
  // Draws one cell: skips zero-width columns such as a hidden offset or marker column and cells
  // outside the viewport, fills only when the background differs from the one already painted, and
  // adds grey grid lines when m_gridLineWidth is set.
  auto cell = [&](int column, const QString &text, const QColor &bg, const QColor &fg) {
    const QRect r(xs[std::size_t(column)] + dx, y, xs[std::size_t(column) + 1] - xs[std::size_t(column)], m_rowHeight);
    if (r.width() == 0 || r.right() < 0 || r.left() > viewport()->width())
      return;
    if (bg != m_colors.Background)
      p.fillRect(r, bg);
    if (!text.isEmpty() && text != QLatin1String(" ")) {
      if (p.pen().color() != fg)
        p.setPen(fg);
      p.drawText(QPoint(r.left(), y + baseline), text);
    }
    if (m_gridLineWidth > 0) {
      p.setPen(QColor(0xC0, 0xC0, 0xC0));
      p.drawLine(r.topRight(), r.bottomRight());
      p.drawLine(r.bottomLeft(), r.bottomRight());
    }
  };
  cell(0, OffsetText(rowStart, DataSize(), m_offsetDisplay, m_offsetSeparator), m_colors.Background, m_colors.Offset);
  const int marker = m_model.MarkerOnRow(row);
  if (m_showMarkerColumn) {
    if (marker >= 0) {
      const QFont old = p.font();
      QFont small(QStringLiteral("Arial"));
      // The marker number uses three quarters of the editor's point size, rounded and at least 1;
      // a font set in pixels has no point size, so its pixel size is scaled instead.
      small.setPointSizeF(std::max(1.0, std::round(font().pointSizeF() * 0.75)));
      if (font().pointSizeF() <= 0)
        small.setPixelSize(std::max(1, int(std::lround(font().pixelSize() * 0.75))));
      p.setFont(small);
      cell(1, QString::number(marker), m_colors.PositionBackground, m_colors.PositionText);
      p.setFont(old);
    } else {
      cell(1, QString(), m_colors.Background, fontColor);
    }
  }
  for (int k = 0; k < 2 * b; ++k) {
    const int i = k / 2;
    const qint64 index = rowStart + i;
    const bool present = i < bytes.size();
    QColor bg = m_colors.Background, fg = fontColor;
    if (present && m_model.IsChanged(index)) {
      bg = m_colors.ChangedBackground;
      fg = m_colors.ChangedText;
    }
    // Hex text color follows the byte group: groups of m_bytesPerColumn bytes alternate, the first
    // using OddColumn. A selected byte takes that color as background and its complement as text.
    const bool odd = (k / (2 * m_bytesPerColumn)) % 2 == 0;
    fg = odd ? m_colors.OddColumn : m_colors.EvenColumn;
    if (present && m_model.IsSelected(index)) {
      const QColor text = fg;
      fg = complement(odd ? m_colors.OddColumn : m_colors.EvenColumn);
      bg = text;
    }
    // Even k shows the high nibble and odd k the low one: byte 0xA7 gives 'A' then '7'.
    const QString text = present ? QString(QLatin1Char(digits[(uchar(bytes[i]) >> (k % 2 ? 0 : 4)) & 15])) : QStringLiteral(" ");
    cell(2 + k, text, bg, fg);
  }
  cell(2 * b + 2, QString(), m_colors.Background, fontColor);
  for (int i = 0; i < b; ++i) {
    const qint64 index = rowStart + i;
    const bool present = i < bytes.size();
    QColor bg = m_colors.Background, fg = fontColor;
    // Character cells show changed bytes in the changed colors and selected bytes with background
    // and text swapped.
    if (present && m_model.IsChanged(index)) {
      bg = m_colors.ChangedBackground;
      fg = m_colors.ChangedText;
    }
    if (present && m_model.IsSelected(index))
      std::swap(bg, fg);
    cell(2 * b + 3 + i, present ? QString(DisplayChar(uchar(bytes[i]), m_oemTranslate)) : QStringLiteral(" "), bg, fg);
  }
}

void THexEditor::paintEvent(QPaintEvent *) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), m_colors.Background);
  p.setFont(font());
  const int b = BytesPerLine();
  const qint64 top = TopRow();
  const qint64 rows = m_model.RowCount();
  // One extra row covers a partly visible row at the bottom; last stops at the row count.
  const int visible = viewport()->height() / m_rowHeight + 1;
  const qint64 last = std::min(rows, top + visible);
  // Prefix sums of the column widths: edge c is column c's x before horizontal scrolling, and
  // paintRow reads edges c and c + 1.
  m_columnEdges.assign(std::size_t(columnCount()) + 1, 0);
  for (int c = 0; c < columnCount(); ++c)
    m_columnEdges[std::size_t(c) + 1] = m_columnEdges[std::size_t(c)] + columnWidth(c);
  const QFontMetrics fm(p.font());
  // Centers the font height in the row, plus one pixel.
  m_baseline = (m_rowHeight - fm.height()) / 2 + fm.ascent() + 1;
  // All visible bytes are read in one call and sliced per row; a row beyond the bytes read gets an
  // empty slice and paints as blanks.
  const QByteArray bytes = DataSize() > 0 ? m_model.Store().Bytes(top * b, (last - top) * b) : QByteArray();
  for (qint64 row = top; row < last; ++row) {
    const qint64 offset = (row - top) * b;
    paintRow(p, row, int((row - top) * m_rowHeight), offset < bytes.size() ? bytes.mid(offset, b) : QByteArray(), row * b);
  }
  // caret and the frame of its twin cell
  const THexCaret &caret = m_model.Caret();
  // The caret is clamped to the last byte, and to 0 for empty data, so its cells exist.
  const qint64 index = DataSize() == 0 ? 0 : std::min(caret.index, DataSize() - 1);
  // The frame surrounds the caret's twin in the other pane: for a caret in the character pane,
  // both nibbles of its byte (two characters wide); for a caret in the hex pane, its one character
  // cell.
  const QRect twin = CellRect(index, !caret.charPane, 0);
  const QRect twinFull = caret.charPane ? CellRect(index, false, 0).united(CellRect(index, false, 1)) : twin;
  const QRect frame(twinFull.left(), twinFull.top(), caret.charPane ? 2 * m_charWidth : m_charWidth, m_rowHeight);
  if (m_focusFrame) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = frame;
    option.backgroundColor = m_colors.Background;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  } else {
    p.setPen(m_colors.CursorFrame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame.adjusted(0, 0, -1, -1));
  }
  // The caret is drawn only with focus, by XOR, one character wide less a pixel at top and bottom;
  // csLeftLine narrows it to 2 pixels and csBottomLine keeps its bottom 2 pixel rows.
  if (hasFocus()) {
    QRect r = CellRect(index, caret.charPane, caret.nibble);
    r.setWidth(m_charWidth);
    r.adjust(0, 1, 0, -1);
    if (m_caretStyle == csLeftLine)
      r.setWidth(2);
    else if (m_caretStyle == csBottomLine)
      r.setTop(r.bottom() - 1);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(r, complement(m_colors.CursorFrame));
  }
}

// ---- caret, keys, mouse --------------------------------------------------------------

void THexEditor::ensureCaretVisible() {
  // Scrolls up so the caret row becomes the top, or down so it becomes the bottom visible row,
  // rounding the value up by m_rowScale so the row stays in view: with scale 1, 20 visible rows
  // and caret row 50, the value becomes 31 and rows 31 to 50 show.
  const qint64 row = m_model.Caret().index / BytesPerLine();
  const int visible = std::max(1, viewport()->height() / m_rowHeight);
  const qint64 top = TopRow();
  if (row < top)
    verticalScrollBar()->setValue(int(row / m_rowScale));
  else if (row >= top + visible)
    verticalScrollBar()->setValue(int((row - visible + 1 + m_rowScale - 1) / m_rowScale));
  const THexCaret &c = m_model.Caret();
  // Then scrolls horizontally just enough to show the caret column's left edge plus one character
  // width.
  const int x = columnX(c.charPane ? 2 * BytesPerLine() + 3 + int(c.index % BytesPerLine()) : hexColumnOf(c.index, c.nibble));
  QScrollBar *h = horizontalScrollBar();
  if (x < h->value())
    h->setValue(x);
  else if (x + m_charWidth > h->value() + viewport()->width())
    h->setValue(x + m_charWidth - viewport()->width());
  viewport()->update();
}

void THexEditor::moveCaret(qint64 index, int nibble, bool charPane, bool extend) {
  // Nothing moves in empty data. A target past the end goes to the last byte's high nibble and a
  // negative one to 0, so callers may pass unclamped indices.
  if (DataSize() == 0)
    return;
  if (index >= DataSize()) {
    index = DataSize() - 1;
    nibble = 0;
  }
  index = std::max<qint64>(index, 0);
  const qint64 old = m_model.Caret().index;
  // Extending grows the selection from the old caret position to the new index; a plain move drops
  // any selection.
  if (extend)
    m_model.ExtendSelection(old, index);
  else if (m_model.SelCount() > 0)
    m_model.ClearSelection();
  // The character pane has no nibbles, so nibble is forced to 0 there.
  m_model.SetCaret({index, charPane ? 0 : nibble, charPane});
  ensureCaretVisible();
}

// Returning false keeps Tab and Backtab from moving focus away; Qt then delivers them to
// keyPressEvent, which switches panes.
bool THexEditor::focusNextPrevChild(bool) { return false; }

void THexEditor::focusInEvent(QFocusEvent *event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void THexEditor::focusOutEvent(QFocusEvent *event) {
  QAbstractScrollArea::focusOutEvent(event);
  // Ends any drag selection, since a release may now go to another widget.
  m_mouseSelecting = false;
  viewport()->update();
}

void THexEditor::keyPressEvent(QKeyEvent *event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const int b = BytesPerLine();
  const THexCaret c = m_model.Caret();
  const qint64 size = DataSize();
  const qint64 last = std::max<qint64>(size - 1, 0);
  // Plain keys that produce no text, Shift aside, drop the selection before they move the caret.
  if (mods == Qt::NoModifier && event->key() != Qt::Key_Shift && m_model.SelCount() > 0 && event->text().isEmpty())
    m_model.ClearSelection();
  if (ctrl) {
    // Ctrl+digit jumps to the start of the marked row in the hex pane and Ctrl+Shift+digit sets
    // that marker to the caret's row; a negative target leaves the caret where it is.
    const int digit = markerDigit(event);
    if (digit >= 0 && shift) {
      m_model.SetMarker(digit, c.index / b);
      return;
    }
    if (digit >= 0) {
      const qint64 row = m_model.MarkerTarget(digit);
      if (row >= 0)
        moveCaret(row * b, 0, false, false);
      return;
    }
  }
  switch (event->key()) {
  case Qt::Key_Shift:
    return;
  case Qt::Key_Delete:
    // Only Ctrl+Delete deletes the selection; plain Delete does nothing.
    if (ctrl)
      DeleteSelection();
    return;
  case Qt::Key_Home:
    moveCaret(ctrl ? 0 : c.index / b * b, 0, c.charPane, shift);
    return;
  case Qt::Key_End:
    moveCaret(ctrl ? last : std::min(last, c.index / b * b + b - 1), 0, c.charPane, shift);
    return;
  case Qt::Key_Backspace:
  case Qt::Key_Left:
    // Backspace moves like Left and edits nothing; Ctrl+Left and Ctrl+Right are swallowed.
    if (ctrl && event->key() == Qt::Key_Left)
      return;
    // In the hex pane Left goes from the low to the high nibble of the same byte, then to the low
    // nibble of the previous byte; the character pane moves byte by byte.
    if (!c.charPane && c.nibble == 1)
      moveCaret(c.index, 0, false, shift);
    else if (c.index > 0)
      moveCaret(c.index - 1, c.charPane ? 0 : 1, c.charPane, shift);
    return;
  case Qt::Key_Right:
    if (ctrl)
      return;
    if (!c.charPane && c.nibble == 0)
      moveCaret(c.index, 1, false, shift);
    else if (c.index < last)
      moveCaret(c.index + 1, 0, c.charPane, shift);
    return;
  case Qt::Key_Up:
    if (c.index >= b)
      moveCaret(c.index - b, c.nibble, c.charPane, shift);
    return;
  case Qt::Key_Down:
    if (c.index / b + 1 < m_model.RowCount())
      moveCaret(c.index + b, c.nibble, c.charPane, shift);
    return;
  case Qt::Key_PageUp:
  case Qt::Key_PageDown: {
    const qint64 page = qint64(std::max(1, viewport()->height() / m_rowHeight)) * b;
    // PageUp keeps the column and stops in the first row. Past the last byte, PageDown goes to the
    // last byte if the target's row still exists, else to the same column in the last byte's row,
    // clipped to the last byte: b = 16, last = 99, caret 34 and a 160-byte page target 194, and if
    // that row lies beyond RowCount the caret lands on 96 + 2 = 98.
    const qint64 target = event->key() == Qt::Key_PageUp ? std::max<qint64>(c.index % b, c.index - page) : c.index + page;
    const qint64 clamped = target > last ? (target / b < m_model.RowCount() ? last : last / b * b + c.index % b) : target;
    moveCaret(std::min(clamped, last), c.nibble, c.charPane, shift);
    return;
  }
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    // Tab and Backtab both switch panes at the same byte and drop any selection.
    if (size > 0)
      moveCaret(c.index, 0, !c.charPane, false);
    return;
  default:
    break;
  }
  // Remaining keys with text and no Ctrl or Alt edit the byte under the caret.
  if (!ctrl && !(mods & Qt::AltModifier) && !event->text().isEmpty()) {
    typeCharacter(event->text());
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void THexEditor::typeCharacter(const QString &text) {
  const QChar ch = text.at(0);
  const THexCaret c = m_model.Caret();
  // Control characters and a caret past the data are ignored.
  if (c.index >= DataSize() || ch.unicode() < 32)
    return;
  const int b = BytesPerLine();
  const uchar old = uchar(m_model.Store().ByteAt(c.index));
  if (c.charPane) {
    m_model.ClearSelection();
    const int value = EncodeChar(ch, m_oemTranslate);
    // A negative EncodeChar result is taken as no byte for that character, so nothing changes.
    if (value < 0)
      return;
    m_model.ChangeByte(c.index, uchar(value));
    // The caret advances to the next byte but stays on the last one.
    if (c.index + 1 < DataSize())
      moveCaret(c.index + 1, 0, true, false);
    return;
  }
  int digit = -1;
  if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
    digit = ch.unicode() - '0';
  else if (ch >= QLatin1Char('a') && ch <= QLatin1Char('f'))
    digit = ch.unicode() - 'a' + 10;
  if (digit < 0)
    return;
  m_model.ClearSelection();
  // Typing sets one nibble and keeps the other: old byte 0x3C with '7' gives 0x7C on the high
  // nibble and 0x37 on the low one.
  const uchar value = c.nibble == 0 ? uchar((digit << 4) | (old & 0x0F)) : uchar((old & 0xF0) | digit);
  m_model.ChangeByte(c.index, value);
  // After the high nibble the caret moves to the low nibble; after the low nibble to the next
  // byte, unless it is the last.
  if (c.nibble == 0)
    moveCaret(c.index, 1, false, false);
  else if (c.index + 1 < DataSize())
    moveCaret(c.index + 1, 0, false, false);
  Q_UNUSED(b);
}

void THexEditor::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  m_model.ClearSelection();
  // A double click places the caret without starting a drag selection.
  m_mouseSelecting = event->type() != QEvent::MouseButtonDblClick;
  const THexCell cell = CellAt(event->position().toPoint());
  // A click on the separator lands on the row's last byte, low nibble.
  if (cell.separator)
    moveCaret(cell.index, 1, false, false);
  else
    moveCaret(cell.index, cell.nibble, cell.charPane, false);
}

void THexEditor::mouseMoveEvent(QMouseEvent *event) {
  if (!m_mouseSelecting || !(event->buttons() & Qt::LeftButton))
    return;
  const THexCell cell = CellAt(event->position().toPoint());
  // Dragging extends the selection from the current caret; over the separator the caret stays in
  // the hex pane.
  moveCaret(cell.index, cell.nibble, cell.separator ? false : cell.charPane, true);
}

void THexEditor::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton)
    m_mouseSelecting = false;
  QAbstractScrollArea::mouseReleaseEvent(event);
}

// ---- THexToCanvas --------------------------------------------------------------------

THexToCanvas::THexToCanvas() {
  Font = QFont(QStringLiteral("Courier"), 12);
  Font.setStyleHint(QFont::TypeWriter);
}

// Copies the editor's font and layout into Format; a hex byte field, its space separator and a
// shown character field are fixed for printing.
void THexToCanvas::SyncFromEditor() {
  if (!m_editor)
    return;
  Font = m_editor->font();
  Format.bytesPerColumn = m_editor->BytesPerColumn();
  Format.offsetSeparator = m_editor->OffsetSeparator();
  Format.offsetDisplay = m_editor->OffsetDisplay();
  Format.bytesPerLine = m_editor->BytesPerLine();
  Format.memFieldDisplay = odHex;
  Format.memFieldSeparator = QLatin1Char(' ');
  Format.displayCharField = true;
  Format.charFieldSeparator = QChar();
  Format.oem = m_editor->OEMTranslate();
}

// Draws one page from firstIndex and returns the first byte it did not print, which the next
// page's call takes as firstIndex; with no editor or no bytes per line it returns the largest
// qint64 instead.
qint64 THexToCanvas::PrintPage(QPainter &painter, qint64 firstIndex, const QString &footer, const QString &header,
                               qint64 lastIndex) {
  if (!m_editor || Format.bytesPerLine <= 0)
    return std::numeric_limits<qint64>::max();
  const THexStore &store = m_editor->Model().Store();
  // lastIndex is clamped to the last byte; an empty range returns firstIndex unchanged and draws
  // nothing.
  lastIndex = std::min(lastIndex, store.Size() - 1);
  if (lastIndex < firstIndex)
    return firstIndex;
  // Each line holds up to bytesPerLine bytes but never reads past lastIndex.
  auto lineAt = [&](qint64 start) {
    return BuildPrintLine(Format, start, store.Bytes(start, std::min<qint64>(Format.bytesPerLine, lastIndex + 1 - start)),
                          store.Size());
  };
  QString line = lineAt(firstIndex);
  const QFont saved = painter.font();
  QFont font = Font;
  // A pixel-sized font is converted at 0.75 points per pixel.
  if (font.pointSizeF() <= 0)
    font.setPointSizeF(std::max(1, font.pixelSize()) * 0.75);
  const int width = PrintRight - PrintLeft;
  // Measured in logical pixels and drawn scaled to the device: one layout for screen, printer and PDF.
  auto textWidth = [&] { return QFontMetrics(font, print::LogicalDevice()).horizontalAdvance(line); };
  // The first line alone sets the size: StretchToFit grows it to fill the width, up to 500 points,
  // then both modes shrink it one point at a time until it fits, down to 1.
  if (StretchToFit)
    while (textWidth() < width && font.pointSizeF() < 500)
      font.setPointSizeF(font.pointSizeF() + 1);
  if (StretchToFit || ShrinkToFit)
    while (textWidth() > width && font.pointSizeF() > 1)
      font.setPointSizeF(font.pointSizeF() - 1);
  painter.setFont(print::FontForDevice(font, painter.device()));
  const QFontMetrics fm(font, print::LogicalDevice());
  // Line spacing is 1.2 font heights and at least one pixel more: height 10 gives 12, height 2
  // gives lround(2.4) = 2, raised to 3.
  int lineHeight = int(std::lround(1.2 * fm.height()));
  if (lineHeight == fm.height())
    ++lineHeight;
  int y = PrintTop;
  if (!header.isEmpty()) {
    painter.drawText(PrintLeft, y + fm.ascent(), header);
    y += lineHeight;
  }
  // A footer reserves the page's last line.
  const int bottom = footer.isEmpty() ? PrintBottom : PrintBottom - lineHeight;
  while (y + lineHeight <= bottom) {
    painter.drawText(PrintLeft, y + fm.ascent(), line);
    firstIndex += Format.bytesPerLine;
    y += lineHeight;
    // Past the last byte, firstIndex becomes lastIndex + 1, marking the range finished.
    if (firstIndex > lastIndex) {
      firstIndex = lastIndex + 1;
      break;
    }
    line = lineAt(firstIndex);
  }
  if (!footer.isEmpty())
    painter.drawText(PrintLeft, bottom + fm.ascent(), footer);
  painter.setFont(saved);
  return firstIndex;
}

} // namespace tarnwick::previews
