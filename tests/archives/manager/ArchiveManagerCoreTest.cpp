/*
 * Checks the archive manager's core pieces. These are the list model's texts, totals, sorting and
 * mask matching, the whole-archive delete rule, temp-file writing, the extractor per type, UUE
 * decoding, the stored settings and the listing progress. Where zip, unzip, arj, lhasa, uuencode
 * or iconv are on the path, their output is parsed as an oracle and compared field by field with
 * the rows ListArchive puts into the model; without the tool or fixture the test skips. Settings
 * tests run inside a ScopedHive and reopen it to prove values were stored, not just kept in
 * memory.
 */
#include "archives/engine/ZipCommon.h"
#include "archives/manager/core/ArchiveListModel.h"
#include "archives/manager/core/ArchiveListing.h"
#include "archives/manager/core/ArchiveOperations.h"
#include "archives/manager/core/ArchiveSettings.h"
#include "settings/Registry.h"

#include "../ArchiveTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::WriteBytes;

namespace {

// Runs a tool in dir, writes the optional input and closes stdin so tools reading it see its end,
// then waits up to two minutes. Output is stdout only; an abnormal exit or nonzero code gives the
// literal "FAILED", which callers compare against.
QByteArray RunTool(const QString &dir, const QString &program, const QStringList &args, const QByteArray &input = {}) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(program, args);
  if (!input.isEmpty())
    p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(120000);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("FAILED");
}

TArchiveRow MakeRow(const QString &name, int64_t unpacked, int64_t packed = 0, int ratio = 0,
                    const QDateTime &when = {}) {
  TArchiveRow r;
  r.Name = name;
  r.Unpacked = unpacked;
  r.Packed = packed;
  r.Ratio = ratio;
  r.DateTime = when;
  return r;
}

// One column's cell texts, in the model's current row order.
QStringList Column(const TArchiveListModel &m, int column) {
  QStringList out;
  for (int i = 0; i < m.Count(); ++i)
    out << m.CellText(i, column);
  return out;
}

QStringList Names(const TArchiveListModel &m) { return Column(m, acName); }

// Lists `archive` into `model` the way the window does (blank folders shown).
bool ListInto(const QString &archive, TArchiveListModel &model) {
  TDarOZ lister;
  lister.ShowBlankDirs = true;
  lister.SetArchiveFile(archive);
  return ListArchive(lister, model);
}

// ---- texts -----------------------------------------------------------------------------

TEST(ArchiveRows, SizeTextTable) {
  // 0 gives "0 byte" and 1 to 1023 give "byte(s)". Up to 1048576 inclusive, sizes show in KB with
  // one decimal, so 1048576 shows as "1024.0 KB"; above that they show in MB with two decimals.
  const struct { int64_t n; const char *text; } cases[] = {
      {0, "0 byte"},          {1, "1 byte(s)"},       {1023, "1023 byte(s)"},   {1024, "1.0 KB"},
      {1536, "1.5 KB"},       {1048576, "1024.0 KB"}, {1048577, "1.00 MB"},     {5368709120LL, "5120.00 MB"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ArchiveSizeText(c.n), QString::fromLatin1(c.text)) << c.n;
}

TEST(ArchiveRows, TotalsPanelsOfSelectedRowsAndOfNone) {
  TArchiveListModel m;
  m.AppendRows({MakeRow("a", 1000, 400), MakeRow("b", 3000, 600), MakeRow("c", 2048 * 1024, 1024)});
  // Rows 0 and 1 pack 400+600=1000 of 4000 unpacked: 4000/1024 is 3.9 KB, and 1000 of 4000 saves
  // 75%.
  const TArchiveTotals two = m.Totals({0, 1}, atZip);
  EXPECT_EQ(two.PanelTexts(), (QStringList{ArcTypeName(atZip), "Files: 2", "Packed: 1000 byte(s)",
                                            "Unpacked: 3.9 KB", "Ratio: 75%"}));
  const TArchiveTotals all = m.TotalsOfAll(atZip);
  EXPECT_EQ(all.Files, 3);
  // Adding row c's 2 MiB takes the unpacked total above 1 MiB, so it shows in MB.
  EXPECT_EQ(all.PanelTexts().at(3), "Unpacked: 2.00 MB");
  EXPECT_EQ(all.Ratio, Ratio(2024, 3 * 1000 + 2048 * 1024));
  // No selected rows give an empty type panel and zero texts.
  EXPECT_EQ(m.Totals({}, atZip).PanelTexts(),
            (QStringList{"", "Files: 0", "Packed: 0 byte", "Unpacked: 0 byte", "Ratio: 0%"}));
}

TEST(ArchiveRows, DatesUseDashesAndSizesGroupSeparatorsOfTheLocale) {
  const QLocale saved;
  // Dates keep dashes in the locale's day and month order, with a two-digit year and the locale's
  // time; sizes use the locale's group separator.
  const struct { QLocale::Language language; QLocale::Territory territory; const char *date, *size; } cases[] = {
      {QLocale::English, QLocale::UnitedStates, "12-31-19 11:05\u202fPM", "1,234,567"},
      {QLocale::German, QLocale::Germany, "31-12-19 23:05", "1.234.567"},
  };
  for (const auto &c : cases) {
    QLocale::setDefault(QLocale(c.language, c.territory));
    TArchiveListModel m;
    m.AppendRows({MakeRow("a", 1234567, 999999, 0, QDateTime(QDate(2019, 12, 31), QTime(23, 5)))});
    const QString date = m.CellText(0, acDateTime);
    // Depending on the locale data, the US time may use U+202F before PM or a plain space; either
    // is accepted.
    EXPECT_TRUE(date == QString::fromUtf8(c.date) || date == QString::fromUtf8(c.date).replace(QChar(0x202f), ' '))
        << date.toStdString();
    EXPECT_EQ(m.CellText(0, acUnpacked), c.size);
    // Only the digits are compared for the packed column, since the separator differs per locale.
    EXPECT_EQ(m.CellText(0, acPacked).remove(QLocale().groupSeparator()), "999999");
    EXPECT_EQ(ArchiveDateText(m.Row(0).DateTime), date);
  }
  QLocale::setDefault(saved);
  EXPECT_EQ(ArchiveDateText({}), "");
}

TEST(ArchiveRows, StoredPathJoinsFolderAndName) {
  TArcEntry e;
  e.FileName = "docs/sub/read me.txt";
  // The name is split at the last slash, and the folder keeps the slash; StoredPath adds the slash
  // back when the folder lacks it.
  const TArchiveRow r = RowFromEntry(e, atZip);
  EXPECT_EQ(r.Name, "read me.txt");
  EXPECT_EQ(r.Folder, "docs/sub/");
  EXPECT_EQ(r.StoredPath(), e.FileName);
  TArchiveRow noSlash = r;
  noSlash.Folder = "docs/sub";
  EXPECT_EQ(noSlash.StoredPath(), e.FileName);
  e.FileName = "top.c";
  EXPECT_EQ(RowFromEntry(e, atZip).Folder, "");
  EXPECT_EQ(RowFromEntry(e, atZip).StoredPath(), "top.c");
}

// ---- sorting ---------------------------------------------------------------------------

TEST(ArchiveSort, RatioTwiceAscendsThenDescendsAndTheStoredPairSurvivesARelist) {
  tarnwick::test::ScopedHive hive;
  TArchiveListModel m;
  m.AppendRows({MakeRow("a", 0, 0, 50), MakeRow("b", 0, 0, 7), MakeRow("c", 0, 0, 93)});
  TArchiveSettings s = TArchiveSettings::Read();
  TSortState sort{s.CurrentSort, s.PreviousSort};
  // Each click asks the state for the direction, sorts, then stores the current and previous
  // columns so that a reopened hive can replay them.
  const auto click = [&](int column) {
    const bool descending = sort.Click(column);
    m.Sort(column, descending);
    s.CurrentSort = sort.Current;
    s.PreviousSort = sort.PreviousBeforeClick;
    s.WriteSort();
  };
  // The first click on a column sorts ascending and a second click on it sorts descending.
  click(acRatio);
  EXPECT_EQ(Column(m, acRatio), (QStringList{"7%", "50%", "93%"}));
  click(acRatio);
  EXPECT_EQ(Column(m, acRatio), (QStringList{"93%", "50%", "7%"}));

  hive.reopen();
  const TArchiveSettings stored = TArchiveSettings::Read();
  EXPECT_EQ(stored.CurrentSort, int(acRatio));
  TArchiveListModel relisted;
  relisted.AppendRows({MakeRow("a", 0, 0, 50), MakeRow("b", 0, 0, 7), MakeRow("c", 0, 0, 93)});
  TSortState again{stored.CurrentSort, stored.PreviousSort};
  // Replaying a click with the stored pair gives the same direction as the last click, so the
  // relisted rows come back descending.
  relisted.Sort(stored.CurrentSort, again.Click(stored.CurrentSort));
  EXPECT_EQ(Column(relisted, acRatio), (QStringList{"93%", "50%", "7%"}));
  // The next click on the same column turns it round again.
  relisted.Sort(acRatio, again.Click(acRatio));
  EXPECT_EQ(Column(relisted, acRatio), (QStringList{"7%", "50%", "93%"}));
}

TEST(ArchiveSort, ColumnRules) {
  const QDateTime d2019(QDate(2019, 12, 31), QTime(23, 0));
  const QDateTime d2020(QDate(2020, 1, 1), QTime(1, 0));
  const QDateTime d2021(QDate(2021, 2, 1), QTime(9, 30));
  TArchiveListModel m;
  m.AppendRows({MakeRow("b.txt", 1234567, 1, 0, d2020), MakeRow("A.txt", 999999, 2, 0, d2021),
                MakeRow("c.txt", 5, 3, 0, d2019), MakeRow("a.TXT", 999999, 4, 0, {})});
  m.Sort(acUnpacked, false);
  // A.txt and a.TXT have equal sizes and stay in insertion order.
  EXPECT_EQ(Names(m), (QStringList{"c.txt", "A.txt", "a.TXT", "b.txt"}));  // stable among equals
  m.Sort(acUnpacked, true);
  // Descending keeps equal rows in their previous order rather than reversing them.
  EXPECT_EQ(Names(m), (QStringList{"b.txt", "A.txt", "a.TXT", "c.txt"}));
  m.Sort(acDateTime, false);
  // The row with no date sorts first.
  EXPECT_EQ(Names(m), (QStringList{"a.TXT", "c.txt", "b.txt", "A.txt"}));
  m.Sort(acName, false);
  // Names compare without case. The two equal names stay in the order of the date sort, a.TXT then
  // A.txt, and keep it when descending.
  EXPECT_EQ(Names(m).mid(0, 2), (QStringList{"a.TXT", "A.txt"}));
  EXPECT_EQ(Names(m).mid(2), (QStringList{"b.txt", "c.txt"}));
  m.Sort(acName, true);
  EXPECT_EQ(Names(m), (QStringList{"c.txt", "b.txt", "a.TXT", "A.txt"}));
}

TEST(ArchiveSort, SelectionFollowsTheRows) {
  TArchiveListModel m;
  m.AppendRows({MakeRow("z", 1), MakeRow("y", 2), MakeRow("x", 3)});
  const QPersistentModelIndex kept = m.index(0, acName);
  m.Sort(acName, false);
  // The persistent index follows "z" to its new row, so selections survive a sort.
  EXPECT_EQ(kept.row(), 2);
  EXPECT_EQ(kept.data().toString(), "z");
}

// ---- rows against outside listers ------------------------------------------------------

struct TZipInfo {
  // -1 and empty values mean that unzip printed no such field.
  int64_t Offset = -1, Packed = -1, Unpacked = -1;
  QString Crc, Method, Comment;
  QDateTime When;
  bool Encrypted = false;
};

// The central directory as `unzip -Zv` describes it, by stored name.
QMap<QString, TZipInfo> ZipInfoOf(const QString &zip) {
  const QString text = QString::fromUtf8(RunTool(QDir::tempPath(), "unzip", {"-Zv", zip}));
  QMap<QString, TZipInfo> out;
  // The text before the first entry header lands in blocks[0], so the loop starts at 1.
  const QStringList blocks = text.split(QRegularExpression("Central directory entry #\\d+:\\n-+\\n\\n"));
  // Matches the indented "key: value" lines within a block.
  const QRegularExpression field("^[ \\t]+([^:\\n]+):[ \\t]+(.*)$", QRegularExpression::MultilineOption);
  for (qsizetype b = 1; b < blocks.size(); ++b) {
    const QString &block = blocks[b];
    TZipInfo info;
    // The name is the last line before the offset (a note on extra bytes may come first).
    const QString name = block.left(block.indexOf("offset of local header")).trimmed().section('\n', -1).trimmed();
    for (auto it = field.globalMatch(block); it.hasNext();) {
      const auto match = it.next();
      const QString key = match.captured(1).trimmed(), value = match.captured(2).trimmed();
      if (key == "offset of local header from start of archive")
        info.Offset = value.toLongLong();
      else if (key == "32-bit CRC value (hex)")
        info.Crc = value.toUpper();
      else if (key == "compressed size")
        info.Packed = value.section(' ', 0, 0).toLongLong();
      else if (key == "uncompressed size")
        info.Unpacked = value.section(' ', 0, 0).toLongLong();
      else if (key == "compression method")
        info.Method = value;
      else if (key == "file security status")
        info.Encrypted = value == "encrypted";
      else if (key == "file last modified on (DOS date/time)")
        info.When = QLocale::c().toDateTime(value, "yyyy MMM d HH:mm:ss");
    }
    // The comment is the text from the line after "file comment begins" up to the next line that
    // starts with "---".
    const qsizetype begin = block.indexOf("file comment begins");
    if (begin >= 0) {
      const qsizetype start = block.indexOf('\n', begin) + 1;
      const qsizetype end = block.indexOf("\n---", start);
      info.Comment = block.mid(start, end - start);
    }
    out.insert(name, info);
  }
  return out;
}

TEST(ArchiveRows, ZipColumnsMatchUnzip) {
  if (!HasTool("zip") || !HasTool("unzip"))
    GTEST_SKIP() << "zip/unzip missing";
  QTemporaryDir tmp;
  const QString src = tmp.filePath("src");
  WriteBytes(src, "a.txt", QByteArray("hello hello hello hello\n").repeated(40));
  WriteBytes(src, "empty.txt", {});
  WriteBytes(src, "sub/n.c", QByteArray("int x;\n").repeated(3000));
  // A byte pattern that compresses poorly gives one entry whose packed size is close to its size.
  QByteArray noise(3000, 0);
  for (int i = 0; i < noise.size(); ++i)
    noise[i] = char((i * 7919 + i / 13) & 0xff);
  WriteBytes(src, "sub/r.bin", noise);
  for (const bool encrypted : {false, true}) {
    const QString zip = tmp.filePath(encrypted ? "e.zip" : "t.zip");
    // -c makes zip read one comment line per entry from stdin. Five lines cover the five entries,
    // which include the sub/ folder, as the oracle count of 5 shows.
    QStringList args{"-qr", "-c"};
    if (encrypted)
      args << "-P" << "pw";
    ASSERT_NE(RunTool(src, "zip", args << zip << ".", "first\nsecond\nthird\nfourth\nfifth\n"), "FAILED");
    const QMap<QString, TZipInfo> oracle = ZipInfoOf(zip);
    ASSERT_EQ(oracle.size(), 5);
    TArchiveListModel m;
    ASSERT_TRUE(ListInto(zip, m));
    ASSERT_EQ(m.Count(), oracle.size());
    for (int i = 0; i < m.Count(); ++i) {
      const TArchiveRow &r = m.Row(i);
      SCOPED_TRACE(r.StoredPath().toStdString());
      ASSERT_TRUE(oracle.contains(r.StoredPath()));
      const TZipInfo &z = oracle[r.StoredPath()];
      EXPECT_EQ(r.FileOffset, z.Offset);
      EXPECT_EQ(m.CellText(i, acFileOffset), QString::number(z.Offset));
      EXPECT_EQ(m.CellText(i, acCrc), z.Crc);
      EXPECT_EQ(r.Packed, z.Packed);
      EXPECT_EQ(r.Unpacked, z.Unpacked);
      EXPECT_EQ(r.Comment, z.Comment);
      EXPECT_EQ(r.DateTime, z.When);
      EXPECT_EQ(m.CellText(i, acEncrypted), z.Encrypted ? "Yes" : "No");
      // Methods are compared by their first four letters, with unzip's "none" mapped to the
      // model's "stor".
      EXPECT_EQ(r.Method.left(4).toLower(), z.Method.startsWith("none") ? "stor" : z.Method.left(4));
      EXPECT_EQ(m.CellText(i, acRatio), QString::number(Ratio(z.Packed, z.Unpacked)) + "%");
      EXPECT_EQ(m.data(m.index(i, acPacked), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
    }
    QStringList parsed;
    // Only a.txt and empty.txt match "*.txt".
    EXPECT_EQ(m.RowsMatchingMask("*.txt", parsed).size(), 2);
  }
}

TEST(ArchiveRows, ArjColumnsMatchArj) {
  const QString arj = ArchiveFixture("made/arj/tree-m1.arj");
  if (!QFile::exists(arj) || !HasTool("arj"))
    GTEST_SKIP() << "fixture or arj missing";
  const QString text = QString::fromUtf8(RunTool(QDir::tempPath(), "arj", {"v", arj}));
  // "001) name" followed by " 11 UNIX   original compressed ratio yy-mm-dd hh:mm:ss ..."
  const QRegularExpression entry("^\\d{3}\\) (.+)\\n\\s*\\d+ \\S+\\s+(\\d+)\\s+(\\d+)\\s+\\S+ (\\S+ \\S+)",
                                 QRegularExpression::MultilineOption);
  QMap<QString, QStringList> oracle;
  for (auto it = entry.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    oracle.insert(match.captured(1), {match.captured(2), match.captured(3), match.captured(4)});
  }
  ASSERT_GE(oracle.size(), 5);
  TArchiveListModel m;
  ASSERT_TRUE(ListInto(arj, m));
  ASSERT_EQ(m.Count(), oracle.size());
  for (int i = 0; i < m.Count(); ++i) {
    const TArchiveRow &r = m.Row(i);
    // Folder rows end in '/', which arj's names lack, so it is removed before the lookup.
    const QString stored = r.StoredPath().chopped(r.StoredPath().endsWith('/') ? 1 : 0);
    ASSERT_TRUE(oracle.contains(stored)) << stored.toStdString();
    const QStringList &o = oracle[stored];
    EXPECT_EQ(QString::number(r.Unpacked), o[0]) << stored.toStdString();
    EXPECT_EQ(QString::number(r.Packed), o[1]) << stored.toStdString();
    EXPECT_EQ(r.DateTime.toString("yy-MM-dd HH:mm:ss"), o[2]) << stored.toStdString();
  }
}

TEST(ArchiveRows, LhaColumnsMatchLhasa) {
  const QString lzh = ArchiveFixture("made/lha/tree-lh5-h2.lzh");
  if (!QFile::exists(lzh) || !HasTool("lhasa"))
    GTEST_SKIP() << "fixture or lhasa missing";
  const QString text = QString::fromUtf8(RunTool(QDir::tempPath(), "lhasa", {"-v", lzh}));
  // "[generic]  packed size ratio -lhN- crc stamp(3 words) name"
  const QRegularExpression line("^\\[generic\\]\\s+(\\d+)\\s+(\\d+)\\s+\\S+\\s+(-\\w+-)\\s+([0-9a-f]{4})\\s+\\S+\\s+\\S+\\s+\\S+\\s+(.+)$",
                                QRegularExpression::MultilineOption);
  QMap<QString, QStringList> oracle;
  for (auto it = line.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    oracle.insert(match.captured(5), {match.captured(1), match.captured(2), match.captured(3), match.captured(4)});
  }
  ASSERT_GE(oracle.size(), 6);
  TArchiveListModel m;
  ASSERT_TRUE(ListInto(lzh, m));
  ASSERT_EQ(m.Count(), oracle.size());
  int checked = 0;
  for (int i = 0; i < m.Count(); ++i) {
    const TArchiveRow &r = m.Row(i);
    const QString stored = r.StoredPath();
    // lhasa prints folder names with a trailing slash.
    const QString key = oracle.contains(stored) ? stored : stored + '/';
    if (!oracle.contains(key))
      continue;  // lhasa prints non-ASCII names as "?"
    const QStringList &o = oracle[key];
    EXPECT_EQ(QString::number(r.Packed), o[0]) << key.toStdString();
    EXPECT_EQ(QString::number(r.Unpacked), o[1]) << key.toStdString();
    EXPECT_EQ(r.Method, o[2]) << key.toStdString();
    // lhasa prints four lower-case hex digits, while the model shows eight upper-case ones padded
    // with zeros.
    EXPECT_EQ(m.CellText(i, acCrc), o[3].toUpper().rightJustified(8, '0')) << key.toStdString();
    ++checked;
  }
  // At most one entry may be skipped for an unprintable name.
  EXPECT_GE(checked, oracle.size() - 1);
}

// ---- masks and delete ------------------------------------------------------------------

TEST(ArchiveMask, RowsByExtension) {
  TArchiveListModel m;
  m.AppendRows({MakeRow("a.txt", 1), MakeRow("B.TXT", 1), MakeRow("x.c", 1), MakeRow("x.cpp", 1),
                MakeRow("noext", 1), MakeRow("", 0), MakeRow("arch.tar.gz", 1)});
  // Extensions compare without case and must match whole: "*.c" takes x.c but not x.cpp, and
  // "*.gz" takes arch.tar.gz. The unnamed row and noext match nothing, and "*.*" returns no rows
  // while parsed still holds the mask.
  const struct { const char *mask; QList<int> rows; } cases[] = {
      {"*.txt;*.c", {0, 1, 2}}, {"*.*", {}}, {"*.gz", {6}}, {"*.zip", {}}, {"*.CPP", {3}},
  };
  for (const auto &c : cases) {
    QStringList parsed;
    EXPECT_EQ(m.RowsMatchingMask(c.mask, parsed), c.rows) << c.mask;
    EXPECT_FALSE(parsed.isEmpty()) << c.mask;
  }
  QStringList parsed;
  m.RowsMatchingMask("*.*", parsed);
  EXPECT_EQ(parsed, QStringList{"*.*"});
}

TEST(ArchiveDelete, WholeArchiveOnlyWhenEverythingIsListedAndSelected) {
  const QStringList all{"*.*"}, filtered{"*.txt"};
  // The Entire flag alone decides. Otherwise every entry must be listed and selected, with only
  // "*.*" as mask: 3 of 100 listed is not whole even with "*.*".
  const struct { bool entire; int selected, listed, entries; QStringList masks; bool whole; } cases[] = {
      {true, 0, 0, 10, all, true},          // Entire Archive
      {true, 1, 3, 100, filtered, true},
      {false, 10, 10, 10, all, true},       // every row of an unfiltered list
      {false, 3, 3, 100, filtered, false},  // every row shown by a filter
      {false, 3, 3, 100, all, false},       // blank folders hidden
      {false, 9, 10, 10, all, false},       // some rows selected
      {false, 0, 0, 0, all, false},         // nothing listed
  };
  for (const auto &c : cases)
    EXPECT_EQ(DeleteMeansWholeArchive(c.entire, c.selected, c.listed, c.entries, c.masks), c.whole)
        << c.selected << "/" << c.listed << "/" << c.entries << " " << c.masks.join(';').toStdString();
}

// ---- temp files --------------------------------------------------------------------------

TEST(ArchiveTemp, EntryFileTakesOnlyTheLastNameComponent) {
  QTemporaryDir outer;
  const QString temp = outer.filePath("private");
  ASSERT_TRUE(QDir().mkpath(temp));
  // Only the text after the last '/' or '\' is kept. ".", "..", an empty name, a trailing slash or
  // a name ending in ".." give an empty path and no file.
  const struct { const char *entry; const char *leaf; } cases[] = {
      {"../../x", "x"}, {"/etc/passwd", "passwd"}, {"a\\..\\b", "b"}, {"dir/sub/file.txt", "file.txt"},
      {"../:colon", ":colon"}, // not a resource path
      {".", nullptr},   {"..", nullptr},          {"", nullptr},     {"dir/", nullptr}, {"a/..", nullptr},
  };
  for (const auto &c : cases) {
    const QString path = WriteEntryTempFile(temp, c.entry, "data");
    if (!c.leaf) {
      EXPECT_TRUE(path.isEmpty()) << c.entry;
      continue;
    }
    EXPECT_EQ(path, temp + "/" + c.leaf) << c.entry;
    EXPECT_EQ(ReadFileBytes(path), "data");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Written files get mode 0600 exactly.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.entry;
  }
  // The explicit length of 8 keeps the NUL inside the name, where a C string would end; such a
  // name is refused.
  EXPECT_TRUE(WriteEntryTempFile(temp, QString::fromLatin1("dir/a\0b", 8), "data").isEmpty()) << "NUL in the name";
  // No case wrote into the parent of the temp folder, the "../" names included.
  EXPECT_EQ(QDir(outer.path()).entryList(QDir::Files), QStringList{}) << "nothing outside the temp folder";
  // Writing again replaces the old file.
  EXPECT_EQ(ReadFileBytes(WriteEntryTempFile(temp, "x", "second")), "second");
}

TEST(ArchiveTemp, SymlinkInPlaceIsReplacedNotFollowed) {
  QTemporaryDir tmp;
  const QString victim = WriteBytes(tmp.path(), "victim.txt", "precious");
  const QString temp = tmp.filePath("private");
  ASSERT_TRUE(QDir().mkpath(temp));
  // A link pointing at a file outside the temp folder sits where the entry will be written.
  ASSERT_TRUE(QFile::link(victim, temp + "/readme.txt"));
  const QString path = WriteEntryTempFile(temp, "docs/readme.txt", "entry");
  EXPECT_EQ(path, temp + "/readme.txt");
  EXPECT_FALSE(QFileInfo(path).isSymLink());
  EXPECT_EQ(ReadFileBytes(path), "entry");
  EXPECT_EQ(ReadFileBytes(victim), "precious");
}

TEST(ArchiveTemp, ExtractedEntryMatchesUnzipAndEmptyEntryGivesNothing) {
  if (!HasTool("zip") || !HasTool("unzip"))
    GTEST_SKIP() << "zip/unzip missing";
  QTemporaryDir tmp;
  const QString src = tmp.filePath("src");
  WriteBytes(src, "sub/big.txt", QByteArray("line of text\n").repeated(5000));
  WriteBytes(src, "empty.txt", {});
  const QString zip = tmp.filePath("t.zip");
  ASSERT_NE(RunTool(src, "zip", {"-qr", zip, "."}), "FAILED");
  const QString temp = tmp.filePath("private");
  ASSERT_TRUE(QDir().mkpath(temp));
  auto extractor = MakeExtractor(atZip);
  ASSERT_TRUE(extractor);
  // The last argument is a byte limit. big.txt holds 13*5000 = 65000 bytes, under 1 MiB, so it is
  // written; the same entry with a limit of 1000 gives an empty path.
  const QString path = ExtractEntryToTempFile(*extractor, zip, "sub/big.txt", temp, 1 << 20);
  EXPECT_EQ(path, temp + "/big.txt");
  EXPECT_EQ(ReadFileBytes(path), RunTool(src, "unzip", {"-p", zip, "sub/big.txt"}));
  // An empty entry gives an empty path rather than an empty file.
  EXPECT_TRUE(ExtractEntryToTempFile(*extractor, zip, "empty.txt", temp, 1 << 20).isEmpty());
  EXPECT_TRUE(ExtractEntryToTempFile(*extractor, zip, "sub/big.txt", temp, 1000).isEmpty()) << "over the limit";
}

TEST(ArchiveTemp, ExtractorPerType) {
  // Each type listed here gets an extractor, while the types in the second list get none.
  for (TArcType t : {atZip, atZipExe, atZipMV, atJar, atArj, atLha, atLzhExe, atTar, atGZip, atCab, atRar, atUue, atZoo, atArc, atACE, atBh})
    EXPECT_TRUE(MakeExtractor(t)) << t;
  for (TArcType t : {atNA, atUnknown, atHa, atPak, atMsGZ})
    EXPECT_FALSE(MakeExtractor(t)) << t;
  EXPECT_TRUE(dynamic_cast<TUnJar *>(MakeExtractor(atJar).get()));
  EXPECT_TRUE(dynamic_cast<TUUDecode *>(MakeExtractor(atUue).get()));
}

TEST(ArchiveTemp, UuDecodeStaysInAPrivateFolder) {
  if (!HasTool("uuencode"))
    GTEST_SKIP() << "uuencode missing";
  QTemporaryDir tmp;
  const QString temp = tmp.filePath("t1/t2/temp");
  ASSERT_TRUE(QDir().mkpath(temp));
  const QByteArray payload = QByteArray("PK\x03\x04 not really a zip but bytes\n").repeated(20);
  const QString input = WriteBytes(tmp.path(), "payload.bin", payload);
  // The begin line names "../../evil", a path leading out of the temp folder.
  const QByteArray uue = RunTool(tmp.path(), "uuencode", {input, "../../evil"});
  ASSERT_TRUE(uue.startsWith("begin 644 ../../evil"));
  const QString uuePath = WriteBytes(tmp.path(), "in.uue", uue);
  const QString decoded = DecodeUueToTemp(uuePath, temp);
  ASSERT_FALSE(decoded.isEmpty());
  EXPECT_EQ(QFileInfo(decoded).fileName(), "evil");
  // The decoded file keeps only its last name component and lands in a folder directly under temp,
  // not above it.
  EXPECT_EQ(QFileInfo(QFileInfo(decoded).path()).path(), temp);
  EXPECT_EQ(ReadFileBytes(decoded), payload);
  EXPECT_FALSE(QFile::exists(tmp.filePath("t1/evil")));
  EXPECT_FALSE(QFile::exists(tmp.filePath("evil")));
  // That folder allows no read by group or others.
  EXPECT_EQ(QFileInfo(QFileInfo(decoded).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  // Input with no begin line decodes to nothing.
  EXPECT_TRUE(DecodeUueToTemp(WriteBytes(tmp.path(), "plain.txt", "no begin line\n"), temp).isEmpty());
}

// ---- settings ---------------------------------------------------------------------------

TEST(ArchiveSettingsStore, DefaultsRoundTripAndOutOfRangeView) {
  tarnwick::test::ScopedHive hive;
  const TArchiveSettings d = TArchiveSettings::Read();
  // Defaults come from an empty hive: list view 3, preview and blank folders on, sort column 0
  // with previous 32767, and the IBM437 code page.
  EXPECT_EQ(d.ListView, 3);
  EXPECT_TRUE(d.Preview);
  EXPECT_TRUE(d.BlankDirs);
  EXPECT_FALSE(d.ElapsedTime);
  EXPECT_EQ(d.CurrentSort, 0);
  EXPECT_EQ(d.PreviousSort, 32767);
  EXPECT_EQ(d.DeleteFilesMask, "");
  EXPECT_EQ(d.ZipCodePage, "IBM437");

  TArchiveSettings s;
  s.ListView = 1;
  s.Preview = false;
  s.BlankDirs = false;
  s.ElapsedTime = true;
  s.CurrentSort = 4;
  s.PreviousSort = 4;
  s.DeleteFilesMask = "*.bak";
  s.ExtractFilesMask = "*.txt;*.c";
  s.ZipCodePage = "IBM850";
  s.Write();
  hive.reopen();
  const TArchiveSettings r = TArchiveSettings::Read();
  EXPECT_EQ(r.ListView, 1);
  EXPECT_FALSE(r.Preview);
  EXPECT_FALSE(r.BlankDirs);
  EXPECT_TRUE(r.ElapsedTime);
  EXPECT_EQ(r.CurrentSort, 4);
  EXPECT_EQ(r.PreviousSort, 4);
  EXPECT_EQ(r.DeleteFilesMask, "*.bak");
  EXPECT_EQ(r.ExtractFilesMask, "*.txt;*.c");
  EXPECT_EQ(r.ZipCodePage, "IBM850");
  const QString key = tarnwick::settings::SettingsKey("Archive");
  // Raw values of -1, 4 and 99 are written past Write and read back as the default 3, while 1,
  // from the round trip, is kept.
  for (int bad : {-1, 4, 99}) {
    tarnwick::settings::WriteInteger(tarnwick::settings::HKEY_CURRENT_USER, key, "ListView", true, bad);
    EXPECT_EQ(TArchiveSettings::Read().ListView, 3) << bad;
  }
}

TEST(ArchiveSettingsStore, ZipCodePageDecodesNamesWithoutTheUtf8Flag) {
  if (!HasTool("zip") || !HasTool("iconv"))
    GTEST_SKIP() << "zip/iconv missing";
  tarnwick::test::ScopedHive hive;
  QTemporaryDir tmp;
  // The name is given as bytes, not valid UTF-8; zip stores bytes like these as they are, with no
  // UTF-8 flag.
  const QByteArray raw("\x81\x9e\xe1.txt");  // not UTF-8: zip stores the bytes as they are
  const QByteArray src = QFile::encodeName(tmp.filePath("src"));
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("src")));
  // The file is created through open() with the raw bytes, because a QString path would be
  // re-encoded.
  const int fd = ::open((src + '/' + raw).constData(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const QString zip = tmp.filePath("cp.zip");
  ASSERT_NE(RunTool(tmp.filePath("src"), "zip", {"-qr", zip, "."}), "FAILED");
  for (const char *page : {"IBM850", "IBM437"}) {
    TArchiveSettings s = TArchiveSettings::Read();
    s.ZipCodePage = page;
    s.Write();
    // The page is read back from the hive before being applied, so the check covers the stored
    // value.
    TArchiveSettings::Read().ApplyZipCodePage();
    // iconv decodes the same bytes from the same page to give the expected name.
    const QString expected = QString::fromUtf8(RunTool(tmp.path(), "iconv", {"-f", page, "-t", "UTF-8"}, raw));
    TArchiveListModel m;
    ASSERT_TRUE(ListInto(zip, m));
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Row(0).Name, expected) << page;
  }
  TArchiveSettings().ApplyZipCodePage();
}

// ---- listing ----------------------------------------------------------------------------

TEST(ArchiveListingTest, ThousandEntryZipGivesEveryRowAndCountsAsItGoes) {
  if (!HasTool("zip"))
    GTEST_SKIP() << "zip missing";
  QTemporaryDir tmp;
  const QString src = tmp.filePath("src");
  // 1000 files spread over seven folders.
  for (int i = 0; i < 1000; ++i)
    WriteBytes(src, QString("d%1/f%2.txt").arg(i % 7).arg(i), QByteArray::number(i));
  const QString zip = tmp.filePath("k.zip");
  // -D stores no folder entries, so the zip holds exactly 1000 entries and gives 1000 rows.
  ASSERT_NE(RunTool(src, "zip", {"-qr", "-D", zip, "."}), "FAILED");
  TDarOZ lister;
  lister.SetArchiveFile(zip);
  int calls = 0, last = 0, total = -1, rowsAtEnd = -1, activations = 0;
  bool increasing = true;
  TArchiveListModel model;
  lister.OnActivate = [&](TZipCommon &) { ++activations; };
  lister.OnReadEnd = [&](TDarOZ &) { rowsAtEnd = model.Count(); };
  TListingEvents events;
  // The handler is called once per entry: the count so far must rise by one each time (1, 2, ...
  // 1000) and the total must be 1000.
  events.FileRead = [&](int soFar, int all) {
    ++calls;
    increasing = increasing && soFar == last + 1;
    last = soFar;
    total = all;
  };
  ASSERT_TRUE(ListArchive(lister, model, events));
  EXPECT_EQ(model.Count(), 1000);
  EXPECT_EQ(calls, 1000);
  EXPECT_TRUE(increasing);
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(rowsAtEnd, 1000) << "every row is in the model when OnReadEnd runs";
  EXPECT_EQ(activations, 1) << "the caller's OnActivate runs once, not for the count";
  QStringList stored;
  for (int i = 0; i < model.Count(); ++i)
    stored << model.Row(i).StoredPath();
  stored.sort();
  EXPECT_EQ(stored.first(), "d0/f0.txt");
  // Row 0 has a folder, and it ends in '/'.
  EXPECT_EQ(model.Row(0).Folder.endsWith('/'), true);
  // The lister's own unpacked total equals the sum over the model's rows.
  EXPECT_EQ(lister.EntryTotals.Unpacked, model.TotalsOfAll(atZip).Unpacked);

  // A second listing replaces the rows and leaves no handler pointing at the finished call.
  ASSERT_TRUE(ListArchive(lister, model));
  EXPECT_EQ(model.Count(), 1000);
  EXPECT_FALSE(lister.OnRead);
  EXPECT_FALSE(lister.OnReadFile);
}

} // namespace
