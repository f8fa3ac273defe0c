#pragma once
// Registry access functions shared by every window. Each call opens the hive of its root,
// does its work and writes at once (inside a RegistryBatch, once when the batch ends).
// Only HKEY_CURRENT_USER is stored; the other roots "cannot be opened".

#include <QString>
#include <QStringList>

namespace tarnwick::platform {
class RegistryHive;
}

namespace tarnwick::settings {

enum class RegRoot { CurrentUser, LocalMachine, ClassesRoot };
constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;
constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;
constexpr RegRoot HKEY_CLASSES_ROOT = RegRoot::ClassesRoot;

// The key under HKEY_CURRENT_USER that holds every setting of this version.
extern const QString SettingsRoot;
// SettingsRoot + "\" + sub.
QString SettingsKey(const QString &sub);

// The hive behind HKEY_CURRENT_USER: the default file unless one was installed.
platform::RegistryHive &CurrentUserHive();
// Installs `hive` (not owned) for HKEY_CURRENT_USER; nullptr returns to the default file.
void SetCurrentUserHive(platform::RegistryHive *hive);

bool CreateKey(RegRoot root, const QString &key);
bool KeyExists(RegRoot root, const QString &key);
bool ValueExists(RegRoot root, const QString &key, const QString &name);
// "" when the key cannot be opened or the value is missing.
QString ReadString(RegRoot root, const QString &key, const QString &name);
// -1 when the key cannot be opened or the value is missing or not a number.
int ReadInteger(RegRoot root, const QString &key, const QString &name);
// false when the key cannot be opened or the value is missing; otherwise value != 0.
bool ReadBool(RegRoot root, const QString &key, const QString &name);
// Open the key (creating it when createKey is set) and write; nothing when it cannot be opened.
void WriteString(RegRoot root, const QString &key, const QString &name, bool createKey, const QString &value);
void WriteInteger(RegRoot root, const QString &key, const QString &name, bool createKey, int value);
void WriteBool(RegRoot root, const QString &key, const QString &name, bool createKey, bool value);
bool DeleteValue(RegRoot root, const QString &key, const QString &name);
bool DeleteKey(RegRoot root, const QString &key);
QStringList ReadKeyNames(RegRoot root, const QString &key);
QStringList ReadValueNames(RegRoot root, const QString &key);

// Groups writes to HKEY_CURRENT_USER into one write of the hive file.
class RegistryBatch {
public:
  RegistryBatch();
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch &) = delete;
  RegistryBatch &operator=(const RegistryBatch &) = delete;
};

} // namespace tarnwick::settings
