/*
 * Decodes the packing methods of ARC archives into a caller's output callback. Methods 1-3 are
 * copied, 4 is squeezed Huffman, 5-7 are 12-bit LZW with a hashed table, and 8 and 9 are LZW with
 * growing codes; methods 3, 4, 6, 7 and 8 also expand 0x90 runs. Every decoder pushes bytes
 * through an Emitter, which buffers up to 32768 bytes and expands runs when asked. The Emitter
 * fails with Corrupt once more than the declared size would be written, and with Stopped when the
 * callback refuses. ArcDecode first XORs a copy of the input with a repeating key when a key is
 * given.
 */
#include "archives/engine/ArcCodecs.h"

#include <array>
#include <cstring>
#include <vector>

namespace tarnwick::archives {

namespace {

using uchar = unsigned char;

constexpr uchar kRunMark = 0x90;

// Buffered output with the optional expansion of runs ("c 0x90 n" repeats c n times in all;
// "0x90 0" is a literal 0x90 that does not change the byte repeated next).
class Emitter {
public:
  // limit is the declared unpacked size, and every byte written counts against it.
  Emitter(const TArcOutput &out, bool runs, uint64_t limit) : m_out(out), m_runs(runs), m_limit(limit) {}

  bool Put(uchar c) { return m_runs ? Expand(c) : Raw(c); }

  bool Finish() { return Flush(); }
  // m_overLimit separates an overrun from a refusal by the callback.
  TArcResult Failure() const { return m_overLimit ? TArcResult::Corrupt : TArcResult::Stopped; }

private:
  // For example, "A 0x90 4" writes A and then three more, four in all; "0x90 0" writes 0x90 and
  // leaves m_last alone.
  bool Expand(uchar c) {
    if (m_inRun) {
      m_inRun = false;
      if (c == 0)
        return Raw(kRunMark);
      // ARC's squeezer repeats the last run's count after the data ends: once the declared
      // size is written, further runs add nothing.
      if (m_total == m_limit)
        return true;
      // The count starts at 1 because the byte itself was already written once.
      for (int i = 1; i < c; ++i)
        if (!Raw(m_last))
          return false;
      return true;
    }
    if (c == kRunMark) {
      m_inRun = true;
      return true;
    }
    m_last = c;
    return Raw(c);
  }

  bool Raw(uchar c) {
    // The post-increment means the first byte beyond limit sets m_overLimit.
    if (m_total++ >= m_limit) {
      m_overLimit = true;
      return false;
    }
    m_buf[m_n++] = c;
    // A full buffer is flushed at once.
    return m_n < m_buf.size() || Flush();
  }

  bool Flush() {
    if (m_n == 0)
      return true;
    // m_n resets even when the callback refuses.
    const bool ok = m_out(m_buf.data(), m_n);
    m_n = 0;
    return ok;
  }

  const TArcOutput &m_out;
  bool m_runs;
  uint64_t m_limit;
  uint64_t m_total = 0;
  bool m_overLimit = false;
  bool m_inRun = false;
  uchar m_last = 0;
  std::array<uchar, 32768> m_buf{};
  size_t m_n = 0;
};

TArcResult Copy(const uchar *in, size_t size, Emitter &out) {
  for (size_t i = 0; i < size; ++i)
    if (!out.Put(in[i]))
      return out.Failure();
  return out.Finish() ? TArcResult::Ok : out.Failure();
}

// Squeezed: a 16-bit node count, the nodes (two 16-bit children each: >= 0 a node,
// -(value + 1) a leaf, value 256 the end), then the codes, low bit of each byte first.
TArcResult Unsqueeze(const uchar *in, size_t size, Emitter &out) {
  constexpr int kEnd = 256;
  if (size < 2)
    return TArcResult::Corrupt;
  // The node count is a signed 16-bit value; up to 256 nodes of 4 bytes each must fit in the
  // input.
  const int count = int16_t(in[0] | (in[1] << 8));
  if (count < 0 || count > 256 || size < 2 + size_t(count) * 4)
    return TArcResult::Corrupt;
  std::array<std::array<int, 2>, 257> node{};
  // With no nodes, node 0 stays an end leaf, so the first bit ends the stream.
  node[0] = {-(kEnd + 1), -(kEnd + 1)};
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 2; ++k) {
      const uchar *p = in + 2 + i * 4 + k * 2;
      const int v = int16_t(p[0] | (p[1] << 8));
      // A child must name a node below the count, or a leaf down to -(kEnd + 1), so every step
      // stays inside node.
      if (v >= std::max(count, 1) || v < -(kEnd + 1))
        return TArcResult::Corrupt;
      node[size_t(i)][size_t(k)] = v;
    }
  size_t pos = 2 + size_t(count) * 4;
  // Starting at 8 makes the first bit read fetch a byte.
  int bit = 8;
  uchar byte = 0;
  for (;;) {
    int i = 0;
    while (i >= 0) {
      if (bit == 8) {
        if (pos >= size)
          return out.Finish() ? TArcResult::Ok : out.Failure();
        byte = in[pos++];
        bit = 0;
      }
      i = node[size_t(i)][(byte >> bit++) & 1];
    }
    // Leaf -66 decodes to byte 65.
    const int value = -(i + 1);
    if (value == kEnd)
      return out.Finish() ? TArcResult::Ok : out.Failure();
    if (!out.Put(uchar(value)))
      return out.Failure();
  }
}

// Crunched, methods 5-7: 12-bit codes (two in three bytes, high bits first) naming slots of
// a 4096-slot table whose slots are chosen by hashing (predecessor, follower).
class OldLzw {
public:
  // The 256 single-byte roots are placed by the same hashing as later entries.
  explicit OldLzw(bool newHash) : m_newHash(newHash) {
    for (unsigned c = 0; c < 256; ++c)
      Add(kNone, uchar(c));
  }

  TArcResult Decode(const uchar *in, size_t size, Emitter &out) {
    // Two codes fill three bytes; for example, 7 bytes hold 4 codes, and the leftover bits are
    // ignored.
    const size_t codes = size * 8 / 12;
    auto code = [in](size_t n) -> unsigned {
      const uchar *p = in + n / 2 * 3;
      // Bytes 0x12 0x34 0x56 give codes 0x123 and 0x456.
      return (n & 1) ? unsigned((p[1] & 0x0F) << 8 | p[2]) : unsigned(p[0] << 4 | p[1] >> 4);
    };
    if (codes == 0)
      return out.Finish() ? TArcResult::Ok : out.Failure();
    unsigned old = code(0);
    uchar first = m_tab[old].follower;
    if (!out.Put(first))
      return out.Failure();
    std::vector<uchar> stack;
    stack.reserve(kSize);
    int room = kSize - 256;
    for (size_t n = 1; n < codes; ++n) {
      const unsigned read = code(n);
      unsigned c = read;
      // A code not yet in the table decodes as the previous string followed by its own first byte;
      // that byte is pushed first so that it comes out last.
      if (!m_tab[c].used) {
        c = old;
        stack.push_back(first);
      }
      // The chain is walked from the last byte back to the root; the stack limit bounds a looping
      // chain.
      while (m_tab[c].pred != kNone) {
        if (stack.size() >= kSize)
          return TArcResult::Corrupt;
        stack.push_back(m_tab[c].follower);
        c = m_tab[c].pred;
      }
      first = m_tab[c].follower;
      stack.push_back(first);
      for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (!out.Put(*it))
          return out.Failure();
      stack.clear();
      // At most 3840 entries join the 256 roots, so Place always finds a free slot.
      if (room > 0) {
        Add(old, first);
        --room;
      }
      old = read;
    }
    return out.Finish() ? TArcResult::Ok : out.Failure();
  }

private:
  static constexpr unsigned kSize = 4096;
  static constexpr unsigned kNone = 0xFFFF;
  struct Slot {
    bool used = false;
    uint16_t next = 0;
    uint16_t pred = uint16_t(kNone);
    uchar follower = 0;
  };

  unsigned Hash(unsigned pred, unsigned follower) const {
    if (m_newHash)
      return (((pred + follower) & 0xFFFF) * 15073u) & 0x0FFF;
    uint32_t key = ((pred + follower) | 0x0800) & 0xFFFF; // the middle 12 bits of the square
    key *= key;
    return (key >> 6) & 0x0FFF;
  }

  // The slot for a new entry: its hash, else 101 slots past the end of the hash's chain and
  // on to the first free one (the caller keeps the table from filling).
  unsigned Place(unsigned pred, unsigned follower) {
    unsigned at = Hash(pred, follower);
    if (!m_tab[at].used)
      return at;
    // The walk follows the collision chain to its last slot, bounded by kSize steps.
    for (unsigned steps = 0; m_tab[at].next && steps < kSize; ++steps)
      at = m_tab[at].next;
    unsigned free = (at + 101) & 0x0FFF;
    while (m_tab[free].used)
      free = (free + 1) & 0x0FFF;
    m_tab[at].next = uint16_t(free);
    return free;
  }

  void Add(unsigned pred, uchar follower) {
    Slot &s = m_tab[Place(pred, follower)];
    s.used = true;
    s.next = 0;
    s.pred = uint16_t(pred);
    s.follower = follower;
  }

  bool m_newHash;
  std::array<Slot, kSize> m_tab{};
};

// Crunched (method 8) and squashed (9): codes of 9 bits growing to `maxBits`, low bits first,
// read in groups of as many bytes as the code size (a group is dropped when the size changes);
// code 256 clears the table.
TArcResult DynamicLzw(const uchar *in, size_t size, int maxBits, Emitter &out) {
  constexpr int kInitBits = 9;
  constexpr unsigned kClear = 256;
  constexpr unsigned kFirst = 257;
  // 4096 entries for 12-bit codes, 8192 for 13-bit ones.
  const unsigned maxMax = 1u << maxBits;
  std::vector<uint16_t> prefix(maxMax, 0);
  std::vector<uchar> suffix(maxMax, 0);
  for (unsigned c = 0; c < 256; ++c)
    suffix[c] = uchar(c);
  std::vector<uchar> stack;
  stack.reserve(maxMax);

  int bits = kInitBits;
  unsigned maxCode = (1u << bits) - 1;
  unsigned freeEnt = kFirst;
  bool clear = false;
  size_t pos = 0;
  uchar group[16] = {};
  int offset = 0, groupBits = 0;
  auto next = [&]() -> int {
    // A clear or a growth of the code size drops the rest of the current group, just like an
    // exhausted one.
    if (clear || offset >= groupBits || freeEnt > maxCode) {
      if (freeEnt > maxCode) {
        ++bits;
        // At maxBits, maxCode becomes maxMax so that the size never grows again.
        maxCode = bits == maxBits ? maxMax : (1u << bits) - 1;
      }
      if (clear) {
        bits = kInitBits;
        maxCode = (1u << bits) - 1;
        clear = false;
      }
      const size_t n = std::min(size_t(bits), size - pos);
      if (n == 0)
        return -1;
      std::memcpy(group, in + pos, n);
      pos += n;
      offset = 0;
      // Only offsets where a whole code still fits count: a full 9-byte group at 9 bits gives 72 -
      // 8 = 64, which is 8 codes at offsets 0 through 63.
      groupBits = int(n) * 8 - (bits - 1);
      if (groupBits <= 0)
        return -1;
    }
    unsigned code = 0;
    for (int i = 0; i < bits; ++i) {
      const int b = offset + i;
      code |= unsigned((group[b >> 3] >> (b & 7)) & 1) << i;
    }
    offset += bits;
    return int(code & (maxMax - 1));
  };

  // The first code is emitted directly as a byte.
  int first = next();
  if (first < 0)
    return out.Finish() ? TArcResult::Ok : out.Failure();
  unsigned old = unsigned(first);
  uchar fin = uchar(first);
  if (!out.Put(fin))
    return out.Failure();
  for (int read = next(); read >= 0; read = next()) {
    unsigned code = unsigned(read);
    // After a clear, the table restarts one below kFirst, and next() begins a fresh 9-bit group.
    if (code == kClear) {
      std::fill(prefix.begin(), prefix.begin() + 256, 0);
      clear = true;
      freeEnt = kFirst - 1;
      read = next();
      if (read < 0)
        break;
      code = unsigned(read);
    }
    const unsigned incoming = code;
    // A code equal to freeEnt stands for the previous string plus its own first byte; anything
    // higher is not yet defined.
    if (code >= freeEnt) {
      if (code > freeEnt)
        return TArcResult::Corrupt;
      stack.push_back(fin);
      code = old;
    }
    while (code >= 256) {
      if (stack.size() >= maxMax)
        return TArcResult::Corrupt;
      stack.push_back(suffix[code]);
      code = prefix[code];
    }
    fin = suffix[code];
    stack.push_back(fin);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (!out.Put(*it))
        return out.Failure();
    stack.clear();
    // Once the table is full, it stays as it is until a clear.
    if (freeEnt < maxMax) {
      prefix[freeEnt] = uint16_t(old);
      suffix[freeEnt] = fin;
      ++freeEnt;
    }
    old = incoming;
  }
  return out.Finish() ? TArcResult::Ok : out.Failure();
}

const std::array<uint16_t, 256> &CrcTable() {
  // Built once on first use: each entry shifts the byte right eight times, XORing 0xA001 whenever
  // the low bit is set.
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
      t[i] = uint16_t(c);
    }
    return t;
  }();
  return table;
}

TArcResult DecodeMethod(int method, const uchar *in, size_t size, uint64_t limit, const TArcOutput &sink) {
  // These are the methods whose output goes through run expansion.
  const bool runs = method == 3 || method == 4 || method == 6 || method == 7 || method == 8;
  Emitter out(sink, runs, limit);
  switch (method) {
  case 1: case 2: case 3:
    return Copy(in, size, out);
  case 4:
    return Unsqueeze(in, size, out);
  case 5: case 6: case 7:
    return OldLzw(method == 7).Decode(in, size, out);
  case 8:
    // The first byte holds the largest code size, always 12.
    if (size < 1 || in[0] != 12)
      return TArcResult::Corrupt;
    return DynamicLzw(in + 1, size - 1, 12, out);
  case 9:
    // Method 9 has no leading size byte and grows codes to 13 bits.
    return DynamicLzw(in, size, 13, out);
  default:
    return TArcResult::Unsupported;
  }
}

} // namespace

// Matches the cases DecodeMethod handles.
bool ArcMethodDecodable(int method) { return method >= 1 && method <= 9; }

// Table-driven, low byte first; the caller supplies the starting value and can continue across
// calls.
uint16_t ArcCrc16(uint16_t crc, const unsigned char *data, size_t size) {
  const auto &t = CrcTable();
  for (size_t i = 0; i < size; ++i)
    crc = uint16_t(t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

TArcResult ArcDecode(int method, const unsigned char *in, size_t size, uint64_t limit, const TArcOutput &out,
                     std::string_view key) {
  if (key.empty())
    return DecodeMethod(method, in, size, limit, out);
  // The XOR runs on a copy, so the caller's bytes stay unchanged; with key "ab", the bytes are
  // XORed with a, b, a, b and so on.
  std::vector<uchar> clear(in, in + size);
  for (size_t i = 0; i < size; ++i)
    clear[i] ^= uchar(key[i % key.size()]);
  return DecodeMethod(method, clear.data(), size, limit, out);
}

} // namespace tarnwick::archives
