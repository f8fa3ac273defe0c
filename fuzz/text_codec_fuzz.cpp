// Text files are outside bytes: whatever they hold, decoding and encoding gives them back.
#include "previews/document/core/TextFileCodec.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const tarnwick::document::TDecodedText decoded = tarnwick::document::DecodeTextFile(bytes);
  if (decoded.text.contains(QLatin1Char('\r')))
    abort();
  bool lossy = false;
  if (tarnwick::document::EncodeTextFile(decoded.text, decoded.format, &lossy) != bytes || lossy)
    abort();
  return 0;
}
