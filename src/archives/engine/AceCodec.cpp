#include "archives/engine/AceCodec.h"

#include "archives/engine/AceBits.h"
#include "archives/engine/AceModels.h"

#include <algorithm>
#include <array>
#include <vector>
#include <zlib.h>

namespace tarnwick::archives {

namespace {

constexpr int kMinWindowBits = 10;
constexpr int kMaxWindowBits = 22;
constexpr int kMainCodes = 284; // 256 literals, 4 recent distances, 23 distance widths, the mode switch
constexpr int kLengthCodes = 255;
constexpr int kModeSwitch = 283;
constexpr uint64_t kChunk = 1 << 16;

// Widths in descending order by the format's own partitioning: symbols of equal width keep
// the order it leaves them in, and the codes depend on that order.
void SortByWidth(uint8_t *keys, uint16_t *values, int left, int right) {
  int l = left, r = right;
  const uint8_t pivot = keys[right];
  for (;;) {
    while (l < right && keys[l] > pivot)
      ++l;
    while (r > left && keys[r] < pivot)
      --r;
    if (l <= r) {
      std::swap(keys[l], keys[r]);
      std::swap(values[l], values[r]);
      ++l;
      --r;
    }
    if (l >= r)
      break;
  }
  auto order = [&](int a, int b) {
    if (keys[a] < keys[b]) {
      std::swap(keys[a], keys[b]);
      std::swap(values[a], values[b]);
    }
  };
  if (left < r) {
    if (left < r - 1)
      SortByWidth(keys, values, left, r);
    else
      order(left, r);
  }
  if (right > l) {
    if (l < right - 1)
      SortByWidth(keys, values, l, right);
    else
      order(l, right);
  }
}

} // namespace

bool AceCodeTable(int maxWidth, int count, std::vector<uint8_t> &widths, std::vector<uint16_t> &codes) {
  std::vector<uint8_t> keys(widths);
  std::vector<uint16_t> symbols(widths.size());
  for (size_t i = 0; i < symbols.size(); ++i)
    symbols[i] = uint16_t(i);
  if (count > 0)
    SortByWidth(keys.data(), symbols.data(), 0, count - 1);
  int used = 0;
  while (used < int(keys.size()) && keys[size_t(used)] != 0)
    ++used;
  if (used < 2) {
    widths[symbols[0]] = 1;
    used = std::max(used, 1);
  }
  const uint32_t end = uint32_t(1) << maxWidth;
  uint32_t at = 0;
  for (int i = used - 1; i >= 0 && at < end; --i) {
    if (keys[size_t(i)] > maxWidth)
      return false;
    const uint32_t n = uint32_t(1) << (maxWidth - keys[size_t(i)]);
    if (at + n > end)
      return false;
    std::fill(codes.begin() + at, codes.begin() + at + n, symbols[size_t(i)]);
    at += n;
  }
  return true;
}

namespace ace {

// A code table as stored: the widths themselves Huffman coded, as differences, with runs of zeros.
bool ReadTree(TBits &bits, int maxWidth, int numCodes, THuffman &tree) {
  tree.MaxWidth = maxWidth;
  tree.Codes.assign(size_t(1) << maxWidth, 0);
  tree.Widths.assign(size_t(numCodes) + 1, 0);
  const int count = std::min(int(bits.Read(9)) + 1, numCodes + 1);
  const int lower = int(bits.Read(4));
  const int upper = int(bits.Read(4));
  std::vector<uint8_t> saved(kSavedWidths, 0);
  for (int i = 0; i <= upper; ++i)
    saved[size_t(i)] = uint8_t(bits.Read(3));
  if (!AceCodeTable(kWidthCodeWidth, upper + 1, saved, tree.Codes))
    return false;
  std::vector<uint8_t> &w = tree.Widths;
  for (int pos = 0; pos < count;) {
    const int code = tree.Codes[bits.Peek(kWidthCodeWidth)];
    if (saved[size_t(code)] == 0)
      return false;
    bits.Skip(saved[size_t(code)]);
    if (code < upper) {
      w[size_t(pos++)] = uint8_t(code);
    } else {
      for (int run = int(bits.Read(4)) + 4; run > 0 && pos < count; --run)
        w[size_t(pos++)] = 0;
    }
    if (bits.Overrun())
      return false;
  }
  if (upper > 0)
    for (int i = 1; i < count; ++i)
      w[size_t(i)] = uint8_t((w[size_t(i)] + w[size_t(i) - 1]) % upper);
  for (int i = 0; i < count; ++i)
    if (w[size_t(i)] > 0)
      w[size_t(i)] = uint8_t(w[size_t(i)] + lower);
  return AceCodeTable(maxWidth, count, w, tree.Codes);
}

TModeSwitch ReadModeSwitch(TBits &bits) {
  TModeSwitch s;
  s.Mode = int(bits.Read(8));
  if (s.Mode == mdDelta) {
    s.DeltaDistance = int(bits.Read(8));
    s.DeltaLength = int(bits.Read(17));
  } else if (s.Mode == mdExe) {
    s.ExeMode = int(bits.Read(8));
  }
  return s;
}

} // namespace ace

namespace {

using namespace ace;

// Counts and passes on the entry's output, refusing more than its declared length.
class TEmitter {
public:
  TEmitter(uint64_t length, const TArcOutput &out) : m_length(length), m_out(out) {}
  TArcResult Put(const unsigned char *p, size_t n) {
    if (n == 0)
      return TArcResult::Ok;
    if (n > m_length - m_done)
      return TArcResult::Corrupt;
    m_done += n;
    return m_out(p, n) ? TArcResult::Ok : TArcResult::Stopped;
  }
  uint64_t Done() const { return m_done; }
  uint64_t Left() const { return m_length - m_done; }

private:
  uint64_t m_length;
  uint64_t m_done = 0;
  const TArcOutput &m_out;
};

// The x86 filter: the operands of E8 (call) and E9 (jump) were made absolute; subtracting the
// opcode's position in the entry makes them relative again. Bytes whose operand may still be
// incomplete wait for more of the same run.
class TExeFilter {
public:
  void Start(int mode) { m_mode = mode; }
  size_t Held() const { return m_held.size(); }

  TArcResult Feed(const unsigned char *p, size_t n, TEmitter &emit) {
    m_held.insert(m_held.end(), p, p + n);
    // The held bytes follow everything passed on so far.
    const uint64_t base = emit.Done();
    size_t i = 0;
    while (i + 4 < m_held.size()) {
      const unsigned char op = m_held[i];
      if (op == 0xE8 && m_mode != 0) {
        Patch(base + i, m_held.data() + i + 1, 4);
        i += 5;
      } else if (op == 0xE8 || op == 0xE9) {
        Patch(base + i, m_held.data() + i + 1, 2);
        i += 3;
      } else {
        ++i;
      }
    }
    return Release(i, emit);
  }

  // The run ends: bytes from the first opcode on carry into a following x86 run, else go out as they are.
  TArcResult EndRun(bool nextIsExe, TEmitter &emit) {
    size_t i = 0;
    while (i < m_held.size() && m_held[i] != 0xE8 && m_held[i] != 0xE9)
      ++i;
    const TArcResult r = Release(i, emit);
    return r != TArcResult::Ok || nextIsExe ? r : Release(m_held.size(), emit);
  }

  TArcResult Flush(TEmitter &emit) { return Release(m_held.size(), emit); }

private:
  // The operand at `p` of the opcode at entry position `pos`.
  static void Patch(uint64_t pos, unsigned char *p, int bytes) {
    if (bytes == 2) {
      const uint16_t v = uint16_t((p[0] | p[1] << 8) - uint16_t(pos));
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
    } else {
      const uint32_t v = Le32(p) - uint32_t(pos);
      for (int k = 0; k < 4; ++k)
        p[k] = uint8_t(v >> (8 * k));
    }
  }

  TArcResult Release(size_t n, TEmitter &emit) {
    if (n == 0)
      return TArcResult::Ok;
    const TArcResult r = emit.Put(m_held.data(), n);
    m_held.erase(m_held.begin(), m_held.begin() + ptrdiff_t(n));
    return r;
  }

  std::vector<unsigned char> m_held;
  int m_mode = 0;
};

} // namespace

std::string AceComment(const unsigned char *in, size_t size) {
  TBits bits(in, size);
  const size_t length = bits.Read(15);
  THuffman tree;
  if (!ReadTree(bits, kMaxCodeWidth, kMainCodes, tree))
    return {};
  std::string out;
  out.reserve(length);
  std::array<size_t, 511> seen{}; // by the sum of two bytes: where they were last followed
  while (out.size() < length) {
    size_t from = 0;
    if (const size_t n = out.size(); n > 1) {
      const size_t pair = size_t(uint8_t(out[n - 1])) + uint8_t(out[n - 2]);
      from = seen[pair];
      seen[pair] = n;
    }
    const int code = tree.Decode(bits);
    if (code < 0 || bits.Overrun())
      return {};
    if (code < 256) {
      out.push_back(char(code));
      continue;
    }
    for (int i = 0; i < code - 256 + 2; ++i) {
      if (from + size_t(i) >= out.size())
        return {};
      out.push_back(out[from + size_t(i)]);
    }
  }
  out.resize(length);
  return out;
}

uint32_t AceCrc32(uint32_t crc, const unsigned char *data, size_t size) {
  uLong z = ~crc & 0xFFFFFFFFu;
  while (size) {
    const uInt n = uInt(std::min<size_t>(size, 1u << 30));
    z = crc32(z, data, n);
    data += n;
    size -= n;
  }
  return ~uint32_t(z);
}

struct TAceDecoder::TState {
  // Never read before written: copies from further back than Filled give zeros.
  std::unique_ptr<unsigned char[]> Window;
  uint64_t Size = 0;
  uint64_t Mask = 0;
  uint64_t Total = 0;  // bytes ever put into the window
  uint64_t Filled = 0; // bytes since the last reset: copies reaching further give zeros
  uint64_t Ready = 0;  // decoded bytes at the window's end not yet handed on
  THuffman Main, Lengths;
  uint32_t BlockLeft = 0;
  std::array<uint32_t, 4> Recent{};

  // The dictionary grows to what the entry asks for and never shrinks, keeping its bytes.
  void StartEntry(int bits) {
    const uint64_t size = uint64_t(1) << std::clamp(bits, kMinWindowBits, kMaxWindowBits);
    if (size > Size) {
      std::unique_ptr<unsigned char[]> bigger(new unsigned char[size]);
      for (uint64_t i = std::min(Filled, Size); i > 0; --i)
        bigger[(Total - i) & (size - 1)] = Window[(Total - i) & Mask];
      Window = std::move(bigger);
      Size = size;
      Mask = size - 1;
    }
    BlockLeft = 0;
    Recent.fill(0);
    Ready = 0;
  }

  void Put(unsigned char c) {
    Window[Total & Mask] = c;
    ++Total;
    ++Filled;
    ++Ready;
  }

  // Takes a distance from the four most recent: 0 is the latest; the one taken becomes the latest.
  uint32_t Recall(int k) {
    const int at = 3 - k;
    const uint32_t d = Recent[size_t(at)];
    for (int i = at; i < 3; ++i)
      Recent[size_t(i)] = Recent[size_t(i) + 1];
    Recent[3] = d;
    return d;
  }
  void Remember(uint32_t d) {
    for (int i = 0; i < 3; ++i)
      Recent[size_t(i)] = Recent[size_t(i) + 1];
    Recent[3] = d;
  }

  void Copy(uint64_t distance, int length) {
    const uint64_t reach = std::min(Filled, Size);
    for (int i = 0; i < length; ++i)
      Put(distance > reach ? 0 : Window[(Total - distance) & Mask]);
  }

  // How much to decode at once: what is handed on later must still be in the window.
  uint64_t Chunk(uint64_t left) const { return std::min({kChunk, Size / 2, left}); }

  // Decodes until `want` bytes are ready or a mode switch is read.
  TArcResult Produce(TBits &bits, uint64_t want, bool modes, TModeSwitch &next, bool &switched) {
    switched = false;
    while (Ready < want) {
      if (BlockLeft == 0) {
        if (!ReadTree(bits, kMaxCodeWidth, kMainCodes, Main) || !ReadTree(bits, kMaxCodeWidth, kLengthCodes, Lengths))
          return TArcResult::Corrupt;
        BlockLeft = bits.Read(15);
        if (bits.Overrun())
          return TArcResult::Corrupt;
        continue;
      }
      --BlockLeft;
      const int symbol = Main.Decode(bits);
      if (symbol < 0)
        return TArcResult::Corrupt;
      if (symbol < 256) {
        Put(uint8_t(symbol));
      } else if (symbol == kModeSwitch) {
        if (!modes)
          return TArcResult::Corrupt;
        next = ReadModeSwitch(bits);
        switched = true;
        return bits.Overrun() ? TArcResult::Corrupt : TArcResult::Ok;
      } else if (symbol < 260) {
        const int k = symbol - 256;
        const int code = Lengths.Decode(bits);
        if (code < 0)
          return TArcResult::Corrupt;
        Copy(uint64_t(Recall(k)) + 1, code + (k > 1 ? 3 : 2));
      } else {
        const int width = symbol - 260;
        const uint32_t distance = width < 2 ? uint32_t(width) : bits.Read(width - 1) + (uint32_t(1) << (width - 1));
        Remember(distance);
        const int code = Lengths.Decode(bits);
        if (code < 0)
          return TArcResult::Corrupt;
        Copy(uint64_t(distance) + 1, code + (distance <= 255 ? 2 : distance <= 8191 ? 3 : 4));
      }
      if (bits.Overrun())
        return TArcResult::Corrupt;
    }
    if (modes && BlockLeft > 0)
      return SwitchFollowing(bits, next, switched);
    return TArcResult::Ok;
  }

  // A mode switch right after the wanted bytes, in the same block, belongs to them.
  TArcResult SwitchFollowing(TBits &bits, TModeSwitch &next, bool &switched) {
    const uint64_t mark = bits.Position();
    if (Main.Decode(bits) != kModeSwitch) {
      bits.Rewind(mark);
      return TArcResult::Ok;
    }
    --BlockLeft;
    next = ReadModeSwitch(bits);
    switched = true;
    return bits.Overrun() ? TArcResult::Corrupt : TArcResult::Ok;
  }

  // Hands `n` ready bytes, oldest first, to `take`.
  template <class F> TArcResult Take(uint64_t n, F &&take) {
    uint64_t from = Total - Ready;
    Ready -= n;
    while (n) {
      const uint64_t at = from & Mask;
      const uint64_t piece = std::min(n, Size - at);
      const TArcResult r = take(Window.get() + at, size_t(piece));
      if (r != TArcResult::Ok)
        return r;
      from += piece;
      n -= piece;
    }
    return TArcResult::Ok;
  }

  // Bytes decoded past the entry's end are not part of the dictionary.
  void DropReady() {
    Total -= Ready;
    Filled -= std::min(Filled, Ready);
    Ready = 0;
  }

  TArcResult Stored(const unsigned char *in, size_t size, uint64_t length, const TArcOutput &out) {
    if (size < length)
      return TArcResult::Corrupt;
    const uint64_t kept = std::min(length, Size);
    Total += length - kept;
    Filled += length - kept;
    for (uint64_t i = length - kept; i < length; ++i) {
      Window[Total & Mask] = in[i];
      ++Total;
      ++Filled;
    }
    return length == 0 || out(in, size_t(length)) ? TArcResult::Ok : TArcResult::Stopped;
  }

  TArcResult Lz77(TBits &bits, uint64_t length, const TArcOutput &out) {
    TEmitter emit(length, out);
    TModeSwitch next;
    bool switched = false;
    while (emit.Left() > 0) {
      if (Ready == 0)
        if (const TArcResult r = Produce(bits, Chunk(emit.Left()), false, next, switched); r != TArcResult::Ok)
          return r;
      const uint64_t n = std::min(Ready, emit.Left());
      if (const TArcResult r = Take(n, [&](const unsigned char *p, size_t k) { return emit.Put(p, k); }); r != TArcResult::Ok)
        return r;
    }
    DropReady();
    return TArcResult::Ok;
  }

  TArcResult Blocked(TBits &bits, uint64_t length, const TArcOutput &out) {
    TEmitter emit(length, out);
    TExeFilter exe;
    TSound sound;
    TPicture picture;
    TModeSwitch mode;
    uint8_t lastDelta = 0;
    for (;;) {
      if (emit.Left() <= exe.Held())
        break;
      TModeSwitch next;
      bool switched = false;
      TArcResult r = TArcResult::Ok;
      if (mode.Mode == mdLz77 || mode.Mode == mdExe) {
        const uint64_t left = emit.Left() - exe.Held();
        if (Ready == 0)
          r = Produce(bits, Chunk(left), true, next, switched);
        if (r == TArcResult::Ok)
          r = Take(std::min(Ready, left), [&](const unsigned char *p, size_t n) {
            return mode.Mode == mdExe ? exe.Feed(p, n, emit) : emit.Put(p, n);
          });
        if (r == TArcResult::Ok && switched)
          r = exe.EndRun(next.Mode == mdExe, emit);
      } else {
        r = exe.Flush(emit);
        if (r == TArcResult::Ok)
          r = mode.Mode == mdDelta     ? Delta(bits, mode, lastDelta, emit, next, switched)
              : mode.Mode == mdPicture ? PictureRun(bits, picture, emit, next, switched)
                                       : SoundRun(bits, sound, emit, next, switched);
      }
      if (r != TArcResult::Ok)
        return r;
      if (switched) {
        if (next.Mode > mdPicture ||
            (next.Mode == mdDelta && (next.DeltaDistance == 0 || next.DeltaLength == 0 ||
                                      next.DeltaLength % next.DeltaDistance != 0)))
          return TArcResult::Corrupt;
        // Sound and pictures write the dictionary themselves: no LZ77 bytes may be pending.
        if (next.Mode >= mdSound8 && Ready != 0)
          return TArcResult::Corrupt;
        if (next.Mode == mdExe)
          exe.Start(next.ExeMode);
        if (next.Mode >= mdSound8 && next.Mode < mdPicture && next.Mode != mode.Mode)
          sound.Start(next.Mode);
        if (next.Mode == mdPicture && mode.Mode != mdPicture && !picture.Start(bits))
          return TArcResult::Corrupt;
        mode = next;
      }
    }
    if (const TArcResult r = exe.Flush(emit); r != TArcResult::Ok)
      return r;
    DropReady();
    return TArcResult::Ok;
  }

  // Bytes made without LZ77 join the dictionary all the same.
  void Record(const unsigned char *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      Window[Total & Mask] = p[i];
      ++Total;
      ++Filled;
    }
  }

  TArcResult PutMade(const std::vector<unsigned char> &bytes, size_t n, TEmitter &emit) {
    Record(bytes.data(), n);
    return emit.Put(bytes.data(), n);
  }

  // A run of the sound mode: samples in groups of four until a switch; only a switch may end
  // it before the entry.
  TArcResult SoundRun(TBits &bits, TSound &sound, TEmitter &emit, TModeSwitch &next, bool &switched) {
    const uint64_t budget = emit.Left() & ~uint64_t(3);
    sound.StartRun();
    std::vector<unsigned char> made;
    made.reserve(size_t(std::min(kChunk, budget)));
    for (uint64_t done = 0; done < budget; ++done) {
      const int sample = sound.Next(bits, next);
      if (sample == kRunCorrupt || bits.Overrun())
        return TArcResult::Corrupt;
      if (sample == kRunSwitch) {
        switched = true;
        break;
      }
      made.push_back(uint8_t(sample));
      if (made.size() == kChunk) {
        if (const TArcResult r = PutMade(made, made.size(), emit); r != TArcResult::Ok)
          return r;
        made.clear();
      }
    }
    if (const TArcResult r = PutMade(made, made.size(), emit); r != TArcResult::Ok)
      return r;
    return switched || emit.Left() == 0 ? TArcResult::Ok : TArcResult::Corrupt;
  }

  // A run of the picture mode: lines until a switch or the entry's end.
  TArcResult PictureRun(TBits &bits, TPicture &picture, TEmitter &emit, TModeSwitch &next, bool &switched) {
    std::vector<unsigned char> line;
    while (emit.Left() > 0) {
      const int r = picture.Line(bits, line, next);
      if (r == kRunCorrupt)
        return TArcResult::Corrupt;
      if (r == kRunSwitch) {
        switched = true;
        return TArcResult::Ok;
      }
      if (const TArcResult put = PutMade(line, size_t(std::min<uint64_t>(line.size(), emit.Left())), emit);
          put != TArcResult::Ok)
        return put;
    }
    return TArcResult::Ok;
  }

  // One block of the delta mode: running sums of the bytes, stored plane after plane.
  TArcResult Delta(TBits &bits, const TModeSwitch &mode, uint8_t &last, TEmitter &emit, TModeSwitch &next,
                   bool &switched) {
    const size_t length = size_t(mode.DeltaLength);
    if (length > emit.Left())
      return TArcResult::Corrupt;
    std::vector<unsigned char> sums;
    sums.reserve(length);
    while (sums.size() < length) {
      if (Ready == 0) {
        bool here = false;
        TModeSwitch found;
        if (const TArcResult r = Produce(bits, Chunk(length - sums.size()), true, found, here); r != TArcResult::Ok)
          return r;
        if (here && switched)
          return TArcResult::Corrupt;
        if (here) {
          next = found;
          switched = true;
        }
      }
      Take(std::min<uint64_t>(Ready, length - sums.size()), [&](const unsigned char *p, size_t n) {
        sums.insert(sums.end(), p, p + n);
        return TArcResult::Ok;
      });
    }
    for (unsigned char &c : sums) {
      c = uint8_t(c + last);
      last = c;
    }
    const size_t planes = size_t(mode.DeltaDistance);
    const size_t planeSize = length / planes;
    std::vector<unsigned char> bytes(length);
    for (size_t pos = 0, k = 0; pos < planeSize; ++pos)
      for (size_t plane = 0; plane < planes; ++plane)
        bytes[k++] = sums[plane * planeSize + pos];
    return emit.Put(bytes.data(), bytes.size());
  }
};

TAceDecoder::TAceDecoder() : m(std::make_unique<TState>()) {}
TAceDecoder::~TAceDecoder() = default;

void TAceDecoder::Reset() {
  m->Total = 0;
  m->Filled = 0;
  m->Ready = 0;
}

TArcResult TAceDecoder::Decode(int compression, int dictionaryBits, const unsigned char *in, size_t size,
                               uint64_t length, const TArcOutput &out) {
  m->StartEntry(dictionaryBits);
  TBits bits(in, size);
  switch (compression) {
  case acStored: return m->Stored(in, size, length, out);
  case acLz77: return m->Lz77(bits, length, out);
  case acBlocked: return m->Blocked(bits, length, out);
  default: return TArcResult::Unsupported;
  }
}

} // namespace tarnwick::archives
