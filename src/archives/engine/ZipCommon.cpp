/*
 * Implements the shared machinery for listing, extracting, testing and searching archives.
 * TZipCommon supplies name selection, error reporting, timing of each operation, repeat-free
 * progress reports and opening of multi-volume readers. TDarOZ lists entries, reading the ZIP
 * family from its central directory and every other type through an entry reader. The extract,
 * test and search operations pull entries from a TEntryReader and push each entry's data into a
 * TDataSink: a file descriptor, memory, a byte counter or a text search. Each public operation
 * brackets its work with BeginOperation and EndOperation, which reset the cancel flag and report
 * elapsed time.
 */
#include "archives/engine/ZipCommon.h"

#include "archives/engine/EntryReader.h"
#include "archives/engine/Recognise.h"
#include "archives/engine/SafeWriter.h"
#include "archives/engine/ZipDirectory.h"
#include "settings/NameHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarnwick::archives {

namespace {

// Returns the part after the last '/', or the whole name when there is no slash.
QString BaseName(const QString &stored) {
  const int slash = stored.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? stored : stored.mid(slash + 1);
}

// Counts data and hole bytes without keeping them. It is used to learn unknown sizes and to check
// decoded lengths.
class CountingSink final : public TDataSink {
public:
  bool Write(const char *, size_t n) override {
    total += int64_t(n);
    return true;
  }
  bool Hole(int64_t n) override {
    total += n;
    return true;
  }
  int64_t total = 0;
};

class FdSink final : public TDataSink {
public:
  // `allow` is asked before each write with the byte count, and with 0 before a hole, so
  // cancelling and size limits stop output.
  FdSink(int fd, std::function<bool(size_t)> allow) : m_fd(fd), m_allow(std::move(allow)) {}
  bool Write(const char *data, size_t n) override {
    if (!m_allow(n))
      return false;
    // Loops over partial writes. A write returning 0 counts as a failure, so the loop cannot spin.
    while (n > 0) {
      const ssize_t w = ::write(m_fd, data, n);
      if (w <= 0)
        return false;
      data += w;
      n -= size_t(w);
    }
    return true;
  }
  // Holes are skipped, not written: the file grows without taking space.
  bool Hole(int64_t n) override {
    if (!m_allow(0))
      return false;
    // Extends the file with ftruncate, then seeks past the gap. At offset 4096, a hole of 8192
    // leaves both size and position at 12288.
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    return at >= 0 && ::ftruncate(m_fd, at + off_t(n)) == 0 && ::lseek(m_fd, at + off_t(n), SEEK_SET) >= 0;
  }

private:
  int m_fd;
  std::function<bool(size_t)> m_allow;
};

class MemorySink final : public TDataSink {
public:
  // A cap of 0 or less means no limit. `overflow` lets the caller tell a cap failure apart from a
  // reader error.
  MemorySink(QByteArray &out, int64_t cap) : m_out(out), m_cap(cap) {}
  bool Write(const char *data, size_t n) override {
    if (m_cap > 0 && m_out.size() + int64_t(n) > m_cap) {
      overflow = true;
      return false;
    }
    m_out.append(data, qsizetype(n));
    return true;
  }
  bool overflow = false;

private:
  QByteArray &m_out;
  int64_t m_cap;
};

// Passes data on to `inner` and reports the share of the entry written.
class ProgressSink final : public TDataSink {
public:
  // Reports the running total to `report` only after the inner sink accepts each block.
  ProgressSink(TDataSink &inner, std::function<void(int64_t)> report) : m_inner(inner), m_report(std::move(report)) {}
  bool Write(const char *data, size_t n) override {
    if (!m_inner.Write(data, n))
      return false;
    m_done += int64_t(n);
    m_report(m_done);
    return true;
  }
  bool Hole(int64_t n) override {
    if (!m_inner.Hole(n))
      return false;
    m_done += n;
    m_report(m_done);
    return true;
  }

private:
  TDataSink &m_inner;
  std::function<void(int64_t)> m_report;
  int64_t m_done = 0;
};

// Returns 0 when `whole` is 0 or less. Otherwise the result is clamped to 0..100, e.g. 150 of 200
// gives 75.
int Percent(int64_t part, int64_t whole) {
  if (whole <= 0)
    return 0;
  return int(std::clamp<int64_t>(part * 100 / whole, 0, 100));
}

// Uses the steady clock, so elapsed times are unaffected by wall-clock changes.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool IsZipType(TArcType t) { return t == atZip || t == atZipExe || t == atJar || t == atZipMV; }

// Whether the directory's headers are damaged; the parts of a split set are not judged.
bool HeadersDamaged(const TZipDirectory &dir) {
  // Without an end record there is nothing to judge. The exact HeadFlag combination shown is also
  // never judged.
  if (!dir.End || dir.HeadFlag == (0x01 | 0x08 | 0x10))
    return false;
  const QByteArray &rec = dir.End->Record;
  // Damaged means the record is shorter than 8 bytes, or bytes 4 and 5 are both zero.
  return rec.size() < 8 || (rec[4] == 0 && rec[5] == 0);
}

} // namespace

TZipCommon::~TZipCommon() = default;

bool TZipCommon::Selected(const TReadEntry &e) const {
  // Either the entry's own name or its listed name, when one is present, can select it.
  return Selected(e.FileName) || (!e.ListedName.isEmpty() && Selected(e.ListedName));
}

bool TZipCommon::Selected(const QString &storedName) const {
  if (ExactNames) {
    // The exact-name set is rebuilt only when FileSpec has changed since the last call.
    if (m_exactSource != FileSpec) {
      m_exactSource = FileSpec;
      m_exact = QSet<QString>(FileSpec.cbegin(), FileSpec.cend());
    }
    return m_exact.contains(storedName);
  }
  for (const QString &mask : FileSpec) {
    // Any "*" or "*.*" mask selects everything. An exact match always selects.
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*"))
      return true;
    if (storedName == mask)
      return true;
    const bool hasFolder = mask.contains(QLatin1Char('/'));
    // A mask containing '/' is tested against the whole stored path. Any other mask is tested only
    // against the last component, so for "docs/a.txt" the mask "*.txt" is tested against "a.txt".
    if (settings::MatchesMask(hasFolder ? storedName : BaseName(storedName), mask))
      return true;
  }
  return false;
}

void TZipCommon::ReportError(const QString &fn, int code, const QString &msgEx) {
  if (OnError)
    OnError(*this, fn, msgEx, QString(), code);
}

TArcType TZipCommon::EffectiveType() {
  // atNA means not yet known. The type is recognised once and then kept in ArcType.
  if (ArcType == atNA && !ArchiveFile.isEmpty())
    ArcType = RecogniseFile(ArchiveFile);
  return ArcType;
}

void TZipCommon::BeginOperation() {
  m_cancel = false;
  m_startNs = NowNs();
  // -1 never matches a real percent, so the first Progress call of each operation is always
  // reported.
  m_lastByFile = m_lastByArchive = -1;
  if (OnActivate)
    OnActivate(*this);
}

void TZipCommon::EndOperation() {
  if (OnDeactivate)
    OnDeactivate(*this);
  if (OnElapsedTime)
    OnElapsedTime(*this, float(double(NowNs() - m_startNs) / 1e9));
}

std::unique_ptr<TEntryReader> TZipCommon::OpenVolumes(TArcType type, int &code) {
  TVolumeFn ask;
  // A volume callback is set only when OnNextVolume exists. The handler may change the volume
  // name, and setting cancel stops the reader.
  if (OnNextVolume)
    ask = [this](QString &name, const QString &id, bool exists) {
      bool cancel = false;
      OnNextVolume(*this, name, id, exists, cancel);
      return !cancel;
    };
  return OpenEntryReader(ArchiveFile, type, code, ask);
}

void TZipCommon::Progress(int byFile, int byArchive) {
  // Repeats of the same file and archive percentages are dropped.
  if (!OnProgress || (byFile == m_lastByFile && byArchive == m_lastByArchive))
    return;
  m_lastByFile = byFile;
  m_lastByArchive = byArchive;
  OnProgress(*this, byFile, byArchive);
}

// ---- lister ---------------------------------------------------------------------------

void TDarOZ::SetArchiveFile(const QString &path) {
  ArchiveFile = path;
  // Recognises the type immediately, unlike EffectiveType, which waits until the type is needed.
  ArcType = RecogniseFile(path);
}

void TDarOZ::Deliver(const TArcEntry &e) {
  // Blank directories are dropped unless ShowBlankDirs is set, and then FileSpec filters the rest.
  if (e.IsDir && !ShowBlankDirs)
    return;
  if (!Selected(e.FileName))
    return;
  // The entry is stored before the callbacks run so they can read it through Entry(). Totals count
  // only delivered entries.
  m_entry = e;
  EntryTotals.Packed += e.PackedSize;
  EntryTotals.Unpacked += e.UnpackedSize;
  if (OnRead)
    OnRead(*this, e.Offset, e.FileNum);
  if (OnReadFile)
    OnReadFile(*this, e.FileName);
}

bool TDarOZ::ReadZip() {
  QFile f(ArchiveFile);
  if (!f.open(QIODevice::ReadOnly)) {
    ReportError(ArchiveFile, 25235);
    return false;
  }
  // Maps the file. When mapping fails, it reads the whole file into `copy` and parses that
  // instead.
  const uchar *map = f.map(0, f.size());
  QByteArray copy;
  if (!map && f.size() > 0) {
    copy = f.readAll();
    map = reinterpret_cast<const uchar *>(copy.constData());
  }
  const TZipDirectory dir = ReadZipDirectory(map, f.size(), ZipCmntBufSize);
  if (!dir.End) {
    // A split set keeps its directory in the last part; libarchive reads those.
    return ReadOther();
  }
  if (HeadersDamaged(dir) && OnCorruptZipHeader) {
    // cancel starts as true here, so the handler must clear it for listing to go on.
    bool cancel = true;
    OnCorruptZipHeader(*this, dir.HeadFlag, cancel);
    if (cancel)
      return false;
  }
  ArchiveComment = dir.Comment;
  ZipEndRecord = dir.End->Record;
  for (const TArcEntry &e : dir.Entries) {
    if (m_cancel)
      break;
    Deliver(e);
  }
  return true;
}

bool TDarOZ::ReadOther() {
  int code = 0;
  auto reader = OpenVolumes(ArcType, code);
  if (!reader) {
    ReportError(ArchiveFile, code);
    return false;
  }
  TReadEntry e;
  for (;;) {
    if (m_cancel)
      return true;
    const auto step = reader->Next(e);
    if (step == TEntryReader::Step::End)
      return true;
    if (step == TEntryReader::Step::Error) {
      ReportError(ArchiveFile, reader->ErrorCode, reader->ErrorDetail);
      return false;
    }
    // An entry of unknown size that is not encrypted is fully decoded into a counter to find its
    // size. On a data error the entry is still delivered with its size unchanged.
    if (!e.SizeKnown && !e.Encrypted) {
      CountingSink counter;
      if (const int code = reader->ReadData(counter); code == 0)
        e.UnpackedSize = counter.total;
      else
        ReportError(e.FileName, code, reader->ErrorDetail); // damaged data is no size
    }
    Deliver(e);
  }
}

bool TDarOZ::ReadArchive() {
  BeginOperation();
  // Totals, comment and end record are cleared first, so a failed read leaves no values from an
  // earlier archive.
  EntryTotals = {};
  ArchiveComment.clear();
  ZipEndRecord.clear();
  if (OnReadBegin)
    OnReadBegin(*this);
  bool ok = false;
  const TArcType type = EffectiveType();
  // Unrecognised types report 25327. ZIP-family types are read from their central directory, and
  // all others through an entry reader.
  if (!IsRecognisedType(type))
    ReportError(ArchiveFile, 25327);
  else if (type == atZip || type == atZipExe || type == atJar || type == atZipMV)
    ok = ReadZip();
  else
    ok = ReadOther();
  if (OnReadEnd)
    OnReadEnd(*this);
  EndOperation();
  return ok;
}

bool TDarOZ::CountEntries(QStringList &names) {
  names.clear();
  // Swaps in a select-everything filter with blank directories shown, collects every name through
  // OnReadFile, then restores the caller's handlers and settings.
  const auto savedRead = std::move(OnRead);
  const auto savedFile = std::move(OnReadFile);
  const QStringList savedSpec = FileSpec;
  const bool savedDirs = ShowBlankDirs;
  FileSpec = {QStringLiteral("*.*")};
  ShowBlankDirs = true;
  OnRead = nullptr;
  OnReadFile = [&names](TDarOZ &, const QString &fn) { names << fn; };
  const bool ok = ReadArchive();
  OnRead = savedRead;
  OnReadFile = savedFile;
  FileSpec = savedSpec;
  ShowBlankDirs = savedDirs;
  return ok;
}

bool TDarOZ::LookupEntry(const QString &storedPath) {
  const auto savedRead = std::move(OnRead);
  const auto savedFile = std::move(OnReadFile);
  const QStringList savedSpec = FileSpec;
  bool found = false;
  TArcEntry hit;
  // The path is used as the mask. A mask can select more than one entry, so the callback keeps
  // only the first entry whose name is exactly equal. On success, Entry() and the totals describe
  // that entry alone.
  FileSpec = {storedPath};
  OnReadFile = nullptr;
  OnRead = [&](TDarOZ &l, int64_t, int) {
    if (!found && l.Entry().FileName == storedPath) {
      found = true;
      hit = l.Entry();
    }
  };
  ReadArchive();
  OnRead = savedRead;
  OnReadFile = savedFile;
  FileSpec = savedSpec;
  if (found) {
    m_entry = hit;
    EntryTotals = {hit.PackedSize, hit.UnpackedSize};
  }
  return found;
}

// ---- extractors -----------------------------------------------------------------------

std::unique_ptr<TEntryReader> TUnBase::OpenReader() {
  const TArcType type = EffectiveType();
  // BlakHole types report 25328, other types that cannot be extracted report 25242, and a depth
  // above MaxNestingDepth reports 25263.
  if (type == atBh || type == atBhExe) {
    ReportError(ArchiveFile, 25328);
    return nullptr;
  }
  if (!IsExtractableType(type)) {
    ReportError(ArchiveFile, 25242);
    return nullptr;
  }
  if (NestingDepth > MaxNestingDepth) {
    ReportError(ArchiveFile, 25263);
    return nullptr;
  }
  int code = 0;
  auto reader = OpenVolumes(type, code);
  if (!reader) {
    ReportError(ArchiveFile, code);
    return nullptr;
  }
  // The first password request uses Password when it is set. Every later request goes to
  // OnGetPassword, and tryAgain false gives up. The flag is shared so every copy of the callback
  // sees it.
  auto tried = std::make_shared<bool>(false);
  reader->AskPassword = [this, tried](const QString &fn, QString &pw) {
    if (!*tried && !Password.isEmpty()) {
      *tried = true;
      pw = Password;
      return true;
    }
    *tried = true;
    bool tryAgain = false;
    QString answer;
    if (OnGetPassword)
      OnGetPassword(*this, fn, answer, tryAgain);
    if (!tryAgain)
      return false;
    pw = answer;
    return true;
  };
  return reader;
}

bool TUnBase::ExtractOne(TEntryReader &reader, const TReadEntry &e, TSafeWriter &writer) {
  // The name is the stored path or just its last component. CleanName returning nothing means the
  // name is refused.
  const QString wanted = UseStoredDirs ? e.FileName : BaseName(e.FileName);
  const auto name = TSafeWriter::CleanName(wanted);
  using Kind = TReadEntry::Kind;
  // Directories are created only with UseStoredDirs. A failure is reported but does not fail the
  // entry.
  if (e.EntryKind == Kind::Dir) {
    if (UseStoredDirs && name && !writer.MakeDirs(*name))
      ReportError(e.FileName, 25153);
    return true;
  }
  if (!name) {
    ReportError(e.FileName, 25243, QStringLiteral("unsafe name"));
    return false;
  }
  // Entries of other kinds are reported with 26800 and skipped without failing.
  if (e.EntryKind == Kind::Other) {
    ReportError(e.FileName, 26800);
    return true;
  }
  if (e.EntryKind == Kind::Symlink || e.EntryKind == Kind::Hardlink) {
    const bool symlink = e.EntryKind == Kind::Symlink;
    // A symlink must resolve inside the destination. Hard links go straight to MakeHardlink.
    const bool inside = !symlink || writer.SymlinkStaysInside(*name, e.LinkTarget);
    const bool ok =
        symlink ? inside && writer.MakeSymlink(*name, e.LinkTarget) : writer.MakeHardlink(*name, e.LinkTarget);
    if (!ok)
      ReportError(e.FileName, 25243,
                  inside && symlink ? QStringLiteral("cannot make the link")
                                    : QStringLiteral("link outside the destination"));
    return ok;
  }
  const auto exists = writer.Check(*name);
  if (exists == TSafeWriter::Exists::Other) {
    ReportError(e.FileName, 25136, QStringLiteral("not a regular file"));
    return false;
  }
  // For an existing regular file, OnFileExists may change the mode when ConfirmOverwrites is set.
  // Skipping, or a cancel, reports 26800 and counts as success.
  if (exists == TSafeWriter::Exists::RegularFile) {
    TOverwriteMode mode = OverwriteMode;
    if (ConfirmOverwrites && OnFileExists)
      OnFileExists(*this, e.FileName, e.DateTime, mode);
    if (m_cancel || mode == omSkip) {
      ReportError(e.FileName, 26800);
      return true;
    }
  }
  // Only the 0777 bits of the stored mode are applied, so setuid, setgid and sticky bits are never
  // set.
  const int fd = writer.CreateFile(*name, true, e.Mode & 0777);
  if (fd < 0) {
    ReportError(e.FileName, 25136);
    return false;
  }
  // Refuses a block once cancelled, or when the total written in this operation would pass
  // MaxTotalBytes. With a limit of 1000 and 900 written, a 200-byte block is refused.
  FdSink sink(fd, [this](size_t n) {
    if (m_cancel)
      return false;
    if (MaxTotalBytes > 0 && m_written + int64_t(n) > MaxTotalBytes)
      return false;
    m_written += int64_t(n);
    return true;
  });
  int code = ReadWithProgress(reader, e, sink);
  // Data that ends short of (or runs past) the declared size fails as it fails the test.
  struct stat st {};
  // fstat sees the final size, including holes, so the decoded length is compared with the
  // declared size.
  if (code == 0 && e.SizeKnown && ::fstat(fd, &st) == 0 && int64_t(st.st_size) != e.UnpackedSize) {
    code = 25173;
    reader.ErrorDetail = QStringLiteral("%1 bytes, %2 declared").arg(int64_t(st.st_size)).arg(e.UnpackedSize);
  }
  const QDateTime when = DateAttribute == daSysDate ? QDateTime() : e.DateTime;
  TSafeWriter::Finish(fd, when);
  // Any failure removes the partial file. A cancel returns quietly without reporting.
  if (code != 0) {
    const QString path = ExtractDir + QLatin1Char('/') + *name;
    QFile::remove(path);
    if (m_cancel)
      return true;
    const bool limit = MaxTotalBytes > 0 && code == 25136;
    ReportError(e.FileName, code, limit ? QStringLiteral("size limit reached") : reader.ErrorDetail);
    return false;
  }
  // Tracks the newest entry date for daMaxFileDate, and keeps each written name for that pass.
  if (e.DateTime.isValid() && (!m_newest.isValid() || e.DateTime > m_newest))
    m_newest = e.DateTime;
  m_done << *name;
  return true;
}

bool TUnBase::DeclaredSizeFits(const TReadEntry &e) {
  // Only regular files with a known positive size are counted.
  if (e.EntryKind != TReadEntry::Kind::File || !e.SizeKnown || e.UnpackedSize <= 0)
    return true;
  m_declared += e.UnpackedSize;
  // The declared sizes add up across the archive. With a 1 MB archive, ratio 100 and a 10 MB
  // allowance, 100 MB is allowed, and the entry that lifts the sum past it fails and stops
  // extraction.
  const int64_t allowed = std::max<int64_t>(MinOutputAllowance, m_archiveSize * MaxOutputRatio);
  if (MaxOutputRatio > 0 && m_declared > allowed) {
    ReportError(e.FileName, 25136,
                QStringLiteral("declared output of %1 bytes exceeds %2 times the archive size").arg(m_declared).arg(MaxOutputRatio));
    return false;
  }
  struct statvfs fs {};
  // Free space is checked per entry, not against the running sum. If statvfs fails, the check is
  // skipped.
  if (::statvfs(QFile::encodeName(ExtractDir).constData(), &fs) == 0 &&
      e.UnpackedSize > int64_t(fs.f_bavail) * int64_t(fs.f_frsize)) {
    ReportError(e.FileName, 25156,
                QStringLiteral("%1 bytes declared, %2 bytes free").arg(e.UnpackedSize).arg(int64_t(fs.f_bavail) * int64_t(fs.f_frsize)));
    return false;
  }
  return true;
}

int TUnBase::ReadWithProgress(TEntryReader &reader, const TReadEntry &e, TDataSink &sink) {
  // An unknown size gives 0 and so a file percent of 0.
  const int64_t expected = e.SizeKnown ? e.UnpackedSize : 0;
  if (!OnProgress)
    return reader.ReadData(sink);
  // When the reader cannot tell how much it has consumed (a negative value), the archive percent
  // stays at the last one reported.
  const int64_t last = m_lastByArchive < 0 ? 0 : m_lastByArchive;
  ProgressSink counting(sink, [&](int64_t done) {
    const int64_t consumed = reader.ConsumedBytes();
    Progress(Percent(done, expected), consumed < 0 ? int(last) : Percent(consumed, m_archiveSize));
  });
  const int code = reader.ReadData(counting);
  const int64_t consumed = reader.ConsumedBytes();
  // A successful read reports the file as 100%.
  if (code == 0)
    Progress(100, consumed < 0 ? int(last) : Percent(consumed, m_archiveSize));
  return code;
}

int TUnBase::ExtractFiles() {
  BeginOperation();
  m_failed = 0;
  m_written = 0;
  m_declared = 0;
  m_newest = {};
  m_done.clear();
  // The archive size is the base for archive progress and the output-ratio limit.
  m_archiveSize = QFileInfo(ArchiveFile).size();
  int count = 0;
  auto reader = OpenReader();
  TSafeWriter writer(ExtractDir);
  // If the destination cannot be opened, the reader is dropped and the loop never runs.
  if (reader && !writer.IsOpen()) {
    ReportError(ExtractDir, 25153);
    reader.reset();
  }
  TReadEntry e;
  for (int rec = 0; reader && !m_cancel; ++rec) {
    const auto step = reader->Next(e);
    if (step == TEntryReader::Step::End)
      break;
    if (step == TEntryReader::Step::Error) {
      ReportError(ArchiveFile, reader->ErrorCode, reader->ErrorDetail);
      ++m_failed;
      break;
    }
    if (!Selected(e))
      continue;
    bool extract = true;
    if (OnBegin)
      OnBegin(*this, e.FileName, rec, extract);
    if (!extract)
      continue;
    // An entry whose declared size does not fit stops the whole extraction, not just that entry.
    if (!DeclaredSizeFits(e)) {
      ++m_failed;
      break;
    }
    const bool ok = ExtractOne(*reader, e, writer);
    // Only regular files extracted without a cancel are counted.
    if (ok && !e.IsDir && e.EntryKind == TReadEntry::Kind::File && !m_cancel)
      ++count;
    if (!ok)
      ++m_failed;
    if (OnEnd)
      OnEnd(*this, e.FileName, ok || m_cancel.load());
  }
  if (reader && !m_cancel)
    Progress(100, 100);
  // After all entries are done, every written file gets the newest entry date as both access and
  // modification time. Links are not followed.
  if (DateAttribute == daMaxFileDate && m_newest.isValid()) {
    for (const QString &rel : std::as_const(m_done)) {
      const qint64 s = m_newest.toSecsSinceEpoch();
      struct timespec t[2] = {{s, 0}, {s, 0}};
      ::utimensat(AT_FDCWD, QFile::encodeName(ExtractDir + QLatin1Char('/') + rel).constData(), t, AT_SYMLINK_NOFOLLOW);
    }
  }
  EndOperation();
  return count;
}

bool TUnBase::ExtractToMemory(QByteArray &out) {
  out.clear();
  BeginOperation();
  auto reader = OpenReader();
  bool ok = false;
  TReadEntry e;
  // Only the first selected non-directory entry is read, and the loop always ends after it. If
  // none matches, the result is false.
  while (reader && !m_cancel) {
    const auto step = reader->Next(e);
    if (step != TEntryReader::Step::Entry)
      break;
    if (e.IsDir || !Selected(e))
      continue;
    // A declared size over the cap is refused before reading. MemorySink enforces the cap while
    // reading when the size is unknown.
    if (MaxMemoryBytes > 0 && e.SizeKnown && e.UnpackedSize > MaxMemoryBytes) {
      ReportError(e.FileName, 25253, QStringLiteral("size limit reached"));
      break;
    }
    MemorySink sink(out, MaxMemoryBytes);
    const int code = reader->ReadData(sink);
    ok = code == 0;
    if (!ok) {
      ReportError(e.FileName, sink.overflow ? 25253 : code, reader->ErrorDetail);
      out.clear();
    }
    break;
  }
  EndOperation();
  return ok;
}

int TZipCheck::TestArchive() {
  BeginOperation();
  m_failed = 0;
  int tested = 0;
  m_archiveSize = QFileInfo(ArchiveFile).size();
  // For ZIP types with a handler, the headers are checked first, and a cancel there returns 0
  // tested.
  if (IsZipType(EffectiveType()) && OnCorruptZipHeader && !CheckZipHeaders()) {
    EndOperation();
    return 0;
  }
  auto reader = OpenReader();
  TReadEntry e;
  for (int rec = 0; reader && !m_cancel; ++rec) {
    const auto step = reader->Next(e);
    if (step == TEntryReader::Step::End)
      break;
    if (step == TEntryReader::Step::Error) {
      ReportError(ArchiveFile, reader->ErrorCode, reader->ErrorDetail);
      ++m_failed;
      break;
    }
    if (e.IsDir || e.EntryKind != TReadEntry::Kind::File || !Selected(e))
      continue;
    bool go = true;
    if (OnBegin)
      OnBegin(*this, e.FileName, rec, go);
    if (!go)
      continue;
    CountingSink sink;
    const int code = ReadWithProgress(*reader, e, sink);
    // A pass needs a clean read and, when the size is known, exactly that many bytes. A length
    // mismatch alone reports 25173.
    const bool pass = code == 0 && (!e.SizeKnown || sink.total == e.UnpackedSize);
    if (!pass) {
      ++m_failed;
      ReportError(e.FileName, code ? code : 25173, reader->ErrorDetail);
    }
    // The result counts every tested file, failed or not. Failures go to m_failed.
    ++tested;
    if (OnStatus)
      OnStatus(*this, e.FileName, pass);
    if (OnEnd)
      OnEnd(*this, e.FileName, pass);
  }
  if (reader && !m_cancel)
    Progress(100, 100);
  EndOperation();
  return tested;
}

bool TZipCheck::CheckZipHeaders() {
  QFile f(ArchiveFile);
  // When the archive cannot be opened or mapped, the check passes and the reader is left to find
  // the problems.
  if (!f.open(QIODevice::ReadOnly))
    return true;
  const uchar *map = f.size() > 0 ? f.map(0, f.size()) : nullptr;
  if (!map)
    return true;
  const TZipDirectory dir = ReadZipDirectory(map, f.size(), 0);
  if (!HeadersDamaged(dir))
    return true;
  // cancel starts as false here, unlike in ReadZip.
  bool cancel = false;
  OnCorruptZipHeader(*this, dir.HeadFlag, cancel);
  return !cancel;
}

namespace {

// Finds `needle` in a stream of blocks, keeping the tail that may start a match.
class SearchSink final : public TDataSink {
public:
  SearchSink(QByteArray needle, bool caseSensitive, std::function<void(int64_t)> found)
      : m_needle(caseSensitive ? needle : needle.toLower()), m_case(caseSensitive), m_found(std::move(found)) {}
  bool Write(const char *data, size_t n) override {
    // The carried tail is the last needle length minus 1 bytes, so a match spanning two blocks is
    // found once. With needle "abc", a block ending "ab" and the next starting "c", the match is
    // found at 0 in the joined block, and its offset is the position of 'a'. Overlapping matches
    // are all reported.
    QByteArray block = m_carry + QByteArray(data, qsizetype(n));
    if (!m_case)
      block = block.toLower();
    const int64_t base = m_pos - m_carry.size();
    for (qsizetype at = block.indexOf(m_needle); at >= 0; at = block.indexOf(m_needle, at + 1))
      m_found(base + at);
    const qsizetype keep = std::min<qsizetype>(block.size(), m_needle.size() - 1);
    m_carry = block.right(keep);
    m_pos += int64_t(n);
    return true;
  }

private:
  QByteArray m_needle;
  bool m_case;
  std::function<void(int64_t)> m_found;
  QByteArray m_carry;
  int64_t m_pos = 0;
};

} // namespace

int TZipSearch::Search() {
  BeginOperation();
  int matches = 0;
  // Empty search text opens no reader and returns 0 matches without reporting an error.
  auto reader = SearchText.isEmpty() ? nullptr : OpenReader();
  TReadEntry e;
  while (reader && !m_cancel) {
    if (reader->Next(e) != TEntryReader::Step::Entry)
      break;
    if (e.IsDir || e.EntryKind != TReadEntry::Kind::File || !Selected(e))
      continue;
    SearchSink sink(SearchText, CaseSensitive, [&](int64_t offset) {
      ++matches;
      if (OnFound)
        OnFound(*this, e.FileName, offset);
    });
    reader->ReadData(sink);
  }
  EndOperation();
  return matches;
}

} // namespace tarnwick::archives
