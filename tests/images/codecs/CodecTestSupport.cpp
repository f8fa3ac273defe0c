/*
 * Support for the picture codec tests: locating fixture pictures, running outside tools, two
 * reference decoders (a small binary PNM reader and ImageMagick's raw RGBA output), and a pixel
 * comparison that reports the first mismatch as readable text, so a decoded picture can be checked
 * against a reference.
 */
#include "CodecTestSupport.h"

#include "TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>

namespace tarnwick::test {

QString ImageFixture(const QString &relative) {
  const QString path = QStringLiteral(TARNWICK_FIXTURES "/images/") + relative;
  // An empty result for a missing fixture lets callers skip instead of failing.
  return QFile::exists(path) ? path : QString();
}

bool HaveTool(const QString &name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

QByteArray ToolOutput(const QString &program, const QStringList &args) {
  const ProcessResult r = RunProgram(QStandardPaths::findExecutable(program), args);
  // A non-zero exit gives empty bytes, so a failure looks like empty output.
  return r.exitCode == 0 ? r.out : QByteArray();
}

QImage ParsePnm(const QByteArray &bytes) {
  // Header: magic, width, height, maxval, each separated by white space.
  QList<QByteArray> fields;
  qsizetype at = 0;
  // Collects the four header tokens. A comment inside the header is not handled.
  while (fields.size() < 4 && at < bytes.size()) {
    while (at < bytes.size() && isspace(uchar(bytes[at])))
      ++at;
    const qsizetype start = at;
    while (at < bytes.size() && !isspace(uchar(bytes[at])))
      ++at;
    fields.append(bytes.mid(start, at - start));
  }
  if (fields.size() < 4 || (fields[0] != "P6" && fields[0] != "P5"))
    return {};
  // Skips the single white-space byte after maxval. Each sample is then read as one byte; maxval
  // is not used.
  ++at;
  const int w = fields[1].toInt(), h = fields[2].toInt(), channels = fields[0] == "P6" ? 3 : 1;
  // The multiplication is done in qsizetype so it cannot overflow int; a 2x1 P6 picture needs 6
  // data bytes.
  if (bytes.size() - at < qsizetype(w) * h * channels)
    return {};
  QImage image(w, h, QImage::Format_RGB32);
  const uchar *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += channels)
      image.setPixel(x, y, channels == 3 ? qRgb(p[0], p[1], p[2]) : qRgb(p[0], p[0], p[0]));
  return image;
}

QImage ImageMagickPixels(const QString &path) {
  const QByteArray size =
      ToolOutput(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"),
                                              path + QStringLiteral("[0]")});
  const QList<QByteArray> wh = size.trimmed().split(' ');
  if (wh.size() != 2)
    return {};
  const int w = wh[0].toInt(), h = wh[1].toInt();
  const QByteArray rgba = ToolOutput(QStringLiteral("convert"),
                                     {path + QStringLiteral("[0]"), QStringLiteral("-depth"),
                                      QStringLiteral("8"), QStringLiteral("rgba:-")});
  // An 8-bit RGBA dump has exactly 4 bytes per pixel, e.g. 24 for a 3x2 frame.
  if (rgba.size() != qsizetype(w) * h * 4)
    return {};
  QImage image(w, h, QImage::Format_ARGB32);
  const uchar *p = reinterpret_cast<const uchar *>(rgba.constData());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 4)
      image.setPixel(x, y, qRgba(p[0], p[1], p[2], p[3]));
  return image;
}

QString FirstDifference(const QImage &a, const QImage &b, int tolerance) {
  if (a.size() != b.size())
    return QStringLiteral("size %1x%2 vs %3x%4")
        .arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
  // Converts both pictures to ARGB32 so pictures in different formats compare by colour value.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      // The difference is the largest gap in any one channel, so with tolerance 2 a gap of 3 is
      // reported. A pixel is skipped only when both sides have alpha 0.
      if (d > tolerance && (qAlpha(p) != 0 || qAlpha(q) != 0))
        return QStringLiteral("(%1,%2): %3 vs %4")
            .arg(col).arg(row).arg(p, 8, 16, QChar('0')).arg(q, 8, 16, QChar('0'));
    }
  return {};
}

} // namespace tarnwick::test
