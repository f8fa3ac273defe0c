// The LHA member walk used when rewriting an archive, on any bytes; and the -lh5- encoder,
// whose stream must decode back to its input.
#include "archives/engine/ArjCodecs.h"
#include "archives/engine/LhaWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tarnwick::archives;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QList<TLhaMember> members;
  if (WalkLhaMembers(data, int64_t(size), members))
    for (const TLhaMember &m : members)
      if (m.Start < 0 || m.Size <= 0 || m.Start + m.Size > int64_t(size))
        std::abort();
  const QByteArray packed = Lh5Encode(data, size);
  QByteArray back;
  const TArcResult r = LzhDecode(reinterpret_cast<const unsigned char *>(packed.constData()), size_t(packed.size()),
                                 size, 14, 4, [&back](const unsigned char *p, size_t n) {
                                   back.append(reinterpret_cast<const char *>(p), qsizetype(n));
                                   return true;
                                 });
  if (r != TArcResult::Ok || size_t(back.size()) != size || (size && std::memcmp(back.constData(), data, size) != 0))
    std::abort();
  return 0;
}
