// Workbook reader figures against xls2csv (catdoc), in one run, on a generated ~30 MB BIFF8 workbook
// of 65,536 rows x 10 columns (half numbers, half shared strings in an SST with CONTINUE records):
//  - full read with no-op cell handlers, and the ratio to `xls2csv FILE > /dev/null`;
//  - open to a scrollable grid (TXLSForm::LoadFile and the first paint), and its ratio to the read;
//  - peak resident memory added by the read, per cell;
//  - `tarnwick-cli sheet dump FILE > /dev/null` end to end against `xls2csv FILE > /dev/null`,
//    the best of three alternating runs each.
//
//   bench_xls [WORK_FOLDER]

#include "previews/spreadsheet/XLSForm.h"
#include "previews/spreadsheet/XLSRead.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTableWidget>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace tarnwick::spreadsheet;

namespace {

constexpr int kRows = 65536, kCols = 10;


const auto statusKiB = tarnwick::bench::StatusKiB;
const auto ms = tarnwick::bench::Milliseconds;

// BIFF fields are little-endian, so the low byte is appended first.
void put16(QByteArray &b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
void put32(QByteArray &b, quint32 v) { put16(b, int(v & 0xFFFF)); put16(b, int(v >> 16)); }
// The 16-bit length field is why sst() keeps each body at or below 8224 bytes.
void record(QByteArray &s, int id, const QByteArray &body) {
  put16(s, id);
  put16(s, int(body.size()));
  s += body;
}
QByteArray bof(int type) {
  QByteArray b;
  // Version 0x0600 marks BIFF8, and the caller's type chooses the substream: 0x0005 for the
  // globals and 0x0010 for the worksheet.
  put16(b, 0x0600); put16(b, type); put16(b, 0x0DBB); put16(b, 0x07CC); put32(b, 0); put32(b, 0x0206);
  return b;
}
QByteArray font() {
  QByteArray b;
  // The height is in twentieths of a point, so 200 is 10 pt; a weight of 400 is normal.
  put16(b, 200); put16(b, 0); put16(b, 0x7FFF); put16(b, 400); put16(b, 0);
  b.append(char(0)).append(char(0)).append(char(0)).append(char(0));
  // The name is stored as a length (5, matching "Arial"), then an option byte of 0 for 8-bit
  // characters, then the characters themselves.
  b.append(char(5)).append(char(0)).append("Arial");
  return b;
}
QByteArray xf(bool style) {
  QByteArray b;
  put16(b, 0); put16(b, 0); put16(b, style ? 0xFFF5 : 0x0001);
  b.append(QByteArray(14, '\0'));
  b[10] = char(0x40); b[11] = char(0x20); // palette colours of a plain cell
  return b;
}
// The text is ASCII, so toLatin1 loses nothing; row 0, column 1 gives 48 characters.
QString cellString(int row, int col) { return QStringLiteral("text cell %1 of column %2, padded to a longer text").arg(row).arg(col); }

// Shared strings, split into SST and CONTINUE records at string boundaries.
void sst(QByteArray &s, int count) {
  QByteArray body;
  // The total and unique counts are equal because every string differs by its row and column.
  put32(body, quint32(count)); put32(body, quint32(count));
  bool first = true;
  // Only the first emitted record is an SST; each later one is a CONTINUE, so the strings run on
  // across records.
  auto flush = [&] {
    record(s, first ? 0x00FC : 0x003C, body);
    body.clear();
    first = false;
  };
  int i = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 1; c < kCols; c += 2, ++i) {
      const QByteArray t = cellString(r, c).toLatin1();
      // An entry costs 2 length bytes, 1 flag byte and its characters, so a body at 8200 bytes
      // plus a 48-character string (51 bytes) would reach 8251 and is flushed first; no string is
      // split across records.
      if (body.size() + 3 + t.size() > 8224)
        flush();
      put16(body, int(t.size()));
      body.append(char(0)).append(t);
    }
  // This also emits the last, partly filled record.
  flush();
}

QByteArray workbookStream() {
  QByteArray g;
  record(g, 0x0809, bof(0x0005));
  { QByteArray b; put16(b, 1200); record(g, 0x0042, b); }
  for (int i = 0; i < 5; ++i)
    record(g, 0x0031, font());
  for (int i = 0; i < 16; ++i)
    record(g, 0x00E0, xf(i < 15));
  const qsizetype sheetPosAt = g.size() + 4;
  { QByteArray b; put32(b, 0); put16(b, 0); b.append(char(6)).append(char(0)).append("Sheet1"); record(g, 0x0085, b); }
  sst(g, kRows * kCols / 2);
  record(g, 0x000A, {});
  // This is the offset of the worksheet BOF within the Workbook stream, taken right after the
  // globals EOF.
  const quint32 sheetPos = quint32(g.size());
  for (int k = 0; k < 4; ++k)
    g[sheetPosAt + k] = char((sheetPos >> (8 * k)) & 0xFF);
  record(g, 0x0809, bof(0x0010));
  { QByteArray b; put32(b, 0); put32(b, kRows); put16(b, 0); put16(b, kCols); put16(b, 0); record(g, 0x0200, b); }
  quint32 si = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      QByteArray b;
      put16(b, r); put16(b, c); put16(b, 15);
      // Odd columns become LABELSST records pointing into the SST, and even columns become NUMBER
      // records whose double is copied in host byte order; for example, r=3, c=4 gives 5.5.
      if (c % 2) {
        put32(b, si++);
        record(g, 0x00FD, b);
      } else {
        const double v = r * 0.5 + c;
        b.append(reinterpret_cast<const char *>(&v), 8);
        record(g, 0x0203, b);
      }
    }
  record(g, 0x000A, {});
  return g;
}

// The stream is built fully in memory, then written through libgsf as the "Workbook" stream of an
// OLE compound file.
bool writeWorkbook(const QString &path) {
  const QByteArray stream = workbookStream();
  gsf_init();
  GError *err = nullptr;
  GsfOutput *out = gsf_output_stdio_new(QFile::encodeName(path).constData(), &err);
  if (!out)
    return false;
  GsfOutfile *ole = gsf_outfile_msole_new(out);
  GsfOutput *wb = gsf_outfile_new_child(ole, "Workbook", FALSE);
  const bool ok = gsf_output_write(wb, size_t(stream.size()), reinterpret_cast<const guint8 *>(stream.constData()));
  // The child is closed and released before its container is closed.
  gsf_output_close(wb);
  g_object_unref(wb);
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(out);
  return ok;
}

// Standard output goes to the null device, and the time includes process start-up. The result is
// -1 when the program cannot run, does not finish or exits non-zero.
double runTool(const QString &program, const QStringList &args) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitCode() != 0)
    return -1;
  return ms(t);
}

// The best of `runs` runs of each command, run alternately; -1 when one fails.
std::pair<double, double> bestOfAlternating(const QString &a, const QStringList &aArgs, const QString &b,
                                            const QStringList &bArgs, int runs) {
  // A value of -1 means no run has been timed yet.
  double bestA = -1, bestB = -1;
  for (int i = 0; i < runs; ++i) {
    const double ta = runTool(a, aArgs), tb = runTool(b, bArgs);
    // Running stops at the first failure: a failed command reports -1, and the other reports this
    // run's time.
    if (ta < 0 || tb < 0)
      return {ta < 0 ? -1 : ta, tb < 0 ? -1 : tb};
    bestA = bestA < 0 ? ta : std::min(bestA, ta);
    bestB = bestB < 0 ? tb : std::min(bestB, tb);
  }
  return {bestA, bestB};
}

} // namespace

int main(int argc, char **argv) {
  // This must be set before QApplication is built, so that the grid can paint without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // With no argument, the default temporary folder is used. The folder and the workbook are
  // removed when dir goes out of scope.
  QTemporaryDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/xls_benchXXXXXX") : QString());
  const QString file = dir.filePath(QStringLiteral("big.xls"));
  if (!writeWorkbook(file)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    return 1;
  }
  const double cells = double(kRows) * kCols;
  std::printf("workbook: %.1f MB, %.0f cells\n", QFileInfo(file).size() / 1e6, cells);

  // Its time is discarded; reading the file once first spares the timed runs the disk reads.
  runTool(QStringLiteral("cat"), {file}); // page cache
  const double tool = runTool(QStringLiteral("xls2csv"), {file});

  const long rssBefore = statusKiB("VmRSS:");
  double readMs = 0;
  long cellsSeen = 0;
  {
    TXLSRead r;
    r.FileName = file;
    // The handlers only count, so the time measures parsing alone.
    r.OnNumberCell = [&](int, int, int, double, bool) { ++cellsSeen; };
    r.OnStringCell = [&](int, int, int, const QString &, bool) { ++cellsSeen; };
    QElapsedTimer t;
    t.start();
    r.ReadWorkbook();
    readMs = ms(t);
  }
  // The peak is in KiB; it is the high-water mark minus the resident size before the read.
  const long peakAdded = statusKiB("VmHWM:") - rssBefore;

  TXLSForm form;
  form.resize(1000, 700);
  QElapsedTimer t;
  t.start();
  form.LoadFile(file);
  form.show();
  // The forced repaint and processEvents make sure the first paint falls inside the timing.
  form.Grid()->viewport()->repaint();
  app.processEvents();
  const double gridMs = ms(t);

  std::printf("cells read: %ld\n", cellsSeen);
  if (tool < 0)
    std::printf("xls2csv: not run (missing or failed)\n");
  else
    std::printf("read: %.0f ms, xls2csv %.0f ms, ratio %.2f (target <= 0.35)\n", readMs, tool, readMs / tool);
  std::printf("open to grid: %.0f ms, %.2f x the read (target < 2)\n", gridMs, gridMs / readMs);
  // KiB become bytes per cell; for example, 32,000 KiB × 1024 / 655,360 cells is 50 bytes.
  std::printf("memory: %.1f bytes per cell at peak (target < 100)\n", peakAdded * 1024.0 / cells);

  // The CLI is found relative to the benchmark's own folder.
  const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/cli/tarnwick-cli"));
  const auto [dumpMs, csvMs] =
      bestOfAlternating(cli, {QStringLiteral("sheet"), QStringLiteral("dump"), file}, QStringLiteral("xls2csv"), {file}, 3);
  if (dumpMs < 0)
    std::printf("sheet dump: not run (%s missing or failed)\n", qPrintable(cli));
  else if (csvMs < 0)
    std::printf("sheet dump: %.0f ms; xls2csv not run (missing or failed)\n", dumpMs);
  else
    std::printf("sheet dump: %.0f ms, xls2csv %.0f ms, ratio %.2f (target <= 1.0)\n", dumpMs, csvMs, dumpMs / csvMs);
  return 0;
  return 0;
}
