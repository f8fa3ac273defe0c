/*
 * Reads and writes single-frame GIF files. Walk makes one pass over the block structure, gathering
 * the facts ProbeGif reports plus the position and palette of the first image. ReadGif then seeks
 * back to that image's LZW data, decodes it into a frame-sized index buffer and places it on the
 * logical screen with Compose. WriteGif goes the other way: PaletteOf turns the picture into
 * indices and a palette with an optional transparent index, and then the header, colour table,
 * optional graphic control block, descriptor and LZW data are appended in that order.
 */
#include "images/codecs/GifCodec.h"

#include "images/codecs/ByteStream.h"
#include "images/codecs/Lzw.h"
#include "images/codecs/Quantize.h"

#include <QList>
#include <algorithm>
#include <cstring>

namespace tarnwick::images {

namespace {

void SetError(QString *error, const char *text) {
  if (error)
    *error = QString::fromLatin1(text);
}

// A little-endian 16-bit value, the byte order of every GIF size and position field.
int Le16(const uint8_t *p) { return p[0] | p[1] << 8; }

// On a short read `ok` turns false and the colours read so far are returned; Walk stops when that
// happens.
QList<QRgb> ReadPalette(TByteStream &in, int entries, bool &ok) {
  QList<QRgb> palette;
  uint8_t rgb[3];
  for (int i = 0; i < entries; ++i) {
    if (in.read(rgb, 3) < 3) {
      ok = false;
      break;
    }
    palette.append(qRgb(rgb[0], rgb[1], rgb[2]));
  }
  return palette;
}

// Skips data sub-blocks up to and including the empty one.
void SkipSubBlocks(TByteStream &in) {
  // A size byte of 0 ends the run, and readByte's -1 at the end of the stream ends it too, so a
  // truncated file cannot loop here.
  for (int n = in.readByte(); n > 0; n = in.readByte())
    in.seek(in.pos() + size_t(n));
}

struct TFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  QList<QRgb> palette;
  int bitsPerPixel = 0;
  int transparent = -1;
  size_t dataPos = 0; // the LZW minimum code size byte
};

// The block walk shared by probing and reading: facts plus the first frame's descriptor.
struct TWalk {
  TGifFacts facts;
  QList<QRgb> global;
  int globalBits = 0;
  std::optional<TFrame> first;
};

std::optional<TWalk> Walk(TByteStream &in) {
  uint8_t head[13];
  // 13 bytes: the 6-byte signature, screen width and height, then the packed flags, background
  // index and aspect bytes.
  if (in.read(head, 13) < 13 || (std::memcmp(head, "GIF87a", 6) && std::memcmp(head, "GIF89a", 6)))
    return std::nullopt;
  TWalk walk;
  walk.facts.screen = QSize(Le16(head + 6), Le16(head + 8));
  bool ok = true;
  // Bit 7 marks a global colour table of 2^(n+1) entries, n being the low three bits: a value of 7
  // gives 256 colours.
  if (head[10] & 0x80) {
    walk.globalBits = (head[10] & 7) + 1;
    walk.global = ReadPalette(in, 1 << walk.globalBits, ok);
  }
  int transparent = -1;
  bool firstBlock = true;
  while (ok) {
    const int b = in.readByte();
    if (b == 0x21) {
      const int label = in.readByte();
      // `at` is the first sub-block's size byte. That sub-block is peeked into `block`, then the
      // stream is rewound so SkipSubBlocks walks every sub-block, the peeked one included.
      const size_t at = in.pos();
      uint8_t block[12] = {};
      const int n = in.readByte();
      if (n > 0)
        in.read(block, size_t(std::min(n, 12)));
      if (label == 0xFF && firstBlock && n == 11 && !std::memcmp(block, "NETSCAPE2.0", 11))
        walk.facts.netscapeFirst = true;
      if (label == 0xF9 && n >= 4)
        transparent = (block[0] & 1) ? block[3] : -1;
      in.seek(at);
      SkipSubBlocks(in);
    } else if (b == 0x2C) {
      uint8_t d[9];
      if (in.read(d, 9) < 9)
        break;
      TFrame frame;
      frame.left = Le16(d);
      frame.top = Le16(d + 2);
      frame.width = Le16(d + 4);
      frame.height = Le16(d + 6);
      frame.interlaced = d[8] & 0x40;
      frame.transparent = transparent;
      if (d[8] & 0x80) {
        frame.bitsPerPixel = (d[8] & 7) + 1;
        frame.palette = ReadPalette(in, 1 << frame.bitsPerPixel, ok);
        if (!ok)
          break;
      } else {
        frame.bitsPerPixel = walk.globalBits;
        frame.palette = walk.global;
      }
      // The LZW data are only skipped here; ReadGif seeks back to this position to decode the
      // first frame.
      frame.dataPos = in.pos();
      ++walk.facts.frames;
      if (!walk.first)
        walk.first = frame;
      transparent = -1;
      in.readByte(); // minimum code size
      SkipSubBlocks(in);
    } else {
      break; // trailer, end of data or an unknown block
    }
    firstBlock = false;
  }
  if (walk.first) {
    const TFrame &f = *walk.first;
    // A frame with no colour table at all reports 8 bits, matching the 256-entry grey ramp
    // FullPalette builds for it.
    walk.facts.bitsPerPixel = f.bitsPerPixel ? f.bitsPerPixel : 8;
    // Growing the screen keeps every row and column Compose writes for the first frame inside the
    // image.
    walk.facts.screen = walk.facts.screen.expandedTo(QSize(f.left + f.width, f.top + f.height));
    walk.facts.firstFrame = QRect(f.left, f.top, f.width, f.height);
    walk.facts.firstInterlaced = f.interlaced;
    walk.facts.firstDataOffset = qsizetype(f.dataPos);
  }
  return walk;
}

// Palette with 256 entries: missing colours are a grey ramp (no table) or black.
QList<QRgb> FullPalette(const TFrame &frame) {
  QList<QRgb> palette = frame.palette;
  if (palette.isEmpty())
    for (int i = 0; i < 256; ++i)
      palette.append(qRgb(i, i, i));
  while (palette.size() < 256)
    palette.append(qRgb(0, 0, 0));
  if (frame.transparent >= 0)
    palette[frame.transparent] &= 0x00FFFFFFu;
  return palette;
}

QImage Compose(const TFrame &frame, const QSize &screen, const std::vector<uint8_t> &indices) {
  const QList<QRgb> palette = FullPalette(frame);
  // A frame covering the screen exactly from the origin stays Indexed8, with transparency coming
  // only from the palette entry whose alpha was cleared. Any other frame is drawn on a transparent
  // ARGB32 canvas.
  if (frame.left == 0 && frame.top == 0 && QSize(frame.width, frame.height) == screen) {
    QImage image(screen, QImage::Format_Indexed8);
    if (image.isNull())
      return {};
    image.setColorTable(palette);
    for (int y = 0; y < frame.height; ++y)
      std::memcpy(image.scanLine(y), indices.data() + size_t(y) * size_t(frame.width),
                  size_t(frame.width));
    return image;
  }
  QImage image(screen, QImage::Format_ARGB32);
  if (image.isNull())
    return {};
  image.fill(Qt::transparent);
  // Pixels with the transparent index are skipped, so the cleared background shows through them.
  for (int y = 0; y < frame.height; ++y) {
    QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(frame.top + y)) + frame.left;
    const uint8_t *src = indices.data() + size_t(y) * size_t(frame.width);
    for (int x = 0; x < frame.width; ++x)
      if (src[x] != frame.transparent)
        line[x] = palette[src[x]];
  }
  return image;
}

void WriteLe16(QByteArray &out, int v) {
  out.append(char(v & 0xFF));
  out.append(char((v >> 8) & 0xFF));
}

// Indices and opaque palette; `transparent` is the index shown as transparent, or -1. A
// colour table entry with alpha 0 is that index; pixels of true-colour pictures with alpha
// below 128 get an index of their own.
TQuantized PaletteOf(const QImage &image, int &transparent) {
  TQuantized q;
  transparent = -1;
  if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
      image.format() == QImage::Format_MonoLSB) {
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
    for (QRgb c : indexed.colorTable()) {
      // Only the first entry with alpha 0 becomes the transparent index; every entry, that one
      // included, is written opaque.
      if (qAlpha(c) == 0 && transparent < 0)
        transparent = int(q.palette.size());
      q.palette.append(c | 0xFF000000u);
    }
    q.indices.resize(size_t(indexed.width()) * size_t(indexed.height()));
    for (int y = 0; y < indexed.height(); ++y)
      std::memcpy(q.indices.data() + size_t(y) * size_t(indexed.width()), indexed.constScanLine(y),
                  size_t(indexed.width()));
    return q;
  }
  if (!image.hasAlphaChannel())
    return QuantizeImage(image, 256);
  // Clear pixels take the colour of the first solid one, so they add no colour of their own.
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  std::vector<bool> clear(size_t(argb.width()) * size_t(argb.height()));
  QRgb fill = qRgb(0, 0, 0);
  bool foundSolid = false, anyClear = false;
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      const bool isClear = qAlpha(line[x]) < 128;
      clear[size_t(y) * size_t(argb.width()) + size_t(x)] = isClear;
      anyClear = anyClear || isClear;
      if (!isClear && !foundSolid) {
        fill = line[x];
        foundSolid = true;
      }
    }
  }
  if (!anyClear)
    return QuantizeImage(argb, 256);
  for (int y = 0; y < argb.height(); ++y) {
    QRgb *line = reinterpret_cast<QRgb *>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (clear[size_t(y) * size_t(argb.width()) + size_t(x)])
        line[x] = fill;
  }
  // The limit is 255 rather than 256, leaving one index for the appended entry. That entry's index
  // (the palette size before the append) replaces the index of every clear pixel. If no pixel is
  // solid, the fill colour stays black.
  q = QuantizeImage(argb, 255);
  transparent = int(q.palette.size());
  q.palette.append(qRgb(0, 0, 0));
  for (size_t i = 0; i < clear.size(); ++i)
    if (clear[i])
      q.indices[i] = uint8_t(transparent);
  return q;
}

} // namespace

std::optional<TGifFacts> ProbeGif(const QByteArray &bytes) {
  TByteStream in(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
  const auto walk = Walk(in);
  if (!walk)
    return std::nullopt;
  return walk->facts;
}

bool IsAnimatedGif(const QByteArray &bytes) {
  const auto facts = ProbeGif(bytes);
  return facts && (facts->netscapeFirst || facts->frames > 1);
}

QImage ReadGif(const QByteArray &bytes, QString *error, TGifFacts *facts, qint64 maxPixels) {
  TByteStream in(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
  const auto walk = Walk(in);
  if (!walk) {
    SetError(error, "Not a GIF picture");
    return {};
  }
  if (facts)
    *facts = walk->facts;
  if (!walk->first) {
    SetError(error, "The GIF file holds no image");
    return {};
  }
  const TFrame &frame = *walk->first;
  const QSize screen = walk->facts.screen;
  if (screen.isEmpty()) {
    SetError(error, "The GIF image is empty");
    return {};
  }
  // The limit is applied to the logical screen, which Compose allocates, before any buffer exists.
  // The product is taken in 64 bits because each side can reach 65535.
  if (qint64(screen.width()) * screen.height() > maxPixels) {
    SetError(error, "The GIF image is too large");
    return {};
  }
  // The buffer starts zeroed, so rows the LZW data never reach stay at index 0.
  std::vector<uint8_t> indices(size_t(frame.width) * size_t(frame.height));
  in.seek(frame.dataPos);
  if (!GifLzwDecode(in, frame.height, frame.width, indices.data(), frame.interlaced)) {
    SetError(error, "Corrupt GIF image data");
    return {};
  }
  QImage image = Compose(frame, screen, indices);
  if (image.isNull())
    SetError(error, "Not enough memory for the GIF image");
  return image;
}

QByteArray WriteGif(const QImage &image, QString *error, bool interlaced) {
  if (image.isNull() || image.width() > 65535 || image.height() > 65535) {
    SetError(error, "The picture cannot be written as GIF");
    return {};
  }
  int transparent = -1;
  const TQuantized q = PaletteOf(image, transparent);
  int bits = 1;
  // Picks the smallest table size that holds the palette, with at least 2 entries: 5 colours give
  // bits 3 and an 8-entry table padded with black.
  while ((1 << bits) < q.palette.size())
    ++bits;
  QByteArray out(transparent >= 0 ? "GIF89a" : "GIF87a");
  WriteLe16(out, image.width());
  WriteLe16(out, image.height());
  out.append(char(0x80 | (bits - 1) << 4 | (bits - 1)));
  out.append('\0'); // background
  out.append('\0'); // aspect
  for (int i = 0; i < (1 << bits); ++i) {
    const QRgb c = i < q.palette.size() ? q.palette[i] : qRgb(0, 0, 0);
    out.append(char(qRed(c)));
    out.append(char(qGreen(c)));
    out.append(char(qBlue(c)));
  }
  if (transparent >= 0) // graphic control: the transparent index
    out.append(QByteArray("\x21\xF9\x04\x01\0\0", 6) + char(transparent) + '\0');
  // An image descriptor at the origin covering the whole picture, with no local colour table.
  out.append(',');
  WriteLe16(out, 0);
  WriteLe16(out, 0);
  WriteLe16(out, image.width());
  WriteLe16(out, image.height());
  out.append(interlaced ? char(0x40) : '\0');
  TByteStream lzw;
  GifLzwEncode(lzw, image.height(), image.width(), bits, q.indices.data(), interlaced);
  out.append(reinterpret_cast<const char *>(lzw.bytes().data()), qsizetype(lzw.size()));
  out.append(';');
  return out;
}

} // namespace tarnwick::images
