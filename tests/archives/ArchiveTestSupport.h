#pragma once
// Helpers for the archive engine tests: fixture paths and small file builders.

#include <QByteArray>
#include <QDir>
#include <QFile>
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
