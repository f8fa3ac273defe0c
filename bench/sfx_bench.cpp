// Make .EXE of a 55 MB ZIP against `cp` of the same file (best of three each).
// Usage: bench_sfx [WORKDIR]
#include "archives/engine/SelfExtractor.h"

#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tarnwick::archives;

namespace {

// Returns the fastest of three runs, in seconds; the 1e9 starting value is always beaten by the
// first run.
double BestSeconds(const std::function<void()> &work) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    best = std::min(best, tarnwick::bench::Milliseconds(t) / 1000.0);
  }
  return best;
}

// Runs in cwd, so zip stores data.bin under its relative name.
bool Run(const QString &cwd, const QString &program, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.start(program, args);
  return p.waitForFinished(-1) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir scratch;
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
  QDir().mkpath(dir);
  // 55 MB of incompressible data, stored: the ZIP is as large as the data.
  QByteArray data(55 * 1000 * 1000, '\0');
  QRandomGenerator rng(5);
  // Fills 32-bit words: 55,000,000 / 4 = 13,750,000 words cover the whole buffer. The fixed seed 5
  // makes the data the same on every run.
  rng.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
  QFile blob(dir + "/data.bin");
  if (!blob.open(QIODevice::WriteOnly) || blob.write(data) != data.size())
    return 1;
  blob.close();
  const QString zip = dir + "/Data.zip";
  // Removed first because zip adds to an existing archive rather than replacing it.
  QFile::remove(zip);
  // -q keeps zip quiet and -0 stores the file without compression.
  if (!Run(dir, "zip", {"-q0", zip, "data.bin"})) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }
  const QString exe = SelfExtractorPath(zip);
  int64_t steps = 0;
  const double ours = BestSeconds([&] {
    // steps keeps growing across all three runs and is never printed. The result of
    // MakeSelfExtractor is not checked.
    MakeSelfExtractor(zip, atZip, exe, [&steps](int64_t, int64_t) { return ++steps > 0; });
  });
  const double cp = BestSeconds([&] { Run(dir, "cp", {zip, dir + "/copy.zip"}); });
  // The target is an absolute 0.3 s for our time, not a limit on the ratio.
  std::printf("Make .EXE of a %.1f MB ZIP: ours %.3f s   cp %.3f s   ratio %.2f (target < 0.3 s) %s\n",
              double(QFile(zip).size()) / 1e6, ours, cp, ours / cp, ours < 0.3 ? "ok" : "OVER");
  return 0;
}
