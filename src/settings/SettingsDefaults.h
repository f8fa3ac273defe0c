#pragma once
// The first-run contents of the settings tree: one table, used by the first run and by
// every read of a value that has gone missing since.

#include "platform/RegistryHive.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarnwick::settings {

struct TSettingDefault {
  QString key;  // below SettingsRoot, e.g. "General" or "Filter\Document"
  QString name; // value name
  platform::RegistryValue value;
};

// Linux stand-ins for the Windows places named by the defaults.
QString DefaultDriveFolder();      // "C:\": the home folder, with a trailing "/"
QString DefaultTempDir();          // the private temporary folder, without a trailing "/"
QString DefaultRemovableDrive();   // "A:\": the first removable mount, "" when none
QString DefaultDocFontName();      // "Fixedsys": the monospace family

// Keys created by the first run, in creation order (below SettingsRoot).
const QStringList &FirstRunKeys();
// Every first-run value in writing order, filter lists excluded (they come from Filters.h).
std::vector<TSettingDefault> FirstRunValues();
// The first-run value of key\name (filter lists included), if the first run writes one.
std::optional<platform::RegistryValue> FirstRunDefault(const QString &key, const QString &name);

// Creates every first-run key and value in one write of the hive.
void WriteFirstRunDefaults();
// Runs WriteFirstRunDefaults when SettingsRoot\General does not exist; true when it did.
bool EnsureFirstRun();

} // namespace tarnwick::settings
