/*
 * Builds symbolic-link shortcuts: both functions strip trailing slashes from the target first,
 * ShortcutNameFor derives the link's name, and CreateShortcutFile picks the folder, refuses to
 * replace anything and creates the link.
 */
#include "explorer/core/FileOperationShortcut.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::explorer {

namespace {
QByteArray WithoutSlash(QByteArray path) {
  while (path.size() > 1 && path.endsWith('/'))
    path.chop(1);
  return path;
}
} // namespace

QByteArray ShortcutNameFor(const QByteArray &target) {
  const QByteArray clean = WithoutSlash(target);
  // With no "/", lastIndexOf gives -1, so the whole name is used; "/home/u/doc" gives "Shortcut to
  // doc".
  return "Shortcut to " + clean.mid(clean.lastIndexOf('/') + 1);
}

QByteArray CreateShortcutFile(const QByteArray &target, const QByteArray &destFolder) {
  const QByteArray clean = WithoutSlash(target);
  // Relative targets and the root are refused.
  if (!clean.startsWith('/') || clean == "/")
    return {};
  QByteArray folder = destFolder;
  if (folder.isEmpty())
    folder = target.endsWith('/') ? clean : clean.left(qMax<qsizetype>(clean.lastIndexOf('/'), 1));
  const QByteArray link = WithoutSlash(folder) + (folder == "/" ? "" : "/") + ShortcutNameFor(clean);
  struct stat st {};
  // Any existing entry, even a dangling link, makes this return empty.
  if (::lstat(link.constData(), &st) == 0 || ::symlink(clean.constData(), link.constData()) != 0)
    return {};
  return link;
}

} // namespace tarnwick::explorer
