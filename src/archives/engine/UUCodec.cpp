/*
 * Decodes and encodes uuencoded, xxencoded and base64 ("begin-base64") text sections, and splits
 * encoded text into volumes. UUDecodeAll scans for an optional "table" alphabet and a begin line,
 * then picks the body's alphabet. It decodes body lines with DecodeLine up to an "end" line and
 * records one file per begin line, with its mode, name, data and an error number. UUEncode writes
 * the matching format, optionally with a table. SplitVolumes cuts the result at line boundaries,
 * and VolumeFileName names the pieces.
 */
#include "archives/engine/UUCodec.h"

#include "archives/engine/ArcTypes.h"

#include <QFileInfo>
#include <QList>

namespace tarnwick::archives {

namespace {

const char kUUChars[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
const char kXXChars[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A reverse lookup from a character to its 6-bit value, -1 for characters outside the alphabet; it
// can be built from any 64-character string, including a table read from the input.
struct Alphabet {
  int value[256];
  explicit Alphabet(const char *chars) {
    std::fill(std::begin(value), std::end(value), -1);
    for (int i = 0; i < 64; ++i)
      value[uchar(chars[i])] = i;
  }
};

Alphabet UUAlphabet() {
  Alphabet a(kUUChars);
  a.value[uchar(' ')] = 0; // blanks stand for zero in older encoders
  return a;
}

QByteArray Trimmed(QByteArray line) {
  while (!line.isEmpty() && (line.endsWith('\r') || line.endsWith('\n')))
    line.chop(1);
  return line;
}

// Decodes one body line; false when it holds characters outside the alphabet or is short.
bool DecodeLine(const QByteArray &line, const Alphabet &a, QByteArray &out, bool &end) {
  if (line.isEmpty())
    return true;
  // The first character encodes the line's byte count; a count of 0 marks the end of the body and
  // sets `end`.
  const int n = a.value[uchar(line[0])];
  if (n < 0)
    return false;
  if (n == 0) {
    end = true;
    return true;
  }
  // Every 3 bytes take 4 characters, rounded up: a count of 45 needs 60 characters, and a count of
  // 1 needs 4.
  const int need = (n + 2) / 3 * 4;
  if (line.size() - 1 < need)
    return false;
  for (int i = 0, done = 0; done < n; i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = a.value[uchar(line[1 + i + k])];
      if (v[k] < 0)
        return false;
    }
    // Four 6-bit values make three bytes; only n bytes in total are kept, so the padding in the
    // last group is dropped.
    const uchar bytes[3] = {uchar(v[0] << 2 | v[1] >> 4), uchar(v[1] << 4 | v[2] >> 2), uchar(v[2] << 6 | v[3])};
    for (int k = 0; k < 3 && done < n; ++k, ++done)
      out.append(char(bytes[k]));
  }
  return true;
}

// Whether `line` is a whole body line in alphabet `a`: its length character fits its size.
bool FitsAlphabet(const QByteArray &line, const Alphabet &a) {
  if (line.isEmpty() || a.value[uchar(line[0])] < 0)
    return false;
  const int n = a.value[uchar(line[0])];
  const int need = (n + 2) / 3 * 4;
  // Up to two characters past the needed ones are allowed, but only the needed ones must be in the
  // alphabet.
  if (line.size() - 1 < need || line.size() - 1 > need + 2)
    return false;
  for (int i = 1; i <= need; ++i)
    if (a.value[uchar(line[i])] < 0)
      return false;
  return true;
}

// Only the first non-empty line after `from` decides. It counts as XX only when it fits the XX
// alphabet and not the UU one, since many lines fit both.
bool LooksXX(const QList<QByteArray> &lines, int from) {
  static const Alphabet uu = UUAlphabet(), xx(kXXChars);
  for (int i = from; i < lines.size(); ++i) {
    const QByteArray l = Trimmed(lines[i]);
    if (l.isEmpty())
      continue;
    return FitsAlphabet(l, xx) && !FitsAlphabet(l, uu);
  }
  return false;
}

// The body of a "begin-base64" section (uuencode -m) up to its "====" line; the index of that line.
int DecodeBase64Body(const QList<QByteArray> &lines, int from, TUUFile &f) {
  QByteArray body;
  int j = from;
  for (; j < lines.size(); ++j) {
    const QByteArray l = Trimmed(lines[j]);
    if (l == "====")
      break;
    body += l;
  }
  // Without a "====" line the error is set, but the body collected so far is still decoded, and
  // this first error is the one kept.
  if (j >= lines.size())
    f.Error = 25158;
  auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
  if (decoded)
    f.Data = std::move(decoded.decoded);
  else if (f.Error == 0)
    f.Error = 25139;
  // Returns lines.size() when no terminator was found, which ends the caller's loop.
  return j;
}

} // namespace

QVector<TUUFile> UUDecodeAll(const QByteArray &text) {
  QVector<TUUFile> files;
  const QList<QByteArray> lines = text.split('\n');
  QByteArray table;
  for (int i = 0; i < lines.size(); ++i) {
    const QByteArray line = Trimmed(lines[i]);
    if (line == "table") {
      table.clear();
      // The two lines after "table" are joined to form the alphabet; they are not skipped, and the
      // scan passes over them as ordinary lines.
      for (int k = 1; k <= 2 && i + k < lines.size(); ++k)
        table += Trimmed(lines[i + k]);
      continue;
    }
    const bool base64 = line.startsWith("begin-base64 ");
    if (!line.startsWith("begin ") && !base64)
      continue;
    TUUFile f;
    const qsizetype head = base64 ? 13 : 6;
    const QList<QByteArray> words = line.mid(head).split(' ');
    bool okMode = false;
    // The mode is read as octal and masked to permission bits, and an unparsable mode gives 0644.
    // The name is everything after the mode word and one space, so it may contain spaces.
    f.Mode = words.value(0).toUInt(&okMode, 8) & 0777;
    if (!okMode)
      f.Mode = 0644;
    f.Name = QString::fromLocal8Bit(line.mid(head + words.value(0).size() + 1));
    if (base64) {
      i = DecodeBase64Body(lines, i + 1, f);
      files.push_back(std::move(f));
      table.clear();
      continue;
    }
    // A 64-character table decides the alphabet and marks XX when it differs from the standard UU
    // one; without a table, the first body line is tested.
    f.XX = table.size() == 64 ? table != QByteArray(kUUChars) : LooksXX(lines, i + 1);
    const Alphabet a = table.size() == 64 ? Alphabet(table.constData())
                       : f.XX            ? Alphabet(kXXChars)
                                         : UUAlphabet();
    bool end = false, sawEndLine = false;
    int j = i + 1;
    for (; j < lines.size(); ++j) {
      const QByteArray body = Trimmed(lines[j]);
      if (body == "end") {
        sawEndLine = true;
        break;
      }
      // Lines after the zero-count line are skipped until "end", so trailing text does not reach
      // the data.
      if (end)
        continue;
      // Only the first error is kept; decoding goes on and appends whatever later lines give.
      if (!DecodeLine(body, a, f.Data, end) && f.Error == 0)
        f.Error = 25139;
    }
    if (!sawEndLine && f.Error == 0)
      f.Error = 25158;
    files.push_back(std::move(f));
    table.clear();
    // The outer ++i then moves past the "end" line; a missing end leaves j at lines.size() and
    // ends the scan.
    i = j;
  }
  return files;
}

QByteArray UUEncode(const QByteArray &data, const QString &name, const TUUEncodeOptions &opt) {
  const char *chars = opt.XX ? kXXChars : kUUChars;
  QByteArray out;
  // A capacity estimate: 4 characters per 3 bytes, plus a count character and a newline per
  // 45-byte line, plus room for the header.
  out.reserve(data.size() * 4 / 3 + data.size() / 45 * 2 + 128);
  if (opt.WriteTable) {
    out += "table\n";
    out += QByteArray(chars, 32) + "\n" + QByteArray(chars + 32, 32) + "\n";
  }
  out += "begin " + QByteArray::number(opt.Mode & 0777, 8) + " " + QFileInfo(name).fileName().toLocal8Bit() + "\n";
  const auto *p = reinterpret_cast<const uchar *>(data.constData());
  // Each line holds at most 45 bytes. The last group of a short line is padded with zero bytes,
  // and the line's count tells the decoder to drop them.
  for (qsizetype pos = 0; pos < data.size(); pos += 45) {
    const int n = int(std::min<qsizetype>(45, data.size() - pos));
    out += chars[n];
    for (int i = 0; i < n; i += 3) {
      const uchar b0 = p[pos + i], b1 = i + 1 < n ? p[pos + i + 1] : 0, b2 = i + 2 < n ? p[pos + i + 2] : 0;
      out += chars[b0 >> 2];
      out += chars[((b0 & 3) << 4) | (b1 >> 4)];
      out += chars[((b1 & 15) << 2) | (b2 >> 6)];
      out += chars[b2 & 63];
    }
    out += '\n';
  }
  // A line with count 0 closes the body before "end".
  out += chars[0];
  out += "\nend\n";
  return out;
}

QVector<QByteArray> SplitVolumes(const QByteArray &encoded, int kbytes) {
  // A kbytes of 0 or less means no split: a single part holds everything.
  if (kbytes <= 0)
    return {encoded};
  const qsizetype limit = qsizetype(kbytes) * 1024;
  QVector<QByteArray> parts;
  qsizetype start = 0;
  while (start < encoded.size()) {
    qsizetype end = std::min(encoded.size(), start + limit);
    if (end < encoded.size()) {
      // Each part is cut after the last newline before the limit, so no line is split; with no
      // newline in the window, the cut falls exactly at the limit. With kbytes 1, parts are at
      // most 1024 bytes.
      const qsizetype nl = encoded.lastIndexOf('\n', end - 1);
      if (nl >= start)
        end = nl + 1;
    }
    parts.push_back(encoded.mid(start, end - start));
    start = end;
  }
  return parts;
}

// Index 0 keeps the name, and later indexes are numbered from 002: "out.uue" with index 1 gives
// "out.002.uue", and "out" gives "out.002".
QString VolumeFileName(const QString &outFile, int index) {
  if (index == 0)
    return outFile;
  const QFileInfo fi(outFile);
  const QString suffix = fi.suffix();
  const QString base = suffix.isEmpty() ? outFile : outFile.left(outFile.size() - suffix.size() - 1);
  const QString number = QStringLiteral("%1").arg(index + 1, 3, 10, QLatin1Char('0'));
  return suffix.isEmpty() ? base + QLatin1Char('.') + number : base + QLatin1Char('.') + number + QLatin1Char('.') + suffix;
}

} // namespace tarnwick::archives
