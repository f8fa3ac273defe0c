#pragma once
// ACE decompression: the LZ77 + Huffman stream of ACE 1.0 and the blocked stream of ACE 2.0
// (LZ77 switching to the delta and x86 call/jump filters, sound and picture models). One
// decoder keeps its dictionary from entry to entry, as a solid archive needs.

#include "archives/engine/ArcCodecs.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::archives {

enum TAceCompression { acStored = 0, acLz77 = 1, acBlocked = 2 };

// ACE's CRC-32: the standard reflected polynomial, starting at all ones, never inverted.
uint32_t AceCrc32(uint32_t crc, const unsigned char *data, size_t size);
constexpr uint32_t kAceCrcStart = 0xFFFFFFFFu;

// The decoding table of one Huffman code: for every `maxWidth`-bit prefix (`codes` holds
// 1 << maxWidth entries), its symbol, from the widths of the first `count` symbols; entries
// an incomplete code leaves keep what they held. With fewer than two codes the one left gets
// width 1. False for a width over maxWidth or more codes than fit.
bool AceCodeTable(int maxWidth, int count, std::vector<uint8_t> &widths, std::vector<uint16_t> &codes);

// An archive or entry comment as stored: its length, then Huffman-coded bytes and short
// copies from where the same two bytes were last seen. Empty when it cannot be decoded.
std::string AceComment(const unsigned char *in, size_t size);

class TAceDecoder {
public:
  TAceDecoder();
  ~TAceDecoder();
  TAceDecoder(const TAceDecoder &) = delete;
  TAceDecoder &operator=(const TAceDecoder &) = delete;

  // Forgets the dictionary: the next entry starts from nothing.
  void Reset();
  // Decodes exactly `length` bytes of one entry packed with `compression` from `in`,
  // continuing the dictionary of the entries before; the dictionary holds at least
  // 2^dictionaryBits bytes (10 to 22). Unsupported for unknown compressions.
  TArcResult Decode(int compression, int dictionaryBits, const unsigned char *in, size_t size, uint64_t length,
                    const TArcOutput &out);

private:
  struct TState;
  std::unique_ptr<TState> m;
};

} // namespace tarnwick::archives
