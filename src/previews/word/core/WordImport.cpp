#include "previews/word/core/WordImport.h"

#include "previews/spreadsheet/CompoundFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <vector>

namespace tarnwick::word {

namespace {

constexpr quint16 kWordIdent = 0xA5EC;
constexpr quint16 kFirstWord97Fib = 0x00C1;
constexpr int kFibBaseSize = 32;
constexpr int kFcClxIndex = 33;   // pair index of fcClx/lcbClx in FibRgFcLcb97
constexpr int kCcpTextIndex = 3;  // DWORD index of ccpText in FibRgLw97
constexpr qint64 kMaxPieces = 1 << 20;

quint16 u16(const QByteArray &b, qint64 at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray &b, qint64 at) { return qFromLittleEndian<quint32>(b.constData() + at); }

bool fail(QString *error, const char *why) {
  if (error)
    *error = QString::fromLatin1(why);
  return false;
}

struct TFib {
  bool tableIs1 = false;
  quint32 ccpText = 0;
  quint32 fcClx = 0;
  quint32 lcbClx = 0;
};

// FibBase, then csw/fibRgW, cslw/fibRgLw, cbRgFcLcb/fibRgFcLcb, each with its own count.
bool ReadFib(const QByteArray &doc, TFib &fib, QString *error) {
  if (doc.size() < kFibBaseSize + 2)
    return fail(error, "Not a Word document");
  if (u16(doc, 0) != kWordIdent)
    return fail(error, "Not a Word document");
  if (u16(doc, 2) < kFirstWord97Fib)
    return fail(error, "Word 6/95 documents are not supported");
  const quint16 flags = u16(doc, 0x0A);
  if (flags & 0x0100)
    return fail(error, "The document is encrypted");
  fib.tableIs1 = flags & 0x0200;
  qint64 at = kFibBaseSize;
  const quint16 csw = u16(doc, at);
  at += 2 + qint64(csw) * 2;
  if (at + 2 > doc.size())
    return fail(error, "Broken document header");
  const quint16 cslw = u16(doc, at);
  const qint64 rgLw = at + 2;
  at = rgLw + qint64(cslw) * 4;
  if (cslw <= kCcpTextIndex || at + 2 > doc.size())
    return fail(error, "Broken document header");
  fib.ccpText = u32(doc, rgLw + kCcpTextIndex * 4);
  const quint16 cbRgFcLcb = u16(doc, at);
  const qint64 rgFcLcb = at + 2;
  if (cbRgFcLcb <= kFcClxIndex || rgFcLcb + qint64(cbRgFcLcb) * 8 > doc.size())
    return fail(error, "Broken document header");
  fib.fcClx = u32(doc, rgFcLcb + kFcClxIndex * 8);
  fib.lcbClx = u32(doc, rgFcLcb + kFcClxIndex * 8 + 4);
  return true;
}

struct TPiece {
  quint32 cpStart, cpEnd;
  quint32 fc; // byte offset in the WordDocument stream
  bool compressed;
};

// The Clx: Prc entries (0x01, size, grpprl) to skip, then one Pcdt (0x02, lcb, PlcPcd).
bool ReadPieces(const QByteArray &table, const TFib &fib, std::vector<TPiece> &pieces, QString *error) {
  if (qint64(fib.fcClx) + fib.lcbClx > table.size() || fib.lcbClx == 0)
    return fail(error, "Broken piece table");
  qint64 at = fib.fcClx;
  const qint64 end = qint64(fib.fcClx) + fib.lcbClx;
  while (at < end && table.at(at) == 0x01) {
    if (at + 3 > end)
      return fail(error, "Broken piece table");
    const qint16 cbGrpprl = qint16(u16(table, at + 1));
    if (cbGrpprl < 0)
      return fail(error, "Broken piece table");
    at += 3 + cbGrpprl;
  }
  if (at + 5 > end || table.at(at) != 0x02)
    return fail(error, "Broken piece table");
  const quint32 lcb = u32(table, at + 1);
  at += 5;
  if (lcb < 4 || at + qint64(lcb) > end || (lcb - 4) % 12 != 0)
    return fail(error, "Broken piece table");
  const qint64 n = (lcb - 4) / 12;
  if (n > kMaxPieces)
    return fail(error, "Broken piece table");
  const qint64 pcds = at + (n + 1) * 4;
  pieces.reserve(size_t(n));
  for (qint64 i = 0; i < n; ++i) {
    const quint32 fcRaw = u32(table, pcds + i * 8 + 2);
    const bool compressed = fcRaw & 0x40000000u;
    const quint32 fc = fcRaw & 0x3FFFFFFFu;
    pieces.push_back({u32(table, at + i * 4), u32(table, at + (i + 1) * 4), compressed ? fc / 2 : fc, compressed});
  }
  return true;
}

// Appends the characters [from, to) of one piece in raw form (Word's control codes kept).
bool AppendPiece(const QByteArray &doc, const TPiece &p, quint32 from, quint32 to, QString &out) {
  const qint64 count = qint64(to) - from;
  const qint64 offset = p.fc + qint64(from - p.cpStart) * (p.compressed ? 1 : 2);
  const qint64 bytes = count * (p.compressed ? 1 : 2);
  if (count <= 0)
    return true;
  if (offset < 0 || offset + bytes > doc.size())
    return false;
  if (p.compressed) {
    QStringDecoder cp1252("windows-1252");
    out += cp1252(QByteArrayView(doc.constData() + offset, bytes));
  } else {
    out += QStringView(reinterpret_cast<const char16_t *>(doc.constData() + offset), count).toString();
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
      QChar *c = out.data() + out.size() - count;
      for (qint64 i = 0; i < count; ++i)
        c[i] = QChar(qbswap(c[i].unicode()));
    }
  }
  return true;
}

// Word's control characters as plain text: paragraph and line ends become '\n', cell marks
// '\t', field instructions are dropped (their results stay), object anchors vanish.
QString PlainText(const QString &raw) {
  QString out;
  out.reserve(raw.size());
  std::vector<bool> inInstruction; // one entry per open field
  for (const QChar c : raw) {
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
    case 0x07: out += QLatin1Char('\t'); break;
    case 0x09: out += QLatin1Char('\t'); break;
    case 0x1E: out += QLatin1Char('-'); break;
    case 0xA0: out += QChar(0xA0); break;
    default:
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
  const QByteArray &table = fib.tableIs1 ? table1 : table0;
  std::vector<TPiece> pieces;
  if (!ReadPieces(table, fib, pieces, error))
    return {};
  QString raw;
  for (const TPiece &p : pieces) {
    if (p.cpStart >= fib.ccpText)
      break;
    if (p.cpEnd <= p.cpStart)
      continue;
    if (!AppendPiece(wordDocument, p, p.cpStart, std::min(p.cpEnd, fib.ccpText), raw)) {
      fail(error, "Broken piece table");
      return {};
    }
  }
  return PlainText(raw);
}

TWordConversion ConvertWordBytes(const QByteArray &bytes) {
  TWordConversion result;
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
  const QByteArray table0 = file.readRootStream({QStringLiteral("0Table")}).value_or(QByteArray());
  const QByteArray table1 = file.readRootStream({QStringLiteral("1Table")}).value_or(QByteArray());
  QString error;
  QString text = WordDocumentText(*doc, table0, table1, &error);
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
  if (!f.open(QIODevice::ReadOnly)) {
    TWordConversion result;
    result.error = f.errorString();
    return result;
  }
  return ConvertWordBytes(f.readAll());
}

} // namespace tarnwick::word
