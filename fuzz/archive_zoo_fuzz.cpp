// ZOO archives of any bytes are walked, and every entry decoded and checked.
#include "archives/engine/ZooReader.h"

#include <cstdint>
#include <cstdlib>

using namespace tarnwick::archives;

namespace {

class CountingSink final : public TDataSink {
public:
  bool Write(const char *, size_t n) override {
    total += n;
    return true;
  }
  size_t total = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int code = 0;
  auto reader = OpenZooReaderOnBytes(data, int64_t(size), code);
  if (!reader)
    return 0;
  TReadEntry e;
  for (int n = 0; n < 1000 && reader->Next(e) == TEntryReader::Step::Entry; ++n) {
    CountingSink sink;
    reader->ReadData(sink);
    // Output never goes beyond the declared length.
    if (sink.total > uint64_t(e.UnpackedSize))
      std::abort();
  }
  return 0;
}
