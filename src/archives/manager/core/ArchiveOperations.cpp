/*
 * Backs the archive manager's commands: it decides whether a delete removes the whole archive,
 * picks an extractor by archive type, and writes extracted or UU-decoded entries to temporary
 * files. ExtractEntryToTempFile and DecodeUueToTemp both go through WriteEntryTempFile. That
 * function cuts a stored name down to its last component with LeafName and creates the file with
 * low-level POSIX calls. Paths are converted with QFile::encodeName before each system call.
 */
#include "archives/manager/core/ArchiveOperations.h"

#include "archives/engine/UUCodec.h"
#include "archives/engine/ZipCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::archives {

namespace {

// The last component of a stored name, "/" and "\" both separating; empty when unusable
// (nothing left, "." or "..", or a NUL that would cut the name short on disk).
QString LeafName(const QString &entryName) {
  // Uses whichever separator comes last, so "a\b/c" and "a/b\c" both give "c"; with neither, cut
  // is -1 and mid(0) keeps the whole name.
  const qsizetype cut = std::max(entryName.lastIndexOf(QLatin1Char('/')), entryName.lastIndexOf(QLatin1Char('\\')));
  const QString leaf = entryName.mid(cut + 1);
  if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String("..") || leaf.contains(QChar(0)))
    return {};
  return leaf;
}

bool WriteAll(int fd, const QByteArray &data) {
  const char *p = data.constData();
  qsizetype left = data.size();
  // Loops because write may store fewer bytes than asked; an interrupted call is retried, and any
  // other zero or negative result returns false.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    left -= n;
  }
  return true;
}

bool SelectsEverything(const QStringList &fileSpec) {
  // Only the exact masks "*.*" and "*" count; "*.txt" does not.
  for (const QString &mask : fileSpec)
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*"))
      return true;
  return false;
}

} // namespace

bool DeleteMeansWholeArchive(bool entireArchive, int selectedRows, int listedRows, int archiveEntries,
                             const QStringList &fileSpec) {
  if (entireArchive)
    return true;
  // All three counts must agree and be nonzero. With 10 of 10 listed rows selected but 12 entries
  // in the archive, the list hides entries, so the result is false.
  return selectedRows > 0 && selectedRows == listedRows && listedRows == archiveEntries &&
         SelectsEverything(fileSpec);
}

std::unique_ptr<TUnBase> MakeExtractor(TArcType type) {
  // Self-extracting variants share the extractor of their base format; any type without a case
  // gets nullptr.
  switch (type) {
  case atACE: return std::make_unique<TUnACE>();
  case atArc: case atArcExe: return std::make_unique<TUnARC>();
  case atArj: case atArjExe: return std::make_unique<TUnARJ>();
  case atBh: case atBhExe: return std::make_unique<TUnBH>();
  case atCab: return std::make_unique<TUnCAB>();
  case atGZip: return std::make_unique<TUnGZIP>();
  case atJar: return std::make_unique<TUnJar>();
  case atLha: case atLhaExe: case atLzh: case atLzhExe: return std::make_unique<TUnLHA>();
  case atRar: case atRarExe: return std::make_unique<TUnRAR>();
  case atTar: return std::make_unique<TUnTAR>();
  case atUue: return std::make_unique<TUUDecode>();
  case atZip: case atZipExe: case atZipMV: return std::make_unique<TUnZIP>();
  case atZoo: return std::make_unique<TUnZOO>();
  default: return nullptr;
  }
}

QString WriteEntryTempFile(const QString &tempDir, const QString &entryName, const QByteArray &data) {
  const QString leaf = LeafName(entryName);
  if (leaf.isEmpty() || tempDir.isEmpty())
    return {};
  // Joined as text: QDir::filePath would take a leaf starting with ':' as a resource path.
  const QString path = tempDir + QLatin1Char('/') + leaf;
  const QByteArray native = QFile::encodeName(path);
  // Removes a file or link left there; a folder of that name makes the open below fail.
  ::unlink(native.constData());
  // O_EXCL together with O_NOFOLLOW makes the open fail when a file or link appears at the path
  // after the unlink, so nothing is written through a link; 0600 limits the file to its owner.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return {};
  const bool written = WriteAll(fd, data);
  // close is checked as well, because a write error can surface only there; on any failure the
  // partial file is removed, so an empty result leaves no file behind.
  if (::close(fd) != 0 || !written) {
    ::unlink(native.constData());
    return {};
  }
  return path;
}

QString ExtractEntryToTempFile(TUnBase &extractor, const QString &archive, const QString &storedPath,
                               const QString &tempDir, int64_t limit) {
  // ArcType is reset only when the archive changes, so a reused extractor keeps the type it
  // already has for the same file.
  if (extractor.ArchiveFile != archive) {
    extractor.ArchiveFile = archive;
    extractor.ArcType = atNA;
  }
  extractor.FileSpec = {storedPath};
  extractor.OverwriteMode = omOverwrite;
  extractor.UseStoredDirs = false;
  extractor.MaxMemoryBytes = limit;
  // ExactNames is forced on for this one extraction and then restored; the other options set above
  // stay changed on the extractor.
  const bool exact = extractor.ExactNames;
  extractor.ExactNames = true;
  QByteArray data;
  const bool ok = extractor.ExtractToMemory(data);
  extractor.ExactNames = exact;
  // An empty entry is treated as a failure too, so a zero-byte entry gets no temp file.
  if (!ok || data.isEmpty())
    return {};
  return WriteEntryTempFile(tempDir, storedPath, data);
}

QString DecodeUueToTemp(const QString &uuePath, const QString &tempDir) {
  QFile in(uuePath);
  if (tempDir.isEmpty() || !in.open(QIODevice::ReadOnly))
    return {};
  const QVector<TUUFile> files = UUDecodeAll(in.readAll());
  if (files.isEmpty())
    return {};
  // mkdtemp replaces the trailing XXXXXX in place, which is why the path is held in a writable
  // QByteArray; the folder it creates is accessible only to its owner.
  QByteArray folder = QFile::encodeName(QDir(tempDir).filePath(QStringLiteral("uudecode-XXXXXX")));
  if (!::mkdtemp(folder.data()))
    return {};
  const QString dir = QFile::decodeName(folder);
  QString last;
  // Every error-free decoded file is written, and last holds the result of the final such write.
  for (const TUUFile &f : files)
    if (f.Error == 0)
      last = WriteEntryTempFile(dir, f.Name, f.Data);
  if (last.isEmpty())
    QDir().rmdir(dir);
  return last;
}

} // namespace tarnwick::archives
