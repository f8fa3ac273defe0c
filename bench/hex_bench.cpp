// Hex editor figures against outside tools, in one run:
//  - open a 4 GiB file and an 8 GiB sparse file and paint the first screen;
//  - type one byte near the start and undo it;
//  - find a 16-byte pattern near the end of a 1 GiB file against LC_ALL=C grep -c -F (and -i);
//  - save the 1 GiB file with one changed byte against cp;
//  - the peak resident memory of the whole run.
//
//   bench_hex [WORK_FOLDER]     (about 6 GiB of disk, most of it sparse or removed at the end)

#include "previews/hex/HexEditor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include "BenchSupport.h"

#include <cstdio>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace tarnwick::previews;

namespace {


const auto statusKiB = tarnwick::bench::StatusKiB;
const auto ms = tarnwick::bench::Milliseconds;

double runTool(const QString &program, const QStringList &args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  p.start(program, args);
  p.waitForFinished(-1);
  return ms(t);
}

// A file of pseudo-random bytes with `needle` placed `fromEnd` bytes before its end.
bool writeRandomFile(const QString &path, qint64 size, const QByteArray &needle, qint64 fromEnd) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    return false;
  quint64 x = 88172645463325252ULL;
  QByteArray block(4 << 20, Qt::Uninitialized);
  for (qint64 done = 0; done < size; done += block.size()) {
    auto *words = reinterpret_cast<quint64 *>(block.data());
    for (qsizetype i = 0; i < block.size() / 8; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      words[i] = x;
    }
    f.write(block.constData(), std::min<qint64>(block.size(), size - done));
  }
  f.seek(size - fromEnd);
  f.write(needle);
  return f.flush();
}

struct Screen {
  THexEditor editor;
  Screen() { editor.resize(1000, 700); }
  double openAndPaint(const QString &path) {
    QElapsedTimer t;
    t.start();
    editor.LoadFromFile(path);
    (void)editor.grab();
    return ms(t);
  }
};

void report(const char *what, double value, const char *unit, double limit) {
  std::printf("%-52s %10.2f %-3s (limit %.2f) %s\n", what, value, unit, limit, value <= limit ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  QTemporaryDir work(base + QStringLiteral("/hex_bench-XXXXXX"));
  if (!work.isValid())
    return 1;
  const QString big = work.filePath(QStringLiteral("four.bin"));
  const QString sparse = work.filePath(QStringLiteral("eight.bin"));
  const QString gib = work.filePath(QStringLiteral("one.bin"));
  {
    const int fd = ::open(QFile::encodeName(big).constData(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0 || ::posix_fallocate(fd, 0, qint64(4) << 30) != 0) {
      std::fprintf(stderr, "cannot allocate 4 GiB\n");
      return 1;
    }
    ::close(fd);
  }
  QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8G"), sparse});
  const QByteArray needle("Tarnwick-Needle1");
  writeRandomFile(gib, qint64(1) << 30, needle, 4096);
  const long rssStart = statusKiB("VmRSS:");

  Screen screen;
  (void)screen.editor.grab(); // fonts and first paint outside the timing
  report("open 4 GiB file + first screen (ms)", screen.openAndPaint(big), "ms", 100);
  report("open 8 GiB sparse file + first screen (ms)", screen.openAndPaint(sparse), "ms", 100);
  THexEditor &e = screen.editor;
  e.setFocus();
  e.Model().SetCaret({100, 0, false});
  // The median of seven rounds: the machine is shared.
  std::vector<double> typed, undone;
  QElapsedTimer t;
  for (int round = 0; round < 7; ++round) {
    e.Model().SetCaret({100, 0, false});
    t.restart();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&e, &press);
    (void)e.grab();
    typed.push_back(ms(t));
    t.restart();
    e.Undo();
    (void)e.grab();
    undone.push_back(ms(t));
  }
  std::sort(typed.begin(), typed.end());
  std::sort(undone.begin(), undone.end());
  report("type one byte near the start + repaint (ms, median)", typed[3], "ms", 10);
  report("undo it + repaint (ms, median)", undone[3], "ms", 10);
  if (e.Model().Store().ByteAt(100) != 0 || e.Modified())
    std::printf("undo did not restore the byte\n");

  // Find: page cache warmed by a first grep, then each tool timed in turn.
  runTool(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("-F"), QString::fromLatin1(needle), gib});
  THexModel model;
  model.LoadFromFile(gib);
  const double grepExact = runTool(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("-F"), QString::fromLatin1(needle), gib});
  t.restart();
  const qint64 hit = model.Find(needle, false, false, false, model.DataSize() - 1, 0);
  const double oursExact = ms(t);
  const QByteArray folded = needle.toLower();
  const double grepFold = runTool(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("-F"), QString::fromLatin1(folded), gib});
  t.restart();
  const qint64 hitFold = model.Find(folded, false, false, true, model.DataSize() - 1, 0);
  const double oursFold = ms(t);
  std::printf("find 16 bytes in 1 GiB: ours %.0f ms, grep -c -F %.0f ms (hit at %lld)\n", oursExact, grepExact, hit);
  report("  ratio ours / grep -F", oursExact / grepExact, "x", 1.0);
  std::printf("find ignoring case: ours %.0f ms, grep -c -i -F %.0f ms (hit at %lld)\n", oursFold, grepFold, hitFold);
  report("  ratio ours / grep -i -F", oursFold / grepFold, "x", 1.0);

  // Save with one changed byte against cp of the same file.
  // Ours writes through QSaveFile, which flushes the new file to disk before the rename;
  // cp does not, so cp followed by a flush of its copy is shown as well.
  ::sync();
  const double cp = runTool(QStringLiteral("cp"), {gib, work.filePath(QStringLiteral("copy.bin"))});
  const double flush = runTool(QStringLiteral("sync"), {work.filePath(QStringLiteral("copy.bin"))});
  QFile::remove(work.filePath(QStringLiteral("copy.bin")));
  ::sync();
  model.ChangeByte(1000, 0x42);
  t.restart();
  const bool saved = model.SaveToFile(gib);
  const double save = ms(t);
  std::printf("save 1 GiB with one changed byte: ours %.0f ms (%s), cp %.0f ms\n", save, saved ? "saved" : "FAILED", cp);
  report("  ratio ours / cp", save / cp, "x", 1.5);
  std::printf("  cp + flush of the copy %.0f ms: ratio ours / (cp + flush) %.2f x\n", cp + flush, save / (cp + flush));
  std::printf("resident memory: start %ld KiB, peak %ld KiB (limit 150 MiB above nothing: %s)\n", rssStart, statusKiB("VmHWM:"),
              statusKiB("VmHWM:") < 150 * 1024 ? "ok" : "OVER");
  return 0;
}
