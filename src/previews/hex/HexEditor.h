/*
 * Declares a scrollable widget that draws a THexModel's bytes as an offset, marker, hex and
 * character grid. The editing wrappers pass each change to the model and then call layoutChanged,
 * so the scroll range and the painted rows follow the new data size. Setters that only change
 * painting call viewport()->update(), while setters that change geometry are defined out of line.
 * THexToCanvas keeps a guarded pointer to an editor and its own font and line format, and
 * SyncFromEditor refreshes them before pages are drawn through PrintPage.
 */
#pragma once
// THexEditor: the byte grid (offset, marker, hex digits, characters) over a THexModel.
// THexToCanvas: renders the same bytes as text lines onto a painter, for printing.

#include "previews/hex/core/HexModel.h"
#include "previews/hex/core/HexText.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPointer>

#include <vector>

class QPainter;

namespace tarnwick::previews {

// The order of the enumerators fixes the values 0, 1 and 2 that the form's caret menu turns back
// into a style with TCaretStyle(v), so reordering them changes what each menu item selects.
enum TCaretStyle { csFull, csLeftLine, csBottomLine };

// These defaults apply until SetColors replaces the whole set. The form overrides several of them,
// for example PositionText and Offset.
struct TColors {
  QColor Background = Qt::white;
  QColor PositionBackground = QColor(0x80, 0, 0);
  QColor PositionText = Qt::white;
  QColor ChangedBackground = QColor(0xFF, 0xFF, 0xA8);
  QColor ChangedText = QColor(0x80, 0, 0);
  QColor CursorFrame = QColor(0, 0, 0x80);
  QColor Offset = Qt::black;
  QColor OddColumn = QColor(0, 0, 0xFF);
  QColor EvenColumn = QColor(0, 0, 0x80);
};

// One cell of the grid: a byte in the hex pane (with its nibble) or the character pane.
struct THexCell {
  // Byte offset in the data. It starts at -1, which lies outside every offset the data can have.
  qint64 index = -1;
  // Which hex digit of the byte the cell covers, in the same sense as CellRect's nibble parameter.
  int nibble = 0;
  bool charPane = false;
  bool separator = false;
};

class THexEditor : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit THexEditor(QWidget *parent = nullptr);

  // Edits made directly through this reference skip layoutChanged. The form uses it only for reads
  // such as BufferFromFile and ChangedOnDisk.
  THexModel &Model() { return m_model; }
  const THexModel &Model() const { return m_model; }

  bool LoadFromFile(const QString &fileName);
  bool SaveToFile(const QString &fileName);
  // Each editing wrapper from here on forwards to the model first and then relayouts, so scroll
  // bars and rows never lag behind the data size.
  void NewFile(const QString &name) { m_model.NewFile(name); layoutChanged(); }

  qint64 DataSize() const { return m_model.DataSize(); }
  QString FileName() const { return m_model.FileName(); }
  bool Modified() const { return m_model.Modified(); }
  bool ReadOnlyFile() const { return m_model.ReadOnlyFile(); }
  bool CanUndo() const { return m_model.CanUndo(); }
  QString UndoDescription() const { return m_model.UndoDescription(); }
  qint64 CursorPosition() const { return m_model.CursorPosition(); }
  qint64 SelStart() const { return m_model.SelStart(); }
  qint64 SelEnd() const { return m_model.SelEnd(); }
  qint64 SelCount() const { return m_model.SelCount(); }
  void SetSelStart(qint64 index);
  void SetSelEnd(qint64 index);
  void Undo() { m_model.Undo(); layoutChanged(); }
  void DeleteSelection() { m_model.DeleteSelection(); layoutChanged(); }
  void ReplaceSelection(const QByteArray &data) { m_model.ReplaceSelection(data); layoutChanged(); }
  void InsertBuffer(const QByteArray &data, qint64 pos) { m_model.InsertBuffer(data, pos); layoutChanged(); }
  void AppendBuffer(const QByteArray &data) { m_model.AppendBuffer(data); layoutChanged(); }
  // The form calls this with origin 0 and an absolute offset for Goto, and with origin 1 and a
  // signed amount for Jump. Only Goto passes strict, and it reports a false result as an invalid
  // position.
  bool GotoPosition(qint64 pos, int origin, bool strict);

  // Published properties.
  int BytesPerLine() const { return m_model.BytesPerLine(); }
  void SetBytesPerLine(int value);
  int BytesPerColumn() const { return m_bytesPerColumn; }
  void SetBytesPerColumn(int value); // 1..256, else ignored
  TOffsetDisplayStyle OffsetDisplay() const { return m_offsetDisplay; }
  void SetOffsetDisplay(TOffsetDisplayStyle style);
  QChar OffsetSeparator() const { return m_offsetSeparator; }
  void SetOffsetSeparator(QChar c) { m_offsetSeparator = c; viewport()->update(); }
  TCaretStyle CaretStyle() const { return m_caretStyle; }
  void SetCaretStyle(TCaretStyle style) { m_caretStyle = style; viewport()->update(); }
  bool FocusFrame() const { return m_focusFrame; }
  void SetFocusFrame(bool on) { m_focusFrame = on; viewport()->update(); }
  bool ShowMarkerColumn() const { return m_showMarkerColumn; }
  void SetShowMarkerColumn(bool on);
  bool OEMTranslate() const { return m_oemTranslate; }
  void SetOEMTranslate(bool on) { m_oemTranslate = on; viewport()->update(); }
  bool CreateBackup() const { return m_createBackup; }
  // The backup settings repaint nothing, because they matter only when saving.
  void SetCreateBackup(bool on) { m_createBackup = on; }
  QString BackupExtension() const { return m_backupExtension; }
  void SetBackupExtension(const QString &extension) { m_backupExtension = extension; }
  const TColors &Colors() const { return m_colors; }
  void SetColors(const TColors &colors);
  int GridLineWidth() const { return m_gridLineWidth; }
  void SetGridLineWidth(int width) { m_gridLineWidth = width; viewport()->update(); }
  void SetEditorFont(const QFont &font);

  // Layout facts (for tests and the host).
  int CharWidth() const { return m_charWidth; }
  int RowHeight() const { return m_rowHeight; }
  qint64 TopRow() const;
  // The cell under a viewport point.
  THexCell CellAt(const QPoint &point) const;
  // The rectangle of a byte's cell in the viewport (hex pane: of the nibble).
  QRect CellRect(qint64 index, bool charPane, int nibble = 0) const;
  // The text of the offset, hex and character cells of a row, as painted.
  QString RowText(qint64 row) const;

Q_SIGNALS:
  void StateChanged();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  bool focusNextPrevChild(bool next) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  void layoutChanged();
  void updateScrollBars();
  void postStateChanged();
  void moveCaret(qint64 index, int nibble, bool charPane, bool extend);
  void ensureCaretVisible();
  void typeCharacter(const QString &text);
  int columnX(int column) const;
  int columnWidth(int column) const;
  // For 16 bytes per line this gives 3 * 16 + 3 = 51 columns, which sizes the m_columnEdges used
  // while painting.
  int columnCount() const { return 3 * BytesPerLine() + 3; }
  int offsetColumnChars() const;
  int hexColumnOf(qint64 index, int nibble) const;
  void paintRow(QPainter &p, qint64 row, int y, const QByteArray &bytes, qint64 rowStart);

  THexModel m_model;
  int m_bytesPerColumn = 2;
  TOffsetDisplayStyle m_offsetDisplay = odHex;
  QChar m_offsetSeparator = QLatin1Char(':');
  TCaretStyle m_caretStyle = csFull;
  bool m_focusFrame = true;
  bool m_showMarkerColumn = true;
  bool m_oemTranslate = false;
  bool m_createBackup = true;
  QString m_backupExtension = QStringLiteral(".bak");
  TColors m_colors;
  int m_gridLineWidth = 0;
  int m_charWidth = 8, m_rowHeight = 16;
  bool m_mouseSelecting = false;
  bool m_statePending = false;
  qint64 m_rowScale = 1; // rows per scroll bar step when the rows exceed an int
  std::vector<int> m_columnEdges; // left edge of every column while painting
  int m_baseline = 0;
};

// The form calls SyncFromEditor before each print and then hands this object to THexPrintPages,
// which draws every page through PrintPage.
class THexToCanvas {
public:
  THexToCanvas();
  void SetHexEditor(THexEditor *editor) { m_editor = editor; }
  THexEditor *HexEditor() const { return m_editor; }
  void SyncFromEditor();
  // Draws one page; returns the index of the first byte not drawn.
  qint64 PrintPage(QPainter &painter, qint64 firstIndex, const QString &footer, const QString &header, qint64 lastIndex);

  QFont Font;
  THexLineFormat Format;
  // The form turns ShrinkToFit off and leaves StretchToFit on.
  bool ShrinkToFit = true;
  bool StretchToFit = true;
  int PrintTop = 0, PrintLeft = 0, PrintBottom = 0, PrintRight = 0;

private:
  // QPointer becomes null if the editor widget is destroyed, so the printer never follows a
  // dangling editor.
  QPointer<THexEditor> m_editor;
};

} // namespace tarnwick::previews
