/*
 * Parses a ZIP archive held wholly in memory. FindZipEnd scans backward for the
 * end-of-central-directory record, follows a zip64 locator when one is present, and works out how
 * far the directory has been shifted by bytes in front of the archive. ReadZipDirectory then walks
 * the central records from that corrected offset and turns names, DOS dates, zip64 sizes and extra
 * fields into TArcEntry values. HeadFlag starts with three bits set; it loses 0x08 when the
 * directory is cut short or its count disagrees, and 0x10 when an entry's local header is not
 * where it points. Names are decoded with a process-wide legacy code page.
 */
#include "archives/engine/ZipDirectory.h"

#include <QStringDecoder>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <zlib.h>

namespace tarnwick::archives {

namespace {

// Atomic, so a reader on another thread sees a whole pointer; SetLegacyCodePage stores the
// caller's pointer itself, so that string must outlive its use.
std::atomic<const char *> g_legacyCodePage{"IBM437"};


// Little-endian reads with no bounds check; every caller first ensures the bytes lie inside the
// buffer.
uint16_t U16(const uchar *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uchar *p) { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }
uint64_t U64(const uchar *p) { return uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32); }

bool Sig(const uchar *p, uint32_t sig) { return U32(p) == sig; }
constexpr uint32_t kLocal = 0x04034b50, kCentral = 0x02014b50, kEnd = 0x06054b50;
constexpr uint32_t kEnd64 = 0x06064b50, kLocator64 = 0x07064b50;

// Applies a zip64 end record when the locator in front of the end record points at one.
bool ApplyZip64(const uchar *data, int64_t size, int64_t endPos, TZipEnd &end) {
  // No locator 20 bytes before the end record means a plain archive, so the 32-bit values stand.
  if (endPos < 20 || !Sig(data + endPos - 20, kLocator64))
    return true;
  const uint64_t rec = U64(data + endPos - 20 + 8);
  // The stated offset may be shifted by a prefix: the record sits right before the locator.
  int64_t actual = endPos - 20 - 56;
  if (rec < uint64_t(endPos - 20) && Sig(data + rec, kEnd64))
    actual = int64_t(rec);
  if (actual < 0 || actual + 56 > size || !Sig(data + actual, kEnd64))
    return false;
  end.EntryCount = U64(data + actual + 32);
  // Clamped to INT64_MAX/2 so that DirOffset + DirSize cannot overflow.
  end.DirSize = int64_t(std::min<uint64_t>(U64(data + actual + 40), uint64_t(INT64_MAX / 2)));
  end.DirOffset = int64_t(std::min<uint64_t>(U64(data + actual + 48), uint64_t(INT64_MAX / 2)));
  end.EndOffset = actual;
  return true;
}

QDateTime DosDateTime(uint16_t date, uint16_t time) {
  // DOS date bits: 9-15 years since 1980, 5-8 month, 0-4 day; 0x5A21 gives 45+1980 = 2025, month
  // 1, day 1. Seconds are stored halved.
  const QDate d((date >> 9) + 1980, (date >> 5) & 15, date & 31);
  const QTime t(time >> 11, (time >> 5) & 63, (time & 31) * 2);
  // A month or day of 0 yields a null QDateTime instead of an invalid one.
  if (!d.isValid() || !t.isValid())
    return {};
  return QDateTime(d, t);
}

} // namespace

QString DecodeZipName(const QByteArray &raw, bool utf8) {
  if (utf8)
    return QString::fromUtf8(raw);
  // Pure ASCII decodes the same under Latin-1, so the code page is skipped.
  if (std::all_of(raw.begin(), raw.end(), [](char c) { return uchar(c) < 0x80; }))
    return QString::fromLatin1(raw);
  QStringDecoder decode(g_legacyCodePage.load());
  // An unknown code page name falls back to IBM437.
  if (!decode.isValid())
    decode = QStringDecoder("IBM437");
  return decode(raw);
}

bool ZipNameIsUtf8(const QByteArray &raw, uint16_t flags, uint16_t versionMadeBy) {
  // General-purpose bit 11 marks UTF-8 names.
  if (flags & 0x800)
    return true;
  constexpr int kUnixHost = 3;
  // The high byte of "version made by" is the host; only Unix-made names are checked as UTF-8
  // without the flag.
  if ((versionMadeBy >> 8) != kUnixHost)
    return false;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8(raw);
  return !utf8.hasError() && !decoded.isNull();
}

const char *LegacyCodePage() {
  return g_legacyCodePage.load();
}

void SetLegacyCodePage(const char *name) {
  // A null name restores the default.
  g_legacyCodePage = name ? name : "IBM437";
}

QString ZipMethodName(int method) {
  switch (method) {
  case 0: return QStringLiteral("Stored");
  case 1: return QStringLiteral("Shrunk");
  // Methods 2-5 are Reduce with factors 1-4, so method 3 gives "Reduce2".
  case 2: case 3: case 4: case 5: return QStringLiteral("Reduce%1").arg(method - 1);
  case 6: return QStringLiteral("Imploded");
  case 8: return QStringLiteral("Deflated");
  case 9: return QStringLiteral("Deflat64");
  case 12: return QStringLiteral("BZip2");
  case 14: return QStringLiteral("LZMA");
  case 93: return QStringLiteral("Zstd");
  case 95: return QStringLiteral("XZ");
  case 98: return QStringLiteral("PPMd");
  case 99: return QStringLiteral("AES");
  // Unknown methods are padded to three digits: 7 gives "Unk:007".
  default: return QStringLiteral("Unk:%1").arg(method, 3, 10, QLatin1Char('0'));
  }
}

std::optional<TZipEnd> FindZipEnd(const uchar *data, int64_t size) {
  if (!data || size < 22)
    return std::nullopt;
  // The comment may be up to 65535 bytes, which bounds how far back the record can start; scanning
  // from the end makes the last valid record win.
  const int64_t lowest = std::max<int64_t>(0, size - 22 - 65535);
  for (int64_t pos = size - 22; pos >= lowest; --pos) {
    if (data[pos] != 'P' || !Sig(data + pos, kEnd))
      continue;
    const uchar *e = data + pos;
    const uint16_t commentLen = U16(e + 20);
    // The comment must fit inside the file, which rejects signatures matched by chance inside
    // compressed data.
    if (pos + 22 + commentLen > size)
      continue;
    TZipEnd end;
    end.EndOffset = pos;
    end.EntryCount = U16(e + 10);
    end.DirSize = U32(e + 12);
    end.DirOffset = U32(e + 16);
    end.Comment = QByteArray(reinterpret_cast<const char *>(e + 22), commentLen);
    end.Record = QByteArray(reinterpret_cast<const char *>(e), 22 + commentLen);
    // A locator pointing at no valid zip64 record rejects this candidate and the scan goes on.
    if (!ApplyZip64(data, size, pos, end))
      continue;
    // The directory ends where the (zip64) end record starts; the difference is the prefix.
    const int64_t realDir = end.EndOffset - end.DirSize;
    if (realDir < 0)
      continue;
    // With 1000 bytes prepended, a directory stated at 5000 with size 200 and end at 6200 gives
    // realDir 6000 and PrefixShift 1000.
    end.PrefixShift = realDir - end.DirOffset;
    end.DirOffset = realDir;
    // An empty archive has no central record to check.
    if (end.EntryCount > 0 && (realDir + 46 > size || !Sig(data + realDir, kCentral)))
      continue;
    return end;
  }
  return std::nullopt;
}

TZipDirectory ReadZipDirectory(const uchar *data, int64_t size, int commentBufSize) {
  TZipDirectory dir;
  dir.End = FindZipEnd(data, size);
  if (!dir.End)
    return dir;
  const TZipEnd &end = *dir.End;
  dir.HeadFlag = 0x01 | 0x08 | 0x10;
  dir.Comment = QString::fromLocal8Bit(end.Comment.left(commentBufSize));
  int64_t pos = end.DirOffset;
  const int64_t dirEnd = end.DirOffset + end.DirSize;
  int num = 0;
  while (pos + 46 <= dirEnd && pos + 46 <= size && Sig(data + pos, kCentral)) {
    const uchar *c = data + pos;
    const uint16_t flags = U16(c + 8), method = U16(c + 10);
    const uint16_t nameLen = U16(c + 28), extraLen = U16(c + 30), commentLen = U16(c + 32);
    const int64_t next = pos + 46 + nameLen + extraLen + commentLen;
    // A record whose name, extra or comment runs past the buffer or directory is treated as
    // truncation.
    if (next > size || next > dirEnd) {
      dir.HeadFlag &= ~0x08;
      break;
    }
    TArcEntry e;
    const QByteArray name(reinterpret_cast<const char *>(c + 46), nameLen);
    e.FileName = DecodeZipName(name, ZipNameIsUtf8(name, flags, U16(c + 4)));
    e.DateTime = DosDateTime(U16(c + 14), U16(c + 12));
    e.CRC = U32(c + 16);
    uint64_t packed = U32(c + 20), unpacked = U32(c + 24), offset = U32(c + 42);
    e.ExternalAttr = U32(c + 38);
    e.Encrypted = flags & 1;
    int realMethod = method;
    for (int64_t x = 0; x + 4 <= extraLen;) {
      const uchar *f = c + 46 + nameLen + x;
      const uint16_t id = U16(f), len = U16(f + 2);
      if (x + 4 + len > extraLen)
        break;
      const uchar *v = f + 4, *vEnd = f + 4 + len;
      if (id == 0x0001) {
        // The zip64 extra holds only the overflowed fields, in the order unpacked, packed, offset.
        if (unpacked == 0xFFFFFFFFu && v + 8 <= vEnd) { unpacked = U64(v); v += 8; }
        if (packed == 0xFFFFFFFFu && v + 8 <= vEnd) { packed = U64(v); v += 8; }
        if (offset == 0xFFFFFFFFu && v + 8 <= vEnd) { offset = U64(v); v += 8; }
      } else if (id == 0x9901 && len >= 7) {
        // The AES extra field keeps the real method at byte 5 of its data, replacing 99.
        realMethod = U16(f + 4 + 5);
      } else if (id == 0x7075 && len >= 5 && v[0] == 1) {
        // Info-ZIP Unicode Path: valid only while it matches the name it was made for.
        const QByteArray unicode(reinterpret_cast<const char *>(v + 5), len - 5);
        // On a CRC mismatch the Unicode name is stale; it is kept mapped to the decoded raw name
        // instead of being used.
        if (U32(v + 1) == uint32_t(crc32(0, c + 46, nameLen)))
          e.FileName = QString::fromUtf8(unicode);
        else
          dir.StaleUnicodeNames.insert(QString::fromUtf8(unicode),
                                       DecodeZipName(name, ZipNameIsUtf8(name, flags, U16(c + 4))));
      }
      x += 4 + len;
    }
    // Capped at INT64_MAX/4 so that adding PrefixShift stays in range.
    constexpr uint64_t cap = uint64_t(INT64_MAX / 4);
    e.PackedSize = int64_t(std::min(packed, cap));
    e.UnpackedSize = int64_t(std::min(unpacked, cap));
    e.Offset = int64_t(std::min(offset, cap)) + end.PrefixShift;
    e.Method = ZipMethodName(realMethod);
    // A directory is marked by a trailing slash or the MS-DOS directory attribute 0x10.
    e.IsDir = e.FileName.endsWith(QLatin1Char('/')) || (e.ExternalAttr & 0x10);
    e.Comment = QString::fromLocal8Bit(reinterpret_cast<const char *>(c + 46 + nameLen + extraLen),
                                       std::min<int>(commentLen, commentBufSize));
    e.FileNum = num++;
    // The entry is still kept when its local header is missing; only the flag records the fault.
    if (e.Offset < 0 || e.Offset + 30 > size || !Sig(data + e.Offset, kLocal))
      dir.HeadFlag &= ~0x10;
    dir.Entries.push_back(std::move(e));
    pos = next;
  }
  // A count of 0xFFFF left after the zip64 step is not compared.
  if (uint64_t(dir.Entries.size()) != end.EntryCount && end.EntryCount != 0xFFFF)
    dir.HeadFlag &= ~0x08;
  return dir;
}

} // namespace tarnwick::archives
