// The archive manager window against `unzip -l` on a ZIP of 20,000 small files: open the
// archive in the window until its list is painted (best of three), then Select All with its
// totals. Runs offscreen unless a display is named. Usage: bench_archive_window [WORKDIR]
#include "archives/manager/ArchiveMainForm.h"

#include "ArchiveBenchSupport.h"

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
using tarnwick::bench::BestMs;
using tarnwick::bench::MakeManyFilesTree;
using tarnwick::bench::Milliseconds;
using tarnwick::bench::RunQuietly;

constexpr int kEntries = 20000;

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
  MakeManyFilesTree(tree, kEntries);
  if (!RunQuietly(tree, QStringLiteral("zip"), {QStringLiteral("-qr"), QStringLiteral("-D"), zip, QStringLiteral(".")})) {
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
  const double theirs = BestMs([&] { RunQuietly(scratch.path(), QStringLiteral("unzip"), {QStringLiteral("-l"), zip}); });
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
