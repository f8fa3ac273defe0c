// ARJ archives of any bytes are walked, and every entry decoded and checked; the two
// decoders also run on the raw bytes.
#include "archives/engine/ArjCodecs.h"
#include "archives/engine/ArjReader.h"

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
  auto reader = OpenArjReaderOnBytes(data, int64_t(size), code);
  if (reader) {
    reader->AskPassword = [](const QString &, QString &pw) {
      pw = QStringLiteral("pw");
      return false;
    };
    TReadEntry e;
    for (int n = 0; n < 1000 && reader->Next(e) == TEntryReader::Step::Entry; ++n) {
      CountingSink sink;
      reader->ReadData(sink);
      // Output never goes beyond the declared length.
      if (sink.total > uint64_t(e.UnpackedSize))
        std::abort();
    }
  }
  if (size > 1) {
    const uint64_t limit = 1 << 16;
    size_t total = 0;
    const TArcOutput count = [&total](const unsigned char *, size_t n) {
      total += n;
      return true;
    };
    if (data[0] & 1)
      ArjFastestDecode(data + 1, size - 1, limit, count);
    else
      LzhDecode(data + 1, size - 1, limit, data[0] & 2 ? 14 : 17, data[0] & 2 ? 4 : 5, count);
    if (total > limit)
      std::abort();
  }
  return 0;
}
