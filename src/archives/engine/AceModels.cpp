/*
 * Decodes the sound and picture runs of the blocked ACE stream. TSound::Start must come before
 * Next; each Next picks the channel for the byte's place in its group of four, decodes a residue
 * through that channel's Huffman trees, adds the channel's prediction and lets the channel learn
 * from the result. TPicture::Start reads the line geometry and clears the context models; each
 * Line decodes one line plane by plane, predicting from the line before, which is kept in m_last.
 * Both report a mode switch as kRunSwitch with `next` filled in, and bad data as kRunCorrupt.
 */
#include "archives/engine/AceModels.h"

#include <bit>
#include <cstdlib>

namespace tarnwick::archives::ace {

namespace {

// Codes below 32 start a run of zeros; codes from 32 are values offset by 32, and 288 is the
// switch.
constexpr int kRunLengthCodes = 32;
constexpr int kSoundSwitch = 256 + kRunLengthCodes;
constexpr int kSoundCodes = kSoundSwitch + 1;
constexpr int kSoundCodeWidth = 10;
// Indexed by layout, mode minus mdSound8: one channel for mdSound8, two for mdSound16, three for
// both 32-bit modes.
constexpr int kChannelsOf[4] = {1, 2, 3, 3};
// Which channel each byte of a group of four belongs to, per layout.
constexpr int kChannelOrder[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 2}, {1, 0, 2, 0}};

// The largest context index is 81*4 + 9*4 + 4 = 364, so 365 entries.
constexpr int kContexts = 365;
constexpr int kContextHalving = 128;
constexpr int kMaxRiceBits = 24;
constexpr int kMaxLine = 1 << 20;

int BitWidth(uint64_t v) { return int(std::bit_width(v)); }

// The sound predictor's error classes: the bit width of a byte difference either way.
const std::array<int, 256> &SoundQuantizer() {
  // Built once; entry 0 is 0 and entry 128 is set twice to the same width. For example, 5 and 251
  // both map to 3.
  static const std::array<int, 256> q = [] {
    std::array<int, 256> t{};
    for (int i = 1; i <= 128; ++i)
      t[size_t(256 - i)] = t[size_t(i)] = BitWidth(uint64_t(i));
    return t;
  }();
  return q;
}

// The picture model's gradient classes, -4 to 4.
int Quantize(int d) {
  // For example, -5 gives -2 and 10 gives 3.
  if (d <= -21)
    return -4;
  if (d <= -7)
    return -3;
  if (d <= -3)
    return -2;
  if (d <= -1)
    return -1;
  if (d == 0)
    return 0;
  if (d < 3)
    return 1;
  if (d < 7)
    return 2;
  if (d < 21)
    return 3;
  return 4;
}

// Bits a residue byte takes, signed values folded onto 0, 1, 2...
int DifferenceWidth(int byte) {
  // Zigzag folding: 0xFF (-1) becomes 1 and takes one bit, 3 becomes 6 and takes three, 0 takes
  // none.
  const int v = int(int8_t(uint8_t(byte)));
  return v >= 0 ? BitWidth(uint64_t(2 * v)) : BitWidth(uint64_t(-2 * v - 1));
}

// A Golomb-Rice code: `bits` low bits, then the high part in unary; the signed form keeps
// the sign in the lowest bit.
bool ReadRice(TBits &bits, int lowBits, bool isSigned, int64_t &value) {
  // For example, with two low bits, "10" then "110" gives 2 + 2 * 4 = 10; signed, 10 is 5 and 11
  // is -6.
  if (lowBits > kMaxRiceBits)
    return false;
  int64_t v = bits.Read(lowBits);
  while (bits.Read(1) == 1) {
    v += int64_t(1) << lowBits;
    if (bits.Overrun())
      return false;
  }
  value = !isSigned ? v : (v & 1) ? -(v >> 1) - 1 : v >> 1;
  return !bits.Overrun();
}

} // namespace

// ---- sound ------------------------------------------------------------------------------

void TSound::Start(int mode) {
  // Channel c uses trees 3c to 3c+2; m_pos restarts the group-of-four order.
  m_layout = mode - mdSound8;
  m_channels.fill(TChannel());
  m_trees.assign(size_t(kChannelsOf[m_layout]) * 3, THuffman());
  m_blockLeft = 0;
  m_pos = 0;
}

int TSound::Symbol(TBits &bits, int model) {
  // A block read as 0 symbols long never ends.
  if (m_blockLeft == 0) {
    // All trees of all channels are read at each block boundary, followed by a 15-bit symbol
    // count.
    for (THuffman &tree : m_trees)
      if (!ReadTree(bits, kSoundCodeWidth, kSoundCodes, tree))
        return kRunCorrupt;
    m_blockLeft = bits.Read(15);
  }
  --m_blockLeft;
  return m_trees[size_t(model)].Decode(bits);
}

// The channel's next residue: literal codes, or runs of zeros counted down.
int TSound::Value(TBits &bits, int channel, TModeSwitch &next) {
  TChannel &ch = m_channels[size_t(channel)];
  if (ch.State != 2) {
    // Tree 0 or 1, chosen by AdaptUse, in state 0; tree 2 for the value after a run; state 2 reads
    // nothing.
    const int model = (ch.State == 0 ? ch.AdaptUse : 2) + 3 * channel;
    const int code = Symbol(bits, model);
    if (code < 0)
      return kRunCorrupt;
    if (code == kSoundSwitch) {
      next = ReadModeSwitch(bits);
      return kRunSwitch;
    }
    ch.Code = code;
  }
  int value = 0;
  if (ch.State == 0) {
    // A literal updates AdaptCount as a 7/8 decay plus the value, e.g. 40 and value 8 give 35 + 8
    // = 43, above 40, so tree 1 is used next.
    if (ch.Code >= kRunLengthCodes) {
      value = ch.Code - kRunLengthCodes;
      ch.AdaptCount = ((ch.AdaptCount * 7) >> 3) + value;
      ch.AdaptUse = ch.AdaptCount > 40 ? 1 : 0;
    } else {
      // A run code n yields n+1 zeros over the following calls, then state 1 reads a raw value
      // from tree 2.
      ch.State = 2;
    }
  } else if (ch.State == 1) {
    value = ch.Code;
    ch.State = 0;
  }
  if (ch.State == 2) {
    if (ch.Code == 0)
      ch.State = 1;
    else
      --ch.Code;
    value = 0;
  }
  // Odd values are negative: 3 gives 254 (-2), 4 gives 2.
  return (value & 1) ? 255 - (value >> 1) : value >> 1;
}

int TSound::Next(TBits &bits, TModeSwitch &next) {
  // In layout 2, bytes 0 and 2 of each group belong to channel 0.
  const int channel = kChannelOrder[m_layout][m_pos % 4];
  const int value = Value(bits, channel, next);
  if (value < 0)
    return value;
  TChannel &ch = m_channels[size_t(channel)];
  const int sample = (value + ch.Predict()) & 0xFF;
  ch.Adjust(sample, SoundQuantizer());
  ++m_pos;
  return sample;
}

int TSound::TChannel::Predicted() const {
  // Coefficients are in eighths: with all of them zero the prediction is LastByte.
  int sum = 8 * LastByte;
  for (size_t i = 0; i < 4; ++i)
    sum += Coefficients[i] * Deltas[i];
  return (sum >> 3) & 0xFF;
}

// Plain repetition wins when the predictor's accumulated error classes exceed repetition's.
int TSound::TChannel::Predict() const { return PredictionErrors[0] > PredictionErrors[1] ? LastByte : Predicted(); }

// Learns from the byte: which of nine predictor adjustments would have erred least, and
// whether plain repetition beats the predictor.
void TSound::TChannel::Adjust(int byte, const std::array<int, 256> &quantizer) {
  ++Count;
  const int dif = (Predicted() - byte) * 8;
  for (size_t i = 0; i < 4; ++i) {
    Errors[2 * i] += std::abs(dif - Deltas[i]);
    Errors[2 * i + 1] += std::abs(dif + Deltas[i]);
  }
  Errors[8] += std::abs(dif);
  PredictionErrors[0] += quantizer[size_t((dif >> 3) & 0xFF)];
  PredictionErrors[1] += quantizer[size_t((LastByte - byte) & 0xFF)];
  LastDelta = byte - LastByte;
  LastByte = byte;
  // Every 32 bytes, the least of the nine sums wins, with ties going to the lower index since the
  // scan runs downward. Index 8 leaves the coefficients alone; an even index lowers one, to no
  // less than -17, and an odd index raises it, to no more than 17.
  if ((Count & 0x1F) == 0) {
    int64_t least = 0xFFFF;
    size_t at = 8;
    for (size_t i = 9; i-- > 0;) {
      if (Errors[i] <= least) {
        least = Errors[i];
        at = i;
      }
      Errors[i] = 0;
    }
    if (at != 8) {
      int &c = Coefficients[at >> 1];
      if ((at & 1) == 0 && c >= -16)
        --c;
      else if ((at & 1) == 1 && c <= 16)
        ++c;
    }
    // Every 256 bytes each total drops by its value at the previous 256-byte mark, and the new
    // total becomes that mark.
    if ((Count & 0xFF) == 0)
      for (size_t i = 0; i < 2; ++i) {
        PredictionErrors[i] -= LastPredictionErrors[i];
        LastPredictionErrors[i] = PredictionErrors[i];
      }
  }
  // Deltas[0] is the latest byte difference, Deltas[1] its change from the one before, and
  // Deltas[2..3] hold older values of that change.
  Deltas[3] = Deltas[2];
  Deltas[2] = Deltas[1];
  Deltas[1] = LastDelta - Deltas[0];
  Deltas[0] = LastDelta;
}

// ---- picture ----------------------------------------------------------------------------

bool TPicture::Start(TBits &bits) {
  int64_t width = 0, planes = 0;
  if (!ReadRice(bits, 12, false, width) || !ReadRice(bits, 2, false, planes) || width + planes > kMaxLine)
    return false;
  m_width = int(width);
  m_planes = int(planes);
  // Zeros, so the first line is predicted from a blank line; entries from m_width on stay zero.
  m_last.assign(size_t(m_width + m_planes), 0);
  for (auto &model : m_models)
    model.assign(kContexts, TContext());
  m_a = m_b = m_c = m_d = m_x = 0;
  return true;
}

int TPicture::Predict(int predictor) const {
  switch (predictor) {
  // a is above, b is left and c above-left in the current plane; the last case is the gradient.
  case 0: return m_a;
  case 1: return m_b;
  case 2: return (m_a + m_b) >> 1;
  default: return (m_a + m_b - m_c) & 0xFF;
  }
}

// One pixel's residue under its context, which then learns the best of the four predictors.
bool TPicture::Pixel(TBits &bits, TContext &context, int &pixel) {
  ++context.Used;
  int64_t residue = 0;
  // Used is counted first, so the division never sees zero; e.g. Average 40 and Used 5 give 8,
  // which means four low bits.
  if (!ReadRice(bits, BitWidth(uint64_t(context.Average / context.Used)), true, residue))
    return false;
  pixel = int((Predict(context.Predictor) + residue) & 0xFF);
  int best = 0;
  bool halve = false;
  for (int i = 0; i < 4; ++i) {
    context.Errors[size_t(i)] += DifferenceWidth(pixel - Predict(i));
    if (context.Errors[size_t(i)] < context.Errors[size_t(best)])
      best = i;
    // Once any sum reaches bit 0x80, all four halve; ties keep the lower predictor.
    halve = halve || (context.Errors[size_t(i)] & 0x80);
  }
  if (halve)
    for (int &e : context.Errors)
      e >>= 1;
  context.Predictor = best;
  context.Average += residue < 0 ? -residue : residue;
  if (context.Used == kContextHalving) {
    context.Used >>= 1;
    context.Average >>= 1;
  }
  return true;
}

int TPicture::Line(TBits &bits, std::vector<uint8_t> &line, TModeSwitch &next) {
  // A 0 flag replaces the line with a mode switch.
  if (bits.Read(1) == 0) {
    next = ReadModeSwitch(bits);
    return bits.Overrun() ? kRunCorrupt : kRunSwitch;
  }
  const int total = m_width + m_planes;
  std::vector<uint8_t> data(size_t(total), 0);
  // Bytes before the start of a line read as the zeros past its end.
  auto last = [&](int i) { return i >= 0 ? int(m_last[size_t(i)]) : int(m_last[size_t(total - 1)]); };
  for (int plane = 0; plane < m_planes; ++plane) {
    const int predictor = plane == 0 ? 0 : int(bits.Read(2));
    if (predictor == 3)
      return kRunCorrupt;
    // Later planes are predicted from the plane before, shifted by 128.
    auto fromPrevious = [predictor](int value, int previous) {
      // For example, with predictor 2 and a previous plane byte of 160, (160*11)>>4 = 110, so 18
      // is added.
      return predictor == 1 ? value - (previous - 128) : predictor == 2 ? value - (((previous * 11) >> 4) - 128) : value;
    };
    const int start = predictor ? 128 : 0;
    m_a = m_b = m_c = m_x = start;
    // Neighbours from the line before are converted the same way, so prediction works on plane
    // differences.
    m_d = fromPrevious(last(plane), last(plane - 1)) & 0xFF;
    std::vector<TContext> &model = m_models[plane == 0 ? 0 : 1];
    // Planes interleave: plane p holds columns p, p+m_planes, and so on; m_d is the byte above and
    // one pixel ahead.
    for (int col = plane; col < m_width; col += m_planes) {
      m_c = m_a;
      m_a = m_d;
      m_b = m_x;
      m_d = fromPrevious(last(m_planes + col), last(m_planes + col - 1)) & 0xFF;
      const int context =
          std::abs(81 * Quantize(m_d - m_a) + 9 * Quantize(m_a - m_c) + Quantize(m_c - m_b));
      if (!Pixel(bits, model[size_t(context)], m_x))
        return kRunCorrupt;
      // data[col-1] is the previous plane's byte of the same pixel.
      const int previous = col > 0 ? data[size_t(col - 1)] : 0;
      data[size_t(col)] = uint8_t(predictor == 0 ? m_x : predictor == 1 ? m_x + previous - 128
                                                                         : m_x + ((previous * 11) >> 4) - 128);
    }
  }
  if (bits.Overrun())
    return kRunCorrupt;
  // The line is stored whole for the next line's neighbours; only m_width bytes go out, and 0
  // means a line was made.
  m_last = data;
  line.assign(data.begin(), data.begin() + m_width);
  return 0;
}

} // namespace tarnwick::archives::ace
