// The legacy formats against their tools on one tree of about 11,000 files and 200 MB, best
// of three each: ARJ extraction (arj x), LHA -lh5- creation (jlha), LHA extraction (lhasa),
// and -lh1- creation for information.
// Usage: bench_archive_formats [--small] [WORKDIR]
//   --small: /usr/include/linux and a few shared libraries (about 20 MB), for a quick run.
#include "archives/engine/ZipCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace tarnwick::archives;

namespace {

double Seconds(const std::function<void()> &work) {
  QElapsedTimer t;
  t.start();
  work();
  return double(t.nsecsElapsed()) / 1e9;
}

// Works like a quiet tool run but also requires a normal exit with code 0, and prints the tool's
// name and code otherwise. The callers here ignore the result, so a failure shows only as that
// printed line.
bool Tool(const QString &cwd, const QString &program, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, args);
  const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!ok)
    std::printf("%s failed (exit %d)\n", qPrintable(program), p.exitCode());
  return ok;
}

// The best of three runs, after `prepare` (not timed) before each.
double Best(const std::function<void()> &work, const std::function<void()> &prepare) {
  // Starts above any real time, so the first run always replaces it.
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    prepare();
    best = std::min(best, Seconds(work));
  }
  return best;
}

// Holds the best times of one comparison. Both start at 1e9 s, so the first measurement on each
// side replaces them.
struct TPair {
  double ours = 1e9, theirs = 1e9;
};

// Best of three of ours and the tool's, run in turns so that both meet the same machine load.
// `prepare` (not timed) runs before each, with true before ours.
TPair BestOfTurns(const std::function<void()> &ours, const std::function<void()> &theirs,
                  const std::function<void(bool)> &prepare) {
  TPair best;
  // Each round times ours and then the tool's, each after its own prepare step, so a slow spell of
  // machine load hits both sides rather than one whole series.
  for (int i = 0; i < 3; ++i) {
    // Passing true lets a prepare step clear only our output, and false only the tool's, as the
    // LHA creation does with its two archive names.
    prepare(true);
    best.ours = std::min(best.ours, Seconds(ours));
    prepare(false);
    best.theirs = std::min(best.theirs, Seconds(theirs));
  }
  return best;
}

void Report(const char *what, double ours, const char *tool, double theirs, double limit) {
  // A ratio at or below `limit` prints "ok", else "OVER". For example, 3.0 s against 2.5 s gives
  // 1.20, which is OVER for a limit of 1.0.
  const double ratio = ours / theirs;
  std::printf("%-24s ours %7.3f s   %-12s %7.3f s   ratio %5.2f (target <= %.1f) %s\n", what, ours, tool, theirs,
              ratio, limit, ratio <= limit ? "ok" : "OVER");
  std::fflush(stdout);
}

qint64 TreeBytes(const QString &tree, int *files = nullptr) {
  qint64 total = 0;
  int n = 0;
  // The increment in the loop header adds one per file visited, so `n` counts files and not
  // folders.
  for (QDirIterator i(tree, QDir::Files, QDirIterator::Subdirectories); i.hasNext(); ++n)
    total += QFileInfo(i.next()).size();
  // The count is optional: a null pointer asks only for the byte total.
  if (files)
    *files = n;
  return total;
}

// /usr/include (or its linux folder) plus shared libraries of 0.5 to 8 MB up to the size.
void MakeTree(const QString &tree, bool small) {
  QDir().mkpath(tree);
  Tool("/", "cp", {"-r", small ? "/usr/include/linux" : "/usr/include", tree + "/include"});
  QDir().mkpath(tree + "/lib");
  // Sets the size target in decimal megabytes: 20 MB with --small, 200 MB otherwise.
  const qint64 limit = small ? 20LL * 1000 * 1000 : 200LL * 1000 * 1000;
  // Starts from the bytes already copied from the include folder, so the libraries only fill up
  // the rest.
  qint64 total = TreeBytes(tree);
  for (QDirIterator it("/usr/lib/x86_64-linux-gnu", {"*.so*"}, QDir::Files); it.hasNext() && total < limit;) {
    const QFileInfo fi(it.next());
    // Links are skipped, and only files of 0.5 to 8 MB are copied. The check runs before each
    // copy, so the last file can pass the target by up to 8 MB.
    if (fi.isSymLink() || fi.size() < 500000 || fi.size() > 8000000)
      continue;
    QFile::copy(fi.filePath(), tree + "/lib/" + fi.fileName());
    total += fi.size();
  }
}

void Fresh(const QString &dir) {
  // Empties and recreates the folder, so each extraction starts in an existing empty folder, which
  // the tools use as their working folder.
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
}

// Extracts `archive` into `out`; reports a shortfall (the count includes folders).
template <class TExtractor> void ExtractWith(const QString &archive, const QString &out, int expected) {
  // Works with any extractor type that offers ArchiveFile, ExtractDir and an ExtractFiles
  // returning a count.
  TExtractor x;
  x.ArchiveFile = archive;
  x.ExtractDir = out;
  const int files = x.ExtractFiles();
  // Prints only when the count falls short; a count above `expected` passes silently.
  if (files < expected)
    std::printf("extracted %d of %d files from %s\n", files, expected, qPrintable(QFileInfo(archive).fileName()));
}

void Pack(TCompressMethod method, const QString &archive, const QString &tree) {
  // Packs the same two top-level folders the tools pack, recursing, with the method given.
  TLha l;
  l.ArchiveFile = archive;
  l.DefaultDir = tree;
  l.FileSpec = {"include", "lib"};
  l.RecurseDirs = true;
  l.CompressMethod = method;
  l.CompressFiles();
}

void Arj(const QString &root, const QString &tree, int files) {
  const QString arj = root + "/tree.arj", out = root + "/out";
  // arj runs inside the tree and packs everything matching "*" with -r. Building the archive is
  // not timed.
  Tool(tree, "arj", {"a", "-m1", "-r", "-y", arj, "*"});
  std::printf("arj -m1 archive: %lld bytes\n", QFileInfo(arj).size());
  const TPair t = BestOfTurns([&] { ExtractWith<TUnARJ>(arj, out, files); },
                              [&] { Tool(out, "arj", {"x", "-y", arj}); }, [&](bool) { Fresh(out); });
  Report("ARJ extraction", t.ours, "arj x", t.theirs, 1.0);
  // Removes the archive once both figures are taken, freeing its space before the LHA runs.
  QFile::remove(arj);
}

void Lha(const QString &root, const QString &tree, int files) {
  const QString ours5 = root + "/ours5.lzh", theirs5 = root + "/theirs5.lzh", ours1 = root + "/ours1.lzh";
  const QString out = root + "/out";
  const TPair pack = BestOfTurns([&] { Pack(cmFrozen5, ours5, tree); },
                                 [&] { Tool(tree, "jlha", {"c", theirs5, "include", "lib"}); },
                                 [&](bool ours) { QFile::remove(ours ? ours5 : theirs5); });
  std::printf("-lh5- archive: ours %lld bytes, jlha %lld bytes\n", QFileInfo(ours5).size(), QFileInfo(theirs5).size());
  Report("LHA -lh5- creation", pack.ours, "jlha c", pack.theirs, 1.0);

  // Our extractor reads jlha's archive, so both sides extract the same file.
  const TPair x = BestOfTurns([&] { ExtractWith<TUnLHA>(theirs5, out, files); },
                              [&] { Tool(out, "lhasa", {"xq", theirs5}); }, [&](bool) { Fresh(out); });
  Report("LHA extraction", x.ours, "lhasa x", x.theirs, 1.0);

  // Only our time is taken here, using the plain best-of-three helper with the same untimed
  // removal before each run.
  const double pack1 = Best([&] { Pack(cmFrozen1, ours1, tree); }, [&] { QFile::remove(ours1); });
  std::printf("%-24s ours %7.3f s   (%lld bytes; no tool writes -lh1-)\n", "LHA -lh1- creation", pack1,
              QFileInfo(ours1).size());
  // The -lh1- archive made by us is then read by both our extractor and lhasa.
  const TPair x1 = BestOfTurns([&] { ExtractWith<TUnLHA>(ours1, out, files); },
                               [&] { Tool(out, "lhasa", {"xq", ours1}); }, [&](bool) { Fresh(out); });
  Report("LHA -lh1- extraction", x1.ours, "lhasa x", x1.theirs, 1.0);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  // removeAll returns how often the flag occurred, so --small may stand anywhere among the
  // arguments. The first argument left over is taken as the work folder.
  const bool small = args.removeAll(QStringLiteral("--small")) > 0;
  // All three tools must be found before any tree is built; the first missing one ends the program
  // with 1.
  for (const char *tool : {"arj", "jlha", "lhasa"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      std::printf("%s is not installed\n", tool);
      return 1;
    }
  const QString base = args.isEmpty() ? QDir::tempPath() : args.first();
  QTemporaryDir scratch(base + "/archive-formats-bench-XXXXXX");
  const QString root = scratch.path(), tree = root + "/tree";
  MakeTree(tree, small);
  int files = 0;
  // Counts the tree once, and that file count becomes the expected total for every extraction
  // check.
  const qint64 bytes = TreeBytes(tree, &files);
  std::printf("tree: %d files, %lld bytes\n", files, bytes);
  Arj(root, tree, files);
  Lha(root, tree, files);
  return 0;
}
