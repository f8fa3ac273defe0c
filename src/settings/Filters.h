#pragma once
// The eight category extension lists and the source-code language masks, as stored
// under SettingsRoot\Filter.

#include <QString>
#include <QStringList>
#include <array>

namespace tarnwick::settings {

enum TFilterList { flDocument, flWord, flImage, flInternet, flMultimedia, flZip, flSpreadSheet, flSourceCode };
constexpr int FilterListCount = 8;

struct TFilterListInfo {
  const char *key;    // subkey of Filter
  const char *prefix; // value name prefix: "d" + n
};
const TFilterListInfo &FilterListInfo(TFilterList list);

enum TLanguage { lgC, lgPascal, lgVisualBasic, lgJava, lgPython, lgSQL, lgHTML, lgPerl };
constexpr int LanguageCount = 8;
// "C", "Pascal", "Visual Basic", ...: the value names under Filter\SourceCode.
QString LanguageName(TLanguage language);

struct TFilters {
  std::array<QStringList, FilterListCount> lists; // ".txt", ...
  std::array<QString, LanguageCount> masks;       // "*.c;*.cpp;..."
};

// First-run contents, in registry order.
TFilters DefaultFilters();

// Reads the lists ("Count", -1 when the key is missing, gives an empty list) and the masks.
TFilters LoadFilters();
// Writes "Count" and the entries in lower case (stale higher values stay), then the masks
// in lower case.
void SaveFilters(const TFilters &filters);
// Writes the first-run lists as they are (".gZip" keeps its capitals) and the masks.
void WriteDefaultFilters();

} // namespace tarnwick::settings
