/*
 * Stores the eight extension lists and the per-language masks in the registry, each list under its
 * own key below SettingsKey("Filter\\..."). A list is kept as a "Count" value plus entries named
 * by a one-letter prefix and a number from 1. The masks are separate string values, named after
 * their languages, in the same key as the SourceCode list. Loading reads every list and falls back
 * to DefaultFilters only for missing masks. Saving and writing defaults both run inside one
 * RegistryBatch, so the hive is written once.
 */
#include "settings/Filters.h"

#include "settings/Registry.h"

#include <algorithm>

namespace tarnwick::settings {

namespace {

// Indexed by TFilterList, so the order must follow the enum: flWord gives key "Word" and entries
// "w1", "w2", and so on.
constexpr std::array<TFilterListInfo, FilterListCount> kLists{{
    {"Document", "d"},
    {"Word", "w"},
    {"Image", "I"},
    {"Internet", "n"},
    {"Multimedia", "m"},
    {"Zip", "z"},
    {"SpreadSheet", "s"},
    {"SourceCode", "c"},
}};

// Indexed by TLanguage, and each name is a value name under Filter\SourceCode. Renaming one leaves
// the mask stored under the old name unread.
constexpr std::array<const char *, LanguageCount> kLanguages{
    "C", "Pascal", "Visual Basic", "Java", "Python", "SQL", "HTML", "Perl"};

QString listKey(TFilterList list) { return SettingsKey(QStringLiteral("Filter\\") + QLatin1String(kLists[list].key)); }

// Numbers start at 1, so (flDocument, 3) gives "d3".
QString entryName(TFilterList list, int n) { return QLatin1String(kLists[list].prefix) + QString::number(n); }

// "Count" is written before the entries. Entries above the new count, left from a longer earlier
// list, are not deleted. LoadFilters never reaches them, because it stops at "Count".
void writeList(TFilterList list, const QStringList &entries, bool lowerCase) {
  const QString key = listKey(list);
  WriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("Count"), true, int(entries.size()));
  for (int n = 1; n <= entries.size(); ++n)
    WriteString(HKEY_CURRENT_USER, key, entryName(list, n), true,
                lowerCase ? entries[n - 1].toLower() : entries[n - 1]);
}

// The mask values share the SourceCode key with the "c1", "c2"... list entries. They are told
// apart only by their names.
void writeMasks(const TFilters &f, bool lowerCase) {
  const QString key = listKey(flSourceCode);
  for (int l = 0; l < LanguageCount; ++l)
    WriteString(HKEY_CURRENT_USER, key, LanguageName(TLanguage(l)), true,
                lowerCase ? f.masks[l].toLower() : f.masks[l]);
}

} // namespace

const TFilterListInfo &FilterListInfo(TFilterList list) { return kLists[list]; }

QString LanguageName(TLanguage language) { return QLatin1String(kLanguages[language]); }

// The masks cover the same source extensions as the SourceCode list, but grouped by language. A
// change to one may need the same change in the other.
TFilters DefaultFilters() {
  TFilters f;
  f.lists[flDocument] = QStringList{
      ".rtf", ".txt", ".wri", ".vbw", ".log", ".ini", ".inf", ".reg", ".ctl", ".cfg", ".gen", ".msg",
      ".diz", ".mak", ".inc", ".tem", ".rw",  ".err", ".td",  ".scp", ".hpj", ".tmp", ".bk",  ".old",
      ".drs", ".nu",  ".nbw", ".prv", ".bak", ".bat", ".nvw", ".cnt", ".rc",  ".odl", ".dof", ".calc"};
  f.lists[flWord] = QStringList{".doc"};
  f.lists[flImage] = QStringList{".bmp", ".gif", ".jpg", ".jpeg", ".emf", ".wmf",
                                 ".tif", ".pcx", ".tiff", ".ico", ".png"};
  f.lists[flInternet] = QStringList{".html", ".htm", ".shtml", ".shtm", ".asp", ".idc", ".cgi"};
  f.lists[flMultimedia] = QStringList{".avi", ".wav", ".au", ".mpg", ".mpeg", ".mid", ".rmi", ".aif"};
  f.lists[flZip] = QStringList{".ace", ".arc", ".arj", ".bh",  ".cab", ".enc", ".gz",  ".gZip", ".jar",
                               ".lha", ".lzh", ".rar", ".tar", ".uue", ".xxe", ".z",   ".zip",  ".zoo"};
  f.lists[flSpreadSheet] = QStringList{".xls", ".xlk", ".xlw", ".xlt"};
  f.lists[flSourceCode] = QStringList{
      ".pyw", ".sql", ".bas", ".vbp", ".dpr", ".pas", ".java", ".cpp", ".h",   ".asm",
      ".def", ".frm", ".c",   ".js",  ".py",  ".css", ".cls",  ".vbs", ".dob", ".tcl",
      ".html", ".htm", ".shtml", ".shtm", ".asp", ".idc", ".pl", ".hpp", ".dpk", ".cgi"};
  f.masks[lgC] = QStringLiteral("*.c;*.cpp;*.def;*.h;*.hpp");
  f.masks[lgPascal] = QStringLiteral("*.asm;*.dof;*.dpk;*.dpr;*.pas");
  f.masks[lgVisualBasic] = QStringLiteral("*.bas;*.cls;*.dob;*.frm;*.vbp;*.vbs");
  f.masks[lgJava] = QStringLiteral("*.java;*.js");
  f.masks[lgPython] = QStringLiteral("*.py;*.pyw;*.tcl");
  f.masks[lgSQL] = QStringLiteral("*.sql");
  f.masks[lgHTML] = QStringLiteral("*.asp;*.cgi;*.css;*.idc;*.htm;*.html;*.shtm;*.shtml");
  f.masks[lgPerl] = QStringLiteral("*.pl");
  return f;
}

// When a key is missing, ReadInteger gives -1 and there are no value names, so the count is at
// most 0 and the list stays empty. The bound also counts "Count" itself. With Count 5 and only
// d1..d3 present there are 4 names, so d1..d4 are tried and the missing d4 is skipped.
TFilters LoadFilters() {
  TFilters f;
  for (int l = 0; l < FilterListCount; ++l) {
    const auto list = TFilterList(l);
    const QString key = listKey(list);
    // A hand-edited "Count" larger than the key cannot make the read run on.
    const int count = std::min<qsizetype>(ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("Count")),
                                          ReadValueNames(HKEY_CURRENT_USER, key).size());
    for (int n = 1; n <= count; ++n) {
      // Gaps and empty entries are dropped. Stored positions are not kept, so a reload after a
      // save renumbers the list from 1.
      if (!ValueExists(HKEY_CURRENT_USER, key, entryName(list, n)))
        continue;
      const QString entry = ReadString(HKEY_CURRENT_USER, key, entryName(list, n));
      if (!entry.isEmpty())
        f.lists[l] << entry;
    }
  }
  // Only a missing mask value takes the default. A value that is stored but empty stays empty.
  const QString key = listKey(flSourceCode);
  const TFilters defaults = DefaultFilters();
  for (int l = 0; l < LanguageCount; ++l) {
    const QString name = LanguageName(TLanguage(l));
    f.masks[l] = ValueExists(HKEY_CURRENT_USER, key, name) ? ReadString(HKEY_CURRENT_USER, key, name)
                                                           : defaults.masks[l];
  }
  return f;
}

void SaveFilters(const TFilters &filters) {
  // The batch ends when this function returns, so the lists and masks reach the hive file in one
  // write.
  RegistryBatch batch;
  for (int l = 0; l < FilterListCount; ++l)
    writeList(TFilterList(l), filters.lists[l], true);
  writeMasks(filters, true);
}

void WriteDefaultFilters() {
  // This takes the same batched path as SaveFilters, but without lower-casing.
  RegistryBatch batch;
  const TFilters f = DefaultFilters();
  for (int l = 0; l < FilterListCount; ++l)
    writeList(TFilterList(l), f.lists[l], false);
  writeMasks(f, false);
}

} // namespace tarnwick::settings
