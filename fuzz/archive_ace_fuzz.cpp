// ACE archives of any bytes are walked and every entry decoded and checked; the same bytes
// also go straight into the decoder as a packed stream, and into the comment decoder.
#include "archives/engine/AceCodec.h"
#include "archives/engine/AceReader.h"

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

void WalkArchive(const uint8_t *data, size_t size) {
  int code = 0;
  auto reader = OpenAceReaderOnBytes(data, int64_t(size), code);
  if (!reader)
    return;
  TReadEntry e;
  for (int n = 0; n < 1000 && reader->Next(e) == TEntryReader::Step::Entry; ++n) {
    CountingSink sink;
    reader->ReadData(sink);
    // Output never goes beyond the declared length.
    if (sink.total > uint64_t(e.UnpackedSize))
      std::abort();
  }
}

// First byte: compression (low two bits) and dictionary size; next three: the declared length
// (at most 1 MB); then the stream.
void DecodeStream(const uint8_t *data, size_t size) {
  if (size < 4)
    return;
  const uint64_t length = uint64_t(data[1]) | uint64_t(data[2]) << 8 | uint64_t(data[3] & 0x0F) << 16;
  uint64_t total = 0;
  // One decoder for every input (its dictionary allocated once); reset, it reads no earlier bytes.
  static TAceDecoder decoder;
  decoder.Reset();
  decoder.Decode(data[0] % 3, 10 + ((data[0] >> 2) & 15), data + 4, size - 4, length, [&total](const unsigned char *, size_t n) {
    total += n;
    return true;
  });
  if (total > length)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WalkArchive(data, size);
  DecodeStream(data, size);
  // A comment is never longer than its 15-bit length.
  if (AceComment(data, size).size() > 0x7FFF)
    std::abort();
  return 0;
}
