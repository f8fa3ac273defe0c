/*
 * Keeps a most-recent-first list of at most 25 previewed file paths. Every path passes Accepts (an
 * existing regular file not in a trash folder) before it enters, both on Add and on Load.
 */
#include "explorer/core/PreviewHistory.h"

#include <QFileInfo>

namespace tarnwick::explorer {

bool TPreviewHistory::InTrash(const QString &path) {
  // The trailing slash lets "/.Trash/" match a file directly inside. Only the "recycled" test
  // ignores case; the trash patterns are case-sensitive.
  const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
  return folder.toLower().contains(QStringLiteral("recycled")) || folder.contains(QStringLiteral("/.local/share/Trash/")) ||
         folder.contains(QStringLiteral("/.Trash-")) || folder.contains(QStringLiteral("/.Trash/"));
}

bool TPreviewHistory::Accepts(const QString &path) {
  const QFileInfo info(path);
  // QFileInfo::isFile follows links, so a link to a regular file is accepted.
  return !path.isEmpty() && info.isFile() && !InTrash(path);
}

bool TPreviewHistory::Add(const QString &path) {
  if (!Accepts(path))
    return false;
  // Removing first keeps one copy of each path, so a repeated path moves to the top.
  m_items.removeAll(path);
  m_items.prepend(path);
  while (m_items.size() > MaxEntries)
    m_items.removeLast();
  return true;
}

void TPreviewHistory::Load(const QStringList &paths) {
  m_items.clear();
  // Keeps the first occurrence of a duplicate and stops filling once 25 accepted paths are in.
  for (const QString &path : paths)
    if (m_items.size() < MaxEntries && Accepts(path) && !m_items.contains(path))
      m_items.append(path);
}

} // namespace tarnwick::explorer
