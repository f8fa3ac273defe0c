#pragma once
// GIF container reading and writing on the LZW routines.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace tarnwick::images {

// Pictures above this many pixels are refused before anything is allocated (1 GB as ARGB).
constexpr qint64 kMaxPicturePixels = qint64(1024) * 1024 * 1024 / 4;

struct TGifFacts {
  QSize screen;          // logical screen, grown to hold the first frame
  int frames = 0;        // image descriptors
  int bitsPerPixel = 0;  // of the first frame's colour table
  bool netscapeFirst = false; // NETSCAPE2.0 is the first block after the global colour table
  QRect firstFrame;            // the first image descriptor's rectangle
  bool firstInterlaced = false;
  qsizetype firstDataOffset = -1; // its LZW minimum code size byte
};

// Walks the blocks without decoding pixels; nullopt when the header is not a GIF's.
std::optional<TGifFacts> ProbeGif(const QByteArray &bytes);

// The first frame on the logical screen: Indexed8 when it covers the screen, else ARGB32 with
// the uncovered area transparent; the transparent index of its graphic control has alpha 0.
QImage ReadGif(const QByteArray &bytes, QString *error = nullptr, TGifFacts *facts = nullptr,
               qint64 maxPixels = kMaxPicturePixels);

// NETSCAPE2.0 as the first block after the global colour table, or more than one image.
bool IsAnimatedGif(const QByteArray &bytes);

// One frame, exact palette for up to 256 colours, median cut beyond. A colour table entry
// with alpha 0, or pixels with alpha below 128, become the transparent index.
// Empty on failure (sizes above 65535).
QByteArray WriteGif(const QImage &image, QString *error = nullptr, bool interlaced = false);

} // namespace tarnwick::images
