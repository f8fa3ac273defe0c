#pragma once
// Plain text files as bytes <-> QString, keeping encoding, BOM and line endings so that an
// unchanged text saves back to the same bytes.

#include <QByteArray>
#include <QString>

namespace tarnwick::document {

struct TTextFormat {
  enum Encoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Legacy };
  enum LineEnding : char { LF, CRLF, CR };
  Encoding encoding = Utf8;
  QByteArray legacyCodec = "windows-1252"; // used when encoding == Legacy
  LineEnding lineEnding = LF;              // written for every "\n" of the text
  // Set when the file mixes line endings: one LineEnding per "\n" of the decoded text, in
  // order. Breaks past its end (lines added later) take lineEnding.
  QByteArray lineEndings;
  // NUL bytes, or bytes that no text encoding gives back unchanged: saving needs consent.
  bool binary = false;
};

struct TDecodedText {
  QString text; // line breaks as "\n"
  TTextFormat format;
};

// The code page for text that is neither UTF-8 nor UTF-16 with a BOM.
QByteArray DefaultLegacyCodec();

TDecodedText DecodeTextFile(const QByteArray &bytes);
// `lossy` (optional) is set when a character has no place in the format's code page.
QByteArray EncodeTextFile(const QString &text, const TTextFormat &format, bool *lossy = nullptr);
// True for bytes that are not text: NUL bytes outside a UTF-16 text with a BOM.
bool LooksBinary(const QByteArray &head);

} // namespace tarnwick::document
