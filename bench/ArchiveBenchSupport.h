#pragma once
// Helpers of the archive benchmarks: outside tools, best-of-three timing, a tree of many files.

#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>

namespace tarnwick::bench {

// Runs `program` in `cwd` with its output discarded; true when it exits with 0.
inline bool RunQuietly(const QString &cwd, const QString &program, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, args);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The best of three runs, in milliseconds.
inline double BestMs(const std::function<void()> &work) {
  double best = 1e12;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    best = std::min(best, Milliseconds(t));
  }
  return best;
}

// `entries` small files in 40 folders, names with a mix of extensions.
inline void MakeManyFilesTree(const QString &tree, int entries) {
  static const char *const kExt[] = {".txt", ".c", ".h", ".png", ".html", ".json", ".md", ""};
  for (int d = 0; d < 40; ++d)
    QDir().mkpath(QStringLiteral("%1/dir%2").arg(tree).arg(d));
  for (int i = 0; i < entries; ++i) {
    QFile f(QStringLiteral("%1/dir%2/file%3%4").arg(tree).arg(i % 40).arg(i).arg(QLatin1String(kExt[i % 8])));
    if (f.open(QIODevice::WriteOnly))
      f.write(QByteArray("entry ") + QByteArray::number(i).repeated(1 + i % 9));
  }
}

} // namespace tarnwick::bench
