/*
 * Walks folders over raw byte names with the openat family of calls. Each folder is read fully
 * into records first, then reported to OnEntry and, depending on Order, descended into while the
 * parent descriptor stays open. Records run lstat against their folder's descriptor only when
 * asked, so entries whose size, time or attributes go unused cost no lstat. Pseudo file systems
 * and the /proc, /sys and /dev trees are checked at the start folder and wherever a subfolder
 * crosses onto another device. Stop is polled between entries.
 */
#include "tools/search/core/DirWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace tarnwick::tools {

QByteArray WithSlash(QByteArray path) {
  if (!path.endsWith('/'))
    path += '/';
  return path;
}

// Mode 0, which Stat leaves after a failed lstat, yields archive plus read-only.
int DosAttributes(const QByteArray &name, mode_t mode) {
  int attr = 0;
  if (!(mode & S_IWUSR))
    attr |= faReadOnly;
  if (name.startsWith('.'))
    attr |= faHidden;
  if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode))
    attr |= faSysFile;
  else if (S_ISDIR(mode))
    attr |= faDirectory;
  else
    attr |= faArchive;
  return attr;
}

bool TFindRecord::IsFolder() const { return type == DT_DIR; }

// Cached after the first call and never repeated. No links are followed, so a link describes
// itself. A failure leaves a zeroed stat, giving size 0 and time 0.
const struct stat &TFindRecord::Stat() const {
  if (!m_statted) {
    m_statted = true;
    if (::fstatat(m_dirFd, name.constData(), &m_stat, AT_SYMLINK_NOFOLLOW) != 0)
      m_stat = {};
  }
  return m_stat;
}

qint64 TFindRecord::Size() const {
  const struct stat &st = Stat();
  return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

qint64 TFindRecord::MTime() const { return qint64(Stat().st_mtim.tv_sec); }

QDateTime TFindRecord::LastWrite() const { return QDateTime::fromSecsSinceEpoch(MTime()); }

int TFindRecord::Attributes() const { return DosAttributes(name, Stat().st_mode); }

bool IsPseudoFileSystem(int fd) {
  struct statfs fs {};
  // A folder whose file system cannot be queried is treated as pseudo and skipped.
  if (::fstatfs(fd, &fs) != 0)
    return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
  case PROC_SUPER_MAGIC:
  case SYSFS_MAGIC:
  case DEVPTS_SUPER_MAGIC:
  case DEBUGFS_MAGIC:
  case TRACEFS_MAGIC:
  case SECURITYFS_MAGIC:
  case CGROUP_SUPER_MAGIC:
  case CGROUP2_SUPER_MAGIC:
  case PSTOREFS_MAGIC:
  case BPF_FS_MAGIC:
  case 0x62656570: // configfs
  case 0x65735543: // fusectl
  case HUGETLBFS_MAGIC:
  case BINFMTFS_MAGIC:
  case EFIVARFS_MAGIC:
  case 0x19800202: // mqueue
  case AUTOFS_SUPER_MAGIC:
    return true;
  default:
    return false;
  }
}

bool IsPseudoPath(const QByteArray &path) {
  for (const char *root : {"/proc", "/sys", "/dev"}) {
    if (path.startsWith(root)) {
      const qsizetype n = qsizetype(std::strlen(root));
      // The boundary test keeps "/proc" and "/proc/..." out while "/procfs" passes.
      if (path.size() == n || path[n] == '/')
        return true;
    }
  }
  return false;
}

bool TDirWalker::Walk(const QByteArray &folder) {
  const QByteArray path = WithSlash(folder);
  if (IsPseudoPath(path))
    return false;
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  TFindRecord self;
  if (::fstat(fd, &self.m_stat) != 0 || IsPseudoFileSystem(fd)) {
    ::close(fd);
    return false;
  }
  self.m_statted = true;
  self.type = DT_DIR;
  // "/home/me/" gives the name "me"; the root "/" keeps its slash and so gets an empty name.
  const QByteArray trimmed = path.size() > 1 ? path.left(path.size() - 1) : path;
  self.name = trimmed.mid(trimmed.lastIndexOf('/') + 1);
  walkFolder(fd, path, self, self.m_stat.st_dev, 0);
  return true;
}

void TDirWalker::walkFolder(int fd, const QByteArray &path, const TFindRecord &self, dev_t startDev, int depth) {
  if (OnEnterFolder && !OnEnterFolder(path, self)) {
    ::close(fd);
    return;
  }
  DIR *dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // Names in one block, records pointing into it: no allocation per entry.
  std::string names;
  // Offsets, not pointers, are kept because appending may move the block, and each name is copied
  // out before readdir can reuse its entry. The records below point into the block without
  // copying, so they are valid only during this call.
  std::vector<std::pair<size_t, unsigned char>> index;
  while (const dirent *d = ::readdir(dir)) {
    const char *n = d->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
      continue;
    index.emplace_back(names.size(), d->d_type);
    names.append(n, std::strlen(n) + 1);
  }
  std::vector<TFindRecord> entries(index.size());
  for (size_t i = 0; i < index.size(); ++i) {
    TFindRecord &e = entries[i];
    const char *n = names.data() + index[i].first;
    e.name = QByteArray::fromRawData(n, qsizetype(std::strlen(n)));
    e.m_dirFd = fd;
    e.type = index[i].second;
    // Some file systems report no type; the lstat done here also fills the record's cache.
    if (e.type == DT_UNKNOWN)
      e.type = IFTODT(e.Stat().st_mode);
  }

  auto enter = [&](const TFindRecord &e) {
    // Past 4000 levels a folder is still reported but not entered, which bounds the recursion.
    if (Stop.load(std::memory_order_relaxed) || depth > 4000)
      return;
    const int sub = ::openat(fd, e.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (sub < 0)
      return;
    struct stat st {};
    const QByteArray subPath = path + e.name + '/';
    // A mount is recognised by a device that differs from the parent folder's. It is skipped when
    // SameDevice is set or when it is a pseudo file system.
    if (::fstat(sub, &st) != 0 || (st.st_dev != self.Stat().st_dev && (SameDevice || IsPseudoFileSystem(sub))) ||
        IsPseudoPath(subPath)) {
      ::close(sub);
      return;
    }
    // The cache takes the opened folder's fstat, so later Stat calls describe the folder itself.
    e.m_stat = st;
    e.m_statted = true;
    walkFolder(sub, subPath, e, startDev, depth + 1);
  };

  for (const TFindRecord &e : entries) {
    if (Stop.load(std::memory_order_relaxed))
      break;
    if (OnEntry)
      OnEntry(path, e);
    if (OnIdle)
      OnIdle();
    if (Order == Interleaved && Recursive && e.IsFolder())
      enter(e);
  }
  // Subfolders wait until every entry of this folder has been reported. Subfolder descriptors are
  // closed by their own calls, and this one by closedir.
  if (Order == EntriesFirst && Recursive) {
    for (const TFindRecord &e : entries) {
      if (Stop.load(std::memory_order_relaxed))
        break;
      if (e.IsFolder())
        enter(e);
      if (OnIdle)
        OnIdle();
    }
  }
  ::closedir(dir);
}

} // namespace tarnwick::tools
