// Printed text files are outside bytes: paginate their lines with fuzzed margins, check the page
// count against the rows, and paint pages onto a small image.
#include "previews/print/core/PageSource.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

using namespace tarnwick::print;

namespace {

void PaintSomePages(const QStringList &lines, const TPageFormat &format) {
  TTextLinePages pages(lines, format);
  pages.Paginate();
  QImage image(60, 85, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.scale(60 / format.Paper.width(), 60 / format.Paper.width());
  for (int page : {0, pages.PageCount() / 2, pages.PageCount() - 1})
    pages.PaintPage(painter, page, QRectF(0, format.Paper.height() / 3, format.Paper.width(), 200));
}

} // namespace

// fontconfig keeps the font patterns Qt's fallback look-ups create for new scripts.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  // Font look-ups fill fontconfig's caches once; later inputs must not count them as leaks.
  TPageFormat format;
  format.Paper = PaperLogicalSize(QPageSize(QPageSize::A4));
  QString all;
  for (char32_t c = 0x20; c < 0x3000; c += 7)
    all += QString::fromUcs4(&c, 1);
  PaintSomePages({all, QStringLiteral("\u4e2d\u6587 \U0001F600")}, format);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4)
    return 0;
  TPageFormat format;
  format.Paper = PaperLogicalSize(QPageSize(QPageSize::A4));
  format.Margins = {int(data[0] % 32) - 2, int(data[1] % 32) - 2, int(data[2] % 32) - 2, int(data[3] % 32) - 2};
  if (!MarginsUsable(format.Margins, format.Paper))
    return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
  QStringList lines = text.split(QLatin1Char('\n'));
  TTextLinePages pages(lines, format);
  if (!pages.Paginate())
    abort();
  qint64 rows = 0;
  for (QString &line : lines) {
    line.replace(QLatin1Char('\t'), QStringLiteral("        "));
    rows += std::max<qint64>(1, (line.size() + pages.CharsPerRow() - 1) / pages.CharsPerRow());
  }
  if (pages.PageCount() != std::max<qint64>(1, (rows + pages.LinesPerPage() - 1) / pages.LinesPerPage()))
    abort();
  PaintSomePages(lines, format);
  return 0;
}
