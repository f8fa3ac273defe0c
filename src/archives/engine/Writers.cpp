/*
 * Builds, updates and encodes archives from files on disk. CompressFiles runs one operation from
 * start to end. It checks the existing archive's type and whether it can be written, then either
 * deletes selected entries or gathers disk items with CollectItems and passes them to the format's
 * Add. ZIP archives are edited in place through libzip and written on zip_close. TAR archives are
 * rewritten through libarchive into a QSaveFile, copying kept entries first and new items after.
 * GZIP compresses one file with zlib or falls back to TAR inside GZIP, and UU/XX output is written
 * as numbered volumes. MakeCompressor and TypeForNewArchive pick the writer from a type or a file
 * suffix.
 */
#include "archives/engine/Recognise.h"
#include "archives/engine/UUCodec.h"
#include "archives/engine/ZipCommon.h"
#include "archives/engine/ZipRewrite.h"
#include "settings/NameHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace tarnwick::archives {

namespace {

// CollectItems treats a last path component containing '*' or '?' as a mask for walking its parent
// directory.
bool HasWildcard(const QString &s) {
  return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?'));
}

// Removes every leading slash so an absolute path can serve as a stored name, e.g. "//a/b" becomes
// "a/b".
QString WithoutLeadingSlash(QString p) {
  while (p.startsWith(QLatin1Char('/')))
    p.remove(0, 1);
  return p;
}

// stat follows symlinks, so a link to a regular file or directory passes. Devices, FIFOs, sockets
// and dangling links (where stat fails) are refused.
bool IsRegularOrDir(const QFileInfo &fi) {
  struct stat st {};
  if (::stat(QFile::encodeName(fi.absoluteFilePath()).constData(), &st) != 0)
    return false;
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// Holds the stat facts that the writers need. The defaults stay in place when stat fails.
struct FileFacts {
  int64_t size = 0;
  unsigned mode = 0644;
  time_t mtime = 0;
};

FileFacts Facts(const QString &path) {
  struct stat st {};
  FileFacts f;
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
    f.size = st.st_size;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    f.mode = st.st_mode & 07777;
    f.mtime = st.st_mtime;
  }
  return f;
}

} // namespace

// ---- collecting and switching ---------------------------------------------------------

QList<TAddItem> TCompBase::CollectItems() {
  // DefaultDir made absolute, or the working directory when DefaultDir is empty. A FileSpec entry
  // with its own base directory overrides it in the loop below.
  const QString defaultBase = QDir::cleanPath(DefaultDir.isEmpty() ? QDir::currentPath() : QDir(DefaultDir).absolutePath());
  QString base = defaultBase;
  // Turns an absolute path into a stored name according to StoredDirNames. With base /home/u and
  // /home/u/docs/a.txt: sdNone gives "a.txt", sdAbsolute gives "home/u/docs/a.txt", sdRelative
  // gives "docs/a.txt", and sdRelativeStoreStart gives "u/docs/a.txt". It reads `base` by
  // reference, so it follows the base the loop sets for each spec.
  auto stored = [&](const QString &abs) {
    const QString clean = QDir::cleanPath(abs);
    // Appending '/' before the prefix test keeps /home/u2/x from counting as inside base /home/u.
    // A path outside base is stored whole, without its leading slashes.
    const QString rel = clean.startsWith(base + QLatin1Char('/')) ? clean.mid(base.size() + 1) : WithoutLeadingSlash(clean);
    switch (StoredDirNames) {
    case sdNone: return QFileInfo(clean).fileName();
    case sdAbsolute: case sdAbsoluteNoDrv: return WithoutLeadingSlash(clean);
    case sdRelative: return rel;
    case sdRelativeStoreStart: return QFileInfo(base).fileName() + QLatin1Char('/') + rel;
    }
    // Reached only for a StoredDirNames value the switch does not list.
    return rel;
  };
  // An exclusion mask matches either the stored name's last component or the whole stored name
  // exactly.
  auto excluded = [&](const QString &storedName) {
    for (const QString &m : ExcludeSpec)
      if (settings::MatchesMask(QFileInfo(storedName).fileName(), m) || storedName == m)
        return true;
    return false;
  };
  QList<TAddItem> items;
  QSet<QString> seen;
  // Items are deduplicated by clean absolute path, so a file named directly and also reached by a
  // walk is added once. Items with an empty or excluded stored name are dropped.
  auto take = [&](const QFileInfo &fi) {
    if (!IsRegularOrDir(fi))
      return;
    const QString abs = QDir::cleanPath(fi.absoluteFilePath());
    if (seen.contains(abs))
      return;
    TAddItem item{abs, stored(abs), fi.isDir()};
    if (item.StoredName.isEmpty() || excluded(item.StoredName))
      return;
    seen.insert(abs);
    items << item;
  };
  // Reports each walked directory to OnRecurseDir first. Files must match the mask. Directories
  // ignore the mask and are taken, and descended into, only when RecurseDirs is set.
  auto walk = [&](const QString &dir, const QString &mask) {
    if (OnRecurseDir)
      OnRecurseDir(*this, dir);
    const auto flags = RecurseDirs ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, flags);
    while (it.hasNext()) {
      const QFileInfo fi(it.next());
      // A symlinked directory is neither stored nor descended into.
      if (fi.isSymLink() && fi.isDir())
        continue;
      if (fi.isDir() ? RecurseDirs : settings::MatchesMask(fi.fileName(), mask))
        take(fi);
    }
  };
  // FileSpecBaseDirs runs parallel to FileSpec. A missing or empty entry falls back to
  // defaultBase.
  for (qsizetype i = 0; i < FileSpec.size(); ++i) {
    const QString &item = FileSpec[i];
    const QString itemBase = FileSpecBaseDirs.value(i);
    base = itemBase.isEmpty() ? defaultBase : QDir::cleanPath(QDir(itemBase).absolutePath());
    const QString abs = QDir::isAbsolutePath(item) ? item : base + QLatin1Char('/') + item;
    const QFileInfo fi(abs);
    // A wildcard walks the parent with that mask. A plain directory is taken itself and then
    // walked with "*". Any other existing path goes through take, which still refuses non-regular
    // files. A missing path reports 25172.
    if (HasWildcard(fi.fileName())) {
      walk(fi.path(), fi.fileName());
    } else if (fi.isDir() && !fi.isSymLink()) {
      take(fi);
      walk(abs, QStringLiteral("*"));
    } else if (fi.exists()) {
      take(fi);
    } else {
      ReportError(item, 25172);
    }
  }
  return items;
}

// Reports the code against the archive and returns 0 entries processed.
int TCompBase::Unsupported(int code) {
  ReportError(ArchiveFile, code);
  return 0;
}

// The default refuses deletion. Writers that can delete override it.
int TCompBase::Delete() {
  return Unsupported(25242);
}

int TCompBase::CompressFiles() {
  BeginOperation();
  int n = 0;
  // The type and writability of an existing archive are checked only when the file exists. A new
  // archive skips both checks.
  const TArcType existing = QFile::exists(ArchiveFile) ? RecogniseFile(ArchiveFile) : atNA;
  bool writeToFile = true;
  if (existing != atNA && ::access(QFile::encodeName(ArchiveFile).constData(), W_OK) != 0) {
    writeToFile = false;
    // The handler may set writeToFile back to true to go ahead despite the failed access check.
    if (OnNonWriteableArchive)
      OnNonWriteableArchive(*this, ArchiveFile, writeToFile);
  }
  if (!writeToFile) {
    // Declined: the archive stays as it is.
  } else if (existing == atZipExe || existing == atLhaExe || existing == atBhExe) {
    ReportError(ArchiveFile, 25242);
  } else if (Switch != swDelete && !MethodOffered()) {
    ReportError(ArchiveFile, 25326);
  } else if (Switch == swDelete) {
    // The caller's ExcludeSpec does not survive a delete.
    ExcludeSpec.clear();
    n = Delete();
  } else {
    const QList<TAddItem> items = CollectItems();
    if (items.isEmpty()) {
      ReportError(ArchiveFile, 26899);
    } else {
      n = Add(items);
      // Moving removes each non-directory item in the list from disk, and only when Add stored at
      // least one file. Directories are left in place.
      if (Switch == swMove && n > 0)
        for (const TAddItem &item : items)
          if (!item.IsDir && !QFile::remove(item.DiskPath))
            ReportError(item.DiskPath, 25169);
    }
  }
  EndOperation();
  return n;
}

// ---- ZIP and JAR through libzip ------------------------------------------------------

namespace {

// Asks OnReplaceFile before an entry already stored is replaced.
bool AskReplace(TZip &self, zip_t *z, const TAddItem &item, const FileFacts &facts) {
  if (!self.OnReplaceFile)
    return true;
  // The handler is asked only when an entry with the same stored name already exists.
  const zip_int64_t old = zip_name_locate(z, item.StoredName.toUtf8().constData(), 0);
  if (old < 0)
    return true;
  zip_stat_t st;
  zip_stat_init(&st);
  zip_stat_index(z, zip_uint64_t(old), 0, &st);
  zip_uint8_t opsys = 0;
  zip_uint32_t oldAttr = 0;
  zip_file_get_external_attributes(z, zip_uint64_t(old), 0, &opsys, &oldAttr);
  // New-side DOS bits: 0x20 (archive), plus 0x01 (read-only) when the owner-write bit is clear.
  // The old side passes the low 16 bits of the stored external attributes. A missing mtime or size
  // gives a null date or 0.
  const uint32_t newAttr = 0x20 | ((facts.mode & 0200) ? 0 : 0x01);
  const QDateTime oldDate = (st.valid & ZIP_STAT_MTIME) ? QDateTime::fromSecsSinceEpoch(st.mtime) : QDateTime();
  const int64_t oldSize = (st.valid & ZIP_STAT_SIZE) ? int64_t(st.size) : 0;
  bool replace = true;
  self.OnReplaceFile(self, item.StoredName, item.StoredName, oldDate, QDateTime::fromSecsSinceEpoch(facts.mtime), oldSize,
                facts.size, oldAttr & 0xFFFF, newAttr, replace);
  return replace;
}

} // namespace

int TZip::Add(const QList<TAddItem> &items) {
  int err = 0;
  zip_t *z = zip_open(QFile::encodeName(ArchiveFile).constData(), ZIP_CREATE, &err);
  if (!z) {
    // Not-a-zip and inconsistent archives report 25108. Every other open failure reports 25235.
    ReportError(ArchiveFile, err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS ? 25108 : 25235);
    return 0;
  }
  const QByteArray pw = Password.toUtf8();
  // No password means no encryption. With a password, TraditionalEncryption chooses PKWARE
  // traditional; otherwise AES-256 is used.
  const uint16_t em = pw.isEmpty() ? ZIP_EM_NONE : TraditionalEncryption ? ZIP_EM_TRAD_PKWARE : ZIP_EM_AES_256;
  int n = 0;
  for (int rec = 0; rec < items.size() && !m_cancel; ++rec) {
    const TAddItem &item = items[rec];
    bool go = true;
    if (OnBegin)
      OnBegin(*this, item.StoredName, rec, go);
    if (!go)
      continue;
    const FileFacts facts = Facts(item.DiskPath);
    zip_int64_t idx;
    if (item.IsDir) {
      const QByteArray name = (item.StoredName + QLatin1Char('/')).toUtf8();
      // libzip stores directories with a trailing slash. An existing directory entry is reused and
      // its time and attributes refreshed below, instead of being added again.
      idx = zip_name_locate(z, name.constData(), 0);
      if (idx < 0)
        idx = zip_dir_add(z, item.StoredName.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    } else {
      if (!AskReplace(*this, z, item, facts))
        continue;
      // Offsets 0 and -1 take the whole file. libzip owns the source only after zip_file_add
      // succeeds, so a failed add frees it here.
      zip_source_t *src = zip_source_file(z, QFile::encodeName(item.DiskPath).constData(), 0, -1);
      // ZIP_FL_OVERWRITE replaces a same-named entry, which AskReplace has just allowed.
      idx = src ? zip_file_add(z, item.StoredName.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
      if (idx < 0 && src)
        zip_source_free(src);
      if (idx >= 0) {
        // Store uses level 0. Deflate takes its level from ZlibLevel(DeflateType).
        zip_set_file_compression(z, zip_uint64_t(idx), CompressMethod == cmStore ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 CompressMethod == cmStore ? 0 : zip_uint32_t(ZlibLevel(DeflateType)));
        zip_file_set_encryption(z, zip_uint64_t(idx), em, pw.isEmpty() ? nullptr : pw.constData());
      }
    }
    if (idx < 0) {
      ReportError(item.StoredName, 25350, QString::fromLocal8Bit(zip_strerror(z)));
      if (OnEnd)
        OnEnd(*this, item.StoredName, false);
      continue;
    }
    const time_t when = DateAttribute == daSysDate ? time(nullptr) : facts.mtime;
    zip_file_set_mtime(z, zip_uint64_t(idx), when, 0);
    // The Unix file type and mode go in the high 16 bits and the DOS bits in the low 16 bits. A
    // 0644 regular file gives (0100644 << 16) | 0x20 = 0x81A40020. A 0444 file gives 0x81240021.
    const uint32_t dos = (item.IsDir ? 0x10 : 0x20) | ((facts.mode & 0200) ? 0 : 0x01);
    const uint32_t type = item.IsDir ? 0040000 : 0100000;
    zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, ((type | facts.mode) << 16) | dos);
    // n counts stored files, not directories.
    if (!item.IsDir)
      ++n;
    if (OnEnd)
      OnEnd(*this, item.StoredName, true);
  }
  if (ArchiveComment) {
    const QByteArray c = ArchiveComment->toUtf8();
    // A ZIP comment field is 16-bit, so longer comments are cut to 65535 bytes.
    zip_set_archive_comment(z, c.constData(), zip_uint16_t(std::min<qsizetype>(c.size(), 65535)));
  }
  if (m_cancel) {
    // Discarding drops every pending change, so a cancelled add leaves the file on disk as it was.
    zip_discard(z);
    return 0;
  }
  // libzip writes the whole archive inside zip_close, so the callback is registered just before
  // close and reports in steps of 1%.
  if (OnProgress)
    zip_register_progress_callback_with_state(z, 0.01, &TZip::LibzipProgress, nullptr, this);
  if (zip_close(z) != 0) {
    ReportError(ArchiveFile, 25350, QString::fromLocal8Bit(zip_strerror(z)));
    // A failed zip_close leaves the handle open, and zip_discard releases it.
    zip_discard(z);
    return 0;
  }
  return n;
}

// Converts libzip's 0..1 fraction into one clamped percent and reports it as both the file and the
// archive progress.
void TZip::LibzipProgress(zip_t *, double done, void *self) {
  auto *zip = static_cast<TZip *>(self);
  const int percent = int(std::clamp(done, 0.0, 1.0) * 100);
  zip->Progress(percent, percent);
}

int TZip::Delete() {
  // RemoveZipEntries is tried first. The lambda decides per entry and only reports through
  // OnBegin/OnEnd. A Done result returns its count, any other handled result returns 0, and
  // NotHandled falls through to libzip.
  const TZipRemoveResult raw = RemoveZipEntries(ArchiveFile, [this](const QString &name, int index) {
    if (name.isEmpty() || m_cancel || !Selected(name))
      return false;
    bool go = true;
    if (OnBegin)
      OnBegin(*this, name, index, go);
    if (OnEnd)
      OnEnd(*this, name, go);
    return go;
  }, &m_cancel);
  if (raw.Result == TZipRemoveResult::Status::Failed)
    ReportError(ArchiveFile, 25350, raw.Detail);
  if (raw.Result != TZipRemoveResult::Status::NotHandled)
    return raw.Result == TZipRemoveResult::Status::Done ? raw.Removed : 0;
  return DeleteThroughLibzip();
}

int TZip::DeleteThroughLibzip() {
  int err = 0;
  zip_t *z = zip_open(QFile::encodeName(ArchiveFile).constData(), 0, &err);
  if (!z) {
    // A missing archive reports 25172. Any other open failure reports 25108.
    ReportError(ArchiveFile, err == ZIP_ER_NOENT ? 25172 : 25108);
    return 0;
  }
  int n = 0;
  const zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count && !m_cancel; ++i) {
    const char *raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    const QString name = raw ? QString::fromUtf8(raw) : QString();
    if (name.isEmpty() || !Selected(name))
      continue;
    bool go = true;
    if (OnBegin)
      OnBegin(*this, name, int(i), go);
    // zip_delete only marks the entry. Nothing is written until zip_close.
    if (go && zip_delete(z, zip_uint64_t(i)) == 0)
      ++n;
    if (OnEnd)
      OnEnd(*this, name, go);
  }
  // Cancelling, or deleting nothing, discards the handle so the file stays untouched.
  if (m_cancel || n == 0) {
    zip_discard(z);
    return 0;
  }
  if (zip_close(z) != 0) {
    ReportError(ArchiveFile, 25350, QString::fromLocal8Bit(zip_strerror(z)));
    zip_discard(z);
    return 0;
  }
  return n;
}

// ---- TAR (and TAR inside GZIP) through libarchive ------------------------------------

namespace {

// Streams the file in 64 KiB blocks. A read error, or a short write to libarchive, fails the copy.
bool CopyFileData(archive *out, const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  QByteArray buf(1 << 16, Qt::Uninitialized);
  for (;;) {
    const qint64 n = f.read(buf.data(), buf.size());
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    if (archive_write_data(out, buf.constData(), size_t(n)) != n)
      return false;
  }
}

// The header takes size, permission and mtime from a stat made before the data is copied.
// Directories get size 0 and no data.
bool WriteItem(archive *out, const TAddItem &item, bool sysDate) {
  const FileFacts f = Facts(item.DiskPath);
  archive_entry *e = archive_entry_new();
  archive_entry_set_pathname_utf8(e, item.StoredName.toUtf8().constData());
  archive_entry_set_filetype(e, item.IsDir ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(e, f.mode & 07777);
  archive_entry_set_size(e, item.IsDir ? 0 : f.size);
  archive_entry_set_mtime(e, sysDate ? time(nullptr) : f.mtime, 0);
  bool ok = archive_write_header(out, e) == ARCHIVE_OK;
  if (ok && !item.IsDir)
    ok = CopyFileData(out, item.DiskPath);
  archive_entry_free(e);
  return ok;
}

} // namespace

namespace {

// Uses the same DOS bits as the ZIP writer. A directory with mode 0555 gives 0x10 | 0x01 = 0x11.
uint32_t DosAttr(bool dir, unsigned perm) {
  return (dir ? 0x10 : 0x20) | ((perm & 0200) ? 0 : 0x01);
}

// Asks OnReplaceFile before the stored TAR entry `ae` gives way to `item`.
bool AskTarReplace(TCompBase &self, archive_entry *ae, const TAddItem &item) {
  if (!self.OnReplaceFile)
    return true;
  // The disk side comes from QFileInfo. Only its owner-write permission becomes 0200 for DosAttr.
  const QFileInfo disk(item.DiskPath);
  const QDateTime oldDate = archive_entry_mtime_is_set(ae) ? QDateTime::fromSecsSinceEpoch(archive_entry_mtime(ae)) : QDateTime();
  const uint32_t oldAttr = DosAttr(archive_entry_filetype(ae) == AE_IFDIR, archive_entry_perm(ae));
  const uint32_t newAttr = DosAttr(disk.isDir(), unsigned(disk.permissions() & QFile::WriteOwner ? 0200 : 0));
  bool replace = true;
  self.OnReplaceFile(self, item.StoredName, item.StoredName, oldDate, disk.lastModified(), archive_entry_size(ae),
                     disk.size(), oldAttr, newAttr, replace);
  return replace;
}

} // namespace

int TTar::Add(const QList<TAddItem> &items) {
  // Adding and deleting both rewrite the whole archive. Delete passes no new items.
  return Rewrite(items, false);
}

int TTar::Delete() {
  return Rewrite({}, true);
}

// Writes a new archive next to the old one: kept old entries, then the new items.
int TTar::Rewrite(const QList<TAddItem> &items, bool deleting) {
  const bool exists = QFile::exists(ArchiveFile);
  bool gzip = CompressMethod == cmGzipTar;
  archive *in = nullptr;
  if (exists) {
    in = archive_read_new();
    archive_read_support_filter_all(in);
    archive_read_support_format_tar(in);
    archive_read_support_format_gnutar(in);
    if (archive_read_open_filename(in, QFile::encodeName(ArchiveFile).constData(), 1 << 16) != ARCHIVE_OK) {
      archive_read_free(in);
      ReportError(ArchiveFile, 25108);
      return 0;
    }
  }
  // QSaveFile writes to a temporary file and replaces the archive only on commit. An error or a
  // cancel leaves the old archive as it was.
  QSaveFile save(ArchiveFile);
  if (!save.open(QIODevice::WriteOnly)) {
    if (in)
      archive_read_free(in);
    ReportError(ArchiveFile, 25235);
    return 0;
  }
  archive *out = archive_write_new();
  archive_write_set_format_pax_restricted(out);
  archive_entry *ae = nullptr;
  bool ok = true;
  int n = 0;
  // Maps each new stored name to its item index. A later duplicate overwrites an earlier index.
  QHash<QString, qsizetype> replaced;
  for (qsizetype i = 0; i < items.size(); ++i)
    replaced.insert(items[i].StoredName, i);
  QSet<QString> keptOld; // stored entries the answer to OnReplaceFile kept
  if (in) {
    // The first header is read before the output is opened, because the input's compression filter
    // is known only then and the gzip filter must be added before opening. An empty old archive
    // ends with errno 0 and still counts as ok.
    ok = archive_read_next_header(in, &ae) == ARCHIVE_OK || archive_errno(in) == 0;
    // An old gzip-compressed archive stays compressed even when CompressMethod is not cmGzipTar.
    gzip = gzip || archive_filter_code(in, 0) == ARCHIVE_FILTER_GZIP;
  }
  if (gzip)
    archive_write_add_filter_gzip(out);
  ok = ok && archive_write_open_fd(out, save.handle()) == ARCHIVE_OK;
  for (int rec = 0; in && ae && ok && !m_cancel; ++rec) {
    const char *p = archive_entry_pathname_utf8(ae);
    const QString name = p ? QString::fromUtf8(p) : QString::fromLocal8Bit(archive_entry_pathname(ae));
    bool drop = deleting ? Selected(name) : replaced.contains(name);
    // When OnReplaceFile declines, the old entry is copied through and recorded in keptOld, so the
    // matching new item is skipped later.
    if (!deleting && drop && !AskTarReplace(*this, ae, items[replaced.value(name)])) {
      drop = false;
      keptOld.insert(name);
    }
    // When deleting, n counts removed entries, and OnEnd always receives true.
    if (deleting && drop) {
      bool go = true;
      if (OnBegin)
        OnBegin(*this, name, rec, go);
      ++n;
      if (OnEnd)
        OnEnd(*this, name, true);
    }
    if (!drop) {
      // Kept entries reuse their original header and are copied block by block until EOF.
      ok = archive_write_header(out, ae) == ARCHIVE_OK;
      const void *buf;
      size_t size;
      la_int64_t off;
      int rc = ARCHIVE_OK;
      while (ok && (rc = archive_read_data_block(in, &buf, &size, &off)) == ARCHIVE_OK)
        ok = archive_write_data(out, buf, size) == la_ssize_t(size);
      // A damaged entry fails the rewrite; after ARCHIVE_FATAL the handle takes no more calls.
      ok = ok && rc == ARCHIVE_EOF;
    }
    if (!ok)
      break;
    const int rc = archive_read_next_header(in, &ae);
    if (rc == ARCHIVE_EOF)
      break;
    // Warnings are accepted, but anything worse stops the rewrite.
    ok = ok && rc >= ARCHIVE_WARN;
  }
  // New items follow the kept entries. Per-item progress is by count: the second of three items
  // reports 66.
  for (int rec = 0; rec < items.size() && ok && !m_cancel; ++rec) {
    bool go = !keptOld.contains(items[rec].StoredName);
    if (go && OnBegin)
      OnBegin(*this, items[rec].StoredName, rec, go);
    if (!go)
      continue;
    ok = WriteItem(out, items[rec], DateAttribute == daSysDate);
    if (ok && !items[rec].IsDir)
      ++n;
    if (OnEnd)
      OnEnd(*this, items[rec].StoredName, ok);
    Progress(100, int((rec + 1) * 100LL / items.size()));
  }
  // Closing flushes the tar end blocks and any gzip trailer before the result is judged.
  ok = archive_write_close(out) == ARCHIVE_OK && ok;
  archive_write_free(out);
  if (in)
    archive_read_free(in);
  // Nothing is committed on error, on cancel, or when a delete removed nothing.
  if (!ok || m_cancel || (deleting && n == 0)) {
    save.cancelWriting();
    if (!ok)
      ReportError(ArchiveFile, 25350);
    return 0;
  }
  if (!save.commit()) {
    ReportError(ArchiveFile, 25137);
    return 0;
  }
  return n;
}

// ---- GZIP: one file as a gzip member; several as TAR inside GZIP ---------------------

int TGZip::Add(const QList<TAddItem> &items) {
  // A single regular file becomes a raw gzip member. Several items, or a directory, go to a TTar
  // writing tar.gz to the same file. Only DateAttribute, OnBegin, OnEnd and OnError are passed on
  // to it.
  const bool single = items.size() == 1 && !items[0].IsDir;
  if (!single) {
    TTar tar;
    tar.ArchiveFile = ArchiveFile;
    tar.CompressMethod = cmGzipTar;
    tar.DateAttribute = DateAttribute;
    tar.OnBegin = OnBegin;
    tar.OnEnd = OnEnd;
    tar.OnError = OnError;
    return tar.Rewrite(items, false);
  }
  const TAddItem &item = items[0];
  QFile in(item.DiskPath);
  QSaveFile out(ArchiveFile);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
    ReportError(item.DiskPath, 25235);
    return 0;
  }
  bool go = true;
  if (OnBegin)
    OnBegin(*this, item.StoredName, 0, go);
  z_stream zs{};
  // windowBits 15 + 16 makes zlib write a gzip header and trailer instead of a zlib wrapper.
  deflateInit2(&zs, ZlibLevel(DeflateType), Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The gzip header points into `name`, which must stay alive until deflate writes the header. os
  // = 3 marks Unix in the gzip header.
  QByteArray name = QFileInfo(item.DiskPath).fileName().toLocal8Bit();
  gz_header header{};
  header.name = reinterpret_cast<Bytef *>(name.data());
  header.time = uLong(DateAttribute == daSysDate ? time(nullptr) : Facts(item.DiskPath).mtime);
  header.os = 3;
  deflateSetHeader(&zs, &header);
  QByteArray inBuf(1 << 16, Qt::Uninitialized), outBuf(1 << 16, Qt::Uninitialized);
  bool ok = true;
  int flush = Z_NO_FLUSH;
  // read returns 0 at the end and -1 on error, and both switch to Z_FINISH, with an error also
  // clearing ok. The inner loop drains deflate until it leaves output space unused.
  while (ok && flush != Z_FINISH) {
    const qint64 got = in.read(inBuf.data(), inBuf.size());
    ok = got >= 0;
    flush = got <= 0 ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = reinterpret_cast<Bytef *>(inBuf.data());
    zs.avail_in = uInt(std::max<qint64>(got, 0));
    do {
      zs.next_out = reinterpret_cast<Bytef *>(outBuf.data());
      zs.avail_out = uInt(outBuf.size());
      deflate(&zs, flush);
      const qint64 have = outBuf.size() - zs.avail_out;
      ok = ok && out.write(outBuf.constData(), have) == have;
    } while (ok && zs.avail_out == 0);
  }
  deflateEnd(&zs);
  // Commits only when every write succeeded. Otherwise QSaveFile drops the temporary file.
  ok = ok && out.commit();
  if (!ok)
    ReportError(ArchiveFile, 25136);
  if (OnEnd)
    OnEnd(*this, item.StoredName, ok);
  if (ok)
    Progress(100, 100);
  return ok ? 1 : 0;
}

// ---- UU / XX ---------------------------------------------------------------------------

int TUUEncode::Encode() {
  // Here ArchiveFile is the input being encoded, and OutFilename names the volumes.
  QFile in(ArchiveFile);
  if (!in.open(QIODevice::ReadOnly)) {
    ReportError(ArchiveFile, 25235);
    return 0;
  }
  if (QFileInfo(OutFilename).absoluteFilePath() == QFileInfo(ArchiveFile).absoluteFilePath()) {
    ReportError(ArchiveFile, 25171);
    return 0;
  }
  TUUEncodeOptions opt;
  opt.XX = CompressMethod == cmXXEncode;
  opt.WriteTable = WriteTableToFile;
  // Only the 0777 permission bits go onto the begin line.
  opt.Mode = Facts(ArchiveFile).mode & 0777;
  // The whole input is read into memory and encoded, then cut into volumes of KBytesPerVolume.
  const QVector<QByteArray> volumes = SplitVolumes(UUEncode(in.readAll(), ArchiveFile, opt), KBytesPerVolume);
  // More than 999 volumes are refused before any volume is written.
  if (volumes.size() > 999) {
    ReportError(OutFilename, 25250);
    return 0;
  }
  for (int i = 0; i < volumes.size(); ++i) {
    QSaveFile out(VolumeFileName(OutFilename, i));
    // Each volume is committed on its own. A failure stops there, and earlier volumes remain on
    // disk.
    if (!out.open(QIODevice::WriteOnly) || out.write(volumes[i]) != volumes[i].size() || !out.commit()) {
      ReportError(out.fileName(), 25136);
      return 0;
    }
  }
  return 1;
}

} // namespace tarnwick::archives

namespace tarnwick::archives {

std::unique_ptr<TCompBase> MakeCompressor(TArcType type) {
  switch (type) {
  // A not-yet-known or unknown type gets the ZIP writer. Types not listed get nullptr.
  case atZip: case atNA: case atUnknown: return std::make_unique<TZip>();
  case atJar: return std::make_unique<TJar>();
  case atBh: return std::make_unique<TBlakHole>();
  case atLha: case atLzh: return std::make_unique<TLha>();
  case atCab: return std::make_unique<TMakeCAB>();
  case atTar: return std::make_unique<TTar>();
  case atGZip: return std::make_unique<TGZip>();
  case atUue: return std::make_unique<TUUEncode>();
  default: return nullptr;
  }
}

// The suffix test ignores case and uses only the last suffix, so "Backup.TAR.GZ" gives atGZip.
// Unknown suffixes give atZip.
TArcType TypeForNewArchive(const QString &fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("jar")) return atJar;
  if (suffix == QLatin1String("lha")) return atLha;
  if (suffix == QLatin1String("lzh")) return atLzh;
  if (suffix == QLatin1String("cab")) return atCab;
  if (suffix == QLatin1String("tar")) return atTar;
  if (suffix == QLatin1String("gz") || suffix == QLatin1String("tgz")) return atGZip;
  if (suffix == QLatin1String("bh")) return atBh;
  return atZip;
}

} // namespace tarnwick::archives
