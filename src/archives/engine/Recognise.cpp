#include "archives/engine/Recognise.h"

#include "archives/engine/ZipDirectory.h"

#include <QFile>
#include <QVector>
#include <algorithm>
#include <cstring>
#include <optional>

namespace tarnwick::archives {

namespace {

constexpr int64_t kHeadBytes = 32767;
const int64_t kSfxZipOffsets[] = {7612, 15770, 25661};
constexpr int64_t kArcStubSize = 7717; // ARC self-extractors starting B7 92 or B7 DF
// Where our own ELF stubs end: ZIP, LHA, BH.
const int64_t kElfStubSizes[] = {28672, 29184, 27136};

uint16_t U16(const uchar *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uchar *p) { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }
uint64_t U64(const uchar *p) { return uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32); }

bool StartsWith(const uchar *p, int64_t avail, const char *sig, int n) {
  return avail >= n && std::memcmp(p, sig, size_t(n)) == 0;
}

// The signature table; `inExe` selects the column for archives inside executables.
TArcType SignatureType(const uchar *p, int64_t avail, bool inExe) {
  if (avail < 4)
    return atUnknown;
  const uchar a = p[0], b = p[1];
  auto pick = [inExe](TArcType plain, TArcType exe) { return inExe ? exe : plain; };
  if (a == 'P' && b == 'K') {
    if (p[2] == 7 && p[3] == 8)
      return atZip;
    if (p[2] == 1 && p[3] == 2)
      return atNA;
    if (p[2] == 'G' && p[3] == '4')
      return atNA;
    return pick(atZip, atZipExe);
  }
  if (StartsWith(p, avail, "MSCF", 4))
    return pick(atCab, atUnsupported);
  if (a == 'B' && b == 'H' && p[2] == 5 && p[3] == 7)
    return pick(atBh, atBhExe);
  if (a == 0x13 && b == 0x5D && p[2] == 0x65 && p[3] == 0x8C)
    return pick(atMsGZ, atUnsupported);
  if ((a == 0x1F && (b == 0x8B || b == 0x9D || b == 0x9E || b == 0xA0 || b == 0x1E)) ||
      (a == 0x25 && b == 0x21))
    return pick(atGZip, atUnsupported);
  if (a == 'H' && b == 'A')
    return pick(atHa, atUnsupported);
  if (a == 'Z' && b == 'O')
    return pick(atZoo, atUnsupported);
  if (a == 0x60 && b == 0xEA)
    return pick(atArj, atArjExe);
  if (p[2] == '-' && p[3] == 'l')
    return pick(atLha, atLhaExe);
  if (StartsWith(p, avail, "Rar!", 4))
    return pick(atRar, atRarExe);
  if (a == 0x1A) {
    // Methods 1 to 7 begin 1A 01..1A 07 as well as 1A 02 in the table.
    if ((b >= 1 && b <= 7) || b == 0x1E)
      return pick(atArc, atUnsupported);
    // Acorn Spark archives: the ARC methods with the high bit set.
    if (b >= 0x81 && b <= 0x89)
      return pick(atArc, atUnsupported);
    if (b == 8 || b == 9)
      return pick(atArc, atArcExe);
    if (b == 0x0A || b == 0x0B)
      return pick(atPak, atPakExe);
  }
  if (a == 0xB7 && (b == 0x92 || b == 0xDF))
    return atArcExe;
  return atUnknown;
}

bool HasLocalHeader(const uchar *d, int64_t size, int64_t at) {
  return at + 4 <= size && d[at] == 'P' && d[at + 1] == 'K' && d[at + 2] == 3 && d[at + 3] == 4;
}

// The type of an archive found at `off` inside an executable (two bytes further for ARJ);
// `at` receives where it starts.
TArcType ProbeInside(const uchar *d, int64_t size, int64_t off, int64_t &at) {
  if (off <= 0 || off >= size)
    return atUnknown;
  if (off + 4 <= size && d[off + 2] == 0x60 && d[off + 3] == 0xEA)
    off += 2;
  at = off;
  return SignatureType(d + off, size - off, true);
}

// The file offset of a relative virtual address of a PE image; -1 when no section holds it.
int64_t PeFileOffset(const uchar *d, int64_t size, int64_t sections, int count, uint32_t rva) {
  for (int i = 0; i < count; ++i) {
    const int64_t s = sections + int64_t(i) * 40;
    if (s + 40 > size)
      break;
    const uint32_t va = U32(d + s + 12), span = std::max(U32(d + s + 8), U32(d + s + 16));
    if (rva >= va && rva - va < span)
      return int64_t(U32(d + s + 20)) + (rva - va);
  }
  return -1;
}

// The offset field of the entry `id` (any entry when `id` < 0) of a resource directory.
int64_t ResourceEntry(const uchar *d, int64_t size, int64_t dir, int64_t id) {
  if (dir < 0 || dir + 16 > size)
    return -1;
  const int entries = U16(d + dir + 12) + U16(d + dir + 14);
  for (int i = 0; i < entries; ++i) {
    const int64_t e = dir + 16 + int64_t(i) * 8;
    if (e + 8 > size)
      break;
    if (id < 0 || U32(d + e) == uint32_t(id))
      return U32(d + e + 4);
  }
  return -1;
}

// The numbers held in the string resources 1 to 3 of a PE image, in that order.
QVector<int64_t> PeStringOffsets(const uchar *d, int64_t size) {
  QVector<int64_t> out;
  if (size < 0x40)
    return out;
  const int64_t pe = U32(d + 0x3C);
  if (pe + 24 > size || std::memcmp(d + pe, "PE\0\0", 4) != 0)
    return out;
  const int count = U16(d + pe + 6);
  const int64_t opt = pe + 24, optSize = U16(d + pe + 20);
  if (opt + 2 > size)
    return out;
  const int64_t dirs = opt + (U16(d + opt) == 0x20B ? 112 : 96);
  if (dirs + 24 > opt + optSize || dirs + 24 > size)
    return out;
  const int64_t sections = opt + optSize;
  const int64_t root = PeFileOffset(d, size, sections, count, U32(d + dirs + 16));
  constexpr uint32_t kSubdir = 0x80000000u, kStrings = 6;
  // Type 6 (strings), block 1 (strings 0-15), the first language.
  int64_t at = root;
  for (const int64_t id : {int64_t(kStrings), int64_t(1), int64_t(-1)}) {
    const int64_t field = ResourceEntry(d, size, at, id);
    if (field < 0)
      return out;
    const bool subdir = uint32_t(field) & kSubdir;
    if (subdir != (id != -1))
      return out;
    at = root + (field & ~int64_t(kSubdir));
  }
  if (at + 8 > size)
    return out;
  int64_t p = PeFileOffset(d, size, sections, count, U32(d + at));
  const int64_t end = p + U32(d + at + 4);
  for (int i = 0; p >= 0 && i < 4 && p + 2 <= std::min(end, size); ++i) {
    const int len = U16(d + p);
    p += 2;
    if (p + 2 * int64_t(len) > size)
      break;
    QString text;
    for (int k = 0; k < len; ++k)
      text += QChar(U16(d + p + 2 * k));
    p += 2 * int64_t(len);
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (i >= 1 && ok && value > 0)
      out << value;
  }
  return out;
}

int64_t DosImageEnd(const uchar *d, int64_t size) {
  if (size < 6)
    return -1;
  return int64_t(U16(d + 4)) * 512 + U16(d + 2) - 512;
}

// The end of an ELF image: the furthest of its section table and its loaded segments.
int64_t ElfImageEnd(const uchar *d, int64_t size) {
  if (size < 64 || d[4] != 2 || d[5] != 1) // 64-bit little-endian only
    return -1;
  const uint64_t phoff = U64(d + 32), shoff = U64(d + 40);
  const uint16_t phentsize = U16(d + 54), phnum = U16(d + 56);
  const uint16_t shentsize = U16(d + 58), shnum = U16(d + 60);
  uint64_t end = shoff + uint64_t(shentsize) * shnum;
  for (uint16_t i = 0; i < phnum; ++i) {
    // Checked without wrapping: a huge phoff must not come back round to a small offset.
    if (phentsize < 56 || phoff > uint64_t(size) || uint64_t(i) * phentsize > uint64_t(size) - phoff)
      break;
    const uint64_t at = phoff + uint64_t(i) * phentsize;
    if (uint64_t(size) - at < 56)
      break;
    end = std::max(end, U64(d + at + 8) + U64(d + at + 32));
  }
  return end > uint64_t(size) ? -1 : int64_t(end);
}

// The sizes of our stubs that the ELF image `d` may end at: its zero padding reaches them.
QVector<int64_t> OurStubEnds(const uchar *d, int64_t size) {
  constexpr int64_t kPadding = 16;
  QVector<int64_t> ends;
  for (const int64_t end : kElfStubSizes)
    if (end < size && std::all_of(d + end - kPadding, d + end, [](uchar b) { return b == 0; }))
      ends << end;
  return ends;
}

// A RAR signature where the RAR reader looks for one behind a self-extractor's stub: on a
// 16-byte boundary from 64 KiB up to 128 KiB; 0 when none.
int64_t FindRarSignature(const uchar *d, int64_t size) {
  constexpr int64_t kFrom = 0x10000, kTo = 0x20000;
  for (int64_t off = kFrom; off + 7 <= std::min(size, kTo); off += 16)
    if (std::memcmp(d + off, "Rar!\x1A\x07", 6) == 0)
      return off;
  return 0;
}

struct TEmbedded {
  TArcType Type = atUnknown;
  int64_t Offset = 0;
};

// The archive inside an executable: at the offsets its string resources name (ELF: the sizes
// of our stubs), then behind its image, else a ZIP found by its central directory.
TEmbedded FindInExecutable(const uchar *d, int64_t size, bool elf) {
  int64_t at = 0;
  for (const int64_t off : elf ? OurStubEnds(d, size) : PeStringOffsets(d, size))
    if (const TArcType t = ProbeInside(d, size, off, at); t != atUnknown && t != atNA)
      return {t, at};
  const int64_t end = elf ? ElfImageEnd(d, size) : DosImageEnd(d, size);
  // ELF stubs may pad the archive to an alignment of up to 16 bytes.
  const int64_t slack = elf ? 16 : 0;
  for (int64_t off = end; end > 0 && off <= end + slack; ++off)
    if (const TArcType t = ProbeInside(d, size, off, at); t != atUnknown && t != atNA)
      return {t, at};
  if (const int64_t rar = FindRarSignature(d, size); rar > 0)
    return {atRarExe, rar};
  return {FindZipEnd(d, size) ? atZipExe : atUnknown, 0};
}

// A "begin " (uuencode) or "begin-base64 " (uuencode -m) line.
bool HasBeginLine(const uchar *d, int64_t size) {
  const int64_t n = std::min<int64_t>(size, 2500);
  for (int64_t i = 0; i + 6 <= n; ++i) {
    if (i > 0 && d[i - 1] != '\n' && d[i - 1] != '\r')
      continue;
    if (std::memcmp(d + i, "begin ", 6) == 0 || (i + 13 <= n && std::memcmp(d + i, "begin-base64 ", 13) == 0))
      return true;
  }
  return false;
}

// The checksum field: octal digits, optionally led by spaces (old GNU tar, v7) and ended by
// NUL or space; nullopt without digits or with another character among them.
std::optional<uint32_t> TarStoredChecksum(const uchar *h) {
  int i = 148;
  while (i < 156 && h[i] == ' ')
    ++i;
  uint32_t stored = 0;
  bool digits = false;
  for (; i < 156 && h[i] != 0 && h[i] != ' '; ++i) {
    if (h[i] < '0' || h[i] > '7')
      return std::nullopt;
    stored = stored * 8 + uint32_t(h[i] - '0');
    digits = true;
  }
  return digits ? std::optional<uint32_t>(stored) : std::nullopt;
}

bool TarChecksumEmpty(const uchar *h) {
  return std::all_of(h + 148, h + 156, [](uchar c) { return c == 0 || c == ' '; });
}

bool TarChecksumValid(const uchar *h) {
  const auto stored = TarStoredChecksum(h);
  if (!stored)
    return false;
  uint32_t sum = 0;
  for (int i = 0; i < 512; ++i)
    sum += (i >= 148 && i < 156) ? uint32_t(' ') : h[i];
  return sum == *stored && sum != 8 * uint32_t(' ');
}

} // namespace

bool LooksLikeTar(const uchar *d, int64_t size) {
  if (size < 512)
    return false;
  // A GNU volume label: judged by the header after it when its own checksum is missing.
  if (d[156] == 'V' && size >= 1024 && (TarChecksumValid(d) || TarChecksumEmpty(d)) && TarChecksumValid(d + 512))
    return true;
  return TarChecksumValid(d);
}

namespace {

TArcType ByName(TArcType t, const QString &name) {
  if (t == atZip && name.endsWith(QLatin1String(".jar"), Qt::CaseInsensitive))
    return atJar;
  if (t == atLha && name.endsWith(QLatin1String(".lzh"), Qt::CaseInsensitive))
    return atLzh;
  return t;
}

TArcType RecogniseContent(const uchar *d, int64_t size) {
  if (HasLocalHeader(d, size, 0) && FindZipEnd(d, size))
    return atZip;
  for (const int64_t off : kSfxZipOffsets)
    if (HasLocalHeader(d, size, off))
      return atZipExe;
  const int64_t head = std::min(size, kHeadBytes);
  if (d[0] == 'M' && d[1] == 'Z')
    return FindInExecutable(d, size, false).Type;
  if (head >= 4 && std::memcmp(d, "\x7f" "ELF", 4) == 0)
    return FindInExecutable(d, size, true).Type;
  int64_t skip = 0;
  while (skip < head && d[skip] == 0)
    ++skip;
  TArcType t = SignatureType(d + skip, head - skip, false);
  if (t != atUnknown)
    return t;
  if (size >= 14 && std::memcmp(d + 7, "**ACE**", 7) == 0)
    return atACE;
  if (HasBeginLine(d, size))
    return atUue;
  if (LooksLikeTar(d, size))
    return atTar;
  if (FindZipEnd(d, size))
    return atZip;
  return atUnknown;
}

// Below the 20 bytes every archive needs, only a compressed stream (of an empty or tiny
// file) is taken.
bool ShortCompressedStream(const uchar *d, int64_t size) {
  return size >= 3 && d[0] == 0x1F && (d[1] == 0x8B || d[1] == 0x9D);
}

} // namespace

TArcType RecogniseBytes(const uchar *data, int64_t size, const QString &name) {
  if (!data || size <= 0)
    return atFileOpenErr;
  if (size < 20)
    return ShortCompressedStream(data, size) ? atGZip : atFileOpenErr;
  return ByName(RecogniseContent(data, size), name);
}

int64_t EmbeddedArchiveOffset(const uchar *d, int64_t size) {
  if (!d || size < 20)
    return 0;
  for (const int64_t off : kSfxZipOffsets)
    if (HasLocalHeader(d, size, off))
      return off;
  if (d[0] == 'M' && d[1] == 'Z')
    return FindInExecutable(d, size, false).Offset;
  if (std::memcmp(d, "\x7f" "ELF", 4) == 0)
    return FindInExecutable(d, size, true).Offset;
  if (d[0] == 0xB7 && (d[1] == 0x92 || d[1] == 0xDF))
    return kArcStubSize;
  return 0;
}

TArcType RecogniseFile(const QString &path) {
  if (path.isEmpty())
    return atNA;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return atFileOpenErr;
  const qint64 size = f.size();
  if (size <= 0)
    return atFileOpenErr;
  const uchar *map = f.map(0, size);
  if (map)
    return RecogniseBytes(map, size, path);
  const QByteArray all = f.readAll();
  return RecogniseBytes(reinterpret_cast<const uchar *>(all.constData()), all.size(), path);
}

} // namespace tarnwick::archives
