/*
 * Keeps one undo step for file operations and plays it back. RecordTransfer fills a TUndoRecord
 * from a finished copy or move. RunUndo reverses the step: it trashes copies, moves items back, or
 * reverses a rename. It then checks the disk and trims the record to the items that did not go
 * back, so the record is the state shared between the two calls.
 */
#include "explorer/core/UndoRecord.h"

#include <QFile>

#include <sys/stat.h>

namespace tarnwick::explorer {

namespace {
// lstat, not stat, so the link itself is checked: a symbolic link counts as present even when its
// target is gone.
bool Exists(const QByteArray &path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0;
}
} // namespace

std::vector<QByteArray> TUndoRecord::CopyDestinations() const {
  std::vector<QByteArray> out;
  out.reserve(Written.size());
  for (const TWrittenItem &w : Written)
    out.push_back(w.destination);
  return out;
}

// The default case covers ukNothing and any unknown kind.
QString UndoCaption(int kind) {
  switch (kind) {
  case ukCopy:
    return QStringLiteral("&Undo Copy") + QString(18, QLatin1Char(' ')) + QStringLiteral("Ctrl+Z");
  case ukMove:
    return QStringLiteral("&Undo Move") + QString(17, QLatin1Char(' ')) + QStringLiteral("Ctrl+Z");
  case ukRename:
    return QStringLiteral("&Undo Rename") + QString(13, QLatin1Char(' ')) + QStringLiteral("Ctrl+Z");
  default:
    return QStringLiteral("&Undo") + QString(27, QLatin1Char(' ')) + QStringLiteral("Ctrl+Z");
  }
}

QString UndoHint(int kind) {
  switch (kind) {
  case ukCopy:
    return QStringLiteral("Undo Copy");
  case ukMove:
    return QStringLiteral("Undo Move");
  case ukRename:
    return QStringLiteral("Undo Rename");
  default:
    return QStringLiteral("Undo");
  }
}

// An empty result leaves the previous undo step in place.
bool RecordTransfer(TUndoRecord &record, TTransfer kind, const TFileOpResult &result) {
  if (result.written.empty())
    return false;
  record.Clear();
  // Any transfer kind other than Copy is recorded as a move.
  record.UndoKind = kind == TTransfer::Copy ? ukCopy : ukMove;
  record.Written = result.written;
  return true;
}

TFileOpResult RunUndo(TUndoRecord &record, const TFileOpCallbacks &callbacks) {
  TFileOpResult result;
  std::vector<TWrittenItem> left;
  // Items that replaced something are neither trashed nor kept in the record afterwards.
  if (record.UndoKind == ukCopy) {
    std::vector<QByteArray> paths;
    for (const TWrittenItem &w : record.Written)
      if (!w.replaced)
        paths.push_back(w.destination);
    result = TrashItems(paths, callbacks);
    // Success is judged by checking the disk after the call, not by the result, so items the trash
    // step skipped or failed to remove stay in the record.
    for (const TWrittenItem &w : record.Written)
      if (!w.replaced && Exists(w.destination))
        left.push_back(w);
  } else if (record.UndoKind == ukMove) {
    result = MoveBack(record.Written, callbacks);
    // A moved item still needs undoing while it sits at its destination and nothing is back at its
    // source.
    for (const TWrittenItem &w : record.Written)
      if (Exists(w.destination) && !Exists(w.source))
        left.push_back(w);
  } else if (record.UndoKind == ukRename) {
    // Renames UndoTo back to UndoFrom; a nonzero return is an error code for ErrorText.
    const int error = RenameNoReplace(record.UndoTo, record.UndoFrom);
    TItemResult item{record.UndoTo, record.UndoFrom, error ? TItemOutcome::Failed : TItemOutcome::Done, {}};
    if (error)
      item.message = QFile::decodeName(record.UndoTo) + QStringLiteral(": ") + ErrorText(error);
    result.items.push_back(item);
    if (!error)
      record.Clear();
    return result;
  }
  // If every item went back and nothing aborted, the step is used up. An abort with nothing left
  // keeps the record unchanged. Otherwise the leftovers replace Written: e.g. 3 moved items with 1
  // failing leaves a record of that 1.
  if (left.empty() && !result.aborted)
    record.Clear();
  else if (!left.empty())
    record.Written = left;
  return result;
}

} // namespace tarnwick::explorer
