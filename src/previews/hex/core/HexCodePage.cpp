/*
 * Maps bytes to the characters shown in the character pane, and typed characters back to bytes. It
 * uses two process-wide tables, one per code page, each built on first use by decoding every byte
 * value on its own.
 */
#include "previews/hex/core/HexCodePage.h"

#include <QHash>
#include <QStringDecoder>

#include <array>

namespace tarnwick::previews {

namespace {

struct CodePage {
  std::array<QChar, 256> chars{};
  QHash<char16_t, uchar> bytes;
  // A byte that decodes to anything but exactly one character shows as the replacement character
  // and gets no reverse entry. When two bytes decode to the same character, the lower byte keeps
  // the reverse entry. An invalid decoder falls back to Latin-1.
  explicit CodePage(const char *name) {
    QStringDecoder decoder(name);
    for (int b = 0; b < 256; ++b) {
      const char c = char(b);
      const QString s = decoder.isValid() ? decoder.decode(QByteArrayView(&c, 1)) : QString(QChar::fromLatin1(c));
      chars[std::size_t(b)] = s.size() == 1 ? s.at(0) : QChar(QChar::ReplacementCharacter);
      if (s.size() == 1 && !bytes.contains(s.at(0).unicode()))
        bytes.insert(s.at(0).unicode(), uchar(b));
    }
  }
};

const CodePage &ansi() {
  static const CodePage page("windows-1252");
  return page;
}
const CodePage &oemPage() {
  static const CodePage page("IBM437");
  return page;
}

} // namespace

QChar DisplayChar(uchar byte, bool oem) {
  if (byte < 32)
    return QLatin1Char('.');
  return (oem ? oemPage() : ansi()).chars[byte];
}

int EncodeChar(QChar c, bool oem) {
  const CodePage &page = oem ? oemPage() : ansi();
  const auto it = page.bytes.constFind(c.unicode());
  return it == page.bytes.constEnd() ? -1 : int(*it);
}

QByteArray AnsiToOem(const QByteArray &in) {
  QByteArray out = in;
  for (char &b : out) {
    // Each byte goes through its ANSI character to the OEM byte for that character, and a byte
    // whose character has no OEM byte stays unchanged.
    const int o = EncodeChar(ansi().chars[uchar(b)], true);
    if (o >= 0)
      b = char(o);
  }
  return out;
}

} // namespace tarnwick::previews
