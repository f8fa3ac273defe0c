// GifLzwDecode on arbitrary streams; what decodes must encode and decode to the same pixels.
#include "images/codecs/ByteStream.h"
#include "images/codecs/Lzw.h"

#include <cstdlib>
#include <vector>

using namespace tarnwick::images;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3)
    return 0;
  // Each side runs from 1 to 64, so the pixel buffer holds at most 4096 bytes; data[0] = 70 gives
  // a width of 7.
  const int width = 1 + data[0] % 64, height = 1 + data[1] % 64;
  const bool interlaced = data[2] & 1;
  TByteStream in(data + 3, size - 3);
  std::vector<uint8_t> pixels(size_t(width * height), 0);
  if (!GifLzwDecode(in, height, width, pixels.data(), interlaced))
    return 0;
  TByteStream out;
  // A stream that decodes is encoded again with the same geometry and interlace flag and must
  // decode back to identical pixels.
  GifLzwEncode(out, height, width, 8, pixels.data(), interlaced);
  out.seek(0);
  std::vector<uint8_t> again(pixels.size(), 0);
  if (!GifLzwDecode(out, height, width, again.data(), interlaced) || again != pixels)
    std::abort();
  return 0;
}
