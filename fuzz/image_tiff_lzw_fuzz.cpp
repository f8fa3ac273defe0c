// TiffLzwDecode on arbitrary strips, asked in pieces of a size taken from the input; and the
// input itself through TiffLzwEncode (in pieces of that size) and back.
#include "images/codecs/ByteStream.h"
#include "images/codecs/Lzw.h"

#include <cstdlib>
#include <cstring>

using namespace tarnwick::images;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  const size_t count = 1 + ((size_t(data[0]) << 8 | data[1]) % 4096);
  TTiffLzwStatePtr state;
  volatile uint8_t sink = 0;
  for (size_t total = 0; total < 256 * 1024; total += count) {
    const uint8_t *out = TiffLzwDecode(data + 2, size - 2, count, state);
    if (!out)
      break;
    sink = sink ^ out[0] ^ out[count - 1];
  }
  TiffLzwDecode(nullptr, 0, 0, state);

  TByteStream packed;
  TTiffLzwEncoderStatePtr encoder;
  for (size_t at = 2; at < size; at += count)
    TiffLzwEncode(data + at, std::min(count, size - at), packed, encoder);
  TiffLzwEncode(nullptr, 0, packed, encoder);
  const uint8_t *back = TiffLzwDecode(packed.bytes().data(), packed.size(), size - 2, state);
  if (!back || std::memcmp(back, data + 2, size - 2) != 0)
    std::abort();
  TiffLzwDecode(nullptr, 0, 0, state);
  return 0;
}
