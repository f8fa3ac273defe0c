/*
 * Picks the highlighter for a file name from the main window's filter settings and names the
 * registry section of each highlighter. FirstHighlighter compares the lowercased extension with
 * the language mask texts. ChooseHighlighter matches the whole name against each mask list and
 * falls back to HTML for the Internet category.
 */
#include "previews/source/core/SourceLanguages.h"

#include "settings/NameHelpers.h"

#include <QFileInfo>

namespace tarnwick::source {

using settings::TLanguage;

namespace {

// The language list each highlighter matches with (none has none).
constexpr std::pair<THighlighter, TLanguage> kLanguageOf[] = {
    {hlPascal, settings::lgPascal}, {hlCBuilder, settings::lgC},       {hlSql, settings::lgSQL},
    {hlPython, settings::lgPython}, {hlJava, settings::lgJava},        {hlVB, settings::lgVisualBasic},
    {hlHtml, settings::lgHTML},     {hlPerl, settings::lgPerl}};

// Keeps the dot: "Main.CPP" gives ".cpp". A name without a dot, or whose only dot is first like
// ".profile", gives an empty string.
QString LowerExtension(const QString &fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? QString() : name.mid(dot).toLower();
}

THighlighter HighlighterOf(TLanguage language) {
  for (const auto &[h, l] : kLanguageOf)
    if (l == language)
      return h;
  return hlNone;
}

} // namespace

// Indexed by the enum value, so the names must stay in THighlighter order.
QString HighlighterSection(THighlighter highlighter) {
  static const char *const names[HighlighterCount] = {"None", "Pascal", "CBuilder", "Sql", "Python",
                                                       "Java", "VB",     "Html",     "Perl"};
  return QLatin1String(names[highlighter]);
}

THighlighter FirstHighlighter(const QString &fileName, const settings::TFilters &filters) {
  const QString ext = LowerExtension(fileName);
  if (ext.isEmpty())
    return hlNone;
  // The first language in this order whose lowercased mask text contains the extension as a
  // substring wins.
  for (TLanguage l : {settings::lgC, settings::lgVisualBasic, settings::lgJava, settings::lgPython, settings::lgSQL,
                      settings::lgHTML, settings::lgPerl, settings::lgPascal})
    if (filters.masks[l].toLower().contains(ext))
      return HighlighterOf(l);
  return hlNone;
}

THighlighter ChooseHighlighter(const QString &fileName, const settings::TFilters &filters, bool syntaxHighlighting) {
  const QString ext = LowerExtension(fileName);
  // Internet category: in the Internet list and not taken first by the Image list.
  const bool internet = !ext.isEmpty() && filters.lists[settings::flInternet].contains(ext, Qt::CaseInsensitive) &&
                        !filters.lists[settings::flImage].contains(ext, Qt::CaseInsensitive);
  // With highlighting off, only the Internet category still gets HTML. Otherwise the first entry
  // of kLanguageOf whose mask list matches the whole name wins, starting with Pascal.
  THighlighter chosen = internet ? hlHtml : hlNone;
  if (!syntaxHighlighting)
    return chosen;
  const QString name = QFileInfo(fileName).fileName();
  for (const auto &[h, l] : kLanguageOf)
    if (settings::MatchesMaskList(name, filters.masks[l]))
      return h;
  return chosen;
}

} // namespace tarnwick::source
