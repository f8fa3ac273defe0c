// LZX encoder for cabinet folders. Every 32768-byte frame (one CFDATA block) becomes a
// verbatim, aligned-offset or uncompressed LZX block (rarely two); the window, the repeated
// offsets and the previous trees (against which new trees are coded as deltas) run on
// through the folder. No E8 translation.
#include "archives/engine/CabEncoders.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace tarnwick::archives {

namespace {

constexpr int kFrame = 32768;
constexpr int kMaxMatch = 257;
constexpr int kChars = 256;
constexpr int kPrimaryLengths = 7;
constexpr int kLengthSymbols = 249;
constexpr int kPretreeSymbols = 20;
constexpr int kMaxCodeBits = 16;
constexpr int kMaxPretreeBits = 15;
constexpr int kHashBits = 19;
constexpr int kHash3Bits = 14;
constexpr uint32_t kNear3 = 8192; // three-byte matches further back rarely pay
constexpr int kChainDepth = 32;
constexpr int kNiceLength = 64;
constexpr int kGoodLength = 16;
constexpr int kMaxSlots = 50;
constexpr uint32_t kSparseAfter = 512;
// libmspack reads a folder's data in 4096-byte pieces and learns the size of a short last
// frame only when it loads the last CFDATA block: no earlier block may end exactly where a
// piece ends, or the last block is loaded too late.
constexpr uint64_t kReaderPiece = 4096;

enum TBlockType : uint32_t { btVerbatim = 1, btAligned = 2, btUncompressed = 3 };
constexpr int kAlignedSymbols = 8;
constexpr int kMaxAlignedBits = 7;

int ExtraBits(int slot) {
  return slot < 4 ? 0 : slot < 36 ? slot / 2 - 1 : 17;
}

const std::array<uint32_t, kMaxSlots + 1> &PositionBase() {
  static const std::array<uint32_t, kMaxSlots + 1> base = [] {
    std::array<uint32_t, kMaxSlots + 1> b{};
    for (int i = 1; i <= kMaxSlots; ++i)
      b[size_t(i)] = b[size_t(i - 1)] + (1u << ExtraBits(i - 1));
    return b;
  }();
  return base;
}

// The position slot of a formatted offset (match distance + 2).
int SlotOf(uint32_t formatted) {
  if (formatted < 4)
    return int(formatted);
  if (formatted >= (1u << 18))
    return 36 + int((formatted - (1u << 18)) >> 17);
  const int high = 31 - __builtin_clz(formatted);
  return 2 * high + int((formatted >> (high - 1)) & 1);
}

int PositionSlots(int windowBits) {
  static const int slots[] = {30, 32, 34, 36, 38, 42, 50};
  return slots[windowBits - 15];
}

// Writes bits most significant first into 16-bit little-endian words.
class TBitWriter {
public:
  void Put(uint32_t bits, int n) {
    m_acc = (m_acc << n) | bits;
    m_count += n;
    while (m_count >= 16) {
      m_count -= 16;
      const uint32_t word = uint32_t(m_acc >> m_count) & 0xFFFF;
      m_out.append(char(word & 0xFF));
      m_out.append(char(word >> 8));
    }
  }
  // Pads with zero bits to the next word boundary.
  void Align() {
    if (m_count)
      Put(0, 16 - m_count);
  }
  // 1 to 16 zero bits, as the decoder skips before the stored fields of an uncompressed block.
  void AlignForBytes() { Put(0, 16 - m_count); }
  void PutBytes(const uint8_t *p, int n) { m_out.append(reinterpret_cast<const char *>(p), n); }
  void Put32LE(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      m_out.append(char((v >> (8 * i)) & 0xFF));
  }
  QByteArray Take() { return std::move(m_out); }

private:
  uint64_t m_acc = 0;
  int m_count = 0;
  QByteArray m_out;
};

// Huffman code lengths for `freq`, none longer than `limit`. A code always gets at least
// two symbols so that it is complete (the decoders refuse incomplete codes).
std::vector<uint8_t> CodeLengths(const std::vector<uint32_t> &freq, int limit) {
  const int n = int(freq.size());
  std::vector<uint8_t> lens(size_t(n), 0);
  std::vector<uint64_t> weight(freq.begin(), freq.end());
  std::vector<int> used;
  for (int s = 0; s < n; ++s)
    if (weight[size_t(s)])
      used.push_back(s);
  if (used.size() < 2) {
    const int first = used.empty() ? 0 : used[0];
    lens[size_t(first)] = 1;
    lens[size_t(first == 0 ? 1 : 0)] = 1;
    return lens;
  }
  for (;;) {
    std::sort(used.begin(), used.end(), [&](int a, int b) {
      return weight[size_t(a)] != weight[size_t(b)] ? weight[size_t(a)] < weight[size_t(b)] : a < b;
    });
    // Two-queue Huffman: leaves in weight order, then internal nodes in creation order.
    const size_t m = used.size();
    std::vector<uint64_t> w(2 * m - 1);
    std::vector<int> parent(2 * m - 1, -1);
    for (size_t i = 0; i < m; ++i)
      w[i] = weight[size_t(used[i])];
    size_t leaf = 0, inner = m, next = m;
    auto takeSmallest = [&]() {
      if (leaf < m && (inner >= next || w[leaf] <= w[inner]))
        return leaf++;
      return inner++;
    };
    for (; next < 2 * m - 1; ++next) {
      const size_t a = takeSmallest(), b = takeSmallest();
      w[next] = w[a] + w[b];
      parent[a] = parent[b] = int(next);
    }
    std::vector<int> depth(2 * m - 1, 0);
    int deepest = 0;
    for (size_t i = 2 * m - 1; i-- > 0;)
      if (parent[i] >= 0)
        deepest = std::max(deepest, depth[i] = depth[size_t(parent[i])] + 1);
    if (deepest <= limit) {
      for (size_t i = 0; i < m; ++i)
        lens[size_t(used[i])] = uint8_t(depth[i]);
      return lens;
    }
    for (int s : used)
      weight[size_t(s)] = (weight[size_t(s)] >> 1) | 1;
  }
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t> &lens) {
  std::array<uint32_t, kMaxCodeBits + 2> count{}, next{};
  for (uint8_t l : lens)
    ++count[l];
  count[0] = 0;
  uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + count[size_t(bits - 1)]) << 1;
    next[size_t(bits)] = code;
  }
  std::vector<uint16_t> codes(lens.size(), 0);
  for (size_t s = 0; s < lens.size(); ++s)
    if (lens[s])
      codes[s] = uint16_t(next[lens[s]]++);
  return codes;
}

struct TTreeCode {
  std::vector<uint8_t> lens;
  std::vector<uint16_t> codes;
};

TTreeCode MakeCode(const std::vector<uint32_t> &freq, int limit) {
  TTreeCode t;
  t.lens = CodeLengths(freq, limit);
  t.codes = CanonicalCodes(t.lens);
  return t;
}

// One pretree symbol of a tree's length list: 0-16 a delta from the previous length,
// 17/18 a run of zeros, 19 a short run of one length (its delta follows as `follow`).
struct TPreSymbol {
  uint8_t sym = 0, extraBits = 0, extra = 0, follow = 0;
};

uint8_t Delta(uint8_t previous, uint8_t now) {
  return uint8_t((previous + 17 - now) % 17);
}

std::vector<TPreSymbol> PretreeSymbols(const uint8_t *previous, const uint8_t *now, int n) {
  std::vector<TPreSymbol> out;
  int i = 0;
  while (i < n) {
    int run = 1;
    while (i + run < n && now[i + run] == now[i])
      ++run;
    if (run < 4) {
      out.push_back({Delta(previous[i], now[i]), 0, 0, 0});
      ++i;
      continue;
    }
    if (now[i] == 0) {
      for (; run >= 20; run -= std::min(run, 51)) {
        const int k = std::min(run, 51);
        out.push_back({18, 5, uint8_t(k - 20), 0});
        i += k;
      }
      if (run >= 4) {
        out.push_back({17, 4, uint8_t(run - 4), 0});
        i += run;
        run = 0;
      }
    } else {
      for (; run >= 4; run -= std::min(run, 5)) {
        const int k = std::min(run, 5);
        out.push_back({19, 1, uint8_t(k - 4), Delta(previous[i], now[i])});
        i += k;
      }
    }
    for (; run > 0; --run, ++i)
      out.push_back({Delta(previous[i], now[i]), 0, 0, 0});
  }
  return out;
}

// Writes the lengths now[0..n) as a pretree and deltas against previous[0..n).
void WriteLengths(TBitWriter &bits, const uint8_t *previous, const uint8_t *now, int n) {
  const std::vector<TPreSymbol> symbols = PretreeSymbols(previous, now, n);
  std::vector<uint32_t> freq(kPretreeSymbols, 0);
  for (const TPreSymbol &s : symbols) {
    ++freq[s.sym];
    if (s.sym == 19)
      ++freq[s.follow];
  }
  const TTreeCode pre = MakeCode(freq, kMaxPretreeBits);
  for (uint8_t l : pre.lens)
    bits.Put(l, 4);
  for (const TPreSymbol &s : symbols) {
    bits.Put(pre.codes[s.sym], pre.lens[s.sym]);
    if (s.extraBits)
      bits.Put(s.extra, s.extraBits);
    if (s.sym == 19)
      bits.Put(pre.codes[s.follow], pre.lens[s.follow]);
  }
}

// A literal (main < 256) or a match with its length footer and offset bits.
struct TItem {
  uint16_t main = 0;
  int16_t length = -1;
  uint8_t extraBits = 0;
  uint32_t extra = 0;
};

// The bytes an item stands for.
int ItemBytes(const TItem &it) {
  if (it.main < kChars)
    return 1;
  const int header = (it.main - kChars) & 7;
  return 2 + header + (header == kPrimaryLengths ? it.length : 0);
}

// The code lengths the decoder holds between blocks.
struct TTrees {
  std::vector<uint8_t> main, length;
};

struct TChoice {
  int len = 0;
  uint32_t dist = 0;
  int gain = 0;
};

class TLzxEncoder : public TCabFolderEncoder {
public:
  explicit TLzxEncoder(int windowBits)
      : m_windowBits(windowBits), m_windowSize(1u << windowBits), m_mask(m_windowSize - 1),
        m_maxOffset(m_windowSize - 3), m_mainSymbols(kChars + 8 * PositionSlots(windowBits)),
        m_head(static_cast<uint32_t *>(std::calloc(size_t(1) << kHashBits, sizeof(uint32_t))), &std::free),
        m_mainLens(size_t(m_mainSymbols), 0), m_lengthLens(kLengthSymbols, 0) {
    if (!m_head)
      throw std::bad_alloc();
  }

  uint16_t TypeCompress() const override { return uint16_t(3 | (m_windowBits << 8)); }

  QByteArray EncodeBlock(const QByteArray &block, bool last) override {
    if (block.isEmpty())
      return {};
    Append(block);
    const uint32_t start = m_pos, end = m_pos + uint32_t(block.size());
    std::vector<TItem> items;
    Parse(start, end, items);
    m_pos = end;
    TTrees trees;
    QByteArray out = Coded(items, end - start, 1, trees);
    bool coded = out.size() <= UncompressedSize(end - start);
    if (coded && !last && EndsReaderPiece(out.size()) && items.size() > 1) {
      out = Coded(items, end - start, 2, trees);
      coded = out.size() <= UncompressedSize(end - start);
    }
    if (coded && !last && EndsReaderPiece(out.size()))
      coded = false;
    if (coded) {
      m_mainLens = std::move(trees.main);
      m_lengthLens = std::move(trees.length);
    } else {
      out = Uncompressed(start, end, 1);
      if (!last && EndsReaderPiece(out.size()))
        out = Uncompressed(start, end, 2);
    }
    m_first = false;
    m_written += uint64_t(out.size());
    return out;
  }

private:
  bool EndsReaderPiece(int size) const { return (m_written + uint64_t(size)) % kReaderPiece == 0; }

  const uint8_t *At(uint32_t pos) const { return m_buf.data() + (pos - m_base); }

  // Appends a frame's bytes behind the window. The buffer grows to twice the window, then
  // slides; the chain links grow to one per window position.
  void Append(const QByteArray &block) {
    const size_t capacity = size_t(2) * std::max<uint32_t>(m_windowSize, 2 * kFrame);
    const size_t used = m_pos - m_base, need = used + size_t(block.size());
    if (need > m_buf.size() && m_buf.size() < capacity)
      m_buf.resize(std::min(capacity, std::max(need, 2 * m_buf.size())));
    if (need > m_buf.size()) {
      const size_t keep = std::min<size_t>(used, m_windowSize);
      std::memmove(m_buf.data(), m_buf.data() + (used - keep), keep);
      m_base = m_pos - uint32_t(keep);
    }
    std::memcpy(m_buf.data() + (m_pos - m_base), block.constData(), size_t(block.size()));
    const size_t links = std::min<size_t>(m_windowSize, size_t(m_pos) + size_t(block.size()));
    if (m_prev.size() < links)
      m_prev.resize(std::min<size_t>(m_windowSize, std::max(links, 2 * m_prev.size())), 0);
  }

  static uint32_t Hash(const uint8_t *p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  static uint32_t Hash3(const uint8_t *p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kHash3Bits);
  }

  // Enters every position below `pos` whose four bytes are known into the hash chains, and
  // into the table of the last position of each three bytes.
  void InsertUpTo(uint32_t pos, uint32_t dataEnd) {
    for (; m_inserted < pos && m_inserted + 3 < dataEnd; ++m_inserted) {
      const uint8_t *p = At(m_inserted);
      uint32_t &head = m_head[Hash(p)];
      m_prev[m_inserted & m_mask] = head;
      head = m_inserted + 1;
      m_last3[Hash3(p)] = m_inserted + 1;
    }
  }

  static int MatchLength(const uint8_t *a, const uint8_t *b, int maxLen) {
    int n = 0;
    while (n + 8 <= maxLen) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y)
        return n + (__builtin_ctzll(x ^ y) >> 3);
      n += 8;
    }
    while (n < maxLen && a[n] == b[n])
      ++n;
    return n;
  }

  // Bits the literals at [pos, pos + len) would cost, less the bits of the match.
  int Gain(uint32_t pos, int len, int slot) const {
    const int header = std::min(len - 2, kPrimaryLengths);
    int cost = m_mainPrice[size_t(kChars + (slot << 3) + header)] + ExtraBits(slot);
    if (header == kPrimaryLengths)
      cost += m_lengthPrice[size_t(len - 2 - kPrimaryLengths)];
    const size_t from = pos - m_frameStart;
    return int(m_literalSum[from + size_t(len)] - m_literalSum[from]) - cost;
  }

  int SlotFor(uint32_t dist) const {
    for (int i = 0; i < 3; ++i)
      if (dist == m_r[size_t(i)])
        return i;
    return SlotOf(dist + 2);
  }

  // Prices in bits from the trees of the last verbatim frame; symbols those trees left out
  // are priced as rare.
  void SetPrices(uint32_t start, uint32_t end) {
    const bool known = std::any_of(m_mainLens.begin(), m_mainLens.end(), [](uint8_t l) { return l; });
    m_mainPrice.resize(size_t(m_mainSymbols));
    for (int s = 0; s < m_mainSymbols; ++s)
      m_mainPrice[size_t(s)] = m_mainLens[size_t(s)] ? m_mainLens[size_t(s)] : known ? 13 : s < kChars ? 8 : 9;
    m_lengthPrice.resize(kLengthSymbols);
    for (int s = 0; s < kLengthSymbols; ++s)
      m_lengthPrice[size_t(s)] = m_lengthLens[size_t(s)] ? m_lengthLens[size_t(s)] : 9;
    m_frameStart = start;
    m_literalSum.assign(end - start + 1, 0);
    const uint8_t *p = At(start);
    for (uint32_t i = 0; i < end - start; ++i)
      m_literalSum[i + 1] = m_literalSum[i] + uint32_t(m_mainPrice[p[i]]);
  }

  // The most profitable match at `pos`: a repeated offset or the longest hash-chain match.
  TChoice Choose(uint32_t pos, uint32_t end, int depth) {
    InsertUpTo(pos, end);
    TChoice best;
    const int maxLen = int(std::min<uint32_t>(kMaxMatch, end - pos));
    if (maxLen < 2)
      return best;
    const uint8_t *cur = At(pos);
    for (int i = 0; i < 3; ++i) {
      const uint32_t r = m_r[size_t(i)];
      if (r > pos)
        continue;
      const int len = MatchLength(cur, cur - r, maxLen);
      if (len < 2)
        continue;
      const int gain = Gain(pos, len, i);
      if (gain > best.gain)
        best = {len, r, gain};
    }
    if (maxLen < 3)
      return best;
    const uint32_t near = m_last3[Hash3(cur)];
    if (near && pos - (near - 1) <= kNear3) {
      const uint32_t dist = pos - (near - 1);
      if (MatchLength(cur, cur - dist, 3) == 3) {
        const int gain = Gain(pos, 3, SlotFor(dist));
        if (gain > best.gain)
          best = {3, dist, gain};
      }
    }
    if (maxLen < 4)
      return best;
    int longest = 3;
    uint32_t longestDist = 0;
    for (uint32_t cand = m_head[Hash(cur)]; cand && depth-- > 0;) {
      const uint32_t c = cand - 1, dist = pos - c;
      if (dist > m_maxOffset)
        break;
      const uint8_t *m = At(c);
      if (m[longest] == cur[longest] && m[0] == cur[0] && m[1] == cur[1]) {
        const int len = MatchLength(cur, m, maxLen);
        if (len > longest) {
          longest = len;
          longestDist = dist;
          if (len >= maxLen || len >= kNiceLength)
            break;
        }
      }
      cand = m_prev[c & m_mask];
    }
    if (longestDist) {
      const int gain = Gain(pos, longest, SlotFor(longestDist));
      if (gain > best.gain)
        best = {longest, longestDist, gain};
    }
    return best;
  }

  void Literal(std::vector<TItem> &items, uint8_t byte) { items.push_back({uint16_t(byte), -1, 0, 0}); }

  // Codes a match and moves the repeated offsets as the decoder will.
  void Match(std::vector<TItem> &items, int len, uint32_t dist) {
    TItem it;
    int slot;
    if (dist == m_r[0]) {
      slot = 0;
    } else if (dist == m_r[1]) {
      slot = 1;
      std::swap(m_r[0], m_r[1]);
    } else if (dist == m_r[2]) {
      slot = 2;
      std::swap(m_r[0], m_r[2]);
    } else {
      const uint32_t formatted = dist + 2;
      slot = SlotOf(formatted);
      it.extraBits = uint8_t(ExtraBits(slot));
      it.extra = formatted - PositionBase()[size_t(slot)];
      m_r = {dist, m_r[0], m_r[1]};
    }
    const int header = std::min(len - 2, kPrimaryLengths);
    it.main = uint16_t(kChars + (slot << 3) + header);
    if (header == kPrimaryLengths)
      it.length = int16_t(len - 2 - kPrimaryLengths);
    items.push_back(it);
  }

  // Greedy parse with one step of lazy evaluation; matches stay inside the frame.
  // Long stretches without matches are searched ever more sparsely: incompressible data
  // costs little time, and the positions skipped stay out of the hash chains.
  void Parse(uint32_t start, uint32_t end, std::vector<TItem> &items) {
    SetPrices(start, end);
    uint32_t pos = start;
    TChoice cur = Choose(pos, end, kChainDepth);
    while (pos < end) {
      if (cur.len == 0) {
        ++m_misses;
        const uint32_t step =
            std::min(end - pos, m_misses > kSparseAfter ? std::min(1 + (m_misses - kSparseAfter) / 128, 16u) : 1u);
        for (uint32_t i = 0; i < step; ++i)
          Literal(items, At(pos)[i]);
        pos += step;
        if (step > 1)
          m_inserted = std::max(m_inserted, pos);
        cur = Choose(pos, end, kChainDepth);
        continue;
      }
      m_misses = 0;
      if (cur.len < kGoodLength && pos + 1 < end) {
        const TChoice next = Choose(pos + 1, end, kChainDepth / 4);
        if (next.gain > cur.gain) {
          Literal(items, *At(pos));
          ++pos;
          cur = next;
          continue;
        }
      }
      Match(items, cur.len, cur.dist);
      pos += uint32_t(cur.len);
      cur = Choose(pos, end, kChainDepth);
    }
  }

  // A block's type and size; the stream's first block starts with the E8 header bit.
  static void BlockHeader(TBitWriter &bits, TBlockType type, uint32_t length, bool streamStart) {
    if (streamStart)
      bits.Put(0, 1); // no E8 translation
    bits.Put(type, 3);
    bits.Put(length >> 8, 16);
    bits.Put(length & 0xFF, 8);
  }

  // The frame as `parts` verbatim or aligned-offset blocks; `trees` receives the trees the
  // decoder holds afterwards.
  QByteArray Coded(const std::vector<TItem> &items, uint32_t length, int parts, TTrees &trees) const {
    TBitWriter bits;
    trees = {m_mainLens, m_lengthLens};
    size_t from = 0;
    uint32_t done = 0;
    for (int part = 0; part < parts; ++part) {
      size_t to = items.size();
      uint32_t bytes = length - done;
      if (part + 1 < parts) {
        bytes = 0;
        for (to = from; to < items.size() - 1 && bytes < length / uint32_t(parts); ++to)
          bytes += uint32_t(ItemBytes(items[to]));
      }
      CodedBlock(bits, items.data() + from, items.data() + to, bytes, m_first && part == 0, trees);
      from = to;
      done += bytes;
    }
    bits.Align();
    return bits.Take();
  }

  // One block of the items [first, last), standing for `length` bytes: verbatim, or aligned
  // offset when coding the low three bits of the longer offsets with their own tree saves
  // more than that tree costs. Its trees are coded as deltas from `trees`, then replace them.
  void CodedBlock(TBitWriter &bits, const TItem *first, const TItem *last, uint32_t length, bool streamStart,
                  TTrees &trees) const {
    std::vector<uint32_t> mainFreq(size_t(m_mainSymbols), 0), lengthFreq(kLengthSymbols, 0);
    std::vector<uint32_t> alignedFreq(kAlignedSymbols, 0);
    for (const TItem *it = first; it != last; ++it) {
      ++mainFreq[it->main];
      if (it->length >= 0)
        ++lengthFreq[size_t(it->length)];
      if (it->extraBits >= 3)
        ++alignedFreq[it->extra & 7];
    }
    const TTreeCode main = MakeCode(mainFreq, kMaxCodeBits), lengths = MakeCode(lengthFreq, kMaxCodeBits);
    const TTreeCode aligned = MakeCode(alignedFreq, kMaxAlignedBits);
    int64_t saved = -3 * kAlignedSymbols;
    for (size_t s = 0; s < kAlignedSymbols; ++s)
      saved += int64_t(alignedFreq[s]) * (3 - aligned.lens[s]);
    const bool useAligned = saved > 0;
    BlockHeader(bits, useAligned ? btAligned : btVerbatim, length, streamStart);
    if (useAligned)
      for (uint8_t l : aligned.lens)
        bits.Put(l, 3);
    WriteLengths(bits, trees.main.data(), main.lens.data(), kChars);
    WriteLengths(bits, trees.main.data() + kChars, main.lens.data() + kChars, m_mainSymbols - kChars);
    WriteLengths(bits, trees.length.data(), lengths.lens.data(), kLengthSymbols);
    for (const TItem *it = first; it != last; ++it) {
      bits.Put(main.codes[it->main], main.lens[it->main]);
      if (it->length >= 0)
        bits.Put(lengths.codes[size_t(it->length)], lengths.lens[size_t(it->length)]);
      if (useAligned && it->extraBits >= 3) {
        if (it->extraBits > 3)
          bits.Put(it->extra >> 3, it->extraBits - 3);
        bits.Put(aligned.codes[it->extra & 7], aligned.lens[it->extra & 7]);
      } else if (it->extraBits) {
        bits.Put(it->extra, it->extraBits);
      }
    }
    trees = {main.lens, lengths.lens};
  }

  // Size of a frame of `length` bytes as one uncompressed block: header, 1-16 bits of
  // padding, R0-R2, the bytes and a pad byte after an odd count.
  int UncompressedSize(uint32_t length) const {
    const int headerBits = (m_first ? 1 : 0) + 27;
    return (headerBits / 16 + 1) * 2 + 12 + int(length) + int(length & 1);
  }

  // The frame [start, end) as `parts` uncompressed blocks carrying the repeated offsets as
  // they stand after the frame.
  QByteArray Uncompressed(uint32_t start, uint32_t end, int parts) const {
    TBitWriter bits;
    const uint32_t length = end - start;
    uint32_t at = start;
    for (int part = 0; part < parts; ++part) {
      const uint32_t n = part + 1 < parts ? (length / uint32_t(parts)) & ~1u : end - at;
      BlockHeader(bits, btUncompressed, n, m_first && part == 0);
      bits.AlignForBytes();
      for (uint32_t r : m_r)
        bits.Put32LE(r);
      bits.PutBytes(At(at), int(n));
      if (n & 1)
        bits.PutBytes(reinterpret_cast<const uint8_t *>("\0"), 1);
      at += n;
    }
    return bits.Take();
  }

  const int m_windowBits;
  const uint32_t m_windowSize, m_mask, m_maxOffset;
  const int m_mainSymbols;
  std::vector<uint8_t> m_buf;
  uint32_t m_base = 0;     // stream position of m_buf[0]
  uint32_t m_pos = 0;      // stream position of the next frame
  uint32_t m_inserted = 0; // positions below are in the hash chains
  // Zeroed by calloc: pages of chain heads that short inputs never touch cost nothing.
  std::unique_ptr<uint32_t[], decltype(&std::free)> m_head;
  std::vector<uint32_t> m_prev;
  std::vector<uint32_t> m_last3 = std::vector<uint32_t>(size_t(1) << kHash3Bits, 0);
  std::array<uint32_t, 3> m_r{1, 1, 1};
  std::vector<uint8_t> m_mainLens, m_lengthLens; // the trees the decoder holds
  std::vector<int> m_mainPrice, m_lengthPrice;
  std::vector<uint32_t> m_literalSum; // literal prices summed from the frame's start
  uint32_t m_frameStart = 0;
  uint32_t m_misses = 0; // positions searched in vain since the last match
  bool m_first = true;
  uint64_t m_written = 0;
};

} // namespace

std::unique_ptr<TCabFolderEncoder> MakeLzxEncoder(int windowBits) {
  if (windowBits < 15 || windowBits > 21)
    return nullptr;
  return std::make_unique<TLzxEncoder>(windowBits);
}

} // namespace tarnwick::archives
