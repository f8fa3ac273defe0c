#include "previews/spreadsheet/XLSRead.h"

#include "previews/spreadsheet/CompoundFile.h"
#include "previews/spreadsheet/FunctionTable.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <cmath>
#include <cstring>

namespace tarnwick::spreadsheet {

namespace {

// Little-endian reads from raw bytes, so the caller must already have checked that 2 or 4 bytes
// exist; for example, bytes 0x34 0x12 give u16 = 0x1234.
quint16 u16(const uchar *p) { return quint16(p[0] | (p[1] << 8)); }
quint32 u32(const uchar *p) { return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24); }
// memcpy copies the 8 bytes bit for bit into the double and avoids an unaligned or type-punned
// read; the bytes are taken in host order.
double f64(const uchar *p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// A record body; every read is checked against its length.
struct Body {
  // Non-owning view into Impl::stream; the pointer stays valid only while that buffer is not
  // modified.
  const uchar *p;
  int len;
  // Rejects negative offsets and counts and requires the whole range inside the body; with len 10,
  // has(8, 2) holds but has(9, 2) does not.
  bool has(int off, int n) const { return off >= 0 && n >= 0 && off + n <= len; }
  // The thrown XLSError is caught per record in run(), so a short record normally aborts only its
  // own handling.
  void need(int off, int n) const {
    if (!has(off, n))
      throw XLSError(QStringLiteral("Record too short"));
  }
  // Each accessor checks bounds before reading, so malformed lengths surface as XLSError rather
  // than reads past the body.
  int w(int off) const { need(off, 2); return u16(p + off); }
  int b(int off) const { need(off, 1); return p[off]; }
  quint32 dw(int off) const { need(off, 4); return u32(p + off); }
  double d(int off) const { need(off, 8); return f64(p + off); }
};

// Each byte becomes one code point, so no codepage is applied.
QString latin1(const uchar *p, int n) { return QString::fromLatin1(reinterpret_cast<const char *>(p), n); }
// Reads n little-endian 16-bit units; the caller must have checked that 2 * n bytes exist, and
// surrogate pairs stay as two units.
QString utf16(const uchar *p, int n) {
  QString s(n, Qt::Uninitialized);
  for (int i = 0; i < n; ++i)
    s[i] = QChar(u16(p + 2 * i));
  return s;
}

// BIFF8 SST text spread over CONTINUE records: a character run that crosses into the next
// segment starts there with a fresh option byte.
struct SegmentReader {
  // The SST record followed by its continuation records, read as one byte sequence except at
  // character runs.
  std::vector<Body> segs;
  size_t seg = 0;
  int off = 0;
  // Steps over exhausted or empty segments before answering, so every other reader can assume off
  // < len whenever this returns false.
  bool atEnd() {
    while (seg < segs.size() && off >= segs[seg].len) {
      ++seg;
      off = 0;
    }
    return seg >= segs.size();
  }
  // Throws once all segments are consumed.
  int byte() {
    if (atEnd())
      throw XLSError(QStringLiteral("Record too short"));
    return segs[seg].p[off++];
  }
  // Built from single bytes so a word or dword may straddle a segment boundary, for example a low
  // byte at the end of one segment and a high byte at the start of the next.
  int word() { const int lo = byte(); return lo | (byte() << 8); }
  quint32 dword() { const quint32 lo = quint32(word()); return lo | (quint32(word()) << 16); }
  // Takes qint64 so a 32-bit extension length fits; it advances across segments and throws if the
  // data runs out first.
  void skip(qint64 n) {
    while (n > 0) {
      if (atEnd())
        throw XLSError(QStringLiteral("Record too short"));
      const int step = int(std::min<qint64>(n, segs[seg].len - off));
      off += step;
      n -= step;
    }
  }
  // Appends `count` characters to `s`.
  void chars(QString &s, int count, bool wide) {
    // Copies as many characters as the current segment holds, then moves to the next segment,
    // whose first byte is a fresh option byte whose bit 0 sets the width of the rest. Example: 5
    // narrow characters with 3 bytes left take 3, then a leading 0x01 makes the remaining 2 UTF-16
    // units.
    while (count > 0) {
      if (atEnd())
        throw XLSError(QStringLiteral("Record too short"));
      if (off >= segs[seg].len)
        continue;
      const Body &b = segs[seg];
      // A wide run counts only whole 2-byte characters in the bytes left.
      const int avail = wide ? (b.len - off) / 2 : b.len - off;
      const int n = std::min(count, avail);
      s += wide ? utf16(b.p + off, n) : latin1(b.p + off, n);
      off += wide ? 2 * n : n;
      count -= n;
      if (count > 0) {
        ++seg;
        off = 0;
        wide = (byte() & 1) != 0;
      }
    }
  }
};

// Maps a BIFF codepage number to a Qt decoder. The IBM names are built from the number (850 gives
// "IBM850"), 1250 to 1258 give "windows-125x", and any other value falls back to windows-1252. A
// name Qt does not know yields an invalid decoder, which bytesText answers with Latin-1.
QStringDecoder decoderFor(int codepage) {
  switch (codepage) {
  case 367: return QStringDecoder(QStringDecoder::Latin1);
  case 10000: return QStringDecoder("macintosh");
  case 437: case 850: case 852: case 855: case 857: case 860: case 861: case 862: case 863: case 864:
  case 865: case 866: case 869: case 874:
    return QStringDecoder(QByteArray("IBM") + QByteArray::number(codepage));
  case 932: return QStringDecoder("Shift_JIS");
  case 936: return QStringDecoder("GBK");
  case 949: return QStringDecoder("EUC-KR");
  case 950: return QStringDecoder("Big5");
  default:
    if (codepage >= 1250 && codepage <= 1258)
      return QStringDecoder(QByteArray("windows-") + QByteArray::number(codepage));
    return QStringDecoder("windows-1252");
  }
}

// Default palette (BIFF8 colour indices 8 to 63).
const quint32 kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};


} // namespace

// Per-read state, created anew by readBytes; q is the owning reader, used for its callbacks and
// for m_fileVersion and m_1904.
struct TXLSRead::Impl {
  TXLSRead &q;
  explicit Impl(TXLSRead &r) : q(r) {}

  // The whole record stream; every Body points into it, so it must not change while records are
  // handled.
  QByteArray stream;
  int version = 0;     // of the current substream
  // True for a compound-file stream; a BOF there with a version word below 0x0500 is rejected.
  bool storage = false;
  // Used by bytesText for all non-Unicode text until a codepage record replaces it.
  int codepage = 1252;
  // Raw XF bodies of 16 or 20 bytes, or 4-byte synthesized heads for BIFF2-4 that hold the format
  // index in the word at offset 2.
  std::vector<QByteArray> xfs;
  std::vector<int> xfMask;     // XF -> index into masks, -1: built-in format
  // Parallel to xfs once remapFormats has run; a non-zero entry sends numbers of that XF to
  // OnDateTimeCell.
  std::vector<char> xfIsDate;
  // Font records in file order, with a copy of font 0 inserted as entry 4 so that the file's fifth
  // font gets index 5, as XF font indexes skip 4.
  std::vector<TXLSFont> fonts;
  std::vector<TExcelMask> masks;
  bool formatsDirty = false; // BIFF2-4: formats and XFs follow the worksheet's BOF
  // Colours from the palette record as 0xRRGGBB, replacing indexes 8 and up.
  std::vector<quint32> palette;
  // Both lists start with a placeholder so that name tokens, whose indexes are 1-based, index them
  // directly.
  QStringList names{QStringLiteral("<Np0>")}, externNames{QStringLiteral("<Ep0>")};
  // pos is the stream offset of the sheet's BOF, matched against the offset of each BOF as it is
  // read.
  struct Sheet { QString name; quint32 pos; };
  std::vector<Sheet> sheets;
  QString bundleName; // BIFF4W: the name in the header before the next worksheet's BOF
  // For each reference entry, its word at entry offset 2; BIFF8 3D references resolve their sheet
  // tab through it.
  std::vector<int> externSheetTab;
  // Shared strings in one buffer: string i is sstText[sstStart[i], sstStart[i + 1]).
  QString sstText;
  // Holds string count + 1 boundaries, the first being 0.
  std::vector<quint32> sstStart;
  // Only strings that carry formatting runs get an entry, keyed by string index.
  QHash<quint32, QList<TXLSFormatRun>> sstRuns;
  // Used only to clamp the cell ranges of shared formulas.
  int dimRow1 = 0, dimRow2 = 0, dimCol1 = 0, dimCol2 = 0;
  // Index of the most recent worksheet BOF, -1 while in the globals.
  int worksheet = -1;
  // Counts every BOF seen; the first one fixes the file version.
  int substreams = 0;
  bool reading = false;   // cells of this worksheet are delivered
  // Ends the record loop in run().
  bool done = false;
  bool externFlag = false;
  // Offset of the next record header; the skip helpers and stringResult move it forward as well.
  qint64 pos = 0;
  // Keeps OnProgress from firing twice for the same percentage.
  int lastPercent = -1;
  // Returned by CellFont when no XF table applies.
  TXLSFont defaultFont;

  // --- strings ---
  QString bytesText(const uchar *p, int n) const {
    // With codepage 1200 or 0, byte strings are taken as Latin-1.
    if (codepage == 1200 || codepage == 0)
      return latin1(p, n);
    // Codepage 32769 decodes as 1252; a fresh decoder per call keeps no state between strings.
    QStringDecoder dec = decoderFor(codepage == 32769 ? 1252 : codepage);
    return dec.isValid() ? dec.decode(QByteArrayView(p, n)) : latin1(p, n);
  }
  // A BIFF8 string of `count` characters whose option byte is at `off`; `*next` gets the end.
  QString uniText(const Body &b, int off, int count, int *next = nullptr) const {
    // Option byte: bit 3 adds a run-count word, bit 2 adds an extension-size dword, and bit 0
    // selects 2-byte characters.
    const int flags = b.b(off);
    int at = off + 1;
    int runs = 0;
    qint64 ext = 0;
    if (flags & 0x08) { runs = b.w(at); at += 2; }
    if (flags & 0x04) { ext = b.dw(at); at += 4; }
    const bool wide = flags & 1;
    b.need(at, wide ? 2 * count : count);
    QString s = wide ? utf16(b.p + at, count) : latin1(b.p + at, count);
    at += wide ? 2 * count : count;
    if (next)
      *next = int(std::min<qint64>(b.len, at + 4 * qint64(runs) + ext));
    return s;
  }
  // Length byte/word then characters, for the current version.
  QString text(const Body &b, int off, bool wordLength, int *next = nullptr) const {
    // Length is a byte or a word before the text; BIFF8 text has an option byte after the length,
    // and older text is codepage bytes.
    const int n = wordLength ? b.w(off) : b.b(off);
    const int at = off + (wordLength ? 2 : 1);
    if (version >= Biff8)
      return uniText(b, at, n, next);
    b.need(at, n);
    if (next)
      *next = at + n;
    return bytesText(b.p + at, n);
  }

  // --- formats ---
  void checkXf(int xf) const {
    // Used by the public queries so an index outside the XF table raises XLSError rather than
    // reading out of bounds.
    if (xf < 0 || size_t(xf) >= xfs.size())
      throw XLSError(QStringLiteral("Format index out of range"));
  }
  bool hasXfList() const { return q.m_fileVersion >= Biff5Plain; }
  // Returns 0 when the XF is too short, so the 4-byte synthesized heads give 0 for every field
  // except the format index.
  int xfWord(int xf, int off) const {
    const QByteArray &x = xfs[size_t(xf)];
    return off + 2 <= x.size() ? u16(reinterpret_cast<const uchar *>(x.constData()) + off) : 0;
  }
  int xfByte(int xf, int off) const {
    const QByteArray &x = xfs[size_t(xf)];
    return off < x.size() ? uchar(x[off]) : 0;
  }
  quint32 paletteColor(int index) const {
    // The palette record overrides the default colours only in files older than BIFF8; for BIFF8,
    // indexes 8 to 63 read kPalette[index - 8].
    if (index >= 8 && size_t(index - 8) < palette.size() && q.m_fileVersion < Biff8)
      return palette[size_t(index - 8)];
    if (index >= 8 && index < 64)
      return kPalette[index - 8];
    // Indexes 0 to 7 use the first eight default entries; index 0x41 yields 0xFFFFFF and any other
    // index outside 0 to 63 yields 0x000000.
    if (index >= 0 && index < 8)
      return kPalette[index];
    return index == 0x41 ? 0xFFFFFF : 0x000000;
  }
  void remapFormats() {
    // Cleared first, so lazy callers do not remap again until another BIFF2-4 format or XF
    // arrives.
    formatsDirty = false;
    xfMask.assign(xfs.size(), -1);
    xfIsDate.assign(xfs.size(), 0);
    QHash<int, int> byIndex;
    // If two masks share a format index, the later one wins because insert overwrites.
    for (size_t i = 0; i < masks.size(); ++i)
      byIndex.insert(masks[i].FormatIndex(), int(i));
    for (size_t i = 0; i < xfs.size(); ++i) {
      const int f = xfWord(int(i), 2);
      const auto it = byIndex.constFind(f);
      if (it != byIndex.constEnd()) {
        xfMask[i] = *it;
        xfIsDate[i] = masks[size_t(*it)].IsDateTime();
      } else if (hasXfList()) { // BIFF2-4 write every format out; BIFF5+ leave the built-in ones implied
        // Built-in indexes 14 to 22 and 45 to 47 count as dates, so format 14 marks a date while
        // 23 does not.
        xfIsDate[i] = (f >= 14 && f <= 22) || (f >= 45 && f <= 47);
      }
    }
  }

  // --- events ---
  void numberCell(int col, int row, int xf, double v, bool formula) {
    if (formatsDirty)
      remapFormats();
    if (xf >= 0 && size_t(xf) < xfIsDate.size() && xfIsDate[size_t(xf)] && q.OnDateTimeCell) {
      q.OnDateTimeCell(col, row, xf, m_date(v), formula);
    } else if (xf >= 0 && hasXfList() && size_t(xf) >= xfs.size()) {
      throw XLSError(QStringLiteral("Format index out of range"));
    } else if (q.OnNumberCell) {
      q.OnNumberCell(col, row, xf, v, formula);
    }
  }
  // Converts a 1904-system serial to the 1900 system by adding 1462 days, so serial 0 becomes
  // 1462.
  double m_date(double v) const { return q.m_1904 ? v + 1462 : v; }
  void errorCell(int col, int row, int xf, int code, bool formula) {
    // Without OnErrorCell, the error text such as "#DIV/0!" goes to OnStringCell instead.
    const QString t = ErrorText(code);
    if (q.OnErrorCell)
      q.OnErrorCell(col, row, xf, t, formula);
    else if (q.OnStringCell)
      q.OnStringCell(col, row, xf, t, formula);
  }
  void boolCell(int col, int row, int xf, bool v, bool formula) {
    if (q.OnBoolCell)
      q.OnBoolCell(col, row, xf, v, formula);
  }
  void stringCell(int col, int row, int xf, const QString &s, bool formula) {
    if (q.OnStringCell)
      q.OnStringCell(col, row, xf, s, formula);
  }

  // --- record loop ---
  bool nextRecord(int &id, Body &body) {
    // Reads the 4-byte header (id word, length word). pos advances before the body is checked, so
    // a truncated final record leaves pos past the end, and later peeks return -1.
    const qint64 size = stream.size();
    if (pos + 4 > size)
      return false;
    const auto *base = reinterpret_cast<const uchar *>(stream.constData());
    id = u16(base + pos);
    const int len = u16(base + pos + 2);
    const qint64 start = pos + 4;
    pos = start + len;
    if (pos > size)
      return false;
    // Bodies longer than 8224 bytes (BIFF8) or 2080 bytes (earlier) get id -1 and an empty body,
    // so run() passes over them without handling.
    const int limit = version >= Biff8 ? 8224 : 2080;
    body = {base + start, len > limit ? 0 : len};
    if (len > limit)
      id = -1; // skipped unread
    return true;
  }
  int peekId() const {
    if (pos + 4 > stream.size())
      return -1;
    return u16(reinterpret_cast<const uchar *>(stream.constData()) + pos);
  }
  void progress() {
    if (!q.OnProgress || stream.isEmpty())
      return;
    // Percent of the stream consumed, reported only on change and capped at 100.
    const int pct = int(pos * 100 / stream.size());
    if (pct != lastPercent) {
      lastPercent = pct;
      q.OnProgress(std::min(pct, 100));
    }
  }

  // Each record goes raw to OnRecord, then to handle. An encryption error always propagates. Under
  // xelException, any other XLSError is passed to OnError and ends the read; under other levels it
  // is dropped and the next record is read.
  void run() {
    int id = 0;
    Body b{};
    while (!done && nextRecord(id, b)) {
      if (id < 0)
        continue;
      if (q.OnRecord)
        q.OnRecord(id, b.len, b.p);
      try {
        handle(id, b);
      } catch (const XLSError &e) {
        // Matched by message text, so the encrypted-file message in handle must keep this exact
        // wording.
        if (e.message() == QLatin1String("Can not read, file is encrypted"))
          throw;
        if (q.ErrorLevel == TXLSErrorLevel::xelException) {
          if (q.OnError)
            q.OnError(e.message());
          return;
        }
      }
      progress();
    }
  }

  void skipToNextBof() {
    int id = 0;
    Body b{};
    for (;;) {
      const int next = peekId();
      if (next < 0) {
        done = true;
        return;
      }
      if ((next & 0xFF) == 0x09 && (next >> 8) <= 8 && !((next >> 8) & 1)) // a BOF number
        return;
      nextRecord(id, b);
    }
  }

  // Jumps to the nearest listed sheet offset after this BOF when it lies ahead of pos and inside
  // the stream; with sheets at 1000, 5000 and 9000 and a BOF at 5000, pos becomes 9000. Otherwise
  // it walks records up to this substream's EOF, and ends the read if the stream runs out first.
  void skipWorksheet(qint64 bofPos) {
    // forward only: the next known worksheet position after this BOF, else the next BOF
    qint64 target = -1;
    for (const Sheet &s : sheets)
      if (qint64(s.pos) > bofPos && (target < 0 || qint64(s.pos) < target))
        target = s.pos;
    if (target > pos && target < stream.size()) {
      pos = target;
      return;
    }
    // walk to the EOF of this substream
    int id = 0;
    Body b{};
    while (nextRecord(id, b))
      if (id == 0x000A)
        return;
    done = true;
  }

  void bof(int id, const Body &b) {
    // Offset of this BOF's header, reconstructed from pos, which already points past the body.
    const qint64 bofPos = pos - 4 - b.len;
    int type = 0x10;
    int ver = 0;
    // BIFF5+ BOF: version word at 0, substream type at 2. Version 0x0600 means BIFF8; 0x0500 or 0
    // means BIFF5, or Biff5Plain outside a compound file.
    if (id == 0x0809) {
      ver = b.w(0);
      type = b.w(2);
      if (ver == 0x0600)
        version = Biff8;
      else if (ver == 0x0500 || ver == 0)
        version = storage ? Biff5 : Biff5Plain;
      else if (storage && ver < 0x0500)
        throw XLSError(QStringLiteral("File is not a Excel 95/97 Workbook"));
    } else {
      // Older BOF ids carry the version in the id itself; type stays a worksheet (0x10) when the
      // body has no type word.
      version = id == 0x0009 ? Biff2 : id == 0x0209 ? Biff3 : Biff4;
      if (b.has(2, 2))
        type = b.w(2);
    }
    if (substreams == 0)
      q.m_fileVersion = version;
    else if (q.m_fileVersion >= Biff5Plain)
      version = q.m_fileVersion; // the globals' version rules (BIFF7 sheets may claim 0x0600)
    ++substreams;
    // Globals only reset the version; their records are then handled in the main loop.
    if (type == 0x0005 || type == 0x0100) { // workbook globals
      version = q.m_fileVersion;
      return;
    }
    if (type != 0x0010) {
      // Chart or other substreams are consumed whole, nested BOFs included.
      skipOtherSubstream();
      return;
    }
    // A new worksheet BOF while one is still delivered means its EOF was missing, so reading stops
    // there.
    if (reading) { // the delivered worksheet ended without EOF
      done = true;
      return;
    }
    // Remapped at each worksheet BOF because BIFF2-4 formats and XFs may have just been read.
    remapFormats();
    ++worksheet;
    if (sheets.size() > 0 && worksheet >= int(sheets.size()) + 1) {
      done = true;
      return;
    }
    // A BIFF4W header name takes precedence and is used once, since exchange clears it.
    const QString name = bundleName.isEmpty() ? sheetNameAt(bofPos) : std::exchange(bundleName, QString());
    // True only for the first worksheet before OnSheet sees it.
    bool readIt = worksheet == 0;
    if (q.OnSheet)
      q.OnSheet(name, worksheet, readIt);
    if (readIt) {
      reading = true;
      return;
    }
    // Sheets not read are passed over so their cells never reach the callbacks.
    skipWorksheet(bofPos);
  }
  QString sheetNameAt(qint64 bofPos) const {
    // Looks up the name by BOF offset, then by ordinal, then uses the file's base name for a
    // single-substream file, and otherwise "Sheet" plus the 1-based ordinal (worksheet 2 gives
    // "Sheet3").
    for (const Sheet &s : sheets)
      if (qint64(s.pos) == bofPos)
        return s.name;
    if (worksheet >= 0 && size_t(worksheet) < sheets.size())
      return sheets[size_t(worksheet)].name;
    if (substreams <= 1)
      return q.PlainSheetName();
    return QStringLiteral("Sheet%1").arg(worksheet + 1);
  }
  void skipOtherSubstream() {
    int id = 0;
    Body b{};
    int depth = 1;
    // Nested BOFs raise the depth and each EOF lowers it, so an embedded substream does not end
    // the skip early; running out of records ends the read.
    while (depth > 0 && nextRecord(id, b)) {
      if (id == 0x000A)
        --depth;
      else if (id == 0x0809 || id == 0x0009 || id == 0x0209 || id == 0x0409)
        ++depth;
    }
    if (depth > 0)
      done = true;
  }


  // BIFF3+ cell records keep the XF word at offset 4, after the row and column words.
  int xfOf(const Body &b) const { return b.w(4); }
  void rk(int col, int row, int xf, quint32 v) { numberCell(col, row, xf, RKValue(v), false); }

  void formulaResult(int col, int row, int xf, const Body &b, int resOff, bool special, int typeOff) {
    // A plain result is the 8-byte double at resOff. The special form, marked by 0xFF 0xFF in the
    // result's last two bytes, holds a type byte at typeOff and its value byte two bytes later: 1
    // boolean, 2 error code, 3 empty string, 0 string in a following record.
    if (!special) {
      numberCell(col, row, xf, b.d(resOff), true);
      return;
    }
    const int type = b.b(typeOff);
    if (type == 1)
      boolCell(col, row, xf, b.b(typeOff + 2) != 0, true);
    else if (type == 2)
      errorCell(col, row, xf, b.b(typeOff + 2), true);
    else if (type == 3)
      stringCell(col, row, xf, QString(), true);
    else if (type == 0)
      stringResult(col, row, xf);
  }
  // The string value sits in a record after the formula. Shared-formula, array and table records
  // that come first are handled in passing, so they are not lost. Only then is a following string
  // record consumed. If none follows, the cell gets no value callback. pos is advanced here, so
  // the main loop continues after these records.
  void stringResult(int col, int row, int xf) {
    int next = peekId();
    while (next == 0x04BC || next == 0x0221 || next == 0x0236) { // shared formula / array / table first
      int id = 0;
      Body b{};
      nextRecord(id, b);
      if (id >= 0)
        handle(id, b);
      next = peekId();
    }
    if (next != 0x0207 && next != 0x0007)
      return;
    int id = 0;
    Body b{};
    nextRecord(id, b);
    if (id < 0)
      return;
    QString s;
    if (version == Biff2)
      s = text(b, 0, false);
    else
      s = text(b, 0, true);
    stringCell(col, row, xf, s, true);
  }
  void formula(int col, int row, int /*xf*/, const uchar *tokens, int len, const uchar *end) {
    // A first token 0x01 marks a cell covered by a shared formula; its text is produced when the
    // shared-formula record expands over its range, so nothing is emitted here.
    if (len > 0 && tokens[0] == 0x01)
      return;
    if (q.OnFormulaCell)
      q.OnFormulaCell(col, row, q.FormulaText(tokens, len, row, col, end));
  }

  void sstRecord(const Body &first) {
    SegmentReader r;
    r.segs.push_back(first);
    // Collects the continuation records (id 0x003C) first so that strings crossing a record
    // boundary can be read as one sequence.
    while (peekId() == 0x003C) {
      int id = 0;
      Body b{};
      nextRecord(id, b);
      if (id >= 0)
        r.segs.push_back(b);
    }
    sstText.clear();
    sstStart.assign(1, 0);
    sstRuns.clear();
    // Skips the first dword and takes the string count from the second.
    r.skip(4);
    const quint32 count = r.dword();
    // Reservation is capped by stream size / 3, each string needing at least a 3-byte header, so a
    // bogus count cannot force a huge allocation.
    sstStart.reserve(std::min<quint32>(count, quint32(stream.size() / 3)) + 1);
    qint64 bytes = 0;
    for (const Body &seg : r.segs)
      bytes += seg.len;
    sstText.reserve(qsizetype(bytes)); // at most one character per byte
    try {
      for (quint32 i = 0; i < count; ++i) {
        const int n = r.word();
        const int flags = r.byte();
        const int runs = flags & 0x08 ? r.word() : 0;
        const quint32 ext = flags & 0x04 ? r.dword() : 0;
        r.chars(sstText, n, flags & 1);
        sstStart.push_back(quint32(sstText.size()));
        QList<TXLSFormatRun> list;
        for (int k = 0; k < runs; ++k) {
          // The first word is read in its own statement so that each run pair is filled in file
          // order, first word then second.
          const int p = r.word();
          list.append({p, r.word()});
        }
        if (!list.isEmpty())
          sstRuns.insert(i, list);
        // Extension data is skipped unread.
        r.skip(ext);
      }
    } catch (const XLSError &) {
      // keep the strings read so far
    }
  }

  void handle(int id, const Body &b);
};

// Works in two stages. Structural and global records are handled whatever the reading state. Cell
// records are handled only while a worksheet is delivered, and every other record goes to
// OnUnhandled. Cell handlers read the row word at 0 and the column at 2, and pass (col, row).
void TXLSRead::Impl::handle(int id, const Body &b) {
  switch (id) {
  case 0x0009: case 0x0209: case 0x0409: case 0x0809:
    bof(id, b);
    return;
  case 0x000A:
    // After the last listed sheet the read ends at once; otherwise later BOFs are still offered
    // through OnSheet and then skipped.
    if (reading) { // the worksheet is delivered; later ones are only offered
      reading = false;
      if (!sheets.empty() && worksheet >= int(sheets.size()) - 1)
        done = true;
    }
    return;
  case 0x0042:
    codepage = b.w(0);
    return;
  case 0x008F: // BIFF4W sheet header: position of the next one, then the sheet's name
    if (version < Biff5Plain)
      bundleName = text(b, 4, false);
    return;
  case 0x0022:
    // Selects the 1904 date system applied by m_date.
    q.m_1904 = b.w(0) == 1;
    return;
  case 0x002F:
    throw XLSError(QStringLiteral("Can not read, file is encrypted"));
  case 0x0017:
    // Count word, then 6-byte entries; each entry's second word is kept for 3D references.
    if (version >= Biff8) {
      const int n = b.w(0);
      externSheetTab.clear();
      for (int i = 0; i < n && b.has(2 + 6 * i, 6); ++i)
        externSheetTab.push_back(b.w(2 + 6 * i + 2));
    }
    return;
  case 0x001E:
    if (version < Biff5Plain) {
      // BIFF2-4 formats are numbered by their order of appearance.
      masks.emplace_back(text(b, 0, false), int(masks.size()));
      formatsDirty = true;
    }
    return;
  case 0x01AE:
    return;
  case 0x0043: case 0x0243: case 0x0443:
    if (version < Biff5Plain) { // kept as a BIFF5 XF head: the format index in the word at 2
      // The BIFF2 variant keeps the format in the low 6 bits of byte 2; the BIFF3/4 variants use
      // byte 1.
      const int format = id == 0x0043 ? b.b(2) & 0x3F : b.b(1);
      xfs.emplace_back(QByteArray(4, '\0'));
      xfs.back()[2] = char(format);
      formatsDirty = true;
    }
    return;
  case 0x0018: case 0x0218:
    if (version >= Biff5Plain) {
      // Name length is the byte at 3. BIFF5+ text starts at 14 (BIFF8 with its option byte there);
      // older text starts at 6.
      const int n = b.b(3);
      // The comma expression runs the bounds check before the non-BIFF8 branch decodes the bytes.
      names << (version >= Biff8 ? uniText(b, 14, n) : (b.need(14, n), bytesText(b.p + 14, n)));
    } else {
      const int n = b.b(3);
      b.need(6, n);
      names << bytesText(b.p + 6, n);
    }
    return;
  case 0x0023: case 0x0223:
    if (version >= Biff5Plain)
      externNames << text(b, 6, false);
    else
      externNames << text(b, 2, false);
    return;
  case 0x0031: case 0x0231: {
    TXLSFont f;
    // Height is in twentieths of a point, so 240 gives 12.0; attribute bit 0x02 sets italic and
    // bit 0x08 strike-out.
    f.size = b.w(0) / 20.0;
    const int attr = b.w(2);
    f.italic = attr & 0x02;
    f.strikeOut = attr & 0x08;
    if (version >= Biff3 && b.has(4, 2))
      f.colorIndex = b.w(4);
    if (version >= Biff5Plain) {
      // BIFF5+ stores a weight word, and anything above 699 (for example 700) counts as bold.
      f.bold = b.w(6) > 699;
      f.underline = b.b(10) != 0;
      f.charset = b.b(12);
      f.name = text(b, 14, false);
    } else {
      f.bold = attr & 0x01;
      f.underline = attr & 0x04;
      f.name = text(b, version >= Biff3 ? 6 : 4, false);
    }
    fonts.push_back(f);
    if (fonts.size() == 4)
      fonts.push_back(fonts[0]);
    return;
  }
  case 0x0085:
    // Sheet positions and names are taken only from BIFF5+ globals, before the first worksheet
    // BOF.
    if (version >= Biff5Plain && worksheet < 0) {
      const quint32 p = b.dw(0);
      sheets.push_back({text(b, 6, false), p});
    }
    return;
  case 0x0092: {
    const int n = b.w(0);
    palette.clear();
    // Count word, then 4-byte entries whose first three bytes are red, green and blue, stored as
    // 0xRRGGBB.
    for (int i = 0; i < n && b.has(2 + 4 * i, 4); ++i)
      palette.push_back(quint32(b.b(2 + 4 * i) << 16 | b.b(3 + 4 * i) << 8 | b.b(4 + 4 * i)));
    return;
  }
  case 0x00E0:
    // Only the first 20 (BIFF8) or 16 (earlier) bytes are kept; a shorter record throws.
    b.need(0, version >= Biff8 ? 20 : 16);
    xfs.emplace_back(reinterpret_cast<const char *>(b.p), version >= Biff8 ? 20 : 16);
    return;
  case 0x041E: {
    // BIFF5+ formats carry their own index word at 0; BIFF2-4 ones are numbered by order and mark
    // the mapping stale.
    const int index = version < Biff5Plain ? int(masks.size()) : b.w(0);
    formatsDirty = version < Biff5Plain;
    masks.emplace_back(version >= Biff8 ? text(b, 2, true) : text(b, 2, false), index);
    return;
  }
  case 0x00FC:
    sstRecord(b);
    return;
  case 0x0200:
    if (version >= Biff8) {
      // BIFF8 rows are 32-bit and are clamped to 1 << 20 before the conversion to int.
      dimRow1 = int(std::min<quint32>(b.dw(0), 1u << 20));
      dimRow2 = int(std::min<quint32>(b.dw(4), 1u << 20));
      dimCol1 = b.w(8);
      dimCol2 = b.w(10);
    } else {
      dimRow1 = b.w(0);
      dimRow2 = b.w(2);
      dimCol1 = b.w(4);
      dimCol2 = b.w(6);
    }
    return;
  default:
    break;
  }
  // Outside the delivered worksheet, cell records reach only OnUnhandled.
  if (!reading) {
    if (q.OnUnhandled)
      q.OnUnhandled(id, b.len, b.p);
    return;
  }
  switch (id) {
  case 0x0001: // BIFF2 BLANK
    if (q.OnBlankCell)
      q.OnBlankCell(b.w(2), b.w(0), -1);
    return;
  case 0x0002:
    // BIFF2 integer cell: XF in the low 6 bits of byte 4, unsigned value word at 7.
    numberCell(b.w(2), b.w(0), b.b(4) & 0x3F, b.w(7), false);
    return;
  case 0x0003:
    numberCell(b.w(2), b.w(0), b.b(4) & 0x3F, b.d(7), false);
    return;
  case 0x0004: {
    // BIFF2 label: length byte at 7, codepage text at 8, no XF.
    const int n = b.b(7);
    b.need(8, n);
    stringCell(b.w(2), b.w(0), -1, bytesText(b.p + 8, n), false);
    return;
  }
  case 0x0005: // BIFF2 BOOLERR
    // A non-zero byte 8 means byte 7 is an error code; otherwise byte 7 is the boolean.
    if (b.b(8))
      errorCell(b.w(2), b.w(0), -1, b.b(7), false);
    else
      boolCell(b.w(2), b.w(0), -1, b.b(7) != 0, false);
    return;
  case 0x0006:
    // BIFF2 layout: token length byte at 16, tokens at 17, result at 7, and special when bytes 13
    // and 14 are 0xFF. OnFormulaCell fires before the value callback, which may consume a
    // following string record.
    if (version == Biff2) {
      const int col = b.w(2), row = b.w(0);
      const int len = b.b(16);
      b.need(17, len);
      formula(col, row, -1, b.p + 17, len, b.p + b.len);
      formulaResult(col, row, b.b(4) & 0x3F, b, 7, b.b(13) == 0xFF && b.b(14) == 0xFF, 7);
    } else {
      // BIFF5+ layout: token length word at 20, tokens at 22, result at 6, and special when the
      // word at 12 is 0xFFFF.
      const int col = b.w(2), row = b.w(0), xf = xfOf(b);
      const int len = b.w(20);
      b.need(22, len);
      formula(col, row, xf, b.p + 22, len, b.p + b.len);
      formulaResult(col, row, xf, b, 6, b.w(12) == 0xFFFF, 6);
    }
    return;
  case 0x0206: case 0x0406: {
    // BIFF3/4 layout: token length word at 16, tokens at 18, result at 6.
    const int col = b.w(2), row = b.w(0), xf = xfOf(b);
    const int len = b.w(16);
    b.need(18, len);
    formula(col, row, xf, b.p + 18, len, b.p + b.len);
    formulaResult(col, row, xf, b, 6, b.b(12) == 0xFF && b.b(13) == 0xFF, 6);
    return;
  }
  case 0x007D:
    // Passes the first and last column words, then the word at 6 before the word at 4.
    if (q.OnCol)
      q.OnCol(b.w(0), b.w(2), b.w(6), b.w(4));
    return;
  case 0x007E: case 0x027E:
    rk(b.w(2), b.w(0), xfOf(b), b.dw(6));
    return;
  case 0x00BC: case 0x04BC: {
    // Range rows are the words at 0 and 2, columns the bytes at 4 and 5; tokens follow their
    // length word at 8.
    const int r1 = b.w(0), c1 = b.b(4);
    int r2 = b.w(2), c2 = b.b(5);
    const int len = b.w(8);
    b.need(10, len);
    // The end is clamped to the worksheet dimensions, but never below the start. Example: r1 5, r2
    // 100, dimRow2 20 gives r2 = min(100, max(20, 5)) = 20.
    r2 = std::min(r2, std::max(dimRow2, r1));
    c2 = std::min(c2, std::max(dimCol2, c1));
    if (q.MaxRow >= 0)
      r2 = std::min(r2, q.MaxRow);
    if (q.MaxCol >= 0)
      c2 = std::min(c2, q.MaxCol);
    if (!q.OnFormulaCell)
      return;
    // Tokens are rendered once per cell, so relative offset references resolve against each cell's
    // own row and column.
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c)
        q.OnFormulaCell(c, r, q.FormulaText(b.p + 10, len, r, c, b.p + b.len));
    return;
  }
  case 0x00BD: {
    const int row = b.w(0), col = b.w(2);
    // After the row and first-column words, each cell takes 6 bytes (XF word and RK dword), and a
    // 2-byte last-column word ends the record; len 24 gives 3 cells.
    const int n = (b.len - 6) / 6;
    for (int i = 0; i < n; ++i)
      rk(col + i, row, b.w(4 + 6 * i), b.dw(6 + 6 * i));
    return;
  }
  case 0x00BE: {
    const int row = b.w(0), col = b.w(2);
    // One XF word per cell between the 4-byte head and the 2-byte tail; len 12 gives 3 cells.
    const int n = b.len / 2 - 3;
    for (int i = 0; i < n && q.OnBlankCell; ++i)
      q.OnBlankCell(col + i, row, b.w(4 + 2 * i));
    return;
  }
  case 0x00D6: {
    const int row = b.w(0), col = b.w(2), xf = xfOf(b);
    int next = 0;
    const QString s = text(b, 6, true, &next);
    if (q.OnRichCell) {
      QList<TXLSFormatRun> runs;
      // The run count is a byte just after the text, followed by byte pairs; a missing count means
      // no runs.
      const int n = b.has(next, 1) ? b.b(next) : 0;
      for (int i = 0; i < n && b.has(next + 1 + 2 * i, 2); ++i)
        runs.append({b.b(next + 1 + 2 * i), b.b(next + 2 + 2 * i)});
      q.OnRichCell(col, row, xf, s, runs);
    } else {
      stringCell(col, row, xf, s, false);
    }
    return;
  }
  case 0x00FD: {
    const int row = b.w(0), col = b.w(2), xf = xfOf(b);
    const quint32 i = b.dw(6);
    // sstStart has one more entry than there are strings, so with 4 boundaries indexes 0 to 2 are
    // valid.
    if (sstStart.empty() || i >= sstStart.size() - 1)
      throw XLSError(QStringLiteral("String index out of range"));
    // Copies the slice of the shared buffer between the string's two boundaries.
    const QString text(sstText.constData() + sstStart[i], qsizetype(sstStart[i + 1] - sstStart[i]));
    // Runs are looked up only when OnRichCell is set; otherwise a rich string arrives as plain
    // text.
    const auto runs = q.OnRichCell ? sstRuns.constFind(i) : sstRuns.constEnd();
    if (runs != sstRuns.constEnd())
      q.OnRichCell(col, row, xf, text, *runs);
    else
      stringCell(col, row, xf, text, false);
    return;
  }
  case 0x0201:
    if (q.OnBlankCell)
      q.OnBlankCell(b.w(2), b.w(0), xfOf(b));
    return;
  case 0x0203:
    numberCell(b.w(2), b.w(0), xfOf(b), b.d(6), false);
    return;
  case 0x0204:
    stringCell(b.w(2), b.w(0), xfOf(b), text(b, 6, true), false);
    return;
  case 0x0205:
    // A non-zero byte 7 makes byte 6 an error code; otherwise byte 6 is the boolean.
    if (b.b(7))
      errorCell(b.w(2), b.w(0), xfOf(b), b.b(6), false);
    else
      boolCell(b.w(2), b.w(0), xfOf(b), b.b(6) != 0, false);
    return;
  case 0x0208:
    if (q.OnRow) {
      const int flags = b.w(12);
      const int h = b.w(6);
      // Passes row, first column and last column minus one. When flag 0x80 is set, the low 12 bits
      // of the word at 14 go as the XF, otherwise -1. Height is -1 when its bit 15 is set.
      q.OnRow(b.w(0), b.w(2), b.w(4) - 1, flags & 0x80 ? (b.w(14) & 0x0FFF) : -1, h & 0x8000 ? -1 : h);
    }
    return;
  default:
    if (q.OnUnhandled)
      q.OnUnhandled(id, b.len, b.p);
  }
}

// Defined here, where Impl is complete, as the unique_ptr member requires.
TXLSRead::TXLSRead() = default;
TXLSRead::~TXLSRead() = default;

void TXLSRead::ReadWorkbook() {
  // A call made while a read is in progress returns without doing anything.
  if (m_reading)
    return;
  if (FileName.trimmed().isEmpty())
    throw XLSError(QStringLiteral("Filename is missing"));
  QFile f(FileName);
  if (!QFileInfo(FileName).isFile() || !f.open(QIODevice::ReadOnly))
    throw XLSError(QStringLiteral("Can not open file ") + FileName);
  // peek does not consume, so readAll still includes the first bytes that were checked.
  if (!CompoundFile::HasSignature(f.peek(8))) {
    readBytes(f.readAll(), nullptr);
    return;
  }
  // the container is read from disk: only the workbook stream is held in memory
  f.close();
  CompoundFile cf;
  QString err;
  if (!cf.openFile(FileName, &err))
    throw XLSError(err);
  readBytes({}, &cf);
}

void TXLSRead::ReadWorkbookData(const QByteArray &fileBytes) {
  if (m_reading)
    return;
  if (!CompoundFile::HasSignature(fileBytes)) {
    readBytes(fileBytes, nullptr);
    return;
  }
  CompoundFile cf;
  QString err;
  if (!cf.open(fileBytes, &err))
    throw XLSError(err);
  readBytes({}, &cf);
}

// The guard clears m_reading on every exit, exceptions included. A fresh Impl drops all tables
// from the previous workbook, so the queries always describe the last read.
void TXLSRead::readBytes(const QByteArray &fileBytes, const CompoundFile *storage) {
  m_reading = true;
  struct Guard {
    bool &flag;
    ~Guard() { flag = false; }
  } guard{m_reading};
  d = std::make_unique<Impl>(*this);
  m_fileVersion = 0;
  m_1904 = false;
  Impl &s = *d;
  if (storage) {
    // Looks for a root stream named "Workbook" or "Book".
    auto stream = storage->readRootStream({QStringLiteral("Workbook"), QStringLiteral("Book")});
    if (!stream)
      throw XLSError(QStringLiteral("File is not a Excel Workbook"));
    s.stream = std::move(*stream);
    s.storage = true;
    // Provisional until the first BOF sets the real version.
    s.version = Biff5;
  } else {
    // A plain file must begin with one of the four BOF ids.
    if (fileBytes.size() < 4 || uchar(fileBytes[0]) != 0x09)
      throw XLSError(QStringLiteral("File is not a Excel file"));
    const int id = u16(reinterpret_cast<const uchar *>(fileBytes.constData()));
    if (id != 0x0009 && id != 0x0209 && id != 0x0409 && id != 0x0809)
      throw XLSError(QStringLiteral("File is not a Excel file"));
    s.stream = fileBytes;
    s.version = id == 0x0009 ? Biff2 : id == 0x0209 ? Biff3 : id == 0x0409 ? Biff4 : Biff5Plain;
  }
  s.fonts.clear();
  s.run();
  if (OnProgress)
    OnProgress(100);
  // Colours are resolved after the whole stream because the palette record may follow the fonts;
  // 0xFF000000 makes them opaque.
  for (TXLSFont &f : s.fonts)
    f.color = 0xFF000000 | s.paletteColor(f.colorIndex);
}

QStringList TXLSRead::SheetNames() const {
  QStringList out;
  // Empty before any read, and for files without a sheet list.
  if (d)
    for (const auto &s : d->sheets)
      out << s.name;
  return out;
}

// The file name without its last suffix; "report.v2.xls" gives "report.v2".
QString TXLSRead::PlainSheetName() const { return QFileInfo(FileName).completeBaseName(); }

quint32 TXLSRead::CellColor(int xf) const {
  // 0xFFFFFFFF means no colour information (no read, pre-BIFF5 file, or negative XF).
  if (!d || m_fileVersion < Biff5Plain || xf < 0)
    return 0xFFFFFFFF;
  if (xf >= int(d->xfs.size()))
    throw XLSError(QStringLiteral("Format index out of range (%1)").arg(xf));
  // The colour index is the low 7 bits of the word at 18 (BIFF8) or 8 (BIFF5).
  const int index = m_fileVersion >= Biff8 ? d->xfWord(xf, 18) & 0x7F : (d->xfWord(xf, 8) & 0x7F);
  return 0xFF000000 | d->paletteColor(index);
}

TXLSFont TXLSRead::CellFont(int xf) const {
  if (!d || m_fileVersion < Biff5Plain || xf < 0)
    return d ? d->defaultFont : TXLSFont{};
  d->checkXf(xf);
  const int f = d->xfWord(xf, 0);
  if (f < 0 || size_t(f) >= d->fonts.size())
    throw XLSError(QStringLiteral("Font index out of range"));
  return d->fonts[size_t(f)];
}

int TXLSRead::CellAlignment(int xf) const {
  if (!d || m_fileVersion < Biff5Plain || xf < 0)
    return 0;
  d->checkXf(xf);
  // Low 3 bits of XF byte 6.
  return d->xfByte(xf, 6) & 0x07;
}

int TXLSRead::CellBorder(int xf, int side) const {
  if (!d || m_fileVersion < Biff5Plain || xf < 0)
    return 0;
  d->checkXf(xf);
  // BIFF8 keeps 4-bit styles: sides 0 to 3 use bits 0-3, 8-11, 4-7 and 12-15 of the word at 10,
  // and side 4 uses bits 21-24 of the dword at 14. Word 0x1234 gives sides 0 to 3 = 4, 2, 3, 1.
  if (m_fileVersion >= Biff8) {
    const int w = d->xfWord(xf, 10);
    switch (side) {
    case 0: return w & 0xF;
    case 1: return (w >> 8) & 0xF;
    case 2: return (w >> 4) & 0xF;
    case 3: return (w >> 12) & 0xF;
    case 4: return int((u32(reinterpret_cast<const uchar *>(d->xfs[size_t(xf)].constData()) + 14) >> 21) & 0xF);
    default: return 0;
    }
  }
  // Older XFs keep 3-bit styles in the words at 12 and 10.
  const int w12 = d->xfWord(xf, 12), w10 = d->xfWord(xf, 10);
  switch (side) {
  case 0: return (w12 >> 3) & 7;
  case 1: return w12 & 7;
  case 2: return (w12 >> 6) & 7;
  case 3: return (w10 >> 6) & 7;
  default: return 0;
  }
}

bool TXLSRead::IsDateFormat(int xf) const {
  if (!d || xf < 0)
    return false;
  if (d->formatsDirty)
    d->remapFormats();
  // Pre-BIFF5 indexes outside the table answer false; BIFF5+ ones throw.
  if (m_fileVersion < Biff5Plain)
    return size_t(xf) < d->xfIsDate.size() && d->xfIsDate[size_t(xf)];
  d->checkXf(xf);
  return size_t(xf) < d->xfIsDate.size() ? d->xfIsDate[size_t(xf)] : false;
}

QString TXLSRead::FormatValue(int xf, double x) const {
  if (!d || xf < 0)
    return GeneralNumberText(x, Locale);
  if (d->formatsDirty)
    d->remapFormats();
  if (m_fileVersion < Biff5Plain) {
    // A mask taken from the file wins; pre-BIFF5 files otherwise show the general number text.
    if (size_t(xf) < d->xfMask.size() && d->xfMask[size_t(xf)] >= 0)
      return d->masks[size_t(d->xfMask[size_t(xf)])].Format(x, Locale);
    return GeneralNumberText(x, Locale);
  }
  d->checkXf(xf);
  if (size_t(xf) < d->xfMask.size() && d->xfMask[size_t(xf)] >= 0)
    return d->masks[size_t(d->xfMask[size_t(xf)])].Format(x, Locale);
  // For BIFF5+, the XF's format index selects a built-in format when no file mask matched.
  const int index = d->xfWord(xf, 2);
  const QLocale &L = Locale;
  auto mask = [&](const char *m) { return TExcelMask(QString::fromLatin1(m)).Format(x, L); };
  auto dateTime = [&](double v) {
    // Serials count days from 1899-12-30. Rounded milliseconds that reach a whole day carry into
    // the date. Example: 1.5 gives 1899-12-31 12:00.
    const double days = std::floor(v);
    const qint64 ms = qint64(std::llround((v - days) * 86400000.0));
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(days) + ms / 86400000), QTime(0, 0).addMSecs(int(ms % 86400000)));
  };
  auto timeText = [&](double v) {
    // Drops the time-zone letter 't' from the locale's long time format and collapses the double
    // space it leaves.
    QString f = L.timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t')).replace(QLatin1String("  "), QLatin1String(" "));
    return L.toString(dateTime(v).time(), f.trimmed());
  };
  // For a value of magnitude 1e8 or more, or NaN, which fails the comparison, these date formats
  // fall back to the general number text.
  if ((index == 14 || index == 21 || index == 22) && !(std::fabs(x) < 1e8)) // no calendar day
    return GeneralNumberText(x, L);
  switch (index) {
  case 1: return mask("0");
  case 2: return mask("0.00");
  case 3: return mask("#,##0");
  case 4: return mask("#,##0.00");
  case 5: case 6: return mask("\" $\"#,##0\" \";\"($\"#,##0\")\"");
  case 7: case 8: return mask("\" $\"#,##0.00\" \";\"($\"#,##0.00\")\"");
  case 9: return mask("0%");
  case 10: return mask("0.00%");
  case 11: return mask("0.00E+00");
  case 14: return L.toString(dateTime(x).date(), QLocale::ShortFormat);
  case 15: return mask("d\"-\"mmmm\"-\"yy");
  case 16: return mask("d\"-\"mmmm");
  case 17: return mask("mmmm\"-\"yy");
  case 18: return mask("h:mm AM/PM");
  case 19: return mask("h:mm:ss AM/PM");
  case 20: return mask("h:mm");
  case 21: return timeText(x);
  case 22: return L.toString(dateTime(x).date(), QLocale::ShortFormat) + QLatin1Char(' ') + timeText(x);
  case 37: case 38: return mask("\" \"#,##0\" \";\"(\"#,##0\")\"");
  case 39: case 40: return mask("\" \"#,##0.00\" \";\"(\"#,##0.00\")\"");
  case 41: return mask("\" \"#,##0\" \";\"(\"#,##0\")\";\" - \"");
  case 42: return mask("\" $ \"#,##0\" \";\"$ (\"#,##0\")\";\" $ - \"");
  case 43: return mask("\" \"#,##0.00\" \";\"(\"#,##0.00\")\";\" -   \"");
  case 44: return mask("\" $ \"#,##0.00\" \";\" $ (\"#,##0.00\")\";\" $ -   \"");
  case 45: case 47: return mask("mm:ss");
  // Whole elapsed hours come from truncating x * 24 (1.25 gives 30), followed by the mask's
  // minutes and seconds.
  case 46: return QString::number(qint64(x * 24)) + mask(":mm:ss");
  case 48: return mask("##0.0E+0");
  default: return GeneralNumberText(x, L);
  }
}

bool TXLSRead::IsGeneralFormat(int xf) const {
  if (!d || xf < 0)
    return true;
  if (d->formatsDirty)
    d->remapFormats();
  if (size_t(xf) < d->xfMask.size() && d->xfMask[size_t(xf)] >= 0)
    return false;
  if (m_fileVersion < Biff5Plain)
    return true;
  // True only for indexes without a built-in case in FormatValue; an XF outside the table answers
  // false and leaves the error to FormatValue.
  if (size_t(xf) >= d->xfs.size())
    return false; // FormatValue reports it
  const int index = d->xfWord(xf, 2);
  return !((index >= 1 && index <= 11) || (index >= 14 && index <= 22) || (index >= 37 && index <= 48));
}

QString TXLSRead::ErrorText(int code) {
  switch (code) {
  case 0: return QStringLiteral("#NULL!");
  case 7: return QStringLiteral("#DIV/0!");
  case 15: return QStringLiteral("#VALUE!");
  case 23: return QStringLiteral("#REF!");
  case 29: return QStringLiteral("#NAME?");
  case 36: return QStringLiteral("#NUM!");
  case 42: return QStringLiteral("#N/A");
  default: return QStringLiteral("#???");
  }
}

double TXLSRead::RKValue(quint32 rk) {
  double v;
  // Bit 1 marks a 30-bit signed integer, shifted arithmetically; otherwise the top 30 bits are the
  // high half of a double whose low half is zero. Bit 0 divides by 100. Examples: 0x192 gives 100,
  // 0x193 gives 1, and 0x3FF00000 gives 1.0.
  if (rk & 2) {
    v = double(qint32(rk) >> 2);
  } else {
    const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return rk & 1 ? v / 100 : v;
}

QString TXLSRead::CellName(int col, int row, bool absCol, bool absRow) {
  QString s;
  if (absCol)
    s += QLatin1Char('$');
  // Two-letter columns are built from col / 26 and col % 26, so col 27 gives "AB"; CellName(27, 4,
  // true, false) gives "$AB5".
  if (col < 26)
    s += QChar(u'A' + col);
  else
    s += QChar(u'A' + col / 26 - 1) + QString(QChar(u'A' + col % 26));
  if (absRow)
    s += QLatin1Char('$');
  return s + QString::number(row + 1);
}

} // namespace tarnwick::spreadsheet

namespace tarnwick::spreadsheet {

namespace {
// Texts for binary operator tokens 0x03 to 0x0E, in token order.
const char *const kOperators[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>"};
}

// Evaluates the RPN tokens on a string stack and returns the top. It uses the version of the last
// read, or BIFF8 before any read. An unknown or truncated token pushes "Unknown ptg[..]" and ends
// decoding, and an empty result gives "[ERROR]".
QString TXLSRead::FormulaText(const uchar *tokens, int length, int baseRow, int baseCol, const uchar *end) const {
  const int ver = d ? d->version : Biff8;
  const bool b8 = ver >= Biff8;
  const bool b5 = ver >= Biff5Plain;
  const QString sep = FuncArgSeparator;
  QStringList stack;
  const uchar *p = tokens;
  const uchar *const stop = tokens + std::max(0, length);
  // Array constants sit after the tokens, up to end, and each array token consumes the next block
  // in order.
  const uchar *array = stop; // array constants follow the tokens
  const uchar *const arrayEnd = end ? end : stop;
  bool externFlag = false;
  auto has = [&](int n) { return p + n <= stop; };
  // An operator with too few operands gets a placeholder operand.
  auto pop = [&]() -> QString { return stack.isEmpty() ? QStringLiteral("<Val missing>") : stack.takeLast(); };
  // relative is true only for the offset tokens of shared formulas, whose row and column are
  // signed offsets from the base cell. BIFF8 has a 16-bit row; older versions have 14 bits
  // sign-extended. Example: baseRow 10 with row 0xFFFF gives 9.
  auto ref = [&](int row, int colWord, bool relative) {
    // BIFF8: flags in the column word; earlier: in the row word (col is a byte)
    int col, r;
    bool colRel, rowRel;
    if (b8) {
      colRel = colWord & 0x4000;
      rowRel = colWord & 0x8000;
      col = colWord & 0xFF;
      r = row;
      if (relative) {
        if (rowRel) r = baseRow + qint16(row);
        if (colRel) col = baseCol + qint8(colWord & 0xFF);
      }
    } else {
      colRel = row & 0x4000;
      rowRel = row & 0x8000;
      r = row & 0x3FFF;
      col = colWord & 0xFF;
      if (relative) {
        if (rowRel) r = baseRow + (int(r << 18) >> 18);
        if (colRel) col = baseCol + qint8(colWord & 0xFF);
      }
    }
    // Negative results wrap into the sheet's range, so -1 becomes row 65535 in BIFF8 or column
    // 255.
    if (r < 0) r += b8 ? 65536 : 16384;
    if (col < 0) col += 256;
    return CellName(col & 0xFF, r, !colRel, !rowRel);
  };
  auto sheetName = [&](int tab) -> QString {
    if (d && tab >= 0 && size_t(tab) < d->sheets.size())
      return d->sheets[size_t(tab)].name;
    return QStringLiteral("<??? Ref3d>");
  };
  auto prefix3d = [&](int &consumed) -> QString {
    if (b8) {
      if (!has(3)) return {};
      const int ixti = u16(p + 1);
      consumed = 2;
      const int tab = d && size_t(ixti) < d->externSheetTab.size() ? d->externSheetTab[size_t(ixti)] : ixti;
      return sheetName(tab);
    }
    if (!has(15)) return {};
    const int ixals = qint16(u16(p + 1));
    const int first = u16(p + 11), last = u16(p + 13);
    consumed = 14;
    if (ixals > 0)
      return QStringLiteral("[EXTERN ???]:");
    if (first == 0xFFFF)
      return QStringLiteral("[DELETED]");
    return first == last ? sheetName(first) : sheetName(first) + QLatin1Char(':') + sheetName(last);
  };
  while (p < stop) {
    const int tok = *p;
    // Folds the operand class bits of tokens 0x20 and above onto the 0x2x form, so 0x44 and 0x64
    // both become 0x24.
    const int base = tok >= 0x20 ? ((tok & 0x1F) | 0x20) : tok;
    if (tok == 0x00)
      break;
    if (tok == 0x01) {
      stack << QStringLiteral("<Shared>");
      break;
    }
    if (tok >= 0x03 && tok <= 0x0E) {
      // The right operand is popped first; no parentheses are added, as those come only from token
      // 0x15.
      const QString right = pop(), left = pop();
      stack << left + QLatin1String(kOperators[tok - 3]) + right;
      ++p;
      continue;
    }
    bool ok = true;
    switch (base) {
    // Unary plus is dropped and only its byte skipped.
    case 0x12: p += 1; break;
    case 0x13: stack << QLatin1Char('-') + pop(); p += 1; break;
    case 0x14: stack << pop() + QLatin1Char('%'); p += 1; break;
    case 0x15: stack << QLatin1Char('(') + pop() + QLatin1Char(')'); p += 1; break;
    // A missing argument shows as an empty text.
    case 0x16: stack << QString(); p += 1; break;
    case 0x17: {
      if (!has(2)) { ok = false; break; }
      // Length byte at 1; BIFF8 adds an option byte selecting 2-byte characters.
      const int n = p[1];
      if (b8) {
        if (!has(3)) { ok = false; break; }
        const bool wide = p[2] & 1;
        const int bytes = wide ? 2 * n : n;
        if (!has(3 + bytes)) { ok = false; break; }
        stack << QLatin1Char('"') + (wide ? utf16(p + 3, n) : latin1(p + 3, n)) + QLatin1Char('"');
        p += 3 + bytes;
      } else {
        if (!has(2 + n)) { ok = false; break; }
        stack << QLatin1Char('"') + (d ? d->bytesText(p + 2, n) : latin1(p + 2, n)) + QLatin1Char('"');
        p += 2 + n;
      }
      break;
    }
    case 0x19: {
      const int size = ver == Biff2 ? 3 : 4;
      if (!has(size)) { ok = false; break; }
      const int opts = p[1];
      const int data = ver == Biff2 ? p[2] : u16(p + 2);
      p += size;
      // A choose attribute skips its jump table of (data + 1) offsets, one byte each in BIFF2 and
      // two otherwise; a sum attribute wraps the top operand in SUM(); other attributes only
      // advance.
      if (opts & 0x04) { // choose: jump table
        const int n = (data + 1) * (ver == Biff2 ? 1 : 2);
        if (!has(n)) { ok = false; break; }
        p += n;
      } else if (opts & 0x10) {
        stack << QStringLiteral("SUM(") + pop() + QLatin1Char(')');
      }
      break;
    }
    // Sets the flag that makes later name tokens in pre-BIFF5 files read the external name list.
    case 0x1A: externFlag = true; p += ver == Biff2 ? 2 : 11; break;
    case 0x1B: externFlag = false; p += 1; break;
    case 0x1C:
      if (!has(2)) { ok = false; break; }
      stack << ErrorText(p[1]); p += 2; break;
    case 0x1D:
      if (!has(2)) { ok = false; break; }
      stack << (p[1] ? StrTRUE : StrFALSE); p += 2; break;
    case 0x1E:
      if (!has(3)) { ok = false; break; }
      stack << QString::number(u16(p + 1)); p += 3; break;
    case 0x1F:
      if (!has(9)) { ok = false; break; }
      stack << GeneralNumberText(f64(p + 1), Locale); p += 9; break;
    case 0x20: {
      // Skips the token body, then reads from the array block: columns as byte + 1, rows as word +
      // 1. Items are joined by FuncArgSeparator and rows by '|'. An unknown element pushes a
      // message and stops decoding.
      p += ver == Biff2 ? 7 : 8;
      auto arrHas = [&](int n) { return array + n <= arrayEnd; };
      if (p > stop || !arrHas(b8 ? 3 : 3)) { ok = false; break; }
      const int cols = array[0] + 1;
      const int rows = b8 ? u16(array + 1) + 1 : u16(array + 1) + 1;
      array += 3;
      QStringList rowTexts;
      bool bad = false;
      for (int r = 0; r < rows && !bad; ++r) {
        QStringList items;
        for (int c = 0; c < cols && !bad; ++c) {
          if (!arrHas(1)) { bad = true; break; }
          const int kind = *array++;
          if (kind == 0x01 && arrHas(8)) {
            items << GeneralNumberText(f64(array), Locale);
            array += 8;
          } else if (kind == 0x02 && b8 && arrHas(3)) {
            const int n = u16(array);
            const bool wide = array[2] & 1;
            if (!arrHas(3 + (wide ? 2 * n : n))) { bad = true; break; }
            items << QLatin1Char('"') + (wide ? utf16(array + 3, n) : latin1(array + 3, n)) + QLatin1Char('"');
            array += 3 + (wide ? 2 * n : n);
          } else if (kind == 0x02 && !b8 && arrHas(1) && arrHas(1 + array[0])) {
            const int n = array[0];
            items << QLatin1Char('"') + latin1(array + 1, n) + QLatin1Char('"');
            array += 1 + n;
          } else {
            stack << QStringLiteral("Bad element ID#%1 in array").arg(kind);
            bad = true;
          }
        }
        rowTexts << items.join(sep);
      }
      if (!bad)
        stack << QLatin1Char('{') + rowTexts.join(QLatin1Char('|')) + QLatin1Char('}');
      else
        p = stop;
      break;
    }
    case 0x21: case 0x22: {
      const bool var = base == 0x22;
      const bool wideIndex = ver >= Biff4;
      const int size = 1 + (var ? 1 : 0) + (wideIndex ? 2 : 1);
      if (!has(size)) { ok = false; break; }
      // Fixed-argument functions take their count from the function table. An unknown fixed
      // function within table range shows as "?<n>?(x)" with one popped operand. The add-in index
      // uses its first argument as the function name.
      int argc = var ? (p[1] & 0x7F) : 0;
      const int index = wideIndex ? (u16(p + 1 + (var ? 1 : 0)) & 0x7FFF) : p[1 + (var ? 1 : 0)];
      p += size;
      const BuiltinFunction *fn = FunctionAt(index);
      if (!var)
        argc = fn && fn->argCount >= 0 ? fn->argCount : 1;
      if (!fn && index < kFunctionCount && index != kAddInFunction && !var) { // unknown fixed-count function
        stack << QStringLiteral("?<%1>?(").arg(index) + pop() + QLatin1Char(')');
        break;
      }
      QStringList args;
      for (int i = 0; i < argc; ++i)
        args.prepend(pop());
      QString name;
      if (index == kAddInFunction && !args.isEmpty())
        name = args.takeFirst();
      else if (fn)
        name = QString::fromLatin1(fn->name);
      else {
        stack << QStringLiteral("?<%1>?(").arg(index) + args.join(sep) + QLatin1Char(')');
        break;
      }
      stack << name + QLatin1Char('(') + args.join(sep) + QLatin1Char(')');
      break;
    }
    case 0x23: {
      // Token size depends on version; the index is a byte in BIFF2 and a word otherwise.
      const int size = b8 ? 5 : b5 ? 15 : ver == Biff2 ? 2 : 3;
      if (!has(size)) { ok = false; break; }
      const int index = ver == Biff2 ? p[1] : u16(p + 1);
      const QStringList *list = d ? (!b5 && externFlag ? &d->externNames : &d->names) : nullptr;
      stack << (list && index < list->size() ? list->at(index) : QStringLiteral("<Np%1>").arg(index));
      p += size;
      break;
    }
    case 0x39: {
      const int size = b8 ? 7 : 25;
      if (!has(size)) { ok = false; break; }
      const int index = b8 ? u16(p + 3) : u16(p + 11);
      // Unresolved indexes show as "<Ep n>"-style placeholders.
      stack << (d && index < d->externNames.size() ? d->externNames.at(index) : QStringLiteral("<Ep%1>").arg(index));
      p += size;
      break;
    }
    case 0x24: case 0x2C: {
      const int size = b8 ? 5 : 4;
      if (!has(size)) { ok = false; break; }
      // Single cell references: non-offset tokens print absolute markers from the flag bits,
      // offset tokens resolve against the base cell.
      stack << ref(u16(p + 1), b8 ? u16(p + 3) : p[3], base == 0x2C);
      p += size;
      break;
    }
    case 0x25: case 0x2D: {
      const int size = b8 ? 9 : 7;
      if (!has(size)) { ok = false; break; }
      const bool rel = base == 0x2D;
      const int r1 = u16(p + 1), r2 = u16(p + 3);
      const int c1 = b8 ? u16(p + 5) : p[5], c2 = b8 ? u16(p + 7) : p[6];
      stack << ref(r1, c1, rel) + QLatin1Char(':') + ref(r2, c2, rel);
      p += size;
      break;
    }
    case 0x2A: case 0x2B: {
      const int size = base == 0x2A ? (b8 ? 5 : 4) : (b8 ? 9 : 7);
      if (!has(size)) { ok = false; break; }
      // References to deleted cells show as "#REF!" after skipping the token's bytes.
      stack << QStringLiteral("#REF!");
      p += size;
      break;
    }
    case 0x3A: case 0x3B: case 0x3C: case 0x3D: {
      // 3D references exist only from BIFF5; the deleted forms give "#REF!".
      if (!b5) { ok = false; break; }
      int consumed = 0;
      const QString sheet = prefix3d(consumed);
      const bool area = base == 0x3B || base == 0x3D;
      const int size = 1 + consumed + (area ? (b8 ? 8 : 6) : (b8 ? 4 : 3));
      if (consumed == 0 || !has(size)) { ok = false; break; }
      const uchar *q = p + 1 + consumed;
      QString text;
      if (base == 0x3A)
        text = ref(u16(q), b8 ? u16(q + 2) : q[2], false);
      else if (base == 0x3B)
        text = ref(u16(q), b8 ? u16(q + 4) : q[4], false) + QLatin1Char(':') +
               ref(u16(q + 2), b8 ? u16(q + 6) : q[5], false);
      else
        text = QStringLiteral("#REF!");
      // A prefix already ending in ':' (the external form) gets no '!'.
      stack << (sheet.endsWith(QLatin1Char(':')) ? sheet : sheet + QLatin1Char('!')) + text;
      p += size;
      break;
    }
    default:
      ok = false;
    }
    if (!ok) {
      stack << QString::asprintf("Unknown ptg[%.2X]", tok);
      break;
    }
  }
  return stack.isEmpty() ? QStringLiteral("[ERROR]") : stack.last();
}

} // namespace tarnwick::spreadsheet
