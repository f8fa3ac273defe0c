/*
 * Keeps a tree of registry keys and values with case-insensitive names in memory, stored as a JSON
 * file shared by every process using the same path. Each change is applied to the tree at once and
 * queued as an Op. Flush then takes an exclusive lock file, reloads the file, replays the queue on
 * it and replaces the file atomically, so other processes' changes are merged rather than
 * overwritten. Readers call refresh first, which reloads only when the file's inode, size or
 * modification time changed, then replays the still-queued Ops. Batches defer flushing until the
 * outermost endBatch, and an unreadable file is renamed aside.
 */
#include "platform/RegistryHive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::platform {

namespace {
constexpr auto kFormatTag = "tarnwick-registry";
constexpr int kFormatVersion = 1;

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// An exclusive flock on "<hive>.lock", waited for as long as it takes. The kernel drops it when
// the holder exits or dies, so there is no stale lock to guess at. The file itself stays.
class HiveLock {
public:
  explicit HiveLock(const QString &hivePath) {
    const QByteArray name = QFile::encodeName(hivePath + QStringLiteral(".lock"));
    // The open and the flock are retried when a signal interrupts them. Any other failure leaves
    // held() false, and callers decide what to do.
    do
      m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
      return;
    int rc;
    do
      rc = ::flock(m_fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~HiveLock() {
    if (m_fd >= 0)
      ::close(m_fd); // closing the last descriptor releases the lock
  }
  HiveLock(const HiveLock &) = delete;
  HiveLock &operator=(const HiveLock &) = delete;
  bool held() const { return m_fd >= 0; }

private:
  int m_fd = -1;
};
} // namespace

// ---- RegistryKey ---------------------------------------------------------------------

RegistryKey *RegistryKey::child(const QString &n) const {
  // A linear search in which the first case-insensitive match wins.
  for (const auto &k : keys)
    if (sameName(k->name, n))
      return k.get();
  return nullptr;
}

RegistryKey *RegistryKey::addChild(const QString &n) {
  // An existing child of the same name in any case is returned instead of adding a duplicate.
  if (RegistryKey *k = child(n))
    return k;
  keys.push_back(std::make_unique<RegistryKey>());
  keys.back()->name = n;
  return keys.back().get();
}

const RegistryValue *RegistryKey::value(const QString &n) const {
  for (const auto &[name, v] : values)
    if (sameName(name, n))
      return &v;
  return nullptr;
}

void RegistryKey::setValue(const QString &n, const RegistryValue &v) {
  for (auto &[name, old] : values)
    if (sameName(name, n)) {
      old = v; // the first spelling of a name is kept, as the registry does
      return;
    }
  values.emplace_back(n, v);
}

bool RegistryKey::removeValue(const QString &n) {
  for (auto it = values.begin(); it != values.end(); ++it)
    if (sameName(it->first, n)) {
      values.erase(it);
      return true;
    }
  return false;
}

bool RegistryKey::removeChild(const QString &n) {
  for (auto it = keys.begin(); it != keys.end(); ++it)
    if (sameName((*it)->name, n)) {
      keys.erase(it);
      return true;
    }
  return false;
}

QStringList SplitKeyPath(const QString &path) {
  // Empty segments are dropped, so repeated or trailing backslashes are ignored. An empty path
  // yields no parts, which find resolves to the root.
  return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// ---- serialisation -------------------------------------------------------------------

namespace {

QJsonObject keyToJson(const RegistryKey &k) {
  QJsonObject o;
  o.insert(QStringLiteral("name"), k.name);
  // Empty value and child arrays are omitted, and keyFromJson reads a missing array as empty.
  if (!k.values.empty()) {
    QJsonArray values;
    for (const auto &[name, v] : k.values) {
      QJsonObject jv;
      jv.insert(QStringLiteral("name"), name);
      if (v.type == RegistryValue::Type::DWord) {
        jv.insert(QStringLiteral("type"), QStringLiteral("dword"));
        // The number is stored as a 64-bit integer so the whole unsigned 32-bit range is written
        // without a sign change.
        jv.insert(QStringLiteral("data"), qint64(v.number));
      } else {
        jv.insert(QStringLiteral("type"), QStringLiteral("string"));
        jv.insert(QStringLiteral("data"), v.text);
      }
      values.append(jv);
    }
    o.insert(QStringLiteral("values"), values);
  }
  if (!k.keys.empty()) {
    QJsonArray keys;
    for (const auto &c : k.keys)
      keys.append(keyToJson(*c));
    o.insert(QStringLiteral("keys"), keys);
  }
  return o;
}

bool validKeyName(const QString &n) { return !n.isEmpty() && !n.contains(QLatin1Char('\\')); }

bool valueFromJson(const QJsonValue &jv, QString &name, RegistryValue &out) {
  if (!jv.isObject())
    return false;
  const QJsonObject o = jv.toObject();
  const QJsonValue n = o.value(QStringLiteral("name"));
  const QJsonValue t = o.value(QStringLiteral("type"));
  const QJsonValue d = o.value(QStringLiteral("data"));
  if (!n.isString() || !t.isString())
    return false;
  name = n.toString();
  if (t.toString() == QLatin1String("string")) {
    if (!d.isString())
      return false;
    out = RegistryValue::fromString(d.toString());
    return true;
  }
  if (t.toString() == QLatin1String("dword")) {
    if (!d.isDouble())
      return false;
    const double x = d.toDouble();
    // The range test comes first, so the qint64 cast cannot overflow and NaN fails. The second
    // test rejects fractions, so 1.5 and -1 are refused while 4294967295 passes.
    if (!(x >= 0 && x <= 4294967295.0) || x != double(qint64(x)))
      return false;
    out = RegistryValue::fromDWord(quint32(qint64(x)));
    return true;
  }
  return false;
}

// A name given twice (in any case) merges into the first key of that name, all the way down.
void mergeChild(RegistryKey &parent, RegistryKey &&child) {
  RegistryKey *target = parent.child(child.name);
  if (!target) {
    parent.keys.push_back(std::make_unique<RegistryKey>(std::move(child)));
    return;
  }
  for (auto &[name, value] : child.values)
    target->setValue(name, value);
  for (auto &grandChild : child.keys)
    mergeChild(*target, std::move(*grandChild));
}

bool keyFromJson(const QJsonObject &o, RegistryKey &k, bool isRoot, int depth) {
  // The depth limit bounds recursion on deeply nested input, and a deeper file is rejected whole.
  if (depth > 256)
    return false;
  const QJsonValue n = o.value(QStringLiteral("name"));
  if (!n.isString())
    return false;
  k.name = n.toString();
  // The root's name is not checked, and parse clears it afterwards.
  if (!isRoot && !validKeyName(k.name))
    return false;
  const QJsonValue values = o.value(QStringLiteral("values"));
  if (!values.isUndefined()) {
    if (!values.isArray())
      return false;
    for (const QJsonValue &jv : values.toArray()) {
      QString name;
      RegistryValue v;
      if (!valueFromJson(jv, name, v))
        return false;
      // A value name repeated in any case takes the later data under its first spelling. A bad
      // value anywhere rejects the whole document.
      k.setValue(name, v);
    }
  }
  const QJsonValue keys = o.value(QStringLiteral("keys"));
  if (!keys.isUndefined()) {
    if (!keys.isArray())
      return false;
    for (const QJsonValue &jk : keys.toArray()) {
      if (!jk.isObject())
        return false;
      RegistryKey parsed;
      if (!keyFromJson(jk.toObject(), parsed, false, depth + 1))
        return false;
      mergeChild(k, std::move(parsed));
    }
  }
  return true;
}

} // namespace

std::unique_ptr<RegistryKey> RegistryHive::parse(const QByteArray &bytes) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject())
    return nullptr;
  const QJsonObject top = doc.object();
  // A missing or non-integer tag reads as -1 and is refused like a wrong version.
  if (top.value(QLatin1String(kFormatTag)).toInt(-1) != kFormatVersion)
    return nullptr;
  const QJsonValue root = top.value(QStringLiteral("root"));
  if (!root.isObject())
    return nullptr;
  auto key = std::make_unique<RegistryKey>();
  if (!keyFromJson(root.toObject(), *key, true, 0))
    return nullptr;
  key->name.clear();
  return key;
}

QByteArray RegistryHive::serialize(const RegistryKey &root) {
  QJsonObject top;
  top.insert(QLatin1String(kFormatTag), kFormatVersion);
  top.insert(QStringLiteral("root"), keyToJson(root));
  return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

// ---- the hive ------------------------------------------------------------------------

struct RegistryHive::Op {
  // For DeleteKey, the last element of key is the key removed and the rest is its parent path. For
  // the other kinds, key is the full path.
  enum class Kind { CreateKey, SetValue, DeleteValue, DeleteKey } kind;
  QStringList key;
  QString name;
  RegistryValue value;
};

RegistryHive::RegistryHive(QString path) : m_path(std::move(path)), m_root(std::make_unique<RegistryKey>()) {
  refresh();
}

RegistryHive::~RegistryHive() {
  // Forcing the depth to 0 lets queued changes be written even when a batch was never ended.
  m_batchDepth = 0;
  flush();
}

QString RegistryHive::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/tarnwick/registry.json");
}

RegistryHive::Stamp RegistryHive::statFile() const {
  struct stat st {};
  if (m_path.isEmpty() || ::stat(QFile::encodeName(m_path).constData(), &st) != 0)
    return {};
  // The inode is included so a file replaced by rename is noticed even when size and time match. A
  // missing file gives the default Stamp, which loadFromDisk takes as no file.
  return {qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

RegistryKey *RegistryHive::find(const QString &key) const {
  RegistryKey *k = m_root.get();
  for (const QString &part : SplitKeyPath(key)) {
    k = k->child(part);
    if (!k)
      return nullptr;
  }
  return k;
}

void RegistryHive::apply(RegistryKey &root, const Op &op) const {
  RegistryKey *k = &root;
  const bool create = op.kind == Op::Kind::CreateKey;
  // DeleteKey walks only to the parent. CreateKey creates missing keys along the path, while the
  // other kinds stop at a missing key and the op is dropped.
  const int depth = op.kind == Op::Kind::DeleteKey ? int(op.key.size()) - 1 : int(op.key.size());
  for (int i = 0; i < depth && k; ++i)
    k = create ? k->addChild(op.key[i]) : k->child(op.key[i]);
  if (!k)
    return;
  switch (op.kind) {
  case Op::Kind::CreateKey:
    break;
  case Op::Kind::SetValue:
    k->setValue(op.name, op.value);
    break;
  case Op::Kind::DeleteValue:
    k->removeValue(op.name);
    break;
  case Op::Kind::DeleteKey:
    if (!op.key.isEmpty())
      k->removeChild(op.key.back());
    break;
  }
}

void RegistryHive::record(Op op) {
  // The change is visible in memory at once. Without a path nothing is queued, and inside a batch
  // the op waits for endBatch.
  apply(*m_root, op);
  if (m_path.isEmpty())
    return;
  m_pending.push_back(std::move(op));
  if (m_batchDepth == 0)
    flush();
}

void RegistryHive::refresh() {
  // An unchanged stamp means the tree already matches the file, so nothing is reloaded.
  if (m_path.isEmpty() || statFile() == m_stamp)
    return;
  if (!loadFromDisk()) {
    // Corrupt or unreadable: look again under the lock so only one copy sets it aside.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const HiveLock lock(m_path);
    if (!loadFromDisk()) {
      if (lock.held())
        setAside(QString());
      else
        m_diskDisabled = true;
      // Either way the tree restarts empty. The stamp is retaken so the next refresh does not
      // retry the same unreadable file.
      m_root = std::make_unique<RegistryKey>();
      m_stamp = statFile();
    }
  }
  // Reloading replaced the tree, so queued changes not yet written are replayed on top of it.
  for (const Op &op : m_pending)
    apply(*m_root, op);
}

bool RegistryHive::loadFromDisk() {
  const Stamp stamp = statFile();
  if (stamp.inode < 0) { // no file yet
    m_root = std::make_unique<RegistryKey>();
    m_stamp = stamp;
    return true;
  }
  QFile f(m_path);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  auto root = parse(f.readAll());
  if (!root)
    return false;
  m_root = std::move(root);
  m_stamp = stamp;
  return true;
}

void RegistryHive::setAside(const QString &) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = m_path + QStringLiteral(".corrupt-") + stamp;
  // A numeric suffix starting at 2 keeps an earlier aside copy from the same second.
  for (int n = 2; QFileInfo::exists(aside); ++n)
    aside = m_path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
  if (QFile::rename(m_path, aside)) {
    m_problem = QStringLiteral("The settings file \"%1\" could not be read. It was kept as \"%2\" "
                               "and the default settings are used.")
                    .arg(m_path, aside);
  } else {
    // When the rename fails, the file is left alone and writing stays off for the rest of this
    // object's life.
    m_diskDisabled = true;
    m_problem = QStringLiteral("The settings file \"%1\" could not be read and could not be set "
                               "aside. The default settings are used and no settings are saved.")
                    .arg(m_path);
  }
}

bool RegistryHive::flush() {
  if (m_pending.empty())
    return true;
  // With writing disabled, the queue is dropped so it does not grow.
  if (m_diskDisabled) {
    m_pending.clear();
    return false;
  }
  const QString dir = QFileInfo(m_path).absolutePath();
  if (!QDir().mkpath(dir))
    return false;
  const HiveLock lock(m_path);
  if (!lock.held())
    return false;
  // Merge: the file as another copy may have left it, plus our changes.
  if (!loadFromDisk())
    setAside(QString());
  if (m_diskDisabled) {
    m_pending.clear();
    return false;
  }
  for (const Op &op : m_pending)
    apply(*m_root, op);
  // QSaveFile writes a temporary file and renames it on commit, so readers see either the old
  // content or the new. On failure the queue is kept for the next flush.
  QSaveFile out(m_path);
  if (!out.open(QIODevice::WriteOnly))
    return false;
  out.write(serialize(*m_root));
  if (!out.commit())
    return false;
  // The new stamp stops the next refresh from reloading this process's own write.
  m_stamp = statFile();
  m_pending.clear();
  return true;
}

void RegistryHive::beginBatch() { ++m_batchDepth; }

void RegistryHive::endBatch() {
  // An unmatched endBatch at depth 0 does nothing.
  if (m_batchDepth > 0 && --m_batchDepth == 0)
    flush();
}

// Each message is returned once and then cleared.
QString RegistryHive::takeProblem() { return std::exchange(m_problem, QString()); }

// ---- access --------------------------------------------------------------------------

bool RegistryHive::keyExists(const QString &key) {
  refresh();
  return find(key) != nullptr;
}

bool RegistryHive::createKey(const QString &key) {
  refresh();
  const QStringList parts = SplitKeyPath(key);
  // The root always exists, so an empty path succeeds without recording anything.
  if (parts.isEmpty())
    return true;
  record({Op::Kind::CreateKey, parts, {}, {}});
  return true;
}

std::optional<RegistryValue> RegistryHive::value(const QString &key, const QString &name) {
  refresh();
  if (const RegistryKey *k = find(key))
    if (const RegistryValue *v = k->value(name))
      return *v;
  return std::nullopt;
}

bool RegistryHive::setValue(const QString &key, const QString &name, const RegistryValue &v) {
  refresh();
  // A value can be set only in an existing key, so createKey must come first.
  if (!find(key))
    return false;
  record({Op::Kind::SetValue, SplitKeyPath(key), name, v});
  return true;
}

bool RegistryHive::deleteValue(const QString &key, const QString &name) {
  refresh();
  const RegistryKey *k = find(key);
  if (!k || !k->value(name))
    return false;
  record({Op::Kind::DeleteValue, SplitKeyPath(key), name, {}});
  return true;
}

bool RegistryHive::deleteKey(const QString &key) {
  refresh();
  const QStringList parts = SplitKeyPath(key);
  // The root itself cannot be deleted.
  if (parts.isEmpty() || !find(key))
    return false;
  record({Op::Kind::DeleteKey, parts, {}, {}});
  return true;
}

QStringList RegistryHive::keyNames(const QString &key) {
  refresh();
  QStringList out;
  if (const RegistryKey *k = find(key))
    for (const auto &c : k->keys)
      out << c->name;
  return out;
}

QStringList RegistryHive::valueNames(const QString &key) {
  refresh();
  QStringList out;
  if (const RegistryKey *k = find(key))
    for (const auto &[name, v] : k->values)
      out << name;
  return out;
}

} // namespace tarnwick::platform
