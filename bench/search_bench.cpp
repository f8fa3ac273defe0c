// Find Files and the text scanner against GNU find and grep on one large real tree, in
// one run: best of three for each, with the ratio.
//
//   bench_search [DIR]      (default /usr/share)

#include "BenchSupport.h"
#include "tools/search/core/ContextScanner.h"
#include "tools/search/core/FileSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <functional>

using namespace tarnwick::tools;
using tarnwick::bench::Milliseconds;

namespace {

// Starting at 1e300 guarantees the first run replaces it. Taking the fastest of three means a run
// slowed by a cold file cache or other load does not count.
double Best(const std::function<void()> &run) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    run();
    best = std::min(best, Milliseconds(t));
  }
  return best;
}

// LC_ALL=C is set for the tool. Its output is read only after it finishes, so everything is
// buffered. A missing tool (empty path) or one that fails to start yields empty output, so its
// counts come out as 0.
QByteArray RunTool(const QString &tool, const QStringList &args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  p.setProcessEnvironment(env);
  p.start(tool, args);
  p.waitForFinished(-1);
  return p.readAllStandardOutput();
}

// A ratio below 1 means ours is faster.
void Report(const char *what, double ours, const char *tool, double theirs) {
  std::printf("%-40s ours %8.1f ms   %-26s %8.1f ms   ratio %.2f\n", what, ours, tool, theirs, ours / theirs);
}

// Only counts contexts and always returns true, so almost all of the timed work is the scan
// itself.
struct Counter : TScanSink {
  quint64 matches = 0;
  bool ContextFound(const QByteArray &, qint64, qint64) override {
    ++matches;
    return true;
  }
};

// The job runs synchronously in the caller, with a 1024 KiB buffer. The stop flag is constant
// false, so the scan always goes to the end of the tree.
quint64 Scan(const QByteArray &dir, const QByteArray &text, bool caseSensitive) {
  TScanSettings s;
  s.Directory = dir;
  s.Context.SetContextAsString(text);
  s.Context.SetCaseSensitive(caseSensitive);
  s.Context.SetBufferSizeKb(1024);
  Counter sink;
  const std::atomic_bool stop{false};
  TScanJob(s, sink, stop).Run();
  return sink.matches;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share");
  const QByteArray root = QFile::encodeName(dir);
  const QString find = QStandardPaths::findExecutable(QStringLiteral("find"));
  const QString grep = QStandardPaths::findExecutable(QStringLiteral("grep"));
  const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
  // Counts newline-separated lines of find's output, so a file name containing a newline would be
  // counted more than once.
  const qsizetype files = RunTool(find, {dir, QStringLiteral("-type"), QStringLiteral("f")}).count('\n');
  std::printf("tree %s: %lld files\n", root.constData(), (long long)files);

  for (const char *mask : {"*.gz", "*.png"}) {
    const TFindCriteria criteria(QString::fromLatin1(mask));
    qsizetype ours = 0, theirs = 0;
    const double t1 = Best([&] {
      ours = 0;
      TFileSearch search;
      // The search reports every entry under the root. The matching is done in the callback, where
      // the bool from Matches adds 0 or 1 to the count.
      search.SearchFile = root + "/*.*";
      search.PumpIntervalMs = 0;
      search.OnFileFind = [&](const QByteArray &, const TFindRecord &e) {
        ours += criteria.Matches(QFile::decodeName(e.name), e.IsFolder());
      };
      search.Execute();
    });
    const double t2 = Best([&] {
      // -mindepth 1 leaves out the root itself. The two counts are printed side by side so they
      // can be checked against each other.
      theirs = RunTool(find, {dir, QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-iname"),
                              QString::fromLatin1(mask)})
                   .count('\n');
    });
    std::printf("find %s: %lld names (find: %lld)\n", mask, (long long)ours, (long long)theirs);
    Report("find by name mask", t1, "find -iname", t2);
  }

  // Three words in two case modes give six rows, plus an rg row each time rg is installed.
  for (const char *text : {"EXPORT_SYMBOL_GPL", "Copyright", "static"}) {
    for (const bool caseSensitive : {true, false}) {
      quint64 matches = 0;
      const double ours = Best([&] { matches = Scan(root, text, caseSensitive); });
      // grep's per-file counts are discarded; only its time is used. -F makes the pattern a
      // literal string.
      QStringList args = {QStringLiteral("-r"), QStringLiteral("-c"), QStringLiteral("-F")};
      if (!caseSensitive)
        args << QStringLiteral("-i");
      args << QStringLiteral("-e") << QString::fromLatin1(text) << dir;
      const double theirs = Best([&] { RunTool(grep, args); });
      std::printf("\"%s\"%s: %llu matches\n", text, caseSensitive ? "" : " (any case)", (unsigned long long)matches);
      Report(caseSensitive ? "search text, literal" : "search text, any case", ours,
             caseSensitive ? "grep -r -c -F" : "grep -r -c -i -F", theirs);
      if (!rg.isEmpty()) {
        // -j1 keeps rg to one thread, and -uuu stops it skipping ignored, hidden or binary files,
        // so it reads the same files.
        QStringList rgArgs = {QStringLiteral("-j1"), QStringLiteral("-c"), QStringLiteral("-F"), QStringLiteral("-uuu")};
        if (!caseSensitive)
          rgArgs << QStringLiteral("-i");
        rgArgs << QStringLiteral("-e") << QString::fromLatin1(text) << dir;
        // The empty label places this row under the grep row for the same search.
        Report("", ours, "rg -j1 -c -F", Best([&] { RunTool(rg, rgArgs); }));
      }
    }
  }
  return 0;
}
