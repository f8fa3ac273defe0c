// ARC and PAK archives of any bytes are walked, and every entry decoded and checked.
#include "archives/engine/ArcCodecs.h"
#include "archives/engine/ArcReader.h"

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
  auto reader = OpenArcReaderOnBytes(data, int64_t(size), code);
  if (reader) {
    TReadEntry e;
    for (int n = 0; n < 1000 && reader->Next(e) == TEntryReader::Step::Entry; ++n) {
      CountingSink sink;
      reader->ReadData(sink);
      // Output never goes beyond the declared length.
      if (sink.total > uint64_t(e.UnpackedSize))
        std::abort();
    }
  }
  // Every method on the raw bytes, bounded by a small limit.
  if (size > 1) {
    size_t total = 0;
    ArcDecode(data[0] % 12, data + 1, size - 1, 1 << 16, [&total](const unsigned char *, size_t n) {
      total += n;
      return true;
    });
    if (total > (1 << 16))
      std::abort();
  }
  return 0;
}
