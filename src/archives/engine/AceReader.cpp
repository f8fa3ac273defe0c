/*
 * Walks the headers of an ACE archive held in memory and turns each file header into an entry; it
 * also decodes the data of the entry returned last. Start finds the main header, which may sit
 * after a self-extractor stub, and records the host and the solid flag. Next then reads one header
 * per step, skips other headers together with the data they announce, and appends each file entry
 * to m_entries. In a solid archive, ReadData first replays every earlier entry into a discarding
 * sink so that the shared decoder dictionary matches. m_next and m_broken track how far that
 * replay has gone.
 */
#include "archives/engine/AceReader.h"

#include "archives/engine/AceCodec.h"
#include "archives/engine/MappedEntryReader.h"
#include "archives/engine/ZipDirectory.h"

#include <QFileInfo>
#include <cstring>
#include <vector>

namespace tarnwick::archives {

namespace {

constexpr char kMagic[] = "**ACE**";
constexpr int kMagicSize = 7;
constexpr int64_t kMagicAt = 7;
constexpr int64_t kSearchLimit = 512 * 1024; // self-extractor stubs come before the archive
constexpr int kMainFixed = 26;               // type, flags, magic ... reserved bytes
constexpr int kFileFixed = 3 + 20;           // type, flags, then the fields after the sizes

enum THeaderType { htMain = 0, htFile32 = 1, htFile64 = 3 };
enum THeaderFlag : uint16_t {
  hfAddSize = 0x0001,
  hfComment = 0x0002,
  hfWide = 0x0004,         // 64-bit sizes
  hfContinuedPrev = 0x1000,
  hfContinuedNext = 0x2000,
  hfPassword = 0x4000,
  hfSolid = 0x8000,
};
enum THost { hoUnix = 3, hoNext = 11, hoLinux = 12 };
constexpr uint32_t kDosDirectory = 0x10;
constexpr uint32_t kUnixTypeMask = 0xF000;
constexpr uint32_t kUnixDirectory = 0x4000;

// Little-endian readers; the caller must keep p plus the width inside the data.
uint16_t U16(const uchar *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uchar *p) { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }
uint64_t U64(const uchar *p) { return uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32); }

struct THeader {
  int64_t Start = 0;
  int Type = 0;
  uint16_t Flags = 0;
  const uchar *Body = nullptr; // from the type byte on
  int Size = 0;
  int64_t End = 0;             // where the header's data (or the next header) starts
};

// The header at `at`, its CRC checked: 0 or an engine code.
int ReadHeader(const uchar *d, int64_t size, int64_t at, THeader &h) {
  // Reset first so that a failed read leaves no stale Body or End behind.
  h = THeader();
  h.Start = at;
  // At least the 16-bit CRC and the 16-bit size must fit.
  if (at < 0 || at + 4 > size)
    return 25166;
  const uint16_t crc = U16(d + at);
  h.Size = U16(d + at + 2);
  // Size counts the body from the type byte on, so it must hold the type and the two flag bytes.
  if (h.Size < 3)
    return 25108;
  // Comparing against size - at - 4 keeps the check from overflowing.
  if (h.Size > size - at - 4)
    return 25166;
  h.Body = d + at + 4;
  // Only the low 16 bits of the CRC-32 over the body are stored.
  if ((AceCrc32(kAceCrcStart, h.Body, size_t(h.Size)) & 0xFFFF) != crc)
    return 25237;
  h.Type = h.Body[0];
  h.Flags = U16(h.Body + 1);
  // For example, a header at 10 with Size 30 gives End 44 (10 + 4 + 30).
  h.End = at + 4 + h.Size;
  return 0;
}

// The magic follows the type and the two flag bytes, at body offset 3.
bool IsMainHeader(const uchar *d, int64_t size, int64_t at, THeader &h) {
  return ReadHeader(d, size, at, h) == 0 && h.Type == htMain && h.Size >= kMainFixed &&
         std::memcmp(h.Body + 3, kMagic, kMagicSize) == 0;
}

// Where the main header starts: at the file's start, else (self-extractors) the first
// "**ACE**" whose header checks out.
int64_t FindMainHeader(const uchar *d, int64_t size) {
  THeader h;
  if (IsMainHeader(d, size, 0, h))
    return 0;
  // Only the first kSearchLimit bytes are searched; offset 0 was already tried, and starting past
  // kMagicAt keeps the header start positive.
  const int64_t end = std::min(size, kSearchLimit);
  for (int64_t at = kMagicAt + 1; at + kMagicSize <= end; ++at) {
    // memchr jumps to the next '*'; when the candidate fails, the loop's ++at moves past it.
    const void *hit = memchr(d + at, '*', size_t(end - at));
    if (!hit)
      break;
    at = static_cast<const uchar *>(hit) - d;
    // The magic lies 7 bytes into a header (CRC 2, size 2, type 1, flags 2), so magic found at
    // 1000 means a header at 993.
    if (at + kMagicSize <= end && std::memcmp(d + at, kMagic, kMagicSize) == 0 && IsMainHeader(d, size, at - kMagicAt, h))
      return at - kMagicAt;
  }
  return -1;
}

// The high 16 bits hold the date (year from 1980, month, day) and the low 16 bits the time in
// 2-second units; for example, time (12<<11)|(30<<5)|10 gives 12:30:20. An out-of-range field
// gives a null QDateTime.
QDateTime DosStamp(uint32_t stamp) {
  const uint16_t date = uint16_t(stamp >> 16), time = uint16_t(stamp);
  const QDate day((date >> 9) + 1980, (date >> 5) & 15, date & 31);
  const QTime clock(time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return day.isValid() && clock.isValid() ? QDateTime(day, clock) : QDateTime();
}

// For example, compression 2 with quality 4 gives "blocked good". Qualities outside 1..5 leave
// only the kind.
QString MethodName(int compression, int quality) {
  static const char *const kinds[] = {"stored", "LZ77", "blocked"};
  static const char *const levels[] = {"store", "fastest", "fast", "normal", "good", "best"};
  if (compression == acStored)
    return QStringLiteral("stored");
  const QString kind = compression < 3 ? QString::fromLatin1(kinds[compression]) : QStringLiteral("unknown");
  return quality >= 1 && quality <= 5 ? kind + QLatin1Char(' ') + QString::fromLatin1(levels[quality]) : kind;
}

// Data is the absolute offset of the packed bytes, Packed their count, Length the unpacked size
// and Crc the expected CRC-32.
struct TAceEntry {
  TReadEntry Facts;
  uint16_t Flags = 0;
  int Compression = 0;
  int DictionaryBits = 0;
  int64_t Data = 0;
  uint64_t Packed = 0;
  uint64_t Length = 0;
  uint32_t Crc = 0;

  // ReadData returns 0 at once for directories and empty files.
  bool HasData() const { return !Facts.IsDir && Length > 0; }
};

// Lets CatchUp run earlier solid entries through the decoder only to advance its dictionary.
class DiscardSink final : public TDataSink {
public:
  bool Write(const char *, size_t) override { return true; }
};

class AceReader final : public TMappedEntryReader {
public:
  void SetVolumeName(const QString &name) { m_volume = name; }

  // Loops over headers that are not file headers; a file header returns one entry, with m_pos
  // already past its packed data.
  Step Next(TReadEntry &e) override {
    for (;;) {
      if (m_pos >= m_size)
        return Step::End;
      THeader h;
      if (const int code = ReadHeader(m_data, m_size, m_pos, h))
        return Fail(code);
      if (h.Type == htFile32 || h.Type == htFile64) {
        TAceEntry entry;
        if (const int code = ReadFileHeader(h, entry))
          return Fail(code);
        m_pos = entry.Data + int64_t(entry.Packed);
        m_entries.push_back(entry);
        e = entry.Facts;
        return Step::Entry;
      }
      // A second main header inside the walk counts as damage.
      if (h.Type == htMain)
        return Fail(25108);
      if (const int code = SkipOther(h))
        return Fail(code);
    }
  }

  // Only the entry returned last by Next can be read.
  int ReadData(TDataSink &sink) override {
    if (m_entries.empty())
      return 25242;
    const size_t index = m_entries.size() - 1;
    const TAceEntry &entry = m_entries[index];
    if (!entry.HasData())
      return 0;
    if (const int code = Decodable(entry))
      return code;
    if (m_solid) {
      if (const int code = CatchUp(index))
        return code;
    } else {
      // Outside solid archives each entry starts from an empty dictionary.
      m_decoder.Reset();
    }
    return DecodeEntry(index, sink);
  }

  int64_t ConsumedBytes() const override { return m_pos; }

private:
  bool Start(int &code) override {
    const int64_t at = FindMainHeader(m_data, m_size);
    if (at < 0) {
      code = 25108;
      return false;
    }
    THeader h;
    // FindMainHeader has already validated this header, so the result is not checked again.
    // Body[12] lies within the kMainFixed bytes.
    ReadHeader(m_data, m_size, at, h);
    m_host = h.Body[12];
    m_solid = h.Flags & hfSolid;
    m_pos = h.End;
    return true;
  }

  // After the type and flags come the packed and unpacked sizes (4 bytes each, or 8 each with
  // hfWide), then the stamp, attributes, CRC, compression, quality and a parameter word, with the
  // name size at offset 18 past the sizes. The header type must agree with hfWide.
  int ReadFileHeader(const THeader &h, TAceEntry &entry) const {
    const bool wide = h.Flags & hfWide;
    if (!(h.Flags & hfAddSize) || wide != (h.Type == htFile64))
      return 25108;
    const int sizes = wide ? 16 : 8;
    if (h.Size < kFileFixed + sizes)
      return 25108;
    const uchar *b = h.Body + 3;
    entry.Packed = wide ? U64(b) : U32(b);
    entry.Length = wide ? U64(b + 8) : U32(b + 4);
    b += sizes;
    const uint32_t stamp = U32(b), attr = U32(b + 4);
    entry.Crc = U32(b + 8);
    entry.Compression = b[12];
    const int quality = b[13];
    // The low nibble plus 10 gives 10 to 25 bits; for example, nibble 5 gives a 15-bit dictionary.
    entry.DictionaryBits = (U16(b + 14) & 15) + 10;
    const int nameSize = U16(b + 18);
    // The name starts at offset 31 in a 32-bit header and at 39 in a wide one.
    const int nameAt = kFileFixed + sizes;
    if (nameSize > h.Size - nameAt)
      return 25108;
    entry.Flags = h.Flags;
    entry.Data = h.End;
    // The packed data must end inside the mapped bytes, so m_pos in Next stays in range.
    if (entry.Packed > uint64_t(m_size - h.End))
      return 25166;
    TReadEntry &e = entry.Facts;
    e = TReadEntry();
    e.UnixHost = m_host == hoUnix || m_host == hoNext || m_host == hoLinux;
    e.FileName = EntryName(QByteArray(reinterpret_cast<const char *>(h.Body + nameAt), nameSize), e.UnixHost);
    e.DateTime = DosStamp(stamp);
    e.PackedSize = int64_t(std::min<uint64_t>(entry.Packed, INT64_MAX));
    e.UnpackedSize = int64_t(std::min<uint64_t>(entry.Length, INT64_MAX));
    e.Method = MethodName(entry.Compression, quality);
    e.ExternalAttr = attr;
    e.CRC = entry.Crc;
    e.Offset = h.Start;
    e.FileNum = int(m_entries.size());
    e.Encrypted = h.Flags & hfPassword;
    e.VolumeName = m_volume;
    // Unix hosts test the file-type bits of the mode; other hosts test the DOS directory
    // attribute.
    e.IsDir = e.UnixHost ? (attr & kUnixTypeMask) == kUnixDirectory : (attr & kDosDirectory) != 0;
    e.EntryKind = e.IsDir ? TReadEntry::Kind::Dir : TReadEntry::Kind::File;
    if (e.UnixHost)
      e.Mode = attr & 0777;
    else
      e.Mode = (attr & 0x01) ? 0444 : 0644;
    if (e.IsDir)
      e.Mode |= 0700 | ((e.Mode & 0044) >> 2);
    if (e.IsDir)
      e.PackedSize = e.UnpackedSize = 0;
    // The comment follows the name inside the header.
    if (h.Flags & hfComment)
      e.Comment = Comment(h, nameAt + nameSize);
    // The continuation notes show only when the header has no comment of its own.
    if (e.Comment.isEmpty() && (h.Flags & hfContinuedPrev))
      e.Comment = QStringLiteral("continued from the previous volume");
    else if (e.Comment.isEmpty() && (h.Flags & hfContinuedNext))
      e.Comment = QStringLiteral("continued in the next volume");
    return 0;
  }

  // The comment stored at `at` in the header; a damaged one is left out.
  static QString Comment(const THeader &h, int at) {
    // The comment is a 16-bit length followed by that many bytes, which AceComment unpacks.
    if (at + 2 > h.Size)
      return {};
    const int size = U16(h.Body + at);
    if (size > h.Size - at - 2)
      return {};
    return Text(QByteArray::fromStdString(AceComment(h.Body + at + 2, size_t(size))));
  }

  static QString Text(const QByteArray &bytes) {
    const QString utf8 = QString::fromUtf8(bytes);
    // Bytes that fail as UTF-8 (or that contain U+FFFD) fall back to DecodeZipName.
    return utf8.contains(QChar::ReplacementCharacter) ? DecodeZipName(bytes, false) : utf8;
  }

  static QString EntryName(const QByteArray &raw, bool unixHost) {
    // The name is cut at its first NUL.
    QString name = Text(raw.left(int(qstrnlen(raw.constData(), uint(raw.size())))));
    if (!unixHost)
      name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Trailing slashes are dropped, so directory names end without one.
    while (name.endsWith(QLatin1Char('/')))
      name.chop(1);
    return name;
  }

  // Recovery records and other headers: skipped with the data they announce.
  int SkipOther(const THeader &h) {
    uint64_t extra = 0;
    if (h.Flags & hfAddSize) {
      const bool wide = h.Flags & hfWide;
      if (h.Size < 3 + (wide ? 8 : 4))
        return 25108;
      extra = wide ? U64(h.Body + 3) : U32(h.Body + 3);
    }
    if (extra > uint64_t(m_size - h.End))
      return 25166;
    m_pos = h.End + int64_t(extra);
    return 0;
  }

  // Why an entry's data cannot be decoded here: 0 when it can.
  int Decodable(const TAceEntry &entry) const {
    if (entry.Flags & (hfContinuedPrev | hfContinuedNext))
      return 25135;
    if (entry.Flags & hfPassword)
      return 25290;
    if (entry.Compression > acBlocked)
      return 25326;
    return 0;
  }

  // In a solid archive the decoder must have read every entry before `index`, in order.
  int CatchUp(size_t index) {
    if (m_broken || m_next > index) {
      m_decoder.Reset();
      m_next = 0;
      m_broken = false;
    }
    DiscardSink discard;
    for (size_t i = m_next; i < index; ++i) {
      const TAceEntry &before = m_entries[i];
      if (!before.HasData())
        continue;
      // An earlier entry that cannot be decoded stops the catch-up. m_broken then forces a full
      // restart on the next call.
      int code = Decodable(before);
      if (code == 0)
        code = DecodeEntry(i, discard);
      if (code) {
        m_broken = true;
        ErrorDetail = QStringLiteral("solid archive: %1 cannot be decoded").arg(before.Facts.FileName);
        // A CRC mismatch in an earlier entry is reported as 25139, the code DecodeEntry gives for
        // a wrong length.
        return code == 25151 ? 25139 : code;
      }
    }
    return 0;
  }

  // Wraps the sink so that every chunk also updates the CRC and the byte count before being passed
  // on.
  int DecodeEntry(size_t index, TDataSink &sink) {
    const TAceEntry &entry = m_entries[index];
    uint32_t crc = kAceCrcStart;
    uint64_t total = 0;
    const TArcOutput out = [&](const uchar *p, size_t n) {
      crc = AceCrc32(crc, p, n);
      total += n;
      return sink.Write(reinterpret_cast<const char *>(p), n);
    };
    const TArcResult r =
        m_decoder.Decode(entry.Compression, entry.DictionaryBits, m_data + entry.Data, size_t(entry.Packed), entry.Length, out);
    // m_next advances even on failure; m_broken is what records that the dictionary went astray.
    m_next = index + 1;
    if (r != TArcResult::Ok) {
      m_broken = true;
      // Only decoder failures set m_broken; a wrong length or CRC after an Ok result does not.
      return r == TArcResult::Stopped ? 25136 : r == TArcResult::Unsupported ? 25326 : 25139;
    }
    if (total != entry.Length)
      return 25139;
    return crc == entry.Crc ? 0 : 25151;
  }

  Step Fail(int code) {
    ErrorCode = code;
    return Step::Error;
  }

  QString m_volume;
  int64_t m_pos = 0;
  int m_host = 0;
  bool m_solid = false;
  std::vector<TAceEntry> m_entries;
  TAceDecoder m_decoder;
  size_t m_next = 0;    // the entry the decoder's dictionary stands before
  bool m_broken = false; // the dictionary no longer follows the entries
};

} // namespace

// The volume name is set before opening so that each entry carries the archive's file name.
std::unique_ptr<TEntryReader> OpenAceReader(const QString &path, int &errorCode) {
  auto r = std::make_unique<AceReader>();
  r->SetVolumeName(QFileInfo(path).fileName());
  if (!r->OpenFile(path, errorCode))
    return nullptr;
  return r;
}

std::unique_ptr<TEntryReader> OpenAceReaderOnBytes(const uchar *data, int64_t size, int &errorCode) {
  auto r = std::make_unique<AceReader>();
  if (!r->OpenBytes(data, size, errorCode))
    return nullptr;
  return r;
}

} // namespace tarnwick::archives
