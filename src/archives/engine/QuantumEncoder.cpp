// Quantum encoder for cabinet folders: LZ77 over a window of 2^windowBits bytes, every
// symbol arithmetic-coded with adaptive frequency models.
//
// Stream layout, as the decoders read it:
// - one frame per CFDATA block (32768 output bytes); each frame restarts the arithmetic
//   coder (high 0xFFFF, low 0, 16 code bits) while models and window run on;
// - the offset and length extra bits are plain bits read from the same stream right after
//   the 16 code bits the decoder holds, so they sit 16 code bits ahead of the coder's
//   output and are queued until the coder reaches that point;
// - a frame ends with 16 bits fixing the code value, then 2 to 9 zero bits up to a byte
//   boundary; the container reader adds the 0xFF realignment byte after each block.
// Matches never cross a frame end or a window wrap, which decoders refuse.
#include "archives/engine/CabEncoders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <vector>

namespace tarnwick::archives {

namespace {

constexpr int kFrame = 32768;
constexpr int kMinWindowBits = 10;
constexpr int kMaxWindowBits = 21;
// Recorded in typeCompress, read by no decoder: the top level, as every folder is searched
// over the full window with lazy match evaluation.
constexpr int kLevel = 7;
constexpr int kMaxMatch = 259;
constexpr unsigned kFreqStep = 8;
constexpr unsigned kFreqLimit = 3800;

// Position slots: base and extra bits of match offsets (offset - 1).
struct TSlotTable {
  std::array<uint32_t, 42> base{};
  std::array<uint8_t, 42> extra{};
};
constexpr TSlotTable MakeSlots() {
  TSlotTable t;
  uint32_t at = 0;
  for (int i = 0; i < 42; ++i) {
    t.base[i] = at;
    t.extra[i] = uint8_t((i < 2 ? 0 : i - 2) >> 1);
    at += 1u << t.extra[i];
  }
  return t;
}
constexpr TSlotTable kSlots = MakeSlots();

// Length slots of selector 6: base and extra bits of (length - 5).
struct TLengthTable {
  std::array<uint8_t, 27> base{};
  std::array<uint8_t, 27> extra{};
};
constexpr TLengthTable MakeLengths() {
  TLengthTable t;
  unsigned at = 0;
  for (int i = 0; i < 26; ++i) {
    t.base[i] = uint8_t(at);
    t.extra[i] = uint8_t((i < 2 ? 0 : i - 2) >> 2);
    at += 1u << t.extra[i];
  }
  t.base[26] = 254;
  t.extra[26] = 0;
  return t;
}
constexpr TLengthTable kLengths = MakeLengths();

int OffsetSlot(uint32_t v) {
  if (v < 4)
    return int(v);
  const int top = 31 - __builtin_clz(v);
  return 2 * top + int((v >> (top - 1)) & 1);
}

int LengthSlot(unsigned v) {
  int slot = 26;
  while (kLengths.base[slot] > v)
    --slot;
  return slot;
}

// Largest offset a model of `slots` position slots can code.
uint32_t MaxOffset(int slots) { return kSlots.base[slots - 1] + (1u << kSlots.extra[slots - 1]); }

// An adaptive model: symbols sorted by decreasing frequency, cumulative frequencies
// (cum[i] = frequencies of entries i..n-1, cum[n] = 0), updated as the decoder does.
class TModel {
public:
  void Init(int first, int count) {
    m_count = count;
    m_first = first;
    m_rescales = 4;
    for (int i = 0; i <= count; ++i) {
      m_cum[i] = uint16_t(count - i);
      if (i < count) {
        m_sym[i] = uint8_t(i);
        m_index[i] = uint8_t(i);
      }
    }
  }
  int IndexOf(int symbol) const { return m_index[symbol - m_first]; }
  unsigned Cum(int i) const { return m_cum[i]; }
  // Counts the symbol at index `k`.
  void Update(int k) {
    for (int i = 0; i <= k; ++i)
      m_cum[i] = uint16_t(m_cum[i] + kFreqStep);
    if (m_cum[0] > kFreqLimit)
      Rescale();
  }

private:
  void Rescale() {
    if (--m_rescales) {
      Halve();
      return;
    }
    m_rescales = 50;
    for (int i = 0; i < m_count; ++i)
      m_cum[i] = uint16_t((m_cum[i] - m_cum[i + 1] + 1) >> 1);
    SortByFrequency();
    for (int i = m_count - 1; i >= 0; --i)
      m_cum[i] = uint16_t(m_cum[i] + m_cum[i + 1]);
  }
  void Halve() {
    for (int i = m_count - 1; i >= 0; --i) {
      m_cum[i] >>= 1;
      if (m_cum[i] <= m_cum[i + 1])
        m_cum[i] = uint16_t(m_cum[i + 1] + 1);
    }
  }
  // Selection sort with exchanges, the order the decoder's sort gives.
  void SortByFrequency() {
    for (int i = 0; i < m_count - 1; ++i)
      for (int j = i + 1; j < m_count; ++j)
        if (m_cum[i] < m_cum[j]) {
          std::swap(m_cum[i], m_cum[j]);
          std::swap(m_sym[i], m_sym[j]);
        }
    for (int i = 0; i < m_count; ++i)
      m_index[m_sym[i]] = uint8_t(i);
  }

  int m_count = 0, m_first = 0, m_rescales = 4;
  std::array<uint16_t, 65> m_cum{};
  std::array<uint8_t, 64> m_sym{};   // symbol - first, by index
  std::array<uint8_t, 64> m_index{}; // index, by symbol - first
};

// Most significant bit first.
class TBitWriter {
public:
  void Put(uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      m_acc = uint8_t((m_acc << 1) | ((bits >> i) & 1));
      if (++m_fill == 8) {
        m_bytes.append(char(m_acc));
        m_acc = 0;
        m_fill = 0;
      }
    }
    m_count += n;
  }
  int64_t Count() const { return m_count; }
  QByteArray Take() {
    QByteArray out;
    out.swap(m_bytes);
    m_count = 0;
    return out;
  }

private:
  QByteArray m_bytes;
  uint8_t m_acc = 0;
  int m_fill = 0;
  int64_t m_count = 0;
};

// The arithmetic coder of one frame, with plain bits interleaved where the decoder reads them.
class TFrameCoder {
public:
  void Begin() {
    m_low = 0;
    m_high = 0xFFFF;
    m_pending = 0;
    m_shifts = 0;
    m_codeBits = 0;
  }
  void Encode(TModel &model, int symbol) {
    const int k = model.IndexOf(symbol);
    const uint32_t range = uint32_t(m_high - m_low) + 1;
    const uint32_t total = model.Cum(0);
    const uint32_t low = m_low;
    m_high = uint16_t(low + model.Cum(k) * range / total - 1);
    m_low = uint16_t(low + model.Cum(k + 1) * range / total);
    model.Update(k);
    Normalise();
  }
  // `n` plain bits, read by the decoder after the code bits it holds now.
  void Plain(uint32_t value, int n) {
    if (n > 0)
      m_plain.push_back({16 + m_shifts, value, n});
  }
  // Ends the frame: the code value, the queued plain bits and the zero padding.
  QByteArray Finish() {
    EmitWithPending(m_low >> 15);
    for (int i = 14; i >= 0; --i)
      EmitCodeBit((m_low >> i) & 1);
    while (!m_plain.empty()) {
      m_out.Put(m_plain.front().value, m_plain.front().bits);
      m_plain.pop_front();
    }
    const int used = int(m_out.Count() & 7);
    m_out.Put(0, 2 + ((14 - used) & 7));
    return m_out.Take();
  }

private:
  struct TPlainBits {
    int64_t at; // code bits before them
    uint32_t value;
    int bits;
  };
  void Normalise() {
    for (;;) {
      if (((m_low ^ m_high) & 0x8000) == 0) {
        EmitWithPending(m_low >> 15);
      } else if ((m_low & 0x4000) && !(m_high & 0x4000)) {
        ++m_pending;
        m_low &= 0x3FFF;
        m_high |= 0x4000;
      } else {
        break;
      }
      m_low = uint16_t(m_low << 1);
      m_high = uint16_t((m_high << 1) | 1);
      ++m_shifts;
    }
  }
  void EmitWithPending(int bit) {
    EmitCodeBit(bit);
    for (; m_pending > 0; --m_pending)
      EmitCodeBit(!bit);
  }
  void EmitCodeBit(int bit) {
    while (!m_plain.empty() && m_plain.front().at <= m_codeBits) {
      m_out.Put(m_plain.front().value, m_plain.front().bits);
      m_plain.pop_front();
    }
    m_out.Put(uint32_t(bit), 1);
    ++m_codeBits;
  }

  uint16_t m_low = 0, m_high = 0xFFFF;
  int64_t m_pending = 0, m_shifts = 0, m_codeBits = 0;
  std::deque<TPlainBits> m_plain;
  TBitWriter m_out;
};

struct TMatch {
  int length = 0;
  uint32_t offset = 0;
};

// The folder's bytes within reach. Matches of 4 bytes and more are found through hash
// chains over 4-byte prefixes; 3-byte matches, coded only at short offsets, through the last
// position of each 3-byte prefix. Positions are counted from the folder's start.
class TMatchFinder {
public:
  explicit TMatchFinder(int windowBits) : m_window(1u << windowBits), m_head4(kHash4Size, 0), m_head3(kHash3Size, 0) {}

  // Appends a block, dropping history beyond the window when the buffer is full.
  void Append(const QByteArray &block) {
    const size_t room = size_t(m_window) * 2 + kFrame;
    if (m_bytes.size() + size_t(block.size()) > room) {
      const size_t drop = m_bytes.size() - m_window;
      m_bytes.erase(m_bytes.begin(), m_bytes.begin() + ptrdiff_t(drop));
      m_base += uint32_t(drop);
    }
    m_bytes.insert(m_bytes.end(), block.constData(), block.constData() + block.size());
    // Chain links for positions seen so far; a small folder never needs the whole window.
    m_prev.resize(std::min<size_t>(m_window, End()), 0);
  }
  uint32_t End() const { return m_base + uint32_t(m_bytes.size()); }
  uint8_t At(uint32_t pos) const { return m_bytes[pos - m_base]; }

  // The longest usable match at `pos` of at most `limit` bytes, nearest first on ties.
  TMatch Find(uint32_t pos, int limit, const std::array<uint32_t, 3> &maxOffset, int depth) {
    InsertUpTo(pos);
    TMatch best;
    if (limit < 3)
      return best;
    const uint8_t *here = &m_bytes[pos - m_base];
    if (limit >= 4) {
      for (uint32_t link = m_head4[Hash4(here)]; link != 0 && depth-- > 0;) {
        const uint32_t cand = link - 1;
        const uint32_t offset = pos - cand;
        if (offset >= m_window)
          break;
        link = m_prev[cand & (m_window - 1)]; // loaded early: the walk waits on it
        const uint8_t *there = &m_bytes[cand - m_base];
        if (there[best.length] == here[best.length]) {
          const int usable = Usable(CommonLength(here, there, limit), offset, maxOffset);
          if (usable > best.length) {
            best = {usable, offset};
            if (usable >= std::min(limit, kNiceLength))
              break;
            if (usable >= kGoodLength)
              depth = std::min(depth, kGoodDepth);
          }
        }
      }
    }
    if (best.length == 0 && m_head3[Hash3(here)] != 0) {
      const uint32_t cand = m_head3[Hash3(here)] - 1;
      const uint32_t offset = pos - cand;
      if (offset < m_window)
        best = {Usable(CommonLength(here, &m_bytes[cand - m_base], std::min(limit, 4)), offset, maxOffset), offset};
    }
    return best;
  }

private:
  static constexpr uint32_t kHash4Bits = 17;
  static constexpr uint32_t kHash4Size = 1u << kHash4Bits;
  static constexpr uint32_t kHash3Bits = 14;
  static constexpr uint32_t kHash3Size = 1u << kHash3Bits;
  // A match this long ends the search; one this good shortens it.
  static constexpr int kNiceLength = 128;
  static constexpr int kGoodLength = 32;
  static constexpr int kGoodDepth = 4;

  static int CommonLength(const uint8_t *a, const uint8_t *b, int limit) {
    static_assert(std::endian::native == std::endian::little, "first differing byte from the low bits");
    int n = 0;
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y)
        return n + (__builtin_ctzll(x ^ y) >> 3);
      n += 8;
    }
    while (n < limit && a[n] == b[n])
      ++n;
    return n;
  }
  static uint32_t Hash4(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHash4Bits);
  }
  static uint32_t Hash3(const uint8_t *p) {
    const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return (v * 2654435761u) >> (32 - kHash3Bits);
  }
  // The length a match of `n` equal bytes at `offset` can be coded with: 5.. by selector 6,
  // 4 and 3 by selectors 5 and 4 within their models' offset ranges.
  static int Usable(int n, uint32_t offset, const std::array<uint32_t, 3> &maxOffset) {
    if (n >= 5 && offset <= maxOffset[2])
      return n;
    if (n >= 4 && offset <= maxOffset[1])
      return 4;
    if (n >= 3 && offset <= maxOffset[0])
      return 3;
    return 0;
  }
  // Indexes every position before `pos` whose 4 bytes are known.
  void InsertUpTo(uint32_t pos) {
    const uint32_t end = End();
    while (m_inserted < pos && m_inserted + 3 < end) {
      const uint8_t *p = &m_bytes[m_inserted - m_base];
      const uint32_t h = Hash4(p);
      m_prev[m_inserted & (m_window - 1)] = m_head4[h];
      m_head4[h] = m_inserted + 1;
      m_head3[Hash3(p)] = m_inserted + 1;
      ++m_inserted;
    }
  }

  uint32_t m_window;
  std::vector<uint32_t> m_head4, m_head3, m_prev; // position + 1; 0: none
  std::vector<uint8_t> m_bytes;
  uint32_t m_base = 0, m_inserted = 0;
};

class QuantumEncoder : public TCabFolderEncoder {
public:
  explicit QuantumEncoder(int windowBits) : m_windowBits(windowBits), m_finder(windowBits) {
    const int slots = windowBits * 2;
    m_selector.Init(0, 7);
    for (int i = 0; i < 4; ++i)
      m_literal[i].Init(i * 64, 64);
    m_offset[0].Init(0, std::min(slots, 24));
    m_offset[1].Init(0, std::min(slots, 36));
    m_offset[2].Init(0, slots);
    m_length.Init(0, 27);
    const uint32_t window = 1u << windowBits;
    m_maxOffset = {std::min(MaxOffset(std::min(slots, 24)), window - 1),
                   std::min({MaxOffset(std::min(slots, 36)), window - 1, kFarFour}), window - 1};
    // Matches end before a window wrap and a frame end, both multiples of this.
    m_segment = std::min<uint32_t>(window, kFrame);
  }

  uint16_t TypeCompress() const override { return uint16_t(2 | (kLevel << 4) | (m_windowBits << 8)); }

  QByteArray EncodeBlock(const QByteArray &block, bool) override {
    uint32_t pos = m_finder.End();
    m_finder.Append(block);
    const uint32_t end = m_finder.End();
    m_coder.Begin();
    TMatch match = FindAt(pos, end);
    while (pos < end) {
      if (match.length == 0) {
        Literal(m_finder.At(pos));
        ++pos;
        match = FindAt(pos, end);
        continue;
      }
      // Lazy evaluation: a longer match one byte on wins over this one.
      const TMatch next = match.length < kLazyLimit ? FindAt(pos + 1, end) : TMatch{};
      if (next.length > match.length) {
        Literal(m_finder.At(pos));
        ++pos;
        match = next;
        continue;
      }
      Match(match);
      pos += uint32_t(match.length);
      match = FindAt(pos, end);
    }
    return m_coder.Finish();
  }

private:
  static constexpr int kChainDepth = 32;
  static constexpr int kLazyLimit = 16;
  // Four-byte matches further away cost more than four literals.
  static constexpr uint32_t kFarFour = 32768;

  TMatch FindAt(uint32_t pos, uint32_t end) {
    if (pos >= end)
      return {};
    const uint32_t toSegment = m_segment - pos % m_segment;
    const int limit = int(std::min<uint32_t>({uint32_t(kMaxMatch), toSegment, end - pos}));
    return m_finder.Find(pos, limit, m_maxOffset, kChainDepth);
  }
  void Literal(uint8_t byte) {
    const int selector = byte >> 6;
    m_coder.Encode(m_selector, selector);
    m_coder.Encode(m_literal[selector], byte);
  }
  void Match(const TMatch &m) {
    const int selector = m.length >= 5 ? 6 : m.length + 1;
    m_coder.Encode(m_selector, selector);
    if (selector == 6) {
      const unsigned v = unsigned(m.length - 5);
      const int slot = LengthSlot(v);
      m_coder.Encode(m_length, slot);
      m_coder.Plain(v - kLengths.base[slot], kLengths.extra[slot]);
    }
    const uint32_t v = m.offset - 1;
    const int slot = OffsetSlot(v);
    m_coder.Encode(m_offset[selector - 4], slot);
    m_coder.Plain(v - kSlots.base[slot], kSlots.extra[slot]);
  }

  int m_windowBits;
  TMatchFinder m_finder;
  TFrameCoder m_coder;
  TModel m_selector, m_length;
  std::array<TModel, 4> m_literal;
  std::array<TModel, 3> m_offset;
  std::array<uint32_t, 3> m_maxOffset{};
  uint32_t m_segment = kFrame;
};

} // namespace

std::unique_ptr<TCabFolderEncoder> MakeQuantumEncoder(int windowBits) {
  if (windowBits < kMinWindowBits || windowBits > kMaxWindowBits)
    return nullptr;
  return std::make_unique<QuantumEncoder>(windowBits);
}

} // namespace tarnwick::archives
