#include "archives/engine/Lh1Encoder.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwick::archives {

namespace {

constexpr int kWindow = 4096;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 60;
// The farthest match the original encoder's ring buffer (window less look-ahead) can hold.
constexpr int kMaxDistance = kWindow - kMaxMatch;
constexpr int kCodes = 256 + kMaxMatch - kMinMatch + 1; // bytes, then lengths 3..60
constexpr int kNodes = 2 * kCodes - 1;
constexpr int kRoot = kNodes - 1;
constexpr uint32_t kRebuildAt = 0x8000;
constexpr int kPosLowBits = 6;
constexpr int kHashBits = 13;
constexpr int kMaxChain = 96;

// MSB-first bit output.
class TBitSink {
public:
  explicit TBitSink(size_t expected) { m_out.reserve(expected); }
  // Appends the low `count` (at most 32) bits of `value`.
  void Put(int count, uint32_t value) {
    m_acc = (m_acc << count) | (value & ((uint64_t(1) << count) - 1));
    m_have += count;
    while (m_have >= 8) {
      m_have -= 8;
      m_out.push_back(uint8_t(m_acc >> m_have));
    }
  }
  QByteArray Finish() {
    if (m_have)
      m_out.push_back(uint8_t(m_acc << (8 - m_have)));
    return QByteArray(reinterpret_cast<const char *>(m_out.data()), qsizetype(m_out.size()));
  }

private:
  std::vector<uint8_t> m_out;
  uint64_t m_acc = 0;
  int m_have = 0;
};

// The adaptive code of bytes and match lengths. Nodes are kept in ascending order of
// frequency; a branch's children are the pair at child and child + 1 (bit 0, bit 1); a leaf's
// child is kNodes + its symbol. The model changes after every symbol exactly as the decoder's.
class TAdaptiveCode {
public:
  TAdaptiveCode() {
    for (int c = 0; c < kCodes; ++c) {
      m_freq[size_t(c)] = 1;
      m_child[size_t(c)] = kNodes + c;
      m_parent[size_t(kNodes + c)] = c;
    }
    for (int i = 0, j = kCodes; j < kNodes; i += 2, ++j) {
      m_freq[size_t(j)] = m_freq[size_t(i)] + m_freq[size_t(i + 1)];
      m_child[size_t(j)] = i;
      m_parent[size_t(i)] = m_parent[size_t(i + 1)] = j;
    }
    m_freq[size_t(kNodes)] = UINT32_MAX; // stops the search for a node to swap with
  }

  void Encode(TBitSink &bits, int symbol) {
    std::array<uint8_t, kNodes> path;
    int depth = 0;
    for (int k = m_parent[size_t(kNodes + symbol)]; k != kRoot; k = m_parent[size_t(k)])
      path[size_t(depth++)] = uint8_t(k - m_child[size_t(m_parent[size_t(k)])]);
    while (depth > 0) {
      const int n = depth < 24 ? depth : 24;
      uint32_t v = 0;
      for (int i = 0; i < n; ++i)
        v = (v << 1) | path[size_t(--depth)];
      bits.Put(n, v);
    }
    Update(symbol);
  }

private:
  void Update(int symbol) {
    if (m_freq[size_t(kRoot)] >= kRebuildAt)
      Rebuild();
    for (int k = m_parent[size_t(kNodes + symbol)];; k = m_parent[size_t(k)]) {
      const uint32_t f = ++m_freq[size_t(k)];
      if (f > m_freq[size_t(k + 1)]) {
        // Move the node past the others of its former frequency.
        int l = k + 1;
        while (f > m_freq[size_t(l + 1)])
          ++l;
        Swap(k, l);
        k = l;
      }
      if (k == kRoot)
        break;
    }
  }

  // Exchanges the subtrees at k (frequency just raised) and l.
  void Swap(int k, int l) {
    const uint32_t f = m_freq[size_t(k)];
    m_freq[size_t(k)] = m_freq[size_t(l)];
    m_freq[size_t(l)] = f;
    const int ck = m_child[size_t(k)], cl = m_child[size_t(l)];
    m_child[size_t(k)] = cl;
    m_child[size_t(l)] = ck;
    Adopt(ck, l);
    Adopt(cl, k);
  }

  void Adopt(int child, int parent) {
    m_parent[size_t(child)] = parent;
    if (child < kNodes)
      m_parent[size_t(child + 1)] = parent;
  }

  // Halves the leaf frequencies and builds the tree again from them.
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; ++i)
      if (m_child[size_t(i)] >= kNodes) {
        m_freq[size_t(j)] = (m_freq[size_t(i)] + 1) / 2;
        m_child[size_t(j)] = m_child[size_t(i)];
        ++j;
      }
    for (int i = 0; j < kNodes; i += 2, ++j) {
      const uint32_t f = m_freq[size_t(i)] + m_freq[size_t(i + 1)];
      int at = j;
      while (m_freq[size_t(at - 1)] > f)
        --at;
      for (int m = j; m > at; --m) {
        m_freq[size_t(m)] = m_freq[size_t(m - 1)];
        m_child[size_t(m)] = m_child[size_t(m - 1)];
      }
      m_freq[size_t(at)] = f;
      m_child[size_t(at)] = i;
    }
    for (int i = 0; i < kNodes; ++i)
      Adopt(m_child[size_t(i)], i);
  }

  std::array<uint32_t, kNodes + 1> m_freq{};
  std::array<int, kNodes> m_child{};
  std::array<int, kNodes + kCodes> m_parent{};
};

// The fixed code of a position's upper 6 bits: 1, 3, 8, 12, 24 and 16 codes of 3 to 8 bits.
struct TPositionCode {
  std::array<uint8_t, 64> Len{};
  std::array<uint8_t, 64> Code{};
  TPositionCode() {
    constexpr std::array<int, 6> perLength{1, 3, 8, 12, 24, 16};
    unsigned next = 0; // left-aligned in 8 bits
    int upper = 0;
    for (int i = 0; i < 6; ++i) {
      const int len = 3 + i;
      for (int k = 0; k < perLength[size_t(i)]; ++k, ++upper) {
        Len[size_t(upper)] = uint8_t(len);
        Code[size_t(upper)] = uint8_t(next >> (8 - len));
        next += 1u << (8 - len);
      }
    }
  }
};

const TPositionCode &PositionCode() {
  static const TPositionCode table;
  return table;
}

// Longest earlier match (hash chains over the window); length 0 when none reaches kMinMatch.
class TMatchFinder {
public:
  TMatchFinder(const unsigned char *data, size_t size)
      : m_data(data), m_size(size), m_head(size_t(1) << kHashBits, -1), m_prev(kWindow, -1) {}

  int Longest(size_t pos, int &distance) const {
    if (pos + kMinMatch > m_size)
      return 0;
    const int limit = int(std::min<size_t>(kMaxMatch, m_size - pos));
    int best = 0;
    int64_t cand = m_head[Hash(pos)];
    for (int chain = 0; cand >= 0 && chain < kMaxChain; ++chain) {
      const size_t c = size_t(cand);
      if (pos - c > size_t(kMaxDistance))
        break;
      if (m_data[c + size_t(best)] == m_data[pos + size_t(best)]) {
        int len = 0;
        while (len < limit && m_data[c + size_t(len)] == m_data[pos + size_t(len)])
          ++len;
        if (len > best) {
          best = len;
          distance = int(pos - c);
          if (len == limit)
            break;
        }
      }
      cand = m_prev[c % kWindow];
    }
    return best >= kMinMatch ? best : 0;
  }

  void Insert(size_t pos) {
    if (pos + kMinMatch > m_size)
      return;
    const unsigned h = Hash(pos);
    m_prev[pos % kWindow] = m_head[h];
    m_head[h] = int64_t(pos);
  }

private:
  unsigned Hash(size_t pos) const {
    const uint32_t v = uint32_t(m_data[pos]) | (uint32_t(m_data[pos + 1]) << 8) | (uint32_t(m_data[pos + 2]) << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  const unsigned char *m_data;
  size_t m_size;
  std::vector<int64_t> m_head;
  std::vector<int64_t> m_prev;
};

void EncodePosition(TBitSink &bits, unsigned offset) {
  const unsigned upper = offset >> kPosLowBits;
  bits.Put(PositionCode().Len[upper], PositionCode().Code[upper]);
  bits.Put(kPosLowBits, offset & ((1u << kPosLowBits) - 1));
}

} // namespace

QByteArray Lh1Encode(const unsigned char *data, size_t size) {
  TBitSink bits(size / 2 + 16);
  TAdaptiveCode code;
  TMatchFinder finder(data, size);
  int distance = 0;
  int len = finder.Longest(0, distance);
  for (size_t pos = 0; pos < size;) {
    finder.Insert(pos);
    // One step of lazy matching: a longer match at the next byte wins over this one.
    int nextDistance = 0;
    const int next = pos + 1 < size ? finder.Longest(pos + 1, nextDistance) : 0;
    if (len == 0 || next > len) {
      code.Encode(bits, data[pos]);
      ++pos;
      len = next;
      distance = nextDistance;
      continue;
    }
    code.Encode(bits, 256 + len - kMinMatch);
    EncodePosition(bits, unsigned(distance - 1));
    for (size_t k = pos + 1; k < pos + size_t(len); ++k)
      finder.Insert(k);
    pos += size_t(len);
    len = finder.Longest(pos, distance);
  }
  return bits.Finish();
}

} // namespace tarnwick::archives
