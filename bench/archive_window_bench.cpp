// The archive manager window against `unzip -l` on a ZIP of 20,000 small files: open the
// archive in the window until its list is painted (best of three), then Select All with its
// totals. Runs offscreen unless a display is named. Usage: bench_archive_window [WORKDIR]
#include "archives/manager/ArchiveMainForm.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <functional>

using namespace tarnwick::archives;
using tarnwick::bench::Milliseconds;

namespace {

constexpr int kEntries = 20000;

bool Tool(const QString &cwd, const QString &program, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, args);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double BestMs(const std::function<void()> &work) {
  double best = 1e12;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    best = std::min(best, Milliseconds(t));
  }
  return best;
}

void MakeTree(const QString &tree) {
  static const char *const kExt[] = {".txt", ".c", ".h", ".png", ".html", ".json", ".md", ""};
  for (int d = 0; d < 40; ++d)
    QDir().mkpath(QStringLiteral("%1/dir%2").arg(tree).arg(d));
  for (int i = 0; i < kEntries; ++i) {
    QFile f(QStringLiteral("%1/dir%2/file%3%4").arg(tree).arg(i % 40).arg(i).arg(QLatin1String(kExt[i % 8])));
    if (f.open(QIODevice::WriteOnly))
      f.write(QByteArray("entry ") + QByteArray::number(i).repeated(1 + i % 9));
  }
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/window-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tarnwick-window-XXXXXX"));
  // The window reads and writes its settings: keep them away from the user's.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
  QApplication app(argc, argv);
  const QString tree = scratch.filePath(QStringLiteral("tree"));
  const QString zip = scratch.filePath(QStringLiteral("list.zip"));
  MakeTree(tree);
  if (!Tool(tree, QStringLiteral("zip"), {QStringLiteral("-qr"), QStringLiteral("-D"), zip, QStringLiteral(".")})) {
    std::fprintf(stderr, "zip failed or is missing\n");
    return 1;
  }
  ArchiveWindowHooks().Exec = [](QDialog &) { return int(QDialog::Rejected); };

  TArchiveMainForm window;
  window.resize(1000, 700);
  window.show();
  QCoreApplication::processEvents();
  const double ours = BestMs([&] {
    window.OpenArchive(zip);
    window.ListView()->viewport()->repaint();
    QCoreApplication::processEvents();
  });
  const double theirs = BestMs([&] { Tool(scratch.path(), QStringLiteral("unzip"), {QStringLiteral("-l"), zip}); });
  std::printf("open %d entries in the window   ours %8.2f ms   unzip -l %8.2f ms   ratio %5.2f (goal <= 2.0) %s\n",
              window.Model()->Count(), ours, theirs, ours / theirs, ours <= 2 * theirs ? "ok" : "OVER");

  const double selectMs = BestMs([&] {
    window.SelectNone();
    window.SelectAll();
  });
  std::printf("Select None + Select All with totals %8.2f ms (goal well under 50 ms) %s   [%s]\n", selectMs,
              selectMs < 50 ? "ok" : "OVER", qPrintable(window.PanelTexts().join(QLatin1String(" | "))));
  return 0;
}
