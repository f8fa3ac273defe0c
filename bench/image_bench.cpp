// Picture codec figures against outside tools, in one run:
//  - encoding a 1600x1200 GIF (read PPM, quantise, LZW, write) against ImageMagick's
//    `convert in.ppm out.gif`;
//  - opening a 12-megapixel JPEG to a QImage against `djpeg` of it to PPM.
// Each figure is the median of five wall-clock runs; outside tools are timed as whole
// processes (their start-up included).
//
//   bench_image [WORK_FOLDER]

#include "images/codecs/GifCodec.h"
#include "images/codecs/PictureIO.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tarnwick::images;

namespace {

// Sorts its own copy and takes the upper middle element, so five times give the third fastest. The
// vector must not be empty; Timed always passes one entry per run.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each run gets a fresh timer, and the median means a single unusually slow or fast run does not
// move the figure.
double Timed(const std::function<void()> &work, int runs = 5) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    times.push_back(tarnwick::bench::Milliseconds(t));
  }
  return Median(times);
}

// Resolves the program on PATH and discards its standard output. Success needs both a finished
// process, waited for with no timeout, and exit code 0.
bool Run(const QString &program, const QStringList &args) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(QStandardPaths::findExecutable(program), args);
  return p.waitForFinished(-1) && p.exitCode() == 0;
}

// The ratio is ours divided by theirs, so below 1 means ours is faster; for example, 300 ms
// against 200 ms prints 1.50. The limit is only printed, never checked.
void Report(const char *what, double ours, const char *tool, double theirs, double limit) {
  std::printf("%-40s ours %8.1f ms   %-28s %8.1f ms   ratio %.2f (limit %.2f)\n", what, ours, tool,
              theirs, ours / theirs, limit);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir scratch;
  // When a folder is given it is used as is and is not created here; otherwise the temporary
  // folder is used, and it is removed when scratch is destroyed at the end of main.
  const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
  // Checked before anything else because both test pictures are made by convert.
  if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty()) {
    std::printf("ImageMagick's convert is missing: nothing to compare with\n");
    return 1;
  }
  const QString ppm = work + QStringLiteral("/in.ppm");
  // A fixed seed gives the same plasma picture on each run, so figures can be compared between
  // runs.
  if (!Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("1600x1200"),
                                       QStringLiteral("-seed"), QStringLiteral("1"),
                                       QStringLiteral("plasma:fractal"), ppm})) {
    std::printf("could not make the test picture\n");
    return 1;
  }
  const QString ourGif = work + QStringLiteral("/ours.gif"), theirGif = work + QStringLiteral("/im.gif");
  // Our time covers reading the PPM and writing the file, which is the same whole job convert
  // does.
  const double ours = Timed([&] { SavePicture(QImage(ppm), ourGif); });
  // Includes convert's process start-up. The result of Run is ignored here.
  const double theirs = Timed([&] { Run(QStringLiteral("convert"), {ppm, theirGif}); });
  Report("GIF encode 1600x1200 (PPM in)", ours, "convert in.ppm out.gif", theirs, 1.5);
  // Decoded once, outside the timing, so encodeOnly measures only WriteGif in memory; its output
  // is thrown away.
  const QImage picture(ppm);
  const double encodeOnly = Timed([&] { WriteGif(picture); });
  // Both sizes come from the files left by the last timed runs.
  std::printf("%-40s ours %8.1f ms (quantise + LZW, in memory); sizes: ours %lld B, ImageMagick %lld B\n",
              "  of which GIF writing", encodeOnly, QFile(ourGif).size(), QFile(theirGif).size());

  const QString jpeg = work + QStringLiteral("/photo.jpg");
  if (!Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("4000x3000"),
                                       QStringLiteral("-seed"), QStringLiteral("2"),
                                       QStringLiteral("plasma:fractal"), QStringLiteral("-quality"),
                                       QStringLiteral("90"), jpeg})) {
    std::printf("could not make the JPEG\n");
    return 1;
  }
  if (QStandardPaths::findExecutable(QStringLiteral("djpeg")).isEmpty()) {
    std::printf("djpeg is missing: JPEG figure skipped\n");
    // Returns 0 because the GIF figure has already been printed.
    return 0;
  }
  const double open = Timed([&] { LoadPicture(jpeg); });
  const double djpeg = Timed([&] {
    // Writing to /dev/null keeps disk writes out of djpeg's time.
    Run(QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), jpeg});
  });
  Report("open 12-MP JPEG to QImage", open, "djpeg to PPM", djpeg, 2.0);
  return 0;
}
