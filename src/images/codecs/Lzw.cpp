/*
 * Implements LZW for two containers over TByteStream. GIF uses least-significant-bit-first codes
 * packed into length-prefixed sub-blocks; TIFF uses most-significant-bit-first codes with a fixed
 * 256/257 clear and end pair. Both decoders share TStringTable, which rebuilds strings from prefix
 * chains, and both encoders share THashTable, which maps a pending string plus one byte to its
 * code. The GIF routines handle a whole image in one call and walk rows through TRowOrder, so
 * interlaced pictures come out in pass order. The TIFF routines keep their state between calls, so
 * a strip can be processed in pieces.
 */
#include "images/codecs/Lzw.h"

#include "images/codecs/ByteStream.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::images {

// m_pos never exceeds the size, because seek clamps and write grows the vector, so the subtraction
// cannot wrap.
size_t TByteStream::read(uint8_t *dst, size_t n) {
  const size_t got = std::min(n, m_bytes.size() - m_pos);
  if (got)
    std::memcpy(dst, m_bytes.data() + m_pos, got);
  m_pos += got;
  return got;
}

void TByteStream::write(const uint8_t *src, size_t n) {
  if (m_pos + n > m_bytes.size())
    m_bytes.resize(m_pos + n);
  if (n)
    std::memcpy(m_bytes.data() + m_pos, src, n);
  m_pos += n;
}

namespace {

constexpr int kMaxBits = 12;
constexpr int kTableSize = 1 << kMaxBits;

// Rows in storage order: 0, 1, 2 ... or the four GIF interlace passes.
class TRowOrder {
public:
  TRowOrder(int height, bool interlaced) : m_height(height), m_interlaced(interlaced) {}
  bool done() const { return m_row >= m_height; }
  int row() const { return m_row; }
  void next() {
    // These are the pass starts and steps of GIF interlacing. Height 5 visits 0, then 4, 2, 1, 3.
    // Whenever a row falls past the end, the while loop moves to the next pass, and it also skips
    // passes that have no rows at all.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    if (!m_interlaced) {
      ++m_row;
      return;
    }
    m_row += kStep[m_pass];
    while (m_row >= m_height && m_pass < 3)
      m_row = kStart[++m_pass];
  }

private:
  int m_height;
  bool m_interlaced;
  int m_row = 0;
  int m_pass = 0;
};

// Decoded pixels into the caller's buffer; nothing is written past the last row.
class TPixelSink {
public:
  TPixelSink(uint8_t *pixels, int height, int width, bool interlaced)
      : m_pixels(pixels), m_width(width), m_rows(height, interlaced) {
    // A zero or negative width, or no rows, makes the sink full from the start, so nothing is ever
    // written.
    if (width <= 0)
      m_full = true;
    m_full = m_full || m_rows.done();
  }
  bool full() const { return m_full; }
  void put(const uint8_t *s, int n) {
    while (n > 0 && !m_full) {
      // Runs cross row ends: the part that fits the current row is copied, then the next row in
      // storage order is taken.
      const int take = std::min(n, m_width - m_x);
      std::memcpy(m_pixels + size_t(m_rows.row()) * size_t(m_width) + size_t(m_x), s, size_t(take));
      s += take;
      n -= take;
      m_x += take;
      if (m_x == m_width) {
        m_x = 0;
        m_rows.next();
        m_full = m_rows.done();
      }
    }
  }

private:
  uint8_t *m_pixels;
  int m_width;
  TRowOrder m_rows;
  int m_x = 0;
  bool m_full = false;
};

// The string table shared by both decoders: prefix code, last byte, first byte, length.
struct TStringTable {
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize];
  uint8_t first[kTableSize];
  uint16_t length[kTableSize];

  void initLiterals(int count) {
    for (int i = 0; i < count; ++i) {
      prefix[i] = 0;
      suffix[i] = first[i] = uint8_t(i);
      length[i] = 1;
    }
  }
  void add(int at, int prev, uint8_t c) {
    prefix[at] = uint16_t(prev);
    suffix[at] = c;
    first[at] = first[prev];
    length[at] = uint16_t(length[prev] + 1);
  }
  // Writes the string of `code` to dst[0 .. length-1].
  int write(int code, uint8_t *dst) const {
    const int n = length[code];
    // Walks the prefix chain from the last byte back to the first, filling dst from its end.
    for (int i = n - 1; i >= 0; --i) {
      dst[i] = suffix[code];
      code = prefix[code];
    }
    return n;
  }
};

// The compressors' open-addressing hash of (prefix, byte) -> code.
class THashTable {
public:
  static constexpr int kSize = 5003;
  static constexpr int kShift = 4; // 8 minus the doublings that take 5003 to 65536 or more
  void clear() { std::fill(std::begin(m_key), std::end(m_key), -1); }
  // Finds (prefix, c); on a miss `slot` is the empty slot where it belongs.
  bool find(int prefix, int c, int &slot, int &code) const {
    const int32_t key = (int32_t(c) << kMaxBits) | prefix;
    // c is below 256 and prefix below 4096, so the first slot is below 4096 and inside the
    // 5003-entry table. Collisions step down by kSize - i with wrap-around until the key or an
    // empty (-1) slot turns up.
    int i = (c << kShift) ^ prefix;
    if (m_key[i] != key && m_key[i] != -1) {
      const int disp = i == 0 ? 1 : kSize - i;
      do {
        i -= disp;
        if (i < 0)
          i += kSize;
      } while (m_key[i] != key && m_key[i] != -1);
    }
    slot = i;
    if (m_key[i] != key)
      return false;
    code = m_code[i];
    return true;
  }
  void store(int slot, int prefix, int c, int code) {
    m_key[slot] = (int32_t(c) << kMaxBits) | prefix;
    m_code[slot] = int16_t(code);
  }

private:
  int32_t m_key[kSize];
  int16_t m_code[kSize];
};

// LSB-first codes, collected into GIF sub-blocks of 254 bytes.
class TGifBitWriter {
public:
  explicit TGifBitWriter(TByteStream &out) : m_out(out) {}
  void put(int code, int width) {
    // New codes go above the bits still pending; a width of up to 12 plus at most 7 pending bits
    // fits the 32-bit accumulator.
    m_acc |= uint32_t(code) << m_bits;
    m_bits += width;
    while (m_bits >= 8) {
      byte(uint8_t(m_acc));
      m_acc >>= 8;
      m_bits -= 8;
    }
  }
  void finish() {
    if (m_bits > 0)
      byte(uint8_t(m_acc));
    m_acc = 0;
    m_bits = 0;
    flushBlock();
    m_out.writeByte(0);
  }

private:
  void byte(uint8_t b) {
    // Sub-blocks are cut at 254 bytes, below the 255 a size byte allows.
    m_block[m_len++] = b;
    if (m_len == 254)
      flushBlock();
  }
  void flushBlock() {
    if (!m_len)
      return;
    m_out.writeByte(uint8_t(m_len));
    m_out.write(m_block, size_t(m_len));
    m_len = 0;
  }
  TByteStream &m_out;
  uint32_t m_acc = 0;
  int m_bits = 0;
  uint8_t m_block[254];
  int m_len = 0;
};

// LSB-first code reader over the collected sub-block data; -1 when the bits run out.
class TLsbReader {
public:
  explicit TLsbReader(const std::vector<uint8_t> &data) : m_data(data) {}
  int read(int width) {
    while (m_bits < width) {
      if (m_pos >= m_data.size())
        return -1;
      m_acc |= uint32_t(m_data[m_pos++]) << m_bits;
      m_bits += 8;
    }
    const int code = int(m_acc & ((1u << width) - 1));
    m_acc >>= width;
    m_bits -= width;
    return code;
  }

private:
  const std::vector<uint8_t> &m_data;
  size_t m_pos = 0;
  uint32_t m_acc = 0;
  int m_bits = 0;
};

std::vector<uint8_t> ReadSubBlocks(TByteStream &in) {
  std::vector<uint8_t> data;
  for (;;) {
    const int n = in.readByte();
    // Stops at the zero terminator or at the end of the stream (-1); a truncated block keeps the
    // bytes it did get.
    if (n <= 0)
      break;
    const size_t old = data.size();
    data.resize(old + size_t(n));
    const size_t got = in.read(data.data() + old, size_t(n));
    if (got < size_t(n)) {
      data.resize(old + got);
      break;
    }
  }
  return data;
}

// Decodes the codes into the sink; false on a fault of the stream.
bool DecodeGifCodes(const std::vector<uint8_t> &data, int m, TPixelSink &sink) {
  auto table = std::make_unique<TStringTable>();
  // For m = 8, clear is 256, end is 257, the first free code is 258 and codes start 9 bits wide.
  const int clear = 1 << m, eoi = clear + 1;
  table->initLiterals(clear);
  int width = m + 1, nextFree = clear + 2, prev = -1;
  bool lastWasClear = false;
  uint8_t text[kTableSize];
  TLsbReader reader(data);
  while (!sink.full()) {
    const int code = reader.read(width);
    if (code < 0)
      break; // out of data ends the image
    if (code == clear) {
      width = m + 1;
      nextFree = clear + 2;
      prev = -1;
      lastWasClear = true;
      continue;
    }
    if (code == eoi) {
      if (lastWasClear)
        return false;
      break;
    }
    lastWasClear = false;
    if (prev < 0) { // first code after a clear code or at the start
      // A code past the table in this position is read as 0 rather than failing.
      prev = code >= nextFree ? 0 : code;
      sink.put(text, table->write(prev, text));
      continue;
    }
    if (code < nextFree) {
      sink.put(text, table->write(code, text));
      if (nextFree < kTableSize)
        table->add(nextFree++, prev, table->first[code]);
    } else if (code == nextFree && nextFree < kTableSize) {
      // This is the code not yet in the table. Its string is the previous string plus that
      // string's own first byte, so the entry is added before it is written.
      table->add(nextFree++, prev, table->first[prev]);
      sink.put(text, table->write(code, text));
    } else {
      return false;
    }
    // A full table keeps 12-bit codes and adds nothing until the next clear code.
    if (nextFree == (1 << width) && width < kMaxBits)
      ++width;
    prev = code;
  }
  return true;
}

} // namespace

bool GifLzwDecode(TByteStream &in, int height, int width, uint8_t *pixels, bool interlaced) {
  const size_t start = in.pos();
  const int m = in.readByte();
  // Minimum code sizes outside 2..9 are refused. On this and on a decoding fault, the stream is
  // put back at the size byte.
  if (m < 2 || m > 9) {
    in.seek(start);
    return false;
  }
  const std::vector<uint8_t> data = ReadSubBlocks(in);
  // With no data, the pixels stay as the caller set them and the call counts as success.
  if (data.empty())
    return true;
  TPixelSink sink(pixels, height, width, interlaced);
  if (!DecodeGifCodes(data, m, sink)) {
    in.seek(start);
    return false;
  }
  return true;
}

void GifLzwEncode(TByteStream &out, int height, int width, int bitsPerPixel, const uint8_t *pixels,
                  bool interlaced) {
  // A minimum code size below 2 is raised to 2, so 1-bit pictures use 2-bit literals; the mask
  // drops pixel bits above the code size.
  const int m = std::clamp(bitsPerPixel, 2, 8);
  out.writeByte(uint8_t(m));
  TGifBitWriter writer(out);
  const int clear = 1 << m, eoi = clear + 1;
  const uint8_t mask = uint8_t(clear - 1);
  int nBits = m + 1, maxCode = (1 << nBits) - 1, freeEnt = clear + 2;
  bool clearFlag = false;
  // Writes the code at the current width, then sets the width for the next code. It goes back to m
  // + 1 right after a clear code, or one bit wider once freeEnt passes maxCode. At 12 bits maxCode
  // is 4096, which freeEnt never exceeds, so growth stops there.
  auto output = [&](int code) {
    writer.put(code, nBits);
    if (clearFlag) {
      nBits = m + 1;
      maxCode = (1 << nBits) - 1;
      clearFlag = false;
    } else if (freeEnt > maxCode) {
      ++nBits;
      maxCode = nBits == kMaxBits ? kTableSize : (1 << nBits) - 1;
    }
  };
  auto hash = std::make_unique<THashTable>();
  hash->clear();
  output(clear);
  // -1 means no pending string; an empty picture writes only the clear and end codes.
  int ent = -1;
  if (width > 0) {
    for (TRowOrder rows(height, interlaced); !rows.done(); rows.next()) {
      const uint8_t *p = pixels + size_t(rows.row()) * size_t(width);
      for (int x = 0; x < width; ++x) {
        const int c = p[x] & mask;
        if (ent < 0) {
          ent = c;
          continue;
        }
        int slot, code;
        if (hash->find(ent, c, slot, code)) {
          ent = code;
          continue;
        }
        output(ent);
        if (freeEnt < kTableSize) {
          hash->store(slot, ent, c, freeEnt++);
        } else {
          // With all 4096 codes used, the table restarts and a clear code follows, still written
          // at 12 bits before the width resets.
          hash->clear();
          freeEnt = clear + 2;
          clearFlag = true;
          output(clear);
        }
        ent = c;
      }
    }
  }
  if (ent >= 0)
    output(ent);
  output(eoi);
  writer.finish();
}

// ---- TIFF ----

struct TTiffLzwState {
  std::vector<uint8_t> data;
  uint64_t bitPos = 0;
  TStringTable table;
  int size = 258;
  int width = 9;
  int prev = -1;
  bool ended = false;
  bool error = false;
  std::vector<uint8_t> buffer;
  size_t fill = 0;  // bytes decoded into the buffer
  size_t start = 0; // bytes of the buffer already handed out

  // Up to three bytes form a 24-bit big-endian window, enough for a 7-bit offset plus a 12-bit
  // code. The result is -1 when fewer than width bits remain.
  int readCode() {
    if (bitPos + uint64_t(width) > uint64_t(data.size()) * 8)
      return -1;
    uint32_t acc = 0;
    size_t byte = size_t(bitPos >> 3);
    const int skip = int(bitPos & 7);
    for (int i = 0; i < 3 && byte + size_t(i) < data.size(); ++i)
      acc |= uint32_t(data[byte + size_t(i)]) << (16 - 8 * i);
    bitPos += uint64_t(width);
    return int((acc >> (24 - skip - width)) & ((1u << width) - 1));
  }
  void add(int prevCode, uint8_t c) {
    if (size >= kTableSize)
      return; // a full table adds nothing until the next clear code
    table.add(size++, prevCode, c);
    // Widths change one entry early: 10 bits once size reaches 511, 11 bits at 1023 and 12 bits at
    // 2047.
    width = size >= 2047 ? 12 : size >= 1023 ? 11 : size >= 511 ? 10 : 9;
  }
  void emit(int code) { fill += size_t(table.write(code, buffer.data() + fill)); }
  // Decodes until `count` bytes are buffered or the strip ends; false on corrupt data.
  bool decodeUntil(size_t count) {
    while (fill < count && !ended) {
      const int code = readCode();
      if (code < 0 || code == 257) {
        ended = true;
        break;
      }
      if (code == 256) {
        size = 258;
        width = 9;
        prev = -1;
        continue;
      }
      if (prev < 0) { // first code of the strip or after a clear code
        if (code > 255)
          return false;
        emit(code);
      } else if (code < size) {
        emit(code);
        add(prev, table.first[code]);
      } else if (code == size) {
        add(prev, table.first[prev]);
        emit(code);
      } else {
        return false;
      }
      prev = code;
    }
    return true;
  }
};

void TTiffLzwStateDeleter::operator()(TTiffLzwState *state) const { delete state; }

const uint8_t *TiffLzwDecode(const uint8_t *data, size_t dataLength, size_t count,
                             TTiffLzwStatePtr &state) {
  // A null data pointer ends the strip and frees the state.
  if (!data) {
    state.reset();
    return nullptr;
  }
  if (!state) {
    state.reset(new TTiffLzwState);
    // Only the first call's data and length are kept; later calls on the same state continue that
    // copy and use only count.
    state->data.assign(data, data + dataLength);
    state->table.initLiterals(256);
  }
  TTiffLzwState &s = *state;
  // A failure is sticky: every later call returns null until the state is reset.
  if (s.error)
    return nullptr;
  // Bytes decoded beyond the previous request move to the front.
  const size_t carried = s.fill - s.start;
  if (carried && s.start)
    std::memmove(s.buffer.data(), s.buffer.data() + s.start, carried);
  s.fill = carried;
  s.start = 0;
  // Room for the request plus the longest string the table can hold.
  if (s.buffer.size() < count + kTableSize)
    s.buffer.resize(count + kTableSize);
  if (!s.decodeUntil(count)) {
    s.error = true;
    return nullptr;
  }
  if (s.fill < count) { // a short strip: the missing bytes are zeros
    std::memset(s.buffer.data() + s.fill, 0, count - s.fill);
    s.fill = count;
  }
  s.start = count;
  // The pointer holds count bytes and stays usable until the next call, which may move or resize
  // the buffer.
  return s.buffer.data();
}

struct TTiffLzwEncoderState {
  THashTable hash;
  int ent = -1;
  int nBits = 9;
  int maxCode = 511;
  int freeEnt = 258;
  bool clearFlag = false;
  uint32_t acc = 0;
  int bits = 0;
  uint8_t piece[254];
  int len = 0;

  void byte(TByteStream &out, uint8_t b) {
    piece[len++] = b;
    if (len == 254)
      flush(out);
  }
  void flush(TByteStream &out) {
    out.write(piece, size_t(len));
    len = 0;
  }
  void output(TByteStream &out, int code) {
    // New bits go below the pending ones and whole bytes leave from the top; the mask keeps only
    // the bits not yet written.
    acc = (acc << nBits) | uint32_t(code);
    bits += nBits;
    while (bits >= 8) {
      bits -= 8;
      byte(out, uint8_t(acc >> bits));
    }
    acc &= (1u << bits) - 1;
    if (clearFlag) {
      nBits = 9;
      maxCode = 511;
      clearFlag = false;
    } else if (freeEnt >= maxCode && nBits < kMaxBits) {
      ++nBits;
      maxCode = nBits == kMaxBits ? kTableSize - 1 : (1 << nBits) - 1;
    }
  }
  void compress(const uint8_t *data, size_t length, TByteStream &out) {
    for (size_t i = 0; i < length; ++i) {
      const int c = data[i];
      if (ent < 0) {
        ent = c;
        continue;
      }
      int slot, code;
      if (hash.find(ent, c, slot, code)) {
        ent = code;
        continue;
      }
      output(out, ent);
      // Once code 4093 is in use, the next miss restarts the table with a clear code instead of
      // adding an entry.
      if (freeEnt > 4093) {
        hash.clear();
        freeEnt = 258;
        clearFlag = true;
        output(out, 256);
      } else {
        hash.store(slot, ent, c, freeEnt++);
      }
      ent = c;
    }
  }
  void finish(TByteStream &out) {
    if (ent >= 0)
      output(out, ent);
    output(out, 257);
    // Leftover bits go out left-aligned in one last byte, padded with zeros.
    if (bits > 0)
      byte(out, uint8_t(acc << (8 - bits)));
    bits = 0;
    flush(out);
  }
};

void TTiffLzwEncoderStateDeleter::operator()(TTiffLzwEncoderState *state) const { delete state; }

void TiffLzwEncode(const uint8_t *data, size_t length, TByteStream &out,
                   TTiffLzwEncoderStatePtr &state) {
  // The first call starts the strip with a clear code; later calls carry the pending string across
  // chunk boundaries.
  if (!state) {
    state.reset(new TTiffLzwEncoderState);
    state->hash.clear();
    state->output(out, 256);
  }
  // A null data pointer writes the pending code, the end code and the last bits, then frees the
  // state.
  if (!data) {
    state->finish(out);
    state.reset();
    return;
  }
  state->compress(data, length, out);
}

} // namespace tarnwick::images
