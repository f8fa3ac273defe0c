/*
 * Turns the "," or ";" separated text the user types into lists of extensions or names, and tests
 * file names against Windows-style masks. ParseCriteria picks extensions or whole names from a
 * leading "*". extensionSegments pulls the ".ext" pieces out of the text. MatchesMask case-folds
 * both sides and tries a plain wildcard match, then the "x.*" and "x." forms. MatchesMaskList
 * splits a list the same way ParseCriteria does and stops at the first mask that matches.
 */
#include "settings/NameHelpers.h"

#include "platform/Mounts.h"

namespace tarnwick::settings {

namespace {

bool isSeparator(QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(';'); }

// Every "." starts a segment that runs to the next separator; every separator and the end
// of the text add the segment collected last (again, when no "." came since).
QStringList extensionSegments(const QString &text) {
  QStringList out;
  QString segment;
  bool have = false, inSegment = false;
  for (const QChar c : text) {
    if (c == QLatin1Char('.')) {
      segment = c;
      have = inSegment = true;
    } else if (isSeparator(c)) {
      if (have)
        out << segment.trimmed();
      inSegment = false;
    } else if (inSegment) {
      segment += c;
    }
  }
  if (have)
    out << segment.trimmed();
  return out;
}

// Plain wildcard match on case-folded text: "*" any run, "?" one character.
bool wildcard(const QString &name, const QString &mask) {
  qsizetype n = 0, m = 0, starM = -1, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == QLatin1Char('*')) {
      starM = m++;
      starN = n;
    } else if (m < mask.size() && (mask[m] == QLatin1Char('?') || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (starM >= 0) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  // Stars left at the end of the mask match the empty rest of the name.
  while (m < mask.size() && mask[m] == QLatin1Char('*'))
    ++m;
  return m == mask.size();
}

} // namespace

// Only a leading "*" selects extensions. "readme.txt;*.doc" is read as names and gives
// "README.TXT" and "*.DOC".
TCriteriaKind ParseCriteria(const QString &text, QStringList &list) {
  list.clear();
  if (text.startsWith(QLatin1Char('*'))) {
    for (const QString &s : extensionSegments(text))
      list << s.toUpper();
    return TCriteriaKind::Extensions;
  }
  qsizetype start = 0;
  // The pass at i == size acts as a final separator and flushes the last piece. Empty pieces, as
  // in ";;", are dropped.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !isSeparator(text[i]))
      continue;
    const QString piece = text.mid(start, i - start).trimmed();
    if (!piece.isEmpty())
      list << piece.toUpper();
    start = i + 1;
  }
  return TCriteriaKind::Names;
}

void ParseMaskExtensions(const QString &text, QStringList &list) {
  list.clear();
  // "*.*" anywhere wins over the other entries: "*.bmp;*.*" gives only {"*.*"}.
  if (text.contains(QLatin1String("*.*"))) {
    list << QStringLiteral("*.*");
    return;
  }
  for (const QString &s : extensionSegments(text))
    list << s.toLower();
}

void ListLogicalDrives(QStringList &list) {
  list.clear();
  for (const platform::MountPoint &m : platform::ListMountPoints())
    list << m.path;
}

bool MatchesMask(const QString &name, const QString &mask) {
  const QString n = name.toCaseFolded();
  const QString m = mask.trimmed().toCaseFolded();
  if (m.isEmpty())
    return false;
  if (wildcard(n, m))
    return true;
  // "readme" fails "*.*", because the mask needs a dot, but it matches the chopped "*". That is
  // how "*.*" covers names without an extension.
  if (m.endsWith(QLatin1String(".*")) && wildcard(n, m.chopped(2)))
    return true;
  // The size check keeps a lone "." from becoming an empty mask. The ".." check leaves "x.." to
  // the literal match above.
  if (m.size() > 1 && m.endsWith(QLatin1Char('.')) && !m.endsWith(QLatin1String("..")) &&
      !n.contains(QLatin1Char('.')))
    return wildcard(n, m.chopped(1));
  return false;
}

bool MatchesMaskList(const QString &name, const QString &masks) {
  qsizetype start = 0;
  for (qsizetype i = 0; i <= masks.size(); ++i) {
    if (i < masks.size() && !isSeparator(masks[i]))
      continue;
    const QString mask = masks.mid(start, i - start).trimmed();
    if (!mask.isEmpty() && MatchesMask(name, mask))
      return true;
    start = i + 1;
  }
  return false;
}

} // namespace tarnwick::settings
