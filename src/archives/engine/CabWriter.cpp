// Our own cabinet writer: one folder of stored, MSZIP (deflate through zlib), LZX or
// Quantum data blocks.
#include "archives/engine/CabEncoders.h"
#include "archives/engine/ZipCommon.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>
#include <zlib.h>

namespace tarnwick::archives {

namespace {

// The uncompressed size of every CFDATA block except the folder's last.
constexpr int kBlock = 32768;

void Put16(QByteArray &b, uint16_t v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
void Put32(QByteArray &b, uint32_t v) {
  Put16(b, uint16_t(v & 0xFFFF));
  Put16(b, uint16_t(v >> 16));
}
// Overwrites four little-endian bytes in place at `at`, for fields known only after later data is
// built; at+3 must already lie inside b.
void Patch32(QByteArray &b, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// One file as written. The name uses backslashes in UTF-8, date and time are DOS-packed, and
// attribs starts at 0x20.
struct CabFile {
  QString disk;
  QByteArray name;
  uint32_t size = 0;
  uint16_t date = 0, time = 0, attribs = 0x20;
};

// Size, permissions and modification time come from stat; with sysDate the current time is used
// instead. The year is clamped to at least 1980 because the DOS year field counts from 1980.
// Seconds are halved, so 59 stores 29.
CabFile Describe(const TAddItem &item, bool sysDate) {
  CabFile f;
  f.disk = item.DiskPath;
  QString stored = item.StoredName;
  stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
  f.name = stored.toUtf8();
  struct stat st {};
  ::stat(QFile::encodeName(item.DiskPath).constData(), &st);
  f.size = uint32_t(st.st_size);
  const QDateTime t = sysDate ? QDateTime::currentDateTime() : QDateTime::fromSecsSinceEpoch(st.st_mtime);
  f.date = uint16_t(((std::max(t.date().year(), 1980) - 1980) << 9) | (t.date().month() << 5) | t.date().day());
  f.time = uint16_t((t.time().hour() << 11) | (t.time().minute() << 5) | (t.time().second() / 2));
  // A missing owner-write bit adds 0x01, an owner-execute bit adds 0x40, and any name byte of 0x80
  // or above adds 0x80.
  if (!(st.st_mode & 0200))
    f.attribs |= 0x01;
  if (st.st_mode & 0100)
    f.attribs |= 0x40;
  for (const char c : f.name)
    if (uchar(c) >= 0x80)
      f.attribs |= 0x80;
  return f;
}

// Compresses one block as an MSZIP block: "CK" and a complete deflate stream whose
// dictionary is the previous block.
QByteArray MsZipBlock(z_stream &zs, const QByteArray &block, const QByteArray &previous) {
  // Each block is a fresh deflate stream, with the previous block set as its dictionary so matches
  // can reach into it. The buffer is deflateBound plus 2 for "CK", and Z_FINISH completes the
  // stream in one call. The result is trimmed by the unused avail_out.
  deflateReset(&zs);
  if (!previous.isEmpty())
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef *>(previous.constData()), uInt(previous.size()));
  QByteArray out(int(deflateBound(&zs, uLong(block.size()))) + 2, Qt::Uninitialized);
  out[0] = 'C';
  out[1] = 'K';
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.constData()));
  zs.avail_in = uInt(block.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data() + 2);
  zs.avail_out = uInt(out.size() - 2);
  deflate(&zs, Z_FINISH);
  out.resize(out.size() - int(zs.avail_out));
  return out;
}

// The cabinet checksum: little-endian words XORed, the last 1..3 bytes taken high to low.
uint32_t CabChecksum(const QByteArray &bytes, uint32_t seed) {
  // Whole 4-byte words are XORed as little-endian values, and the tail bytes are shifted in
  // first-byte-highest. For 6 bytes, one word is XORed, then a tail of p0<<8|p1.
  const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
  const int words = bytes.size() / 4;
  for (int i = 0; i < words; ++i, p += 4)
    seed ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  uint32_t tail = 0;
  for (int i = 0; i < bytes.size() % 4; ++i)
    tail = tail << 8 | p[i];
  return seed ^ tail;
}

// A data block's checksum covers its data, then its two size fields.
uint32_t DataBlockChecksum(const QByteArray &sizeFields, const QByteArray &data) {
  // The data's checksum becomes the seed for the 4 bytes of size fields that follow the checksum
  // in the record.
  return CabChecksum(sizeFields, CabChecksum(data, 0));
}

class StoreEncoder : public TCabFolderEncoder {
public:
  uint16_t TypeCompress() const override { return 0; }
  QByteArray EncodeBlock(const QByteArray &block, bool) override { return block; }
};

// The stream is raw deflate (negative window bits, no zlib header). m_previous carries each input
// block on to the next, so one encoder serves exactly one folder.
class MsZipEncoder : public TCabFolderEncoder {
public:
  explicit MsZipEncoder(int level) { deflateInit2(&m_zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
  ~MsZipEncoder() override { deflateEnd(&m_zs); }
  uint16_t TypeCompress() const override { return 1; }
  QByteArray EncodeBlock(const QByteArray &block, bool) override {
    QByteArray out = MsZipBlock(m_zs, block, m_previous);
    m_previous = block;
    return out;
  }
private:
  z_stream m_zs{};
  QByteArray m_previous;
};

// The folder's encoder for `method`; nullptr for methods not offered.
std::unique_ptr<TCabFolderEncoder> FolderEncoder(TCompressMethod method, int zlibLevel) {
  // LZX and Quantum are built with a 2^21-byte window; any other method gives nullptr, which Add
  // reports as 25326.
  switch (method) {
  case cmStore: return std::make_unique<StoreEncoder>();
  case cmMsZip: return std::make_unique<MsZipEncoder>(zlibLevel);
  case cmLzx: return MakeLzxEncoder(21);
  case cmQuantum: return MakeQuantumEncoder(21);
  default: return nullptr;
  }
}

// Unpacks the DOS date and time that Describe packs.
QDateTime DosToDateTime(uint16_t date, uint16_t time) {
  return QDateTime(QDate((date >> 9) + 1980, (date >> 5) & 15, date & 31),
                   QTime(time >> 11, (time >> 5) & 63, (time & 31) * 2));
}

// Adds `f` to `files`; a file of the same stored name is replaced when OnReplaceFile agrees.
void AddOrReplace(TCompBase &self, QList<CabFile> &files, const CabFile &f) {
  // Only one record is kept per stored name. OnReplaceFile sees both names with forward slashes
  // and may clear `replace`, in which case the new file is dropped and the old record kept.
  for (CabFile &old : files) {
    if (old.name != f.name)
      continue;
    bool replace = true;
    if (self.OnReplaceFile) {
      const QString name = QString::fromUtf8(f.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
      self.OnReplaceFile(self, name, name, DosToDateTime(old.date, old.time), DosToDateTime(f.date, f.time), old.size,
                         f.size, old.attribs, f.attribs, replace);
    }
    if (replace)
      old = f;
    return;
  }
  files << f;
}

} // namespace

QByteArray OneFileCabinet(const QByteArray &name, const QByteArray &data, TCabFolderEncoder &encoder) {
  // The blocks are built first because the header needs their total size.
  QByteArray blocks;
  uint16_t count = 0;
  // Each record is a checksum placeholder, the packed size and the unpacked size; the checksum is
  // patched over the sizes and data. Empty data yields no blocks.
  for (qsizetype at = 0; at < data.size(); at += kBlock, ++count) {
    const QByteArray block = data.mid(at, kBlock);
    const QByteArray packed = encoder.EncodeBlock(block, at + kBlock >= data.size());
    if (packed.size() > kCabMaxPackedBlock)
      return {};
    QByteArray rec;
    Put32(rec, 0);
    Put16(rec, uint16_t(packed.size()));
    Put16(rec, uint16_t(block.size()));
    Patch32(rec, 0, DataBlockChecksum(rec.mid(4), packed));
    blocks += rec + packed;
  }
  // A 36-byte header, an 8-byte folder, a 16-byte file record, the name and its terminator: a
  // 5-byte name gives 66.
  const uint32_t headSize = 36 + 8 + 16 + uint32_t(name.size()) + 1;
  QByteArray cab("MSCF", 4);
  // The cabinet size is the header plus the blocks, and the file records start at 44, right after
  // header and folder.
  for (const uint32_t v : {0u, headSize + uint32_t(blocks.size()), 0u, 36u + 8u, 0u})
    Put32(cab, v);
  cab.append(char(3));
  cab.append(char(1));
  // One folder and one file.
  for (const uint16_t v : {1, 1, 0, 0, 0})
    Put16(cab, v);
  Put32(cab, headSize);
  Put16(cab, count);
  Put16(cab, encoder.TypeCompress());
  Put32(cab, uint32_t(data.size()));
  Put32(cab, 0);
  for (const uint16_t v : {0, 0x5821, 0, 0x20}) // folder 0, 2024-01-01, archive attribute
    Put16(cab, v);
  cab += name + '\0';
  return cab + blocks;
}

int TMakeCAB::Add(const QList<TAddItem> &items) {
  // Only new cabinets are written; an existing ArchiveFile is refused rather than updated.
  if (QFile::exists(ArchiveFile))
    return Unsupported(25242);
  QList<CabFile> files;
  uint64_t total = 0;
  for (const TAddItem &item : items) {
    if (item.IsDir)
      continue;
    AddOrReplace(*this, files, Describe(item, DateAttribute == daSysDate));
  }
  for (const CabFile &f : files)
    total += f.size;
  // The folder's block count is 16 bits, so the total may not exceed 65535 full blocks, and the
  // file count must fit the 16-bit field.
  if (files.isEmpty() || files.size() > 0xFFFF || total > uint64_t(0xFFFF) * kBlock)
    return Unsupported(25350);
  const std::unique_ptr<TCabFolderEncoder> encoder = FolderEncoder(CompressMethod, ZlibLevel(DeflateType));
  if (!encoder)
    return Unsupported(25326);
  // Header, one folder, the file records; data blocks follow.
  QByteArray head;
  head.append("MSCF", 4);
  Put32(head, 0);
  Put32(head, 0); // cabinet size, patched
  Put32(head, 0);
  Put32(head, 0); // offset of the first file record, patched
  Put32(head, 0);
  head.append(char(3));
  head.append(char(1));
  Put16(head, 1);
  Put16(head, uint16_t(files.size()));
  Put16(head, 0);
  Put16(head, 0x1234);
  Put16(head, 0);
  const int folderAt = head.size();
  Put32(head, 0); // first data block, patched
  Put16(head, 0); // block count, patched
  Put16(head, encoder->TypeCompress());
  // The first file record starts right after the header and the folder, at the size reached here.
  Patch32(head, 16, uint32_t(head.size()));
  uint32_t offset = 0;
  // Files lie back to back in the single folder, so each record's offset is the sum of the sizes
  // before it.
  for (const CabFile &f : files) {
    Put32(head, f.size);
    Put32(head, offset);
    Put16(head, 0);
    Put16(head, f.date);
    Put16(head, f.time);
    Put16(head, f.attribs);
    head.append(f.name);
    head.append('\0');
    offset += f.size;
  }
  // Data blocks start where the file records end.
  Patch32(head, folderAt, uint32_t(head.size()));
  QSaveFile out(ArchiveFile);
  if (!out.open(QIODevice::WriteOnly) || out.write(head) != head.size())
    return Unsupported(25235);
  QByteArray block;
  uint64_t encoded = 0;
  uint32_t blocks = 0;
  uint64_t size = uint64_t(head.size());
  bool ok = true;
  // encoded counts the input handed to the encoder, so the block that brings it to `total` is
  // marked last. Failures only clear `ok`, and the loops stop on it.
  auto flushBlock = [&]() {
    encoded += uint64_t(block.size());
    const QByteArray data = encoder->EncodeBlock(block, encoded == total);
    ok = ok && data.size() <= kCabMaxPackedBlock;
    QByteArray rec;
    Put32(rec, 0);
    Put16(rec, uint16_t(data.size()));
    Put16(rec, uint16_t(block.size()));
    Patch32(rec, 0, DataBlockChecksum(rec.mid(4), data));
    ok = ok && out.write(rec + data) == rec.size() + data.size();
    size += uint64_t(rec.size() + data.size());
    ++blocks;
    block.clear();
  };
  int n = 0;
  // Files are packed into blocks across file boundaries; a block is flushed whenever it reaches
  // exactly kBlock bytes.
  for (int rec = 0; rec < files.size() && ok && !m_cancel; ++rec) {
    const CabFile &f = files[rec];
    bool go = true;
    if (OnBegin)
      OnBegin(*this, QString::fromUtf8(f.name), rec, go);
    QFile in(f.disk);
    ok = in.open(QIODevice::ReadOnly);
    qint64 left = f.size;
    while (ok && left > 0) {
      // Reads no more than is left of the file or of the current block.
      const QByteArray chunk = in.read(std::min<qint64>(left, kBlock - block.size()));
      // An empty read means a read error or a file shorter than the size recorded from stat.
      ok = !chunk.isEmpty();
      block += chunk;
      left -= chunk.size();
      if (block.size() == kBlock)
        flushBlock();
    }
    if (ok)
      ++n;
    if (OnEnd)
      OnEnd(*this, QString::fromUtf8(f.name), ok);
    // Reports percentage after each file; with three files, 33, 66 and 100.
    Progress(100, int((rec + 1) * 100LL / files.size()));
  }
  if (ok && !block.isEmpty())
    flushBlock();
  // A failure, a cancel, or a size past the 32-bit cabinet-size field discards the QSaveFile
  // output. Only a failure that is not a cancel is reported, and 0 is returned either way.
  if (!ok || m_cancel || size > 0xFFFFFFFFu) {
    out.cancelWriting();
    if (!m_cancel)
      ReportError(ArchiveFile, 25136);
    return 0;
  }
  QByteArray fix;
  Put32(fix, uint32_t(size));
  // Patches the cabinet size at offset 8 and the block count 4 bytes into the folder record.
  out.seek(8);
  out.write(fix);
  QByteArray count;
  Put16(count, uint16_t(blocks));
  out.seek(folderAt + 4);
  out.write(count);
  if (!out.commit())
    return Unsupported(25137);
  // The count of files read in full.
  return n;
}

} // namespace tarnwick::archives
