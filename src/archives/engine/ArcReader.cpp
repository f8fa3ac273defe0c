/*
 * Walks the chain of 1A-marked ARC/PAK headers in the archive bytes (m_data, m_size) one entry at
 * a time, and decodes the entry most recently returned. Next parses each header and keeps the
 * entry's method, facts and packed-byte pointer in m_method, m_entry and m_entryData, then moves
 * m_pos past the packed bytes. ReadData reads only those fields, so it acts on the last entry Next
 * returned. Folder headers push a name onto m_folders, which prefixes later names, and 1A 1F pops
 * it. ReadData decodes once to check size and CRC, asking for a password on failure, then decodes
 * again into the sink.
 */
#include "archives/engine/ArcReader.h"

#include "archives/engine/MappedEntryReader.h"

#include "archives/engine/ArcCodecs.h"
#include "archives/engine/Recognise.h"
#include "archives/engine/ZipDirectory.h"

#include <QFile>

namespace tarnwick::archives {

namespace {

constexpr uchar kMark = 0x1A;
constexpr int kNameBytes = 13;
constexpr int kFolderMethod = 0x1E; // ARC 6: a folder whose entries follow, closed by 1A 1F
constexpr int kFolderEnd = 0x1F;
constexpr int kMaxDepth = 16;

// Little-endian reads; U32 joins two U16 halves, low half first.
uint16_t U16(const uchar *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uchar *p) { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }

// Unpacks DOS date bits (year-1980 in 15-9, month 8-5, day 4-0) and time bits (hour 15-11, minute
// 10-5, seconds/2 in 4-0); an impossible field such as month 0 gives an invalid QDateTime rather
// than a wrong stamp.
QDateTime DosStamp(uint16_t date, uint16_t time) {
  const QDate d((date >> 9) + 1980, (date >> 5) & 15, date & 31);
  const QTime t(time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return d.isValid() && t.isValid() ? QDateTime(d, t) : QDateTime();
}

QString MethodName(int method) {
  switch (method) {
  case 1: case 2: return QStringLiteral("Stored");
  case 3: return QStringLiteral("Packed");
  case 4: return QStringLiteral("Squeezed");
  case 5: case 6: case 7: return QStringLiteral("crunched");
  case 8: return QStringLiteral("Crunched");
  case 9: return QStringLiteral("Squashed");
  case 10: return QStringLiteral("Crushed");
  case 11: return QStringLiteral("Distilled");
  default: return QStringLiteral("Unknown");
  }
}

// A stored name: UTF-8 when the bytes are valid UTF-8, else code page 437.
QString EntryName(const uchar *p) {
  int n = 0;
  while (n < kNameBytes && p[n])
    ++n;
  const QByteArray raw(reinterpret_cast<const char *>(p), n);
  const QString utf8 = QString::fromUtf8(raw);
  return utf8.contains(QChar::ReplacementCharacter) ? DecodeZipName(raw, false) : utf8;
}

class ArcReader final : public TMappedEntryReader {
public:
  Step Next(TReadEntry &e) override {
    for (;;) {
      // At least the mark and type byte must remain; running out while a folder is still open
      // counts as a truncated archive (25166).
      if (m_pos + 2 > m_size)
        return m_folders.isEmpty() ? Step::End : Fail(25166);
      if (m_data[m_pos] != kMark)
        return Fail(25108);
      const int type = m_data[m_pos + 1];
      // 1A 00 ends the archive (1A 80 in Spark archives), 1A 1F the folder being read.
      if ((type & 0x7F) == 0 || type == kFolderEnd) {
        m_pos += 2;
        if (m_folders.isEmpty())
          return Step::End;
        m_folders.removeLast();
        continue;
      }
      const bool spark = type & 0x80;
      m_method = type & 0x7F;
      // Fixed header sizes: 25 bytes for method 1, which lacks the unpacked-size field at offset
      // 25, and 29 otherwise, plus 12 for the Spark form; a Spark method-8 header spans 41 bytes.
      const int64_t header = (m_method == 1 ? 25 : 29) + (spark ? 12 : 0);
      if (m_pos + header > m_size)
        return Fail(25166);
      const uchar *h = m_data + m_pos;
      e = TReadEntry();
      // Field offsets from the mark: name at 2, packed size at 15, date 19, time 21, CRC 23,
      // unpacked size 25.
      e.FileName = Folder() + EntryName(h + 2);
      e.PackedSize = U32(h + 15);
      e.DateTime = DosStamp(U16(h + 19), U16(h + 21));
      e.CRC = U16(h + 23);
      e.UnpackedSize = m_method == 1 ? e.PackedSize : int64_t(U32(h + 25));
      e.Method = MethodName(m_method);
      e.Offset = m_pos;
      e.FileNum = m_count++;
      e.ExternalAttr = 0x20;
      m_pos += header;
      // m_pos stops right after a folder header, so the folder's entries are read next, each
      // prefixed with the folder path.
      if (m_method == kFolderMethod) {
        if (m_folders.size() >= kMaxDepth)
          return Fail(25263);
        m_folders << EntryName(h + 2);
        e.IsDir = true;
        e.EntryKind = TReadEntry::Kind::Dir;
        e.ExternalAttr = 0x10;
        e.Method = QStringLiteral("Folder");
        e.UnpackedSize = e.PackedSize = 0;
        e.CRC = 0;
        return Step::Entry;
      }
      // Compared against the bytes left after the header, so the packed data must lie wholly
      // inside the archive.
      if (e.PackedSize > m_size - m_pos)
        return Fail(25166);
      m_entryData = m_data + m_pos;
      m_entry = e;
      m_pos += e.PackedSize;
      // Information records of later ARC versions (types 20-29) carry no file.
      if (m_method >= 20 && m_method <= 29)
        continue;
      return Step::Entry;
    }
  }

  int ReadData(TDataSink &sink) override {
    if (!ArcMethodDecodable(m_method))
      return 25326;
    // The first attempt uses the key kept from an earlier entry, so one accepted password carries
    // over to later entries.
    const QByteArray key = m_key;
    int code = Verify(key);
    // ARC garbles entries with a password without marking them: a CRC failure may mean one.
    while (code == 25151 && AskPassword && !m_gaveUp) {
      QString pw;
      if (!AskPassword(m_entry.FileName, pw)) {
        m_gaveUp = true;
        break;
      }
      // ARC garbles with the password in capitals.
      m_key = pw.toLocal8Bit().toUpper();
      code = Verify(m_key);
      // An empty answer that still fails ends the loop instead of asking again.
      if (code == 25151 && m_key.isEmpty())
        break;
    }
    if (code != 0)
      return code == 25151 && !m_key.isEmpty() ? 26522 : code;
    const TArcResult r = Decode(m_key, [&sink](const uchar *p, size_t n) {
      return sink.Write(reinterpret_cast<const char *>(p), n);
    });
    return r == TArcResult::Ok ? 0 : r == TArcResult::Stopped ? 25136 : 25139;
  }

  int64_t ConsumedBytes() const override { return m_pos; }

private:
  bool Start(int &code) override {
    m_pos = EmbeddedArchiveOffset(m_data, m_size);
    // Leading zero bytes come before the first header in some archives.
    while (m_pos < m_size && m_data[m_pos] == 0)
      ++m_pos;
    if (m_pos + 2 > m_size || m_data[m_pos] != kMark) {
      code = 25108;
      return false;
    }
    return true;
  }

  TArcResult Decode(const QByteArray &key, const TArcOutput &out) const {
    return ArcDecode(m_method, m_entryData, size_t(m_entry.PackedSize), uint64_t(m_entry.UnpackedSize), out,
                     std::string_view(key.constData(), size_t(key.size())));
  }

  // Decodes the entry without output: 0 when its size and CRC match, else an engine code.
  int Verify(const QByteArray &key) const {
    uint16_t crc = 0;
    uint64_t total = 0;
    const TArcResult r = Decode(key, [&](const uchar *p, size_t n) {
      crc = ArcCrc16(crc, p, n);
      total += n;
      return true;
    });
    if (r == TArcResult::Unsupported)
      return 25326;
    // The decoded total must equal the declared size and the CRC-16 must match; Corrupt results
    // also become 25151 here, which lets ReadData treat them as a possible password.
    const bool whole = r == TArcResult::Ok && total == uint64_t(m_entry.UnpackedSize);
    return whole && crc == m_entry.CRC ? 0 : 25151;
  }

  Step Fail(int code) {
    ErrorCode = code;
    return Step::Error;
  }

  QString Folder() const { return m_folders.isEmpty() ? QString() : m_folders.join(QLatin1Char('/')) + QLatin1Char('/'); }

  int64_t m_pos = 0;
  QStringList m_folders;
  TReadEntry m_entry;
  const uchar *m_entryData = nullptr;
  int m_method = 0;
  int m_count = 0;
  QByteArray m_key;
  // Set once the user declines a password prompt, so no later entry asks again.
  bool m_gaveUp = false;
};

} // namespace

std::unique_ptr<TEntryReader> OpenArcReader(const QString &path, TArcType, int &errorCode) {
  auto r = std::make_unique<ArcReader>();
  if (!r->OpenFile(path, errorCode))
    return nullptr;
  return r;
}

std::unique_ptr<TEntryReader> OpenArcReaderOnBytes(const uchar *data, int64_t size, int &errorCode) {
  auto r = std::make_unique<ArcReader>();
  if (!r->OpenBytes(data, size, errorCode))
    return nullptr;
  return r;
}

} // namespace tarnwick::archives
