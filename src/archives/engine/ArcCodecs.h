#pragma once
// Decoders of the ARC and PAK entry methods: stored (1, 2), packed (3: runs after 0x90),
// squeezed (4: Huffman, then runs), crunched (5-7: fixed 12-bit LZW over a hashed table,
// 6 and 7 then runs; 8: dynamic 9-12 bit LZW, then runs) and squashed (9: dynamic 9-13 bit LZW).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tarnwick::archives {

// Receives decoded bytes; false stops the decoder.
using TArcOutput = std::function<bool(const unsigned char *data, size_t size)>;

enum class TArcResult { Ok, Corrupt, Unsupported, Stopped };

// Decodes the packed bytes of one entry of `method`; `limit` is its declared size: more output
// is corrupt input, except runs after it, which are dropped. `key` (may be empty) is the
// password the packed bytes were garbled with.
TArcResult ArcDecode(int method, const unsigned char *in, size_t size, uint64_t limit, const TArcOutput &out,
                     std::string_view key = {});

// The CRC-16 that ARC stores (reflected polynomial 0xA001, starting at 0).
uint16_t ArcCrc16(uint16_t crc, const unsigned char *data, size_t size);

// Whether ArcDecode decodes `method`.
bool ArcMethodDecodable(int method);

} // namespace tarnwick::archives
