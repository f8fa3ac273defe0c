// Lists a folder through the file list core and model as a panel does (filter, sort), then
// re-sorts by every other column. Prints wall times in seconds and the RSS growth per entry.
//
//   bench_file_list FOLDER

#include "explorer/core/FileListModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "BenchSupport.h"

#include <cstdio>
#include <cstring>

namespace {

long RssKiB() { return tarnwick::bench::StatusKiB("VmRSS:"); }

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  using namespace tarnwick::explorer;
  const long rssBefore = RssKiB();
  QElapsedTimer clock;
  clock.start();
  TFileListModel model;
  // A category-like filter: every name whose extension is not ".skip".
  model.SetAcceptFunction([](const QString &name) { return !name.endsWith(QLatin1String(".skip")); });
  if (!model.ListFolderSync(QFile::encodeName(QString::fromLocal8Bit(argv[1])))) {
    std::fprintf(stderr, "%s\n", qPrintable(model.ErrorText()));
    return 1;
  }
  // Ready to scroll: the first screen of texts is formatted.
  for (int r = 0; r < std::min(model.rowCount(), 50); ++r)
    for (int c = 0; c < model.columnCount(); ++c)
      (void)model.index(r, c).data();
  const double listSeconds = clock.nsecsElapsed() / 1e9;
  const long rssAfter = RssKiB();
  std::printf("list %d files: %.3f s\n", model.rowCount(), listSeconds);
  std::printf("memory: %.0f bytes per entry above the empty program\n",
              model.rowCount() ? (rssAfter - rssBefore) * 1024.0 / model.rowCount() : 0.0);
  const char *names[] = {"name", "size", "type", "date"};
  for (int column : {1, 2, 3, 0}) {
    clock.restart();
    model.ColumnClick(column);
    std::printf("sort by %s: %.1f ms\n", names[column], clock.nsecsElapsed() / 1e6);
  }
  return 0;
}
