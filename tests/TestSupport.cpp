/*
 * Gives tests file read and write helpers, a registry hive kept in a temporary folder, the path of
 * programs built in the tree, and a child-process runner. The file helpers ignore open failures:
 * an unreadable file reads as empty and an unwritable one is skipped. ScopedHive installs its hive
 * as the current-user hive and clears that global pointer before the hive is destroyed or
 * replaced.
 */
#include "TestSupport.h"

#include "platform/RegistryHive.h"
#include "settings/Registry.h"

#include <QFile>
#include <QProcess>

namespace tarnwick::test {

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(bytes);
}

// The hive is created and installed as soon as the object exists, so tests can use settings
// straight away.
ScopedHive::ScopedHive() { reopen(); }

ScopedHive::~ScopedHive() { settings::SetCurrentUserHive(nullptr); }

QString ScopedHive::path() const { return m_dir.path() + QStringLiteral("/tarnwick/registry.json"); }

// The hive is uninstalled before reset, so the settings layer never holds a pointer to a hive that
// has been freed between the reset and the new install.
void ScopedHive::reopen() {
  settings::SetCurrentUserHive(nullptr);
  m_hive.reset();
  m_hive = std::make_unique<platform::RegistryHive>(path());
  settings::SetCurrentUserHive(m_hive.get());
}

QString BuiltProgram(const QString &relative) {
  return QStringLiteral(TARNWICK_BINARY_DIR) + QLatin1Char('/') + relative;
}

// Keys in env override the inherited system environment. The write channel is closed at once, so a
// program reading stdin sees end of input. On a timeout the process is killed and a default result
// is returned, with exitCode -1 and no output. A crash also gives -1 but keeps the output read.
ProcessResult RunProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const QString &k : env.keys())
    e.insert(k, env.value(k));
  p.setProcessEnvironment(e);
  p.start(program, args);
  p.closeWriteChannel();
  ProcessResult r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

} // namespace tarnwick::test
