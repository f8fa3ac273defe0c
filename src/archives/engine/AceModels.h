#pragma once
// The sound and picture modes of ACE 2.0 blocked streams: byte by byte predictors whose
// residues are Huffman (sound) or Golomb-Rice (picture) coded.

#include "archives/engine/AceBits.h"

#include <array>
#include <vector>

namespace tarnwick::archives::ace {

// What the next byte of a mode run turned out to be.
enum : int { kRunCorrupt = -1, kRunSwitch = -2 };

class TSound {
public:
  // Starts mode `mode` (8-bit, 16-bit or one of the 32-bit layouts) from nothing.
  void Start(int mode);
  // A run of the mode begins: samples count from its first channel again.
  void StartRun() { m_pos = 0; }
  // The next byte, or kRunCorrupt, or kRunSwitch with the switch read into `next`.
  int Next(TBits &bits, TModeSwitch &next);

private:
  struct TChannel {
    std::array<int, 2> PredictionErrors{}, LastPredictionErrors{};
    std::array<int, 4> Deltas{}, Coefficients{};
    std::array<int64_t, 9> Errors{};
    uint32_t Count = 0;
    int LastByte = 0, LastDelta = 0, AdaptCount = 0, AdaptUse = 0, State = 0, Code = 0;

    int Predicted() const;
    int Predict() const;
    void Adjust(int byte, const std::array<int, 256> &quantizer);
  };
  int Symbol(TBits &bits, int model);
  int Value(TBits &bits, int channel, TModeSwitch &next);

  int m_layout = 0;
  std::vector<THuffman> m_trees;
  int64_t m_blockLeft = 0;
  std::array<TChannel, 3> m_channels;
  uint64_t m_pos = 0;
};

class TPicture {
public:
  // Reads the line width and the planes and starts from nothing; false for sizes past reason.
  bool Start(TBits &bits);
  // One line into `line`: 0, kRunCorrupt, or kRunSwitch with the switch read into `next`.
  int Line(TBits &bits, std::vector<uint8_t> &line, TModeSwitch &next);

private:
  struct TContext {
    int Used = 0, Predictor = 0;
    int64_t Average = 4;
    std::array<int, 4> Errors{};
  };
  int Predict(int predictor) const;
  bool Pixel(TBits &bits, TContext &context, int &pixel);

  int m_width = 0, m_planes = 0;
  std::vector<uint8_t> m_last;
  std::vector<TContext> m_models[2];
  int m_a = 0, m_b = 0, m_c = 0, m_d = 0, m_x = 0;
};

} // namespace tarnwick::archives::ace
