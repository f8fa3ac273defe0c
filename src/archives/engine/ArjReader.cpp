/*
 * Reads ARJ archives from a mapped file or from bytes held by the caller. FindMainHeader locates
 * the main header, which may sit behind a self-extractor stub. Next then walks the local headers
 * one after another, each checked by CRC-32, and returns one entry per file or directory header.
 * When an entry's flags say it goes on into the next volume, CollectParts opens the following
 * volumes and records each part as a TPiece. ReadData decodes the pieces in order, un-garbling
 * them first when a password is held. m_cur and m_pos (the current volume and the offset of its
 * next header) are shared by Next, CollectParts and ConsumedBytes.
 */
#include "archives/engine/ArjReader.h"

#include "archives/engine/MappedEntryReader.h"

#include "archives/engine/ArjCodecs.h"
#include "archives/engine/Recognise.h"
#include "archives/engine/ZipDirectory.h"

#include <QFile>
#include <QFileInfo>
#include <vector>
#include <zlib.h>

namespace tarnwick::archives {

namespace {

// Upper bound on a basic header's size field; a larger value is rejected before any CRC is
// computed over it.
constexpr int kMaxBasicHeader = 2600;
constexpr int kMinFirstHeader = 30;
// At most this many extended headers are skipped after one basic header; a longer chain is treated
// as a damaged header.
constexpr int kMaxExtHeaders = 64;
// OpenNextVolume refuses once m_vols already holds this many volumes.
constexpr int kMaxVolumes = 999;
constexpr uint8_t kGarbled = 0x01;
constexpr uint8_t kVolume = 0x04;  // continues in the next volume
constexpr uint8_t kExtFile = 0x08; // continues from the previous volume
enum FileType { ftBinary = 0, ftText = 1, ftMain = 2, ftDir = 3, ftLabel = 4, ftChapter = 5 };
enum HostOs { osDos = 0, osUnix = 2, osOs2 = 5, osNext = 8, osWin95 = 10, osWin32 = 11 };

// Little-endian reads; U32 joins two U16 halves, so bytes 01 02 03 04 give 0x04030201.
uint16_t U16(const uchar *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uchar *p) { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }

// zlib's crc32 takes a uInt length, so the buffer is fed in slices of at most 2^30 bytes; 3 GiB
// takes three calls.
uint32_t Crc32(uint32_t crc, const uchar *p, size_t n) {
  while (n) {
    const uInt chunk = uInt(std::min<size_t>(n, 1u << 30));
    crc = uint32_t(crc32(crc, p, chunk));
    p += chunk;
    n -= chunk;
  }
  return crc;
}

// One parsed header. Start is the offset of its signature, Data the offset just after its extended
// headers, where packed data begins. End marks the zero-size header that closes a volume.
struct THeader {
  bool End = false;
  uint8_t Host = 0, Flags = 0, Method = 0, Type = 0, Modifier = 0;
  uint32_t Stamp = 0, Packed = 0, Original = 0, Crc = 0;
  uint16_t Mode = 0;
  QByteArray Name, Comment;
  int64_t Start = 0, Data = 0;
};

// The header at `at`: 0 when whole, else an engine code.
int ParseHeader(const uchar *d, int64_t size, int64_t at, THeader &h) {
  // Reset first, so a failed parse leaves no fields from an earlier header.
  h = THeader();
  h.Start = at;
  if (at < 0 || at + 4 > size)
    return 25166;
  if (d[at] != 0x60 || d[at + 1] != 0xEA)
    return 25238;
  // A basic size of 0 is the end header: it has no CRC and no extended headers, and Data points
  // just past its four bytes.
  const int basic = U16(d + at + 2);
  if (basic == 0) {
    h.End = true;
    h.Data = at + 4;
    return 0;
  }
  if (basic > kMaxBasicHeader)
    return 25108;
  // The basic header and its trailing 4-byte CRC must both lie inside the buffer.
  if (at + 4 + basic + 4 > size)
    return 25166;
  const uchar *b = d + at + 4;
  // The stored CRC covers only the basic header bytes and follows right after them.
  if (Crc32(0, b, size_t(basic)) != U32(b + basic))
    return 25237;
  // The first byte gives the size of the fixed part, where the name begins. At least 30 keeps
  // every fixed field read below (up to b+27) inside it, and it may not run past the basic header.
  const int first = b[0];
  if (first < kMinFirstHeader || first > basic)
    return 25108;
  h.Host = b[3];
  h.Flags = b[4];
  h.Method = b[5];
  h.Type = b[6];
  h.Modifier = b[7];
  h.Stamp = U32(b + 8);
  h.Packed = U32(b + 12);
  h.Original = U32(b + 16);
  h.Crc = U32(b + 20);
  h.Mode = U16(b + 26);
  // Name and comment are zero-terminated strings in the rest of the basic header. qstrnlen stops
  // at the header's end when a terminator is missing, and a comment is read only when bytes follow
  // the name's terminator.
  const char *text = reinterpret_cast<const char *>(b + first);
  const int room = basic - first;
  const int nameLen = int(qstrnlen(text, uint(room)));
  h.Name = QByteArray(text, nameLen);
  if (nameLen + 1 < room)
    h.Comment = QByteArray(text + nameLen + 1, int(qstrnlen(text + nameLen + 1, uint(room - nameLen - 1))));
  // Each extended header is a 2-byte size, that many bytes and a 4-byte CRC, skipped unchecked; a
  // size of 0 ends the list. With sizes 10 then 0, pos moves by 16 and then by 2.
  int64_t pos = at + 4 + basic + 4;
  for (int n = 0;; ++n) {
    if (pos + 2 > size)
      return 25166;
    const int ext = U16(d + pos);
    pos += 2;
    if (ext == 0)
      break;
    if (n >= kMaxExtHeaders || pos + ext + 4 > size)
      return 25108;
    pos += ext + 4;
  }
  h.Data = pos;
  // Only non-main headers are followed by packed data, so only their Packed must fit in what
  // remains.
  if (h.Type != ftMain && int64_t(h.Packed) > size - pos)
    return 25166;
  return 0;
}

// Where the first main header lies: the self-extractor's offset, else the first signature
// whose header checks out.
int64_t FindMainHeader(const uchar *d, int64_t size) {
  // Tries the offset EmbeddedArchiveOffset reports first, then scans with memchr for every 0x60
  // followed by 0xEA. The first one that parses as a non-end main header wins; the loop's ++at
  // resumes the scan one byte past a false signature.
  THeader h;
  const int64_t probe = EmbeddedArchiveOffset(d, size);
  if (ParseHeader(d, size, probe, h) == 0 && !h.End && h.Type == ftMain)
    return probe;
  for (int64_t at = 0; at + 4 <= size; ++at) {
    const void *hit = memchr(d + at, 0x60, size_t(size - at));
    if (!hit)
      break;
    at = static_cast<const uchar *>(hit) - d;
    if (at + 1 < size && d[at + 1] == 0xEA && ParseHeader(d, size, at, h) == 0 && !h.End && h.Type == ftMain)
      return at;
  }
  return -1;
}

// Unix and NeXT hosts store seconds since the epoch; the other hosts store a DOS date in the high
// word and a time in the low word. Seconds are stored halved, so a field of 29 gives 58, and an
// impossible date or time yields a null QDateTime.
QDateTime Stamp(const THeader &h) {
  if (h.Host == osUnix || h.Host == osNext)
    return QDateTime::fromSecsSinceEpoch(h.Stamp);
  const uint16_t date = uint16_t(h.Stamp >> 16), time = uint16_t(h.Stamp);
  const QDate day((date >> 9) + 1980, (date >> 5) & 15, date & 31);
  const QTime clock(time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return day.isValid() && clock.isValid() ? QDateTime(day, clock) : QDateTime();
}

// Hosts whose mode byte is a DOS attribute byte and whose paths use backslashes.
bool DosHost(uint8_t host) { return host == osDos || host == osOs2 || host == osWin95 || host == osWin32; }

// The name is taken as UTF-8 unless decoding produces a replacement character, in which case
// DecodeZipName is used instead.
QString EntryName(const THeader &h) {
  QString name = QString::fromUtf8(h.Name);
  if (name.contains(QChar::ReplacementCharacter))
    name = DecodeZipName(h.Name, false);
  if (DosHost(h.Host))
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return name;
}

// Names for methods 0 to 4; ReadData refuses any piece whose method is above 4.
QString MethodName(int method) {
  switch (method) {
  case 0: return QStringLiteral("Stored");
  case 1: return QStringLiteral("Most");
  case 2: return QStringLiteral("Medium");
  case 3: return QStringLiteral("Fast");
  case 4: return QStringLiteral("Fastest");
  default: return QStringLiteral("Unknown");
  }
}

// One volume. File keeps the mapping alive, Data and Size point into that mapping or into the
// caller's bytes, and MoreVolumes comes from the volume's main header.
struct TVolume {
  QFile File;
  QString Name;
  const uchar *Data = nullptr;
  int64_t Size = 0;
  bool MoreVolumes = false;
};

// One volume's part of an entry, packed and checked on its own.
struct TPiece {
  // Index into m_vols; earlier volumes stay mapped so a piece's data remains readable.
  size_t Volume = 0;
  THeader Header;
};

class ArjReader final : public TEntryReader {
public:
  explicit ArjReader(TVolumeFn askVolume) : m_askVolume(std::move(askVolume)) {}

  // Setting m_first is what allows further volumes. OpenBytes leaves it empty, so Next stops at
  // the end header and OpenNextVolume refuses.
  bool OpenFile(const QString &path, int &code) {
    m_first = path;
    auto v = std::make_unique<TVolume>();
    v->Name = path;
    if (!MapVolume(*v, code))
      return false;
    m_vols.push_back(std::move(v));
    return Start(code);
  }

  bool OpenBytes(const uchar *data, int64_t size, int &code) {
    auto v = std::make_unique<TVolume>();
    v->Data = data;
    v->Size = size;
    m_vols.push_back(std::move(v));
    return Start(code);
  }

  // Headers are parsed at m_pos. At an end header the walk either finishes or continues at the
  // main header of the next volume.
  Step Next(TReadEntry &e) override {
    for (;;) {
      TVolume &v = *m_vols[m_cur];
      THeader h;
      if (const int code = ParseHeader(v.Data, v.Size, m_pos, h))
        return Fail(code);
      if (h.End) {
        if (!v.MoreVolumes || m_first.isEmpty())
          return Step::End;
        int code = 0;
        if (!OpenNextVolume(code))
          return Fail(code);
        continue;
      }
      // m_pos moves past this header's data before deciding whether to skip it; a main header
      // carries no data.
      m_pos = h.Data + (h.Type == ftMain ? 0 : int64_t(h.Packed));
      // Continuations are read with their first part; labels and chapters carry no file.
      if ((h.Flags & kExtFile) || (h.Type != ftBinary && h.Type != ftText && h.Type != ftDir))
        continue;
      // Entry may move m_cur and m_pos on through later volumes while collecting parts, so the
      // next call resumes after the last piece.
      return Entry(h, e);
    }
  }

  int ReadData(TDataSink &sink) override {
    if (m_entry.IsDir)
      return 0;
    for (const TPiece &p : m_pieces)
      if (p.Header.Method > 4)
        return 25326;
    if (!m_entry.Encrypted)
      return Decode(QByteArray(), &sink);
    // A garbled entry is checked whole before any byte is written, so a wrong password can be retried.
    bool asked = false;
    // With no key held, the loop asks at once. With a key, it decodes without a sink, only
    // checking, and asks again only when that check returns 25151, which DecodePiece gives for a
    // wrong length or CRC under a key. m_key persists, so later entries try the same password
    // first.
    while (m_key.isEmpty() || Decode(m_key, nullptr) == 25151) {
      QString pw;
      // No callback, a refusal or an empty password ends the loop: 26522 once a password was asked
      // for or held, else 25290.
      if (!AskPassword || !AskPassword(m_entry.FileName, pw) || pw.isEmpty())
        return asked || !m_key.isEmpty() ? 26522 : 25290;
      asked = true;
      m_key = pw.toLocal8Bit();
    }
    return Decode(m_key, &sink);
  }

  // Sums the sizes of the volumes before the current one and adds the offset in it. With earlier
  // volumes of 1000 and 500 bytes and m_pos 40, this gives 1540.
  int64_t ConsumedBytes() const override {
    int64_t before = 0;
    for (size_t i = 0; i < m_cur; ++i)
      before += m_vols[i]->Size;
    return before + m_pos;
  }

private:
  bool MapVolume(TVolume &v, int &code) { return MapWholeFile(v.File, v.Name, v.Data, v.Size, code); }

  // Reads the main header of the current volume at m_pos.
  bool ReadMainHeader(int64_t at, int &code) {
    // Any header other than a non-end main header at `at` is an error. On success, m_pos moves to
    // its end and the volume records whether the set continues.
    TVolume &v = *m_vols[m_cur];
    THeader h;
    code = ParseHeader(v.Data, v.Size, at, h);
    if (code == 0 && (h.End || h.Type != ftMain))
      code = 25108;
    if (code)
      return false;
    v.MoreVolumes = h.Flags & kVolume;
    m_pos = h.Data;
    return true;
  }

  bool Start(int &code) {
    const int64_t at = FindMainHeader(m_vols[0]->Data, m_vols[0]->Size);
    if (at < 0) {
      code = 25108;
      return false;
    }
    return ReadMainHeader(at, code);
  }

  // The volume's index is the number already open, so the second volume asks for index 1.
  // askVolume may decline, and a mapping failure is reported as 25135 in place of MapVolume's
  // code.
  bool OpenNextVolume(int &code) {
    if (m_first.isEmpty()) {
      code = 25135;
      return false;
    }
    if (m_vols.size() >= size_t(kMaxVolumes)) {
      code = 25250;
      return false;
    }
    QString name = ArjVolumeName(m_first, int(m_vols.size()));
    if (m_askVolume && !m_askVolume(name, QFileInfo(name).fileName(), QFileInfo::exists(name))) {
      code = 25400;
      return false;
    }
    auto v = std::make_unique<TVolume>();
    v->Name = name;
    if (!MapVolume(*v, code)) {
      code = 25135;
      return false;
    }
    m_vols.push_back(std::move(v));
    // The new volume becomes current; ReadMainHeader then sets m_pos past its main header.
    m_cur = m_vols.size() - 1;
    const int64_t at = FindMainHeader(m_vols[m_cur]->Data, m_vols[m_cur]->Size);
    if (at < 0) {
      code = 25135;
      return false;
    }
    return ReadMainHeader(at, code);
  }

  // Follows an entry into the next volumes while its parts say it continues.
  int CollectParts(const THeader &first) {
    // The first header of each next volume must be a continuation: not an end header, flagged
    // kExtFile and carrying the same stored name. Each is kept as a piece, and m_pos moves past
    // its data.
    THeader h = first;
    while (h.Flags & kVolume) {
      int code = 0;
      if (!OpenNextVolume(code))
        return code;
      TVolume &v = *m_vols[m_cur];
      code = ParseHeader(v.Data, v.Size, m_pos, h);
      if (code)
        return code;
      if (h.End || !(h.Flags & kExtFile) || h.Name != first.Name)
        return 25135;
      m_pieces.push_back({m_cur, h});
      m_pos = h.Data + int64_t(h.Packed);
    }
    return 0;
  }

  Step Entry(const THeader &h, TReadEntry &e) {
    e = TReadEntry();
    e.FileName = EntryName(h);
    e.DateTime = Stamp(h);
    e.Method = MethodName(h.Method);
    e.Offset = h.Start;
    e.FileNum = m_count++;
    e.Encrypted = h.Flags & kGarbled;
    e.Comment = QString::fromLocal8Bit(h.Comment);
    e.VolumeName = QFileInfo(m_vols[m_cur]->Name).fileName();
    e.IsDir = h.Type == ftDir;
    e.EntryKind = e.IsDir ? TReadEntry::Kind::Dir : TReadEntry::Kind::File;
    // For DOS hosts the low byte is the DOS attribute, and its read-only bit selects 0444. Other
    // hosts give Unix permissions, and a missing owner-write bit (0200) adds the read-only
    // attribute.
    if (DosHost(h.Host)) {
      e.ExternalAttr = h.Mode & 0xFF;
      e.Mode = (h.Mode & 0x01) ? 0444 : 0644;
    } else {
      e.Mode = h.Mode & 0777;
      e.ExternalAttr = (e.IsDir ? 0x10 : 0x20) | ((h.Mode & 0200) ? 0 : 0x01);
    }
    if (e.IsDir)
      e.Mode |= 0111;
    e.CRC = h.Crc;
    // The pieces are rebuilt for each entry: this header first, then any continuations.
    m_pieces.clear();
    m_pieces.push_back({m_cur, h});
    if (const int code = CollectParts(h))
      return Fail(code);
    // Sizes are summed over all pieces, so a split entry lists its whole size.
    for (const TPiece &p : m_pieces) {
      e.PackedSize += p.Header.Packed;
      e.UnpackedSize += p.Header.Original;
    }
    if (e.IsDir)
      e.PackedSize = e.UnpackedSize = 0;
    // Kept so ReadData knows the entry's name, kind and encryption.
    m_entry = e;
    return Step::Entry;
  }

  // Decodes every part into `sink` (or only checks them when null): 0 or an engine code.
  int Decode(const QByteArray &key, TDataSink *sink) const {
    // Stops at the first piece that fails, so nothing of later pieces is written after an error.
    for (const TPiece &p : m_pieces)
      if (const int code = DecodePiece(p, key, sink))
        return code;
    return 0;
  }

  int DecodePiece(const TPiece &p, const QByteArray &key, TDataSink *sink) const {
    const THeader &h = p.Header;
    // Packed data starts at the piece's Data offset in its own volume.
    const uchar *in = m_vols[p.Volume]->Data + h.Data;
    QByteArray plain;
    // Garbled data is copied and un-garbled with the key and the header's Modifier; the phase
    // restarts at 0 for each piece.
    if (!key.isEmpty()) {
      plain = QByteArray(reinterpret_cast<const char *>(in), int64_t(h.Packed));
      size_t phase = 0;
      ArjUngarble(reinterpret_cast<uchar *>(plain.data()), size_t(plain.size()),
                  std::string_view(key.constData(), size_t(key.size())), h.Modifier, phase);
      in = reinterpret_cast<const uchar *>(plain.constData());
    }
    uint32_t crc = 0;
    uint64_t total = 0;
    // Every decoded byte updates the CRC and the count; bytes reach the sink only when one is
    // given, and a refused write stops decoding.
    const TArcOutput out = [&](const uchar *data, size_t n) {
      crc = Crc32(crc, data, n);
      total += n;
      return !sink || sink->Write(reinterpret_cast<const char *>(data), n);
    };
    TArcResult r = TArcResult::Ok;
    if (h.Method == 0) {
      // A stored piece must have equal packed and original sizes.
      if (h.Packed != h.Original)
        return 25139;
      r = h.Packed == 0 || out(in, h.Packed) ? TArcResult::Ok : TArcResult::Stopped;
    } else if (h.Method == 4) {
      r = ArjFastestDecode(in, h.Packed, h.Original, out);
    } else {
      // Methods 1 to 3 go through LzhDecode with fixed parameters; method 4 has its own decoder.
      r = LzhDecode(in, h.Packed, h.Original, 17, 5, out);
    }
    if (r == TArcResult::Stopped)
      return 25136;
    // A wrong length under a key gives 25151, the code the password loop retries on; without a key
    // it gives 25139.
    if (r != TArcResult::Ok || total != h.Original)
      return key.isEmpty() ? 25139 : 25151;
    return crc == h.Crc ? 0 : 25151;
  }

  Step Fail(int code) {
    ErrorCode = code;
    return Step::Error;
  }

  // Called before each further volume is opened; empty for the byte reader.
  TVolumeFn m_askVolume;
  QString m_first;
  // Owns every volume opened so far; none is released before the reader.
  std::vector<std::unique_ptr<TVolume>> m_vols;
  size_t m_cur = 0;
  // Offset in the current volume of the next header to parse.
  int64_t m_pos = 0;
  std::vector<TPiece> m_pieces;
  TReadEntry m_entry;
  int m_count = 0;
  // The password last tried or accepted, in the local 8-bit encoding.
  QByteArray m_key;
};

} // namespace

// The stem drops an extension only when its dot follows the last slash. The extension's first
// letter (or 'a') leads a two-digit index. "/x/set.arj" with index 1 gives "/x/set.a01", "/x/set"
// with 3 gives "/x/set.a03", and index 123 drops the letter: "/x/set.123".
QString ArjVolumeName(const QString &first, int index) {
  const int dot = first.lastIndexOf(QLatin1Char('.'));
  const int slash = first.lastIndexOf(QLatin1Char('/'));
  const QString stem = dot > slash ? first.left(dot) : first;
  const QChar lead = dot > slash && dot + 1 < first.size() ? first[dot + 1] : QLatin1Char('a');
  const QString number = index < 100 ? QStringLiteral("%1").arg(index, 2, 10, QLatin1Char('0')) : QString::number(index);
  return stem + QLatin1Char('.') + (index < 100 ? QString(lead) : QString()) + number;
}

// Returns nullptr with the code OpenFile set when no main header is found or the file cannot be
// mapped.
std::unique_ptr<TEntryReader> OpenArjReader(const QString &path, int &errorCode, const TVolumeFn &askVolume) {
  auto r = std::make_unique<ArjReader>(askVolume);
  if (!r->OpenFile(path, errorCode))
    return nullptr;
  return r;
}

// Without askVolume and without a file name, the reader stays on a single volume.
std::unique_ptr<TEntryReader> OpenArjReaderOnBytes(const uchar *data, int64_t size, int &errorCode) {
  auto r = std::make_unique<ArjReader>(TVolumeFn());
  if (!r->OpenBytes(data, size, errorCode))
    return nullptr;
  return r;
}

} // namespace tarnwick::archives
