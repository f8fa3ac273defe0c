#pragma once
// Helpers shared by the tests.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tarnwick::platform {
class RegistryHive;
}

namespace tarnwick::test {

QByteArray ReadFile(const QString &path);
void WriteFile(const QString &path, const QByteArray &bytes);

// A hive in a fresh temporary folder, installed for HKEY_CURRENT_USER while it lives.
class ScopedHive {
public:
  ScopedHive();
  ~ScopedHive();
  platform::RegistryHive &hive() { return *m_hive; }
  QString path() const;
  QString dir() const { return m_dir.path(); }
  // Drops the in-memory hive and opens the file again, as a new program start would.
  void reopen();

private:
  QTemporaryDir m_dir;
  std::unique_ptr<platform::RegistryHive> m_hive;
};

// The path of an executable built in this tree.
QString BuiltProgram(const QString &relative);

struct ProcessResult {
  int exitCode = -1;
  QByteArray out, err;
};
// Runs a program to its end (60 s at most) with `env` added to the environment.
ProcessResult RunProgram(const QString &program, const QStringList &args,
                         const QProcessEnvironment &env = {});

} // namespace tarnwick::test
