#pragma once
// File categories by extension, the Show filter of the file lists and the Show menu rules.

#include "settings/Filters.h"
#include "settings/Settings.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tarnwick::explorer {

enum TPreviewCategory { pcImage = 1, pcInternet, pcWord, pcMultimedia, pcSpreadsheet, pcDocument, pcHex, pcArchive, pcSourceCode };

// The extension of a file name, lower case, dot included; "" when none (defined with the
// folder listing, FileListing.h).
QString ExtensionOf(const QString &fileName);

// The first list holding the extension, ignoring case, in the order Image, Internet, Word,
// Multimedia, Spreadsheet, Archive, Source Code, Document; pcHex when none does (and for "").
TPreviewCategory CategoryOf(const QString &extension, const settings::TFilters &filters);

// The Show filter of the file lists.
class TShowFilter {
public:
  TShowFilter(const settings::TShowState &show, const settings::TFilters &filters);
  bool Accepts(const QString &fileName, bool findResultsMode) const;

private:
  TPreviewCategory categoryOf(const QString &extension) const;
  bool categoryChecked(TPreviewCategory category) const;
  bool inCustomMask(const QString &extension) const;

  settings::TShowState m_show;
  QHash<QString, TPreviewCategory> m_categories; // lower-case extension -> first category
  QStringList m_extensionMask;                   // ParseMaskExtensions of the "*.*" caption
};

// Show menu tags.
enum : int {
  tagAllFiles = 80, tagCustom = 81, tagStarDotStar = 82, tagShowHex = 83, tagShowZip = 84, tagShowImage = 85,
  tagShowInternet = 86, tagShowDocument = 87, tagShowMultimedia = 88, tagShowSpreadsheet = 89,
  tagShowSourceCode = 871
};

// Show menu clicks by Tag (80 All Files, 81 Custom..., 82 the "*.*" item, 83..89 and 871):
// applies the toggling rules to the state; for 81 `customAnswer` is the confirmed text
// (std::nullopt = cancelled: nothing happens). Returns true when the lists must be refreshed.
bool ApplyShowMenuClick(settings::TShowState &show, int tag, const std::optional<QString> &customAnswer = std::nullopt);

// The Source Code extension list from the eight masks (order C, HTML, Java, Pascal, Perl,
// Python, SQL, Visual Basic, each parsed with ParseCriteria): entries longer than one
// character, lower case, no duplicates.
QStringList SourceCodeListFromMasks(const std::array<QString, settings::LanguageCount> &masks);

} // namespace tarnwick::explorer
