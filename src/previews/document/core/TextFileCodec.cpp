/*
 * Converts plain-text file bytes to a QString and back, recording encoding, BOM and line endings
 * in a TTextFormat so that EncodeTextFile can rebuild the file. DecodeTextFile tries UTF-16 when a
 * UTF-16 BOM is present, then strict UTF-8, and finally a legacy code page. It then turns every
 * line break into "\n" through SplitLineEndings. EncodeTextFile restores the recorded breaks with
 * JoinLineEndings and encodes with the recorded encoding. windows-1252 uses a table built once
 * from the platform decoder when that decoder maps bytes and characters one-to-one; other code
 * pages go through QStringDecoder and QStringEncoder.
 */
#include "TextFileCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cstring>

namespace tarnwick::document {

namespace {

bool HasPrefix(const QByteArray &bytes, const char *prefix) {
  return bytes.startsWith(QByteArrayView(prefix));
}

// Decodes with `decoder`; false when the bytes are not valid in that encoding.
bool DecodeStrict(QStringDecoder &decoder, QByteArrayView bytes, QString *text) {
  *text = decoder.decode(bytes);
  return !decoder.hasError();
}

bool DecodeUtf16(const QByteArray &bytes, TTextFormat::Encoding encoding, QString *text) {
  // UTF-16 needs an even number of bytes. An odd count fails here, and DecodeTextFile then tries
  // UTF-8 and after that the legacy code page.
  if (bytes.size() % 2 != 0)
    return false;
  const bool le = encoding == TTextFormat::Utf16LE;
  // The BOM is taken off by hand: a second one is text.
  QStringDecoder decoder(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  // The caller has already checked the two-byte BOM prefix, so slicing from 2 stays in range. The
  // same slice is compared on the way back.
  if (!DecodeStrict(decoder, QByteArrayView(bytes).sliced(2), text))
    return false;
  // Whatever the decoder replaced would not come back: check the round trip.
  QStringEncoder encoder(le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
  const QByteArray back = encoder.encode(*text);
  return !encoder.hasError() && QByteArrayView(back) == QByteArrayView(bytes).sliced(2);
}

// windows-1252 as a table: every byte has a character and every character one byte, so the
// table path needs no round-trip check and no conversion library call per byte.
struct TCp1252 {
  // toUnicode maps each byte to its character. toByte has 64K entries, so any char16_t indexes it
  // directly.
  std::array<char16_t, 256> toUnicode{};
  std::array<unsigned char, 0x10000> toByte{}; // 0 = no byte (NUL itself is handled apart)
  // Stays true only when all 256 bytes decode to distinct single units. Otherwise DecodeLegacy and
  // EncodeLegacy use the conversion library instead of this table.
  bool bijective = true;

  TCp1252() {
    QStringDecoder decoder("windows-1252", QStringDecoder::Flag::Stateless);
    for (int b = 0; b < 256; ++b) {
      const char byte = char(b);
      // Without a windows-1252 codec, the table maps each byte to the code point with the same
      // number.
      const QString s = decoder.isValid() ? decoder.decode(QByteArrayView(&byte, 1))
                                          : QString(QChar(char16_t(b)));
      // Byte 0 maps to U+0000 and leaves toByte at 0, so the duplicate test skips it. A later byte
      // that decodes to anything other than one unit, or to a character already taken, stops the
      // build with bijective false.
      if (s.size() != 1 || (b > 0 && toByte[s.at(0).unicode()] != 0)) {
        bijective = false;
        return;
      }
      toUnicode[size_t(b)] = s.at(0).unicode();
      toByte[s.at(0).unicode()] = static_cast<unsigned char>(b);
    }
  }
};

const TCp1252 &Cp1252() {
  // Built on first use; C++ guarantees that the static is initialized once, even with concurrent
  // callers.
  static const TCp1252 table;
  return table;
}

bool IsCp1252(const QByteArray &codec) {
  return codec.compare("windows-1252", Qt::CaseInsensitive) == 0 ||
         codec.compare("cp1252", Qt::CaseInsensitive) == 0;
}

QString DecodeLegacy(const QByteArray &bytes, const QByteArray &codec) {
  if (IsCp1252(codec) && Cp1252().bijective) {
    // One UTF-16 unit per byte is written straight into the uninitialized buffer, and no byte can
    // fail.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const auto &table = Cp1252().toUnicode;
    for (qsizetype i = 0; i < bytes.size(); ++i)
      out[i] = table[static_cast<unsigned char>(bytes[i])];
    return text;
  }
  // An unknown codec name decodes as Latin-1.
  QStringDecoder decoder(codec.constData(), QStringDecoder::Flag::Stateless);
  if (!decoder.isValid())
    return QString::fromLatin1(bytes);
  return decoder.decode(bytes);
}

QByteArray EncodeLegacy(const QString &text, const QByteArray &codec, bool *lossy) {
  if (IsCp1252(codec) && Cp1252().bijective) {
    QByteArray out(text.size(), Qt::Uninitialized);
    const auto &table = Cp1252().toByte;
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    bool missing = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
      // A zero entry means no byte, except for U+0000 itself. A character with no entry, such as a
      // CJK ideograph, becomes '?' and sets lossy.
      const unsigned char b = table[in[i]];
      missing |= b == 0 && in[i] != 0;
      out[i] = b == 0 && in[i] != 0 ? '?' : char(b);
    }
    if (lossy)
      *lossy = missing;
    return out;
  }
  // An unknown codec falls back to a Latin-1 conversion, which is always reported as lossy.
  QStringEncoder encoder(codec.constData(), QStringEncoder::Flag::Stateless);
  if (!encoder.isValid()) {
    if (lossy)
      *lossy = true;
    return text.toLatin1();
  }
  QByteArray out = encoder.encode(text);
  if (lossy)
    *lossy = encoder.hasError();
  return out;
}

// Turns every line break of `text` into "\n" (in place) and records the endings in `format`.
void SplitLineEndings(QString &text, TTextFormat &format) {
  // These defaults, LF with no per-break list, are what text without any '\r' keeps.
  format.lineEnding = TTextFormat::LF;
  format.lineEndings.clear();
  if (!text.contains(QLatin1Char('\r')))
    return;
  // counts is indexed by the LineEnding values LF, CRLF and CR. A "\r\n" pair counts once as CRLF,
  // and the loop skips its "\n".
  qsizetype counts[3] = {0, 0, 0};
  const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (p[i] == u'\n') {
      ++counts[TTextFormat::LF];
    } else if (p[i] == u'\r') {
      const bool crlf = i + 1 < n && p[i + 1] == u'\n';
      ++counts[crlf ? TTextFormat::CRLF : TTextFormat::CR];
      i += crlf;
    }
  }
  // The most frequent ending wins, and a tie goes to the earlier value. For example,
  // "a\r\nb\nc\r\n" counts LF 1 and CRLF 2, so lineEnding is CRLF; since two kinds occur,
  // lineEndings becomes CRLF, LF, CRLF.
  const bool mixed = (counts[0] > 0) + (counts[1] > 0) + (counts[2] > 0) > 1;
  int dominant = TTextFormat::LF;
  for (int k = 1; k < 3; ++k)
    if (counts[k] > counts[dominant])
      dominant = k;
  format.lineEnding = TTextFormat::LineEnding(dominant);
  if (mixed)
    format.lineEndings.reserve(counts[0] + counts[1] + counts[2]);

  // Compacts in place: each "\r\n" shrinks to one "\n", so the write position never passes the
  // read position.
  char16_t *w = reinterpret_cast<char16_t *>(text.data());
  const char16_t *r = w;
  qsizetype out = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = r[i];
    if (c == u'\r') {
      const bool crlf = i + 1 < n && r[i + 1] == u'\n';
      // The per-break list is filled only for mixed files, because lineEnding alone describes a
      // uniform file.
      if (mixed)
        format.lineEndings.append(char(crlf ? TTextFormat::CRLF : TTextFormat::CR));
      i += crlf;
      w[out++] = u'\n';
    } else {
      if (mixed && c == u'\n')
        format.lineEndings.append(char(TTextFormat::LF));
      w[out++] = c;
    }
  }
  text.truncate(out);
}

QLatin1StringView EndingText(char ending) {
  switch (ending) {
  case TTextFormat::CRLF:
    return QLatin1StringView("\r\n");
  case TTextFormat::CR:
    return QLatin1StringView("\r");
  // Any value other than CRLF or CR is written as "\n".
  default:
    return QLatin1StringView("\n");
  }
}

// The text with each "\n" replaced by its recorded ending, built in one allocation.
QString JoinLineEndings(const QString &text, const TTextFormat &format) {
  // Uniform LF text is already in file form.
  if (format.lineEndings.isEmpty() && format.lineEnding == TTextFormat::LF)
    return text;
  const qsizetype breaks = text.count(QLatin1Char('\n'));
  QString out;
  // Each "\n" grows by at most one character (into "\r\n"), so this reservation covers every case.
  out.reserve(text.size() + breaks);
  qsizetype from = 0, line = 0;
  for (;;) {
    const qsizetype at = text.indexOf(QLatin1Char('\n'), from);
    if (at < 0)
      break;
    out.append(QStringView(text).sliced(from, at - from));
    // Breaks beyond the recorded list, such as lines added after decoding, take the dominant
    // ending.
    const char ending =
        line < format.lineEndings.size() ? format.lineEndings.at(line) : char(format.lineEnding);
    out.append(EndingText(ending));
    ++line;
    from = at + 1;
  }
  out.append(QStringView(text).sliced(from));
  return out;
}

} // namespace

QByteArray DefaultLegacyCodec() { return QByteArrayLiteral("windows-1252"); }

bool LooksBinary(const QByteArray &head) {
  // UTF-16 text with a BOM normally contains NUL bytes, so only other data treats a NUL as binary.
  if (HasPrefix(head, "\xFF\xFE") || HasPrefix(head, "\xFE\xFF"))
    return false;
  return std::memchr(head.constData(), 0, size_t(head.size())) != nullptr;
}

namespace {

// A large file whose start is not UTF-8 skips the full UTF-8 attempt.
bool HeadIsUtf8(QByteArrayView bytes) {
  // Files up to 64 KiB skip the pre-check and go straight to the strict decode.
  constexpr qsizetype kHead = 64 * 1024;
  if (bytes.size() <= kHead)
    return true;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  (void)decoder.decode(bytes.first(kHead)); // a sequence cut at the end stays pending, no error
  return !decoder.hasError();
}

} // namespace

TDecodedText DecodeTextFile(const QByteArray &bytes) {
  TDecodedText result;
  TTextFormat &format = result.format;
  format.legacyCodec = DefaultLegacyCodec();
  bool decoded = false;
  if (HasPrefix(bytes, "\xFF\xFE") || HasPrefix(bytes, "\xFE\xFF")) {
    const auto encoding = bytes.at(0) == '\xFF' ? TTextFormat::Utf16LE : TTextFormat::Utf16BE;
    decoded = DecodeUtf16(bytes, encoding, &result.text);
    if (decoded)
      format.encoding = encoding;
  }
  if (!decoded) {
    const bool bom = HasPrefix(bytes, "\xEF\xBB\xBF");
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QByteArrayView body = QByteArrayView(bytes).sliced(bom ? 3 : 0);
    // Runs when there was no UTF-16 BOM or UTF-16 decoding failed. The BOM is skipped before
    // decoding, and the encoding records whether the file had one. Even valid UTF-8 is marked
    // binary when it contains a NUL byte.
    decoded = HeadIsUtf8(body) && DecodeStrict(utf8, body, &result.text);
    format.encoding = bom ? TTextFormat::Utf8Bom : TTextFormat::Utf8;
    format.binary = LooksBinary(bytes);
  }
  if (!decoded) {
    format.encoding = TTextFormat::Legacy;
    // Legacy decoding never fails, but its text may not give back the same bytes; that is checked
    // below.
    result.text = DecodeLegacy(bytes, format.legacyCodec);
    format.binary = LooksBinary(bytes);
  }
  // Runs for every encoding, so the text handed back always uses "\n" for line breaks.
  SplitLineEndings(result.text, format);
  // The table path maps each byte to a distinct character and back, so its round trip cannot
  // differ and is not checked.
  const bool checked = IsCp1252(format.legacyCodec) && Cp1252().bijective;
  if (format.encoding == TTextFormat::Legacy && !format.binary && !checked) {
    bool lossy = false;
    // For other code pages, a file that does not encode back to the same bytes, or that loses
    // characters, is marked binary, so saving needs consent.
    format.binary = EncodeTextFile(result.text, format, &lossy) != bytes || lossy;
  }
  return result;
}

QByteArray EncodeTextFile(const QString &text, const TTextFormat &format, bool *lossy) {
  // Restores the recorded line endings before encoding.
  const QString full = JoinLineEndings(text, format);
  if (lossy)
    *lossy = false;
  switch (format.encoding) {
  case TTextFormat::Utf8:
    // UTF-8 can encode any string, so lossy stays false here.
    return full.toUtf8();
  case TTextFormat::Utf8Bom:
    return QByteArrayLiteral("\xEF\xBB\xBF") + full.toUtf8();
  case TTextFormat::Utf16LE:
  case TTextFormat::Utf16BE: {
    const bool le = format.encoding == TTextFormat::Utf16LE;
    QStringEncoder encoder(le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
    // The BOM is written again because decoding removed it from the text.
    return QByteArray(le ? "\xFF\xFE" : "\xFE\xFF", 2) + QByteArray(encoder.encode(full));
  }
  case TTextFormat::Legacy:
    break;
  }
  // An empty legacyCodec falls back to the default code page.
  return EncodeLegacy(full,
                      format.legacyCodec.isEmpty() ? DefaultLegacyCodec() : format.legacyCodec,
                      lossy);
}

} // namespace tarnwick::document
