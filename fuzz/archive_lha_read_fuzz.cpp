// LHA archives of any bytes are listed through liblhasa reading our mapping of the file, and
// every member decoded and its CRC checked.
#include "archives/engine/EntryReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using namespace tarnwick::archives;

namespace {

class CountingSink final : public TDataSink {
public:
  bool Write(const char *, size_t n) override {
    total += n;
    return total <= kLimit;
  }
  static constexpr size_t kLimit = size_t(1) << 24;
  size_t total = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int fd = memfd_create("lha", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
    return 0;
  int code = 0;
  auto reader = OpenEntryReader(QStringLiteral("/proc/self/fd/%1").arg(fd), atLha, code);
  if (!reader)
    return 0;
  TReadEntry e;
  for (int n = 0; n < 1000 && reader->Next(e) == TEntryReader::Step::Entry; ++n) {
    CountingSink sink;
    reader->ReadData(sink);
    // Output never goes beyond the declared length.
    if (int64_t(sink.total) > e.UnpackedSize)
      std::abort();
  }
  return 0;
}
