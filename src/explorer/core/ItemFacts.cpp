/*
 * Gathers what the Properties dialog shows from one lstat call. ReadItemFacts normalizes the path
 * and classifies the mode. It takes a MIME type from content only for a regular file whose opened
 * inode matches, and formats times, owners and permissions. The second half measures folders with
 * GIO's g_file_measure_disk_usage. WalkFolders adds each folder's result to a running total and
 * reports progress through OnMeasureProgress. TFolderSizeJob runs the walk on a QThread and posts
 * Progress and Finished back through queued invocations on itself.
 */
#include "explorer/core/ItemFacts.h"

#include <QFile>
#include <QLocale>
#include <QMimeDatabase>
#include <QThread>

#include <gio/gio.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::explorer {

namespace {

QByteArray WithoutTrailingSlash(QByteArray path) {
  while (path.size() > 1 && path.endsWith('/'))
    path.chop(1);
  return path;
}

QByteArray LastComponent(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  // The root stays "/", a name without "/" is returned whole, and "/a/b" gives "b".
  return slash < 0 || path == "/" ? path : path.mid(slash + 1);
}

QByteArray ParentFolder(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0 || path == "/")
    return {};
  // "/a" gives "/" and "/a/b" gives "/a"; a name without "/" and the root itself give empty.
  return slash == 0 ? QByteArray("/") : path.left(slash);
}

TItemKind KindOf(mode_t mode) {
  if (S_ISREG(mode))
    return TItemKind::File;
  if (S_ISDIR(mode))
    return TItemKind::Folder;
  if (S_ISLNK(mode))
    return TItemKind::Symlink;
  if (S_ISFIFO(mode))
    return TItemKind::Fifo;
  if (S_ISSOCK(mode))
    return TItemKind::Socket;
  if (S_ISCHR(mode))
    return TItemKind::CharDevice;
  if (S_ISBLK(mode))
    return TItemKind::BlockDevice;
  return TItemKind::Other;
}

QString SpecialMimeType(TItemKind kind) {
  switch (kind) {
  case TItemKind::Folder: return QStringLiteral("inode/directory");
  case TItemKind::Symlink: return QStringLiteral("inode/symlink");
  case TItemKind::Fifo: return QStringLiteral("inode/fifo");
  case TItemKind::Socket: return QStringLiteral("inode/socket");
  case TItemKind::CharDevice: return QStringLiteral("inode/chardevice");
  case TItemKind::BlockDevice: return QStringLiteral("inode/blockdevice");
  case TItemKind::File:
  case TItemKind::Other: break;
  }
  // Regular files and unknown kinds get an empty name, so the caller decides by content.
  return {};
}

// The first bytes of a regular file, read only when the opened inode is the lstat'ed one.
std::optional<QByteArray> RegularFileHead(const QByteArray &path, const struct stat &expected) {
  // O_NOFOLLOW refuses a link put in place after lstat, and O_NONBLOCK keeps a FIFO from blocking
  // the open. The fstat check below then rejects anything but the same regular inode.
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  struct stat st {};
  std::optional<QByteArray> head;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == expected.st_ino &&
      st.st_dev == expected.st_dev) {
    QByteArray bytes(4096, Qt::Uninitialized);
    // A single read of at most 4096 bytes; a short read just yields fewer bytes.
    const ssize_t n = ::read(fd, bytes.data(), size_t(bytes.size()));
    if (n >= 0) {
      bytes.truncate(n);
      head = bytes;
    }
  }
  ::close(fd);
  return head;
}

QMimeType MimeTypeOf(const QByteArray &path, const QString &name, TItemKind kind, const struct stat &st) {
  const QMimeDatabase db;
  if (kind != TItemKind::File)
    return db.mimeTypeForName(SpecialMimeType(kind));
  // When the head cannot be read, only the file name's extension decides.
  if (const auto head = RegularFileHead(path, st))
    return db.mimeTypeForFileNameAndData(name, *head);
  return db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

QDateTime TimeOf(const struct timespec &ts) {
  // Truncates to milliseconds: a tv_nsec of 999999999 adds 999 ms.
  return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

QString UserName(uid_t uid) {
  // If the lookup fails or finds no entry, the numeric id is shown instead.
  std::array<char, 4096> buffer{};
  struct passwd pw {};
  struct passwd *found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(found->pw_name);
  return QString::number(uid);
}

QString GroupName(gid_t gid) {
  std::array<char, 4096> buffer{};
  struct group gr {};
  struct group *found = nullptr;
  if (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(found->gr_name);
  return QString::number(gid);
}

QByteArray LinkTarget(const QByteArray &path) {
  QByteArray target(4096, Qt::Uninitialized);
  const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
  // readlink writes no terminating NUL, so left(n) keeps exactly the bytes it wrote.
  return n < 0 ? QByteArray() : target.left(n);
}

TAttributeView AttributesOf(const QByteArray &path, const QByteArray &name, TItemKind kind) {
  TAttributeView view;
  view.hidden = name.startsWith('.');
  // A link's own permissions mean nothing; access() does not open FIFOs or devices.
  view.readOnly = kind != TItemKind::Symlink && ::access(path.constData(), W_OK) != 0;
  return view;
}

} // namespace

QString PermissionText(uint mode) {
  QString text(9, QLatin1Char('-'));
  // 0400 >> i walks the owner, group and other r, w and x bits in display order.
  const char letters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    if (mode & (0400u >> i))
      text[i] = QLatin1Char(letters[i]);
  // The special bit replaces the execute slot. With 04755, slot 2 is "x", so the text becomes
  // "rwsr-xr-x"; with 04644 it becomes "rwSr--r--".
  const auto special = [&](int at, uint bit, char set, char unsetExec) {
    if (mode & bit)
      text[at] = QLatin1Char(text[at] == QLatin1Char('x') ? set : unsetExec);
  };
  special(2, S_ISUID, 's', 'S');
  special(5, S_ISGID, 's', 'S');
  special(8, S_ISVTX, 't', 'T');
  return text;
}

QString OctalText(uint mode) {
  // Pads to four octal digits: 0755 gives "0755" and 01777 gives "1777".
  return QStringLiteral("%1").arg(mode & 07777u, 4, 8, QLatin1Char('0'));
}

QString PropertiesSizeText(qint64 bytes) {
  const QLocale locale;
  const QString count = QStringLiteral("%1 bytes").arg(locale.toString(bytes));
  // 512 gives "512 bytes". 1234 goes through the 1024-based format with one decimal: "1.2 KB
  // (1,234 bytes)" in an English locale.
  if (bytes < 1024)
    return count;
  return QStringLiteral("%1 (%2)").arg(locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat),
                                       count);
}

std::optional<TItemFacts> ReadItemFacts(const QByteArray &rawPath, QString *error) {
  // Dropping trailing slashes makes lstat describe a link itself; "link/" would resolve to the
  // folder it points at.
  const QByteArray path = WithoutTrailingSlash(rawPath);
  struct stat st {};
  if (path.isEmpty() || ::lstat(path.constData(), &st) != 0) {
    if (error)
      *error = QString::fromLocal8Bit(std::strerror(path.isEmpty() ? ENOENT : errno));
    return std::nullopt;
  }
  TItemFacts facts;
  facts.path = path;
  const QByteArray name = LastComponent(path);
  facts.name = QFile::decodeName(name);
  facts.location = QFile::decodeName(ParentFolder(path));
  facts.kind = KindOf(st.st_mode);
  const QMimeType mime = MimeTypeOf(path, facts.name, facts.kind, st);
  facts.mimeType = mime.name();
  facts.typeName = facts.kind == TItemKind::Folder ? QStringLiteral("Folder") : mime.comment();
  facts.size = qint64(st.st_size);
  facts.modified = TimeOf(st.st_mtim);
  facts.accessed = TimeOf(st.st_atim);
  facts.changed = TimeOf(st.st_ctim);
  facts.owner = UserName(st.st_uid);
  facts.group = GroupName(st.st_gid);
  facts.permissions = uint(st.st_mode) & 07777u;
  facts.permissionText = PermissionText(facts.permissions);
  facts.octalText = OctalText(facts.permissions);
  facts.attributes = AttributesOf(path, name, facts.kind);
  if (facts.kind == TItemKind::Symlink)
    facts.linkTarget = LinkTarget(path);
  return facts;
}

namespace {

struct WalkState {
  TFolderTotals done;  // folders finished so far
  const std::function<void(const TFolderTotals &)> *progress = nullptr;
};

TFolderTotals Plus(TFolderTotals totals, guint64 bytes, guint64 dirs, guint64 files) {
  totals.bytes += qint64(bytes);
  // The measure counts the walked folder among dirs, so one is taken off: a folder holding 3
  // subfolders reports 4 and adds 3.
  totals.folders += dirs > 0 ? qint64(dirs) - 1 : 0;  // the walked folder itself
  totals.files += qint64(files);
  return totals;
}

void OnMeasureProgress(gboolean, guint64 bytes, guint64 dirs, guint64 files, gpointer data) {
  const auto *state = static_cast<WalkState *>(data);
  if (*state->progress)
    (*state->progress)(Plus(state->done, bytes, dirs, files));
}

} // namespace

TFolderTotals WalkFolders(const QList<QByteArray> &folders, GCancellable *cancellable,
                          const std::function<void(const TFolderTotals &)> &progress) {
  WalkState state;
  state.progress = &progress;
  // Apparent sizes match du --apparent-size, and NO_XDEV keeps each walk on its starting file
  // system.
  const auto flags = GFileMeasureFlags(G_FILE_MEASURE_APPARENT_SIZE | G_FILE_MEASURE_NO_XDEV);
  for (const QByteArray &folder : folders) {
    GFile *file = g_file_new_for_path(folder.constData());
    guint64 bytes = 0, dirs = 0, files = 0;
    const gboolean ok = g_file_measure_disk_usage(file, flags, cancellable, OnMeasureProgress, &state, &bytes,
                                                  &dirs, &files, nullptr);
    g_object_unref(file);
    // After cancellation only fully measured folders are counted, and `complete` stays false.
    if (cancellable && g_cancellable_is_cancelled(cancellable))
      return state.done;
    // A folder that fails to measure adds nothing, yet the walk goes on and still ends complete.
    if (ok)
      state.done = Plus(state.done, bytes, dirs, files);
  }
  state.done.complete = true;
  return state.done;
}

TFolderSizeJob::TFolderSizeJob(const QList<QByteArray> &folders, QObject *parent)
    : QObject(parent), m_folders(folders), m_cancellable(g_cancellable_new()) {}

TFolderSizeJob::~TFolderSizeJob() {
  // Cancelling before wait() lets the walk return early instead of finishing every folder.
  Cancel();
  if (m_thread) {
    m_thread->wait();
    delete m_thread;
  }
  g_object_unref(m_cancellable);
}

void TFolderSizeJob::Start() {
  // A job runs once; later calls do nothing, even after it has finished.
  if (m_thread)
    return;
  const auto report = [this](const TFolderTotals &totals) {
    // Runs on the worker; the queued invocation emits Progress on this object's thread with the
    // totals copied.
    QMetaObject::invokeMethod(this, [this, totals] { Q_EMIT Progress(totals); }, Qt::QueuedConnection);
  };
  // The worker reads m_folders and m_cancellable, which the destructor keeps alive until wait()
  // returns.
  m_thread = QThread::create([this, report] {
    const TFolderTotals totals = WalkFolders(m_folders, m_cancellable, report);
    QMetaObject::invokeMethod(this, [this, totals] { Q_EMIT Finished(totals); }, Qt::QueuedConnection);
  });
  m_thread->start();
}

void TFolderSizeJob::Cancel() { g_cancellable_cancel(m_cancellable); }

// False before Start and after the worker returns, even while Finished is still queued.
bool TFolderSizeJob::IsRunning() const { return m_thread && m_thread->isRunning(); }

} // namespace tarnwick::explorer
