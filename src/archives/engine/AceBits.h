#pragma once
// What the ACE decoders share: the bit reader, Huffman trees as stored, mode switches.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::archives::ace {

constexpr int kMaxCodeWidth = 11;
constexpr int kWidthCodeWidth = 7;
constexpr int kSavedWidths = 16;

enum TMode { mdLz77 = 0, mdDelta = 1, mdExe = 2, mdSound8 = 3, mdSound16 = 4, mdSound32a = 5, mdSound32b = 6, mdPicture = 7 };

struct TModeSwitch {
  int Mode = mdLz77;
  int DeltaDistance = 0;
  int DeltaLength = 0;
  int ExeMode = 0;
};

inline uint32_t Le32(const unsigned char *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bits of little-endian 32-bit words, most significant bit first. Reading past the end gives
// zeros; consuming more than one word past it marks the stream overrun.
class TBits {
public:
  TBits(const unsigned char *data, size_t size) : m_data(data), m_size(size), m_limit(uint64_t(size) * 8 + 32) {}

  // The next `n` (1..32) bits.
  uint32_t Peek(int n) const {
    const uint64_t word = m_pos >> 5;
    const uint64_t both = uint64_t(Word(word)) << 32 | Word(word + 1);
    return uint32_t((both << (m_pos & 31)) >> (64 - n));
  }
  void Skip(int n) { m_pos += uint64_t(n); }
  uint64_t Position() const { return m_pos; }
  void Rewind(uint64_t pos) { m_pos = pos; }
  uint32_t Read(int n) {
    if (n == 0)
      return 0;
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  bool Overrun() const { return m_pos > m_limit; }

private:
  uint32_t Word(uint64_t index) const {
    const uint64_t at = index * 4;
    if (at + 4 <= m_size)
      return Le32(m_data + at);
    uint32_t w = 0;
    for (uint64_t k = 0; k < 4; ++k)
      if (at + k < m_size)
        w |= uint32_t(m_data[at + k]) << (8 * k);
    return w;
  }

  const unsigned char *m_data;
  uint64_t m_size;
  uint64_t m_limit;
  uint64_t m_pos = 0;
};

struct THuffman {
  int MaxWidth = 0;
  std::vector<uint16_t> Codes;  // symbol for every MaxWidth-bit prefix
  std::vector<uint8_t> Widths;  // code width of every symbol

  // The next symbol; -1 for a prefix no code was given (an encoder never writes one).
  int Decode(TBits &bits) const {
    const int symbol = Codes[bits.Peek(MaxWidth)];
    const int width = Widths[size_t(symbol)];
    if (width == 0)
      return -1;
    bits.Skip(width);
    return symbol;
  }
};

// A tree of up to `numCodes` symbols as stored; false for an impossible one or a stream that ran out.
bool ReadTree(TBits &bits, int maxWidth, int numCodes, THuffman &tree);
// The mode and its parameters after a switch symbol.
TModeSwitch ReadModeSwitch(TBits &bits);

} // namespace tarnwick::archives::ace
