/*
 * Extracts plain text from Word 97 and later binary documents, and passes RTF files through
 * unchanged. ConvertWordBytes opens the compound file and reads the WordDocument stream and both
 * table streams. WordDocumentText then parses the FIB, picks the table stream the FIB names, reads
 * the piece table and concatenates each piece's text up to ccpText. Table row ends come from the
 * paragraph properties (TRowEnds) or, failing that, from consecutive cell marks. PlainText then
 * turns Word's control characters into tabs and newlines. Each failure is reported as a message in
 * TWordConversion::error, with kind left at its default.
 */
#include "previews/word/core/WordImport.h"

#include "previews/spreadsheet/CompoundFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <set>
#include <vector>

namespace tarnwick::word {

namespace {

constexpr quint16 kWordIdent = 0xA5EC;
constexpr quint16 kFirstWord97Fib = 0x00C1;
constexpr int kFibBaseSize = 32;
constexpr int kFcPapxIndex = 13;  // pair index of fcPlcfBtePapx/lcbPlcfBtePapx in FibRgFcLcb97
constexpr int kFcClxIndex = 33;   // pair index of fcClx/lcbClx
constexpr int kCcpTextIndex = 3;  // DWORD index of ccpText in FibRgLw97
// Upper bound on the piece count; a larger count is rejected as a broken table.
constexpr qint64 kMaxPieces = 1 << 20;

// These reads do no bounds check; callers compare offsets with the array size before reading.
quint16 u16(const QByteArray &b, qint64 at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray &b, qint64 at) { return qFromLittleEndian<quint32>(b.constData() + at); }

// Stores the reason when a sink is given and returns false, so callers can write `return
// fail(...)`.
bool fail(QString *error, const char *why) {
  if (error)
    *error = QString::fromLatin1(why);
  return false;
}

// Holds only the FIB fields needed here: which table stream to use, the main-text character count,
// and the offset and size of the Clx and of PlcBtePapx inside that table stream.
struct TFib {
  bool tableIs1 = false;
  quint32 ccpText = 0;
  quint32 fcClx = 0;
  quint32 lcbClx = 0;
  quint32 fcPapx = 0;
  quint32 lcbPapx = 0;
};

// FibBase, then csw/fibRgW, cslw/fibRgLw, cbRgFcLcb/fibRgFcLcb, each with its own count.
bool ReadFib(const QByteArray &doc, TFib &fib, QString *error) {
  // FibBase and the csw count after it must both be present.
  if (doc.size() < kFibBaseSize + 2)
    return fail(error, "Not a Word document");
  if (u16(doc, 0) != kWordIdent)
    return fail(error, "Not a Word document");
  if (u16(doc, 2) < kFirstWord97Fib)
    return fail(error, "Word 6/95 documents are not supported");
  const quint16 flags = u16(doc, 0x0A);
  if (flags & 0x0100)
    return fail(error, "The document is encrypted");
  // The 0x0200 flag bit selects the 1Table stream; otherwise 0Table is used.
  fib.tableIs1 = flags & 0x0200;
  qint64 at = kFibBaseSize;
  const quint16 csw = u16(doc, at);
  // Each count is followed by its array: csw 16-bit words, cslw 32-bit values, then cbRgFcLcb
  // 8-byte fc/lcb pairs. Offsets are therefore accumulated rather than fixed.
  at += 2 + qint64(csw) * 2;
  if (at + 2 > doc.size())
    return fail(error, "Broken document header");
  const quint16 cslw = u16(doc, at);
  const qint64 rgLw = at + 2;
  at = rgLw + qint64(cslw) * 4;
  // The arrays must reach ccpText and fcClx, or the fields read would fall outside them.
  if (cslw <= kCcpTextIndex || at + 2 > doc.size())
    return fail(error, "Broken document header");
  fib.ccpText = u32(doc, rgLw + kCcpTextIndex * 4);
  const quint16 cbRgFcLcb = u16(doc, at);
  const qint64 rgFcLcb = at + 2;
  if (cbRgFcLcb <= kFcClxIndex || rgFcLcb + qint64(cbRgFcLcb) * 8 > doc.size())
    return fail(error, "Broken document header");
  fib.fcClx = u32(doc, rgFcLcb + kFcClxIndex * 8);
  fib.lcbClx = u32(doc, rgFcLcb + kFcClxIndex * 8 + 4);
  fib.fcPapx = u32(doc, rgFcLcb + kFcPapxIndex * 8);
  fib.lcbPapx = u32(doc, rgFcLcb + kFcPapxIndex * 8 + 4);
  return true;
}

// Describes main-text character positions [cpStart, cpEnd) stored contiguously from byte fc.
// Compressed pieces use one byte per character, the others two.
struct TPiece {
  quint32 cpStart, cpEnd;
  quint32 fc; // byte offset in the WordDocument stream
  bool compressed;
};

// The Clx: Prc entries (0x01, size, grpprl) to skip, then one Pcdt (0x02, lcb, PlcPcd).
bool ReadPieces(const QByteArray &table, const TFib &fib, std::vector<TPiece> &pieces, QString *error) {
  // A zero lcbClx means there is no piece table. The sum is done in 64 bits so it cannot wrap.
  if (qint64(fib.fcClx) + fib.lcbClx > table.size() || fib.lcbClx == 0)
    return fail(error, "Broken piece table");
  qint64 at = fib.fcClx;
  const qint64 end = qint64(fib.fcClx) + fib.lcbClx;
  while (at < end && table.at(at) == 0x01) {
    if (at + 3 > end)
      return fail(error, "Broken piece table");
    // cbGrpprl is read as signed, and a negative size is rejected so `at` never moves backwards. A
    // Prc with cbGrpprl 6 advances `at` by 9.
    const qint16 cbGrpprl = qint16(u16(table, at + 1));
    if (cbGrpprl < 0)
      return fail(error, "Broken piece table");
    at += 3 + cbGrpprl;
  }
  if (at + 5 > end || table.at(at) != 0x02)
    return fail(error, "Broken piece table");
  const quint32 lcb = u32(table, at + 1);
  at += 5;
  // PlcPcd holds n+1 four-byte CPs followed by n eight-byte Pcds, so lcb = 12n + 4. For example,
  // lcb 28 gives n = 2.
  if (lcb < 4 || at + qint64(lcb) > end || (lcb - 4) % 12 != 0)
    return fail(error, "Broken piece table");
  const qint64 n = (lcb - 4) / 12;
  if (n > kMaxPieces)
    return fail(error, "Broken piece table");
  const qint64 pcds = at + (n + 1) * 4;
  pieces.reserve(size_t(n));
  for (qint64 i = 0; i < n; ++i) {
    // The fc field sits 2 bytes into each Pcd, and bit 30 marks compressed text. Compressed text
    // stores twice its byte offset, hence fc / 2.
    const quint32 fcRaw = u32(table, pcds + i * 8 + 2);
    const bool compressed = fcRaw & 0x40000000u;
    const quint32 fc = fcRaw & 0x3FFFFFFFu;
    pieces.push_back({u32(table, at + i * 4), u32(table, at + (i + 1) * 4), compressed ? fc / 2 : fc, compressed});
  }
  return true;
}

// Appends the characters [from, to) of one piece in raw form (Word's control codes kept).
bool AppendPiece(const QByteArray &doc, const TPiece &p, quint32 from, quint32 to, QString &out) {
  // Example: a two-byte piece at fc 1024 starting at cp 10, asked for [12, 15), reads 6 bytes from
  // byte 1028.
  const qint64 count = qint64(to) - from;
  const qint64 offset = p.fc + qint64(from - p.cpStart) * (p.compressed ? 1 : 2);
  const qint64 bytes = count * (p.compressed ? 1 : 2);
  // An empty or reversed range appends nothing and succeeds.
  if (count <= 0)
    return true;
  // A range past the end of the stream fails without appending anything.
  if (offset < 0 || offset + bytes > doc.size())
    return false;
  if (p.compressed) {
    QStringDecoder cp1252("windows-1252");
    out += cp1252(QByteArrayView(doc.constData() + offset, bytes));
  } else {
    // Two-byte text is little-endian UTF-16. On big-endian hosts only the characters just appended
    // are byte-swapped in place.
    out += QStringView(reinterpret_cast<const char16_t *>(doc.constData() + offset), count).toString();
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
      QChar *c = out.data() + out.size() - count;
      for (qint64 i = 0; i < count; ++i)
        c[i] = QChar(qbswap(c[i].unicode()));
    }
  }
  return true;
}

// The paragraph properties (PlcBtePapx and its 512-byte PapxFkp pages), asked only whether
// a paragraph ends a table row: a cell mark (0x07) that is a row's end carries sprmPFTtp.
class TRowEnds {
public:
  // PlcBtePapx holds n+1 FCs and then n page entries, so lcb = 8n + 4, and at least one page is
  // required. Any mismatch leaves the object invalid, which sends RowEndMarks to its fallback.
  TRowEnds(const QByteArray &doc, const QByteArray &table, const TFib &fib) : m_doc(doc) {
    const qint64 end = qint64(fib.fcPapx) + fib.lcbPapx;
    if (fib.lcbPapx < 12 || end > table.size() || (fib.lcbPapx - 4) % 8 != 0)
      return;
    const qint64 n = (fib.lcbPapx - 4) / 8;
    for (qint64 i = 0; i <= n; ++i)
      m_fcs.push_back(u32(table, fib.fcPapx + i * 4));
    for (qint64 i = 0; i < n; ++i)
      m_pages.push_back(u32(table, fib.fcPapx + (n + 1) * 4 + i * 4) & 0x3FFFFFu);
    m_valid = true;
  }
  bool Valid() const { return m_valid; }

  // Whether the paragraph holding the byte at `fc` of the WordDocument stream ends a row.
  bool EndsRow(quint32 fc) const {
    // Linear search for the FC range [m_fcs[k], m_fcs[k+1]) that contains fc; that range's page
    // number times 512 locates its FKP.
    std::size_t k = 0;
    while (k < m_pages.size() && !(m_fcs[k] <= fc && fc < m_fcs[k + 1]))
      ++k;
    if (k == m_pages.size())
      return false;
    const qint64 page = qint64(m_pages[k]) * kPage;
    if (page + kPage > m_doc.size())
      return false;
    // The FKP's last byte is its run count. The runs + 1 four-byte FCs and the 13-byte entries
    // must fit before that byte (17·runs + 4 ≤ 511), which allows at most 29 runs.
    const int runs = uchar(m_doc.at(page + kPage - 1));
    if (qint64(runs) * 17 + 4 > kPage - 1)
      return false;
    for (int i = 0; i < runs; ++i) {
      if (fc < u32(m_doc, page + i * 4) || fc >= u32(m_doc, page + (i + 1) * 4))
        continue;
      // The first byte of each 13-byte entry is a word offset into the page. Zero means the
      // paragraph has no PAPX, and so it does not end a row.
      const qint64 papx = page + 2 * qint64(uchar(m_doc.at(page + (runs + 1) * 4 + i * 13)));
      return papx > page && HasTtp(papx, page + kPage - 1);
    }
    return false;
  }

private:
  static constexpr qint64 kPage = 512;
  static constexpr quint16 kSprmPFTtp = 0x2417;
  static constexpr quint16 kSprmTDefTable = 0xD608;
  static constexpr quint16 kSprmPChgTabs = 0xC615;

  // PapxInFkp at `at`: a size byte (or 0 and a second one), istd, then the sprms.
  bool HasTtp(qint64 at, qint64 limit) const {
    qint64 size = uchar(m_doc.at(at));
    qint64 pos = at + 1;
    if (size == 0) {
      size = 2 * qint64(uchar(m_doc.at(pos)));
      ++pos;
    } else {
      size = 2 * size - 1;
    }
    const qint64 end = std::min(pos + size, limit);
    pos += 2; // istd
    while (pos + 2 <= end) {
      const quint16 sprm = u16(m_doc, pos);
      pos += 2;
      if (sprm == kSprmPFTtp)
        return pos < end && m_doc.at(pos) != 0;
      qint64 operand = 0;
      // The top three bits of a sprm fix its operand size; value 6 is variable-length.
      switch (sprm >> 13) {
      case 0: case 1: operand = 1; break;
      case 2: case 4: case 5: operand = 2; break;
      case 3: operand = 4; break;
      case 7: operand = 3; break;
      default: // variable: a size byte, or two for sprmTDefTable
        // A variable size byte lying past `end` sets the operand to `end`, which pushes pos past
        // the limit and ends the scan. sprmPChgTabs with size byte 255 stops the scan with no TTP
        // found.
        if (sprm == kSprmTDefTable)
          operand = pos + 2 <= end ? 1 + qint64(u16(m_doc, pos)) : end;
        else if (sprm == kSprmPChgTabs && pos < end && uchar(m_doc.at(pos)) == 255)
          return false;
        else
          operand = pos < end ? 1 + qint64(uchar(m_doc.at(pos))) : end;
        break;
      }
      pos += operand;
    }
    return false;
  }

  // Held by reference, so a TRowEnds must not outlive the WordDocument bytes it was built from.
  const QByteArray &m_doc;
  std::vector<quint32> m_fcs;
  std::vector<quint32> m_pages;
  bool m_valid = false;
};

// The indexes in `raw` of the cell marks that end a table row. Without readable paragraph
// properties a cell mark right after another one is taken as the row's end.
std::set<qsizetype> RowEndMarks(const QString &raw, const std::vector<std::pair<qsizetype, const TPiece *>> &runs,
                                const TRowEnds &rowEnds) {
  std::set<qsizetype> marks;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const qsizetype from = runs[r].first;
    const qsizetype to = r + 1 < runs.size() ? runs[r + 1].first : raw.size();
    const TPiece &p = *runs[r].second;
    for (qsizetype i = from; i < to; ++i) {
      if (raw.at(i).unicode() != 0x07)
        continue;
      // A raw index maps back to a stream byte through its piece: index from+3 in a two-byte piece
      // at fc 2048 is byte 2054. In the fallback, the marks.count test makes three marks in a row
      // end only one row, at the second mark.
      const bool ends = rowEnds.Valid() ? rowEnds.EndsRow(quint32(p.fc + qint64(i - from) * (p.compressed ? 1 : 2)))
                                        : i > 0 && raw.at(i - 1).unicode() == 0x07 && !marks.count(i - 1);
      if (ends)
        marks.insert(i);
    }
  }
  return marks;
}

// Word's control characters as plain text: paragraph, line and row ends become '\n', cell
// marks '\t', field instructions are dropped (their results stay), object anchors vanish.
QString PlainText(const QString &raw, const std::set<qsizetype> &rowEnds) {
  QString out;
  out.reserve(raw.size());
  // Open fields form a stack. 0x13 opens a field in its instruction part, 0x14 switches the
  // innermost field to its result, and 0x15 closes it. For example, 13 "PAGE" 14 "3" 15 yields
  // "3". Unmatched 0x14 and 0x15 characters are ignored.
  std::vector<bool> inInstruction; // one entry per open field
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const QChar c = raw.at(i);
    const char16_t u = c.unicode();
    if (u == 0x13) {
      inInstruction.push_back(true);
      continue;
    }
    if (u == 0x14) {
      if (!inInstruction.empty())
        inInstruction.back() = false;
      continue;
    }
    if (u == 0x15) {
      if (!inInstruction.empty())
        inInstruction.pop_back();
      continue;
    }
    if (!inInstruction.empty() && inInstruction.back())
      continue;
    switch (u) {
    case 0x0D: case 0x0B: case 0x0C: out += QLatin1Char('\n'); break;
    case 0x07: out += rowEnds.count(i) ? QLatin1Char('\n') : QLatin1Char('\t'); break;
    case 0x09: out += QLatin1Char('\t'); break;
    case 0x1E: out += QLatin1Char('-'); break;
    case 0xA0: out += QChar(0xA0); break;
    default:
      // Any other character below 0x20 is dropped.
      if (u >= 0x20)
        out += c;
      break;
    }
  }
  return out;
}

} // namespace

QString WordDocumentText(const QByteArray &wordDocument, const QByteArray &table0, const QByteArray &table1,
                         QString *error) {
  TFib fib;
  if (!ReadFib(wordDocument, fib, error))
    return {};
  // A missing table stream arrives empty and fails the piece-table size check.
  const QByteArray &table = fib.tableIs1 ? table1 : table0;
  std::vector<TPiece> pieces;
  if (!ReadPieces(table, fib, pieces, error))
    return {};
  QString raw;
  std::vector<std::pair<qsizetype, const TPiece *>> runs; // where each piece's text starts in raw
  for (const TPiece &p : pieces) {
    // Pieces are taken in table order. The loop stops at the first piece that starts at or past
    // ccpText, and the last piece is cut at ccpText. Empty pieces get no run entry.
    if (p.cpStart >= fib.ccpText)
      break;
    if (p.cpEnd <= p.cpStart)
      continue;
    runs.emplace_back(raw.size(), &p);
    if (!AppendPiece(wordDocument, p, p.cpStart, std::min(p.cpEnd, fib.ccpText), raw)) {
      fail(error, "Broken piece table");
      return {};
    }
  }
  // The TRowEnds temporary refers to wordDocument, which outlives this call.
  return PlainText(raw, RowEndMarks(raw, runs, TRowEnds(wordDocument, table, fib)));
}

TWordConversion ConvertWordBytes(const QByteArray &bytes) {
  TWordConversion result;
  // RTF is returned untouched for the caller's RTF reader. Anything else must be a compound file
  // with a WordDocument stream.
  if (bytes.startsWith("{\\rtf")) {
    result.kind = TWordConversion::Rtf;
    result.rtf = bytes;
    return result;
  }
  if (!spreadsheet::CompoundFile::HasSignature(bytes)) {
    result.error = QStringLiteral("Not a Word document");
    return result;
  }
  spreadsheet::CompoundFile file;
  if (!file.open(bytes, &result.error))
    return result;
  const auto doc = file.readRootStream({QStringLiteral("WordDocument")});
  if (!doc) {
    result.error = QStringLiteral("Not a Word document");
    return result;
  }
  // A missing table stream becomes an empty array; it is rejected only if the FIB selects it.
  const QByteArray table0 = file.readRootStream({QStringLiteral("0Table")}).value_or(QByteArray());
  const QByteArray table1 = file.readRootStream({QStringLiteral("1Table")}).value_or(QByteArray());
  QString error;
  QString text = WordDocumentText(*doc, table0, table1, &error);
  // Failure is judged by a non-empty error, because an empty string is also a valid text result.
  if (!error.isEmpty()) {
    result.error = error;
    return result;
  }
  result.kind = TWordConversion::Text;
  result.text = std::move(text);
  return result;
}

TWordConversion ConvertWordFile(const QString &path) {
  QFile f(path);
  // An open failure returns the QFile error text with kind left at its default. Otherwise the
  // whole file is read into memory.
  if (!f.open(QIODevice::ReadOnly)) {
    TWordConversion result;
    result.error = f.errorString();
    return result;
  }
  return ConvertWordBytes(f.readAll());
}

} // namespace tarnwick::word
