// Any file may be handed to the type recogniser.
#include "archives/engine/Recognise.h"

#include <cstdint>
#include <cstdlib>

using namespace tarnwick::archives;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TArcType t = RecogniseBytes(data, int64_t(size), QStringLiteral("input.jar"));
  if (t < atNA || t > atZoo)
    std::abort();
  if (size < 20 && t != atFileOpenErr)
    std::abort();
  return 0;
}
