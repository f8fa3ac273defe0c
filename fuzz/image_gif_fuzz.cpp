// The GIF container reader and block walker on arbitrary files.
#include "images/codecs/GifCodec.h"

using namespace tarnwick::images;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  TGifFacts facts;
  const QImage image = ReadGif(bytes, nullptr, &facts, 1 << 18);
  (void)IsAnimatedGif(bytes);
  if (!image.isNull() && image.size() != facts.screen)
    __builtin_trap();
  return 0;
}
