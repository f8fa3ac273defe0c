#pragma once
// The source window's highlighters: their order, registry sections and how a file name
// chooses one.

#include "settings/Filters.h"

#include <QString>

namespace tarnwick::source {

// The editor's language setting, in its ordinal order.
enum THighlighter { hlNone, hlPascal, hlCBuilder, hlSql, hlPython, hlJava, hlVB, hlHtml, hlPerl };
constexpr int HighlighterCount = 9;

// "None", "Pascal", "CBuilder", "Sql", "Python", "Java", "VB", "Html", "Perl".
QString HighlighterSection(THighlighter highlighter);

// The first choice made when a window is created: the lower-cased extension (with its dot)
// as a substring of the lists, in the order C, Visual Basic, Java, Python, SQL, HTML, Perl,
// Pascal; none when no list holds it.
THighlighter FirstHighlighter(const QString &fileName, const settings::TFilters &filters);

// The choice that stays: HTML when the extension belongs to the Internet category, else none;
// then, with highlighting on, the first highlighter in ordinal order whose masks match.
THighlighter ChooseHighlighter(const QString &fileName, const settings::TFilters &filters, bool syntaxHighlighting);

} // namespace tarnwick::source
