#pragma once
// Removes entries from a ZIP by copying the kept entries byte for byte into a new file.

#include <QString>
#include <atomic>
#include <functional>

namespace tarnwick::archives {

struct TZipRemoveResult {
  enum class Status { Done, NotHandled, Failed };
  Status Result = Status::NotHandled;
  int Removed = 0;
  QString Detail;
};

// Asked for every entry in directory order: true removes it.
using TZipDropFn = std::function<bool(const QString &name, int index)>;

// Rewrites `path` without the entries `drop` selects: kept local headers and data are copied
// unchanged, a new central directory (zip64 when the old one was) is written and the new file
// replaces the old one. NotHandled for archives it does not rewrite (prefix, broken directory);
// nothing is written when `cancel` is set once every entry was asked.
TZipRemoveResult RemoveZipEntries(const QString &path, const TZipDropFn &drop,
                                  const std::atomic<bool> *cancel = nullptr);

} // namespace tarnwick::archives
