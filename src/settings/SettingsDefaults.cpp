/*
 * Holds the first-run contents of the settings tree as two row tables and turns each row into a
 * key, a name and a typed value. WriteFirstRunDefaults creates the listed keys, then writes the
 * main rows, the default filter lists and the other windows' rows, all while one RegistryBatch is
 * alive. EnsureFirstRun calls it only when the General key is absent. FirstRunDefault answers
 * later reads of a missing value from the same tables, then from the default filter lists and
 * language masks. Values that depend on the machine are computed each time a row is converted.
 */
#include "settings/SettingsDefaults.h"

#include "platform/Mounts.h"
#include "settings/Filters.h"
#include "settings/Registry.h"

#include <QDir>
#include <QStandardPaths>

#include <span>
#include <string>

#include <unistd.h>
#include <pwd.h>

namespace tarnwick::settings {

using platform::RegistryValue;

namespace {

// Looks up the effective user, so the temporary folder name follows the account the process runs
// as.
QString userName() {
  if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
    return QString::fromLocal8Bit(pw->pw_name);
  // With no passwd entry the numeric id is used instead, e.g. "1000", so the result is never
  // empty.
  return QString::number(::geteuid());
}

// One first-run value. number is read only for Bool and Int and text only for Str; the other kinds
// ignore both and get their string from a Default* function when converted.
struct Row {
  const char *key;
  const char *name;
  // Bool and Int differ only in meaning: both are stored as a DWord of number, 0 or 1 for Bool.
  enum Kind { Bool, Int, Str, Drive, Temp, Removable, DocFont } kind;
  int number;
  const char *text;
};

// In the order the first run writes them.
constexpr Row kRows[] = {
    {"General", "LoadOnStartUp", Row::Bool, 0, nullptr},
    {"General", "MoveIconToSystemTray", Row::Bool, 1, nullptr},
    {"General", "OneInstance", Row::Bool, 0, nullptr},
    {"General", "FlatInterface", Row::Bool, 1, nullptr},
    {"General", "SkipPreview", Row::Bool, 0, nullptr},
    {"General", "SkipPreviewSize", Row::Int, 0, nullptr},
    {"General", "SkipPreviewIndex", Row::Int, 0, nullptr},
    {"General", "MaxPreview", Row::Int, 30, nullptr},
    {"General", "DocFontName", Row::DocFont, 0, nullptr},
    {"General", "DocFontStyle", Row::Int, 0, nullptr},
    {"General", "DocFontSize", Row::Int, 9, nullptr},
    {"General", "TempDir", Row::Temp, 0, nullptr},
    {"General", "DeleteWhenExit", Row::Bool, 1, nullptr},
    {"General", "Panel1Dir", Row::Drive, 0, nullptr},
    {"General", "Panel2Dir", Row::Drive, 0, nullptr},
    {"General", "DoublePanel", Row::Bool, 0, nullptr},
    {"General", "FileIcon", Row::Int, 3, nullptr},
    {"General", "CurrentSort", Row::Int, 0, nullptr},
    {"General", "PreviousSort", Row::Int, 32767, nullptr},
    {"General", "ShowMainToolBar", Row::Bool, 1, nullptr},
    {"General", "ShowStatusBar", Row::Bool, 1, nullptr},
    {"General", "ShowDocumentToolBar", Row::Bool, 1, nullptr},
    {"General", "ShowHexToolBar", Row::Bool, 1, nullptr},
    {"General", "ShowImageToolBar", Row::Bool, 1, nullptr},
    {"General", "ShowInternetToolBar", Row::Bool, 1, nullptr},
    {"General", "ShowSourceCodeToolBar", Row::Bool, 1, nullptr},
    {"General", "Maximized", Row::Bool, 1, nullptr},
    {"General", "MainFormHeight", Row::Int, 430, nullptr},
    {"General", "MainFormWidth", Row::Int, 560, nullptr},
    {"General", "MainFormTop", Row::Int, 30, nullptr},
    {"General", "MainFormLeft", Row::Int, 30, nullptr},
    {"General", "Panel1", Row::Int, 356, nullptr},
    {"General", "t", Row::Int, 189, nullptr},
    {"General", "t1", Row::Int, 189, nullptr},
    {"General", "Panel3", Row::Int, 101, nullptr},
    {"General", "ExplorerFileContextMenu", Row::Bool, 1, nullptr},
    {"General", "ExplorerFolderContextMenu", Row::Bool, 1, nullptr},
    {"General", "SlideShowTimerValue", Row::Int, 5, nullptr},
    {"General", "SlideShowLastFilter", Row::Str, 0, "*.*"},
    {"General", "ReplaceTextMask", Row::Str, 0, "*.txt"},
    {"General", "DiskCopyDrive", Row::Removable, 0, nullptr},
    {"General", "DiskCopyMask", Row::Str, 0, "*.*"},
    {"General", "CompareFilesMGrid1Width", Row::Int, 313, nullptr},

    {"Show", "AllFiles", Row::Bool, 1, nullptr},
    {"Show", "StarDotStar", Row::Bool, 0, nullptr},
    {"Show", "Hex", Row::Bool, 0, nullptr},
    {"Show", "Zip", Row::Bool, 0, nullptr},
    {"Show", "Image", Row::Bool, 0, nullptr},
    {"Show", "Internet", Row::Bool, 0, nullptr},
    {"Show", "Document", Row::Bool, 0, nullptr},
    {"Show", "Multimedia", Row::Bool, 0, nullptr},
    {"Show", "SourceCode", Row::Bool, 0, nullptr},
    {"Show", "SpreadSheet", Row::Bool, 0, nullptr},
    {"Show", "StarDotStarCaption", Row::Str, 0, "*.*"},

    {"Preview", "NoPreview", Row::Bool, 0, nullptr},
    {"Preview", "Hex", Row::Bool, 1, nullptr},
    {"Preview", "Zip", Row::Bool, 1, nullptr},
    {"Preview", "Image", Row::Bool, 1, nullptr},
    {"Preview", "Internet", Row::Bool, 1, nullptr},
    {"Preview", "Document", Row::Bool, 1, nullptr},
    {"Preview", "Multimedia", Row::Bool, 1, nullptr},
    {"Preview", "SourceCode", Row::Bool, 0, nullptr},
    {"Preview", "SpreadSheet", Row::Bool, 1, nullptr},
    {"Preview", "MultipleInstances", Row::Bool, 1, nullptr},

    {"BackFolder", "Count", Row::Int, 0, nullptr},
    {"PreviewList", "Count", Row::Int, 0, nullptr},
    {"FindReplace", "FindCount", Row::Int, 0, nullptr},
    {"FindReplace", "ReplaceCount", Row::Int, 0, nullptr},
};

// Other windows' keys, written after the filter lists.
constexpr Row kWindowRows[] = {
    {"Thumbview", "Height", Row::Int, 395, nullptr},
    {"Thumbview", "Width", Row::Int, 330, nullptr},
    {"Thumbview", "Left", Row::Int, 7, nullptr},
    {"Thumbview", "Top", Row::Int, 33, nullptr},
    {"Thumbview", "Edit1", Row::Int, 50, nullptr},
    {"Thumbview", "Maximized", Row::Bool, 0, nullptr},
    {"FindFile\\Folder", "Count", Row::Int, 0, nullptr},
    {"FindFile\\Criteria", "Count", Row::Int, 0, nullptr},
    {"SearchText", "Height", Row::Int, 436, nullptr},
    {"SearchText", "Left", Row::Int, 4, nullptr},
    {"SearchText", "Top", Row::Int, 13, nullptr},
    {"SearchText\\Location", "Count", Row::Int, 0, nullptr},
    {"SearchText\\Text", "Count", Row::Int, 0, nullptr},
    {"SearchText\\Mask", "Count", Row::Int, 0, nullptr},
    {"Calculator", "Height", Row::Int, 329, nullptr},
    {"Calculator", "Width", Row::Int, 377, nullptr},
    {"Calculator", "Left", Row::Int, 151, nullptr},
    {"Calculator", "Top", Row::Int, 69, nullptr},
    {"Calculator", "Maximized", Row::Bool, 0, nullptr},
    {"Calculator", "LastWindow", Row::Int, 1, nullptr},
    {"Calculator", "Count", Row::Int, 3, nullptr},
    {"Calculator", "Item0", Row::Str, 0, "2+2"},
    {"Calculator", "Item1", Row::Str, 0, "78/973/12*34*(((3+(56-34)+45)*0.4545)/PI)"},
    {"Calculator", "Item2", Row::Str, 0, "MP(34.454)*SP(23,55)/(100/34*((23)*(3*34)/0.33434)+LOG10(34))"},
    {"Calculator", "Item3", Row::Str, 0,
     "(((8913454+4543)+SINH(4)+SINR(0.343))*(23/54543/22/34.454))+((((23*34.4545)/PI)/ROOT(3,5)*COSECH(23.9864))*SQRT(345))"},
    {"Archive", "ListView", Row::Int, 3, nullptr},
    {"Archive", "Preview", Row::Bool, 1, nullptr},
    {"Archive", "BlankDirs", Row::Bool, 1, nullptr},
    {"Archive", "ElapsedTime", Row::Bool, 0, nullptr},
    {"Archive", "CurrentSort", Row::Int, 0, nullptr},
    {"Archive", "PreviousSort", Row::Int, 32767, nullptr},
    {"Archive", "DeleteFilesMask", Row::Str, 0, ""},
    {"Archive", "ExtractFilesMask", Row::Str, 0, ""},
    {"ArchiveFindFile", "Height", Row::Int, 397, nullptr},
    {"ArchiveFindFile", "Left", Row::Int, 2, nullptr},
    {"ArchiveFindFile", "Top", Row::Int, 30, nullptr},
    {"ArchiveFindFile\\Criteria", "Count", Row::Int, 0, nullptr},
    {"ArchiveFindFile\\LookIn", "Count", Row::Int, 0, nullptr},
    {"ArchiveSearchText", "Height", Row::Int, 436, nullptr},
    {"ArchiveSearchText", "Left", Row::Int, 4, nullptr},
    {"ArchiveSearchText", "Top", Row::Int, 13, nullptr},
    {"ArchiveSearchText\\Location", "Count", Row::Int, 0, nullptr},
    {"ArchiveSearchText\\Text", "Count", Row::Int, 0, nullptr},
    {"ArchiveSearchText\\Mask", "Count", Row::Int, 0, nullptr},
    {"WebColor", "Panel", Row::Int, 11047333, nullptr},
    {"WebColor", "Background", Row::Int, 11047333, nullptr},
    {"WebColor", "Text", Row::Int, 16777185, nullptr},
    {"WebColor", "NewLink", Row::Int, 4849663, nullptr},
    {"WebColor", "VisitedLink", Row::Int, 16763955, nullptr},
    {"WebColor", "ActiveLink", Row::Int, 9758208, nullptr},
    {"WebColor", "Index", Row::Int, 0, nullptr},
    {"WebColor", "ViewHomePage", Row::Bool, 0, nullptr},
    {"Hex", "ASCIItoANSI", Row::Bool, 0, nullptr},
    {"Hex", "LineSize", Row::Int, 16, nullptr},
    {"Hex", "ColumnWidth", Row::Int, 2, nullptr},
    {"Hex", "OffsetDisplay", Row::Int, 0, nullptr},
    {"CompareFolder", "Top", Row::Int, 15, nullptr},
    {"CompareFolder", "Left", Row::Int, 2, nullptr},
    {"CompareFolder", "Height", Row::Int, 426, nullptr},
};

// Converts a row to a key, name and value. Drive, Temp, Removable and DocFont are resolved here on
// every call, so they reflect the home folder, temporary folder and mounts at the time of the
// read.
TSettingDefault toDefault(const Row &r) {
  TSettingDefault d{QLatin1String(r.key), QLatin1String(r.name), {}};
  switch (r.kind) {
  case Row::Bool:
  case Row::Int:
    d.value = RegistryValue::fromDWord(quint32(r.number));
    break;
  case Row::Str:
    d.value = RegistryValue::fromString(QString::fromUtf8(r.text));
    break;
  case Row::Drive:
    d.value = RegistryValue::fromString(DefaultDriveFolder());
    break;
  case Row::Temp:
    d.value = RegistryValue::fromString(DefaultTempDir());
    break;
  case Row::Removable:
    d.value = RegistryValue::fromString(DefaultRemovableDrive());
    break;
  case Row::DocFont:
    d.value = RegistryValue::fromString(DefaultDocFontName());
    break;
  }
  return d;
}

// Key and value names match case-insensitively, so "general\loadonstartup" finds the General
// LoadOnStartUp row.
bool sameName(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

} // namespace

QString DefaultDriveFolder() {
  QString home = QDir::homePath();
  // The slash is added only when missing, e.g. "/root" becomes "/root/" while "/" stays "/".
  if (!home.endsWith(QLatin1Char('/')))
    home += QLatin1Char('/');
  return home;
}

QString DefaultTempDir() {
  QString tmp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  // Strips trailing slashes but keeps a lone "/", e.g. "/tmp/" becomes "/tmp", giving
  // "/tmp/tarnwick-" plus the user name; a root of "/" gives "//tarnwick-" plus the name.
  while (tmp.size() > 1 && tmp.endsWith(QLatin1Char('/')))
    tmp.chop(1);
  return tmp + QStringLiteral("/tarnwick-") + userName();
}

QString DefaultRemovableDrive() { return platform::FirstRemovableMount(); }

QString DefaultDocFontName() { return QStringLiteral("Monospace"); }

// Built once and kept. The order is the creation order, and it includes keys that hold no row
// values, such as the plain "Filter" parent, so those still exist after the first run.
const QStringList &FirstRunKeys() {
  static const QStringList keys{
      "General",           "BackFolder",        "PreviewList",          "Preview",
      "Show",              "Thumbview",         "FindFile\\Folder",     "FindFile\\Criteria",
      "SearchText",        "SearchText\\Location", "SearchText\\Text",  "SearchText\\Mask",
      "Calculator",        "Filter",            "Filter\\Document",     "Filter\\Image",
      "Filter\\Internet",  "Filter\\Multimedia", "Filter\\Zip",         "Filter\\SpreadSheet",
      "WebColor",          "Hex",               "Archive",              "ArchiveFindFile",
      "ArchiveFindFile\\Criteria", "ArchiveFindFile\\LookIn", "ArchiveSearchText",
      "ArchiveSearchText\\Location", "ArchiveSearchText\\Text", "ArchiveSearchText\\Mask",
      "CompareFolder"};
  return keys;
}

// Lists kRows then kWindowRows back to back; unlike WriteFirstRunDefaults, no filter values sit
// between them, because filter lists are left out here.
std::vector<TSettingDefault> FirstRunValues() {
  std::vector<TSettingDefault> out;
  for (const Row &r : kRows)
    out.push_back(toDefault(r));
  for (const Row &r : kWindowRows)
    out.push_back(toDefault(r));
  return out;
}

// The two row tables are searched first and the first matching row wins. Only when neither matches
// are the filter lists built and searched, so a table row shadows any filter value of the same key
// and name.
std::optional<RegistryValue> FirstRunDefault(const QString &key, const QString &name) {
  for (std::span<const Row> table : {std::span<const Row>(kRows), std::span<const Row>(kWindowRows)})
    for (const Row &r : table)
      if (sameName(key, r.key) && sameName(name, r.name))
        return toDefault(r).value;
  const TFilters filters = DefaultFilters();
  for (int l = 0; l < FilterListCount; ++l) {
    const TFilterListInfo &info = FilterListInfo(TFilterList(l));
    // Each list lives under "Filter\" plus its info key; lists whose key does not match are
    // skipped.
    if (!sameName(key, (std::string("Filter\\") + info.key).c_str()))
      continue;
    if (sameName(name, "Count"))
      return RegistryValue::fromDWord(quint32(filters.lists[l].size()));
    // Entry names are 1-based: the prefix plus "1" returns the list's entry 0, and a number past
    // the list's size finds nothing.
    for (int n = 1; n <= filters.lists[l].size(); ++n)
      if (name.compare(QLatin1String(info.prefix) + QString::number(n), Qt::CaseInsensitive) == 0)
        return RegistryValue::fromString(filters.lists[l][n - 1]);
    // The source-code list's key also holds one value per language, named by LanguageName and
    // holding that language's default mask.
    if (l == flSourceCode)
      for (int g = 0; g < LanguageCount; ++g)
        if (name.compare(LanguageName(TLanguage(g)), Qt::CaseInsensitive) == 0)
          return RegistryValue::fromString(filters.masks[g]);
  }
  return std::nullopt;
}

// Every key in FirstRunKeys is created first, so keys with no values still appear. The write
// lambda creates its own key again, so a row's key need not be in that list.
void WriteFirstRunDefaults() {
  RegistryBatch batch;
  for (const QString &key : FirstRunKeys())
    CreateKey(HKEY_CURRENT_USER, SettingsKey(key));
  auto write = [](const TSettingDefault &d) {
    const QString key = SettingsKey(d.key);
    CreateKey(HKEY_CURRENT_USER, key);
    CurrentUserHive().setValue(key, d.name, d.value);
  };
  // Order matters for a reader of the tree: main rows first, then the filter lists, then the other
  // windows' rows.
  for (const Row &r : kRows)
    write(toDefault(r));
  WriteDefaultFilters();
  for (const Row &r : kWindowRows)
    write(toDefault(r));
}

// Only the General key is tested: a tree that has General but lacks other keys or values is left
// as it is, and its missing values are served by FirstRunDefault on read.
bool EnsureFirstRun() {
  if (KeyExists(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("General"))))
    return false;
  WriteFirstRunDefaults();
  return true;
}

} // namespace tarnwick::settings
