/*
 * Table-driven checks of the settings name helpers: sorting criteria text into extensions or
 * names, pulling extensions from a mask list, wildcard matching against one mask or a list, and
 * listing mount points. Each output list starts with a stale entry, so the cases also show that
 * the helpers clear it before filling it.
 */
#include "settings/NameHelpers.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace tarnwick::settings;

// Entries of the form "*.ext" make the result Extensions and keep only the last extension, in
// upper case, so "*.tar.gz" gives ".GZ". Anything else gives Names in upper case. ";" and "," both
// separate, and blanks around entries are ignored.
TEST(NameHelpers, ParseCriteria) {
  struct Case {
    const char *text;
    TCriteriaKind kind;
    QStringList list;
  } cases[] = {
      {"*.txt;*.doc", TCriteriaKind::Extensions, {".TXT", ".DOC"}},
      {"*.txt;;*.doc", TCriteriaKind::Extensions, {".TXT", ".TXT", ".DOC"}},
      {"*.txt,*.Doc", TCriteriaKind::Extensions, {".TXT", ".DOC"}},
      {"*.tar.gz", TCriteriaKind::Extensions, {".GZ"}},
      {"*.txt ; *.doc", TCriteriaKind::Extensions, {".TXT", ".DOC"}},
      {"*", TCriteriaKind::Extensions, {}},
      {"readme.txt, notes.doc", TCriteriaKind::Names, {"README.TXT", "NOTES.DOC"}},
      {"my file.txt;;other", TCriteriaKind::Names, {"MY FILE.TXT", "OTHER"}},
      {"", TCriteriaKind::Names, {}},
      {" , ; ", TCriteriaKind::Names, {}},
  };
  for (const Case &c : cases) {
    QStringList list{QStringLiteral("stale")};
    EXPECT_EQ(ParseCriteria(QString::fromUtf8(c.text), list), c.kind) << c.text;
    EXPECT_EQ(list, c.list) << c.text;
  }
}

// A catch-all "*.*" anywhere replaces the whole list with just "*.*". Other extensions come back
// in lower case, and plain names give nothing.
TEST(NameHelpers, ParseMaskExtensions) {
  const std::pair<const char *, QStringList> cases[] = {
      {"*.bmp;*.jpg", {".bmp", ".jpg"}},
      {"*.BMP;*.*", {"*.*"}},
      {"*.*", {"*.*"}},
      {"readme", {}},
      {"", {}},
      {"*.txt;*.LOG", {".txt", ".log"}},
      {"*.txt;", {".txt", ".txt"}},
  };
  for (const auto &[text, expected] : cases) {
    QStringList list{QStringLiteral("stale")};
    ParseMaskExtensions(QString::fromUtf8(text), list);
    EXPECT_EQ(list, expected) << text;
  }
}

// Matching ignores case, also for non-ASCII letters. "*.*" matches names without a dot, "*."
// matches only names without an extension, "?" matches exactly one character, brackets are
// literal, and an empty mask matches nothing.
TEST(NameHelpers, MatchesMask) {
  struct Case {
    const char *name, *mask;
    bool match;
  } cases[] = {
      {"Makefile", "*.*", true},   {"a.txt", "*.*", true},       {".bashrc", "*.*", true},
      {"A.TXT", "*.txt", true},    {"a.txt.bak", "*.txt", false}, {"a.txtx", "*.txt", false},
      {"readme", "readme.*", true}, {"README.md", "readme.*", true}, {"readme2", "readme.*", false},
      {"noext", "*.", true},       {"has.ext", "*.", false},      {"a1.c", "a?.c", true},
      {"a.c", "a?.c", false},      {"photo[1].jpg", "photo[1].*", true}, {"x", "", false},
      {"ÄRGER.TXT", "ärger.txt", true}, {"aaa.b", "*a*a*.b", true}, {"ab", "*a*a*", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match) << c.name << " " << c.mask;
  EXPECT_TRUE(MatchesMaskList(QStringLiteral("notes.LOG"), QStringLiteral("*.txt; *.log")));
  EXPECT_FALSE(MatchesMaskList(QStringLiteral("notes.doc"), QStringLiteral("*.txt;*.log")));
  EXPECT_FALSE(MatchesMaskList(QStringLiteral("notes.doc"), QString()));
}

// The stale entry must be gone: the list starts at "/" and holds each mount point once, each
// ending in a slash.
TEST(NameHelpers, ListLogicalDrivesStartsAtTheRootAndEndsEachWithASlash) {
  QStringList drives{QStringLiteral("stale")};
  ListLogicalDrives(drives);
  ASSERT_FALSE(drives.isEmpty());
  EXPECT_EQ(drives.first(), QStringLiteral("/"));
  for (const QString &d : drives)
    EXPECT_TRUE(d.endsWith(QLatin1Char('/'))) << d.toStdString();
  EXPECT_EQ(drives.removeDuplicates(), 0);
}
