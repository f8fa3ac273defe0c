#include "explorer/core/FileListing.h"

#include <QDateTime>
#include <QFile>
#include <QMimeDatabase>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::explorer {

namespace {

QString SortKeyOf(const QString &displayName) {
  const QString lower = displayName.toLower();
  return lower == displayName ? displayName : lower;
}

// Fills size, time and mode; false for folders and links to folders.
bool FillFromStat(const struct stat &st, TFileEntry &e) {
  if (S_ISDIR(st.st_mode))
    return false;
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
    if (::fstatat(dirFd, name, &target, 0) == 0)
      st = target;
  }
  return FillFromStat(st, e);
}

void FillNames(TFileEntry &e, const QByteArray &name, TExtensionCache &cache) {
  e.name = name;
  e.displayName = QFile::decodeName(name);
  e.sortName = SortKeyOf(e.displayName);
  e.extIndex = cache.IndexOf(e.displayName);
}

} // namespace

TExtensionCache &TExtensionCache::Shared() {
  static TExtensionCache cache;
  return cache;
}

QString ExtensionOf(const QString &displayName) {
  const qsizetype dot = displayName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : displayName.mid(dot).toLower();
}

quint32 TExtensionCache::IndexOf(const QString &displayName) {
  const QString extension = ExtensionOf(displayName);
  if (!extension.isEmpty()) {
    {
      std::lock_guard lock(m_mutex);
      const auto it = m_index.constFind(extension);
      if (it != m_index.constEnd())
        return *it;
    }
    return add(extension, displayName, extension);
  }
  // No extension: the type comes from the whole name ("Makefile"), cached per type.
  static const QMimeDatabase db;
  const QString key = QStringLiteral("mime:") + db.mimeTypeForFile(displayName, QMimeDatabase::MatchExtension).name();
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd())
      return *it;
  }
  return add(key, displayName, extension);
}

quint32 TExtensionCache::add(const QString &key, const QString &displayName, const QString &extension) {
  static const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(displayName, QMimeDatabase::MatchExtension);
  TExtensionInfo info{key, type.comment(), type.name(), type.iconName(), type.genericIconName(), 0};
  std::lock_guard lock(m_mutex);
  const auto it = m_index.constFind(key);
  if (it != m_index.constEnd())
    return *it;
  if (m_category)
    info.category = m_category(extension);
  const quint32 index = quint32(m_infos.size());
  m_infos.push_back(info);
  m_extensions.push_back(extension);
  m_index.insert(key, index);
  return index;
}

TExtensionInfo TExtensionCache::Info(quint32 index) const {
  std::lock_guard lock(m_mutex);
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

TListingResult ListFiles(const QByteArray &folder, const TAcceptFunction &accept, const std::atomic_bool *cancel,
                         TExtensionCache &cache) {
  TListingResult result;
  const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
  if (!dir) {
    result.error = errno;
    result.errorText = QString::fromLocal8Bit(std::strerror(result.error));
    if (dirFd >= 0)
      ::close(dirFd);
    return result;
  }
  QHash<QString, quint32> localExtensions; // spares the shared cache's lock
  while (const dirent *d = ::readdir(dir)) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      result.cancelled = true;
      break;
    }
    if (d->d_type == DT_DIR)
      continue;
    const char *name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
      continue;
    TFileEntry e;
    if (!StatAt(dirFd, name, e))
      continue;
    e.name = QByteArray(name);
    e.displayName = QFile::decodeName(e.name);
    if (accept && !accept(e.displayName))
      continue;
    e.sortName = SortKeyOf(e.displayName);
    const QString extension = ExtensionOf(e.displayName);
    const auto known = extension.isEmpty() ? localExtensions.constEnd() : localExtensions.constFind(extension);
    if (known != localExtensions.constEnd()) {
      e.extIndex = *known;
    } else {
      e.extIndex = cache.IndexOf(e.displayName);
      if (!extension.isEmpty())
        localExtensions.insert(extension, e.extIndex);
    }
    result.entries.push_back(std::move(e));
  }
  ::closedir(dir);
  return result;
}

bool StatFile(const QByteArray &path, TFileEntry &entry, TExtensionCache &cache) {
  if (!StatAt(AT_FDCWD, path.constData(), entry))
    return false;
  FillNames(entry, FileNameOf(path), cache);
  return true;
}

qint64 SizeInKB(qint64 size) {
  qint64 q = size / 1024;
  const qint64 r = size % 1024;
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
  if (s / 1024 > 1024)
    return plain.toString(s / 1048576, 'f', 2) + QStringLiteral(" MB") + tail;
  return plain.toString(s / 1024, 'f', 1) + QStringLiteral(" KB") + tail;
}

QString DateText(qint64 mtime, const QLocale &locale) {
  QString time = locale.timeFormat(QLocale::LongFormat);
  time.remove(QLatin1Char('t'));
  const QString format = locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time.trimmed();
  return locale.toString(QDateTime::fromSecsSinceEpoch(mtime), format);
}

QByteArray ParentFolder(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? QByteArray() : path.left(slash + 1);
}

QByteArray FileNameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

} // namespace tarnwick::explorer
