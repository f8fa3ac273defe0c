#pragma once
// Copy, move, trash and rename of items named by raw byte paths. Nothing is replaced
// without asking; a move across file systems deletes a source only after its copy is
// complete and verified; every result names the path actually written.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

namespace tarnwick::explorer {

enum class TConflictChoice { Overwrite, OverwriteAll, Skip, SkipAll, Cancel };
enum class TItemOutcome { Done, Skipped, Failed };

// One item written by an operation: `destination` did not exist before (or was replaced
// when `replaced`). For a merge into an existing folder the items inside are listed.
struct TWrittenItem {
  QByteArray source;
  QByteArray destination;
  bool replaced = false;
};

// One top-level source and what became of it.
struct TItemResult {
  QByteArray source;
  QByteArray destination; // empty for trash and delete
  TItemOutcome outcome = TItemOutcome::Done;
  QString message;        // why it failed or was skipped
};

struct TFileOpResult {
  std::vector<TItemResult> items;
  std::vector<TWrittenItem> written;
  bool aborted = false;
  bool AnyFailed() const;
  bool AllDone() const;
};

struct TFileOpCallbacks {
  // The target exists; null means Skip.
  std::function<TConflictChoice(const QByteArray &source, const QByteArray &target)> askConflict;
  // The item cannot go to the trash (`why`); true deletes it for good. Null means no.
  std::function<bool(const QByteArray &path, const QString &why)> askDeletePermanently;
  // Bytes and items done of the totals; called at most about ten times a second.
  std::function<void(qint64 doneBytes, qint64 totalBytes, const QByteArray &current)> progress;
  const std::atomic_bool *cancel = nullptr;
};

enum class TTransfer { Copy, Move };

// Copies or moves each source into `destFolder` (with or without a trailing "/"). A copy
// onto itself gets the name "Copy of x", then "Copy (2) of x", ...; a move onto itself is
// skipped; a folder is never copied or moved into itself or below itself.
TFileOpResult TransferItems(TTransfer kind, const std::vector<QByteArray> &sources, const QByteArray &destFolder,
                            const TFileOpCallbacks &callbacks = {});
inline TFileOpResult CopyItems(const std::vector<QByteArray> &sources, const QByteArray &destFolder,
                               const TFileOpCallbacks &callbacks = {}) {
  return TransferItems(TTransfer::Copy, sources, destFolder, callbacks);
}
inline TFileOpResult MoveItems(const std::vector<QByteArray> &sources, const QByteArray &destFolder,
                               const TFileOpCallbacks &callbacks = {}) {
  return TransferItems(TTransfer::Move, sources, destFolder, callbacks);
}

// Copies or moves one item to the exact path `destination` (its folder must exist).
TFileOpResult TransferItemTo(TTransfer kind, const QByteArray &source, const QByteArray &destination,
                             const TFileOpCallbacks &callbacks = {});

// Moves each pair's `destination` back to its `source` (which must not exist), creating
// missing parent folders. Used by undo.
TFileOpResult MoveBack(const std::vector<TWrittenItem> &items, const TFileOpCallbacks &callbacks = {});

// Sends each path to the freedesktop trash through GIO; where a volume has no trash,
// asks before deleting for good.
TFileOpResult TrashItems(const std::vector<QByteArray> &paths, const TFileOpCallbacks &callbacks = {});

// Deletes a file, link or folder tree for good without following links; errno or 0.
int RemoveTree(const QByteArray &path);

// rename that never replaces: 0 or errno (EEXIST when `to` exists).
int RenameNoReplace(const QByteArray &from, const QByteArray &to);

// A single file name: not empty, not "." or "..", no "/" and no NUL.
bool IsValidFileName(const QByteArray &name);

// "Copy of x", "Copy (2) of x", ... : the first such name not present in `folder`.
QByteArray CopyNameFor(const QByteArray &folder, const QByteArray &name);

// The two paths are on the same file system (st_dev of the items or their folders).
bool SameFileSystem(const QByteArray &a, const QByteArray &b);

// The system's text for errno.
QString ErrorText(int error);

} // namespace tarnwick::explorer
