#pragma once
// The LZW variants of GIF (LSB-first codes, data sub-blocks) and TIFF (MSB-first codes,
// early width change), decoding and encoding.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarnwick::images {

class TByteStream;

// `in` stands at the LZW minimum code size byte of one image. Writes at most width*height
// palette indices into `pixels` (rows top first, or in the four GIF passes when interlaced).
// On success the stream is left after the terminating empty sub-block. On failure (minimum
// code size outside 2..9, end code right after a clear code, a code the table cannot know)
// returns false with the stream where it was; the pixels written so far stay.
bool GifLzwDecode(TByteStream &in, int height, int width, uint8_t *pixels, bool interlaced);

// Appends the minimum code size byte (bitsPerPixel, at least 2), the data in sub-blocks of
// at most 254 bytes and the empty sub-block.
void GifLzwEncode(TByteStream &out, int height, int width, int bitsPerPixel,
                  const uint8_t *pixels, bool interlaced);

// Per-strip decoder state; created by the first call, freed by a call without data.
struct TTiffLzwState;
struct TTiffLzwStateDeleter {
  void operator()(TTiffLzwState *state) const;
};
using TTiffLzwStatePtr = std::unique_ptr<TTiffLzwState, TTiffLzwStateDeleter>;

// The first call for a strip (state empty) takes the strip's `data` and its `dataLength`;
// every call returns the next `count` decoded bytes, valid until the next call. A strip that
// ends early yields zeros for the missing bytes. Corrupt data returns nullptr. A call with
// data == nullptr frees the state and returns nullptr.
const uint8_t *TiffLzwDecode(const uint8_t *data, size_t dataLength, size_t count,
                             TTiffLzwStatePtr &state);

struct TTiffLzwEncoderState;
struct TTiffLzwEncoderStateDeleter {
  void operator()(TTiffLzwEncoderState *state) const;
};
using TTiffLzwEncoderStatePtr = std::unique_ptr<TTiffLzwEncoderState, TTiffLzwEncoderStateDeleter>;

// The first call (state empty) starts a strip with a clear code and compresses `data`; later
// calls continue it; a call with data == nullptr writes the pending code, the end code and
// the remaining bits, and frees the state. Output goes to `out` in pieces of at most 254 bytes.
void TiffLzwEncode(const uint8_t *data, size_t length, TByteStream &out,
                   TTiffLzwEncoderStatePtr &state);

} // namespace tarnwick::images
