/*
 * Wraps a platform RegistryHive in Windows-style registry calls. Only RegRoot::CurrentUser maps to
 * a hive. For the other roots hiveOf gives null, and each call returns its failure value (false,
 * "", -1, an empty list) or does nothing. The hive is an installed one when set; otherwise it is a
 * file hive created at its default path on first use. RegistryBatch brackets writes with
 * beginBatch and endBatch on whichever hive CurrentUserHive returns at that moment.
 */
#include "settings/Registry.h"

#include "platform/RegistryHive.h"

#include <memory>

namespace tarnwick::settings {

using platform::RegistryHive;
using platform::RegistryValue;

const QString SettingsRoot = QStringLiteral("SOFTWARE\\Morvenk\\TK\\1.1");

QString SettingsKey(const QString &sub) { return SettingsRoot + QLatin1Char('\\') + sub; }

namespace {
// Not owned. While it is set it takes precedence over the file hive, which stays alive once
// created.
RegistryHive *g_installed = nullptr;

RegistryHive *hiveOf(RegRoot root) {
  if (root != RegRoot::CurrentUser)
    return nullptr;
  return &CurrentUserHive();
}
} // namespace

RegistryHive &CurrentUserHive() {
  if (g_installed)
    return *g_installed;
  // Created only on the first call made without an installed hive. Being static, it lives until
  // the program exits.
  static std::unique_ptr<RegistryHive> fileHive;
  if (!fileHive)
    fileHive = std::make_unique<RegistryHive>(RegistryHive::defaultPath());
  return *fileHive;
}

void SetCurrentUserHive(RegistryHive *hive) { g_installed = hive; }

bool CreateKey(RegRoot root, const QString &key) {
  RegistryHive *h = hiveOf(root);
  return h && h->createKey(key);
}

bool KeyExists(RegRoot root, const QString &key) {
  RegistryHive *h = hiveOf(root);
  return h && h->keyExists(key);
}

bool ValueExists(RegRoot root, const QString &key, const QString &name) {
  RegistryHive *h = hiveOf(root);
  return h && h->value(key, name).has_value();
}

QString ReadString(RegRoot root, const QString &key, const QString &name) {
  RegistryHive *h = hiveOf(root);
  if (!h)
    return {};
  const auto v = h->value(key, name);
  if (!v)
    return {};
  // A DWORD read as a string gives its decimal text, so 1 reads as "1".
  return v->type == RegistryValue::Type::String ? v->text : QString::number(v->number);
}

int ReadInteger(RegRoot root, const QString &key, const QString &name) {
  RegistryHive *h = hiveOf(root);
  if (!h)
    return -1;
  const auto v = h->value(key, name);
  if (!v)
    return -1;
  if (v->type == RegistryValue::Type::DWord)
    return int(v->number); // REG_DWORD read as a signed 32-bit integer
  bool ok = false;
  // String values are trimmed and parsed, so " 42 " gives 42 and "4x" gives -1.
  const int n = v->text.trimmed().toInt(&ok);
  return ok ? n : -1;
}

bool ReadBool(RegRoot root, const QString &key, const QString &name) {
  RegistryHive *h = hiveOf(root);
  // The existence check comes first because ReadInteger's -1 for a missing value would otherwise
  // count as true.
  if (!h || !h->value(key, name))
    return false;
  return ReadInteger(root, key, name) != 0;
}

namespace {
void write(RegRoot root, const QString &key, const QString &name, bool createKey, const RegistryValue &v) {
  RegistryHive *h = hiveOf(root);
  if (!h)
    return;
  if (createKey)
    h->createKey(key);
  h->setValue(key, name, v);
}
} // namespace

void WriteString(RegRoot root, const QString &key, const QString &name, bool createKey, const QString &value) {
  write(root, key, name, createKey, RegistryValue::fromString(value));
}

void WriteInteger(RegRoot root, const QString &key, const QString &name, bool createKey, int value) {
  // A negative int is stored as its 32-bit pattern, so -1 becomes 0xFFFFFFFF, and ReadInteger
  // turns that back into -1.
  write(root, key, name, createKey, RegistryValue::fromDWord(quint32(value)));
}

void WriteBool(RegRoot root, const QString &key, const QString &name, bool createKey, bool value) {
  write(root, key, name, createKey, RegistryValue::fromDWord(value ? 1 : 0));
}

bool DeleteValue(RegRoot root, const QString &key, const QString &name) {
  RegistryHive *h = hiveOf(root);
  return h && h->deleteValue(key, name);
}

bool DeleteKey(RegRoot root, const QString &key) {
  RegistryHive *h = hiveOf(root);
  return h && h->deleteKey(key);
}

QStringList ReadKeyNames(RegRoot root, const QString &key) {
  RegistryHive *h = hiveOf(root);
  return h ? h->keyNames(key) : QStringList();
}

QStringList ReadValueNames(RegRoot root, const QString &key) {
  RegistryHive *h = hiveOf(root);
  return h ? h->valueNames(key) : QStringList();
}

// Both ends look up CurrentUserHive separately. Calling SetCurrentUserHive inside a batch would
// send beginBatch and endBatch to different hives.
RegistryBatch::RegistryBatch() { CurrentUserHive().beginBatch(); }
RegistryBatch::~RegistryBatch() { CurrentUserHive().endBatch(); }

} // namespace tarnwick::settings
