// Archive engine against the usual tools on one tree of about 11,000 files and 200 MB:
// list, extract and test a ZIP, create it, delete one entry, list and extract a .tar.gz.
// Usage: bench_archive [WORKDIR]   (the tree is copied from /usr/include plus shared libraries)
//        bench_archive --list-tgz FILE   (only the .tar.gz listing, on FILE)
#include "archives/engine/ZipCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace tarnwick::archives;

namespace {

// Gives the wall time of one call of `work` in seconds, from the nanosecond count of a monotonic
// timer, so time spent waiting for a child process counts too.
double Seconds(const std::function<void()> &work) {
  QElapsedTimer t;
  t.start();
  work();
  return double(t.nsecsElapsed()) / 1e9;
}

// Runs an outside tool in `cwd` and blocks with no time limit until it ends. Its output goes to
// the null device so that terminal writing stays out of the timing, and its exit status is not
// looked at.
void Tool(const QString &cwd, const QString &program, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, args);
  p.waitForFinished(-1);
}

// The best of three runs, after `prepare` (not timed) before each.
double Best(const std::function<void()> &work, const std::function<void()> &prepare = [] {}) {
  // Starts above any real time, so the first run always replaces it. The result is the smallest of
  // three: runs of 2.1, 1.8 and 1.9 s give 1.8 s.
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    // Runs before each timed call but outside it, so removing the last run's output is charged to
    // neither side.
    prepare();
    best = std::min(best, Seconds(work));
  }
  return best;
}

void Report(const char *what, double ours, const char *tool, double theirs, double limit) {
  // A ratio at or below `limit` prints "ok". For example, 1.2 s against 1.0 s gives 1.20, which
  // passes a limit of 1.5 but prints OVER for a limit of 1.0.
  const double ratio = ours / theirs;
  std::printf("%-28s ours %7.3f s   %-14s %7.3f s   ratio %5.2f (target <= %.1f) %s\n", what, ours, tool,
              theirs, ratio, limit, ratio <= limit ? "ok" : "OVER");
  // Flushes each row at once so results show while the later, long runs go on, even when stdout is
  // a pipe.
  std::fflush(stdout);
}

void MakeTree(const QString &tree) {
  // /usr/include is copied first, and the shared libraries below only fill up the rest of the size
  // target.
  Tool("/", "cp", {"-r", "/usr/include", tree + "/include"});
  QDir().mkpath(tree + "/lib");
  QDirIterator it("/usr/lib/x86_64-linux-gnu", {"*.so*"}, QDir::Files);
  qint64 total = 0;
  // Counts the bytes already copied, so the loop below adds libraries only until the tree reaches
  // 200 MB.
  for (QDirIterator i(tree, QDir::Files, QDirIterator::Subdirectories); i.hasNext();)
    total += QFileInfo(i.next()).size();
  while (it.hasNext() && total < 200LL * 1000 * 1000) {
    const QFileInfo fi(it.next());
    // Links are skipped, and only files of 0.5 to 8 MB are taken. The size check runs before each
    // copy, so the last file copied can push the total past 200 MB.
    if (fi.isSymLink() || fi.size() < 500000 || fi.size() > 8000000)
      continue;
    QFile::copy(fi.filePath(), tree + "/lib/" + fi.fileName());
    total += fi.size();
  }
}

void RemoveDir(const QString &d) { QDir(d).removeRecursively(); }

} // namespace

// Listing one .tar.gz against bsdtar -tvf (best of five).
int ListTgzOnly(const QString &tgz) {
  // Builds a fresh lister for each call, so no state carries over between timed listings.
  const auto list = [&] {
    TDarOZ l;
    l.SetArchiveFile(tgz);
    l.ReadArchive();
  };
  double ours = 1e9, theirs = 1e9;
  // Five turns alternate ours and bsdtar, each side keeping its own minimum, so both meet similar
  // machine load.
  for (int i = 0; i < 5; ++i) {
    ours = std::min(ours, Seconds(list));
    theirs = std::min(theirs, Seconds([&] { Tool("/", "bsdtar", {"-tvf", tgz}); }));
  }
  Report("list .tar.gz", ours, "bsdtar -tvf", theirs, 1.0);
  return 0;
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Only exactly two arguments with this flag take the short path. Anything else runs the full
  // benchmark and reads argv[1] as the work folder.
  if (argc == 3 && QByteArray(argv[1]) == "--list-tgz")
    return ListTgzOnly(QString::fromLocal8Bit(argv[2]));
  // The scratch folder and everything in it go away when `scratch` leaves scope at the end of
  // main.
  QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/archive-bench-XXXXXX" : QDir::tempPath() + "/archive-bench-XXXXXX");
  const QString root = scratch.path();
  MakeTree(root + "/tree");
  const QString zip = root + "/ours.zip", theirsZip = root + "/theirs.zip", tgz = root + "/t.tgz";
  const QString work = root + "/tree";

  // Create (deflate, normal).
  const double createOurs = Best([&] {
    TZip z;
    z.ArchiveFile = zip;
    z.DefaultDir = work;
    z.FileSpec = {"include", "lib"};
    z.RecurseDirs = true;
    z.CompressFiles();
  }, [&] { QFile::remove(zip); });
  const double createTheirs = Best([&] { Tool(work, "zip", {"-r", "-q", theirsZip, "include", "lib"}); },
                                   [&] { QFile::remove(theirsZip); });
  Report("create ZIP (deflate normal)", createOurs, "zip -r -q", createTheirs, 1.0);

  const double listOurs = Best([&] {
    TDarOZ l;
    l.SetArchiveFile(theirsZip);
    qint64 n = 0;
    // Gives the listing a callback that counts entries, so each entry read is handed to caller
    // code during the timing.
    l.OnRead = [&](TDarOZ &, int64_t, int) { ++n; };
    l.ReadArchive();
  });
  // The tool lists the archive made by zip, the same file our lister reads.
  const double listTheirs = Best([&] { Tool(root, "unzip", {"-l", theirsZip}); });
  std::printf("tree packed by zip: %lld bytes\n", QFileInfo(theirsZip).size());
  Report("list ZIP", listOurs, "unzip -l", listTheirs, 1.5);

  const QString out = root + "/out";
  const double extractOurs = Best([&] {
    TUnZIP x;
    x.ArchiveFile = theirsZip;
    x.ExtractDir = out;
    x.ExtractFiles();
  }, [&] { RemoveDir(out); });
  const double extractTheirs = Best([&] { Tool(root, "unzip", {"-q", theirsZip, "-d", out}); }, [&] { RemoveDir(out); });
  Report("extract ZIP", extractOurs, "unzip -q", extractTheirs, 1.0);

  const double testOurs = Best([&] {
    TZipCheck t;
    t.ArchiveFile = theirsZip;
    t.TestArchive();
  });
  const double testTheirs = Best([&] { Tool(root, "unzip", {"-tq", theirsZip}); });
  Report("test ZIP", testOurs, "unzip -tq", testTheirs, 1.0);

  // One untimed listing picks the first entry reported as the one to delete and counts the entries
  // before the delete.
  QString victim;
  int before = 0;
  {
    TDarOZ l;
    l.SetArchiveFile(theirsZip);
    l.OnRead = [&](TDarOZ &d, int64_t, int) {
      if (victim.isEmpty())
        victim = d.Entry().FileName;
      ++before;
    };
    l.ReadArchive();
  }
  const QString copy = root + "/del.zip";
  const double deleteOurs = Best([&] {
    TZip d;
    d.ArchiveFile = copy;
    d.Switch = swDelete;
    d.FileSpec = {victim};
    d.CompressFiles();
  }, [&] { QFile::remove(copy); QFile::copy(theirsZip, copy); });
  int after = 0;
  {
    TDarOZ l;
    l.SetArchiveFile(copy);
    l.OnRead = [&](TDarOZ &, int64_t, int) { ++after; };
    l.ReadArchive();
  }
  // Checked once after the timed runs: there must be exactly one entry fewer, so 11,000 before
  // must give 10,999 after.
  if (after != before - 1)
    std::printf("delete did not remove %s (%d -> %d entries)\n", qPrintable(victim), before, after);
  const double deleteTheirs = Best([&] { Tool(root, "zip", {"-q", "-d", copy, victim}); },
                                   [&] { QFile::remove(copy); QFile::copy(theirsZip, copy); });
  Report("delete one ZIP entry", deleteOurs, "zip -d", deleteTheirs, 2.0);

  // bsdtar builds the .tar.gz once, untimed, so both listers and both extractors read the same
  // archive.
  Tool(work, "bsdtar", {"-czf", tgz, "include", "lib"});
  const double tgzListOurs = Best([&] {
    TDarOZ l;
    l.SetArchiveFile(tgz);
    l.ReadArchive();
  });
  const double tgzListTheirs = Best([&] { Tool(root, "bsdtar", {"-tvf", tgz}); });
  Report("list .tar.gz", tgzListOurs, "bsdtar -tvf", tgzListTheirs, 1.0);
  const double tgzXOurs = Best([&] {
    TUnTAR x;
    x.ArchiveFile = tgz;
    x.ExtractDir = out;
    x.ExtractFiles();
  }, [&] { RemoveDir(out); });
  const double tgzXTheirs = Best([&] { Tool(root, "bsdtar", {"-xzf", tgz, "-C", out}); },
                                 [&] { RemoveDir(out); QDir().mkpath(out); });
  Report("extract .tar.gz", tgzXOurs, "bsdtar -xzf", tgzXTheirs, 1.0);
  return 0;
}
