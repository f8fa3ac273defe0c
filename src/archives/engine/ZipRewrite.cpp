/*
 * Removes entries from a ZIP without recompressing anything. The file is memory-mapped, and its
 * end record and central directory are parsed into CentralRecord values. Each entry's byte extent
 * runs from its local header offset to the next local header or to the directory. Entries the
 * callback keeps are copied in file order into a temporary file next to the target. Their new
 * offsets are written into copies of their central records, and a patched end trailer follows. The
 * temporary file replaces the target only when every write, the close and the rename succeed.
 */
#include "archives/engine/ZipRewrite.h"

#include "archives/engine/ZipDirectory.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnwick::archives {

namespace {

// Little-endian field readers over the mapped bytes; callers must keep p plus the field width
// inside the mapping.
uint16_t U16(const uchar *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uchar *p) { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }
uint64_t U64(const uchar *p) { return uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32); }
// Little-endian writers used to patch offsets, counts and sizes into copied records.
void Put16(char *p, uint16_t v) { p[0] = char(v); p[1] = char(v >> 8); }
void Put32(char *p, uint32_t v) { Put16(p, uint16_t(v)); Put16(p + 2, uint16_t(v >> 16)); }
void Put64(char *p, uint64_t v) { Put32(p, uint32_t(v)); Put32(p + 4, uint32_t(v >> 32)); }

// Signatures of the local header, the central record and the zip64 end record, compared as
// little-endian 32-bit values.
constexpr uint32_t kLocal = 0x04034b50, kCentral = 0x02014b50, kEnd64 = 0x06064b50;

// One central-directory record as found in the mapping, plus where its entry goes in the rewritten
// file.
struct CentralRecord {
  // Pos is the record's file offset and Length its full size: 46 fixed bytes plus name, extra and
  // comment, so the record can be copied verbatim.
  int64_t Pos = 0;
  int64_t Length = 0;
  uint64_t LocalOffset = 0;
  int OffsetField = 42;  // where the local offset sits inside the record (zip64 extra or fixed)
  bool Zip64Offset = false;
  QString Name;
  // Drop is set from the caller's callback; NewOffset is the local header offset in the new file
  // and is meaningful only for kept records.
  bool Drop = false;
  int64_t NewOffset = 0;
  // The end of the entry's bytes in the source: the next local header or the directory start,
  // filled in after sorting by offset.
  int64_t ExtentEnd = 0;
};

// Owns a read-only private mapping of a whole regular file and its descriptor; data stays null on
// open, stat or mmap failure and for an empty file, which the caller treats as not handled.
class Mapping {
public:
  explicit Mapping(const QString &path) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
      return;
    void *p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, m_fd, 0);
    if (p != MAP_FAILED)
      data = static_cast<const uchar *>(p);
  }
  ~Mapping() {
    if (data)
      ::munmap(const_cast<uchar *>(data), size_t(st.st_size));
    if (m_fd >= 0)
      ::close(m_fd);
  }
  int Fd() const { return m_fd; }
  const uchar *data = nullptr;
  struct stat st {};

private:
  int m_fd = -1;
};

// Reads the central records; false when the directory is not one this rewrite handles.
bool ReadRecords(const uchar *data, int64_t size, const TZipEnd &end, std::vector<CentralRecord> &out) {
  // Walks the records back to back from DirOffset; each needs its 46-byte fixed part before its
  // length fields can be trusted.
  int64_t pos = end.DirOffset;
  const int64_t dirEnd = end.DirOffset + end.DirSize;
  while (pos + 46 <= dirEnd) {
    const uchar *c = data + pos;
    if (U32(c) != kCentral)
      return false;
    const uint16_t nameLen = U16(c + 28), extraLen = U16(c + 30), commentLen = U16(c + 32);
    CentralRecord r;
    r.Pos = pos;
    r.Length = 46 + nameLen + extraLen + commentLen;
    // A record running past the directory, or one whose disk-number field is not 0, makes the
    // whole archive unhandled.
    if (pos + r.Length > dirEnd || U16(c + 34) != 0)
      return false;
    r.LocalOffset = U32(c + 42);
    // All ones marks an offset kept in the zip64 extra field, which is found by walking the
    // extra's id/length blocks.
    if (r.LocalOffset == 0xFFFFFFFFu) {
      // The zip64 extra holds the sizes that overflowed, in order, then the offset.
      int at = 0;
      for (int x = 0; x + 4 <= extraLen;) {
        const uchar *f = c + 46 + nameLen + x;
        const uint16_t id = U16(f), len = U16(f + 2);
        if (x + 4 + len > extraLen)
          break;
        if (id == 0x0001) {
          at = 46 + nameLen + x + 4;
          // The uncompressed size at 24 and the compressed size at 20 each push the offset 8 bytes
          // further when they overflowed; with both overflowed, the offset sits 16 bytes into the
          // field data.
          at += U32(c + 24) == 0xFFFFFFFFu ? 8 : 0;
          at += U32(c + 20) == 0xFFFFFFFFu ? 8 : 0;
          if (at + 8 > 46 + nameLen + x + 4 + len)
            return false;
          break;
        }
        x += 4 + len;
      }
      if (at == 0)
        return false;
      r.OffsetField = at;
      r.Zip64Offset = true;
      r.LocalOffset = U64(c + at);
    }
    // The local header must start with room for its 30 fixed bytes before the directory and carry
    // the local signature; the first test keeps the signature read inside the mapping.
    if (r.LocalOffset + 30 > uint64_t(end.DirOffset) || U32(data + r.LocalOffset) != kLocal)
      return false;
    const QByteArray name(reinterpret_cast<const char *>(c + 46), nameLen);
    r.Name = DecodeZipName(name, ZipNameIsUtf8(name, U16(c + 8), U16(c + 4)));
    out.push_back(std::move(r));
    pos += out.back().Length;
  }
  // Trailing bytes too short for a record leave pos short of dirEnd and reject the directory.
  return pos == dirEnd && size > 0;
}

// Loops over partial writes; any write returning 0 or -1 fails the whole copy.
bool WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0)
      return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Copies [from, from + n) of the source to the end of `out`, in the kernel where it can.
bool CopyRange(int in, const uchar *data, int64_t from, int64_t n, int out) {
  // The kernel advances off with each copied chunk; out's own file position advances because no
  // output offset is passed. Chunks are at most 1 GiB.
  loff_t off = from;
  while (n > 0) {
    const ssize_t w = ::copy_file_range(in, &off, out, nullptr, size_t(std::min<int64_t>(n, 1LL << 30)), 0);
    // When the kernel copy fails or stops early, the rest is written from the mapping starting at
    // the already advanced off, so no byte is written twice.
    if (w <= 0)
      return WriteAll(out, reinterpret_cast<const char *>(data + off), size_t(n));
    n -= w;
  }
  return true;
}

// Builds the bytes that follow the new central directory: a zip64 end record and locator when the
// found end is zip64, then the classic end record.
QByteArray Trailer(const uchar *data, const TZipEnd &end, uint64_t count, int64_t dirOffset, int64_t dirSize) {
  QByteArray tail;
  if (U32(data + end.EndOffset) == kEnd64) {
    // The zip64 record's size field at offset 4 counts the bytes after its first 12, so the whole
    // stored record is copied before its counts, size and offset are patched.
    QByteArray rec(reinterpret_cast<const char *>(data + end.EndOffset), qsizetype(12 + U64(data + end.EndOffset + 4)));
    Put64(rec.data() + 24, count);
    Put64(rec.data() + 32, count);
    Put64(rec.data() + 40, uint64_t(dirSize));
    Put64(rec.data() + 48, uint64_t(dirOffset));
    QByteArray locator(20, '\0');
    Put32(locator.data(), 0x07064b50);
    // The zip64 record is written right after the directory, so its offset is dirOffset + dirSize;
    // the total disk count is 1.
    Put64(locator.data() + 8, uint64_t(dirOffset + dirSize));
    Put32(locator.data() + 16, 1);
    tail = rec + locator;
  }
  // The stored classic record is reused; fields holding the all-ones zip64 marker keep it, and the
  // others get the new value capped at the field's maximum.
  QByteArray rec = end.Record;
  auto field16 = [&](int at, uint64_t v) {
    if (U16(reinterpret_cast<const uchar *>(rec.constData()) + at) != 0xFFFF)
      Put16(rec.data() + at, uint16_t(std::min<uint64_t>(v, 0xFFFF)));
  };
  auto field32 = [&](int at, uint64_t v) {
    if (U32(reinterpret_cast<const uchar *>(rec.constData()) + at) != 0xFFFFFFFFu)
      Put32(rec.data() + at, uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu)));
  };
  field16(8, count);
  field16(10, count);
  field32(12, uint64_t(dirSize));
  field32(16, uint64_t(dirOffset));
  return tail + rec;
}

} // namespace

TZipRemoveResult RemoveZipEntries(const QString &path, const TZipDropFn &drop, const std::atomic<bool> *cancel) {
  TZipRemoveResult result;
  // result stays NotHandled on every early return before the callback runs.
  const Mapping map(path);
  if (!map.data)
    return result;
  const int64_t size = map.st.st_size;
  const auto end = FindZipEnd(map.data, size);
  // Only single-part archives without a prefix: the disk number of the end record is 0.
  if (!end || end->PrefixShift != 0 || end->Record.size() < 22 ||
      U16(reinterpret_cast<const uchar *>(end->Record.constData()) + 4) != 0)
    return result;
  std::vector<CentralRecord> records;
  // A count that differs from the end record's means the walk found too few or too many records,
  // so the rewrite is refused.
  if (!ReadRecords(map.data, size, *end, records) || records.size() != end->EntryCount)
    return result;
  // Each entry runs from its local header to the next one (or to the directory).
  std::vector<CentralRecord *> byOffset;
  for (CentralRecord &r : records)
    byOffset.push_back(&r);
  // Sorting a list of pointers leaves records itself in directory order, for the callback and for
  // the rebuilt directory.
  std::sort(byOffset.begin(), byOffset.end(), [](auto *a, auto *b) { return a->LocalOffset < b->LocalOffset; });
  for (size_t i = 0; i < byOffset.size(); ++i) {
    const int64_t next = i + 1 < byOffset.size() ? int64_t(byOffset[i + 1]->LocalOffset) : end->DirOffset;
    // Two entries sharing a local offset give an empty extent and refuse the archive. Example:
    // offsets 0, 120 and 500 with the directory at 900 give extents [0,120), [120,500) and
    // [500,900).
    if (next <= int64_t(byOffset[i]->LocalOffset))
      return result;
    byOffset[i]->ExtentEnd = next;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].Drop = drop(records[i].Name, int(i));
    result.Removed += records[i].Drop ? 1 : 0;
  }
  result.Result = TZipRemoveResult::Status::Done;
  // A cancel seen after every entry was asked zeroes Removed, so the Done result returns before
  // anything is written.
  if (cancel && *cancel)
    result.Removed = 0;
  if (result.Removed == 0)
    return result;

  const QByteArray target = QFile::encodeName(path);
  QByteArray temp = target + ".XXXXXX";
  // The temporary name sits in the target's folder, so rename replaces the target on the same
  // filesystem; the permission bits come from the source.
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  bool ok = out >= 0 && ::fchmod(out, map.st.st_mode & 07777) == 0;
  // Bytes before the first local header are copied unchanged, and written starts there because
  // output offsets equal source offsets up to that point.
  const int64_t first = byOffset.empty() ? end->DirOffset : int64_t(byOffset.front()->LocalOffset);
  int64_t written = first;
  ok = ok && CopyRange(map.Fd(), map.data, 0, first, out);
  // Kept entries in file order; neighbours are copied as one range.
  for (size_t i = 0; ok && i < byOffset.size();) {
    if (byOffset[i]->Drop) {
      ++i;
      continue;
    }
    const int64_t from = int64_t(byOffset[i]->LocalOffset);
    int64_t to = from;
    // A run of kept neighbours is copied with one CopyRange. Dropping the middle entry of the
    // example copies [0,120), then [500,900), and the third entry's NewOffset becomes 120.
    for (; i < byOffset.size() && !byOffset[i]->Drop; ++i) {
      byOffset[i]->NewOffset = written + (int64_t(byOffset[i]->LocalOffset) - from);
      to = byOffset[i]->ExtentEnd;
    }
    ok = CopyRange(map.Fd(), map.data, from, to - from, out);
    written += to - from;
  }
  QByteArray directory;
  uint64_t kept = 0;
  for (const CentralRecord &r : records) {
    if (r.Drop)
      continue;
    const qsizetype at = directory.size();
    // Records are appended in directory order, and their offset field is patched in place at
    // OffsetField, as 64 or 32 bits like the original.
    directory.append(reinterpret_cast<const char *>(map.data + r.Pos), qsizetype(r.Length));
    if (r.Zip64Offset)
      Put64(directory.data() + at + r.OffsetField, uint64_t(r.NewOffset));
    else
      Put32(directory.data() + at + r.OffsetField, uint32_t(r.NewOffset));
    ++kept;
  }
  // written is where the directory starts in the new file, since every copied range was counted
  // into it.
  directory += Trailer(map.data, *end, kept, written, directory.size());
  ok = ok && WriteAll(out, directory.constData(), size_t(directory.size()));
  // A failed close counts as a failed write, so the target is not replaced.
  if (out >= 0 && ::close(out) != 0)
    ok = false;
  if (ok && ::rename(temp.constData(), target.constData()) != 0)
    ok = false;
  if (!ok) {
    // Detail takes the current errno text; the temporary file is removed only if it was created.
    result.Detail = QString::fromLocal8Bit(std::strerror(errno));
    if (out >= 0)
      ::unlink(temp.constData());
    result.Result = TZipRemoveResult::Status::Failed;
  }
  return result;
}

} // namespace tarnwick::archives
