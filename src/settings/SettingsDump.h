#pragma once
// The settings tree as text, one line per value:
//   KEY\NAME<TAB>TYPE<TAB>VALUE
// KEY is the key path below SettingsRoot, TYPE "string" or "dword" (decimal); an empty key
// is a line of its path followed by a single backslash.

#include <QString>

namespace tarnwick::settings {

// Tabs, newlines, carriage returns and backslashes as \t, \n, \r, \\.
QString EscapeDumpText(const QString &text);

QString DumpRegistry();

} // namespace tarnwick::settings
