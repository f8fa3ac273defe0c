/*
 * Runs a content search off the UI thread and carries its results back. TContext holds the search
 * text and options and ignores changes while locked. On a worker thread, TScanJob walks the chosen
 * folder or drives, reports each file passing the attribute and name tests, and reads regular
 * files in chunks looking for the pattern. Reports go to a QueueSink, which queues them under a
 * mutex and schedules drain on the owner's thread, where they are re-emitted as signals in the
 * order found. Start locks the settings and launches the thread; the Done event makes finish join
 * it, unlock the settings and emit ProcessDone.
 */
#include "tools/search/core/ContextScanner.h"

#include "platform/Mounts.h"
#include "settings/NameHelpers.h"
#include "tools/search/core/BytePattern.h"

#include <QFile>
#include <QMetaObject>
#include <QStorageInfo>
#include <QTimer>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::tools {

// ---- TContext ----

QByteArray TContext::ContextAsString() const {
  // The display form shows '<Empty>' for no pattern, and every control byte or space as the
  // replace character.
  if (m_pattern.isEmpty())
    return QByteArrayLiteral("<Empty>");
  QByteArray shown = m_pattern;
  for (char &c : shown)
    if (static_cast<unsigned char>(c) < 33)
      c = m_replaceChar;
  return shown;
}

void TContext::SetContextAsString(const QByteArray &text) {
  if (!m_locked)
    m_pattern = text;
}

QByteArray TContext::UpperPattern() const {
  QByteArray upper = m_pattern;
  for (char &c : upper)
    c = char(AsciiUpper(static_cast<unsigned char>(c)));
  return upper;
}

void TContext::SetCaseSensitive(bool on) {
  if (!m_locked)
    m_caseSensitive = on;
}

void TContext::SetReplaceChar(char c) {
  // Only bytes above space are accepted, so the replace character is never itself a byte it
  // replaces.
  if (!m_locked && static_cast<unsigned char>(c) > ' ')
    m_replaceChar = c;
}

void TContext::SetBufferSizeKb(int kb) {
  // Unlike the other setters, a locked context or an out-of-range size throws instead of being
  // ignored.
  if (m_locked || kb < kMinBufferKb || kb > kMaxBufferKb)
    throw TScanError(QStringLiteral("Buffer size must be integer between %1 and %2")
                         .arg(kMinBufferKb)
                         .arg(kMaxBufferKb)
                         .toStdString());
  m_bufferSizeKb = kb;
}

void TContext::SetFirstEntryOnly(bool on) {
  if (!m_locked)
    m_firstEntryOnly = on;
}

void TContext::SetWholeWord(bool on) {
  if (!m_locked)
    m_wholeWord = on;
}

// ---- TScanJob ----

int ScanDriveOf(const QString &fsType, bool removable) {
  // Maps a filesystem type to one sd* bit, compared against ScanDrives. The type lists are checked
  // before `removable`, so a removable udf disc counts as CD-ROM; unlisted types give 0 and are
  // skipped by ssGlobal.
  static const QStringList network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"};
  static const QStringList cdrom = {"iso9660", "udf"};
  static const QStringList ram = {"tmpfs", "ramfs"};
  if (network.contains(fsType))
    return sdNetwork;
  if (cdrom.contains(fsType))
    return sdCDROM;
  if (ram.contains(fsType))
    return sdRAM;
  if (removable)
    return sdFloppy;
  static const QStringList hard = {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "ntfs", "ntfs3",
                                   "exfat", "f2fs", "jfs", "reiserfs", "zfs", "overlay", "fuseblk"};
  return hard.contains(fsType) ? sdHard : 0;
}

TScanJob::TScanJob(const TScanSettings &settings, TScanSink &sink, const std::atomic_bool &stop)
    : m_settings(settings), m_sink(sink), m_stop(stop) {
  // Pieces between commas, blanks around them dropped, empty ones skipped.
  for (const QString &piece : settings.Files.split(QLatin1Char(',')))
    if (const QString mask = piece.trimmed(); !mask.isEmpty())
      m_masks << mask;
  // A '*' or '*.*' among the masks turns the name test off entirely.
  for (const QString &mask : m_masks)
    if (mask == QLatin1String("*") || mask == QLatin1String("*.*"))
      m_everyName = true;
}

bool TScanJob::nameMatches(const QByteArray &name) const {
  if (m_everyName)
    return true;
  const QString decoded = QFile::decodeName(name);
  for (const QString &mask : m_masks)
    if (settings::MatchesMask(decoded, mask))
      return true;
  return false;
}

// Extensions are looked up lower-cased with their dot, so 'Report.TXT' looks up '.txt'; a name
// without a dot fails unless all files are allowed.
bool TScanJob::extensionPasses(const QByteArray &name) const {
  if (m_settings.AllFiles || m_settings.Extensions.contains(QLatin1String("*.*")))
    return true;
  const qsizetype dot = name.lastIndexOf('.');
  if (dot < 0)
    return false;
  return m_settings.Extensions.contains(QFile::decodeName(name.mid(dot)).toLower());
}

TScanTotals TScanJob::Run() {
  m_totals = {};
  const TContext &context = m_settings.Context;
  m_bufferSize = size_t(context.BufferSizeKb()) * 1024;
  // The bytes carried over from the previous read never exceed the pattern length, so a full read
  // after them always fits in this buffer.
  m_buffer.reset(new unsigned char[m_bufferSize + size_t(context.Pattern().size()) + 16]);
  m_walker.Order = TDirWalker::Interleaved;
  m_walker.Recursive = m_settings.Recursive;
  // An exception ends the run with error set; totals gathered before it are kept.
  try {
    switch (m_settings.ScanStrategy) {
    case ssGlobal:
      for (const platform::MountPoint &m : platform::ListMountPoints())
        if (ScanDriveOf(m.fsType, m.removable) & m_settings.ScanDrives)
          walk(QFile::encodeName(m.path), true);
      break;
    case ssSpecifiedDisk:
      // Specified disk walks the root of the mount holding Directory and stays on that device.
      walk(QFile::encodeName(QStorageInfo(QFile::decodeName(m_settings.Directory)).rootPath()), true);
      break;
    case ssSpecifiedDir:
      // A specified folder is walked with sameDevice off, so the walk may enter other mounts below
      // it.
      walk(m_settings.Directory, false);
      break;
    }
  } catch (const std::exception &e) {
    m_totals.error = true;
    m_totals.errorText = QString::fromLocal8Bit(e.what());
  }
  return m_totals;
}

void TScanJob::walk(const QByteArray &folder, bool sameDevice) {
  if (m_stop)
    return;
  m_walker.SameDevice = sameDevice;
  m_walker.Stop = false;
  m_walker.OnEnterFolder = [this](const QByteArray &path, const TFindRecord &) {
    // Entering a folder reports progress with no current file size; the result turns false once a
    // stop is requested.
    m_sink.Process(m_totals.count, m_totals.size, path, 0, 0);
    return !m_stop.load(std::memory_order_relaxed);
  };
  m_walker.OnEntry = [this](const QByteArray &path, const TFindRecord &e) { entry(path, e); };
  m_walker.Walk(folder);
}

void TScanJob::entry(const QByteArray &folder, const TFindRecord &e) {
  if (m_stop.load(std::memory_order_relaxed)) {
    // Setting the walker's own Stop flag ends the walk from inside an entry callback.
    m_walker.Stop = true;
    return;
  }
  const int required = m_settings.Attributes;
  // Folders and plain files are known from the listing; only the rest needs lstat here.
  const bool plainFile = e.type == DT_REG;
  const int attr = e.Attributes();
  // An entry needs every required attribute bit, so Attributes 0 requires nothing.
  if ((attr & required) != required || !nameMatches(e.name))
    return;
  const qint64 size = e.Size();
  ++m_totals.count;
  m_totals.size += quint64(size);
  m_path = folder;
  m_path += e.name;
  m_sink.FileFound(e.name, folder, attr, size, e.MTime());
  // Only regular files are opened, and only when a text was given and the extension passes; other
  // entries are reported without being read.
  if (plainFile && !m_settings.Context.Pattern().isEmpty() && extensionPasses(e.name))
    searchContents(e);
}

void TScanJob::searchContents(const TFindRecord &e) {
  // O_NOFOLLOW and the S_ISREG check below keep links and special files from being read;
  // O_NONBLOCK keeps the open itself from waiting.
  const int fd = ::openat(e.DirFd(), e.name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0)
    return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const TContext &context = m_settings.Context;
  const TBytePattern pattern(context.Pattern(), context.CaseSensitive());
  const size_t len = size_t(pattern.Length());
  const bool word = context.WholeWord();
  unsigned char *buf = m_buffer.get();
  size_t carry = 0;     // bytes kept from the previous read
  qint64 base = 0;      // file offset of buf[0]
  int before = -1;      // the byte before buf[0], -1 at the file start
  quint64 matches = 0;
  bool stopFile = false;
  const qint64 fileSize = qint64(st.st_size);
  while (!stopFile && !m_stop.load(std::memory_order_relaxed)) {
    ssize_t r;
    do
      r = ::read(fd, buf + carry, m_bufferSize);
    while (r < 0 && errno == EINTR);
    if (r < 0)
      break;
    const size_t n = carry + size_t(r);
    // End of file is taken from a zero read, or from a short read that reaches the size fstat
    // reported, which saves one extra read.
    const bool eof = r == 0 || (size_t(r) < m_bufferSize && base + qint64(n) >= fileSize);
    // Starts whose match (and, for whole words, the byte after it) lie inside the buffer.
    const size_t usable = eof ? n : (word ? (n > 0 ? n - 1 : 0) : n);
    pattern.FindAll(buf, usable, [&](size_t at) {
      if (word) {
        // At buf[0] the preceding byte comes from `before`, saved before the last shift.
        const int prev = at > 0 ? buf[at - 1] : before;
        if ((prev >= 0 && IsWordByte(static_cast<unsigned char>(prev))) ||
            (at + len < n && IsWordByte(buf[at + len])))
          return true;
      }
      ++matches;
      // Offsets are absolute: base plus the position in the buffer. A false from the sink or First
      // Entry Only ends this file only, not the walk.
      if (!m_sink.ContextFound(m_path, fileSize, base + qint64(at)) || context.FirstEntryOnly()) {
        stopFile = true;
        return false;
      }
      return !m_stop.load(std::memory_order_relaxed);
    });
    // Progress reports how far into the file the bytes read so far reach.
    m_sink.Process(m_totals.count, m_totals.size, m_path, fileSize, base + qint64(n));
    if (eof)
      break;
    // Keeps every start not yet tested. Example: n=100 and len=4 on a plain search give usable=100
    // and next=97, so 3 bytes move to the front and base grows by 97.
    const size_t next = usable + 1 > len ? usable + 1 - len : 0; // first start not yet tested
    if (next > 0)
      before = buf[next - 1];
    carry = n - next;
    std::memmove(buf, buf + next, carry);
    base += qint64(next);
  }
  ::close(fd);
  // The file counts as searched even when a read failed partway.
  ++m_totals.filesSearched;
  m_totals.matches += matches;
  if (matches > 0)
    ++m_totals.filesWithMatches;
  m_sink.FileSearched(m_path, matches);
}

// ---- TContextScanner ----

struct TContextScanner::TEvent {
  // One queued report; which fields are set depends on kind.
  enum Kind { File, Contexts, Searched, Done } kind = File;
  QByteArray name, path;
  int attr = 0;
  qint64 size = 0;
  qint64 mtime = 0;
  QList<qint64> positions;
  quint64 matches = 0;
  TScanTotals totals;
};

class TContextScanner::QueueSink : public TScanSink {
public:
  // cap is the number of match offsets passed on; later ones are only counted as dropped.
  QueueSink(TContextScanner *owner, quint64 cap) : m_owner(owner), m_cap(cap) {}

  // Progress overwrites the last value instead of being queued, so only the latest reaches the
  // window.
  void Process(quint64 count, quint64 size, const QByteArray &current, qint64 currentSize, qint64 currentPos) override {
    std::lock_guard lock(m_mutex);
    m_progress = {qint64(count), qint64(size), currentSize, currentPos};
    m_current = current;
    m_hasProgress = true;
  }
  void FileFound(const QByteArray &name, const QByteArray &path, int attr, qint64 size, qint64 mtime) override {
    TEvent e;
    e.kind = TEvent::File;
    e.name = name; // the walker's names point into its own block: copy
    e.name.detach();
    e.path = path;
    e.attr = attr;
    e.size = size;
    e.mtime = mtime;
    push(std::move(e));
  }
  bool ContextFound(const QByteArray &fileName, qint64 size, qint64 pos) override {
    // Returning true past the cap lets the job keep counting matches, so FileSearched stays exact.
    if (m_delivered >= m_cap) {
      ++m_dropped;
      return true;
    }
    ++m_delivered;
    std::unique_lock lock(m_mutex);
    // Consecutive matches in the same file join the last queued Contexts event, so one signal can
    // carry many offsets.
    if (!m_queue.empty() && m_queue.back().kind == TEvent::Contexts && m_queue.back().name == fileName) {
      m_queue.back().positions.append(pos);
      ++m_pendingPositions;
      waitForRoom(lock);
      return true;
    }
    lock.unlock();
    TEvent e;
    e.kind = TEvent::Contexts;
    e.name = fileName;
    e.size = size;
    e.positions.append(pos);
    push(std::move(e));
    return true;
  }
  void FileSearched(const QByteArray &fileName, quint64 matches) override {
    // Files without matches produce no Searched event.
    if (matches == 0)
      return;
    TEvent e;
    e.kind = TEvent::Searched;
    e.name = fileName;
    e.matches = matches;
    push(std::move(e));
  }
  void Finish(const TScanTotals &totals) {
    TEvent e;
    e.kind = TEvent::Done;
    e.totals = totals;
    push(std::move(e));
  }
  // Wakes a worker waiting for room so the destructor's join can return.
  void Abandon() {
    std::lock_guard lock(m_mutex);
    m_abandoned = true;
    m_room.notify_all();
  }
  // UI thread: everything queued so far.
  std::deque<TEvent> Take(bool &hasProgress, std::array<qint64, 4> &progress, QByteArray &current) {
    std::lock_guard lock(m_mutex);
    std::deque<TEvent> out;
    out.swap(m_queue);
    m_pendingPositions = 0;
    // Clearing m_scheduled lets the next push schedule another drain.
    m_scheduled = false;
    hasProgress = m_hasProgress;
    m_hasProgress = false;
    progress = m_progress;
    current = m_current;
    m_room.notify_all();
    return out;
  }
  quint64 Dropped() const { return m_dropped; }

private:
  static constexpr size_t kMaxEvents = 8192, kMaxPositions = 1 << 18;

  void push(TEvent &&e) {
    std::unique_lock lock(m_mutex);
    m_pendingPositions += size_t(e.positions.size());
    m_queue.push_back(std::move(e));
    waitForRoom(lock);
  }
  // Back-pressure: the worker waits while the window has not taken a full queue.
  void waitForRoom(std::unique_lock<std::mutex> &lock) {
    // Only one drain is scheduled at a time. It is queued to the owner's thread and then delayed
    // 20 ms so reports arrive in batches.
    if (!m_scheduled) {
      m_scheduled = true;
      QMetaObject::invokeMethod(
          m_owner, [owner = m_owner] { QTimer::singleShot(20, owner, [owner] { owner->drain(); }); },
          Qt::QueuedConnection);
    }
    // The worker blocks while 8192 events or 262144 offsets are waiting, until Take empties the
    // queue or Abandon is called.
    m_room.wait(lock, [this] {
      return m_abandoned || (m_queue.size() < kMaxEvents && m_pendingPositions < kMaxPositions);
    });
  }

  TContextScanner *m_owner;
  const quint64 m_cap;
  quint64 m_delivered = 0, m_dropped = 0; // worker only
  std::mutex m_mutex;
  std::condition_variable m_room;
  std::deque<TEvent> m_queue;
  size_t m_pendingPositions = 0;
  bool m_scheduled = false, m_abandoned = false, m_hasProgress = false;
  std::array<qint64, 4> m_progress{};
  QByteArray m_current;
};

TContextScanner::TContextScanner(QObject *parent) : QObject(parent) {}

TContextScanner::~TContextScanner() {
  if (m_thread) {
    // Setting the stop flag and abandoning the sink frees a worker blocked in waitForRoom before
    // the join.
    m_stop = true;
    m_sink->Abandon();
    m_thread->join();
  }
}

void TContextScanner::Start() {
  // Start does nothing while a worker thread exists.
  if (m_thread)
    return;
  m_stop = false;
  m_totals = {};
  m_dropped = 0;
  // The context stays locked until finish, so option setters are ignored during the scan.
  Settings.Context.SetLocked(true);
  m_sink = std::make_unique<QueueSink>(this, MaxStoredMatches);
  // The thread gets its own copy of Settings taken here; the sink pointer stays valid because
  // m_sink is reset only in finish, after the join.
  m_thread = std::make_unique<std::thread>([this, settings = Settings, sink = m_sink.get()] {
    TScanJob job(settings, *sink, m_stop);
    sink->Finish(job.Run());
  });
}

void TContextScanner::Stop() {
  if (m_thread)
    m_stop = true;
}

void TContextScanner::drain() {
  if (!m_sink)
    return;
  bool hasProgress = false;
  std::array<qint64, 4> progress{};
  QByteArray current;
  // Takes the whole queue at once, which also wakes a worker waiting for room.
  std::deque<TEvent> events = m_sink->Take(hasProgress, progress, current);
  if (hasProgress)
    Q_EMIT Process(quint64(progress[0]), quint64(progress[1]), current, progress[2], progress[3]);
  for (TEvent &e : events) {
    switch (e.kind) {
    case TEvent::File:
      Q_EMIT FileFound(e.name, e.path, e.attr, e.size, QDateTime::fromSecsSinceEpoch(e.mtime));
      break;
    case TEvent::Contexts:
      Q_EMIT ContextsFound(e.name, e.size, e.positions);
      break;
    case TEvent::Searched:
      Q_EMIT FileSearched(e.name, e.matches);
      break;
    // Done is the last event the worker pushes; finish joins the thread and clears the sink, so
    // drain returns at once.
    case TEvent::Done:
      m_totals = e.totals;
      finish();
      return;
    }
    // Stops the loop if the sink was cleared while a handler ran.
    if (!m_sink)
      return;
  }
}

void TContextScanner::finish() {
  // The worker has already pushed Done, and Take emptied the queue, so its lambda ends and the
  // join returns.
  m_thread->join();
  m_thread.reset();
  m_dropped = m_sink->Dropped();
  m_sink.reset();
  // The context is unlocked before ProcessDone so handlers can set up the next search.
  Settings.Context.SetLocked(false);
  Q_EMIT ProcessDone(m_totals.count, m_totals.size);
}

} // namespace tarnwick::tools
