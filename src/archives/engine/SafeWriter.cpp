/*
 * Writes extracted entries beneath one root folder using descriptor-relative calls. Each operation
 * first walks the entry's folders from the root descriptor with OpenParent, which opens every part
 * with O_NOFOLLOW, so a symbolic link in the path makes the walk fail; it then acts on the last
 * part relative to the folder it reached. The descriptor of the last multi-part folder walked is
 * kept in m_cachedFd so that entries from one folder skip the walk; callers always get their own
 * dup and must close it. Links are checked before they are made: symbolic ones must resolve below
 * the root, and hard ones must point at a regular file already inside it.
 */
#include "archives/engine/SafeWriter.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::archives {

// The root is created first so that open can succeed; when open still fails, m_root stays -1,
// IsOpen is false and every walk returns -1.
TSafeWriter::TSafeWriter(const QString &root) {
  QDir().mkpath(root);
  m_root = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TSafeWriter::~TSafeWriter() {
  if (m_cachedFd >= 0)
    ::close(m_cachedFd);
  if (m_root >= 0)
    ::close(m_root);
}

// Example: "C:\a\.\b" becomes "C:/a/./b" and loses "C:"; the split then drops the empty leading
// part and ".", giving "a/b". "a/../b" gives nullopt even though it would stay inside.
std::optional<QString> TSafeWriter::CleanName(const QString &stored) {
  QString s = stored;
  s.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Only a letter followed by a colon counts as a drive prefix; "ab:c" is kept as it is.
  if (s.size() >= 2 && s[1] == QLatin1Char(':') && s[0].isLetter())
    s.remove(0, 2);
  QStringList kept;
  for (const QString &part : s.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String("."))
      continue;
    if (part == QLatin1String(".."))
      return std::nullopt;
    kept << part;
  }
  if (kept.isEmpty())
    return std::nullopt;
  return kept.join(QLatin1Char('/'));
}

// Walks the folders of `relative` without following links; returns a descriptor of the
// parent folder and the last part in `leaf`.
int TSafeWriter::OpenParent(const QString &relative, bool create, QByteArray *leaf) const {
  if (m_root < 0)
    return -1;
  const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.isEmpty())
    return -1;
  const QString parent = parts.mid(0, parts.size() - 1).join(QLatin1Char('/'));
  // A hit needs at least two parts: a name with no folder has an empty parent, is never cached and
  // always gets a dup of the root. Returning a dup keeps the cache open after the caller closes
  // its copy.
  if (m_cachedFd >= 0 && parts.size() > 1 && parent == m_cachedParent) {
    *leaf = QFile::encodeName(parts.last());
    return ::dup(m_cachedFd);
  }
  // The root is duplicated so the loop can close each folder as it moves down without losing
  // m_root.
  int dir = ::dup(m_root);
  for (int i = 0; i + 1 < parts.size() && dir >= 0; ++i) {
    const QByteArray name = QFile::encodeName(parts[i]);
    // With create, an existing name is accepted (EEXIST); the openat below still refuses it if it
    // is a link or not a folder.
    if (create && ::mkdirat(dir, name.constData(), 0755) != 0 && errno != EEXIST) {
      ::close(dir);
      return -1;
    }
    // O_NOFOLLOW and O_DIRECTORY make a link or non-folder part return -1, which ends the loop and
    // the walk.
    const int next = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  if (dir < 0)
    return -1;
  *leaf = QFile::encodeName(parts.last());
  // The cached descriptor is a separate dup, so the caller closing the returned one does not touch
  // it.
  if (parts.size() > 1) {
    if (m_cachedFd >= 0)
      ::close(m_cachedFd);
    m_cachedFd = ::dup(dir);
    m_cachedParent = parent;
  }
  return dir;
}

TSafeWriter::Exists TSafeWriter::Check(const QString &relative) const {
  QByteArray leaf;
  const int dir = OpenParent(relative, false, &leaf);
  if (dir < 0)
    return Exists::No;
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes a link report as Other instead of as the file it points to.
  const int rc = ::fstatat(dir, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW);
  ::close(dir);
  if (rc != 0)
    return Exists::No;
  return S_ISREG(st.st_mode) ? Exists::RegularFile : Exists::Other;
}

bool TSafeWriter::MakeDirs(const QString &relative) {
  QByteArray leaf;
  const int dir = OpenParent(relative, true, &leaf);
  if (dir < 0)
    return false;
  // EEXIST is accepted here and the fstatat then decides: an existing file or link of that name
  // makes the result false.
  bool ok = ::mkdirat(dir, leaf.constData(), 0755) == 0 || errno == EEXIST;
  if (ok) {
    struct stat st {};
    ok = ::fstatat(dir, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
  }
  ::close(dir);
  return ok;
}

int TSafeWriter::CreateFile(const QString &relative, bool overwrite, unsigned mode) {
  QByteArray leaf;
  const int dir = OpenParent(relative, true, &leaf);
  if (dir < 0)
    return -1;
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  // Without overwrite, O_EXCL makes an existing name fail; with it, O_TRUNC empties an existing
  // file. In both cases O_NOFOLLOW still refuses a link at the last part.
  flags |= overwrite ? O_TRUNC : O_EXCL;
  // Masking with 0777 keeps only the permission bits, dropping setuid, setgid and sticky.
  const int fd = ::openat(dir, leaf.constData(), flags, mode & 0777);
  ::close(dir);
  if (fd < 0)
    return -1;
  struct stat st {};
  // Something that opened but is not a regular file, such as a device or pipe, is closed and
  // refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool TSafeWriter::Finish(int fd, const QDateTime &mtime) {
  if (mtime.isValid()) {
    const qint64 ms = mtime.toMSecsSinceEpoch();
    struct timespec times[2];
    // Access and modification times are both set to mtime; 1500 ms becomes 1 s and 500000000 ns.
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    ::futimens(fd, times);
  }
  return ::close(fd) == 0;
}

// Whether a folder path below the root passes through a symbolic link already on disk.
bool TSafeWriter::PassesLink(const QStringList &parts) const {
  // Walks `parts` from the root one at a time. Returns true only when a part is itself a symbolic
  // link; it returns false when all parts are real folders or when a part is missing, because the
  // zeroed stat is not a link.
  int dir = ::dup(m_root);
  for (const QString &part : parts) {
    if (dir < 0)
      return false;
    const QByteArray name = QFile::encodeName(part);
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
      ::close(dir);
      return S_ISLNK(st.st_mode);
    }
    const int next = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  if (dir >= 0)
    ::close(dir);
  return false;
}

// Example: for relative "d/l" and target "../x", path starts as ["d"]; ".." checks that "d" is a
// real folder and pops it, and "x" gives ["x"], so the result is true. Target "../../x" finds path
// empty at the second ".." and fails.
bool TSafeWriter::SymlinkStaysInside(const QString &relative, const QString &target) const {
  if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.contains(QLatin1Char('\\')))
    return false;
  // Resolve the target lexically from the link's folder; it must stay below the root, and a
  // ".." must not step back out of a link on disk (the kernel would leave from the link's target).
  QStringList path = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  path.removeLast();
  for (const QString &part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String("."))
      continue;
    if (part == QLatin1String("..")) {
      if (path.isEmpty() || PassesLink(path))
        return false;
      path.removeLast();
    } else {
      path << part;
    }
  }
  return true;
}

bool TSafeWriter::MakeSymlink(const QString &relative, const QString &target) {
  if (!SymlinkStaysInside(relative, target))
    return false;
  QByteArray leaf;
  const int dir = OpenParent(relative, true, &leaf);
  if (dir < 0)
    return false;
  // A link of the same name (an entry stored twice) is replaced, never followed.
  struct stat st {};
  if (::fstatat(dir, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    ::unlinkat(dir, leaf.constData(), 0);
  // symlinkat fails when the name is an existing file or folder, so only a previous link is ever
  // replaced.
  const bool ok = ::symlinkat(QFile::encodeName(target).constData(), dir, leaf.constData()) == 0;
  ::close(dir);
  return ok;
}

// The target is cleaned like a stored name and must already be a regular file below the root, not
// a link; only after that check are the destination folders created.
bool TSafeWriter::MakeHardlink(const QString &relative, const QString &targetStored) {
  const auto target = CleanName(targetStored);
  if (!target)
    return false;
  QByteArray fromLeaf, toLeaf;
  const int from = OpenParent(*target, false, &fromLeaf);
  if (from < 0)
    return false;
  struct stat st {};
  bool ok = ::fstatat(from, fromLeaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  const int to = ok ? OpenParent(relative, true, &toLeaf) : -1;
  // With flags 0, linkat links the entry itself rather than anything it points to; the entry was
  // already checked to be a regular file.
  ok = to >= 0 && ::linkat(from, fromLeaf.constData(), to, toLeaf.constData(), 0) == 0;
  ::close(from);
  if (to >= 0)
    ::close(to);
  return ok;
}

} // namespace tarnwick::archives
