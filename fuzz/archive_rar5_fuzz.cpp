// The RAR block headers of any file are walked for encrypted entries, for the sizes their
// file headers state and for the volume continuation flag.
#include "archives/engine/Rar5Headers.h"

#include <cstdint>
#include <cstdlib>

using namespace tarnwick::archives;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TRar5Encryption found = ReadRar5Encryption(data, int64_t(size));
  if (found.Names.size() > qsizetype(size))
    std::abort();
  // Each file header takes at least seven bytes of the input.
  const QList<TRarHeaderSizes> sizes = ReadRarHeaderSizes(data, int64_t(size));
  if (sizes.size() > qsizetype(size / 7) + 1)
    std::abort();
  for (const TRarHeaderSizes &e : sizes)
    if (e.Packed < 0 || e.Unpacked < 0)
      std::abort();
  (void)RarVolumeContinues(data, int64_t(size));
  return 0;
}
