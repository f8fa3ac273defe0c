#pragma once
// The one-step undo of the last copy, move or rename: what was actually written, and how
// to take it back.

#include "explorer/core/FileOperation.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tarnwick::explorer {

enum TUndoKind { ukNothing = 0, ukCopy = 1, ukMove = 2, ukRename = 3 };

struct TUndoRecord {
  int UndoKind = ukNothing;
  std::vector<TWrittenItem> Written; // copy and move: the items the operation wrote
  QByteArray UndoFrom, UndoTo;       // rename

  void Clear() { *this = {}; }
  // The destinations in order (what the lists lose on undo).
  std::vector<QByteArray> CopyDestinations() const;
};

// The Undo menu caption and the Undo button hint for a kind.
QString UndoCaption(int kind);
QString UndoHint(int kind);

// Records a finished copy or move; false (and the record untouched) when it wrote nothing.
bool RecordTransfer(TUndoRecord &record, TTransfer kind, const TFileOpResult &result);

// Takes the last operation back: a copy's new items go to the trash (items that replaced a
// file stay: the file they replaced is gone), moved items go back where they came from, a
// rename is reversed without replacing anything. The record is cleared when every item
// went back; otherwise it keeps what is left.
TFileOpResult RunUndo(TUndoRecord &record, const TFileOpCallbacks &callbacks = {});

} // namespace tarnwick::explorer
