/*
 * Decodes two LZ77 bitstreams through a 64 KiB sliding window that also serves as the output
 * buffer, and undoes a repeating-key XOR garble. Both decoders read MSB-first bits through
 * TBitReader and emit bytes through TLzWindow, which flushes to the TArcOutput each time the
 * window fills and once more in Finish. LzhDecode takes its symbols from TLzhBlocks, which reads
 * three canonical Huffman tables at the start of every block; ArjFastestDecode reads
 * unary-prefixed numbers instead. Decoding stops when the declared length is produced, the input
 * is overrun, a code is bad, or the output refuses bytes.
 */
#include "archives/engine/ArjCodecs.h"

#include <array>
#include <vector>

namespace tarnwick::archives {

namespace {

constexpr int kWindowBits = 16;
constexpr size_t kWindow = size_t(1) << kWindowBits;
constexpr int kThreshold = 3;
// 510 literal/length symbols: 0-255 are bytes, and 256-509 are match lengths c-256+3, that is 3 to
// 256.
constexpr int kCharCodes = 256 + 256 - kThreshold + 1; // literals and lengths 3..256
constexpr int kCharBits = 9;
constexpr int kLenCodes = 19;
constexpr int kLenBits = 5;
constexpr int kMaxCodeLen = 16;

// MSB-first reader; reads past the end yield zeros and are caught by Overrun().
class TBitReader {
public:
  // The top of m_buf holds the next bits; Skip refills whenever fewer than 16 remain, so Peek16
  // and any Get of up to 16 bits find them buffered.
  TBitReader(const unsigned char *in, size_t size) : m_in(in), m_size(size) { Fill(); }
  unsigned Peek16() const { return unsigned(m_buf >> 16) & 0xFFFF; }
  void Skip(int n) {
    m_buf <<= n;
    m_have -= n;
    m_used += uint64_t(n);
    if (m_have < 16)
      Fill();
  }
  unsigned Get(int n) {
    if (n == 0)
      return 0;
    const unsigned v = unsigned(m_buf >> (32 - n)) & ((1u << n) - 1);
    Skip(n);
    return v;
  }
  bool Overrun() const { return m_used > uint64_t(m_size) * 8; }

private:
  void Fill() {
    while (m_have <= 24) {
      const unsigned byte = m_pos < m_size ? m_in[m_pos] : 0;
      ++m_pos;
      m_buf |= uint32_t(byte) << (24 - m_have);
      m_have += 8;
    }
  }
  const unsigned char *m_in;
  size_t m_size;
  size_t m_pos = 0;
  uint32_t m_buf = 0;
  int m_have = 0;
  uint64_t m_used = 0;
};

// A canonical Huffman code (shorter codes first, then by symbol), or one symbol taking no bits.
class THuffman {
public:
  // Counts codes per length and rejects over-subscribed sets by the Kraft sum: lengths {1,2,2}
  // leave 1 then 0 free codes, which is complete, while {1,1,2} goes negative. Incomplete sets
  // pass, and their unused codes decode to -1.
  bool Build(const uint8_t *lengths, int count) {
    m_fixed = -1;
    m_count.fill(0);
    for (int i = 0; i < count; ++i)
      ++m_count[lengths[i]];
    m_count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeLen; ++len) {
      left = left * 2 - m_count[len];
      if (left < 0)
        return false; // over-subscribed
    }
    std::array<int, kMaxCodeLen + 2> offs{};
    for (int len = 1; len <= kMaxCodeLen; ++len)
      offs[len + 1] = offs[len] + m_count[len];
    m_symbols.assign(size_t(count), 0);
    for (int i = 0; i < count; ++i)
      if (lengths[i])
        m_symbols[size_t(offs[lengths[i]]++)] = uint16_t(i);
    BuildFastTable();
    return true;
  }
  void SetFixed(int symbol) { m_fixed = symbol; }
  // The next symbol, or -1 for a code that is not assigned.
  int Decode(TBitReader &bits) const {
    if (m_fixed >= 0)
      return m_fixed;
    const unsigned peek = bits.Peek16();
    const TFast fast = m_fast[peek >> (16 - kFastBits)];
    if (fast.length) {
      bits.Skip(fast.length);
      return fast.symbol;
    }
    // Canonical walk for codes longer than the fast table: code grows by one peeked bit per
    // length, first is the first code of that length, and index is the slot of its first symbol.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeLen; ++len) {
      code |= int((peek >> (16 - len)) & 1);
      const int n = m_count[len];
      if (code - first < n) {
        bits.Skip(len);
        return m_symbols[size_t(index + code - first)];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

private:
  static constexpr int kFastBits = 10;
  struct TFast {
    uint16_t symbol = 0;
    uint8_t length = 0; // 0: code longer than kFastBits, or not assigned
  };

  // Codes of up to kFastBits bits, indexed by the next kFastBits input bits.
  void BuildFastTable() {
    // Each code of length len fills 2^(kFastBits-len) entries, all indexes that start with its
    // bits; a 3-bit code fills 128 of the 1024.
    m_fast.fill(TFast());
    int code = 0, index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
      for (int i = 0; i < m_count[len]; ++i, ++code) {
        const int shift = kFastBits - len;
        for (int fill = 0; fill < (1 << shift); ++fill)
          m_fast[size_t((code << shift) | fill)] = {m_symbols[size_t(index + i)], uint8_t(len)};
      }
      index += m_count[len];
      code <<= 1;
    }
  }

  std::array<TFast, 1 << kFastBits> m_fast{};
  std::array<int, kMaxCodeLen + 1> m_count{};
  std::vector<uint16_t> m_symbols;
  int m_fixed = -1;
};

// The window and output side shared by both decoders.
class TLzWindow {
public:
  TLzWindow(uint64_t length, const TArcOutput &out) : m_left(length), m_out(out), m_buf(kWindow) {}
  bool Done() const { return m_left == 0; }
  bool Literal(unsigned char c) {
    m_buf[m_pos++] = c;
    --m_left;
    ++m_total;
    return m_pos < kWindow || Flush();
  }
  // False for a distance before the start or a stopped output.
  bool Copy(size_t distance, uint64_t length) {
    if (distance > m_total || distance > kWindow)
      return false;
    size_t from = (m_pos + kWindow - distance) & (kWindow - 1);
    // Copying byte by byte lets a match overlap its own output: distance 1 with length 5 repeats
    // the last byte five times, and any length beyond m_left is dropped.
    for (uint64_t i = 0; i < length && m_left; ++i) {
      if (!Literal(m_buf[from]))
        return false;
      from = (from + 1) & (kWindow - 1);
    }
    return true;
  }
  bool Flush() {
    const bool ok = m_flushed == m_pos || m_out(m_buf.data() + m_flushed, m_pos - m_flushed);
    m_pos &= kWindow - 1;
    m_flushed = m_pos;
    m_stopped = !ok;
    return ok;
  }
  bool Stopped() const { return m_stopped; }

private:
  uint64_t m_left;
  uint64_t m_total = 0;
  const TArcOutput &m_out;
  std::vector<unsigned char> m_buf;
  size_t m_pos = 0;
  size_t m_flushed = 0;
  bool m_stopped = false;
};

class TLzhBlocks {
public:
  TLzhBlocks(TBitReader &bits, int positionCodes, int positionBits)
      : m_bits(bits), m_np(positionCodes), m_pbit(positionBits) {}

  // The next literal/length symbol, reading a new block's tables when one is used up.
  int NextChar() {
    if (m_blockLeft == 0) {
      // Each block starts with a 16-bit symbol count, then the lengths for the 19-symbol pre-code,
      // the literal/length code and the position code; a count of 0 is rejected.
      m_blockLeft = m_bits.Get(16);
      if (m_blockLeft == 0 || !ReadPtLengths(m_pt, kLenCodes, kLenBits, 3) || !ReadCharLengths() ||
          !ReadPtLengths(m_pos, m_np, m_pbit, -1))
        return -1;
    }
    --m_blockLeft;
    return m_char.Decode(m_bits);
  }
  // The next match distance minus one, -1 on a bad code.
  long NextPosition() {
    const int j = m_pos.Decode(m_bits);
    if (j <= 0)
      return j;
    // Position symbol 0 gives 0; symbol j above 0 gives 2^(j-1) plus j-1 extra bits, so j=5 with
    // extra bits 6 gives 22, a distance of 23.
    return long((1u << (j - 1)) + m_bits.Get(j - 1));
  }

private:
  bool ReadPtLengths(THuffman &table, int count, int nbit, int special) {
    std::array<uint8_t, 32> len{};
    const int n = int(m_bits.Get(nbit));
    // A count of 0 makes the whole table one symbol, read in nbit bits, which then decodes without
    // consuming input.
    if (n == 0) {
      const int c = int(m_bits.Get(nbit));
      if (c >= count)
        return false;
      table.SetFixed(c);
      return true;
    }
    if (n > count)
      return false;
    int i = 0;
    while (i < n) {
      int c = int(m_bits.Peek16() >> 13);
      // Lengths are 3 bits; 7 grows by one for each following 1-bit, and the terminating 0 is
      // consumed too, hence c-3 bits for c of 7 or more: 8 takes 3+1+1 = 5.
      if (c == 7) {
        for (unsigned mask = 1u << 12; mask && (m_bits.Peek16() & mask); mask >>= 1)
          ++c;
        if (c > kMaxCodeLen)
          return false;
      }
      m_bits.Skip(c < 7 ? 3 : c - 3);
      len[size_t(i++)] = uint8_t(c);
      // After the special-th length (the third, for the pre-code) a 2-bit count of zero lengths
      // follows.
      if (i == special) {
        for (int z = int(m_bits.Get(2)); z > 0 && i < count; --z)
          len[size_t(i++)] = 0;
      }
    }
    return table.Build(len.data(), count);
  }

  bool ReadCharLengths() {
    std::array<uint8_t, kCharCodes> len{};
    const int n = int(m_bits.Get(kCharBits));
    if (n == 0) {
      const int c = int(m_bits.Get(kCharBits));
      if (c >= kCharCodes)
        return false;
      m_char.SetFixed(c);
      return true;
    }
    if (n > kCharCodes)
      return false;
    int i = 0;
    while (i < n) {
      int c = m_pt.Decode(m_bits);
      if (c < 0)
        return false;
      if (c <= 2) {
        // Pre-code symbols 0-2 are runs of zero lengths: 0 means one zero, 1 means 3 to 18 from 4
        // bits, 2 means 20 to 531 from 9 bits; a run past n is rejected, and symbols 3-18 give
        // lengths 1-16.
        int zeros = c == 0 ? 1 : c == 1 ? int(m_bits.Get(4)) + 3 : int(m_bits.Get(kCharBits)) + 20;
        if (zeros > n - i)
          return false;
        while (zeros-- > 0)
          len[size_t(i++)] = 0;
      } else {
        len[size_t(i++)] = uint8_t(c - 2);
      }
    }
    return m_char.Build(len.data(), kCharCodes);
  }

  TBitReader &m_bits;
  int m_np;
  int m_pbit;
  unsigned m_blockLeft = 0;
  THuffman m_pt, m_char, m_pos;
};

TArcResult Finish(TLzWindow &w, const TBitReader &bits, bool ok) {
  // An output that refused bytes takes priority over corrupt input; only a clean finish performs
  // the last flush.
  if (w.Stopped())
    return TArcResult::Stopped;
  if (!ok || bits.Overrun())
    return TArcResult::Corrupt;
  return w.Flush() ? TArcResult::Ok : TArcResult::Stopped;
}

// A unary prefix of up to (stop - start) one-bits selects the width of the number that follows.
unsigned UnaryNumber(TBitReader &bits, int start, int stop) {
  // Each leading 1-bit, up to stop-start of them, adds the next power of two and widens the number
  // that follows; with start 0 and stop 7, the bits 110 and then 2 more bits give 3 plus 0-3.
  unsigned plus = 0, pwr = 1u << start;
  int width = start;
  for (; width < stop; ++width) {
    if (!bits.Get(1))
      break;
    plus += pwr;
    pwr <<= 1;
  }
  return plus + bits.Get(width);
}

} // namespace

TArcResult LzhDecode(const unsigned char *in, size_t size, uint64_t length, int positionCodes, int positionBits,
                     const TArcOutput &out) {
  // With at most 17 position codes the largest distance is 2^15 + 32767 + 1 = 65536, exactly the
  // window size.
  if (positionCodes < 1 || positionCodes > 17 || positionBits < 1 || positionBits > 5)
    return TArcResult::Unsupported;
  TBitReader bits(in, size);
  TLzWindow w(length, out);
  TLzhBlocks blocks(bits, positionCodes, positionBits);
  bool ok = true;
  while (ok && !w.Done() && !bits.Overrun()) {
    const int c = blocks.NextChar();
    if (c < 0) {
      ok = false;
    } else if (c < 256) {
      ok = w.Literal(uint8_t(c));
    } else {
      const long distance = blocks.NextPosition();
      ok = distance >= 0 && w.Copy(size_t(distance) + 1, uint64_t(c - 256 + kThreshold));
    }
  }
  return Finish(w, bits, ok);
}

TArcResult ArjFastestDecode(const unsigned char *in, size_t size, uint64_t length, const TArcOutput &out) {
  TBitReader bits(in, size);
  TLzWindow w(length, out);
  bool ok = true;
  while (ok && !w.Done() && !bits.Overrun()) {
    // c of 0 is a literal byte in the next 8 bits; c from 1 to 254 is a match of c+2 bytes.
    const unsigned c = UnaryNumber(bits, 0, 7);
    if (c == 0) {
      ok = w.Literal(uint8_t(bits.Get(8)));
    } else {
      // Positions use 9 to 13 bits: 0-511 with no prefix, up to 7680+8191 with four 1-bits; one is
      // added to form the distance.
      const unsigned position = UnaryNumber(bits, 9, 13);
      ok = w.Copy(size_t(position) + 1, uint64_t(c - 1 + kThreshold));
    }
  }
  return Finish(w, bits, ok);
}

void ArjUngarble(unsigned char *data, size_t size, std::string_view password, unsigned char modifier, size_t &phase) {
  if (password.empty())
    return;
  for (size_t i = 0; i < size; ++i) {
    // The sum wraps modulo 256; phase must start below password.size().
    data[i] ^= uint8_t(uint8_t(password[phase]) + modifier);
    phase = (phase + 1) % password.size();
  }
}

} // namespace tarnwick::archives
