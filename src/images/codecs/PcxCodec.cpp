/*
 * Reads and writes PCX pictures held wholly in memory. ProbePcx checks the 128-byte header and
 * fills a TPcxHeader. ReadPcx bounds the size, Unpack expands the body into one flat buffer of
 * plane lines, and Assemble turns that buffer into a QImage, with a palette from the header or
 * from the 769-byte block at the file's end. WritePcx picks a layout from the image format, emits
 * a header with Header, and packs each plane line separately with PackLine.
 */
#include "images/codecs/PcxCodec.h"

#include <QList>
#include <cstring>
#include <vector>

namespace tarnwick::images {

namespace {

constexpr int kHeaderSize = 128;

void SetError(QString *error, const char *text) {
  if (error)
    *error = QString::fromLatin1(text);
}

// Reads a little-endian 16-bit value, so bytes 0x7F, 0x02 give 639. Callers pass only header
// offsets, and ProbePcx has checked that the header is present.
int Le16(const QByteArray &b, int at) { return quint8(b[at]) | quint8(b[at + 1]) << 8; }

// Accepts exactly the layouts that Assemble handles: 1-bit with one to four planes, 2- or 4-bit
// packed in one plane, and 8-bit with 1, 3 or 4 planes.
bool Supported(int bpp, int planes) {
  if (bpp == 1)
    return planes >= 1 && planes <= 4;
  if (bpp == 2 || bpp == 4)
    return planes == 1;
  return bpp == 8 && (planes == 1 || planes == 3 || planes == 4);
}

// The standard 16-colour palette, used when a header palette is all black.
QList<QRgb> DefaultPalette16() {
  static const QRgb ega[16] = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,
                               0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
                               0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                               0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
  return QList<QRgb>(std::begin(ega), std::end(ega));
}

// Reads the 16 header entries at offsets 16..63 and keeps the first `colours`. The black test
// ignores the alpha byte that qRgb sets. A two-colour palette that is all black, or whose two
// entries match, would show nothing, so it becomes black and white.
QList<QRgb> HeaderPalette(const QByteArray &b, int colours) {
  QList<QRgb> palette;
  bool allBlack = true;
  for (int i = 0; i < 16; ++i) {
    const int at = 16 + 3 * i;
    palette.append(qRgb(quint8(b[at]), quint8(b[at + 1]), quint8(b[at + 2])));
    allBlack = allBlack && (palette.last() & 0xFFFFFF) == 0;
  }
  if (colours == 2 && (allBlack || palette[0] == palette[1]))
    return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  if (allBlack)
    palette = DefaultPalette16();
  return palette.mid(0, colours);
}

// The block is a 0x0C marker plus 768 RGB bytes in the last 769 bytes, and it is used only if it
// starts at or after the header. For example, a 1000-byte file checks byte 231. Without the block,
// index i is grey (i, i, i).
QList<QRgb> TrailingPalette(const QByteArray &b) {
  QList<QRgb> palette;
  const qsizetype at = b.size() - 769;
  if (at >= kHeaderSize && quint8(b[at]) == 0x0C) {
    for (int i = 0; i < 256; ++i) {
      const qsizetype p = at + 1 + 3 * i;
      palette.append(qRgb(quint8(b[p]), quint8(b[p + 1]), quint8(b[p + 2])));
    }
  } else {
    for (int i = 0; i < 256; ++i)
      palette.append(qRgb(i, i, i));
  }
  return palette;
}

// All plane lines of the picture, RLE runs allowed to cross lines; missing bytes are zero.
std::vector<uint8_t> Unpack(const QByteArray &b, const TPcxHeader &h) {
  // The buffer is sized from the header alone; reading starts right after the 128-byte header.
  std::vector<uint8_t> out(size_t(h.planes) * size_t(h.bytesPerLine) * size_t(h.size.height()));
  const uint8_t *p = reinterpret_cast<const uint8_t *>(b.constData()) + kHeaderSize;
  const uint8_t *end = reinterpret_cast<const uint8_t *>(b.constData()) + b.size();
  size_t i = 0;
  if (!h.rle) {
    const size_t n = std::min(out.size(), size_t(end - p));
    std::memcpy(out.data(), p, n);
    return out;
  }
  while (i < out.size() && p < end) {
    uint8_t v = *p++;
    size_t run = 1;
    // A byte with both top bits set is a count, held in its low six bits, for the byte that
    // follows: 0xC5 0x41 writes five 0x41. A count with no byte after it ends decoding, and a
    // count of zero writes nothing.
    if ((v & 0xC0) == 0xC0) {
      run = v & 0x3F;
      if (p == end)
        break;
      v = *p++;
    }
    // Clamping keeps a run near the end inside the buffer.
    run = std::min(run, out.size() - i);
    std::memset(out.data() + i, v, run);
    i += run;
  }
  return out;
}

// Each picture line in `data` is `planes` consecutive plane lines of bytesPerLine bytes each. In
// 8-bit data, plane p of pixel x sits at p*bpl + x.
QImage Assemble(const TPcxHeader &h, const std::vector<uint8_t> &data, const QByteArray &bytes) {
  const int w = h.size.width(), ht = h.size.height(), bpl = h.bytesPerLine;
  const size_t lineBytes = size_t(bpl) * size_t(h.planes);
  if (h.bitsPerPixel == 8 && h.planes >= 3) {
    QImage image(h.size, h.planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
      return {};
    for (int y = 0; y < ht; ++y) {
      const uint8_t *line = data.data() + size_t(y) * lineBytes;
      QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(y));
      for (int x = 0; x < w; ++x)
        out[x] = qRgba(line[x], line[bpl + x], line[2 * bpl + x],
                       h.planes == 4 ? line[3 * bpl + x] : 255);
    }
    return image;
  }
  // One-bit single-plane data is already MSB-first like Format_Mono, so the first (w + 7) / 8
  // bytes of each line are copied whole and the line padding is skipped.
  if (h.bitsPerPixel == 1 && h.planes == 1) {
    QImage image(h.size, QImage::Format_Mono);
    if (image.isNull())
      return {};
    image.setColorTable(HeaderPalette(bytes, 2));
    const size_t n = size_t((w + 7) / 8);
    for (int y = 0; y < ht; ++y)
      std::memcpy(image.scanLine(y), data.data() + size_t(y) * lineBytes, n);
    return image;
  }
  QImage image(h.size, QImage::Format_Indexed8);
  if (image.isNull())
    return {};
  // Only 8-bit single-plane pictures use the trailing palette. The others take 2^depth header
  // entries, for example 16 for four 1-bit planes.
  image.setColorTable(h.bitsPerPixel == 8 ? TrailingPalette(bytes)
                                          : HeaderPalette(bytes, 1 << h.depth()));
  for (int y = 0; y < ht; ++y) {
    const uint8_t *line = data.data() + size_t(y) * lineBytes;
    uint8_t *out = image.scanLine(y);
    for (int x = 0; x < w; ++x) {
      int index = 0;
      if (h.planes == 1) {
        const int bit = x * h.bitsPerPixel;
        // Packed pixels are read from the high bits down. With 2 bits per pixel, x = 5 gives bit
        // 10, byte 1, shift 8 - 2 - 2 = 4 and mask 3.
        index = (line[bit >> 3] >> (8 - h.bitsPerPixel - (bit & 7))) & ((1 << h.bitsPerPixel) - 1);
      } else {
        // Each plane gives bit 7 - (x & 7) of byte x >> 3, and plane 0 supplies the lowest index
        // bit.
        for (int plane = 0; plane < h.planes; ++plane)
          index |= ((line[size_t(plane) * size_t(bpl) + size_t(x >> 3)] >> (7 - (x & 7))) & 1)
                   << plane;
      }
      out[x] = uint8_t(index);
    }
  }
  return image;
}

// RLE of one plane line; runs of up to 63, bytes of 0xC0 and above always escaped.
void PackLine(const uint8_t *line, int n, QByteArray &out) {
  for (int i = 0; i < n;) {
    int run = 1;
    // A run is capped at 63 because the count shares its byte with the two marker bits: 0xC0 | 63
    // = 0xFF.
    while (i + run < n && run < 63 && line[i + run] == line[i])
      ++run;
    // A lone byte of 0xC0 or more is written with a count of one, so 0xC5 becomes 0xC1 0xC5 and
    // the reader does not take it for a count.
    if (run > 1 || line[i] >= 0xC0)
      out.append(char(0xC0 | run));
    out.append(char(line[i]));
    i += run;
  }
}

// Fields not set here stay zero. Byte 2 = 1 marks the body as RLE, which ProbePcx reads back. The
// corner is stored as width - 1 and height - 1 against a zero origin.
QByteArray Header(const QImage &image, int bpp, int planes, int bpl, const QList<QRgb> &pal16) {
  QByteArray h(kHeaderSize, '\0');
  auto le16 = [&h](int at, int v) {
    h[at] = char(v & 0xFF);
    h[at + 1] = char((v >> 8) & 0xFF);
  };
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = char(bpp);
  le16(8, image.width() - 1);
  le16(10, image.height() - 1);
  le16(12, 72);
  le16(14, 72);
  for (int i = 0; i < pal16.size() && i < 16; ++i) {
    h[16 + 3 * i] = char(qRed(pal16[i]));
    h[17 + 3 * i] = char(qGreen(pal16[i]));
    h[18 + 3 * i] = char(qBlue(pal16[i]));
  }
  h[65] = char(planes);
  le16(66, bpl);
  le16(68, 1);
  return h;
}

// Gives the byte count for `bits` bits, rounded up to an even number: 13 bits give 2, 17 give 4.
int EvenBytes(int bits) { return ((bits + 15) / 16) * 2; }

} // namespace

std::optional<TPcxHeader> ProbePcx(const QByteArray &b, QString *error) {
  if (b.size() < kHeaderSize || quint8(b[0]) != 0x0A || quint8(b[2]) > 1) {
    SetError(error, "Not a PCX picture");
    return std::nullopt;
  }
  TPcxHeader h;
  h.rle = b[2] == 1;
  h.bitsPerPixel = quint8(b[3]);
  h.planes = quint8(b[65]);
  h.bytesPerLine = Le16(b, 66);
  // Corner coordinates are inclusive, so 0..639 across gives a width of 640.
  const int w = Le16(b, 8) - Le16(b, 4) + 1, ht = Le16(b, 10) - Le16(b, 6) + 1;
  if (!Supported(h.bitsPerPixel, h.planes)) {
    SetError(error, "Unsupported PCX colour format");
    return std::nullopt;
  }
  // Each plane line must hold its pixels: 640 pixels at 1 bit need bytesPerLine of at least 80.
  if (w <= 0 || ht <= 0 || h.bytesPerLine * 8 < w * h.bitsPerPixel) {
    SetError(error, "Corrupt PCX header");
    return std::nullopt;
  }
  h.size = QSize(w, ht);
  return h;
}

QImage ReadPcx(const QByteArray &bytes, QString *error, qint64 maxPixels) {
  const auto h = ProbePcx(bytes, error);
  if (!h)
    return {};
  // Lines may be padded far beyond the pixels: bound the unpacked bytes as well.
  const qint64 unpacked = qint64(h->planes) * h->bytesPerLine * h->size.height();
  // The unpacked buffer may use at most four bytes per allowed pixel.
  if (qint64(h->size.width()) * h->size.height() > maxPixels || unpacked > 4 * maxPixels) {
    SetError(error, "The PCX picture is too large");
    return {};
  }
  QImage image = Assemble(*h, Unpack(bytes, *h), bytes);
  if (image.isNull())
    SetError(error, "Not enough memory for the PCX picture");
  return image;
}

QByteArray WritePcx(const QImage &image, QString *error) {
  if (image.isNull() || image.width() > 65536 || image.height() > 65536) {
    SetError(error, "The picture cannot be written as PCX");
    return {};
  }
  const int w = image.width(), ht = image.height();
  QByteArray out;
  std::vector<uint8_t> line;
  // MonoLSB is converted to Format_Mono so the bits are MSB-first. The padding bytes stay zero
  // because only (w + 7) / 8 bytes are copied over them.
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
    const QImage mono = image.convertToFormat(QImage::Format_Mono);
    const int bpl = EvenBytes(w);
    out = Header(mono, 1, 1, bpl, mono.colorTable());
    line.assign(size_t(bpl), 0);
    for (int y = 0; y < ht; ++y) {
      std::memcpy(line.data(), mono.constScanLine(y), size_t((w + 7) / 8));
      PackLine(line.data(), bpl, out);
    }
    return out;
  }
  // Bit p of each index goes to plane p, at the bit position that Assemble reads back. The line is
  // cleared for each plane because bits are only ever set.
  if (image.format() == QImage::Format_Indexed8 && image.colorCount() <= 16) {
    const int bpl = EvenBytes(w);
    out = Header(image, 1, 4, bpl, image.colorTable());
    for (int y = 0; y < ht; ++y) {
      const uint8_t *src = image.constScanLine(y);
      for (int plane = 0; plane < 4; ++plane) {
        line.assign(size_t(bpl), 0);
        for (int x = 0; x < w; ++x)
          if ((src[x] >> plane) & 1)
            line[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        PackLine(line.data(), bpl, out);
      }
    }
    return out;
  }
  // Writes one 8-bit plane followed by the 0x0C marker and 256 RGB entries, with missing entries
  // black. This is the block that TrailingPalette finds in the last 769 bytes.
  if (image.format() == QImage::Format_Indexed8) {
    const int bpl = EvenBytes(w * 8);
    out = Header(image, 8, 1, bpl, {});
    line.assign(size_t(bpl), 0);
    for (int y = 0; y < ht; ++y) {
      std::memcpy(line.data(), image.constScanLine(y), size_t(w));
      PackLine(line.data(), bpl, out);
    }
    out.append(char(0x0C));
    const QList<QRgb> table = image.colorTable();
    for (int i = 0; i < 256; ++i) {
      const QRgb c = i < table.size() ? table[i] : 0;
      out.append(char(qRed(c)));
      out.append(char(qGreen(c)));
      out.append(char(qBlue(c)));
    }
    return out;
  }
  // Writes three 8-bit planes. Shifts 16, 8 and 0 take red, green and blue from each QRgb, and
  // alpha is dropped.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const int bpl = EvenBytes(w * 8);
  out = Header(rgb, 8, 3, bpl, {});
  line.assign(size_t(bpl), 0);
  for (int y = 0; y < ht; ++y) {
    const QRgb *src = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int channel = 0; channel < 3; ++channel) {
      const int shift = 16 - 8 * channel;
      for (int x = 0; x < w; ++x)
        line[size_t(x)] = uint8_t(src[x] >> shift);
      PackLine(line.data(), bpl, out);
    }
  }
  return out;
}

} // namespace tarnwick::images
