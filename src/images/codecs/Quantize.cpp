/*
 * Reduces a picture to at most maxColors opaque colours plus one byte index per pixel.
 * QuantizeImage first tries ExactPalette, which succeeds when the distinct colours fit within the
 * limit. Otherwise it builds a histogram with 5 bits per channel and splits the occupied bins into
 * boxes by median cut. Each box's pixel-weighted mean becomes a starting centre, and Refine then
 * runs four rounds of k-means over the bins. Every pixel is mapped through the resulting
 * bin-to-centre table, so pixels sharing a bin share an index; alpha is discarded throughout.
 */
#include "images/codecs/Quantize.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace tarnwick::images {

namespace {

constexpr int kBins = 1 << 15; // 5 bits per channel

// Red goes to bits 10–14, green to 5–9 and blue to 0–4, each reduced to its top 5 bits. For
// example, (255, 8, 0) gives 31<<10 | 1<<5 | 0 = 31776.
int BinOf(QRgb c) { return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3); }

// Each bin keeps its pixel count and the unreduced channel sums, so a bin's true mean is sum
// divided by count rather than the bin's corner.
struct THistogram {
  std::vector<uint32_t> count = std::vector<uint32_t>(kBins);
  std::vector<std::array<uint64_t, 3>> sum = std::vector<std::array<uint64_t, 3>>(kBins);
};

// A set of occupied bins. population counts their pixels, range is the widest channel span in
// 5-bit units, and longestAxis says which channel it is (0 red, 1 green, 2 blue).
struct TBox {
  std::vector<int> bins;
  uint64_t population = 0;
  int longestAxis = 0;
  int range = 0;
};

// Inverse of the BinOf layout: axis 0 reads bits 10–14, axis 1 bits 5–9, axis 2 bits 0–4, each
// giving 0..31.
int Channel(int bin, int axis) { return (bin >> (10 - 5 * axis)) & 31; }

void Measure(TBox &box, const THistogram &h) {
  int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
  box.population = 0;
  for (int bin : box.bins) {
    box.population += h.count[size_t(bin)];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], Channel(bin, a));
      hi[a] = std::max(hi[a], Channel(bin, a));
    }
  }
  // Starting at -1 makes the first axis win even when every span is 0, as for a single-bin box.
  box.range = -1;
  for (int a = 0; a < 3; ++a)
    if (hi[a] - lo[a] > box.range) {
      box.range = hi[a] - lo[a];
      box.longestAxis = a;
    }
}

// Splits at the population median along the longest axis.
TBox Split(TBox &box, const THistogram &h) {
  const int axis = box.longestAxis;
  // Orders bins only by the splitting channel, so bins that tie on it may end up in any order.
  std::sort(box.bins.begin(), box.bins.end(),
            [axis](int a, int b) { return Channel(a, axis) < Channel(b, axis); });
  uint64_t acc = 0;
  // cut stays between 1 and size-1, so both halves keep at least one bin when the box has two or
  // more. For example, counts 1, 1, 10 (population 12) never reach half, so the loop ends with cut
  // 2 and the heavy bin goes alone to the new box.
  size_t cut = 1;
  for (size_t i = 0; i + 1 < box.bins.size(); ++i) {
    acc += h.count[size_t(box.bins[i])];
    cut = i + 1;
    if (acc * 2 >= box.population)
      break;
  }
  TBox other;
  other.bins.assign(box.bins.begin() + long(cut), box.bins.end());
  box.bins.resize(cut);
  Measure(box, h);
  Measure(other, h);
  return other;
}

// Repeatedly splits the box with the largest population × range among boxes holding more than one
// bin. It stops at maxColors boxes, or when every box is a single bin. Since maxColors is at most
// 256, box numbers fit the uint8_t indices.
std::vector<TBox> MedianCut(const THistogram &h, int maxColors) {
  std::vector<TBox> boxes(1);
  for (int bin = 0; bin < kBins; ++bin)
    if (h.count[size_t(bin)])
      boxes[0].bins.push_back(bin);
  Measure(boxes[0], h);
  while (int(boxes.size()) < maxColors) {
    auto best = boxes.end();
    uint64_t bestScore = 0;
    for (auto it = boxes.begin(); it != boxes.end(); ++it) {
      // Weighting by population favours splitting boxes that are both wide and heavily used over
      // wide boxes with few pixels.
      const uint64_t score = it->population * uint64_t(it->range);
      if (it->bins.size() > 1 && score > bestScore) {
        bestScore = score;
        best = it;
      }
    }
    if (best == boxes.end())
      break;
    TBox other = Split(*best, h);
    boxes.push_back(std::move(other));
  }
  return boxes;
}

// Moves each occupied bin to its nearest centre and the centres to their bins' means, a few
// rounds (k-means on the histogram); returns the bin -> centre map.
std::vector<uint8_t> Refine(const THistogram &h, std::vector<std::array<double, 3>> &centres) {
  std::vector<int> occupied;
  std::vector<std::array<double, 3>> mean;
  for (int bin = 0; bin < kBins; ++bin)
    if (h.count[size_t(bin)]) {
      occupied.push_back(bin);
      const double n = double(h.count[size_t(bin)]);
      mean.push_back({double(h.sum[size_t(bin)][0]) / n, double(h.sum[size_t(bin)][1]) / n,
                      double(h.sum[size_t(bin)][2]) / n});
    }
  // Entries for empty bins stay 0; they are never read, because every pixel's bin is occupied.
  std::vector<uint8_t> binIndex(kBins);
  // The returned map reflects the assignment made in the last round; after it, the centres are
  // moved once more to the means of those groups.
  for (int round = 0; round < 4; ++round) {
    std::vector<std::array<double, 4>> acc(centres.size());
    for (size_t i = 0; i < occupied.size(); ++i) {
      size_t best = 0;
      // Acts as infinity, so the first centre always becomes the initial best.
      double bestDistance = 1e300;
      for (size_t c = 0; c < centres.size(); ++c) {
        const double dr = mean[i][0] - centres[c][0], dg = mean[i][1] - centres[c][1],
                     db = mean[i][2] - centres[c][2];
        const double d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
          bestDistance = d;
          best = c;
        }
      }
      binIndex[size_t(occupied[i])] = uint8_t(best);
      const double n = double(h.count[size_t(occupied[i])]);
      for (int a = 0; a < 3; ++a)
        acc[best][size_t(a)] += mean[i][size_t(a)] * n;
      acc[best][3] += n;
    }
    // A centre that attracted no bins keeps its previous position and still takes a palette slot.
    for (size_t c = 0; c < centres.size(); ++c)
      if (acc[c][3] > 0)
        for (int a = 0; a < 3; ++a)
          centres[c][size_t(a)] = acc[c][size_t(a)] / acc[c][3];
  }
  return binIndex;
}

// Distinct colours up to `limit`; false when there are more.
bool ExactPalette(const QImage &rgb, int limit, QList<QRgb> &palette,
                  std::vector<uint8_t> &indices) {
  std::unordered_map<QRgb, int> index;
  const int w = rgb.width(), h = rgb.height();
  indices.resize(size_t(w) * size_t(h));
  // last/lastIndex cache the previous pixel's colour, so runs of equal pixels skip the hash
  // lookup.
  QRgb last = 0;
  int lastIndex = -1;
  for (int y = 0; y < h; ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    uint8_t *out = indices.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      // Forces the unused top byte of RGB32 to 0xFF, so colours differing only there share one
      // entry and the palette is opaque.
      const QRgb c = line[x] | 0xFF000000u;
      if (lastIndex < 0 || c != last) {
        auto it = index.find(c);
        if (it == index.end()) {
          // Returning here leaves palette and indices partly filled; QuantizeImage clears the
          // palette and overwrites every index afterwards.
          if (int(index.size()) == limit)
            return false;
          it = index.emplace(c, int(index.size())).first;
          palette.append(c);
        }
        last = c;
        lastIndex = it->second;
      }
      out[x] = uint8_t(lastIndex);
    }
  }
  return true;
}

} // namespace

TQuantized QuantizeImage(const QImage &image, int maxColors) {
  // Clamping keeps the index within uint8_t range and allows at least two colours.
  maxColors = std::clamp(maxColors, 2, 256);
  // RGB32 lets each scanline be read as a QRgb array and drops alpha.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  TQuantized q;
  if (ExactPalette(rgb, maxColors, q.palette, q.indices)) {
    q.exact = true;
    return q;
  }
  // Discards the partial palette from the failed exact pass.
  q.palette.clear();
  auto h = std::make_unique<THistogram>();
  const int w = rgb.width(), ht = rgb.height();
  for (int y = 0; y < ht; ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const int bin = BinOf(line[x]);
      ++h->count[size_t(bin)];
      auto &s = h->sum[size_t(bin)];
      s[0] += uint64_t(qRed(line[x]));
      s[1] += uint64_t(qGreen(line[x]));
      s[2] += uint64_t(qBlue(line[x]));
    }
  }
  const std::vector<TBox> boxes = MedianCut(*h, maxColors);
  std::vector<std::array<double, 3>> centres;
  for (const TBox &box : boxes) {
    std::array<double, 3> c{};
    uint64_t n = 0;
    for (int bin : box.bins) {
      for (int a = 0; a < 3; ++a)
        c[size_t(a)] += double(h->sum[size_t(bin)][size_t(a)]);
      n += h->count[size_t(bin)];
    }
    // n is never 0, because every box holds at least one occupied bin.
    for (double &v : c)
      v /= double(n);
    centres.push_back(c);
  }
  std::vector<uint8_t> binIndex = Refine(*h, centres);
  for (const auto &c : centres)
    q.palette.append(qRgb(int(c[0] + 0.5), int(c[1] + 0.5), int(c[2] + 0.5)));
  for (int y = 0; y < ht; ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    // q.indices was already sized to width × height by ExactPalette, so it is written in place
    // here.
    uint8_t *out = q.indices.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      out[x] = binIndex[size_t(BinOf(line[x]))];
  }
  return q;
}

} // namespace tarnwick::images
