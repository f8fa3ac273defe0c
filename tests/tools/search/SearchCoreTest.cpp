/*
 * Tests the file-name side of search: TFindCriteria's pattern kinds and matching, RoundedKB, the
 * TFileSearch walk with its folder, file and finish callbacks, and TFindFilter's date, size and
 * attribute rules. The walk tests record the callbacks in order as "D folder" and "F path"
 * strings. Several checks run the same query through GNU find over the same tree. SetMTime gives
 * files fixed modification times so the date filters can be checked against calendar days.
 */
#include "SearchTree.h"
#include "TestSupport.h"
#include "tools/search/core/FileSearch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/time.h>

using namespace tarnwick::tools;
using tarnwick::test::Lines;
using tarnwick::test::RunTool;
using tarnwick::test::SearchTree;
using tarnwick::test::Tool;
using tarnwick::test::WriteRaw;

namespace {

TEST(FindCriteria, KindsAndNames) {
  // Each row gives the criteria text, the kind it should parse to, a name, whether that name is a
  // folder, and the expected result. Every expected match here ignores case. *.* rejects folders,
  // while the list and substring kinds accept them. AB*BC accepts abc.txt, so the prefix ab and
  // the suffix bc may share the b.
  struct Case {
    const char *criteria;
    TCriteriaKind kind;
    const char *name;
    bool folder, matches;
  } cases[] = {
      {"*.*", TCriteriaKind::AllFiles, "Makefile", false, true},
      {"*.*", TCriteriaKind::AllFiles, "folder.d", true, false},
      {"*.*", TCriteriaKind::AllFiles, ".bashrc", false, true},
      {"*.txt;*.doc", TCriteriaKind::ExtensionList, "Notes.DOC", false, true},
      {"*.txt;*.doc", TCriteriaKind::ExtensionList, "x.txt", true, true},
      {"*.txt;*.doc", TCriteriaKind::ExtensionList, "txt", false, false},
      {"*.bashrc", TCriteriaKind::ExtensionList, ".bashrc", false, true},
      {"AB*BC", TCriteriaKind::Wildcard, "abc.txt", false, true},
      {"AB*BC", TCriteriaKind::Wildcard, "abd.txt", false, false},
      {"a*.c", TCriteriaKind::Wildcard, "alpha.C", false, true},
      {"a*.c", TCriteriaKind::Wildcard, "alpha.h", false, false},
      {"*rc", TCriteriaKind::Wildcard, ".bashrc", false, false}, // the base of ".bashrc" is ""
      {"report", TCriteriaKind::Substring, "Old-REPORTS", true, true},
      {"report", TCriteriaKind::Substring, "repo", false, false},
      {"bash", TCriteriaKind::Substring, ".bashrc", false, true},
      {"readme.txt;license.txt", TCriteriaKind::NameList, "LICENSE.txt", false, true},
      {"readme.txt;license.txt", TCriteriaKind::NameList, "readme.txt.bak", false, false},
      {".bashrc", TCriteriaKind::NameList, ".BASHRC", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.criteria) + " / " + c.name);
    const TFindCriteria criteria(QString::fromLatin1(c.criteria));
    EXPECT_EQ(criteria.Kind(), c.kind);
    EXPECT_EQ(criteria.Matches(QString::fromLatin1(c.name), c.folder), c.matches);
  }
}

TEST(FindCriteria, KilobytesRoundHalfToEven) {
  // Half kilobytes round to the even neighbour: 512 is 0.5 KB and gives 0, 1536 is 1.5 and gives
  // 2, 2560 is 2.5 and gives 2, and 3584 is 3.5 and gives 4. 5 << 32 bytes checks that a value
  // beyond 32 bits divides exactly to 5 << 22 KB.
  const std::pair<qint64, qint64> cases[] = {{0, 0},    {512, 0},  {513, 1},  {1535, 1},
                                             {1536, 2}, {2560, 2}, {3584, 4}, {5LL << 32, 5LL << 22}};
  for (const auto &[bytes, kb] : cases)
    EXPECT_EQ(RoundedKB(bytes), kb) << bytes;
}

// lutimes sets the time of a symbolic link itself rather than its target. Access and modification
// times both get the same whole second.
void SetMTime(const QByteArray &path, const QDateTime &when) {
  const timeval times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
  ::lutimes(path.constData(), times);
}

// The walk tests read events as an ordered sequence, and finishes counts the OnFinish calls.
struct Walked {
  QList<QByteArray> events; // "D folder" or "F path"
  int finishes = 0;
  qsizetype Files() const {
    return std::count_if(events.begin(), events.end(), [](const QByteArray &e) { return e.startsWith("F "); });
  }
};

// Runs one search with the given mask and records its events. onEntry runs after each file event
// and receives the search, which lets a test stop it from inside a callback. Execute is expected
// to report success.
Walked Walk(const QByteArray &searchFile, bool recurse = true, const std::function<void(TFileSearch &)> &onEntry = {}) {
  Walked w;
  TFileSearch search;
  search.SearchFile = searchFile;
  search.RecurseSubFolders = recurse;
  search.OnChangeFolder = [&](const QByteArray &folder, const TFindRecord &) { w.events << "D " + folder; };
  search.OnFileFind = [&](const QByteArray &folder, const TFindRecord &e) {
    w.events << "F " + folder + e.name;
    if (onEntry)
      onEntry(search);
  };
  search.OnFinish = [&] { ++w.finishes; };
  EXPECT_TRUE(search.Execute());
  return w;
}

TEST(FileSearch, EntriesBeforeSubfoldersLinksNotFollowedAndOneFinish) {
  SearchTree t;
  const Walked w = Walk(t.root + "*.*");
  EXPECT_EQ(w.finishes, 1);
  ASSERT_FALSE(w.events.isEmpty());
  EXPECT_EQ(w.events.first(), "D " + t.root);
  // Every entry of a folder comes right after its folder event, before any other folder.
  QByteArray current;
  QSet<QByteArray> seenFolders;
  for (const QByteArray &e : w.events) {
    if (e.startsWith("D ")) {
      current = e.mid(2);
      EXPECT_FALSE(seenFolders.contains(current)) << "walked twice: " << current.constData();
      seenFolders.insert(current);
    } else {
      // The folder part is the event without "F " and without everything after the last slash. For
      // "F /t/sub/a" the last slash is at 8, and mid(2, 7) gives "/t/sub/".
      EXPECT_EQ(tarnwick::tools::WithSlash(e.mid(2, e.lastIndexOf('/') - 1)), current) << e.constData();
    }
  }
  EXPECT_TRUE(seenFolders.contains(t.p("loop/")));
  EXPECT_FALSE(seenFolders.contains(t.p("loop/up/"))); // the link back up is an entry, not a folder
  EXPECT_TRUE(w.events.contains("F " + t.p("pipe")));   // listed, never opened
  EXPECT_TRUE(w.events.contains("F " + t.p("caf\xe9 name.txt")));

  const Walked flat = Walk(t.root + "*.*", false);
  EXPECT_EQ(flat.events.count("D " + t.p("sub/")), 0);
  const Walked masked = Walk(t.root + "*.h");
  EXPECT_EQ(masked.Files(), 1) << "the mask does not limit the folders entered";
}

TEST(FileSearch, StopEndsEveryLevelAndStillFinishes) {
  SearchTree t;
  // Stopping inside the first file callback ends the walk at every level, yet OnFinish still runs
  // once.
  const Walked w = Walk(t.root + "*.*", true, [](TFileSearch &s) { s.SetStop(true); });
  EXPECT_EQ(w.Files(), 1);
  EXPECT_EQ(w.finishes, 1);
}

TEST(FileSearch, PseudoFileSystemsAreNotWalked) {
  // /proc/self/ checks that a path below a pseudo root is refused too.
  for (const char *root : {"/proc/", "/sys/", "/dev/", "/proc/self/"}) {
    const Walked w = Walk(QByteArray(root) + "*.*");
    EXPECT_TRUE(w.events.isEmpty()) << root;
    EXPECT_EQ(w.finishes, 1);
  }
  EXPECT_TRUE(IsPseudoPath("/proc"));
  // The check is made per path component: /procedures/ begins with /proc but does not lie under
  // it.
  EXPECT_FALSE(IsPseudoPath("/procedures/"));
}

TEST(FindFilter, DatesAreCalendarDays) {
  QTemporaryDir dir;
  const QDate today = QDate::currentDate();
  // The times sit at the edges of days: 00:30 and 23:30 today, 00:01 on the day 31 days back,
  // 23:59 on the day 32 days back, and the epoch.
  struct File {
    const char *name;
    QDateTime when;
  } files[] = {
      {"late today", QDateTime(today, QTime(23, 30))},
      {"early today", QDateTime(today, QTime(0, 30))},
      {"31 days", QDateTime(today.addDays(-31), QTime(0, 1))},
      {"32 days", QDateTime(today.addDays(-32), QTime(23, 59))},
      {"1970", QDateTime::fromSecsSinceEpoch(0)},
  };
  const QByteArray root = QFile::encodeName(dir.path()) + '/';
  for (const File &f : files) {
    WriteRaw(root + f.name, "x");
    SetMTime(root + f.name, f.when);
  }
  auto found = [&](const TFindFilter &filter) {
    QStringList names;
    TFileSearch search;
    search.SearchFile = root + "*.*";
    search.OnFileFind = [&](const QByteArray &, const TFindRecord &e) {
      if (filter.Accepts(e))
        names << QString::fromLatin1(e.name);
    };
    search.Execute();
    names.sort();
    return names.join(QLatin1Char(','));
  };
  TFindFilter between;
  between.firstDay = between.lastDay = today;
  EXPECT_EQ(found(between), QStringLiteral("early today,late today"));
  TFindFilter month;
  // The expected result puts 00:01 on the day 31 days back inside one previous month and 23:59 on
  // the day 32 days back outside it. The bound is therefore a whole day, not a time of day.
  month.SetPreviousMonths(1, today);
  EXPECT_EQ(found(month), QStringLiteral("31 days,early today,late today"));
  TFindFilter day;
  day.SetPreviousDays(1, today);
  EXPECT_EQ(found(day), QStringLiteral("early today,late today"));
  TFindFilter old;
  old.lastDay = QDate(1980, 1, 1);
  EXPECT_EQ(found(old), QStringLiteral("1970"));
  if (const QString find = Tool("find"); !find.isEmpty()) { // the outside view of "31 days ago" on
    // With a bare date, -newermt compares against the start of that day, which matches the
    // calendar-day rule above.
    const auto names = Lines(RunTool(find, {dir.path(), QStringLiteral("-type"), QStringLiteral("f"),
                                            QStringLiteral("-newermt"), today.addDays(-31).toString(Qt::ISODate),
                                            QStringLiteral("-printf"), QStringLiteral("%f\\n")}));
    EXPECT_EQ(names, (std::set<QByteArray>{"31 days", "early today", "late today"}));
  }
}

TEST(FindFilter, SizesAndAttributes) {
  QTemporaryDir dir;
  const QByteArray root = QFile::encodeName(dir.path()) + '/';
  // Sizes sit at the rounding edges: 512 and 513 bytes round to 0 and 1 KB, and 1535 and 1536
  // round to 1 and 2 KB.
  for (const int size : {0, 512, 513, 1535, 1536})
    WriteRaw(root + QByteArray::number(size), QByteArray(size, 'x'));
  WriteRaw(root + ".dot", "x");
  ::chmod((root + "513").constData(), 0444);
  auto found = [&](const TFindFilter &filter) {
    std::set<QByteArray> names;
    TFileSearch search;
    search.SearchFile = root + "*.*";
    search.OnFileFind = [&](const QByteArray &, const TFindRecord &e) {
      if (filter.Accepts(e))
        names.insert(QByteArray(e.name.constData(), e.name.size()));
    };
    search.Execute();
    return names;
  };
  TFindFilter equal;
  equal.sizeKb = 1;
  equal.sizeCompare = TSizeCompare::Equal;
  EXPECT_EQ(found(equal), (std::set<QByteArray>{"513", "1535"}));
  TFindFilter greater;
  greater.sizeKb = 1;
  // With sizeCompare left unset, only 1536, which rounds to 2 KB, passes a limit of 1 KB.
  EXPECT_EQ(found(greater), (std::set<QByteArray>{"1536"}));
  TFindFilter none;
  none.attributes = 0;
  EXPECT_TRUE(found(none).empty());
  TFindFilter hiddenOrReadOnly;
  hiddenOrReadOnly.attributes = faHidden | faReadOnly;
  EXPECT_EQ(found(hiddenOrReadOnly), (std::set<QByteArray>{".dot", "513"}));
}

// Find by name against GNU find over the same tree.
TEST(FileSearch, NamesAgreeWithFind) {
  const QString find = Tool("find");
  if (find.isEmpty())
    GTEST_SKIP() << "find is not installed";
  SearchTree t;
  const QString root = QFile::decodeName(t.root);
  // Each row pairs our criteria with find arguments: -iname for names without case, a bracketed -o
  // group for lists, *name* for substrings, and "! -type d" for *.*, which skips folders.
  const struct {
    const char *criteria;
    QStringList findArgs;
  } cases[] = {
      {"*.txt", {QStringLiteral("-iname"), QStringLiteral("*.txt")}},
      {"*.txt;*.h", {QStringLiteral("("), QStringLiteral("-iname"), QStringLiteral("*.txt"), QStringLiteral("-o"),
                     QStringLiteral("-iname"), QStringLiteral("*.h"), QStringLiteral(")")}},
      {"name", {QStringLiteral("-iname"), QStringLiteral("*name*")}},
      {"blan", {QStringLiteral("-iname"), QStringLiteral("*blan*")}},
      {"*.*", {QStringLiteral("!"), QStringLiteral("-type"), QStringLiteral("d")}},
      {"makefile;notes .md", {QStringLiteral("("), QStringLiteral("-iname"), QStringLiteral("makefile"),
                              QStringLiteral("-o"), QStringLiteral("-iname"), QStringLiteral("notes .md"),
                              QStringLiteral(")")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.criteria);
    const TFindCriteria criteria(QString::fromUtf8(c.criteria));
    std::set<QByteArray> ours;
    TFileSearch search;
    search.SearchFile = t.root + "*.*";
    search.OnFileFind = [&](const QByteArray &folder, const TFindRecord &e) {
      if (criteria.Matches(QFile::decodeName(e.name), e.IsFolder()))
        ours.insert(folder + e.name);
    };
    search.Execute();
    // -mindepth 1 leaves the root folder out of find's list, since the root is not one of the file
    // entries collected above.
    const auto theirs = Lines(RunTool(find, QStringList{root, QStringLiteral("-mindepth"), QStringLiteral("1")} + c.findArgs));
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs);
  }
}

} // namespace
