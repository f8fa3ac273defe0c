/*
 * Holds the hex editor's document state on top of a THexStore: the bytes, the set of changed
 * offsets, the caret, a selection, ten row markers and a bounded undo log. The selection is kept
 * as an anchor plus an ordered start and end. Each edit first builds an undo record from the
 * current state and passes it to record(), which also sets the modified flag. Only after that does
 * the edit change the store, drop the change marks from the edited offset on, and call notify(),
 * which fires the StateChanged callback. Undo reverses the store change and restores the saved
 * caret, selection and modified flag. Loading, creating and saving clear the undo log.
 */
#include "previews/hex/core/HexModel.h"

#include "previews/hex/core/HexCodePage.h"
#include "previews/hex/core/HexFind.h"

#include <QFileInfo>

#include <algorithm>

namespace tarnwick::previews {

// ---- undo log ------------------------------------------------------------------------

QString UndoDescriptionOf(THexUndoKind kind) {
  switch (kind) {
  case ukByteChanged: return QStringLiteral("Byte changed");
  case ukBytesRemoved: return QStringLiteral("Byte(s) removed");
  case ukBufferInserted: return QStringLiteral("Insert Buffer");
  case ukSelectionReplaced: return QStringLiteral("Replace selection");
  case ukBufferAppended: return QStringLiteral("Append buffer");
  }
  return {};
}

void THexUndoLog::Push(THexUndoRecord record) {
  // When the log is full the oldest record is dropped, so at most MaxRecords edits can be undone.
  if (m_records.size() >= MaxRecords)
    m_records.pop_front();
  m_records.push_back(std::move(record));
}

QString THexUndoLog::UndoDescription() const {
  return m_records.empty() ? QStringLiteral("No Undo") : UndoDescriptionOf(m_records.back().kind);
}

// The log must not be empty; Undo checks CanUndo before it calls this.
THexUndoRecord THexUndoLog::Pop() {
  THexUndoRecord r = std::move(m_records.back());
  m_records.pop_back();
  return r;
}

// ---- model ---------------------------------------------------------------------------

THexModel::THexModel() { m_markers.fill(-1); }

void THexModel::notify() {
  if (StateChanged)
    StateChanged();
}

bool THexModel::LoadFromFile(const QString &fileName, qint64 snapshotLimit) {
  const bool opened = m_store.Open(fileName, snapshotLimit);
  // A file that fails to open counts as read-only, and in that case m_fileName keeps its earlier
  // value.
  m_readOnlyFile = !opened || !m_store.Writable();
  m_undo.Clear();
  m_changed.clear();
  m_selStart = m_selEnd = m_selAnchor = -1;
  m_modified = false;
  m_caret = {};
  if (opened)
    m_fileName = fileName;
  notify();
  return opened;
}

void THexModel::NewFile(const QString &name) {
  m_store.Clear();
  // A new document starts empty and read-only; a successful save clears the read-only flag.
  m_readOnlyFile = true;
  m_undo.Clear();
  m_changed.clear();
  m_selStart = m_selEnd = m_selAnchor = -1;
  m_modified = false;
  m_caret = {};
  m_fileName = name;
  notify();
}

bool THexModel::ChangedOnDisk() const {
  const THexDiskStamp &opened = m_store.OpenedStamp();
  // Without a valid stamp taken at open time, the file never counts as changed on disk.
  return opened.valid && !(THexStore::StampOf(m_fileName) == opened);
}

bool THexModel::SaveToFile(const QString &fileName, bool createBackup, const QString &backupExtension) {
  // A backup is made only when modified data is saved over the same existing file, and a failed
  // backup stops the save before anything is written.
  if (createBackup && m_modified && fileName == m_fileName && QFileInfo::exists(fileName) &&
      !MakeBackup(fileName, BackupNameOf(fileName, backupExtension)))
    return false;
  if (!m_store.SaveTo(fileName))
    return false;
  m_changed.clear();
  m_modified = false;
  m_readOnlyFile = false;
  m_fileName = fileName;
  m_undo.Clear();
  notify();
  return true;
}

void THexModel::SetBytesPerLine(int value) {
  if (value < 1 || value > 256)
    throw THexError("Invalid BytesPerLine argument");
  m_bytesPerLine = value;
  notify();
}

// Ceiling division with at least one row; 33 bytes at 16 per line gives 3 rows, and an empty file
// gives 1.
qint64 THexModel::RowCount() const { return std::max<qint64>(1, (DataSize() + m_bytesPerLine - 1) / m_bytesPerLine); }

qint64 THexModel::CursorPosition() const {
  // The caret index is clamped into [0, size - 1], and an empty file gives 0.
  return DataSize() == 0 ? 0 : std::clamp<qint64>(m_caret.index, 0, DataSize() - 1);
}

// Without an anchor, both selection ends report the caret index.
qint64 THexModel::SelStart() const { return m_selAnchor >= 0 ? m_selAnchor : m_caret.index; }

qint64 THexModel::SelEnd() const {
  if (m_selAnchor < 0)
    return m_caret.index;
  // The end returned is the side away from the anchor. With anchor 9 and range [4,9], SelStart is
  // 9 and SelEnd is 4.
  return m_selAnchor == m_selEnd ? m_selStart : m_selEnd;
}

// The count is inclusive, so the range [4,9] holds 6 bytes.
qint64 THexModel::SelCount() const { return m_selStart >= 0 ? m_selEnd - m_selStart + 1 : 0; }

void THexModel::ClearSelection() {
  m_selStart = m_selEnd = m_selAnchor = -1;
  notify();
}

void THexModel::selectRange(qint64 from, qint64 to) {
  m_selAnchor = from;
  m_selStart = std::min(from, to);
  m_selEnd = std::max(from, to);
}

void THexModel::ExtendSelection(qint64 from, qint64 to) {
  // An existing anchor is kept, so repeated extensions grow from the same point; from is used only
  // when no anchor is set.
  selectRange(m_selAnchor >= 0 ? m_selAnchor : from, to);
  notify();
}

void THexModel::SetSelStart(qint64 index) {
  if (index < 0 || index >= DataSize())
    throw THexError("Invalid SelStart");
  m_selStart = m_selEnd = m_selAnchor = -1;
  m_caret.index = index;
  m_caret.nibble = 0;
  notify();
}

void THexModel::SetSelEnd(qint64 index) {
  if (index < 0 || index >= DataSize())
    throw THexError("Invalid SelEnd");
  // The anchor is the caret before the move, so the selection runs from the old caret to index.
  const qint64 anchor = CursorPosition();
  selectRange(anchor, index);
  m_caret.index = index;
  m_caret.nibble = 0;
  notify();
}

QByteArray THexModel::BufferFromFile(qint64 pos, qint64 count) const {
  if (pos < 0 || pos >= DataSize())
    throw THexError("Invalid BufferFromFile argument");
  return m_store.Bytes(pos, count);
}

// Insertions and removals shift the offset of every later byte, so change marks from that point on
// are dropped.
void THexModel::cutChanged(qint64 from) { m_changed.erase(m_changed.lower_bound(from), m_changed.end()); }

THexUndoRecord THexModel::baseRecord(THexUndoKind kind, qint64 position, qint64 count) const {
  THexUndoRecord r;
  r.kind = kind;
  r.modified = m_modified;
  r.caret = m_caret;
  r.selStart = m_selStart;
  r.selEnd = m_selEnd;
  r.selAnchor = m_selAnchor;
  r.position = position;
  r.count = count;
  return r;
}

bool THexModel::record(THexUndoRecord r) {
  // Edits on empty data are refused except inserts and appends, and a refused record also cancels
  // the edit itself.
  if (DataSize() == 0 && r.kind != ukBufferInserted && r.kind != ukBufferAppended)
    return false;
  m_undo.Push(std::move(r));
  m_modified = true;
  return true;
}

bool THexModel::ChangeByte(qint64 index, uchar value) {
  const int old = m_store.ByteAt(index);
  // A negative ByteAt result also rejects the change, and writing the value already there logs
  // nothing.
  if (index < 0 || index >= DataSize() || old < 0 || old == int(value))
    return false;
  THexUndoRecord r = baseRecord(ukByteChanged, index, 1);
  // Remembers whether the byte was already marked, so Undo restores the mark exactly instead of
  // always clearing it.
  r.changedBit = IsChanged(index);
  r.oldByte = char(old);
  if (!record(std::move(r)))
    return false;
  m_store.Overwrite(index, char(value));
  m_changed.insert(index);
  notify();
  return true;
}

void THexModel::InsertBuffer(const QByteArray &data, qint64 pos) {
  if (data.isEmpty() || pos < 0 || pos > DataSize())
    return;
  if (!record(baseRecord(ukBufferInserted, pos, data.size())))
    return;
  m_store.Insert(pos, data);
  cutChanged(pos);
  // When the insert is at the caret, the new bytes become selected; 3 bytes inserted at 10 select
  // [10,12].
  if (m_caret.index == pos)
    selectRange(pos, pos + data.size() - 1);
  notify();
}

void THexModel::ReplaceSelection(const QByteArray &data) {
  if (SelCount() == 0) {
    // Without a selection this is an insert at the caret, capped to the end of the data.
    InsertBuffer(data, std::min(SelStart(), DataSize()));
    return;
  }
  const qint64 start = m_selStart, length = SelCount();
  THexUndoRecord r = baseRecord(ukSelectionReplaced, start, data.size());
  r.replacedLength = length;
  // The bytes to be removed are captured before the store changes, so Undo can put them back.
  r.removed = m_store.Extract(start, length);
  if (!record(std::move(r)))
    return;
  m_store.Remove(start, length);
  m_store.Insert(start, data);
  cutChanged(start);
  m_selStart = m_selEnd = m_selAnchor = -1;
  if (m_caret.index == start && !data.isEmpty())
    selectRange(start, start + data.size() - 1);
  // Keeps the caret inside the data after its length has changed.
  m_caret.index = std::clamp<qint64>(m_caret.index, 0, std::max<qint64>(DataSize() - 1, 0));
  notify();
}

void THexModel::AppendBuffer(const QByteArray &data) {
  if (data.isEmpty())
    return;
  const qint64 old = DataSize();
  if (!record(baseRecord(ukBufferAppended, old, data.size())))
    return;
  m_store.Insert(old, data);
  m_caret.index = old;
  m_caret.nibble = 0;
  // The appended bytes become the selection, with the caret on their first byte.
  selectRange(old, DataSize() - 1);
  notify();
}

void THexModel::DeleteSelection() {
  if (DataSize() == 0)
    return;
  // With no selection, the byte under the caret is deleted.
  const qint64 start = SelCount() > 0 ? m_selStart : CursorPosition();
  const qint64 count = SelCount() > 0 ? SelCount() : 1;
  THexUndoRecord r = baseRecord(ukBytesRemoved, start, count);
  r.removed = m_store.Extract(start, count);
  if (!record(std::move(r)))
    return;
  m_store.Remove(start, count);
  cutChanged(start);
  // The caret stays at the removal point unless that point is now past the end; deleting the last
  // of 10 bytes moves it to 8.
  m_caret.index = std::min(start, std::max<qint64>(DataSize() - 1, 0));
  m_caret.nibble = 0;
  m_selStart = m_selEnd = m_selAnchor = -1;
  notify();
}

void THexModel::Undo() {
  if (!m_undo.CanUndo())
    return;
  THexUndoRecord r = m_undo.Pop();
  switch (r.kind) {
  case ukByteChanged:
    m_store.Overwrite(r.position, r.oldByte);
    if (r.changedBit)
      m_changed.insert(r.position);
    else
      m_changed.erase(r.position);
    break;
  case ukBytesRemoved:
    // Puts back the bytes that Extract saved, at the same offset.
    m_store.InsertPieces(r.position, r.removed);
    break;
  case ukBufferInserted:
    m_store.Remove(r.position, r.count);
    break;
  case ukSelectionReplaced:
    m_store.Remove(r.position, r.count);
    m_store.InsertPieces(r.position, r.removed);
    break;
  case ukBufferAppended:
    // An append is undone by cutting the data back to the old size, which was recorded as the
    // position.
    m_store.Truncate(r.position);
    break;
  }
  // Undoing a single-byte change leaves later marks alone, but every other kind shifted offsets,
  // so marks from the position on are dropped.
  if (r.kind != ukByteChanged)
    cutChanged(r.position);
  m_caret = r.caret;
  m_selStart = r.selStart;
  m_selEnd = r.selEnd;
  m_selAnchor = r.selAnchor;
  m_modified = r.modified;
  notify();
}

void THexModel::ClearUndo() {
  m_undo.Clear();
  notify();
}

qint64 THexModel::Find(const QByteArray &pattern, bool toOem, bool oemTranslate, bool ignoreCase, qint64 lastIndex,
                       qint64 startIndex, const THexSearchControl &control) const {
  // Only with both flags set is the pattern turned from ANSI into OEM bytes; startIndex and
  // lastIndex are passed in FindBytes' own order.
  const QByteArray searched = toOem && oemTranslate ? AnsiToOem(pattern) : pattern;
  return FindBytes(m_store, searched, ignoreCase, startIndex, lastIndex, control);
}

bool THexModel::GotoPosition(qint64 pos, int origin, bool strict) {
  if (DataSize() == 0)
    return false;
  // Origin 0 is absolute, 1 is relative to the caret, 2 is relative to the last byte, and any
  // other value keeps the caret. With origin 2, pos -1 on 100 bytes targets 98.
  qint64 target = origin == 0 ? pos : origin == 1 ? pos + CursorPosition() : origin == 2 ? pos + DataSize() - 1 : CursorPosition();
  if (target < 0 || target >= DataSize()) {
    // Strict mode rejects a target out of range; otherwise the target is clamped into the data.
    if (strict)
      return false;
    target = std::clamp<qint64>(target, 0, DataSize() - 1);
  }
  // SetSelStart clears the selection, moves the caret and resets the nibble to 0.
  SetSelStart(target);
  return true;
}

void THexModel::SetMarker(int index, qint64 row) {
  // index is not checked here, so callers must pass 0 to 9.
  m_markers[std::size_t(index)] = row;
  notify();
}

qint64 THexModel::MarkerTarget(int index) {
  qint64 &row = m_markers[std::size_t(index)];
  // An unset marker targets the caret's row instead.
  if (row < 0)
    return CursorPosition() / m_bytesPerLine;
  // A marker past the last row is cleared, observers are notified, and -1 is returned.
  if (row >= RowCount()) {
    row = -1;
    notify();
    return -1;
  }
  return row;
}

int THexModel::MarkerOnRow(qint64 row) const {
  // When several markers share a row, the lowest-numbered one is returned.
  for (int i = 0; i < 10; ++i)
    if (m_markers[std::size_t(i)] == row)
      return i;
  return -1;
}

} // namespace tarnwick::previews
