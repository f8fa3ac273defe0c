// The archive manager's list against `unzip -l` on a ZIP of 20,000 small files: open, list
// into the model and sort by the stored column (best of three), then the totals of all rows.
// Usage: bench_archive_list [WORKDIR]
#include "archives/engine/ZipCommon.h"
#include "archives/manager/core/ArchiveListModel.h"
#include "archives/manager/core/ArchiveListing.h"

#include "ArchiveBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace tarnwick::archives;
using tarnwick::bench::BestMs;
using tarnwick::bench::MakeManyFilesTree;
using tarnwick::bench::Milliseconds;
using tarnwick::bench::RunQuietly;

constexpr int kEntries = 20000;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/list-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tarnwick-list-XXXXXX"));
  const QString tree = scratch.filePath(QStringLiteral("tree"));
  const QString zip = scratch.filePath(QStringLiteral("list.zip"));
  MakeManyFilesTree(tree, kEntries);
  if (!RunQuietly(tree, QStringLiteral("zip"), {QStringLiteral("-qr"), QStringLiteral("-D"), zip, QStringLiteral(".")})) {
    std::fprintf(stderr, "zip failed or is missing\n");
    return 1;
  }

  // The first listing sorts by the default stored column pair (Name, none before it).
  TSortState sort;
  const int sortColumn = sort.Current;
  const bool descending = sort.Click(sortColumn);
  TArchiveListModel model;
  const double ours = BestMs([&] {
    TDarOZ lister;
    lister.ShowBlankDirs = true;
    lister.SetArchiveFile(zip);
    ListArchive(lister, model);
    model.Sort(sortColumn, descending);
  });
  const double engineOnly = BestMs([&] {
    TDarOZ lister;
    lister.ShowBlankDirs = true;
    lister.SetArchiveFile(zip);
    lister.ReadArchive();
  });
  const double theirs = BestMs([&] { RunQuietly(scratch.path(), QStringLiteral("unzip"), {QStringLiteral("-l"), zip}); });
  std::printf("list %d entries + sort     ours %8.2f ms   unzip -l %8.2f ms   ratio %5.2f (goal <= 2.0) %s\n",
              model.Count(), ours, theirs, ours / theirs, ours <= 2 * theirs ? "ok" : "OVER");

  std::printf("  of which the lister alone (one directory read) %8.2f ms\n", engineOnly);

  QList<int> all(model.Count());
  for (int i = 0; i < all.size(); ++i)
    all[i] = i;
  TArchiveTotals totals;
  const double totalsMs = BestMs([&] { totals = model.Totals(all, atZip); });
  std::printf("totals of %d selected rows %8.3f ms (goal well under 50 ms) %s   [%s]\n", totals.Files, totalsMs,
              totalsMs < 50 ? "ok" : "OVER", qPrintable(totals.PanelTexts().join(QLatin1String(" | "))));
  return 0;
}
