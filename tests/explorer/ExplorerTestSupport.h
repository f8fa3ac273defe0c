#pragma once
// Helpers of the explorer tests: environment overrides, folders made with raw names, oracles.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::test {

// Sets environment variables for one scope and restores them afterwards.
class ScopedEnv {
public:
  void set(const char *name, const QByteArray &value) {
    if (!m_saved.count(name))
      m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    qputenv(name, value);
  }
  ~ScopedEnv() {
    for (const auto &[name, value] : m_saved) {
      if (value)
        qputenv(name.c_str(), *value);
      else
        qunsetenv(name.c_str());
    }
  }

private:
  std::map<std::string, std::optional<QByteArray>> m_saved;
};

inline bool MakeDir(const QByteArray &path) { return ::mkdir(path.constData(), 0755) == 0; }
inline bool MakeFile(const QByteArray &path, const QByteArray &bytes = {}) {
  FILE *f = std::fopen(path.constData(), "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
  return std::fclose(f) == 0 && ok;
}
inline bool Exists(const QByteArray &path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0;
}
inline bool IsDir(const QByteArray &path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool RunTool(const QString &program, const QStringList &args, QByteArray *out = nullptr,
                const QStringList &env = {}) {
  QProcess p;
  if (!env.isEmpty()) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : env)
      e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
  }
  p.start(program, args);
  if (!p.waitForFinished(60000))
    return false;
  if (out)
    *out = p.readAllStandardOutput();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Sends `path` to the trash of `dataHome` (a private XDG_DATA_HOME) with `gio trash`, or with
// trash-put when gio is absent; false when neither could.
inline bool TrashWithTool(const QByteArray &path, const QString &dataHome) {
  const QStringList env = {QStringLiteral("XDG_DATA_HOME=") + dataHome};
  return RunTool(QStringLiteral("gio"), {QStringLiteral("trash"), QFile::decodeName(path)}, nullptr, env) ||
         RunTool(QStringLiteral("trash-put"), {QFile::decodeName(path)}, nullptr, env);
}

// The original paths trash-cli lists for the trash of `dataHome`; nullopt without trash-list.
inline std::optional<QByteArray> TrashListed(const QString &dataHome) {
  QByteArray out;
  if (!RunTool(QStringLiteral("trash-list"), {}, &out, {QStringLiteral("XDG_DATA_HOME=") + dataHome}))
    return std::nullopt;
  return out;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadAll(const QByteArray &path) {
  QFile f(QFile::decodeName(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder names of `dir` (symbolic links to folders included) as raw bytes, from find(1).
inline std::set<QByteArray> FindSubfolders(const QByteArray &dir) {
  QByteArray out;
  RunTool(QStringLiteral("find"),
      {QFile::decodeName(dir), QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-maxdepth"),
       QStringLiteral("1"), QStringLiteral("-xtype"), QStringLiteral("d"), QStringLiteral("-printf"),
       QStringLiteral("%f\\0")},
      &out);
  std::set<QByteArray> names;
  for (const QByteArray &n : out.split('\0'))
    if (!n.isEmpty())
      names.insert(n);
  return names;
}

// An ext4 image loop-mounted at a fresh folder under /media for one scope (root only).
class LoopMount {
public:
  LoopMount(const QString &image) {
    m_target = QStringLiteral("/media/tarnwick-explorer-%1").arg(::getpid());
    if (::geteuid() != 0) {
      m_why = QStringLiteral("mounting needs root");
      return;
    }
    if (!RunTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8M"), image}) ||
        !RunTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}) ||
        !QDir().mkpath(m_target)) {
      m_why = QStringLiteral("cannot make a disk image");
      return;
    }
    if (!RunTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, m_target})) {
      QDir().rmdir(m_target);
      m_why = QStringLiteral("loop mounts are not permitted here");
      return;
    }
    m_mounted = true;
  }
  ~LoopMount() {
    if (m_mounted)
      RunTool(QStringLiteral("umount"), {m_target});
    QDir().rmdir(m_target);
  }
  bool mounted() const { return m_mounted; }
  QString why() const { return m_why; }
  QString target() const { return m_target; }

private:
  QString m_target, m_why;
  bool m_mounted = false;
};

} // namespace tarnwick::test
