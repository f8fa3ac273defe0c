// Image window figures against outside tools, in one run, on a 12-megapixel JPEG:
//  - open to first paint (the window at 1000x700) against djpeg of it to PPM;
//  - resample to 1000x750 against ImageMagick's convert -resize 1000x750;
//  - count its colours against ImageMagick's identify -format %k.
// Each figure is the median of five runs; outside tools are timed as whole processes.
//
//   bench_image_window [WORK_FOLDER]

#include "images/ImageEditorForm.h"
#include "images/codecs/PictureIO.h"
#include "images/core/ImageOps.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tarnwick::images;
const auto ms = tarnwick::bench::Milliseconds;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double timed(const std::function<void()> &work, int runs = 5) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    times.push_back(ms(t));
  }
  return median(times);
}

// The same for work that measures itself.
double timedBy(const std::function<double()> &work, int runs = 5) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i)
    times.push_back(work());
  return median(times);
}

// Median wall time of a whole process; -1 when the program is missing or fails.
double runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr) {
  if (QStandardPaths::findExecutable(program).isEmpty())
    return -1;
  bool failed = false;
  const double t = timed([&] {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    failed = failed || p.exitCode() != 0;
    if (out)
      *out = p.readAllStandardOutput();
  });
  return failed ? -1 : t;
}

// A photo-like 4000x3000 picture: a smooth scene with fine noise, saved as a quality-90 JPEG.
bool makePhoto(const QString &path) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 4000, 3000);
  sky.setColorAt(0, QColor(40, 90, 180));
  sky.setColorAt(0.5, QColor(230, 200, 120));
  sky.setColorAt(1, QColor(30, 80, 40));
  p.fillRect(image.rect(), sky);
  QRandomGenerator random(12345);
  for (int i = 0; i < 400; ++i) {
    p.setBrush(QColor::fromRgb(random.bounded(256), random.bounded(256), random.bounded(256), 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(random.bounded(4000), random.bounded(3000)), random.bounded(20, 400), random.bounded(20, 300));
  }
  p.end();
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(random.bounded(9)) - 4;
      const QRgb c = line[x];
      line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255), std::clamp(qBlue(c) - n, 0, 255));
    }
  }
  QImageWriter writer(path, "jpeg");
  writer.setQuality(90);
  return writer.write(image);
}

void report(const char *what, double ours, const char *tool, double theirs, double target) {
  if (theirs < 0) {
    std::printf("%-44s %8.1f ms   %s: missing\n", what, ours, tool);
    return;
  }
  const double ratio = ours / theirs;
  std::printf("%-44s %8.1f ms   %-30s %8.1f ms   ratio %.3f (target <= %.2f) %s\n", what, ours, tool, theirs, ratio, target,
              ratio <= target ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/image-bench-XXXXXX") : QString());
  const QString jpeg = scratch.filePath(QStringLiteral("photo.jpg"));
  if (!makePhoto(jpeg)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(jpeg));
    return 1;
  }
  std::printf("workload: %s, 4000x3000, %lld bytes\n", qPrintable(jpeg), QFile(jpeg).size());

  // Open to first paint: the visible part is decoded first, the whole picture follows in a
  // worker thread; the time until it is there (and its colour count shown) is printed too.
  double whole = 0;
  const double open = timedBy([&] {
    TImageEditorForm form;
    form.resize(1000, 700);
    form.show();
    QElapsedTimer t;
    t.start();
    form.LoadFile(jpeg);
    (void)form.grab();
    const double painted = ms(t);
    form.WaitForPicture();
    whole = ms(t);
    return painted;
  });
  const QString ppm = scratch.filePath(QStringLiteral("photo.ppm"));
  const double djpeg = runTool(QStringLiteral("djpeg"), {QStringLiteral("-ppm"), QStringLiteral("-outfile"), ppm, jpeg});
  report("open 12 MP JPEG to first paint", open, "djpeg -ppm", djpeg, 2.0);
  QElapsedTimer plain;
  plain.start();
  (void)QImageReader(jpeg).read();
  std::printf("  (whole picture loaded after %.1f ms; a plain QImageReader::read takes %.1f ms)\n", whole, ms(plain));
  const double fullHd = timed([&] {
    QImageReader part(jpeg);
    part.setClipRect(QRect(0, 0, 1920, 1080));
    (void)part.read();
  });
  std::printf("  (the visible part on a 1920x1080 screen decodes in %.1f ms, ratio %.3f to djpeg)\n", fullHd,
              djpeg > 0 ? fullHd / djpeg : 0.0);

  // Resample to 1000x750 in the window (the command's work: scale, undo image, panels).
  TImageEditorForm form;
  form.resize(1000, 700);
  form.LoadFile(jpeg);
  const QImage original = form.Picture();
  const double resample = timed([&] {
    form.ResamplePicture(1000, 750);
    form.Undo();
  });
  const double convert = runTool(QStringLiteral("convert"),
                                 {jpeg, QStringLiteral("-resize"), QStringLiteral("1000x750"), scratch.filePath(QStringLiteral("small.ppm"))});
  report("resample to 1000x750 (+undo)", resample, "convert -resize 1000x750", convert, 0.2);

  // Colour count.
  int colors = 0;
  const double count = timed([&] { colors = ColorCount(original); });
  QByteArray identified;
  const double identify = runTool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%k"), jpeg}, &identified);
  report("count colours", count, "identify -format %k", identify, 0.1);
  std::printf("colours: ours %d, identify %s\n", colors, identified.constData());
  std::printf("peak resident memory: %ld MiB\n", tarnwick::bench::StatusKiB("VmHWM:") / 1024);
  return 0;
}
