#pragma once
// The preview history: the last 25 previewed files, newest first.

#include <QString>
#include <QStringList>

namespace tarnwick::explorer {

class TPreviewHistory {
public:
  static constexpr int MaxEntries = 25;

  // Whether a path may enter the history: an existing regular file outside any trash or
  // recycle folder.
  static bool Accepts(const QString &path);
  // A path inside a trash folder (the freedesktop Trash, a ".Trash-<uid>" folder) or a
  // folder whose name holds "recycled" in any case.
  static bool InTrash(const QString &path);

  // Puts an accepted path at the top (moving it when present, dropping the oldest beyond
  // 25); returns false when the path is not accepted.
  bool Add(const QString &path);
  // Replaces the entries with the accepted ones of `paths` (at most 25, order kept).
  void Load(const QStringList &paths);
  void Clear() { m_items.clear(); }
  bool Contains(const QString &path) const { return m_items.contains(path); }
  const QStringList &Items() const { return m_items; }

private:
  QStringList m_items;
};

} // namespace tarnwick::explorer
