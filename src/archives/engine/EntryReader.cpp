/*
 * Opens an entry reader for each archive type. ZIP, TAR, compressed streams and RAR go through
 * libarchive, cabinets through libmspack and LHA through liblhasa, while UU/XX and HA are read
 * here and the ARC, ARJ, Zoo and ACE readers come from their own factories. Every reader returns
 * entries from Next and the current entry's bytes from ReadData into a TDataSink, so ReadData
 * applies to the entry the last Next returned. Checks the libraries lack are added on top: ZIP
 * CRCs from the central directory, RAR sizes from the headers, an output limit for compressed
 * streams and LHA's CRC-16. ZIP, RAR and CAB volume sets are gathered by name, asking askVolume
 * for each further part.
 */
#include "archives/engine/EntryReader.h"

#include "archives/engine/AceReader.h"
#include "archives/engine/ArcReader.h"
#include "archives/engine/ArjReader.h"
#include "archives/engine/GzipPipe.h"
#include "archives/engine/LocalClock.h"
#include "archives/engine/Rar5Headers.h"
#include "archives/engine/Recognise.h"
#include "archives/engine/UUCodec.h"
#include "archives/engine/ZipDirectory.h"
#include "archives/engine/ZooReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <lhasa.h>
#include <mspack.h>
#include <unistd.h>
#include <zlib.h>

namespace tarnwick::archives {

namespace {

// libarchive reports a bad CRC or a wrong data size at the end of an entry as a warning only.
bool DataCheckFailed(const char *message) {
  // A null message counts as no failure.
  const QByteArray m(message ? message : "");
  return m.contains("CRC") || m.contains("wrong size");
}

// UTF-8 when the bytes are valid UTF-8, else code page 437 (or Latin-1 for LHA).
QString NameFromBytes(const char *raw, bool latin1 = false) {
  // One invalid sequence, such as a lone 0x81 byte, sends the whole name to the fallback decoding.
  if (!raw)
    return {};
  const QByteArray bytes(raw);
  const QString utf8 = QString::fromUtf8(bytes);
  if (!utf8.contains(QChar::ReplacementCharacter))
    return utf8;
  return latin1 ? QString::fromLatin1(bytes) : DecodeZipName(bytes, false);
}

// Whether the legacy code page is Shift-JIS (CP932), whose trail bytes include 0x5C.
bool LegacyIsShiftJis() {
  // Matches the legacy code page's name, lower-cased, by substring.
  const QByteArray page = QByteArray(LegacyCodePage()).toLower();
  return page.contains("jis") || page.contains("932") || page.contains("31j");
}

// A Shift-JIS path: 0x5C and 0xFF separate folders only where they are no trail byte.
QString ShiftJisPath(const QByteArray &raw) {
  // A lead byte (0x81 to 0x9F or 0xE0 to 0xFC) copies itself and the following byte unchanged, so
  // a trail 0x5C inside a character is not taken as a separator.
  QByteArray path;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const uchar c = uchar(raw[i]);
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < raw.size()) {
      path += raw[i];
      path += raw[++i];
    } else {
      path += c == 0x5C || c == 0xFF ? '/' : raw[i];
    }
  }
  return DecodeZipName(path, false);
}

// The path of an LHA entry in Shift-JIS. Level 0 and 1 headers keep the stored name, which
// liblhasa splits at every 0x5C byte; a name without folders goes below the header's folder.
QString ShiftJisName(const LHAFileHeader &h) {
  // For header levels 0 and 1, raw_data holds the name's length at offset 21 and the name from
  // offset 22. Any other level, or raw data too short for that length, falls back to liblhasa's
  // path and file name.
  const QString dir = h.path ? DecodeZipName(QByteArray(h.path), false) : QString();
  const uchar *raw = h.raw_data;
  if (h.header_level > 1 || !raw || h.raw_data_len < 22 || 22 + size_t(raw[21]) > h.raw_data_len)
    return dir + DecodeZipName(QByteArray(h.filename ? h.filename : ""), false);
  const QString name = ShiftJisPath(QByteArray(reinterpret_cast<const char *>(raw + 22), raw[21]));
  return name.contains(QLatin1Char('/')) ? name : dir + name;
}

// ---- libarchive -----------------------------------------------------------------------

// The number of the disk holding the end record of `zipPath`: the parts before it; 0 when none.
int LastDiskNumber(const QString &zipPath) {
  // The end record is searched within the last 22 + 65535 bytes, the record plus the longest
  // comment, and the last match is taken. Its disk number is the little-endian field at offset 4;
  // 0xFFFF gives 0.
  QFile f(zipPath);
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const qint64 tail = std::min<qint64>(f.size(), 22 + 65535);
  f.seek(f.size() - tail);
  const QByteArray b = f.read(tail);
  const qsizetype at = b.lastIndexOf(QByteArray("PK\x05\x06", 4));
  if (at < 0 || at + 22 > b.size())
    return 0;
  const int disk = uchar(b[at + 4]) | (uchar(b[at + 5]) << 8);
  return disk == 0xFFFF ? 0 : disk;
}

// The parts of a split ZIP in order (".z01", ".z02"... then ".zip"); `askVolume` is asked
// for each part the end record names. Empty when a part is missing or the answer cancels.
QStringList SplitZipParts(const QString &path, const TVolumeFn &askVolume) {
  // When the ".zip" names N earlier disks, exactly ".z01" to ".zNN" must exist: 2 disks give
  // a.z01, a.z02, a.zip. Otherwise existing ".zNN" parts are counted up to 99; with none, only
  // `path` is read.
  const QFileInfo fi(path);
  const QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName();
  auto partName = [&](int i) { return base + QStringLiteral(".z%1").arg(i, 2, 10, QLatin1Char('0')); };
  const QString last = base + QStringLiteral(".zip");
  if (const int disks = QFile::exists(last) ? LastDiskNumber(last) : 0; disks > 0) {
    QStringList parts;
    for (int i = 1; i <= disks; ++i) {
      QString name = partName(i);
      if (askVolume && !askVolume(name, QString::number(i), QFile::exists(name)))
        return {};
      if (!QFile::exists(name))
        return {};
      parts << name;
    }
    return parts << last;
  }
  QStringList parts;
  for (int i = 1; i < 100 && QFile::exists(partName(i)); ++i)
    parts << partName(i);
  if (parts.isEmpty())
    return {path};
  return parts << last;
}

// The name of the RAR volume after `path`: ".partN.rar" counts up keeping its width; ".rar"
// goes on as ".r00", ".r01"... Empty for other names.
QString NextRarVolume(const QString &path) {
  // "x.part09.rar" gives "x.part10.rar" and "x.part1.rar" gives "x.part2.rar". "x.r05" gives
  // "x.r06", and "x.rar" gives "x.r00" (its last two letters replaced).
  static const QRegularExpression part(QStringLiteral("^(.*\\.part)(\\d+)(\\.rar)$"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression old(QStringLiteral("^(.*\\.[rR])(\\d\\d)$"));
  if (const auto m = part.match(path); m.hasMatch()) {
    const QString digits = m.captured(2);
    return m.captured(1) + QStringLiteral("%1").arg(digits.toInt() + 1, int(digits.size()), 10, QLatin1Char('0')) +
           m.captured(3);
  }
  if (const auto m = old.match(path); m.hasMatch())
    return m.captured(1) + QStringLiteral("%1").arg(m.captured(2).toInt() + 1, 2, 10, QLatin1Char('0'));
  if (path.endsWith(QLatin1String(".rar"), Qt::CaseInsensitive))
    return path.chopped(2) + QStringLiteral("00");
  return {};
}

// An unmappable or empty file, or an undetermined answer from RarVolumeContinues, counts as the
// last volume.
bool RarContinues(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() <= 0)
    return false;
  const uchar *map = f.map(0, f.size());
  return map && RarVolumeContinues(map, f.size()).value_or(false);
}

// The volumes of the RAR set that starts at `path`; `askVolume` is asked for each further
// one. Empty when a volume is missing or the answer cancels.
QStringList RarVolumes(const QString &path, const TVolumeFn &askVolume) {
  // Names are derived step by step from the previous expected name, up to 1000 volumes; askVolume
  // numbers them from 2.
  QStringList parts{path};
  QString expected = path;
  while (parts.size() < 1000 && RarContinues(parts.last())) {
    expected = NextRarVolume(expected);
    if (expected.isEmpty())
      return {};
    QString name = expected;
    if (askVolume && !askVolume(name, QString::number(parts.size() + 1), QFile::exists(name)))
      return {};
    if (!QFile::exists(name))
      return {};
    parts << name;
  }
  return parts;
}

struct TGzipHeader {
  QByteArray Name;   // the stored original name; empty when none
  uint32_t MTime = 0; // the stored modification time; 0 when none
};

TGzipHeader ReadGzipHeader(const QString &path) {
  // Only the first 1024 bytes are read. The mtime is the little-endian word at offset 4, and bit
  // 0x08 of byte 3 marks a stored name. With bit 0x04 set, the name follows an extra field of 2 +
  // its stored length bytes. A name with no terminator inside those bytes is left empty.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray h = f.read(1024);
  if (h.size() < 10 || uchar(h[0]) != 0x1F || uchar(h[1]) != 0x8B)
    return {};
  TGzipHeader g;
  g.MTime = uint32_t(uchar(h[4])) | uint32_t(uchar(h[5])) << 8 | uint32_t(uchar(h[6])) << 16 | uint32_t(uchar(h[7])) << 24;
  if (!(h[3] & 0x08))
    return g;
  int pos = 10;
  if (h[3] & 0x04)
    pos += 2 + (uchar(h[10]) | (uchar(h[11]) << 8));
  const int end = h.indexOf('\0', pos);
  if (end > pos)
    g.Name = h.mid(pos, end - pos);
  return g;
}

// The file header sizes of every volume of a RAR set, an entry split over volumes once.
QList<TRarHeaderSizes> RarSetSizes(const QStringList &parts) {
  // A part continued from the previous volume under the same name adds its packed size to that
  // entry instead of forming a new one. Any volume that cannot be mapped empties the whole result.
  QList<TRarHeaderSizes> all;
  for (const QString &part : parts) {
    QFile f(part);
    const uchar *map = f.open(QIODevice::ReadOnly) && f.size() > 0 ? f.map(0, f.size()) : nullptr;
    if (!map)
      return {};
    for (const TRarHeaderSizes &e : ReadRarHeaderSizes(map, f.size())) {
      if (e.ContinuedFromPrevious && !all.isEmpty() && all.last().Name == e.Name)
        all.last().Packed += e.Packed;
      else
        all << e;
    }
  }
  return all;
}

// Compression layers a stream may stack (".tar.gz.gz" has two); more is taken as damage: a
// stream that decompresses to itself would never end.
constexpr int kMaxCompressionLayers = 4;
// Decompressed output may reach this many times the compressed file (gzip cannot pass about
// 1032 in one layer), and at least kOutputFloor; beyond it the stream is taken as damaged.
constexpr int64_t kMaxExpansion = 10000;
// The floor on allowed output: for a 10 KiB file, 10000 times its size is about 98 MiB, so 256 MiB
// applies.
constexpr int64_t kOutputFloor = 256LL << 20;

struct TStreamHead {
  bool Opened = false;
  bool TooDeep = false;
  QByteArray Head; // the first decompressed bytes
  QString Error;
};

// The first kilobyte of a compressed file decompressed, and whether it stacks too many layers.
TStreamHead PeekStream(const QString &path) {
  // The stream is opened as raw data with every filter, and compression layers are counted as the
  // filter count less one. Up to 1024 decompressed bytes are read, each call asking only for what
  // is still missing. When opening fails, an error mentioning too many filters also sets TooDeep.
  TStreamHead h;
  archive *a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_raw(a);
  archive_entry *ae = nullptr;
  if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 1 << 16) == ARCHIVE_OK &&
      archive_read_next_header(a, &ae) == ARCHIVE_OK) {
    h.Opened = true;
    h.TooDeep = archive_filter_count(a) - 1 > kMaxCompressionLayers;
    char buf[1024];
    la_ssize_t n = 0;
    while (!h.TooDeep && h.Head.size() < qsizetype(sizeof buf) &&
           (n = archive_read_data(a, buf, sizeof buf - size_t(h.Head.size()))) > 0)
      h.Head.append(buf, qsizetype(n));
  } else {
    h.Error = QString::fromLocal8Bit(archive_error_string(a));
    h.TooDeep = h.Error.contains(QLatin1String("too many filters"), Qt::CaseInsensitive);
  }
  archive_read_free(a);
  return h;
}

// Whether the tar file starts with a GNU volume label whose checksum field is empty.
bool UnsummedVolumeLabel(const QString &path) {
  // Needs a full 1024 bytes: typeflag 'V' at offset 156, checksum bytes 148 to 155 all NUL or
  // space, and a valid tar header according to LooksLikeTar.
  QFile f(path);
  const QByteArray h = f.open(QIODevice::ReadOnly) ? f.read(1024) : QByteArray();
  return h.size() == 1024 && h[156] == 'V' &&
         std::all_of(h.begin() + 148, h.begin() + 156, [](char c) { return c == 0 || c == ' '; }) &&
         LooksLikeTar(reinterpret_cast<const uchar *>(h.constData()), h.size());
}

// Whether the gzip or compress file holds a whole stream of no bytes.
bool EmptyStream(const QString &path) {
  // Files over 1 MiB are skipped. A compress stream counts as empty when it is exactly its 3-byte
  // header. A gzip file needs at least 18 bytes (a 10-byte header and an 8-byte trailer) and is
  // inflated in one call into 64 bytes; it is empty only when the stream ends with no output.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20))
    return false;
  const QByteArray all = f.readAll();
  if (all.size() == 3 && uchar(all[0]) == 0x1F && uchar(all[1]) == 0x9D)
    return true; // a compress header without codes
  if (all.size() < 18 || uchar(all[0]) != 0x1F || uchar(all[1]) != 0x8B)
    return false;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
    return false;
  char out[64];
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(all.constData()));
  z.avail_in = uInt(all.size());
  z.next_out = reinterpret_cast<Bytef *>(out);
  z.avail_out = sizeof out;
  const int rc = inflate(&z, Z_FINISH);
  const bool empty = rc == Z_STREAM_END && z.total_out == 0;
  inflateEnd(&z);
  return empty;
}

// The CRC-32 in the trailer of a gzip file (of its last member, as gzip -l shows it).
std::optional<uint32_t> GzipTrailerCrc(const QString &path) {
  // The CRC sits 8 bytes from the end, just before the 4-byte length.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() < 18 || !f.seek(f.size() - 8))
    return std::nullopt;
  const QByteArray t = f.read(4);
  if (t.size() != 4)
    return std::nullopt;
  return uint32_t(uchar(t[0])) | uint32_t(uchar(t[1])) << 8 | uint32_t(uchar(t[2])) << 16 | uint32_t(uchar(t[3])) << 24;
}

// "a.tar.gz" and "a.tgz" both give "a.tar", and "a.Z" gives "a"; other names are kept whole.
QString StrippedName(const QString &path) {
  const QFileInfo fi(path);
  const QString suffix = fi.suffix().toLower();
  if (suffix == QLatin1String("gz") || suffix == QLatin1String("z"))
    return fi.completeBaseName();
  if (suffix == QLatin1String("tgz"))
    return fi.completeBaseName() + QStringLiteral(".tar");
  return fi.fileName();
}

class LibArchiveReader final : public TEntryReader {
public:
  LibArchiveReader(const QString &path, TArcType type, TVolumeFn askVolume)
      : m_path(path), m_askVolume(std::move(askVolume)), m_type(type) {}
  ~LibArchiveReader() override {
    if (m_a)
      archive_read_free(m_a);
    if (m_fd >= 0)
      ::close(m_fd);
  }

  // Parts are gathered first. A ZIP set of several parts is read streamable as one joined input,
  // while a single ZIP is read seekable with the central-directory CRCs kept aside. For RAR,
  // encryption is read from the first volume and header sizes from all volumes.
  bool Open(int &code) {
    m_a = archive_read_new();
    const bool zip = m_type == atZip || m_type == atZipExe || m_type == atJar || m_type == atZipMV;
    const bool rar = m_type == atRar || m_type == atRarExe;
    const QStringList parts = zip   ? SplitZipParts(m_path, m_askVolume)
                              : rar ? RarVolumes(m_path, m_askVolume)
                                    : QStringList{m_path};
    if (parts.isEmpty()) {
      code = 25135;
      return false;
    }
    if (m_type == atRar || m_type == atRarExe) {
      QFile f(m_path);
      if (f.open(QIODevice::ReadOnly) && f.size() > 0)
        if (const uchar *map = f.map(0, f.size()))
          m_rar5 = ReadRar5Encryption(map, f.size());
      // libarchive tells no packed sizes, and none for links: the headers do.
      m_rarSizes = RarSetSizes(parts);
    }
    if (zip && parts.size() > 1) {
      // The offsets of a split set count within each part: read the joined parts in order.
      archive_read_support_format_zip_streamable(m_a);
      archive_read_set_options(m_a, "zip:ignorecrc32=0");
    } else if (zip) {
      archive_read_support_format_zip_seekable(m_a);
      archive_read_set_options(m_a, "zip:ignorecrc32=0");
      ReadZipCrcs();
    } else if (m_type == atRar || m_type == atRarExe) {
      archive_read_support_format_rar(m_a);
      archive_read_support_format_rar5(m_a);
    } else {
      bool tarInside = m_type == atTar;
      if (m_type == atGZip) {
        const TStreamHead head = PeekStream(m_path);
        if (head.TooDeep) {
          code = 25139;
          ErrorDetail = QStringLiteral("too many stacked compression layers");
          return false;
        }
        if (!head.Opened && EmptyStream(m_path)) {
          m_empty = true;
          return true;
        }
        // Not every compressed file holds a tar: without a valid tar header it is one file.
        tarInside = LooksLikeTar(reinterpret_cast<const uchar *>(head.Head.constData()), head.Head.size());
        // A 1 MiB file may give up to 10000 MiB of output.
        m_outputLimit = std::max<int64_t>(kOutputFloor, QFileInfo(m_path).size() * kMaxExpansion);
      }
      archive_read_support_filter_all(m_a);
      if (tarInside) {
        archive_read_support_format_tar(m_a);
        archive_read_support_format_gnutar(m_a);
      } else {
        archive_read_support_format_raw(m_a);
      }
    }
    archive_read_set_passphrase_callback(m_a, this, &LibArchiveReader::Passphrase);
    // names keeps the encoded bytes alive while ptrs points into them; ptrs ends with nullptr as
    // the list terminator.
    QList<QByteArray> names;
    for (const QString &p : parts)
      names << QFile::encodeName(p);
    std::vector<const char *> ptrs;
    for (const QByteArray &n : names)
      ptrs.push_back(n.constData());
    ptrs.push_back(nullptr);
    int rc = ARCHIVE_OK;
    // Gzip input outside ZIP and RAR is inflated by TGzipPipe and handed to libarchive through
    // PipeRead.
    if (!zip && !rar && TGzipPipe::IsGzip(m_path)) {
      m_pipe = std::make_unique<TGzipPipe>(m_path);
      if (!m_pipe->Start()) {
        code = 25235;
        return false;
      }
      rc = archive_read_open(m_a, this, nullptr, &LibArchiveReader::PipeRead, nullptr);
    } else if (m_type == atTar && UnsummedVolumeLabel(m_path)) {
      // libarchive refuses the label: the archive proper starts behind it.
      m_fd = ::open(names.first().constData(), O_RDONLY | O_CLOEXEC);
      // The read starts at offset 512, past the label's header block.
      rc = m_fd >= 0 && ::lseek(m_fd, 512, SEEK_SET) == 512 ? archive_read_open_fd(m_a, m_fd, 1 << 20) : ARCHIVE_FATAL;
    } else {
      rc = archive_read_open_filenames(m_a, ptrs.data(), 1 << 20);
    }
    if (rc != ARCHIVE_OK) {
      code = 25108;
      ErrorDetail = QString::fromLocal8Bit(archive_error_string(m_a));
      return false;
    }
    return true;
  }

  // The seeking ZIP reader does not compare CRCs: keep the central directory's, by name
  // (a name stored twice is not checked).
  void ReadZipCrcs() {
    // A name stored twice gets no CRC, so neither copy is compared. A stale Unicode name is mapped
    // back only when its key is not itself a listed name.
    QFile f(m_path);
    const uchar *map = f.open(QIODevice::ReadOnly) && f.size() > 0 ? f.map(0, f.size()) : nullptr;
    if (!map)
      return;
    const TZipDirectory dir = ReadZipDirectory(map, f.size(), 0);
    for (const TArcEntry &entry : dir.Entries) {
      const auto [it, added] = m_zipCrc.try_emplace(entry.FileName, std::optional<uint32_t>(entry.CRC));
      if (!added)
        it->second.reset();
    }
    // libarchive takes a Unicode Path field without checking it against the name.
    for (auto it = dir.StaleUnicodeNames.cbegin(); it != dir.StaleUnicodeNames.cend(); ++it)
      if (!m_zipCrc.count(it.key()))
        m_staleUnicode.insert(it.key(), it.value());
  }

  // The central directory's CRC of an entry: by its name, or by its stored bytes decoded as the
  // directory decodes names without the UTF-8 flag.
  std::unordered_map<QString, std::optional<uint32_t>>::const_iterator ZipCrcEntry(const QString &name,
                                                                                   const char *raw) const {
    // The fallback runs only when the library's name differs from the directory's; ListedName then
    // records the directory's form.
    auto it = m_zipCrc.find(name);
    if (it == m_zipCrc.end() && raw)
      it = m_zipCrc.find(DecodeZipName(QByteArray(raw), false));
    return it;
  }

  Step Next(TReadEntry &e) override {
    if (m_empty)
      return EmptyEntry(e);
    // After a fatal error, only a single-file seekable ZIP can go on, on a fresh handle.
    if (m_fatal && !ReopenZip()) { // a handle past ARCHIVE_FATAL takes no further calls
      ErrorCode = 25257;
      ErrorDetail = m_fatalDetail;
      return Step::Error;
    }
    archive_entry *ae = nullptr;
    const int rc = archive_read_next_header(m_a, &ae);
    NoteFatal(rc);
    // Once the archive inside ends, Drain must still see a valid gzip trailer; otherwise the
    // stream is reported corrupt.
    if (rc == ARCHIVE_EOF && m_pipe && !m_pipe->Drain()) {
      // The archive inside ended before the gzip check values, which do not match.
      ErrorCode = 25151;
      ErrorDetail = QStringLiteral("gzip data is corrupt or truncated");
      return Step::Error;
    }
    if (rc == ARCHIVE_EOF)
      return Step::End;
    if (rc >= ARCHIVE_WARN && OutputPastLimit()) {
      ErrorCode = 25139;
      return Step::Error;
    }
    if (rc < ARCHIVE_WARN) {
      // When RAR5 headers are encrypted, a header failure is given 25290 instead of 25257.
      ErrorCode = m_rar5.HeadersEncrypted ? 25290 : 25257;
      ErrorDetail = QString::fromLocal8Bit(archive_error_string(m_a));
      return Step::Error;
    }
    e = TReadEntry();
    m_raw = archive_format(m_a) == ARCHIVE_FORMAT_RAW;
    // A raw stream takes its name and time from the gzip header, or its name from the file name,
    // and its CRC from the gzip trailer.
    if (m_raw) {
      const TGzipHeader gzip = ReadGzipHeader(m_path);
      e.FileName = gzip.Name.isEmpty() ? StrippedName(m_path) : NameFromBytes(gzip.Name.constData());
      if (gzip.MTime != 0)
        e.DateTime = m_clock.At(time_t(gzip.MTime));
      if (const auto crc = TGzipPipe::IsGzip(m_path) ? GzipTrailerCrc(m_path) : std::nullopt)
        e.CRC = *crc;
    } else {
      const char *utf8 = archive_entry_pathname_utf8(ae);
      e.FileName = utf8 ? QString::fromUtf8(utf8) : NameFromBytes(archive_entry_pathname(ae));
      e.FileName = m_staleUnicode.value(e.FileName, e.FileName);
    }
    e.SizeKnown = archive_entry_size_is_set(ae);
    e.UnpackedSize = archive_entry_size(ae);
    m_sparse = archive_entry_sparse_count(ae) > 0;
    m_entrySize = e.SizeKnown ? e.UnpackedSize : -1;
    // Until ApplyRarHeaderSizes runs, the packed size is the file size for raw streams and the
    // unpacked size otherwise.
    e.PackedSize = m_raw ? QFileInfo(m_path).size() : e.UnpackedSize;
    if (archive_entry_mtime_is_set(ae))
      e.DateTime = m_clock.At(archive_entry_mtime(ae));
    e.Mode = archive_entry_perm(ae);
    e.Encrypted = archive_entry_is_encrypted(ae) || m_rar5.HeadersEncrypted || m_rar5.Names.contains(e.FileName);
    e.FileNum = m_count++;
    switch (archive_entry_filetype(ae)) {
    case AE_IFREG: e.EntryKind = TReadEntry::Kind::File; break;
    case AE_IFDIR: e.EntryKind = TReadEntry::Kind::Dir; break;
    case AE_IFLNK: e.EntryKind = TReadEntry::Kind::Symlink; break;
    case 0: e.EntryKind = TReadEntry::Kind::File; break; // no type stored (RAR5 from an unknown host): data
    default: e.EntryKind = m_raw ? TReadEntry::Kind::File : TReadEntry::Kind::Other; break;
    }
    if (const char *hl = archive_entry_hardlink(ae)) {
      e.EntryKind = TReadEntry::Kind::Hardlink;
      e.LinkTarget = NameFromBytes(hl);
    } else if (const char *sl = archive_entry_symlink(ae)) {
      e.LinkTarget = NameFromBytes(sl);
    }
    e.IsDir = e.EntryKind == TReadEntry::Kind::Dir;
    e.ExternalAttr = e.IsDir ? 0x10 : 0x20;
    ApplyRarHeaderSizes(e);
    // A raw stream read through the pipe with at most one filter left is named gzip; otherwise the
    // outermost filter's name is used.
    if (!m_raw)
      e.Method = QString::fromLatin1(archive_format_name(m_a));
    else if (m_pipe && archive_filter_count(m_a) <= 1)
      e.Method = QStringLiteral("gzip");
    else
      e.Method = QString::fromLatin1(archive_filter_name(m_a, 0));
    m_current = e.FileName;
    m_currentEncrypted = e.Encrypted;
    m_expectedCrc.reset();
    // Encrypted entries are not CRC-checked, since the directory CRC may not match what the
    // library returns for them.
    if (const auto it = ZipCrcEntry(e.FileName, archive_entry_pathname(ae)); it != m_zipCrc.end()) {
      if (it->first != e.FileName)
        e.ListedName = it->first;
      if (!e.Encrypted)
        m_expectedCrc = it->second;
    }
    return Step::Entry;
  }

  int64_t ConsumedBytes() const override {
    if (m_empty)
      return QFileInfo(m_path).size();
    // The pipe counts compressed input; after a fatal error the count saved then is used;
    // otherwise it is the bytes the bottom filter read from the source.
    return m_pipe ? m_pipe->ConsumedBytes() : m_fatal ? m_fatalConsumed : archive_filter_bytes(m_a, -1);
  }

  int ReadData(TDataSink &sink) override {
    // Encrypted RAR entries are refused before any read.
    if (m_currentEncrypted && (m_type == atRar || m_type == atRarExe))
      return 25290;
    if (m_empty)
      return 0;
    if (m_fatal) {
      ErrorDetail = m_fatalDetail;
      return 25139;
    }
    const void *buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    uLong crc = crc32(0, nullptr, 0);
    // Data comes in blocks at stated offsets. A jump past what was written becomes a hole, so with
    // 4096 bytes written and a block at offset 8192, Hole(4096) is called first.
    for (;;) {
      const int rc = archive_read_data_block(m_a, &buf, &size, &offset);
      NoteFatal(rc);
      if (rc == ARCHIVE_EOF) {
        if (m_expectedCrc && crc != *m_expectedCrc) {
          ErrorDetail = QStringLiteral("ZIP bad CRC");
          return 25151;
        }
        // A sparse entry may end in a hole that no data block reaches.
        if (m_sparse && written < m_entrySize && !sink.Hole(m_entrySize - written))
          return 25136;
        return 0;
      }
      if (rc >= ARCHIVE_WARN && OutputPastLimit())
        return 25139;
      // libarchive only warns on a bad CRC or size at the end of an entry, so that warning is
      // raised to an error here.
      if (rc == ARCHIVE_WARN && DataCheckFailed(archive_error_string(m_a))) {
        ErrorDetail = QString::fromLocal8Bit(archive_error_string(m_a));
        return ErrorDetail.contains(QLatin1String("CRC"), Qt::CaseInsensitive) ? 25151 : 25139;
      }
      if (rc < ARCHIVE_WARN) {
        ErrorDetail = QString::fromLocal8Bit(archive_error_string(m_a));
        // An encryption the library lacks (PKWARE strong encryption) is no wrong password.
        if (ErrorDetail.contains(QLatin1String("Unsupported"), Qt::CaseInsensitive) ||
            ErrorDetail.contains(QLatin1String("Unknown encryption"), Qt::CaseInsensitive))
          return 25326;
        // For an encrypted entry the code depends on whether the password prompt was declined
        // (m_gaveUp).
        if (m_currentEncrypted)
          return m_gaveUp ? 25290 : 26522;
        return ErrorDetail.contains(QLatin1String("CRC"), Qt::CaseInsensitive) ? 25151 : 25139;
      }
      if (offset > written && !sink.Hole(offset - written)) // sparse hole
        return 25136;
      if (size && !sink.Write(static_cast<const char *>(buf), size))
        return 25136;
      if (m_expectedCrc && size)
        crc = crc32(crc, static_cast<const Bytef *>(buf), uInt(size));
      written = offset + la_int64_t(size);
    }
  }

private:
  // The one entry of a compressed empty file.
  Step EmptyEntry(TReadEntry &e) {
    // A compressed empty file yields exactly one entry, with its name and time from the gzip
    // header as in Next.
    if (m_count > 0)
      return Step::End;
    e = TReadEntry();
    const TGzipHeader gzip = ReadGzipHeader(m_path);
    e.FileName = gzip.Name.isEmpty() ? StrippedName(m_path) : NameFromBytes(gzip.Name.constData());
    if (gzip.MTime != 0)
      e.DateTime = m_clock.At(time_t(gzip.MTime));
    e.PackedSize = QFileInfo(m_path).size();
    e.Method = TGzipPipe::IsGzip(m_path) ? QStringLiteral("gzip") : QStringLiteral("compress (.Z)");
    e.ExternalAttr = 0x20;
    e.FileNum = m_count++;
    m_current = e.FileName;
    return Step::Entry;
  }

  // Whether a compressed stream gave more than its limit: a bomb or a stream that repeats itself.
  bool OutputPastLimit() {
    // Filter 0's byte count is the decompressed output so far; a limit of 0 disables the check.
    if (m_outputLimit <= 0 || archive_filter_bytes(m_a, 0) <= m_outputLimit)
      return false;
    ErrorDetail = QStringLiteral("decompressed data exceeds %1 times the compressed size").arg(kMaxExpansion);
    return true;
  }

  // A ZIP read by seeking goes on after a damaged entry on a new handle that skips the
  // entries already read; false for other archives.
  bool ReopenZip() {
    // A gzip-piped or split ZIP is not reopened. The new handle skips as many headers as entries
    // already returned, so the damaged entry is not returned again. It replaces m_a only once
    // every skip has succeeded.
    const bool zip = m_type == atZip || m_type == atZipExe || m_type == atJar;
    if (!zip || m_pipe || SplitZipParts(m_path, {}) != QStringList{m_path})
      return false;
    archive *a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    archive_read_set_options(a, "zip:ignorecrc32=0");
    archive_read_set_passphrase_callback(a, this, &LibArchiveReader::Passphrase);
    bool ok = archive_read_open_filename(a, QFile::encodeName(m_path).constData(), 1 << 20) == ARCHIVE_OK;
    archive_entry *ae = nullptr;
    for (int i = 0; ok && i < m_count; ++i)
      ok = archive_read_next_header(a, &ae) >= ARCHIVE_WARN;
    if (!ok) {
      archive_read_free(a);
      return false;
    }
    archive_read_free(m_a);
    m_a = a;
    m_fatal = false;
    return true;
  }

  // After ARCHIVE_FATAL only archive_read_free may be called: keep what the handle told.
  void NoteFatal(int rc) {
    // Only the first fatal result is recorded, while the handle can still be queried.
    if (rc != ARCHIVE_FATAL || m_fatal)
      return;
    m_fatalConsumed = m_pipe ? 0 : archive_filter_bytes(m_a, -1);
    m_fatalDetail = QString::fromLocal8Bit(archive_error_string(m_a));
    m_fatal = true;
  }

  // The packed size (and the unpacked one where libarchive has none) that the RAR headers give
  // for entry number e.FileNum: the header in that place when its name agrees, else the one
  // so named.
  void ApplyRarHeaderSizes(TReadEntry &e) const {
    // Trailing slashes are dropped before comparing names. The header in the same position is
    // taken when its name agrees or is marked unreliable; otherwise the first header of that name
    // is used. The header's unpacked size is used only for plain files whose size libarchive left
    // unset.
    if (m_rarSizes.isEmpty())
      return;
    auto same = [&e](const TRarHeaderSizes &h) {
      QString name = e.FileName;
      while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
      return h.Name == name;
    };
    const TRarHeaderSizes *hit = nullptr;
    const qsizetype at = e.FileNum;
    if (at < m_rarSizes.size() && (same(m_rarSizes[at]) || !m_rarSizes[at].NameReliable))
      hit = &m_rarSizes[at];
    for (qsizetype i = 0; !hit && i < m_rarSizes.size(); ++i)
      if (same(m_rarSizes[i]))
        hit = &m_rarSizes[i];
    if (!hit)
      return;
    e.PackedSize = hit->Packed;
    // A link's stored target counts as packed data only: its size stays 0, as other readers list it.
    if (hit->UnpackedKnown && !e.SizeKnown && e.EntryKind == TReadEntry::Kind::File) {
      e.UnpackedSize = hit->Unpacked;
      e.SizeKnown = true;
    }
  }

  // Hands libarchive the blocks the gzip pipe inflated.
  static la_ssize_t PipeRead(struct archive *a, void *self, const void **buffer) {
    // A size of 0 without a pipe failure means end of input.
    auto *r = static_cast<LibArchiveReader *>(self);
    size_t size = 0;
    *buffer = r->m_pipe->Next(size);
    if (size == 0 && r->m_pipe->Failed()) {
      archive_set_error(a, EIO, "gzip data is corrupt or truncated");
      return ARCHIVE_FATAL;
    }
    return la_ssize_t(size);
  }

  // After one refusal, this reader stops asking, for any entry. m_pass keeps the returned bytes
  // alive after this call returns.
  static const char *Passphrase(struct archive *, void *self) {
    auto *r = static_cast<LibArchiveReader *>(self);
    if (!r->AskPassword || r->m_gaveUp)
      return nullptr;
    QString pw;
    if (!r->AskPassword(r->m_current, pw)) {
      r->m_gaveUp = true;
      return nullptr;
    }
    r->m_pass = pw.toUtf8();
    return r->m_pass.constData();
  }

  QString m_path;
  TVolumeFn m_askVolume;
  // Which RAR5 names or headers are encrypted, read from the first volume.
  TRar5Encryption m_rar5;
  QList<TRarHeaderSizes> m_rarSizes;
  // CRCs by central-directory name; nullopt for names stored twice.
  std::unordered_map<QString, std::optional<uint32_t>> m_zipCrc;
  QHash<QString, QString> m_staleUnicode;
  std::optional<uint32_t> m_expectedCrc;
  TLocalClock m_clock;
  std::unique_ptr<TGzipPipe> m_pipe;
  TArcType m_type;
  archive *m_a = nullptr;
  bool m_raw = false;
  int m_fd = -1;               // the tar file read past its volume label
  bool m_empty = false;        // a compressed file of no bytes: one empty entry, libarchive unused
  int64_t m_outputLimit = 0;   // decompressed bytes allowed; 0 for no limit
  bool m_sparse = false;
  int64_t m_entrySize = -1;
  int m_count = 0;
  QString m_current;
  bool m_currentEncrypted = false;
  bool m_gaveUp = false;
  bool m_fatal = false;
  int64_t m_fatalConsumed = 0;
  QString m_fatalDetail;
  QByteArray m_pass;
};

// ---- libmspack ------------------------------------------------------------------------

struct MsFile {
  // A libmspack file handle. Read mode holds a stdio FILE; write mode holds the sink whose address
  // ReadData formats into the name "sink:%p", so extraction streams into the sink without touching
  // the disk.
  FILE *file = nullptr;
  TDataSink *sink = nullptr;
  bool failed = false;
};

mspack_file *MsOpen(mspack_system *, const char *name, int mode) {
  auto *f = new MsFile;
  if (mode == MSPACK_SYS_OPEN_WRITE) {
    void *p = nullptr;
    if (std::sscanf(name, "sink:%p", &p) == 1)
      f->sink = static_cast<TDataSink *>(p);
  } else if (mode == MSPACK_SYS_OPEN_READ) {
    f->file = std::fopen(name, "rb");
  }
  // A name without a sink address, or a file that cannot be opened, fails the open.
  if (!f->file && !f->sink) {
    delete f;
    return nullptr;
  }
  return reinterpret_cast<mspack_file *>(f);
}
void MsClose(mspack_file *file) {
  auto *f = reinterpret_cast<MsFile *>(file);
  if (f->file)
    std::fclose(f->file);
  delete f;
}
// Returns -1 with no FILE or on a stdio error; a short count marks the end.
int MsRead(mspack_file *file, void *buf, int n) {
  auto *f = reinterpret_cast<MsFile *>(file);
  if (!f->file)
    return -1;
  const size_t got = std::fread(buf, 1, size_t(n), f->file);
  return std::ferror(f->file) ? -1 : int(got);
}
// A refused write is remembered in `failed` and returned to libmspack as -1.
int MsWrite(mspack_file *file, void *buf, int n) {
  auto *f = reinterpret_cast<MsFile *>(file);
  if (!f->sink || !f->sink->Write(static_cast<const char *>(buf), size_t(n))) {
    f->failed = true;
    return -1;
  }
  return n;
}
// A seek or tell on a sink handle fails (-1) or reports 0; only read handles seek.
int MsSeek(mspack_file *file, off_t off, int mode) {
  auto *f = reinterpret_cast<MsFile *>(file);
  const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
  return f->file ? ::fseeko(f->file, off, whence) : -1;
}
off_t MsTell(mspack_file *file) {
  auto *f = reinterpret_cast<MsFile *>(file);
  return f->file ? ::ftello(f->file) : 0;
}
void MsMessage(mspack_file *, const char *, ...) {}
void *MsAlloc(mspack_system *, size_t n) { return std::malloc(n); }
void MsFree(void *p) { std::free(p); }
// libmspack passes the source first; memmove also handles overlapping ranges.
void MsCopy(void *src, void *dst, size_t n) { std::memmove(dst, src, n); }

mspack_system kMsSystem = {MsOpen, MsClose, MsRead, MsWrite, MsSeek, MsTell, MsMessage,
                           MsAlloc, MsFree, MsCopy, nullptr};

// Matches the wanted name case-insensitively against the files in `dir`; empty when none matches.
QString FindSibling(const QString &dir, const QString &name) {
  const QStringList all = QDir(dir).entryList(QDir::Files);
  for (const QString &n : all)
    if (n.compare(name, Qt::CaseInsensitive) == 0)
      return dir + QLatin1Char('/') + n;
  return {};
}

QString CabMethod(int compType) {
  // Only the low four bits select the method name.
  switch (compType & 0x0F) {
  case MSCAB_COMP_NONE: return QStringLiteral("Stored");
  case MSCAB_COMP_MSZIP: return QStringLiteral("MSZIP");
  case MSCAB_COMP_QUANTUM: return QStringLiteral("Quantum");
  case MSCAB_COMP_LZX: return QStringLiteral("LZX");
  default: return QStringLiteral("Unknown");
  }
}

class CabReader final : public TEntryReader {
public:
  CabReader(const QString &path, TVolumeFn askVolume) : m_path(path), m_askVolume(std::move(askVolume)) {}
  ~CabReader() override {
    // libmspack frees a merged set through its first cabinet, so only that one is closed here.
    if (m_d) {
      // Closing one cabinet of a merged set frees the whole set.
      if (!m_cabs.isEmpty())
        m_d->close(m_d, m_cabs.first());
      mspack_destroy_cab_decompressor(m_d);
    }
  }

  bool Open(int &code) {
    m_d = mspack_create_cab_decompressor(&kMsSystem);
    if (!m_d) {
      code = 25259;
      return false;
    }
    // Every cabinet's encoded name stays in m_names for the reader's lifetime.
    m_names << QFile::encodeName(m_path);
    mscabd_cabinet *first = m_d->open(m_d, const_cast<char *>(m_names.last().constData()));
    if (!first) {
      code = 25108;
      return false;
    }
    m_cabs << first;
    AppendSet(first);
    m_file = first->files;
    return true;
  }

  Step Next(TReadEntry &e) override {
    // The first call keeps the list head that Open set; later calls step along the list.
    if (!m_started)
      m_started = true;
    else if (m_file)
      m_file = m_file->next;
    if (!m_file)
      return Step::End;
    e = TReadEntry();
    QString name = NameFromBytes(m_file->filename);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    e.FileName = name;
    e.UnpackedSize = m_file->length;
    e.PackedSize = m_file->length;
    // Only the low six attribute bits are kept.
    e.ExternalAttr = uint32_t(m_file->attribs) & 0x3F;
    e.DateTime = QDateTime(QDate(m_file->date_y, m_file->date_m, m_file->date_d),
                           QTime(m_file->time_h, m_file->time_m, m_file->time_s));
    e.Method = CabMethod(m_file->folder ? m_file->folder->comp_type : 0);
    e.Offset = m_file->offset;
    e.FileNum = m_count++;
    e.Mode = (m_file->attribs & MSCAB_ATTRIB_EXEC) ? 0755 : 0644;
    return Step::Entry;
  }

  int ReadData(TDataSink &sink) override {
    char name[64];
    // MsOpen reads this address back, so the extraction writes straight into `sink`.
    std::snprintf(name, sizeof name, "sink:%p", static_cast<void *>(&sink));
    const int rc = m_d->extract(m_d, m_file, name);
    switch (rc) {
    case MSPACK_ERR_OK: return 0;
    case MSPACK_ERR_CHECKSUM: return 25151;
    case MSPACK_ERR_WRITE: return 25136;
    case MSPACK_ERR_DATAFORMAT: return 25326;
    case MSPACK_ERR_NOMEMORY: return 25253;
    case MSPACK_ERR_READ: case MSPACK_ERR_SEEK: return 25236;
    default: return 25139;
    }
  }

private:
  // Follows nextname for up to 64 cabinets. A declined prompt, a missing file, a failed open or a
  // failed append ends the set quietly where it stands, with what was appended so far. The
  // prompt's id is nextinfo when present, else the cabinet's ordinal.
  void AppendSet(mscabd_cabinet *cab) {
    const QString dir = QFileInfo(m_path).path();
    for (mscabd_cabinet *c = cab; c && c->nextname && m_cabs.size() < 64;) {
      const QString wanted = QString::fromLocal8Bit(c->nextname);
      QString next = FindSibling(dir, wanted);
      const bool exists = !next.isEmpty();
      if (!exists)
        next = dir + QLatin1Char('/') + wanted;
      const QString id = c->nextinfo ? QString::fromLocal8Bit(c->nextinfo) : QString::number(m_cabs.size() + 1);
      if (m_askVolume && !m_askVolume(next, id, exists))
        break;
      if (!QFileInfo(next).isFile())
        break;
      m_names << QFile::encodeName(next);
      mscabd_cabinet *n = m_d->open(m_d, const_cast<char *>(m_names.last().constData()));
      if (!n)
        break;
      if (m_d->append(m_d, c, n) != MSPACK_ERR_OK) {
        m_d->close(m_d, n);
        break;
      }
      m_cabs << n;
      c = n;
    }
  }

  QString m_path;
  TVolumeFn m_askVolume;
  mscab_decompressor *m_d = nullptr;
  QList<mscabd_cabinet *> m_cabs;
  QList<QByteArray> m_names;
  mscabd_file *m_file = nullptr;
  bool m_started = false;
  int m_count = 0;
};

// ---- liblhasa -------------------------------------------------------------------------

// The CRC-16 of LHA (reflected polynomial 0xA001), eight bytes a step.
class TLhaCrc {
public:
  // m_t[0] is the byte-at-a-time table. Each m_t[k] advances one table entry by k more zero bytes,
  // so Update folds eight input bytes per step.
  TLhaCrc() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned c = b;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
      m_t[0][b] = uint16_t(c);
    }
    for (size_t k = 1; k < m_t.size(); ++k)
      for (unsigned b = 0; b < 256; ++b)
        m_t[k][b] = uint16_t((m_t[k - 1][b] >> 8) ^ m_t[0][m_t[k - 1][b] & 0xFF]);
  }
  uint16_t Update(uint16_t crc, const uchar *p, size_t n) const {
    for (; n >= 8; n -= 8, p += 8) {
      // The first two bytes are XORed into the running CRC; the other six index their tables
      // directly.
      const unsigned x = crc ^ (p[0] | (p[1] << 8));
      crc = uint16_t(m_t[7][x & 0xFF] ^ m_t[6][x >> 8] ^ m_t[5][p[2]] ^ m_t[4][p[3]] ^ m_t[3][p[4]] ^
                     m_t[2][p[5]] ^ m_t[1][p[6]] ^ m_t[0][p[7]]);
    }
    // Fewer than eight trailing bytes are taken one at a time.
    while (n--)
      crc = uint16_t(m_t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8));
    return crc;
  }

private:
  std::array<std::array<uint16_t, 256>, 8> m_t{};
};

const TLhaCrc &LhaCrc() {
  // Built once, on first use, and shared by every reader.
  static const TLhaCrc crc;
  return crc;
}

// liblhasa reads the archive from our mapping of it (cheaper than its stdio stream).
struct TLhaBytes {
  const uchar *data = nullptr;
  size_t size = 0;
  size_t at = 0;
};

// Copies what is left up to `len`; a return of 0 marks the end.
int LhaBytesRead(void *handle, void *buf, size_t len) {
  auto *b = static_cast<TLhaBytes *>(handle);
  const size_t n = std::min(len, b->size - b->at);
  if (n)
    std::memcpy(buf, b->data + b->at, n);
  b->at += n;
  return int(n);
}

// Refuses (0) a skip past the end without moving; 1 on success.
int LhaBytesSkip(void *handle, size_t len) {
  auto *b = static_cast<TLhaBytes *>(handle);
  if (len > b->size - b->at)
    return 0;
  b->at += len;
  return 1;
}

void LhaBytesClose(void *) {}

const LHAInputStreamType kLhaBytesStream = {LhaBytesRead, LhaBytesSkip, LhaBytesClose};

class LhaReader final : public TEntryReader {
public:
  explicit LhaReader(const QString &path) : m_file(path) {}
  ~LhaReader() override {
    if (m_reader)
      lha_reader_free(m_reader);
    if (m_stream)
      lha_input_stream_free(m_stream);
  }

  bool Open(int &code) {
    if (!m_file.open(QIODevice::ReadOnly)) {
      code = 25235;
      return false;
    }
    // An empty file maps nothing and reads as an empty stream; only a failed mapping of a
    // non-empty file is an error. m_file stays open to keep the mapping valid.
    m_bytes.size = size_t(m_file.size());
    m_bytes.data = m_bytes.size ? m_file.map(0, m_file.size()) : nullptr;
    if (m_bytes.size && !m_bytes.data) {
      code = 25236;
      return false;
    }
    m_stream = lha_input_stream_new(&kLhaBytesStream, &m_bytes);
    if (!m_stream) {
      code = 25235;
      return false;
    }
    m_reader = lha_reader_new(m_stream);
    return true;
  }

  Step Next(TReadEntry &e) override {
    m_header = lha_reader_next_file(m_reader);
    if (!m_header)
      return Step::End;
    e = TReadEntry();
    const bool latin1 = true;
    const QString dir = NameFromBytes(m_header->path, latin1);
    e.FileName = dir + NameFromBytes(m_header->filename, latin1);
    // Under a Shift-JIS code page, the name is rebuilt from the raw header instead of liblhasa's
    // Latin-1 split.
    if (LegacyIsShiftJis())
      e.FileName = ShiftJisName(*m_header);
    e.UnpackedSize = int64_t(m_header->length);
    e.PackedSize = int64_t(m_header->compressed_length);
    e.Method = QString::fromLatin1(m_header->compress_method);
    e.CRC = m_header->crc;
    e.DateTime = m_header->timestamp ? m_clock.At(time_t(m_header->timestamp)) : QDateTime();
    e.FileNum = m_count++;
    e.Mode = (m_header->extra_flags & LHA_FILE_UNIX_PERMS) ? (m_header->unix_perms & 0777) : 0644;
    // A directory-method entry with a link target is a symlink; otherwise it is a directory,
    // listed without its trailing slash.
    if (std::strcmp(m_header->compress_method, LHA_COMPRESS_TYPE_DIR) == 0) {
      if (m_header->symlink_target) {
        e.EntryKind = TReadEntry::Kind::Symlink;
        e.LinkTarget = NameFromBytes(m_header->symlink_target);
      } else {
        e.EntryKind = TReadEntry::Kind::Dir;
        e.IsDir = true;
        if (e.FileName.endsWith(QLatin1Char('/')))
          e.FileName.chop(1);
      }
    }
    e.ExternalAttr = e.IsDir ? 0x10 : 0x20;
    return Step::Entry;
  }

  int ReadData(TDataSink &sink) override {
    uint16_t crc = 0;
    int64_t total = 0;
    char buf[65536];
    for (;;) {
      const size_t n = lha_reader_read(m_reader, buf, sizeof buf);
      if (n == 0)
        break;
      crc = LhaCrc().Update(crc, reinterpret_cast<const uchar *>(buf), n);
      total += int64_t(n);
      if (!sink.Write(buf, n))
        return 25136;
    }
    // A short output counts as damage when liblhasa knows the method's decoder, and as an
    // unsupported method when it does not.
    if (total != int64_t(m_header->length))
      return lha_decoder_for_name(m_header->compress_method) ? 25139 : 25326;
    return crc == m_header->crc ? 0 : 25151;
  }

private:
  QFile m_file;
  TLhaBytes m_bytes;
  LHAInputStream *m_stream = nullptr;
  LHAReader *m_reader = nullptr;
  LHAFileHeader *m_header = nullptr;
  TLocalClock m_clock;
  int m_count = 0;
};

// ---- UU / XX --------------------------------------------------------------------------

class UUReader final : public TEntryReader {
public:
  // All files are decoded once in Open; m_index starts at -1, and each Next moves it to the next
  // file.
  explicit UUReader(const QString &path) : m_path(path) {}
  bool Open(int &code) {
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
      code = 25235;
      return false;
    }
    m_files = UUDecodeAll(f.readAll());
    if (m_files.isEmpty()) {
      code = 25123;
      return false;
    }
    return true;
  }
  Step Next(TReadEntry &e) override {
    if (++m_index >= m_files.size())
      return Step::End;
    const TUUFile &f = m_files[m_index];
    e = TReadEntry();
    e.FileName = f.Name;
    e.UnpackedSize = f.Data.size();
    // An estimate of the encoded size: 300 data bytes list as 400.
    e.PackedSize = f.Data.size() * 4 / 3;
    e.Method = f.XX ? QStringLiteral("XXEncode") : QStringLiteral("UUEncode");
    e.CRC = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(f.Data.constData()), uInt(f.Data.size())));
    e.Mode = f.Mode;
    e.ExternalAttr = 0x20;
    e.FileNum = m_index;
    return Step::Entry;
  }
  int ReadData(TDataSink &sink) override {
    const TUUFile &f = m_files[m_index];
    // The decoded bytes are written even when the file has an error, which is then returned.
    if (!f.Data.isEmpty() && !sink.Write(f.Data.constData(), size_t(f.Data.size())))
      return 25136;
    return f.Error;
  }

private:
  QString m_path;
  QVector<TUUFile> m_files;
  int m_index = -1;
};

// ---- HA: the directory only (HA entries are listed, never extracted) -----------------

class HaLister final : public TEntryReader {
public:
  // The header is "HA" and a 16-bit little-endian entry count.
  explicit HaLister(const QString &path) : m_path(path) {}
  bool Open(int &code) {
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::ReadOnly)) {
      code = 25235;
      return false;
    }
    const QByteArray head = m_file.read(4);
    if (head.size() < 4 || !head.startsWith("HA")) {
      code = 25108;
      return false;
    }
    m_left = uchar(head[2]) | (uchar(head[3]) << 8);
    return true;
  }
  Step Next(TReadEntry &e) override {
    if (m_left-- <= 0)
      return Step::End;
    // Seventeen fixed bytes per entry: the method in the low nibble of byte 0, then little-endian
    // packed size, unpacked size, CRC and time at offsets 1, 5, 9 and 13.
    const QByteArray fixed = m_file.read(17);
    if (fixed.size() < 17) {
      ErrorCode = 25166;
      return Step::Error;
    }
    auto u32 = [&fixed](int at) {
      return uint32_t(uchar(fixed[at])) | uint32_t(uchar(fixed[at + 1])) << 8 |
             uint32_t(uchar(fixed[at + 2])) << 16 | uint32_t(uchar(fixed[at + 3])) << 24;
    };
    const int method = uchar(fixed[0]) & 0x0F;
    QByteArray path = ReadZeroTerminated(), name = ReadZeroTerminated();
    char mdiLen = 0;
    // One length byte and that many bytes follow the name; they are skipped.
    if (!m_file.getChar(&mdiLen) || m_file.read(uchar(mdiLen)).size() != uchar(mdiLen)) {
      ErrorCode = 25108;
      return Step::Error;
    }
    // 0xFF separates folders in the stored path.
    path.replace(char(0xFF), '/');
    e = TReadEntry();
    e.FileName = NameFromBytes(path.constData()) + NameFromBytes(name.constData());
    e.PackedSize = u32(1);
    e.UnpackedSize = u32(5);
    e.CRC = u32(9);
    e.DateTime = m_clock.At(time_t(u32(13)));
    static const char *const methods[] = {"CPY", "ASC", "HSC"};
    e.Method = method < 3 ? QString::fromLatin1(methods[method]) : method == 14 ? QStringLiteral("DIR") : QStringLiteral("?");
    e.IsDir = method == 14;
    e.EntryKind = e.IsDir ? TReadEntry::Kind::Dir : TReadEntry::Kind::File;
    e.ExternalAttr = e.IsDir ? 0x10 : 0x20;
    e.Offset = m_file.pos();
    e.FileNum = m_count++;
    // Seeks past the packed data so the next entry's header is read next.
    if (!m_file.seek(m_file.pos() + e.PackedSize)) {
      ErrorCode = 25292;
      return Step::Error;
    }
    return Step::Entry;
  }
  int ReadData(TDataSink &) override { return 25242; }

private:
  // Reads up to a NUL byte, the end of the file, or 4096 bytes.
  QByteArray ReadZeroTerminated() {
    QByteArray out;
    char c = 0;
    while (out.size() < 4096 && m_file.getChar(&c) && c != 0)
      out += c;
    return out;
  }
  QString m_path;
  QFile m_file;
  TLocalClock m_clock;
  int m_left = 0;
  int m_count = 0;
};

template <class R> std::unique_ptr<TEntryReader> Opened(std::unique_ptr<R> r, int &code) {
  // Runs the reader's Open, returning it only on success, with `code` set otherwise.
  if (!r->Open(code))
    return nullptr;
  return r;
}

} // namespace

std::unique_ptr<TEntryReader> OpenEntryReader(const QString &path, TArcType type, int &errorCode,
                                              const TVolumeFn &askVolume) {
  // Cleared here, so a reader returned without an error leaves 0.
  errorCode = 0;
  switch (type) {
  case atZip: case atZipExe: case atJar: case atZipMV: case atTar: case atGZip:
  case atRar: case atRarExe:
    return Opened(std::make_unique<LibArchiveReader>(path, type, askVolume), errorCode);
  case atCab:
    return Opened(std::make_unique<CabReader>(path, askVolume), errorCode);
  case atLha: case atLhaExe: case atLzh: case atLzhExe:
    return Opened(std::make_unique<LhaReader>(path), errorCode);
  case atUue:
    return Opened(std::make_unique<UUReader>(path), errorCode);
  case atHa:
    return Opened(std::make_unique<HaLister>(path), errorCode);
  case atArc: case atArcExe: case atPak: case atPakExe:
    return OpenArcReader(path, type, errorCode);
  case atArj: case atArjExe:
    return OpenArjReader(path, errorCode, askVolume);
  case atZoo:
    return OpenZooReader(path, errorCode);
  case atACE:
    return OpenAceReader(path, errorCode);
  case atBh: case atBhExe:
    // BH archives are refused with their own code; unlisted types get 25242.
    errorCode = 25328;
    return nullptr;
  default:
    errorCode = 25242;
    return nullptr;
  }
}

} // namespace tarnwick::archives
