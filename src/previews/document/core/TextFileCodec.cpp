#include "TextFileCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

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
  if (bytes.size() % 2 != 0)
    return false;
  QStringDecoder decoder(encoding == TTextFormat::Utf16LE ? QStringDecoder::Utf16LE
                                                           : QStringDecoder::Utf16BE,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  if (!DecodeStrict(decoder, QByteArrayView(bytes).sliced(2), text))
    return false;
  // Unpaired surrogates and the like would not come back: check the round trip.
  QStringEncoder encoder(encoding == TTextFormat::Utf16LE ? QStringEncoder::Utf16LE
                                                           : QStringEncoder::Utf16BE);
  const QByteArray back = encoder.encode(*text);
  return !encoder.hasError() && QByteArrayView(back) == QByteArrayView(bytes).sliced(2);
}

QString DecodeLegacy(const QByteArray &bytes, const QByteArray &codec) {
  QStringDecoder decoder(codec.constData(), QStringDecoder::Flag::Stateless);
  if (!decoder.isValid())
    return QString::fromLatin1(bytes);
  return decoder.decode(bytes);
}

// Turns every line break of `text` into "\n" and records the endings in `format`.
void SplitLineEndings(QString &text, TTextFormat &format) {
  format.lineEnding = TTextFormat::LF;
  format.lineEndings.clear();
  if (!text.contains(QLatin1Char('\r')))
    return;
  qsizetype counts[3] = {0, 0, 0};
  const QChar *p = text.constData();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (p[i] == QLatin1Char('\n')) {
      ++counts[TTextFormat::LF];
    } else if (p[i] == QLatin1Char('\r')) {
      if (i + 1 < n && p[i + 1] == QLatin1Char('\n')) {
        ++counts[TTextFormat::CRLF];
        ++i;
      } else {
        ++counts[TTextFormat::CR];
      }
    }
  }
  const int kinds = (counts[0] > 0) + (counts[1] > 0) + (counts[2] > 0);
  int dominant = TTextFormat::LF;
  for (int k = 1; k < 3; ++k)
    if (counts[k] > counts[dominant])
      dominant = k;
  format.lineEnding = TTextFormat::LineEnding(dominant);

  QString out;
  out.resize(n - counts[TTextFormat::CRLF]);
  QChar *w = out.data();
  if (kinds > 1)
    format.lineEndings.reserve(counts[0] + counts[1] + counts[2]);
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = p[i];
    if (c == QLatin1Char('\r')) {
      const bool crlf = i + 1 < n && p[i + 1] == QLatin1Char('\n');
      if (kinds > 1)
        format.lineEndings.append(char(crlf ? TTextFormat::CRLF : TTextFormat::CR));
      if (crlf)
        ++i;
      *w++ = QLatin1Char('\n');
    } else {
      if (kinds > 1 && c == QLatin1Char('\n'))
        format.lineEndings.append(char(TTextFormat::LF));
      *w++ = c;
    }
  }
  text = std::move(out);
}

const char *EndingText(char ending) {
  switch (ending) {
  case TTextFormat::CRLF:
    return "\r\n";
  case TTextFormat::CR:
    return "\r";
  default:
    return "\n";
  }
}

// The text with each "\n" replaced by its recorded ending.
QString JoinLineEndings(const QString &text, const TTextFormat &format) {
  if (format.lineEndings.isEmpty()) {
    if (format.lineEnding == TTextFormat::LF)
      return text;
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1String(EndingText(format.lineEnding)));
    return out;
  }
  QString out;
  out.reserve(text.size() + format.lineEndings.size());
  qsizetype from = 0, line = 0;
  for (;;) {
    const qsizetype at = text.indexOf(QLatin1Char('\n'), from);
    if (at < 0)
      break;
    out.append(QStringView(text).mid(from, at - from));
    const char ending =
        line < format.lineEndings.size() ? format.lineEndings.at(line) : char(format.lineEnding);
    out.append(QLatin1String(EndingText(ending)));
    ++line;
    from = at + 1;
  }
  out.append(QStringView(text).mid(from));
  return out;
}

} // namespace

QByteArray DefaultLegacyCodec() { return QByteArrayLiteral("windows-1252"); }

bool LooksBinary(const QByteArray &head) {
  if (HasPrefix(head, "\xFF\xFE") || HasPrefix(head, "\xFE\xFF"))
    return false;
  return std::memchr(head.constData(), 0, size_t(head.size())) != nullptr;
}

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
    // The BOM is taken off by hand: a second one is text.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    decoded = DecodeStrict(utf8, QByteArrayView(bytes).sliced(bom ? 3 : 0), &result.text);
    format.encoding = bom ? TTextFormat::Utf8Bom : TTextFormat::Utf8;
    format.binary = LooksBinary(bytes);
  }
  if (!decoded) {
    format.encoding = TTextFormat::Legacy;
    result.text = DecodeLegacy(bytes, format.legacyCodec);
    format.binary = LooksBinary(bytes);
  }
  SplitLineEndings(result.text, format);
  if (format.encoding == TTextFormat::Legacy && !format.binary) {
    bool lossy = false;
    format.binary = EncodeTextFile(result.text, format, &lossy) != bytes || lossy;
  }
  return result;
}

QByteArray EncodeTextFile(const QString &text, const TTextFormat &format, bool *lossy) {
  const QString full = JoinLineEndings(text, format);
  if (lossy)
    *lossy = false;
  switch (format.encoding) {
  case TTextFormat::Utf8:
    return full.toUtf8();
  case TTextFormat::Utf8Bom:
    return QByteArrayLiteral("\xEF\xBB\xBF") + full.toUtf8();
  case TTextFormat::Utf16LE:
  case TTextFormat::Utf16BE: {
    const bool le = format.encoding == TTextFormat::Utf16LE;
    QStringEncoder encoder(le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
    return QByteArray(le ? "\xFF\xFE" : "\xFE\xFF", 2) + QByteArray(encoder.encode(full));
  }
  case TTextFormat::Legacy:
    break;
  }
  const QByteArray codec = format.legacyCodec.isEmpty() ? DefaultLegacyCodec() : format.legacyCodec;
  QStringEncoder encoder(codec.constData(), QStringEncoder::Flag::Stateless);
  if (!encoder.isValid()) {
    if (lossy)
      *lossy = true;
    return full.toLatin1();
  }
  QByteArray out = encoder.encode(full);
  if (lossy && encoder.hasError())
    *lossy = true;
  return out;
}

} // namespace tarnwick::document
