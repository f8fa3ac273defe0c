#pragma once
// Helpers for the archive engine tests: fixture paths and small file builders.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QString>

namespace tarnwick::test {

inline QString ArchiveFixture(const QString &relative) {
  return QStringLiteral(TARNWICK_FIXTURES "/archives/") + relative;
}

inline bool HasTool(const QString &name) {
  return !QStandardPaths::findExecutable(name).isEmpty();
}

inline QString WriteBytes(const QString &dir, const QString &name, const QByteArray &bytes) {
  const QString path = dir + QLatin1Char('/') + name;
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly))
    f.write(bytes);
  return path;
}

} // namespace tarnwick::test

namespace tarnwick::test {

inline QByteArray ReadFileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace tarnwick::test

namespace tarnwick::test {

using TTree = QMap<QString, QByteArray>;

// Every file below `dir` by its relative path.
inline TTree ReadTree(const QString &dir) {
  TTree out;
  for (QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    out.insert(QDir(dir).relativeFilePath(path), ReadFileBytes(path));
  }
  return out;
}

} // namespace tarnwick::test
