/*
 * Reads and writes the archive manager's settings as values under one per-user key, and passes the
 * ZIP code page to the engine. Read starts from the struct's defaults, replaces each one only when
 * its value exists, and then clamps ListView. Write stores every field and leaves the sort pair to
 * WriteSort, which can also be called by itself. ApplyZipCodePage gives the engine a name pointer
 * that stays valid for the whole run of the program.
 */
#include "archives/manager/core/ArchiveSettings.h"

#include "archives/engine/ZipDirectory.h"
#include "settings/Registry.h"

#include <mutex>
#include <set>
#include <string>

namespace tarnwick::archives {

namespace {

using namespace tarnwick::settings;

const QString &Key() {
  // Built on the first call and reused for every later read and write.
  static const QString key = SettingsKey(QStringLiteral("Archive"));
  return key;
}

int ReadInt(const char *name, int fallback) {
  const QString value = QString::fromLatin1(name);
  // A missing value yields the fallback, which Read passes as the struct's default, so absent
  // settings keep their defaults.
  return ValueExists(HKEY_CURRENT_USER, Key(), value) ? ReadInteger(HKEY_CURRENT_USER, Key(), value) : fallback;
}

bool ReadFlag(const char *name, bool fallback) {
  const QString value = QString::fromLatin1(name);
  return ValueExists(HKEY_CURRENT_USER, Key(), value) ? ReadBool(HKEY_CURRENT_USER, Key(), value) : fallback;
}

QString ReadText(const char *name, const QString &fallback) {
  const QString value = QString::fromLatin1(name);
  return ValueExists(HKEY_CURRENT_USER, Key(), value) ? ReadString(HKEY_CURRENT_USER, Key(), value) : fallback;
}

// The engine keeps the code page name as a pointer: names handed to it live for the program.
const char *LastingName(const QString &name) {
  // Each distinct name is stored once in a set whose nodes never move and are never erased, so a
  // returned c_str stays valid while later names are added; the mutex serialises concurrent
  // callers.
  static std::mutex lock;
  static std::set<std::string> names;
  std::lock_guard guard(lock);
  return names.insert(name.toStdString()).first->c_str();
}

} // namespace

TArchiveSettings TArchiveSettings::Read() {
  TArchiveSettings s;
  s.ListView = ReadInt("ListView", s.ListView);
  // A stored view outside 0..3 falls back to 3.
  if (s.ListView < 0 || s.ListView > 3)
    s.ListView = 3;
  s.Preview = ReadFlag("Preview", s.Preview);
  s.BlankDirs = ReadFlag("BlankDirs", s.BlankDirs);
  s.ElapsedTime = ReadFlag("ElapsedTime", s.ElapsedTime);
  s.CurrentSort = ReadInt("CurrentSort", s.CurrentSort);
  s.PreviousSort = ReadInt("PreviousSort", s.PreviousSort);
  s.DeleteFilesMask = ReadText("DeleteFilesMask", s.DeleteFilesMask);
  s.ExtractFilesMask = ReadText("ExtractFilesMask", s.ExtractFilesMask);
  const QString codePage = ReadText("ZipCodePage", s.ZipCodePage);
  // An empty stored code page is ignored, so ZipCodePage keeps its default instead of becoming
  // empty.
  if (!codePage.isEmpty())
    s.ZipCodePage = codePage;
  return s;
}

void TArchiveSettings::Write() const {
  RegistryBatch batch;
  WriteInteger(HKEY_CURRENT_USER, Key(), QStringLiteral("ListView"), true, ListView);
  WriteBool(HKEY_CURRENT_USER, Key(), QStringLiteral("Preview"), true, Preview);
  WriteBool(HKEY_CURRENT_USER, Key(), QStringLiteral("BlankDirs"), true, BlankDirs);
  WriteBool(HKEY_CURRENT_USER, Key(), QStringLiteral("ElapsedTime"), true, ElapsedTime);
  // Write stores the sort pair through WriteSort, so both paths write the same two values.
  WriteSort();
  WriteString(HKEY_CURRENT_USER, Key(), QStringLiteral("DeleteFilesMask"), true, DeleteFilesMask);
  WriteString(HKEY_CURRENT_USER, Key(), QStringLiteral("ExtractFilesMask"), true, ExtractFilesMask);
  WriteString(HKEY_CURRENT_USER, Key(), QStringLiteral("ZipCodePage"), true, ZipCodePage);
}

void TArchiveSettings::WriteSort() const {
  RegistryBatch batch;
  WriteInteger(HKEY_CURRENT_USER, Key(), QStringLiteral("CurrentSort"), true, CurrentSort);
  WriteInteger(HKEY_CURRENT_USER, Key(), QStringLiteral("PreviousSort"), true, PreviousSort);
}

void TArchiveSettings::ApplyZipCodePage() const {
  // An empty ZipCodePage passes nullptr instead of a name.
  SetLegacyCodePage(ZipCodePage.isEmpty() ? nullptr : LastingName(ZipCodePage));
}

} // namespace tarnwick::archives
