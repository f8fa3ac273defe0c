#pragma once
// Decoders of ARJ's methods 1-3 (LZ77 with static Huffman blocks, the LHA -lh5-/-lh6- scheme),
// method 4 (LZ77 with unary-prefixed lengths and positions) and ARJ's password garble.

#include "archives/engine/ArcCodecs.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick::archives {

// The block-Huffman LZ77 stream of ARJ methods 1-3 (17 position codes of 5 bits) and of
// LHA -lh5- (14 position codes of 4 bits). Decodes exactly `length` bytes.
TArcResult LzhDecode(const unsigned char *in, size_t size, uint64_t length, int positionCodes, int positionBits,
                     const TArcOutput &out);

// ARJ method 4. Decodes exactly `length` bytes.
TArcResult ArjFastestDecode(const unsigned char *in, size_t size, uint64_t length, const TArcOutput &out);

// Undoes ARJ's garble in place: each byte XOR (password byte + modifier), the password repeating.
// `phase` carries the password position across calls.
void ArjUngarble(unsigned char *data, size_t size, std::string_view password, unsigned char modifier, size_t &phase);

} // namespace tarnwick::archives
