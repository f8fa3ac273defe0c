// Any file may be handed to the type recogniser.
#include "archives/engine/Recognise.h"

#include <cstdint>
#include <cstdlib>

using namespace tarnwick::archives;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TArcType t = RecogniseBytes(data, int64_t(size), QStringLiteral("input.jar"));
  if (t < atNA || t > atZoo)
    std::abort();
  // Below 20 bytes only a gzip or compress stream (of an empty or tiny file) is taken.
  const bool compressedStream = size >= 3 && data[0] == 0x1F && (data[1] == 0x8B || data[1] == 0x9D);
  if (size < 20 && t != atFileOpenErr && !compressedStream)
    std::abort();
  return 0;
}
