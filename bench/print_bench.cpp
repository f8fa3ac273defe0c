// Printing a 100,000-line text to PDF against `enscript -p` writing PostScript of the same file.
// Usage: bench_print [lines [--lines-only]]   (prints both times and the ratio; the target is at most 10x)

#include "BenchSupport.h"

#include "previews/print/core/PageSource.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>

#include <sys/resource.h>

using namespace tarnwick::print;

namespace {

QByteArray SampleText(int lines) {
  QByteArray text;
  const char *words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  for (int i = 0; i < lines; ++i) {
    text += QByteArray::number(i).rightJustified(6, '0');
    for (int w = 0; w < 3 + i % 9; ++w)
      text += ' ' + QByteArray(words[(i + w) % 8]);
    text += '\n';
  }
  return text;
}

// CPU seconds (user + system) of this process or of its waited-for children.
double CpuSeconds(int who) {
  // Zero-initialised, so a failing getrusage reads as 0 seconds. Seconds and microseconds are
  // summed separately; a microsecond sum above 1e6 is still right after the division.
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Only the paper size is set; every other field keeps TPageFormat's defaults.
TPageFormat A4() {
  TPageFormat format;
  format.Paper = PaperLogicalSize(QPageSize(QPageSize::A4));
  return format;
}

} // namespace

int main(int argc, char **argv) {
  // Always overwritten, so the benchmark needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // A non-numeric argument gives 0 lines through atoi.
  const int lineCount = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  const QString input = dir.filePath(QStringLiteral("big.txt"));
  {
    // Kept in its own block so the file is closed and flushed before its size is read and it is
    // opened again.
    QFile f(input);
    if (!f.open(QIODevice::WriteOnly) || f.write(SampleText(lineCount)) < 0)
      return 1;
  }
  std::printf("input: %d lines, %lld bytes\n", lineCount, (long long)QFile(input).size());

  // Ours: read, split into lines, paginate, write the PDF.
  QElapsedTimer timer;
  timer.start();
  // Process CPU time counts every thread of this process, not only this one.
  const double cpuStart = CpuSeconds(RUSAGE_SELF);
  QFile file(input);
  if (!file.open(QIODevice::ReadOnly))
    return 1;
  // Mapping the file avoids copying it into a QByteArray. The split lines are QStrings, so they
  // hold their own decoded text and the mapping can be released straight after.
  const uchar *mapped = file.map(0, file.size());
  if (!mapped)
    return 1;
  const QStringList lines = TextLinesFromUtf8(QByteArrayView(mapped, file.size()));
  // unmap takes a non-const pointer, hence the cast.
  file.unmap(const_cast<uchar *>(mapped));
  const double readMs = tarnwick::bench::Milliseconds(timer);
  TTextLinePages pages(lines, A4());
  pages.HeaderFooter = {QStringLiteral(""), input};
  pages.Paginate();
  // One running timer is used, so each phase is a difference: paginate is the time since read, and
  // the PDF phase is whatever remains of the total.
  const double paginateMs = tarnwick::bench::Milliseconds(timer) - readMs;
  QString error;
  if (!PrintToPdf(pages, dir.filePath(QStringLiteral("ours.pdf")), input, &error)) {
    std::printf("print failed: %s\n", qPrintable(error));
    return 1;
  }
  const double ours = tarnwick::bench::Milliseconds(timer);
  const double oursCpu = (CpuSeconds(RUSAGE_SELF) - cpuStart) * 1000;
  std::printf("tarnwick text lines -> PDF: %.0f ms (cpu %.0f ms), %d pages, %lld bytes\n", ours, oursCpu, pages.PageCount(),
              (long long)QFile(dir.filePath(QStringLiteral("ours.pdf"))).size());
  std::printf("  read and split %.0f ms, paginate %.0f ms, PDF %.0f ms\n", readMs, paginateMs,
              ours - readMs - paginateMs);

  const QString enscript = QStandardPaths::findExecutable(QStringLiteral("enscript"));
  if (enscript.isEmpty()) {
    std::printf("enscript not found: no comparison\n");
    return 0;
  }
  // enscript is timed as a whole process, start-up included.
  timer.restart();
  QProcess process;
  process.start(enscript, {QStringLiteral("-q"), QStringLiteral("-p"), dir.filePath(QStringLiteral("out.ps")), input});
  process.waitForFinished(-1);
  const double theirs = tarnwick::bench::Milliseconds(timer);
  // Counts only children that have been waited for; enscript is the only process this program
  // starts, and waitForFinished has reaped it.
  const double theirsCpu = CpuSeconds(RUSAGE_CHILDREN) * 1000;
  std::printf("enscript -p (PostScript): %.0f ms (cpu %.0f ms), %lld bytes\n", theirs, theirsCpu,
              (long long)QFile(dir.filePath(QStringLiteral("out.ps"))).size());
  std::printf("ratio: %.2fx wall, %.2fx cpu (target <= 10x)\n", ours / theirs, oursCpu / theirsCpu);

  // With --lines-only the run ends after the enscript comparison.
  if (argc > 2 && qstrcmp(argv[2], "--lines-only") == 0)
    return 0;
  // The rich-text path for the same text, for reference (the document window's plain text).
  timer.restart();
  QTextDocument doc;
  // Building the document from the rejoined lines falls inside this timing.
  doc.setPlainText(lines.join(QLatin1Char('\n')));
  TTextDocumentPages docPages(doc, A4());
  docPages.Paginate();
  // The result is ignored and no error text is asked for.
  PrintToPdf(docPages, dir.filePath(QStringLiteral("doc.pdf")), input, nullptr);
  const double docMs = tarnwick::bench::Milliseconds(timer);
  std::printf("tarnwick text document -> PDF: %.0f ms, %d pages (%.2fx enscript)\n", docMs, docPages.PageCount(),
              docMs / theirs);
  return 0;
}
