/*
 * Reads ZOO archives from a mapped byte range. Start checks the archive header's tag and takes the
 * offset of the first entry header. Each Next call then follows the forward-only chain of entry
 * headers, skips deleted ones, and fills a TReadEntry; it keeps the current entry's method, data
 * offset and CRC in m_entry. ReadData works on the entry from the latest Next: it decodes the
 * packed bytes with the stored, LZW or LZH path. Its output passes through a lambda that counts
 * bytes and updates a CRC-16 before reaching the sink. Failures come back as numeric error codes.
 */
#include "archives/engine/ZooReader.h"

#include "archives/engine/MappedEntryReader.h"

#include "archives/engine/ArjCodecs.h"
#include "archives/engine/ZipDirectory.h"

#include <QFile>
#include <algorithm>
#include <vector>

namespace tarnwick::archives {

namespace {

// The tag sits at offset 20 of the archive header and at the start of every entry header.
constexpr uint32_t kZooTag = 0xFDC4A7DC;
constexpr int64_t kArchiveHeader = 34;
// Bytes of a fixed entry header that must be present before its fields are read; a type 2 header's
// variable part starts at kEntryType2.
constexpr int64_t kEntryFixed = 51;  // type 1 entries
constexpr int64_t kEntryType2 = 56;  // type 2 entries, before their variable part
constexpr int kNameBytes = 13;
// LZW codes start 9 bits wide and grow to kLzwMaxBits; codes from kLzwFirst on are table entries.
constexpr int kLzwMaxBits = 13;
constexpr int kLzwClear = 256;
constexpr int kLzwEnd = 257;
constexpr int kLzwFirst = 258;

uint16_t U16(const uchar *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uchar *p) { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }

// Packed DOS date and time: the year counts from 1980 in the top seven bits and seconds are stored
// halved, so 29 means 58; an invalid day or hour gives a null QDateTime.
QDateTime DosStamp(uint16_t date, uint16_t time) {
  const QDate d((date >> 9) + 1980, (date >> 5) & 15, date & 31);
  const QTime t(time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return d.isValid() && t.isValid() ? QDateTime(d, t) : QDateTime();
}

// Reads at most max bytes, up to the first NUL; text that does not decode as UTF-8 falls back to
// DecodeZipName's legacy code page.
QString Text(const uchar *p, int max) {
  const QByteArray raw(reinterpret_cast<const char *>(p), int(qstrnlen(reinterpret_cast<const char *>(p), uint(max))));
  const QString utf8 = QString::fromUtf8(raw);
  return utf8.contains(QChar::ReplacementCharacter) ? DecodeZipName(raw, false) : utf8;
}

QString MethodName(int method) {
  switch (method) {
  case 0: return QStringLiteral("Stored");
  case 1: return QStringLiteral("LZW");
  case 2: return QStringLiteral("-lh5-");
  default: return QStringLiteral("Unknown");
  }
}

// Zoo's LZW: 9 to 13 bit codes, least significant bit first, 256 clears, 257 ends.
TArcResult LzwDecode(const uchar *in, size_t size, uint64_t length, const TArcOutput &out) {
  // Each table entry is a previous code plus its last byte, so strings are rebuilt backwards on
  // stack and then reversed.
  struct Node { uint16_t prev; uint8_t ch; };
  std::vector<Node> table(size_t(1) << kLzwMaxBits);
  std::vector<uint8_t> stack;
  stack.reserve(table.size());
  uint64_t bitPos = 0, produced = 0;
  int bits = 9, freeCode = kLzwFirst, oldCode = -1;
  uint8_t finChar = 0;
  // A code of at most 13 bits at a bit offset of at most 7 spans at most 20 bits, so three bytes
  // hold it; read gives -1 once the input runs short.
  auto read = [&]() -> int {
    if (bitPos + uint64_t(bits) > uint64_t(size) * 8)
      return -1;
    const size_t at = size_t(bitPos >> 3);
    uint32_t word = 0;
    for (int i = 0; i < 3 && at + size_t(i) < size; ++i)
      word |= uint32_t(in[at + size_t(i)]) << (8 * i);
    const int code = int((word >> (bitPos & 7)) & ((1u << bits) - 1));
    bitPos += uint64_t(bits);
    return code;
  };
  // put refuses output beyond length, so a stream that yields too much ends as Corrupt; a false
  // from out means the sink stopped.
  auto put = [&](const uint8_t *p, size_t n) {
    if (produced + n > length)
      return false;
    produced += n;
    return out(p, n);
  };
  for (;;) {
    int code = read();
    if (code < 0)
      return TArcResult::Corrupt;
    // The end code counts as Ok only when exactly length bytes were produced.
    if (code == kLzwEnd)
      return produced == length ? TArcResult::Ok : TArcResult::Corrupt;
    // After a clear, the next code must be a literal byte, which starts the new string.
    if (code == kLzwClear) {
      bits = 9;
      freeCode = kLzwFirst;
      code = read();
      if (code == kLzwEnd)
        return produced == length ? TArcResult::Ok : TArcResult::Corrupt;
      if (code < 0 || code > 255)
        return TArcResult::Corrupt;
      oldCode = code;
      finChar = uint8_t(code);
      if (!put(&finChar, 1))
        return produced >= length ? TArcResult::Corrupt : TArcResult::Stopped;
      continue;
    }
    // A code above freeCode, or any table code before the first literal, cannot be decoded.
    if (oldCode < 0 || code > freeCode)
      return TArcResult::Corrupt;
    const int inCode = code;
    stack.clear();
    // A code equal to the next free one names the string being built: the previous string plus its
    // own first byte.
    if (code == freeCode) {
      stack.push_back(finChar);
      code = oldCode;
    }
    while (code > 255) {
      stack.push_back(table[size_t(code)].ch);
      code = table[size_t(code)].prev;
    }
    finChar = uint8_t(code);
    stack.push_back(finChar);
    std::reverse(stack.begin(), stack.end());
    if (!put(stack.data(), stack.size()))
      return produced + stack.size() > length ? TArcResult::Corrupt : TArcResult::Stopped;
    // Once all 8192 codes are used, no entry is added and the width stays at 13. The width grows
    // when freeCode reaches the current limit; for example, 512 switches 9-bit codes to 10.
    if (freeCode < int(table.size())) {
      table[size_t(freeCode)] = {uint16_t(oldCode), finChar};
      if (++freeCode >= (1 << bits) && bits < kLzwMaxBits)
        ++bits;
    }
    oldCode = inCode;
  }
}

// What ReadData needs of the current entry besides the listed facts: the method, the file offset
// of the packed data and the stored CRC.
struct TZooEntry {
  TReadEntry Facts;
  int Method = 0;
  int64_t Data = 0;
  uint16_t Crc = 0;
};

class ZooReader final : public TMappedEntryReader {
public:
  // Each call moves m_pos to the next header before returning, so a deleted or failing entry does
  // not stall the chain.
  Step Next(TReadEntry &e) override {
    for (;;) {
      if (m_pos == 0)
        return Step::End;
      if (m_pos + kEntryFixed > m_size)
        return Fail(25166);
      const uchar *h = m_data + m_pos;
      if (U32(h) != kZooTag)
        return Fail(25238);
      // The offset of the next header is at 6.
      const int64_t next = U32(h + 6);
      // The last entry of the chain is an empty one pointing nowhere.
      if (next == 0)
        return Step::End;
      // The chain only runs forward, so a damaged one cannot loop.
      if (next <= m_pos || next > m_size)
        return Fail(25108);
      const int64_t at = m_pos;
      m_pos = next;
      // A nonzero byte 30 marks a deleted entry.
      if (h[30]) // deleted
        continue;
      if (const int code = ReadEntry(at, h, e))
        return Fail(code);
      return Step::Entry;
    }
  }

  // Uses m_entry from the last Next that returned an entry.
  int ReadData(TDataSink &sink) override {
    if (m_entry.Method > 2)
      return 25326;
    uint16_t crc = 0;
    uint64_t total = 0;
    const TArcOutput out = [&](const uchar *p, size_t n) {
      crc = ArcCrc16(crc, p, n);
      total += n;
      return sink.Write(reinterpret_cast<const char *>(p), n);
    };
    const uchar *in = m_data + m_entry.Data;
    const size_t packed = size_t(m_entry.Facts.PackedSize);
    const uint64_t length = uint64_t(m_entry.Facts.UnpackedSize);
    TArcResult r = TArcResult::Ok;
    // Stored data must have equal packed and unpacked sizes; an empty entry writes nothing.
    if (m_entry.Method == 0)
      r = packed != length ? TArcResult::Corrupt : packed == 0 || out(in, packed) ? TArcResult::Ok : TArcResult::Stopped;
    else if (m_entry.Method == 1)
      r = LzwDecode(in, packed, length, out);
    else
      r = LzhDecode(in, packed, length, 14, 4, out);
    if (r == TArcResult::Stopped)
      return 25136;
    // A decoder that reports Ok with a different byte total still fails.
    if (r != TArcResult::Ok || total != length)
      return 25139;
    return crc == m_entry.Crc ? 0 : 25151;
  }

  // The offset of the next header to read, or m_size while m_pos is still zero.
  int64_t ConsumedBytes() const override { return m_pos ? m_pos : m_size; }

private:
  bool Start(int &code) override {
    code = 25108;
    if (m_size < kArchiveHeader || U32(m_data + 20) != kZooTag)
      return false;
    // The offset at 24 is the first entry header; it must lie past the 34-byte archive header and
    // inside the data.
    m_pos = U32(m_data + 24);
    if (m_pos < kArchiveHeader || m_pos >= m_size)
      return false;
    code = 0;
    return true;
  }

  int ReadEntry(int64_t at, const uchar *h, TReadEntry &e) {
    TZooEntry z;
    z.Method = h[5];
    z.Data = U32(h + 10);
    z.Crc = U16(h + 18);
    e = TReadEntry();
    e.UnpackedSize = U32(h + 20);
    e.PackedSize = U32(h + 24);
    // The packed range must lie within the data; comparing against m_size minus the offset avoids
    // overflowing a sum.
    if (z.Data < kArchiveHeader || z.Data > m_size || e.PackedSize > m_size - z.Data)
      return 25166;
    e.DateTime = DosStamp(U16(h + 14), U16(h + 16));
    e.CRC = z.Crc;
    e.Method = MethodName(z.Method);
    e.Offset = at;
    e.FileNum = m_count++;
    e.ExternalAttr = 0x20;
    // The comment's offset is at 32 and its length at 36; pairs out of range give an empty
    // comment.
    e.Comment = Comment(U32(h + 32), U16(h + 36));
    e.FileName = Text(h + 38, kNameBytes);
    // Only type 2 headers carry the variable part, which can replace the 13-byte name and prefix a
    // folder.
    if (h[4] == 2)
      VariablePart(at, e);
    z.Facts = e;
    m_entry = z;
    return 0;
  }

  // Type 2 entries: the long name, the folder and the Unix mode, each when present.
  void VariablePart(int64_t at, TReadEntry &e) const {
    if (at + kEntryType2 > m_size)
      return;
    const uchar *h = m_data + at;
    // length is the variable part's size, stored at 51; parts shorter than their two length bytes,
    // or running past the data, are ignored.
    const int64_t length = U16(h + 51);
    if (length < 2 || at + kEntryType2 + length > m_size)
      return;
    const uchar *v = h + kEntryType2;
    const int nameLen = v[0], dirLen = v[1];
    if (2 + nameLen + dirLen > length)
      return;
    if (nameLen)
      e.FileName = Text(v + 2, nameLen);
    if (dirLen) {
      QString dir = Text(v + 2 + nameLen, dirLen);
      // Backslashes become slashes, and a slash is added only when the folder lacks one, so
      // "docs\" and "x.txt" give "docs/x.txt".
      dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
      if (!dir.isEmpty())
        e.FileName = dir + (dir.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + e.FileName;
    }
    // Two bytes after the folder are skipped; the 24-bit attribute follows them.
    const int64_t attrAt = 2 + nameLen + dirLen + 2;
    if (attrAt + 3 <= length) {
      const uint32_t attr = uint32_t(v[attrAt] | (v[attrAt + 1] << 8) | (v[attrAt + 2] << 16));
      // The mode is used only when the bits above 22 equal 1, and then only its low nine
      // permission bits.
      if ((attr >> 22) == 1)
        e.Mode = attr & 0777;
    }
  }

  QString Comment(int64_t at, int length) const {
    if (at <= 0 || length <= 0 || at > m_size || length > m_size - at)
      return {};
    return QString::fromLocal8Bit(reinterpret_cast<const char *>(m_data + at), length);
  }

  Step Fail(int code) {
    ErrorCode = code;
    return Step::Error;
  }

  int64_t m_pos = 0;
  TZooEntry m_entry;
  int m_count = 0;
};

} // namespace

// A failed open gives nullptr, with errorCode as OpenFile set it.
std::unique_ptr<TEntryReader> OpenZooReader(const QString &path, int &errorCode) {
  auto r = std::make_unique<ZooReader>();
  if (!r->OpenFile(path, errorCode))
    return nullptr;
  return r;
}

std::unique_ptr<TEntryReader> OpenZooReaderOnBytes(const uchar *data, int64_t size, int &errorCode) {
  auto r = std::make_unique<ZooReader>();
  if (!r->OpenBytes(data, size, errorCode))
    return nullptr;
  return r;
}

} // namespace tarnwick::archives
