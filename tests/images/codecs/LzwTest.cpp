/*
 * Exercises the GIF and TIFF LZW coders directly on byte buffers. The GIF tests round-trip made
 * index patterns through GifLzwEncode and GifLzwDecode and check the sub-block framing. They also
 * feed hand-built code streams from TCodeWriter to check edge cases, refusals, and that a failed
 * decode leaves the stream position where it was. The TIFF tests drive TiffLzwEncode and
 * TiffLzwDecode through state objects that last across calls, giving or asking for data in pieces.
 * They also compare results with strips that libtiff writes and reads.
 */
#include "CodecTestSupport.h"
#include "images/codecs/ByteStream.h"
#include "images/codecs/Lzw.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <tiffio.h>

using namespace tarnwick::images;

namespace {

// The seeded mt19937 makes each pattern the same on every run. The mask keeps values below 1 <<
// bpp, e.g. bpp 3 gives mask 7.
std::vector<uint8_t> Pattern(int kind, size_t n, int bpp, unsigned seed = 7) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  const int mask = (1 << bpp) - 1;
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
    case 0: v[i] = uint8_t(rng() & unsigned(mask)); break;           // noise
    // Each value repeats five times before the next one, e.g. bpp 2 gives 0 0 0 0 0 1 1 1 1 1 and
    // wraps after 3.
    case 1: v[i] = uint8_t((i / 5) & size_t(mask)); break;           // ramps
    case 2: v[i] = 0; break;                                          // uniform
    // Squares divided by 7, with one added about a third of the time, then masked to the depth.
    default: v[i] = uint8_t((i * i / 7 + (rng() % 3 == 0)) & size_t(mask)); // mixed
    }
  }
  return v;
}

// Returns the whole encoder output: the code size byte, the sub-blocks and the zero terminator.
std::vector<uint8_t> GifEncode(int h, int w, int bpp, const std::vector<uint8_t> &px, bool il) {
  TByteStream out;
  GifLzwEncode(out, h, w, bpp, px.data(), il);
  return out.bytes();
}

// LSB-first codes for hand-made GIF streams: minimum code size, one sub-block chain, end.
class TCodeWriter {
public:
  // The first byte is the minimum code size m. It is held apart from the packed code bytes until
  // finish frames them.
  explicit TCodeWriter(int m) { m_bytes.push_back(uint8_t(m)); }
  // Packs the code LSB first above the pending bits and moves out whole bytes. For example, 4 then
  // 5 at width 3 leave 4 | 5 << 3 = 0x2C with 6 bits pending. At most 7 bits stay pending, so
  // 12-bit codes fit the 32-bit accumulator.
  void put(int code, int width) {
    m_acc |= uint32_t(code) << m_bits;
    m_bits += width;
    for (; m_bits >= 8; m_bits -= 8, m_acc >>= 8)
      m_data.push_back(uint8_t(m_acc));
  }
  // Pads the last partial byte with zero bits and splits the data into sub-blocks of at most 255
  // bytes. It then adds the terminator. A second call would append all the blocks again.
  std::vector<uint8_t> finish() {
    if (m_bits)
      m_data.push_back(uint8_t(m_acc));
    for (size_t at = 0; at < m_data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, m_data.size() - at);
      m_bytes.push_back(uint8_t(n));
      m_bytes.insert(m_bytes.end(), m_data.begin() + long(at), m_data.begin() + long(at + n));
    }
    m_bytes.push_back(0);
    return m_bytes;
  }

private:
  // m_bytes holds the framed output and m_data the packed code bytes. m_acc keeps the m_bits bits
  // not yet written.
  std::vector<uint8_t> m_bytes, m_data;
  uint32_t m_acc = 0;
  int m_bits = 0;
};

} // namespace

// Runs 288 cases: depths 1 to 8, six sizes, three patterns and both interlace settings. Each size
// pair is width first.
TEST(GifLzw, RoundTripsEveryDepthSizeAndInterlace) {
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 1}, {1, 7}, {17, 9}, {1000, 3}, {640, 480}};
  for (int bpp = 1; bpp <= 8; ++bpp)
    for (auto [w, h] : sizes)
      for (int kind : {0, 1, 3})
        for (bool il : {false, true}) {
          const auto px = Pattern(kind, size_t(w) * size_t(h), bpp);
          TByteStream in(GifEncode(h, w, bpp, px, il));
          // Filling with 0xEE first makes any pixel the decoder never writes show as a mismatch
          // wherever the expected value differs.
          std::vector<uint8_t> back(px.size(), 0xEE);
          ASSERT_TRUE(GifLzwDecode(in, h, w, back.data(), il));
          // The decoder must consume exactly up to and including the terminator.
          EXPECT_EQ(in.pos(), in.size());
          ASSERT_EQ(back, px) << "bpp " << bpp << " " << w << "x" << h << " kind " << kind
                              << " interlaced " << il;
        }
}

TEST(GifLzw, EncoderFramesSubBlocksOf254AndClearsFullTables) {
  const auto px = Pattern(0, 640 * 480, 8);
  const auto bytes = GifEncode(480, 640, 8, px, false);
  ASSERT_EQ(bytes[0], 8);
  size_t at = 1, blocks = 0;
  while (bytes[at] != 0) {
    // Every block but the last must hold 254 bytes. The last one is known because its end reaches
    // the terminator at size - 1.
    if (at + 1 + bytes[at] < bytes.size() - 1) {
      EXPECT_EQ(bytes[at], 254) << "block " << blocks;
    }
    at += 1 + bytes[at];
    ++blocks;
  }
  // The walk must land exactly on the final zero byte, so the lengths chain with no gap or
  // overrun.
  EXPECT_EQ(at, bytes.size() - 1);
  EXPECT_GT(blocks, 100u); // noise fills the table many times: the clear codes round-trip above
}

TEST(GifLzw, EmptyImageIsClearAndEndOnly) {
  const auto bytes = GifEncode(0, 0, 2, {}, false);
  // m 2: clear 4 and end 5 in 3 bits each: 100 + 101 << 3 = 0x2C
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 1, 0x2C, 0}));
  TByteStream in(bytes);
  // A 0x0 image writes no pixels, so no output buffer is passed.
  EXPECT_TRUE(GifLzwDecode(in, 0, 0, nullptr, false));
}

TEST(GifLzw, RefusesBadMinimumCodeSizeWithoutMoving) {
  // Codes sizes 0, 1, 10 and 12 are refused. A filler byte 0xAA puts the start at offset 1, so
  // both a reset to 0 and a moved position would show.
  for (uint8_t m : {0, 1, 10, 12}) {
    TByteStream in(std::vector<uint8_t>{0xAA, m, 1, 0x4C, 0});
    in.seek(1);
    uint8_t px[4] = {};
    EXPECT_FALSE(GifLzwDecode(in, 2, 2, px, false)) << int(m);
    EXPECT_EQ(in.pos(), 1u);
  }
}

TEST(GifLzw, MinimumCodeSizeNineMasksLiteralsIntoBytes) {
  TCodeWriter w(9);
  // With m = 9 the clear code is 512 and end is 513, so codes start at 10 bits. The literal 300
  // does not fit a byte and is stored as 300 & 0xFF = 44.
  w.put(512, 10);
  w.put(300, 10);
  w.put(5, 10);
  w.put(513, 10);
  TByteStream in(w.finish());
  uint8_t px[2] = {};
  ASSERT_TRUE(GifLzwDecode(in, 1, 2, px, false));
  EXPECT_EQ(px[0], 300 & 0xFF);
  EXPECT_EQ(px[1], 5);
}

TEST(GifLzw, CorruptCodesFailAndRestoreThePosition) {
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> codes; // code, width
  } cases[] = {
      {"code above next free", {{4, 3}, {1, 3}, {7, 3}}},
      {"end right after clear", {{4, 3}, {5, 3}}},
      {"end after repeated clears", {{4, 3}, {4, 3}, {5, 3}}},
  };
  // With m = 2 the clear code is 4, end is 5 and the first free entry is 6. After a clear and
  // literal 1, code 7 is past anything defined. A stream with no pixels before its end must also
  // fail.
  for (const Case &c : cases) {
    TCodeWriter w(2);
    for (auto [code, width] : c.codes)
      w.put(code, width);
    // A leading 0x21 byte puts the start at offset 1, so the position check tells a restored
    // position from one reset to zero.
    std::vector<uint8_t> bytes{0x21};
    const auto stream = w.finish();
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    TByteStream in(bytes);
    in.seek(1);
    uint8_t px[16] = {};
    EXPECT_FALSE(GifLzwDecode(in, 4, 4, px, false)) << c.what;
    EXPECT_EQ(in.pos(), 1u) << c.what;
  }
}

TEST(GifLzw, DeferredClearKeepsTwelveBitCodes) {
  // Literal codes only, no clear after the table fills: each code adds one entry.
  TCodeWriter w(2);
  w.put(4, 3);
  // Mirrors the decoder's table growth. The first code after a clear adds no entry, and each later
  // code adds one. The width grows when the next free entry reaches 1 << width, stopping at 12.
  // For example, i = 2 brings nextFree to 8 = 1 << 3, so codes from i = 3 on use 4 bits.
  int width = 3, nextFree = 6;
  std::vector<uint8_t> expected;
  // 6000 literals overrun the table. Entries stop at 4096 after i = 4090, and the roughly 1900
  // codes left must still decode at 12 bits with no clear.
  for (int i = 0; i < 6000; ++i) {
    const int literal = (i * 7 + i / 3) & 3;
    w.put(literal, width);
    expected.push_back(uint8_t(literal));
    if (i > 0 && nextFree < 4096 && ++nextFree == (1 << width) && width < 12)
      ++width;
  }
  // The end code goes out at the final width, which is 12 here.
  w.put(5, width);
  TByteStream in(w.finish());
  std::vector<uint8_t> px(expected.size());
  ASSERT_TRUE(GifLzwDecode(in, 1, int(px.size()), px.data(), false));
  EXPECT_EQ(px, expected);
}

TEST(GifLzw, ExtraPixelsAreIgnored) {
  const auto px = Pattern(3, 100, 8);
  TByteStream in(GifEncode(10, 10, 8, px, false));
  // Holds 25 pixels for a 5x5 decode plus 8 guard bytes that must stay 0xEE, showing nothing
  // beyond h*w is written.
  std::vector<uint8_t> small(25 + 8, 0xEE);
  ASSERT_TRUE(GifLzwDecode(in, 5, 5, small.data(), false));
  EXPECT_TRUE(std::equal(small.begin(), small.begin() + 25, px.begin()));
  EXPECT_EQ(std::count(small.begin() + 25, small.end(), 0xEE), 8);
}

// ---- TIFF ----

namespace {

// Feeds data through one encoder state in pieces of the given size, with 0 meaning all at once,
// then ends with a null call. Empty data still gets one zero-length call with a real pointer
// before the closing call.
std::vector<uint8_t> TiffEncode(const std::vector<uint8_t> &data, size_t piece = 0) {
  TByteStream out;
  TTiffLzwEncoderStatePtr state;
  if (piece == 0)
    piece = std::max<size_t>(1, data.size());
  for (size_t at = 0; at < data.size(); at += piece)
    TiffLzwEncode(data.data() + at, std::min(piece, data.size() - at), out, state);
  const uint8_t none = 0;
  if (data.empty())
    TiffLzwEncode(&none, 0, out, state);
  TiffLzwEncode(nullptr, 0, out, state);
  return out.bytes();
}

// Decodes `total` bytes asking `count` at a time; empty on failure.
std::vector<uint8_t> TiffDecode(const std::vector<uint8_t> &strip, size_t total, size_t count) {
  std::vector<uint8_t> out;
  TTiffLzwStatePtr state;
  while (out.size() < total) {
    const size_t n = std::min(count, total - out.size());
    // Each call continues from the shared state and returns a pointer to the next n decoded bytes,
    // or null on failure.
    const uint8_t *p = TiffLzwDecode(strip.data(), strip.size(), n, state);
    if (!p)
      return {};
    out.insert(out.end(), p, p + n);
  }
  // The final call, with null input and a zero count, is made only after every request has
  // succeeded.
  TiffLzwDecode(nullptr, 0, 0, state);
  return out;
}

// libtiff's own LZW strip for `data` written as one strip of width x rows 8-bit grey.
std::vector<uint8_t> LibtiffStrip(const std::vector<uint8_t> &data, int width) {
  QTemporaryDir dir;
  const QByteArray path = (dir.path() + "/x.tif").toLocal8Bit();
  const int rows = int(data.size() / size_t(width));
  TIFF *t = TIFFOpen(path.constData(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(rows));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(rows));
  TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t *>(data.data()), tmsize_t(data.size()));
  TIFFClose(t);
  t = TIFFOpen(path.constData(), "r");
  // TIFFRawStripSize gives the stored, compressed size, so raw holds exactly the LZW codes.
  std::vector<uint8_t> raw(size_t(TIFFRawStripSize(t, 0)));
  TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size()));
  TIFFClose(t);
  return raw;
}

size_t CommonPrefix(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  // Counts the leading equal bytes. The four-iterator std::mismatch stops at the shorter vector,
  // so the lengths may differ.
  return size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

} // namespace

struct TiffCase {
  const char *name;
  int width;
  int rows;
  int kind;
};

TEST(TiffLzw, RoundTripsWholeStripsAndRowByRow) {
  const TiffCase cases[] = {{"1x1", 1, 1, 0},          {"2 wide uniform", 2, 1000, 2},
                            {"noise", 256, 256, 0},    {"ramps 4000x300", 4000, 300, 1},
                            {"mixed", 333, 77, 3},     {"uniform 1 MB", 1024, 1024, 2}};
  for (const TiffCase &c : cases) {
    const auto data = Pattern(c.kind, size_t(c.width) * size_t(c.rows), 8);
    // Pieces are the whole strip, one row, or one byte. Byte-at-a-time is skipped above 100000
    // bytes, i.e. for the 1 MB and 4000x300 cases.
    for (size_t piece : {size_t(0), size_t(c.width), size_t(1)}) {
      if (piece == 1 && data.size() > 100000)
        continue;
      const auto strip = TiffEncode(data, piece);
      // Each strip is decoded both in one request and in row-sized requests.
      EXPECT_EQ(TiffDecode(strip, data.size(), data.size()), data) << c.name;
      EXPECT_EQ(TiffDecode(strip, data.size(), size_t(c.width)), data) << c.name << " by rows";
    }
  }
}

TEST(TiffLzw, EmptyStripIsClearAndEnd) {
  EXPECT_EQ(TiffEncode({}), (std::vector<uint8_t>{0x80, 0x40, 0x40}));
}

TEST(TiffLzw, MatchesLibtiffUpToItsFirstClear) {
  // Short data: libtiff and our encoder agree on every byte (widths change at 511/1023/2047).
  const auto small = Pattern(0, 64 * 50, 8, 3);
  // 64 x 50 = 3200 noise bytes, compared with libtiff byte for byte.
  EXPECT_EQ(TiffEncode(small), LibtiffStrip(small, 64));
  // Long data: libtiff clears right after entry 4093, we at the next unmatched byte; the
  // streams agree until then (about 5.4 KB of codes) and decode alike.
  const auto big = Pattern(0, 256 * 256, 8, 5);
  const auto ours = TiffEncode(big), theirs = LibtiffStrip(big, 256);
  EXPECT_GT(CommonPrefix(ours, theirs), 5300u);
  // libtiff's own strip, with its earlier clear, must decode to the input both in one request and
  // row by row.
  EXPECT_EQ(TiffDecode(theirs, big.size(), big.size()), big);
  EXPECT_EQ(TiffDecode(theirs, big.size(), 256), big);
}

TEST(TiffLzw, DecodesLibtiffStripsOfNarrowAndTinyImages) {
  // Narrow and tiny strips as libtiff writes them: 2 x 2000 uniform, a single pixel, and 97 x 400
  // mixed.
  const TiffCase cases[] = {{"2 wide uniform", 2, 2000, 2}, {"1x1", 1, 1, 0}, {"mixed", 97, 400, 3}};
  for (const TiffCase &c : cases) {
    const auto data = Pattern(c.kind, size_t(c.width) * size_t(c.rows), 8);
    const auto strip = LibtiffStrip(data, c.width);
    EXPECT_EQ(TiffDecode(strip, data.size(), data.size()), data) << c.name;
    EXPECT_EQ(TiffDecode(strip, data.size(), size_t(c.width)), data) << c.name << " by rows";
  }
}

TEST(TiffLzw, ShortAndDamagedStrips) {
  const auto data = Pattern(3, 5000, 8);
  const auto strip = TiffEncode(data);
  // Cut before the end code: what is there decodes, the rest is zeros.
  const std::vector<uint8_t> cut(strip.begin(), strip.begin() + long(strip.size() / 2));
  // Asks for 100 bytes more than the input, in 1000-byte requests. The decoder therefore runs past
  // the cut and must still fill every request.
  const auto partial = TiffDecode(cut, data.size() + 100, 1000);
  ASSERT_EQ(partial.size(), data.size() + 100);
  // Over 1000 bytes must decode right from half the strip, and everything from the first wrong
  // byte on must be zero.
  const size_t good = CommonPrefix(partial, data);
  EXPECT_GT(good, 1000u);
  EXPECT_TRUE(std::all_of(partial.begin() + long(good), partial.end(), [](uint8_t b) { return b == 0; }));
  // A strip that does not start with a clear code: read as if it did.
  // 9-bit codes 'A' 'B' 258 end: "ABAB".
  const std::vector<uint8_t> noClear{0x20, 0x90, 0xA0, 0x50, 0x10};
  const auto abab = TiffDecode(noClear, 4, 4);
  EXPECT_EQ(std::string(abab.begin(), abab.end()), "ABAB");
  // A code beyond the table: clear, 'A', 300.
  const std::vector<uint8_t> beyond{0x80, 0x10, 0x65, 0x80};
  // TiffDecode returns empty as soon as any request fails.
  EXPECT_TRUE(TiffDecode(beyond, 10, 10).empty());
}
