#pragma once
// Turning what the user types into lists that file names are tested against.

#include <QString>
#include <QStringList>

namespace tarnwick::settings {

enum class TCriteriaKind { Extensions, Names };

// "*.txt;*.doc" -> {".TXT", ".DOC"}, Extensions; "readme.txt, notes.doc" -> {"README.TXT",
// "NOTES.DOC"}, Names. Clears `list` first.
TCriteriaKind ParseCriteria(const QString &text, QStringList &list);

// "*.bmp;*.jpg" -> {".bmp", ".jpg"}; any "*.*" -> {"*.*"}. Clears `list` first.
void ParseMaskExtensions(const QString &text, QStringList &list);

// The roots of the mounted drives: "/" first, then the user-visible mount points in path
// order, each with a trailing "/". Clears `list` first.
void ListLogicalDrives(QStringList &list);

// Windows-style mask test, ignoring case: "*" any run, "?" one character; "x.*" also
// matches "x" and so "*.*" matches every name; "*." matches names without a dot.
bool MatchesMask(const QString &name, const QString &mask);
// True when `name` matches any mask of a ";" or "," separated list (blanks around masks
// are ignored); an empty list matches nothing.
bool MatchesMaskList(const QString &name, const QString &masks);

} // namespace tarnwick::settings
