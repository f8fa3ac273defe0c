#pragma once
// The hex editor's state without a window: the byte store, caret, selection, changed marks,
// markers and the undo log, with the edits and their rules.

#include "previews/hex/core/HexFind.h"
#include "previews/hex/core/HexStore.h"

#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <set>
#include <stdexcept>

namespace tarnwick::previews {

// An error raised by an invalid argument; its message is shown to the user.
class THexError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum THexUndoKind { ukByteChanged = 0, ukBytesRemoved = 1, ukBufferInserted = 2, ukSelectionReplaced = 3, ukBufferAppended = 4 };

struct THexCaret {
  qint64 index = 0;
  int nibble = 0; // 0 high, 1 low (hex pane)
  bool charPane = false;
  bool operator==(const THexCaret &) const = default;
};

struct THexUndoRecord {
  THexUndoKind kind = ukByteChanged;
  bool changedBit = false; // kind 0: the byte's changed mark before the edit
  bool modified = false;
  THexCaret caret;
  qint64 selStart = -1, selEnd = -1, selAnchor = -1;
  qint64 position = 0;
  qint64 count = 0;
  qint64 replacedLength = 0;
  char oldByte = 0;         // kind 0
  THexPieceList removed;    // kinds 1 and 3: the pieces taken out
};

class THexUndoLog {
public:
  static constexpr int MaxRecords = 100;
  void Push(THexUndoRecord record);
  bool CanUndo() const { return !m_records.empty(); }
  QString UndoDescription() const;
  THexUndoRecord Pop();
  void Clear() { m_records.clear(); }
  int Count() const { return int(m_records.size()); }

private:
  std::deque<THexUndoRecord> m_records;
};

QString UndoDescriptionOf(THexUndoKind kind);

class THexModel {
public:
  THexModel();

  // Loading and saving.
  bool LoadFromFile(const QString &fileName, qint64 snapshotLimit = THexStore::kSnapshotLimit);
  // `backupExtension` is used when `createBackup`, the buffer is modified and the name is the
  // file's own. On failure `Modified` and the store are unchanged.
  bool SaveToFile(const QString &fileName, bool createBackup = true, const QString &backupExtension = QStringLiteral(".bak"));
  void NewFile(const QString &name);
  // The file changed on disk since it was loaded or saved.
  bool ChangedOnDisk() const;
  // The bytes read from the file are no longer what was loaded (it was rewritten in place).
  bool SourceChanged() const { return m_store.SourceChanged(); }

  qint64 DataSize() const { return m_store.Size(); }
  const THexStore &Store() const { return m_store; }
  QString FileName() const { return m_fileName; }
  bool Modified() const { return m_modified; }
  bool ReadOnlyFile() const { return m_readOnlyFile; }
  bool CanUndo() const { return m_undo.CanUndo(); }
  QString UndoDescription() const { return m_undo.UndoDescription(); }
  int UndoCount() const { return m_undo.Count(); }

  // Layout facts the model needs (rows for markers and moves).
  int BytesPerLine() const { return m_bytesPerLine; }
  // Raises "Invalid BytesPerLine argument" outside 1..256; keeps caret and selection.
  void SetBytesPerLine(int value);
  qint64 RowCount() const;

  // Caret and selection.
  const THexCaret &Caret() const { return m_caret; }
  void SetCaret(const THexCaret &caret) { m_caret = caret; notify(); }
  qint64 CursorPosition() const;
  qint64 SelStart() const;
  qint64 SelEnd() const;
  qint64 SelCount() const;
  qint64 SelectionStart() const { return m_selStart; }
  qint64 SelectionEnd() const { return m_selEnd; }
  qint64 SelectionAnchor() const { return m_selAnchor; }
  void SetSelStart(qint64 index);
  void SetSelEnd(qint64 index);
  void ClearSelection();
  // Extends the selection from the anchor (set to `from` when none) to `to`.
  void ExtendSelection(qint64 from, qint64 to);
  bool IsSelected(qint64 index) const { return m_selStart >= 0 && index >= m_selStart && index <= m_selEnd; }
  bool IsChanged(qint64 index) const { return m_changed.count(index) != 0; }

  // Bytes.
  QByteArray BufferFromFile(qint64 pos, qint64 count) const;
  // Overwrites one byte as typing does: no change records nothing.
  bool ChangeByte(qint64 index, uchar value);
  void InsertBuffer(const QByteArray &data, qint64 pos);
  void ReplaceSelection(const QByteArray &data);
  void AppendBuffer(const QByteArray &data);
  void DeleteSelection();
  void Undo();
  void ClearUndo();

  qint64 Find(const QByteArray &pattern, bool toOem, bool oemTranslate, bool ignoreCase, qint64 lastIndex,
              qint64 startIndex, const THexSearchControl &control = {}) const;
  bool GotoPosition(qint64 pos, int origin, bool strict);

  // Markers: row numbers, -1 unset.
  qint64 Marker(int index) const { return m_markers[std::size_t(index)]; }
  void SetMarker(int index, qint64 row);
  // The row of marker `index` (the caret's row when unset); a marker past the rows is cleared
  // and -1 returned.
  qint64 MarkerTarget(int index);
  // The lowest-numbered marker on `row`, or -1.
  int MarkerOnRow(qint64 row) const;

  // Called after every change of state the host shows.
  std::function<void()> StateChanged;

private:
  bool record(THexUndoRecord record);
  THexUndoRecord baseRecord(THexUndoKind kind, qint64 position, qint64 count) const;
  void cutChanged(qint64 from);
  void selectRange(qint64 from, qint64 to);
  void notify();

  THexStore m_store;
  QString m_fileName = QStringLiteral("Untitled");
  bool m_modified = false;
  bool m_readOnlyFile = true;
  int m_bytesPerLine = 16;
  THexCaret m_caret;
  qint64 m_selStart = -1, m_selEnd = -1, m_selAnchor = -1;
  std::set<qint64> m_changed;
  std::array<qint64, 10> m_markers;
  THexUndoLog m_undo;
};

} // namespace tarnwick::previews
