// The PCX reader on arbitrary files.
#include "images/codecs/PcxCodec.h"

using namespace tarnwick::images;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  const QImage image = ReadPcx(bytes, nullptr, 1 << 18);
  // A decoded image must have the size the probe reports; the probe is dereferenced only after a
  // non-null image.
  if (!image.isNull() && image.size() != ProbePcx(bytes)->size)
    __builtin_trap();
  return 0;
}
