#include "images/codecs/JpegReader.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <sys/mman.h>

namespace tarnwick::images {

namespace {

struct TJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TJpegError *>(cinfo->err)->jump, 1); }
void OnMessage(j_common_ptr) {}

// An RGB32 picture whose pixels sit in 2 MB-aligned memory the kernel may back with huge
// pages: filling a fresh 12-megapixel buffer otherwise costs more than decoding into it.
QImage NewPicture(int width, int height) {
  constexpr size_t kHuge = size_t(1) << 21;
  const size_t stride = size_t(width) * 4;
  const size_t bytes = (stride * size_t(height) + kHuge - 1) & ~(kHuge - 1);
  void *data = std::aligned_alloc(kHuge, bytes);
  if (!data)
    return {};
  madvise(data, bytes, MADV_HUGEPAGE);
  return QImage(static_cast<uchar *>(data), width, height, qsizetype(stride), QImage::Format_RGB32,
                [](void *p) { std::free(p); }, data);
}

// Only trivially destructible locals live here: libjpeg errors jump back to setjmp.
bool Decode(jpeg_decompress_struct *cinfo, TJpegError *err, const QByteArray *bytes,
            qint64 maxPixels, QImage *out) {
  cinfo->err = jpeg_std_error(&err->mgr);
  err->mgr.error_exit = OnError;
  err->mgr.output_message = OnMessage;
  if (setjmp(err->jump)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(bytes->constData()),
               static_cast<unsigned long>(bytes->size()));
  jpeg_read_header(cinfo, TRUE);
  const J_COLOR_SPACE space = cinfo->jpeg_color_space;
  if ((space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) ||
      qint64(cinfo->image_width) * cinfo->image_height > maxPixels) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  cinfo->out_color_space = JCS_EXT_BGRX; // the byte order of Format_RGB32, X = 0xFF
  jpeg_start_decompress(cinfo);
  *out = NewPicture(int(cinfo->output_width), int(cinfo->output_height));
  if (out->isNull()) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = out->scanLine(int(cinfo->output_scanline));
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return true;
}

} // namespace

QImage ReadJpegRgb32(const QByteArray &bytes, qint64 maxPixels) {
  jpeg_decompress_struct cinfo;
  TJpegError err;
  QImage image;
  if (!Decode(&cinfo, &err, &bytes, maxPixels, &image))
    return {};
  return image;
}

} // namespace tarnwick::images
