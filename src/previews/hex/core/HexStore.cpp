/*
 * Implements the byte store as a piece table: each piece names a run of the add buffer or of the
 * file held open, and m_starts runs parallel to m_pieces with each piece's document offset. Open
 * either reads the whole file into the add buffer as one added piece, or keeps the descriptor and
 * maps one piece onto the file. Edits cut pieces at the edit's ends with split, splice the list,
 * recompute offsets with rebuildStarts and join neighbours with mergeAround. Read finds the first
 * piece by binary search and copies from memory or the file. SaveTo streams the pieces to a new
 * file and rebases the store on it; the backup helpers work on paths.
 */
#include "previews/hex/core/HexStore.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::previews {

namespace {

THexDiskStamp stampOf(const struct stat &st) {
  THexDiskStamp s;
  s.valid = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  // Nanoseconds since the epoch, e.g. 2 s and 5 ns give 2000000005, so sub-second rewrites still
  // change the stamp.
  s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

bool writeAll(int fd, const char *data, qint64 count) {
  while (count > 0) {
    // Writes at most 1 GiB per call and advances past partial writes; a zero-byte write counts as
    // failure, so the loop cannot spin.
    const ssize_t n = ::write(fd, data, std::size_t(std::min<qint64>(count, 1 << 30)));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    count -= n;
  }
  return true;
}

// Copies [offset, offset + count) of `from` to the current position of `to`.
bool copyRange(int from, qint64 offset, qint64 count, int to) {
  // copy_file_range advances `in` itself and, with a null output offset, the file position of
  // `to`, so a break leaves `in` and `count` at the point where the pread loop below resumes.
  loff_t in = offset;
  while (count > 0) {
    const ssize_t n = ::copy_file_range(from, &in, to, nullptr, std::size_t(std::min<qint64>(count, 1 << 30)), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    count -= n;
  }
  // At most 4 MiB; when copy_file_range already copied everything the buffer is empty and the loop
  // is skipped.
  std::vector<char> buffer(std::size_t(std::min<qint64>(count, 4 << 20)));
  while (count > 0) {
    const ssize_t n = ::pread(from, buffer.data(), std::size_t(std::min<qint64>(count, qint64(buffer.size()))), in);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0 || !writeAll(to, buffer.data(), n))
      return false;
    in += n;
    count -= n;
  }
  return true;
}

} // namespace

THexStore::~THexStore() { Clear(); }

void THexStore::Clear() {
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
  m_writable = false;
  m_fileSize = m_size = 0;
  m_pieces.clear();
  m_starts.clear();
  m_added.clear();
  m_stamp = {};
}

bool THexStore::Open(const QString &path, qint64 snapshotLimit) {
  Clear();
  const QByteArray name = QFile::encodeName(path);
  // O_NONBLOCK keeps the open from hanging on a FIFO or device before the S_ISREG check rejects
  // it; it is cleared again before any read.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Only a permission check at open time; nothing here opens the file for writing.
  m_writable = ::access(name.constData(), W_OK) == 0;
  m_stamp = stampOf(st);
  const qint64 size = st.st_size;
  if (size <= snapshotLimit) { // small files are read at once: a true snapshot
    m_added.resize(qsizetype(size));
    qint64 got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd, m_added.data() + got, std::size_t(size - got), got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got += n;
    }
    ::close(fd);
    // A short read fails the whole open rather than leaving a truncated snapshot in the add
    // buffer.
    if (got != size) {
      Clear();
      return false;
    }
  } else {
    m_fd = fd;
    m_fileSize = size;
  }
  if (size > 0) {
    // A snapshot piece is an added piece at offset 0, since the file's bytes now sit at the start
    // of m_added; an empty file gets no piece at all.
    m_pieces.push_back({size <= snapshotLimit, 0, size});
    m_starts.push_back(0);
  }
  m_size = size;
  return true;
}

bool THexStore::SourceChanged() const {
  struct stat st {};
  // A snapshot file has no descriptor and always reports false; otherwise any difference in
  // device, inode, size or modification time counts as a change.
  return m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !(stampOf(st) == m_stamp));
}

THexDiskStamp THexStore::StampOf(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return {};
  return stampOf(st);
}

std::size_t THexStore::pieceIndex(qint64 pos) const {
  // Example: starts {0, 10, 15} with lengths 10, 5, 8. pos 12 finds 15 and steps back to piece 1;
  // pos 23 lands on piece 2 but is past its end, so the size, 3, is returned.
  auto it = std::upper_bound(m_starts.begin(), m_starts.end(), pos);
  if (it == m_starts.begin())
    return m_pieces.size();
  const std::size_t i = std::size_t(it - m_starts.begin()) - 1;
  return pos < m_starts[i] + m_pieces[i].length ? i : m_pieces.size();
}

void THexStore::rebuildStarts(std::size_t from) {
  m_starts.resize(m_pieces.size());
  // Entries before `from` must already be correct, since the first new start is taken from the
  // previous piece's end; the running total also becomes m_size.
  qint64 at = from == 0 ? 0 : m_starts[from - 1] + m_pieces[from - 1].length;
  for (std::size_t i = from; i < m_pieces.size(); ++i) {
    m_starts[i] = at;
    at += m_pieces[i].length;
  }
  m_size = at;
}

void THexStore::split(qint64 pos) {
  const std::size_t i = pieceIndex(pos);
  // Nothing to do at the end of the data or on an existing boundary; the size is unchanged, so no
  // offsets need rebuilding.
  if (i == m_pieces.size() || m_starts[i] == pos)
    return;
  // Example: a piece starting at 10 with file offset 100 and length 5, split at 12, becomes length
  // 2 plus a tail at start 12, offset 102, length 3.
  const qint64 head = pos - m_starts[i];
  THexPiece tail = m_pieces[i];
  tail.offset += head;
  tail.length -= head;
  m_pieces[i].length = head;
  m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(i) + 1, tail);
  m_starts.insert(m_starts.begin() + std::ptrdiff_t(i) + 1, pos);
}

void THexStore::mergeAround(std::size_t index) {
  const std::size_t first = index > 0 ? index - 1 : 0;
  // Checks the pairs from index-1 up to index+1; after a merge `i` stays put so the grown piece is
  // compared with its new neighbour. The merged piece keeps its start, so only the erased entry
  // leaves m_starts.
  for (std::size_t i = first; i + 1 < m_pieces.size() && i <= index + 1;) {
    THexPiece &a = m_pieces[i];
    const THexPiece &b = m_pieces[i + 1];
    // Same source and contiguous offsets, e.g. bytes typed one after another land next to each
    // other in m_added and join into one piece.
    if (a.added == b.added && a.offset + a.length == b.offset) {
      a.length += b.length;
      m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(i) + 1);
      m_starts.erase(m_starts.begin() + std::ptrdiff_t(i) + 1);
    } else {
      ++i;
    }
  }
}

qint64 THexStore::Read(qint64 pos, qint64 count, char *out) const {
  if (pos < 0 || pos >= m_size || count <= 0)
    return 0;
  count = std::min(count, m_size - pos);
  qint64 done = 0;
  for (std::size_t i = pieceIndex(pos); done < count && i < m_pieces.size(); ++i) {
    const THexPiece &p = m_pieces[i];
    // Nonzero only for the first piece visited; later pieces are read from their start.
    const qint64 inPiece = pos + done - m_starts[i];
    const qint64 n = std::min(p.length - inPiece, count - done);
    if (p.added) {
      std::memcpy(out + done, m_added.constData() + p.offset + inPiece, std::size_t(n));
    } else {
      qint64 got = 0;
      while (got < n) {
        const ssize_t r = ::pread(m_fd, out + done + got, std::size_t(n - got), p.offset + inPiece + got);
        if (r < 0 && errno == EINTR)
          continue;
        if (r < 0)
          return -1;
        if (r == 0) { // the file shrank under us: show zeros rather than stale memory
          std::memset(out + done + got, 0, std::size_t(n - got));
          break;
        }
        got += r;
      }
    }
    done += n;
  }
  return done;
}

QByteArray THexStore::Bytes(qint64 pos, qint64 count) const {
  if (pos < 0 || pos >= m_size || count <= 0)
    return {};
  QByteArray out(qsizetype(std::min(count, m_size - pos)), Qt::Uninitialized);
  const qint64 n = Read(pos, out.size(), out.data());
  // A read error (-1) yields an empty array rather than uninitialized bytes.
  out.resize(qsizetype(std::max<qint64>(n, 0)));
  return out;
}

int THexStore::ByteAt(qint64 pos) const {
  char c = 0;
  return Read(pos, 1, &c) == 1 ? int(uchar(c)) : -1;
}

void THexStore::InsertPieces(qint64 pos, const THexPieceList &pieces) {
  pos = std::clamp<qint64>(pos, 0, m_size);
  split(pos);
  // After the split, pos is either the end or the start of a piece, which is where the new pieces
  // go.
  std::size_t i = pos == m_size ? m_pieces.size() : pieceIndex(pos);
  THexPieceList add;
  for (const THexPiece &p : pieces)
    if (p.length > 0)
      add.push_back(p);
  if (add.empty())
    return;
  m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(i), add.begin(), add.end());
  rebuildStarts(i);
  // Both ends of the inserted run are checked for merging with their neighbours, the later end
  // first.
  mergeAround(i + add.size() - 1);
  mergeAround(i);
}

void THexStore::Insert(qint64 pos, const QByteArray &data) {
  if (data.isEmpty())
    return;
  const qint64 offset = m_added.size();
  // Data is only ever appended to the add buffer, so existing added pieces keep pointing at the
  // same bytes.
  m_added.append(data);
  InsertPieces(pos, {{true, offset, data.size()}});
}

// Returns piece descriptors, not bytes, clipped to the range; they can be handed back to
// InsertPieces to restore the removed span.
THexPieceList THexStore::Extract(qint64 pos, qint64 count) const {
  THexPieceList out;
  if (pos < 0 || count <= 0 || pos >= m_size)
    return out;
  const qint64 end = std::min(m_size, pos + count);
  for (std::size_t i = pieceIndex(pos); i < m_pieces.size() && m_starts[i] < end; ++i) {
    THexPiece p = m_pieces[i];
    const qint64 from = std::max(pos, m_starts[i]);
    const qint64 to = std::min(end, m_starts[i] + p.length);
    p.offset += from - m_starts[i];
    p.length = to - from;
    out.push_back(p);
  }
  return out;
}

void THexStore::Remove(qint64 pos, qint64 count) {
  if (pos < 0 || pos >= m_size || count <= 0)
    return;
  const qint64 end = std::min(m_size, pos + count);
  // Splitting at both ends makes the range exactly whole pieces, e.g. removing 2 bytes at 12 from
  // a piece 10..15 leaves pieces 10..12 and 14..15.
  split(pos);
  split(end);
  const std::size_t first = pieceIndex(pos);
  const std::size_t last = end == m_size ? m_pieces.size() : pieceIndex(end);
  m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(first), m_pieces.begin() + std::ptrdiff_t(last));
  rebuildStarts(first);
  // The pieces on either side of the gap are now neighbours and may join up again.
  if (first > 0)
    mergeAround(first - 1);
}

void THexStore::Overwrite(qint64 pos, char byte) {
  if (pos < 0 || pos >= m_size)
    return;
  Remove(pos, 1);
  // The new byte always goes to the add buffer, even when the old one was a file or snapshot byte.
  Insert(pos, QByteArray(1, byte));
}

bool THexStore::writePieces(int fd, QString *error) const {
  for (const THexPiece &p : m_pieces) {
    // File pieces are copied from the still-open original, which stays intact because the output
    // goes to a separate temporary file.
    const bool ok = p.added ? writeAll(fd, m_added.constData() + p.offset, p.length) : copyRange(m_fd, p.offset, p.length, fd);
    if (!ok) {
      if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
      return false;
    }
  }
  return true;
}

bool THexStore::SaveTo(const QString &path, QString *error) {
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) {
    if (error)
      *error = out.errorString();
    return false;
  }
  // Nothing has been written through QFile yet; flushing makes sure no buffered data mixes with
  // the raw descriptor writes that follow.
  out.flush();
  if (!writePieces(out.handle(), error)) {
    out.cancelWriting();
    return false;
  }
  if (!out.commit()) {
    if (error)
      *error = out.errorString();
    return false;
  }
  // The written file is reopened as a fresh store and all fields are swapped in; the old
  // descriptor and add buffer go to `saved` and are released when it is destroyed. If reopening
  // fails, the file is written but the store still describes the old state.
  THexStore saved;
  if (!saved.Open(path)) {
    if (error)
      *error = QStringLiteral("cannot reopen");
    return false;
  }
  std::swap(m_fd, saved.m_fd);
  std::swap(m_writable, saved.m_writable);
  std::swap(m_fileSize, saved.m_fileSize);
  std::swap(m_size, saved.m_size);
  std::swap(m_pieces, saved.m_pieces);
  std::swap(m_starts, saved.m_starts);
  std::swap(m_added, saved.m_added);
  std::swap(m_stamp, saved.m_stamp);
  return true;
}

QString BackupNameOf(const QString &path, const QString &extension) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot right after the slash starts a hidden name, not an extension; a dot in a directory name
  // lies before the slash. Examples with ".bak": "/a/b.txt" gives "/a/b.bak", "/a/.profile" gives
  // "/a/.profile.bak", "/a/b.bak" gives "/a/b.bak.bak".
  const bool hasExtension = dot > slash + 1;
  QString backup = hasExtension ? path.left(dot) + extension : path + extension;
  if (backup == path)
    backup = path + extension;
  return backup;
}

bool MakeBackup(const QString &path, const QString &backup) {
  const QByteArray from = QFile::encodeName(path);
  const QByteArray temp = QFile::encodeName(backup + QStringLiteral(".tmp"));
  const QByteArray to = QFile::encodeName(backup);
  ::unlink(temp.constData());
  // A hard link shares the file's inode, so it keeps the current bytes only as long as the path is
  // later replaced by a new file rather than written in place.
  bool made = ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW) == 0;
  if (!made) {
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (in >= 0)
        ::close(in);
      return false;
    }
    // O_EXCL can only succeed because any leftover temporary was unlinked above; the copy takes
    // the source's permission bits.
    const int out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    made = out >= 0 && copyRange(in, 0, st.st_size, out);
    if (out >= 0)
      made = ::close(out) == 0 && made;
    ::close(in);
  }
  // The rename replaces an older backup in one step, and the temporary is removed on any failure.
  if (made && ::rename(temp.constData(), to.constData()) == 0)
    return true;
  ::unlink(temp.constData());
  return false;
}

} // namespace tarnwick::previews
