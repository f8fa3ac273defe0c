#pragma once
// The registry stand-in: a tree of keys with typed values kept in one JSON file.
// Key and value names compare case-insensitively and keep their case; empty keys persist.
// Every change is written atomically under an exclusive flock on "<file>.lock", after
// re-reading the file, so two running copies never lose each other's writes. A write waits for
// the lock as long as another copy holds it.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::platform {

struct RegistryValue {
  enum class Type { String, DWord };
  Type type = Type::String;
  QString text;       // Type::String
  quint32 number = 0; // Type::DWord

  static RegistryValue fromString(const QString &s) { return {Type::String, s, 0}; }
  static RegistryValue fromDWord(quint32 n) { return {Type::DWord, {}, n}; }
  bool operator==(const RegistryValue &) const = default;
};

// One key of the tree, in the order keys and values were created.
struct RegistryKey {
  QString name;
  std::vector<std::pair<QString, RegistryValue>> values;
  std::vector<std::unique_ptr<RegistryKey>> keys;

  RegistryKey *child(const QString &name) const;
  RegistryKey *addChild(const QString &name);
  const RegistryValue *value(const QString &name) const;
  void setValue(const QString &name, const RegistryValue &v);
  bool removeValue(const QString &name);
  bool removeChild(const QString &name);
};

// Splits "A\B\\C\" into {"A","B","C"}.
QStringList SplitKeyPath(const QString &path);

class RegistryHive {
public:
  // A hive backed by the file at `path`; an empty path keeps everything in memory.
  explicit RegistryHive(QString path);
  ~RegistryHive();
  RegistryHive(const RegistryHive &) = delete;
  RegistryHive &operator=(const RegistryHive &) = delete;

  // $XDG_CONFIG_HOME/tarnwick/registry.json
  static QString defaultPath();

  const QString &path() const { return m_path; }

  bool keyExists(const QString &key);
  bool createKey(const QString &key);
  std::optional<RegistryValue> value(const QString &key, const QString &name);
  // Writes into an existing key; false when the key does not exist.
  bool setValue(const QString &key, const QString &name, const RegistryValue &v);
  bool deleteValue(const QString &key, const QString &name);
  bool deleteKey(const QString &key);
  QStringList keyNames(const QString &key);
  QStringList valueNames(const QString &key);

  // Visits every key below `key` depth-first (values before subkeys).
  // `relPath` is the path below `key`, "" for `key` itself.
  template <class F> void forEachKey(const QString &key, F &&visit) {
    refresh();
    if (const RegistryKey *k = find(key))
      walk(*k, QString(), visit);
  }

  // Changes made while a batch is open are written once, when the last batch closes.
  void beginBatch();
  void endBatch();

  // Writes pending changes now; false when they could not reach the file (they stay
  // pending and are retried by the next write).
  bool flush();

  // A problem met while reading the file (corrupt file set aside, unreadable file),
  // as a sentence for the user; empty when none. Taking it clears it, so it is shown once.
  QString takeProblem();

  // Parses a hive document; nullptr when it is not one.
  static std::unique_ptr<RegistryKey> parse(const QByteArray &bytes);
  static QByteArray serialize(const RegistryKey &root);

private:
  struct Op;
  RegistryKey *find(const QString &key) const;
  void apply(RegistryKey &root, const Op &op) const;
  void record(Op op);
  void refresh();
  bool loadFromDisk();
  void setAside(const QString &why);
  template <class F> static void walk(const RegistryKey &k, const QString &rel, F &visit) {
    visit(rel, k);
    for (const auto &c : k.keys)
      walk(*c, rel.isEmpty() ? c->name : rel + QLatin1Char('\\') + c->name, visit);
  }

  QString m_path;
  std::unique_ptr<RegistryKey> m_root;
  std::vector<Op> m_pending;
  int m_batchDepth = 0;
  bool m_diskDisabled = false; // the file could not be set aside: never write over it
  QString m_problem;
  struct Stamp {
    qint64 inode = -1, size = -1, mtimeNs = -1;
    bool operator==(const Stamp &) const = default;
  } m_stamp;
  Stamp statFile() const;
};

} // namespace tarnwick::platform
