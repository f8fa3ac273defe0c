// UU and XX text from anywhere is decoded; what decodes re-encodes to the same bytes.
#include "archives/engine/UUCodec.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

using namespace tarnwick::archives;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
  for (const TUUFile &f : UUDecodeAll(text)) {
    const QVector<TUUFile> again = UUDecodeAll(UUEncode(f.Data, QStringLiteral("x"), {f.XX, false, 0644}));
    if (again.size() != 1 || again[0].Data != f.Data || again[0].Error != 0)
      std::abort();
  }
  return 0;
}
