/*
 * Turns the settings tree below SettingsRoot into text, one line per value or per empty key,
 * escaping each path part, name and value.
 */
#include "settings/SettingsDump.h"

#include "platform/RegistryHive.h"
#include "settings/Registry.h"

#include <QStringList>

namespace tarnwick::settings {

using platform::RegistryKey;
using platform::RegistryValue;

namespace {
QString formatValue(const RegistryValue &v) {
  return v.type == RegistryValue::Type::DWord ? QString::number(v.number) : v.text;
}

QString typeName(const RegistryValue &v) {
  return v.type == RegistryValue::Type::DWord ? QStringLiteral("dword") : QStringLiteral("string");
}
} // namespace

// Each character is mapped on its own, so an inserted backslash is never escaped twice: "a\b"
// becomes "a\\b".
QString EscapeDumpText(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
    case '\\': out += QLatin1String("\\\\"); break;
    case '\t': out += QLatin1String("\\t"); break;
    case '\n': out += QLatin1String("\\n"); break;
    case '\r': out += QLatin1String("\\r"); break;
    default: out += c;
    }
  }
  return out;
}

QString DumpRegistry() {
  QString out;
  CurrentUserHive().forEachKey(SettingsRoot, [&](const QString &rel, const RegistryKey &k) {
    if (rel.isEmpty())
      return; // the settings root itself
    // Parts are escaped separately and rejoined, so separating backslashes stay single while a
    // backslash inside a key name is doubled.
    QStringList parts = rel.split(QLatin1Char('\\'));
    for (QString &part : parts)
      part = EscapeDumpText(part);
    const QString path = parts.join(QLatin1Char('\\'));
    // A key with no values and no subkeys still gets a line, its path plus one backslash.
    if (k.values.empty() && k.keys.empty())
      out += path + QStringLiteral("\\\n");
    for (const auto &[name, v] : k.values)
      out += path + QLatin1Char('\\') + EscapeDumpText(name) + QLatin1Char('\t') + typeName(v) + QLatin1Char('\t') +
             EscapeDumpText(formatValue(v)) + QLatin1Char('\n');
  });
  return out;
}

} // namespace tarnwick::settings
