/*
 * Maps file extensions to preview categories, decides which file names the Show filter lets
 * through, and applies Show menu clicks to the Show state. CategoryOf searches the filter lists on
 * each call. TShowFilter instead copies the state and builds a lower-case extension table once in
 * its constructor, so Accepts only looks values up. ApplyShowMenuClick keeps All Files exclusive
 * with the other items, and SourceCodeListFromMasks rebuilds the Source Code list from the
 * language masks.
 */
#include "explorer/core/Categories.h"

#include "settings/NameHelpers.h"

namespace tarnwick::explorer {

using settings::TFilterList;
using settings::TFilters;
using settings::TShowState;

namespace {

struct TListCategory {
  TFilterList list;
  TPreviewCategory category;
};

// The lists in lookup order: the first that holds an extension decides its category.
constexpr TListCategory kLookupOrder[] = {
    {settings::flImage, pcImage},           {settings::flInternet, pcInternet},
    {settings::flWord, pcWord},             {settings::flMultimedia, pcMultimedia},
    {settings::flSpreadSheet, pcSpreadsheet}, {settings::flZip, pcArchive},
    {settings::flSourceCode, pcSourceCode}, {settings::flDocument, pcDocument},
};

// The languages in the order the Source Code list is rebuilt from their masks.
constexpr settings::TLanguage kRebuildOrder[] = {
    settings::lgC,    settings::lgHTML,   settings::lgJava, settings::lgPascal,
    settings::lgPerl, settings::lgPython, settings::lgSQL,  settings::lgVisualBasic,
};

// Gives the TShowState flag for a menu tag as a pointer to member. All Files, Custom and unknown
// tags give nullptr, and the caller handles the first two before calling this.
bool TShowState::*showItemFor(int tag) {
  switch (tag) {
  case tagStarDotStar: return &TShowState::StarDotStar;
  case tagShowHex: return &TShowState::Hex;
  case tagShowZip: return &TShowState::Zip;
  case tagShowImage: return &TShowState::Image;
  case tagShowInternet: return &TShowState::Internet;
  case tagShowDocument: return &TShowState::Document;
  case tagShowMultimedia: return &TShowState::Multimedia;
  case tagShowSpreadsheet: return &TShowState::SpreadSheet;
  case tagShowSourceCode: return &TShowState::SourceCode;
  default: return nullptr;
  }
}

// Clears every flag named in ShowValues except AllFiles.
void uncheckAllButAllFiles(TShowState &show) {
  for (const settings::TShowValue &v : settings::ShowValues)
    if (v.field != &TShowState::AllFiles)
      show.*v.field = false;
}

} // namespace

TPreviewCategory CategoryOf(const QString &extension, const TFilters &filters) {
  if (extension.isEmpty())
    return pcHex;
  for (const TListCategory &lc : kLookupOrder)
    if (filters.lists[lc.list].contains(extension, Qt::CaseInsensitive))
      return lc.category;
  return pcHex;
}

TShowFilter::TShowFilter(const TShowState &show, const TFilters &filters) : m_show(show) {
  // The lists are walked in reverse so that an earlier list inserts last and wins. For example, an
  // extension in both Image and Document ends as pcImage, the same result CategoryOf gives.
  for (auto lc = std::rbegin(kLookupOrder); lc != std::rend(kLookupOrder); ++lc)
    for (const QString &extension : filters.lists[lc->list])
      m_categories.insert(extension.toLower(), lc->category);
  settings::ParseMaskExtensions(show.StarDotStarCaption, m_extensionMask);
}

TPreviewCategory TShowFilter::categoryOf(const QString &extension) const {
  return m_categories.value(extension.toLower(), pcHex);
}

bool TShowFilter::categoryChecked(TPreviewCategory category) const {
  switch (category) {
  case pcHex: return m_show.Hex;
  case pcArchive: return m_show.Zip;
  case pcImage: return m_show.Image;
  case pcInternet: return m_show.Internet;
  case pcWord:
  // Word files have no item of their own and follow Document.
  case pcDocument: return m_show.Document;
  case pcMultimedia: return m_show.Multimedia;
  case pcSpreadsheet: return m_show.SpreadSheet;
  case pcSourceCode: return m_show.SourceCode;
  }
  return false;
}

// ParseMaskExtensions gives lower-case entries, or the single entry "*.*" for a mask that
// names it anywhere.
bool TShowFilter::inCustomMask(const QString &extension) const {
  // A mask holding "*.*" accepts every extension, including none.
  if (m_extensionMask == QStringList{QStringLiteral("*.*")})
    return true;
  return !extension.isEmpty() && m_extensionMask.contains(extension, Qt::CaseInsensitive);
}

bool TShowFilter::Accepts(const QString &fileName, bool findResultsMode) const {
  // The "*.*" item only bypasses the extension check when its caption is exactly "*.*".
  if (m_show.AllFiles || (m_show.StarDotStar && m_show.StarDotStarCaption == QLatin1String("*.*")))
    return true;
  const QString extension = ExtensionOf(fileName);
  if (categoryChecked(categoryOf(extension)))
    return true;
  // The custom mask is ignored in find results mode, so there only the category items count.
  return m_show.StarDotStar && !findResultsMode && inCustomMask(extension);
}

bool ApplyShowMenuClick(TShowState &show, int tag, const std::optional<QString> &customAnswer) {
  if (tag == tagAllFiles) {
    show.AllFiles = !show.AllFiles;
    // Turning All Files off leaves every other item cleared as well.
    if (show.AllFiles)
      uncheckAllButAllFiles(show);
    return true;
  }
  if (tag == tagCustom) {
    // A cancelled dialog changes nothing and asks for no refresh.
    if (!customAnswer)
      return false;
    show.StarDotStarCaption = *customAnswer;
    show.StarDotStar = true;
    show.AllFiles = false;
    return true;
  }
  bool TShowState::*item = showItemFor(tag);
  if (!item)
    return false;
  show.*item = !(show.*item);
  // Unchecking an item leaves AllFiles as it was, so unchecking the last item shows no files.
  if (show.*item)
    show.AllFiles = false;
  return true;
}

QStringList SourceCodeListFromMasks(const std::array<QString, settings::LanguageCount> &masks) {
  QStringList out, entries;
  for (const settings::TLanguage language : kRebuildOrder) {
    settings::ParseCriteria(masks[language], entries);
    for (const QString &entry : entries) {
      const QString extension = entry.toLower();
      // Entries of one character or less are dropped, and duplicates keep the position of their
      // first occurrence.
      if (extension.size() > 1 && !out.contains(extension))
        out << extension;
    }
  }
  return out;
}

} // namespace tarnwick::explorer
