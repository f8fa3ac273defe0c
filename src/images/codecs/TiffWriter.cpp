/*
 * Encodes a picture as a TIFF held in memory. libtiff writes the tags and directory through the
 * Mem* callbacks into a TMemoryFile. Rows are packed strip by strip, compressed with TiffLzwEncode
 * and passed to TIFFWriteRawStrip, which stores the data without compressing it again. The handle
 * is closed before the buffer is returned, while the TMemoryFile it writes into is still alive.
 */
#include "images/codecs/TiffWriter.h"

#include "images/codecs/ByteStream.h"
#include "images/codecs/Lzw.h"

#include <cstring>
#include <tiffio.h>
#include <vector>

namespace tarnwick::images {

namespace {

// The file libtiff writes into: a byte array with a position.
struct TMemoryFile {
  QByteArray bytes;
  qint64 pos = 0;
};

// A read is cut to the bytes left after pos, and gives 0 at or past the end.
tmsize_t MemRead(thandle_t h, void *buf, tmsize_t n) {
  auto *f = static_cast<TMemoryFile *>(h);
  const qint64 got = std::max<qint64>(0, std::min<qint64>(n, f->bytes.size() - f->pos));
  if (got)
    std::memcpy(buf, f->bytes.constData() + f->pos, size_t(got));
  f->pos += got;
  return tmsize_t(got);
}

// Writing past the end grows the array to fit.
tmsize_t MemWrite(thandle_t h, void *buf, tmsize_t n) {
  auto *f = static_cast<TMemoryFile *>(h);
  if (f->pos + n > f->bytes.size())
    f->bytes.resize(qsizetype(f->pos + n));
  std::memcpy(f->bytes.data() + f->pos, buf, size_t(n));
  f->pos += n;
  return n;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto *f = static_cast<TMemoryFile *>(h);
  // Any whence other than SEEK_CUR or SEEK_END is treated as from the start. Seeking beyond the
  // end is allowed, and the next write extends the array.
  qint64 base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
  f->pos = base + qint64(off);
  return toff_t(f->pos);
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return toff_t(static_cast<TMemoryFile *>(h)->bytes.size()); }
// Returning 0 reports that the file cannot be memory-mapped.
int MemMap(thandle_t, void **, toff_t *) { return 0; }
void MemUnmap(thandle_t, void *, toff_t) {}

// Discards libtiff's messages; failures are reported through the return values checked below.
void SilentHandler(const char *, const char *, va_list) {}

struct TTiffCloser {
  void operator()(TIFF *t) const { TIFFClose(t); }
};

void SetError(QString *error, const char *text) {
  if (error)
    *error = QString::fromLatin1(text);
}

// One row as interleaved 8-bit samples.
void PackRow(const QImage &image, int y, int samples, uint8_t *out) {
  const QRgb *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
  for (int x = 0; x < image.width(); ++x) {
    *out++ = uint8_t(qRed(src[x]));
    *out++ = uint8_t(qGreen(src[x]));
    *out++ = uint8_t(qBlue(src[x]));
    if (samples == 4)
      *out++ = uint8_t(qAlpha(src[x]));
  }
}

} // namespace

QByteArray WriteLzwTiff(const QImage &image, QString *error) {
  if (image.isNull()) {
    SetError(error, "The picture cannot be written as TIFF");
    return {};
  }
  // Runs once per process, and the handlers it installs apply to all libtiff use in the process.
  static const bool silenced = [] {
    TIFFSetWarningHandler(SilentHandler);
    TIFFSetErrorHandler(SilentHandler);
    return true;
  }();
  (void)silenced;
  const bool alpha = image.hasAlphaChannel();
  // ARGB32 gives non-premultiplied samples, matching the unassociated alpha tag set below.
  const QImage rgb = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const int samples = alpha ? 4 : 3;
  const size_t rowBytes = size_t(rgb.width()) * size_t(samples);
  // Aims for strips of about 8 KB. For example, width 1000 in RGB gives 3000 bytes per row and 2
  // rows per strip. Rows wider than 8192 bytes give 0, raised to 1.
  const int rowsPerStrip = int(std::max<size_t>(1, 8192 / rowBytes));
  TMemoryFile file;
  std::unique_ptr<TIFF, TTiffCloser> tif(TIFFClientOpen("memory", "w", &file, MemRead, MemWrite,
                                                        MemSeek, MemClose, MemSize, MemMap,
                                                        MemUnmap));
  if (!tif) {
    SetError(error, "The TIFF writer could not start");
    return {};
  }
  TIFF *t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
  if (alpha) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // One buffer serves every strip; the last strip may use only n of its rows.
  std::vector<uint8_t> rows(rowBytes * size_t(rowsPerStrip));
  uint32_t strip = 0;
  for (int y0 = 0; y0 < rgb.height(); y0 += rowsPerStrip, ++strip) {
    const int n = std::min(rowsPerStrip, rgb.height() - y0);
    for (int i = 0; i < n; ++i)
      PackRow(rgb, y0 + i, samples, rows.data() + size_t(i) * rowBytes);
    TByteStream packed;
    // A fresh encoder state per strip keeps each strip decodable on its own. The call with null
    // input and size 0 ends the strip's code stream.
    TTiffLzwEncoderStatePtr state;
    TiffLzwEncode(rows.data(), rowBytes * size_t(n), packed, state);
    TiffLzwEncode(nullptr, 0, packed, state);
    // strip advances together with y0, so strips are numbered 0, 1, 2… from the top.
    if (TIFFWriteRawStrip(t, strip, packed.bytes().data(), tmsize_t(packed.size())) < 0) {
      SetError(error, "The TIFF writer failed");
      return {};
    }
  }
  if (!TIFFWriteDirectory(t)) {
    SetError(error, "The TIFF writer failed");
    return {};
  }
  tif.reset();
  return file.bytes;
}

} // namespace tarnwick::images
