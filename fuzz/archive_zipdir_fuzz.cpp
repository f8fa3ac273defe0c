// The ZIP central directory of any file is read by our own reader.
#include "archives/engine/ZipDirectory.h"

#include <cstdint>
#include <cstdlib>

using namespace tarnwick::archives;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TZipDirectory dir = ReadZipDirectory(data, int64_t(size), 2000);
  for (const TArcEntry &e : dir.Entries)
    if (e.PackedSize < 0 || e.UnpackedSize < 0 || e.Comment.size() > 2000)
      std::abort();
  if (dir.End && (dir.End->DirOffset < 0 || dir.End->DirOffset > int64_t(size)))
    std::abort();
  return 0;
}
