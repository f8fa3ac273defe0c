/*
 * Lists a folder's non-folder entries and describes file types and sizes for display. ListFiles
 * reads the names with readdir and skips folders, "." and "..", and names that the accept function
 * rejects. It then stats the remaining entries in parallel through StatEntries and compacts away
 * the ones that failed or turned out to be folders. Type indices come from the process-wide
 * TExtensionCache. That cache is an append-only, mutex-guarded table of MIME details keyed by
 * lowercased extension, or by MIME name when a file has no extension. Names without a dot get
 * kTypePending, and ResolveType looks them up later.
 */
#include "explorer/core/FileListing.h"

#include <QDateTime>
#include <QFile>
#include <QMimeDatabase>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarnwick::explorer {

namespace {

QString SortKeyOf(const QString &displayName) {
  // A name that is already lowercase is reused, which saves a copy.
  return displayName.isLower() ? displayName : displayName.toLower();
}

// Fills size, time and mode; false for folders and links to folders.
bool FillFromStat(const struct stat &st, TFileEntry &e) {
  if (S_ISDIR(st.st_mode))
    return false;
  // Only regular files report a size; devices, sockets and broken links show 0.
  e.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
  e.mtime = qint64(st.st_mtim.tv_sec);
  e.mode = quint32(st.st_mode);
  return true;
}

// lstat, then the target for a link that resolves.
bool StatAt(int dirFd, const char *name, TFileEntry &e) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    // A link that resolves takes its target's type, so a link to a folder is dropped by
    // FillFromStat. A broken link keeps its own lstat data and is listed.
    if (::fstatat(dirFd, name, &target, 0) == 0)
      st = target;
  }
  return FillFromStat(st, e);
}

void FillNames(TFileEntry &e, const QByteArray &name, TExtensionCache &cache) {
  e.name = name;
  e.displayName = QFile::decodeName(name);
  e.sortName = SortKeyOf(e.displayName);
  e.extIndex = cache.IndexOfExtension(e.displayName);
}

} // namespace

TExtensionCache &TExtensionCache::Shared() {
  static TExtensionCache cache;
  return cache;
}

QString ExtensionOf(const QString &displayName) {
  const qsizetype dot = displayName.lastIndexOf(QLatin1Char('.'));
  // Takes the text from the last dot on, lowercased: "Photo.JPG" gives ".jpg", "a.tar.gz" gives
  // ".gz", and ".bashrc" gives ".bashrc".
  return dot < 0 ? QString() : displayName.mid(dot).toLower();
}

quint32 TExtensionCache::IndexOf(const QString &displayName) {
  static const QMimeDatabase db;
  const QString extension = ExtensionOf(displayName);
  if (!extension.isEmpty()) {
    {
      std::lock_guard lock(m_mutex);
      const auto it = m_index.constFind(extension);
      if (it != m_index.constEnd())
        return *it;
    }
    // The MIME lookup runs outside the lock. add checks again under the lock, so threads racing on
    // one extension still share a single index.
    return add(extension, db.mimeTypeForFile(displayName, QMimeDatabase::MatchExtension), extension);
  }
  // No extension: the type comes from the whole name ("Makefile"), cached per type.
  const QMimeType type = db.mimeTypeForFile(displayName, QMimeDatabase::MatchExtension);
  // Extensionless names are keyed by their MIME type, so they pass an empty extension to the
  // category function.
  const QString key = QStringLiteral("mime:") + type.name();
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd())
      return *it;
  }
  return add(key, type, extension);
}

quint32 TExtensionCache::IndexOfExtension(const QString &displayName) {
  // Names without a dot are deferred, which saves a MIME lookup for rows that may never show their
  // type.
  return displayName.contains(QLatin1Char('.')) ? IndexOf(displayName) : kTypePending;
}

quint32 ResolveType(TFileEntry &entry, TExtensionCache &cache) {
  if (entry.extIndex == kTypePending)
    entry.extIndex = cache.IndexOf(entry.displayName);
  return entry.extIndex;
}

quint32 TExtensionCache::add(const QString &key, const QMimeType &type, const QString &extension) {
  // The type's strings are gathered before locking, to keep the critical section short.
  TExtensionInfo info{key, type.comment(), type.name(), type.iconName(), type.genericIconName(), 0};
  std::lock_guard lock(m_mutex);
  const auto it = m_index.constFind(key);
  if (it != m_index.constEnd())
    return *it;
  if (m_category)
    info.category = m_category(extension);
  const quint32 index = quint32(m_infos.size());
  m_infos.push_back(info);
  // m_extensions runs parallel to m_infos, so SetCategoryFunction can recompute every category.
  m_extensions.push_back(extension);
  m_index.insert(key, index);
  return index;
}

TExtensionInfo TExtensionCache::Info(quint32 index) const {
  std::lock_guard lock(m_mutex);
  // Indices past the table give an empty info rather than failing.
  return index < m_infos.size() ? m_infos[index] : TExtensionInfo{};
}

QString TExtensionCache::TypeName(quint32 index) const {
  std::lock_guard lock(m_mutex);
  return index < m_infos.size() ? m_infos[index].typeName : QString();
}

int TExtensionCache::Category(quint32 index) const {
  std::lock_guard lock(m_mutex);
  return index < m_infos.size() ? m_infos[index].category : 0;
}

quint32 TExtensionCache::Count() const {
  std::lock_guard lock(m_mutex);
  return quint32(m_infos.size());
}

std::vector<quint32> TExtensionCache::TypeRanks() const {
  std::vector<QString> names;
  {
    std::lock_guard lock(m_mutex);
    for (const TExtensionInfo &info : m_infos)
      names.push_back(info.typeName.toLower());
  }
  std::vector<quint32> order(names.size());
  for (quint32 i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return names[a] < names[b]; });
  std::vector<quint32> ranks(names.size());
  quint32 rank = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    // Equal lowercased names share a rank. For example, ["zip","Text","text"] gives ranks [1,0,0].
    if (i > 0 && names[order[i]] != names[order[i - 1]])
      ++rank;
    ranks[order[i]] = rank;
  }
  return ranks;
}

void TExtensionCache::SetCategoryFunction(CategoryFunction f) {
  std::lock_guard lock(m_mutex);
  m_category = std::move(f);
  for (size_t i = 0; i < m_infos.size(); ++i)
    m_infos[i].category = m_category ? m_category(m_extensions[i]) : 0;
}

namespace {

// Stats every named entry on up to four threads (the names come first, from one walk);
// `keep` is cleared for entries that are gone or are folders.
void StatEntries(int dirFd, std::vector<TFileEntry> &entries, std::vector<char> &keep, const std::atomic_bool *cancel) {
  constexpr size_t kBlock = 1024;
  const size_t n = entries.size();
  keep.assign(n, 0);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (;;) {
      // Threads claim blocks of 1024 with fetch_add, so each keep[i] is written by exactly one
      // thread. Cancellation is checked once per block.
      const size_t first = next.fetch_add(kBlock, std::memory_order_relaxed);
      if (first >= n || (cancel && cancel->load(std::memory_order_relaxed)))
        return;
      for (size_t i = first; i < std::min(n, first + kBlock); ++i)
        keep[i] = StatAt(dirFd, entries[i].name.constData(), entries[i]) ? 1 : 0;
    }
  };
  const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::thread> helpers;
  // Helpers are capped at four threads in total and at one thread per full block. For example,
  // 3000 names on four cores use one helper plus the caller, and fewer than 2048 names use no
  // helper.
  for (size_t t = 1; t < std::min(cores, n / kBlock); ++t)
    helpers.emplace_back(work);
  work();
  for (std::thread &t : helpers)
    t.join();
}

} // namespace

TListingResult ListFiles(const QByteArray &folder, const TAcceptFunction &accept, const std::atomic_bool *cancel,
                         TExtensionCache &cache) {
  TListingResult result;
  const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // fdopendir takes over the descriptor, and closedir closes it later. The descriptor is closed by
  // hand only when fdopendir fails.
  DIR *dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
  if (!dir) {
    // errno is read at once, before the next library call can change it.
    result.error = errno;
    result.errorText = QString::fromLocal8Bit(std::strerror(result.error));
    if (dirFd >= 0)
      ::close(dirFd);
    return result;
  }
  QHash<QString, quint32> localExtensions; // spares the shared cache's lock
  std::vector<TFileEntry> &entries = result.entries;
  while (const dirent *d = ::readdir(dir)) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      result.cancelled = true;
      break;
    }
    // Folders whose type readdir reports are skipped without a stat. Entries with an unknown type
    // are filtered later by StatAt.
    if (d->d_type == DT_DIR)
      continue;
    const char *name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
      continue;
    TFileEntry e;
    e.name = QByteArray(name);
    e.displayName = QFile::decodeName(e.name);
    if (accept && !accept(e.displayName))
      continue;
    e.sortName = SortKeyOf(e.displayName);
    const QString extension = ExtensionOf(e.displayName);
    // The local table is consulted first, so the shared cache and its lock are hit once per
    // distinct extension in this folder.
    const auto known = extension.isEmpty() ? localExtensions.constEnd() : localExtensions.constFind(extension);
    if (known != localExtensions.constEnd()) {
      e.extIndex = *known;
    } else if (!extension.isEmpty()) {
      e.extIndex = cache.IndexOf(e.displayName);
      localExtensions.insert(extension, e.extIndex);
    } else {
      e.extIndex = kTypePending;
    }
    entries.push_back(std::move(e));
  }
  std::vector<char> keep;
  if (!result.cancelled)
    StatEntries(dirfd(dir), entries, keep, cancel);
  ::closedir(dir);
  // The flag is checked again after stat, because a cancel during the parallel stat leaves keep
  // incomplete. A cancelled listing returns no entries.
  if (result.cancelled || (cancel && cancel->load(std::memory_order_relaxed))) {
    result.cancelled = true;
    entries.clear();
    return result;
  }
  size_t kept = 0;
  // Compacts in place and keeps the readdir order. For keep [1,0,1], entry 2 moves to slot 1 and
  // two entries remain.
  for (size_t i = 0; i < entries.size(); ++i)
    if (keep[i] && kept++ != i)
      entries[kept - 1] = std::move(entries[i]);
  entries.erase(entries.begin() + qsizetype(kept), entries.end());
  return result;
}

bool StatFile(const QByteArray &path, TFileEntry &entry, TExtensionCache &cache) {
  // AT_FDCWD makes a relative path resolve against the current directory.
  if (!StatAt(AT_FDCWD, path.constData(), entry))
    return false;
  FillNames(entry, FileNameOf(path), cache);
  return true;
}

qint64 SizeInKB(qint64 size) {
  qint64 q = size / 1024;
  const qint64 r = size % 1024;
  // Rounds halves to even, with a floor of 1. 1536 bytes gives 2, 2560 gives 2, and 0 or 512 gives
  // 1.
  if (r > 512 || (r == 512 && (q & 1)))
    ++q;
  return q < 1 ? 1 : q;
}

QString SizeText(qint64 size) { return QString::number(SizeInKB(size)) + QStringLiteral("KB"); }

QString ShowSelectionSize(qint64 size, const QLocale &locale) {
  if (size == 0)
    return QString();
  const QString tail = QStringLiteral(" (") + locale.toString(size) + QStringLiteral(" Bytes)");
  if (size < 1024)
    return QStringLiteral("1 KB") + tail;
  QLocale plain = locale; // fixed notation has no thousands separators
  plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  const double s = double(size);
  // Sizes strictly above 1024 KB switch to MB. Exactly 1048576 bytes shows as "1024.0 KB", and
  // 1500000 bytes shows as "1.43 MB".
  if (s / 1024 > 1024)
    return plain.toString(s / 1048576, 'f', 2) + QStringLiteral(" MB") + tail;
  return plain.toString(s / 1024, 'f', 1) + QStringLiteral(" KB") + tail;
}

QString DateText(qint64 mtime, const QLocale &locale) {
  QString time = locale.timeFormat(QLocale::LongFormat);
  // Removing 't' drops the time-zone field from the long time format.
  time.remove(QLatin1Char('t'));
  const QString format = locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time.trimmed();
  return locale.toString(QDateTime::fromSecsSinceEpoch(mtime), format);
}

QByteArray ParentFolder(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  // Keeps the trailing slash: "/a/b.txt" gives "/a/". A path with no slash gives an empty folder.
  return slash < 0 ? QByteArray() : path.left(slash + 1);
}

// With no slash, lastIndexOf gives -1, so the whole path is the name.
QByteArray FileNameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

} // namespace tarnwick::explorer
