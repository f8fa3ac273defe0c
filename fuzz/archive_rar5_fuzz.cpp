// The RAR5 block headers of any file are walked for encrypted entries.
#include "archives/engine/Rar5Headers.h"

#include <cstdint>
#include <cstdlib>

using namespace tarnwick::archives;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TRar5Encryption found = ReadRar5Encryption(data, int64_t(size));
  if (found.Names.size() > qsizetype(size))
    std::abort();
  return 0;
}
