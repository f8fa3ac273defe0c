// The file list core against real folders: listing, texts, sorting, add/remove/sync, rename.

#include "explorer/core/FileListModel.h"
#include "ExplorerTestSupport.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QItemSelectionModel>
#include <QMap>
#include <QMimeDatabase>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnwick::explorer;
using tarnwick::test::MakeDir;
using tarnwick::test::MakeFile;
using tarnwick::test::RunTool;

namespace {

// The folder as encoded bytes with a trailing slash, so a file name can be appended directly.
QByteArray Dir(const QTemporaryDir &d) { return QFile::encodeName(d.path()) + '/'; }

// Reads the display text of one column for every row, in the model's current row order.
QStringList Column(const TFileListModel &m, int column) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r)
    out << m.index(r, column).data().toString();
  return out;
}

QStringList Names(const TFileListModel &m) { return Column(m, 0); }

// truncate(1) creates the file if needed and sets its size without writing data, so gigabyte sizes
// cost no disk. ASSERT in a void helper ends only the helper, not the test.
void Truncate(const QByteArray &path, const QString &size) {
  ASSERT_TRUE(RunTool(QStringLiteral("truncate"), {QStringLiteral("-s"), size, QFile::decodeName(path)}));
}

// touch -d sets the modification time from a local date string.
void Touch(const QByteArray &path, const QString &date) {
  ASSERT_TRUE(RunTool(QStringLiteral("touch"), {QStringLiteral("-d"), date, QFile::decodeName(path)}));
}

} // namespace

// The cases trace the rounding. Anything below one KB shows 1KB, even 0. Halves go to the even
// neighbour: 1536/1024 = 1.5 gives 2KB, 2560/1024 = 2.5 gives 2KB, and 2561 gives 3KB. In the same
// way 5000000000/1024 = 4882812.5 gives 4882812, and 5000001024/1024 = 4882813.5 gives 4882814.
TEST(FileListTexts, SizeColumn) {
  const struct { qint64 size; const char *text; } cases[] = {
      {0, "1KB"}, {511, "1KB"}, {512, "1KB"}, {1536, "2KB"}, {2560, "2KB"}, {2561, "3KB"},
      {3LL << 30, "3145728KB"}, {5000000000LL, "4882812KB"}, {5000001024LL, "4882814KB"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SizeText(c.size), QLatin1String(c.text)) << c.size;
}

// Zero gives empty text. Up to 1,048,576 bytes the value is in KB, and one byte more switches to
// MB with two decimals. For example, 2,000,000,000,000 / 1,048,576 = 1907348.632... shows as
// 1907348.63. The byte count is grouped by the locale.
TEST(FileListTexts, SelectionSize) {
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const struct { qint64 size; const char *text; } cases[] = {
      {0, ""},
      {1023, "1 KB (1,023 Bytes)"},
      {1536, "1.5 KB (1,536 Bytes)"},
      {1048576, "1024.0 KB (1,048,576 Bytes)"},
      {1048577, "1.00 MB (1,048,577 Bytes)"},
      {3145728, "3.00 MB (3,145,728 Bytes)"},
      {2000000000000LL, "1907348.63 MB (2,000,000,000,000 Bytes)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ShowSelectionSize(c.size, us), QLatin1String(c.text)) << c.size;
  const QLocale de(QLocale::German, QLocale::Germany);
  // A German locale swaps the decimal point and the grouping separator.
  EXPECT_EQ(ShowSelectionSize(1536, de), QStringLiteral("1,5 KB (1.536 Bytes)"));
}

// The listing must equal find's entries whose target is not a folder. The eight expected are the
// six files, the dangling link and the FIFO; the folder and the link to it are left out.
TEST(FileListListing, MatchesFindAndSkipsFolders) {
  QTemporaryDir d;
  const QByteArray dir = Dir(d);
  for (const char *name : {"a.txt", "B.TXT", ".hidden", "caf\xe9.txt", "line\nbreak.c", "Makefile"})
    ASSERT_TRUE(MakeFile(dir + name, "xyz"));
  ASSERT_TRUE(MakeDir(dir + "sub.d"));
  ASSERT_EQ(::symlink("sub.d", (dir + "link-to-dir").constData()), 0);
  ASSERT_EQ(::symlink("missing", (dir + "dangling").constData()), 0);
  ASSERT_EQ(::mkfifo((dir + "fifo").constData(), 0644), 0);

  TFileListModel m;
  ASSERT_TRUE(m.ListFolderSync(dir)); // would hang on opening the FIFO

  QByteArray out;
  // NUL-separated output keeps the name holding a newline as one entry.
  ASSERT_TRUE(RunTool(QStringLiteral("find"), {d.path(), QStringLiteral("-mindepth"), QStringLiteral("1"),
                                               QStringLiteral("-maxdepth"), QStringLiteral("1"), QStringLiteral("!"),
                                               QStringLiteral("-xtype"), QStringLiteral("d"), QStringLiteral("-printf"),
                                               QStringLiteral("%f\\0")},
                      &out));
  QSet<QByteArray> expected;
  for (const QByteArray &n : out.split('\0'))
    if (!n.isEmpty())
      expected.insert(n);
  EXPECT_EQ(m.Names(), expected);
  EXPECT_EQ(expected.size(), 8);
  const int latin1 = m.RowOfName("caf\xe9.txt");
  ASSERT_GE(latin1, 0);
  EXPECT_EQ(m.PathBytes(latin1), dir + "caf\xe9.txt"); // the bytes, not a re-encoded name
  EXPECT_EQ(m.index(m.RowOfName("B.TXT"), 0).data().toString(), QStringLiteral("B.TXT")); // real case
}

// This builds 5000 files of 0 to 6 bytes (i % 7), every third one without an extension, plus 40
// folders and 40 links to them, which both listings exclude.
TEST(FileListListing, ManyEntriesMatchFindWithSizes) {
  // Enough entries for the parallel stat; links to folders and folders mixed in.
  QTemporaryDir d;
  const QByteArray dir = Dir(d);
  for (int i = 0; i < 5000; ++i)
    ASSERT_TRUE(MakeFile(dir + "f" + QByteArray::number(i) + (i % 3 ? ".txt" : ""), QByteArray(i % 7, 'x')));
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(MakeDir(dir + "dir" + QByteArray::number(i)));
    ASSERT_EQ(::symlink(("dir" + QByteArray::number(i)).constData(), (dir + "ln" + QByteArray::number(i)).constData()), 0);
  }
  TFileListModel m;
  ASSERT_TRUE(m.ListFolderSync(dir));
  QByteArray out;
  ASSERT_TRUE(RunTool(QStringLiteral("find"), {d.path(), QStringLiteral("-mindepth"), QStringLiteral("1"),
                                               QStringLiteral("-maxdepth"), QStringLiteral("1"), QStringLiteral("!"),
                                               QStringLiteral("-xtype"), QStringLiteral("d"), QStringLiteral("-printf"),
                                               QStringLiteral("%f/%s\\n")},
                      &out));
  QMap<QByteArray, qint64> expected, listed;
  // A name never contains '/', so the first slash splits name from size. The check slash > 0 skips
  // the empty last line.
  for (const QByteArray &line : out.split('\n'))
    if (const qsizetype slash = line.indexOf('/'); slash > 0)
      expected.insert(line.left(slash), line.mid(slash + 1).toLongLong());
  for (int r = 0; r < m.rowCount(); ++r)
    listed.insert(m.Entry(r).name, m.Entry(r).size);
  EXPECT_EQ(expected.size(), 5000);
  EXPECT_EQ(listed, expected);
}

// c.TXT passing and d failing show that ExtensionOf's result matches ".txt" whatever the case, and
// is empty without a dot.
TEST(FileListListing, AcceptFunctionFilters) {
  QTemporaryDir d;
  for (const char *name : {"a.txt", "b.png", "c.TXT", "d"})
    ASSERT_TRUE(MakeFile(Dir(d) + name));
  TFileListModel m;
  m.SetAcceptFunction([](const QString &name) { return ExtensionOf(name) == QLatin1String(".txt"); });
  ASSERT_TRUE(m.ListFolderSync(Dir(d)));
  EXPECT_EQ(Names(m), (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.TXT")}));
  ASSERT_TRUE(MakeFile(Dir(d) + "e.png"));
  ASSERT_TRUE(MakeFile(Dir(d) + "f.txt"));
  const TSyncResult sync = m.SyncWithFolder(); // the filter holds for new files too
  // e.png is filtered out on sync as well, so only f.txt is reported and the row count goes from 2
  // to 3.
  EXPECT_EQ(sync.added, QList<QByteArray>{"f.txt"});
  EXPECT_EQ(m.rowCount(), 3);
}

// Without read permission the folder cannot be listed. Root bypasses permissions, so a plain file
// stands in as the unlistable target. The final chmod lets QTemporaryDir delete the locked folder.
TEST(FileListListing, UnreadableFolderReportsError) {
  QTemporaryDir d;
  QByteArray target = Dir(d) + "locked";
  if (::geteuid() == 0) {
    target = Dir(d) + "plain-file"; // root reads every folder: use one that is not a folder
    ASSERT_TRUE(MakeFile(target));
  } else {
    ASSERT_TRUE(MakeDir(target));
    ASSERT_TRUE(MakeFile(target + "/x"));
    ASSERT_EQ(::chmod(target.constData(), 0), 0);
  }
  TFileListModel m;
  QSignalSpy failed(&m, &TFileListModel::listingFailed);
  EXPECT_FALSE(m.ListFolderSync(target));
  EXPECT_EQ(m.rowCount(), 0);
  ASSERT_EQ(failed.size(), 1);
  EXPECT_FALSE(failed.first().first().toString().isEmpty());
  ::chmod(target.constData(), 0755);
}

// ListFolder runs on a worker thread and returns at once. Two listings in a row must yield exactly
// one listingFinished, and the rows and Folder() of the second.
TEST(FileListListing, WorkerThreadNewerListingWins) {
  QTemporaryDir a, b;
  ASSERT_TRUE(MakeFile(Dir(a) + "from-a"));
  ASSERT_TRUE(MakeFile(Dir(b) + "from-b"));
  TFileListModel m;
  QSignalSpy finished(&m, &TFileListModel::listingFinished);
  m.ListFolder(Dir(a));
  m.ListFolder(Dir(b));
  EXPECT_TRUE(m.IsListing());
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_FALSE(finished.wait(300)); // the older listing is dropped
  EXPECT_EQ(Names(m), QStringList{QStringLiteral("from-b")});
  EXPECT_EQ(m.Folder(), Dir(b));
}

// 3G and 5G exceed 2^31, so a 32-bit size would wrap. The first click on the size column sorts
// ascending. mid(2) skips "empty" and "one-k", the two smallest. The display text of five-g is 5 ×
// 2^30 / 1024 = 5242880KB. The total is 3G + 5G = 8 GiB plus the three small files.
TEST(FileListSort, SizesAboveTwoGiBSortAsNumbers) {
  QTemporaryDir d;
  const struct { const char *name; const char *size; } files[] = {
      {"three-g", "3G"}, {"one-k", "1023"}, {"five-g", "5G"}, {"999k", "1022976"}, {"1000k", "1024000"}, {"empty", "0"},
  };
  for (const auto &f : files)
    Truncate(Dir(d) + f.name, QLatin1String(f.size));
  TFileListModel m;
  ASSERT_TRUE(m.ListFolderSync(Dir(d)));
  m.ColumnClick(1);
  EXPECT_EQ(Names(m).mid(2), (QStringList{QStringLiteral("999k"), QStringLiteral("1000k"), QStringLiteral("three-g"),
                                          QStringLiteral("five-g")}));
  EXPECT_EQ(m.index(m.RowOfName("five-g"), 1).data().toString(), QStringLiteral("5242880KB"));
  EXPECT_EQ(m.TotalSize(), 8LL * 1024 * 1024 * 1024 + 1023 + 1022976 + 1024000);
}

// 1970-01-02 stays after the epoch in any time zone. Both touch and QDateTime::fromString read the
// dates as local time, so the mtime of the last row, y2026, equals the parsed seconds.
TEST(FileListSort, DatesSortByTime) {
  QTemporaryDir d;
  const struct { const char *name; const char *date; } files[] = {
      {"y2026", "2026-01-02 03:04:05"}, {"y1999", "1999-12-31 23:59:59"}, {"y2000", "2000-01-01 00:00:00"},
      {"y1970", "1970-01-02 00:00:00"},
  };
  for (const auto &f : files) {
    ASSERT_TRUE(MakeFile(Dir(d) + f.name));
    Touch(Dir(d) + f.name, QLatin1String(f.date));
  }
  TFileListModel m;
  ASSERT_TRUE(m.ListFolderSync(Dir(d)));
  m.ColumnClick(3);
  EXPECT_EQ(Names(m), (QStringList{QStringLiteral("y1970"), QStringLiteral("y1999"), QStringLiteral("y2000"),
                                   QStringLiteral("y2026")}));
  const QDateTime when = QDateTime::fromString(QStringLiteral("2026-01-02 03:04:05"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  EXPECT_EQ(m.Entry(3).mtime, when.toSecsSinceEpoch());
}

// Listing sorts by name ascending, but a first click on the name column still ascends. A second
// click on the same column descends and leaves LastSortColumn at kNoPendingSort, so the third
// click ascends again. A click on another column always starts ascending. The name order ignores
// case (b.txt before C.png).
TEST(FileListSort, SameColumnAlternatesOtherColumnAscends) {
  QTemporaryDir d;
  for (const char *name : {"b.txt", "C.png", "a.zip"})
    ASSERT_TRUE(MakeFile(Dir(d) + name));
  TFileListModel m;
  ASSERT_TRUE(m.ListFolderSync(Dir(d)));
  const QStringList az{QStringLiteral("a.zip"), QStringLiteral("b.txt"), QStringLiteral("C.png")};
  QStringList za = az;
  std::reverse(za.begin(), za.end());
  const struct { int column; QStringList order; int last; } steps[] = {
      {0, az, 0}, {0, za, TFileListModel::kNoPendingSort}, {0, az, 0}, {2, {}, 2}, {0, az, 0},
  };
  EXPECT_EQ(Names(m), az); // listing sorts ascending
  for (const auto &s : steps) {
    m.ColumnClick(s.column);
    if (!s.order.isEmpty()) {
      EXPECT_EQ(Names(m), s.order) << s.column;
    }
    EXPECT_EQ(m.LastSortColumn, s.last);
  }
  QStringList types = Column(m, 2);
  // The previous click was on column 0, so this click sorts by type ascending. The types must then
  // be in case-insensitive order.
  m.ColumnClick(2);
  types = Column(m, 2);
  QStringList sortedTypes = types;
  std::sort(sortedTypes.begin(), sortedTypes.end(),
            [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
  EXPECT_EQ(types, sortedTypes);
}

// After listing, exactly the rows without a dot in their name have extIndex kTypePending.
TEST(FileListSort, NamesWithoutExtensionAreTypedOnFirstUse) {
  // Such a name needs a MIME lookup of its own: a listing leaves it to the rows shown.
  QTemporaryDir d;
  for (const char *name : {"Makefile", "README", "noext", "core", "a.txt", "b.png"})
    ASSERT_TRUE(MakeFile(Dir(d) + name));
  TFileListModel m;
  ASSERT_TRUE(m.ListFolderSync(Dir(d)));
  for (int r = 0; r < m.rowCount(); ++r)
    EXPECT_EQ(m.Entry(r).extIndex == kTypePending, !m.Entry(r).name.contains('.')) << m.Entry(r).name.constData();
  const QMimeDatabase db;
  auto typeOf = [&](const QString &name) { return db.mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment(); };
  const int readme = m.RowOfName("README");
  // Asking for the type text of one row resolves that row only.
  EXPECT_EQ(m.index(readme, 2).data().toString(), typeOf(QStringLiteral("README")));
  EXPECT_NE(m.Entry(readme).extIndex, kTypePending);
  EXPECT_EQ(m.Entry(m.RowOfName("Makefile")).extIndex, kTypePending) << "a row not asked for stays pending";
  m.ColumnClick(2); // sorting by type needs every type
  const QStringList types = Column(m, 2);
  for (int r = 0; r < m.rowCount(); ++r)
    EXPECT_EQ(types[r], typeOf(m.Entry(r).displayName)) << m.Entry(r).name.constData();
  QStringList sortedTypes = types;
  // A stable sort keeps ties in place, so equality means the view's order already ascends ignoring
  // case.
  std::stable_sort(sortedTypes.begin(), sortedTypes.end(),
                   [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
  EXPECT_EQ(types, sortedTypes);
  EXPECT_NE(typeOf(QStringLiteral("Makefile")), typeOf(QStringLiteral("noext"))); // the check above means something
}

// This passes only if sorting moves the model's persistent indexes, which is where
// QItemSelectionModel keeps its selection.
TEST(FileListSort, SelectionFollowsRows) {
  QTemporaryDir d;
  for (const char *name : {"a", "b", "c"})
    ASSERT_TRUE(MakeFile(Dir(d) + name));
  TFileListModel m;
  ASSERT_TRUE(m.ListFolderSync(Dir(d)));
  QItemSelectionModel sel(&m);
  sel.select(m.index(m.RowOfName("a"), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The first click ascends, so "a" stays in row 0.
  m.ColumnClick(0);
  m.ColumnClick(0); // descending: "a" moves to the last row
  ASSERT_EQ(sel.selectedRows().size(), 1);
  EXPECT_EQ(sel.selectedRows().first().row(), 2);
}

TEST(FileListRows, AddRemoveSyncAndSelect) {
  QTemporaryDir d;
  ASSERT_TRUE(MakeFile(Dir(d) + "keep", QByteArray(1536, 'k')));
  ASSERT_TRUE(MakeFile(Dir(d) + "gone"));
  TFileListModel m;
  ASSERT_TRUE(m.ListFolderSync(Dir(d)));
  ASSERT_TRUE(MakeFile(Dir(d) + "new", QByteArray(100, 'n')));
  // "keep" is already listed and "absent" does not exist, so only "new" becomes a row. The
  // returned list holds two rows, so "keep" is reported there too.
  const QList<int> rows = m.AddListItems({Dir(d) + "new", Dir(d) + "keep", Dir(d) + "absent"});
  EXPECT_EQ(m.rowCount(), 3);
  EXPECT_EQ(rows.size(), 2);
  ASSERT_EQ(::unlink((Dir(d) + "gone").constData()), 0);
  m.RemoveListItems({Dir(d) + "gone"});
  EXPECT_EQ(m.RowOfName("gone"), -1);
  EXPECT_FALSE(m.Names().contains("gone"));

  QItemSelectionModel sel(&m);
  // 1636 is keep's 1536 bytes plus new's 100. Each mode returns that figure here, while the count
  // of selected rows follows the mode.
  const struct { int mode; qint64 total; int selected; } modes[] = {
      {smSelectAll, 1636, 2}, {smDeselectAll, 1636, 0}, {smInvert, 1636, 2}, {smDeselectQuiet, 1636, 0},
  };
  for (const auto &c : modes) {
    EXPECT_EQ(SelectListItems(c.mode, &sel), c.total) << c.mode;
    EXPECT_EQ(sel.selectedRows().size(), c.selected) << c.mode;
  }
  sel.select(m.index(m.RowOfName("keep"), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(SelectListItems(smInvert, &sel), 100); // what ends selected: "new"

  ASSERT_EQ(::unlink((Dir(d) + "keep").constData()), 0);
  ASSERT_TRUE(MakeFile(Dir(d) + "later"));
  // SyncWithFolder compares the rows with the disk and reports names added and removed since the
  // last listing.
  const TSyncResult sync = m.SyncWithFolder();
  EXPECT_EQ(sync.added, QList<QByteArray>{"later"});
  EXPECT_EQ(sync.removed, QList<QByteArray>{"keep"});
  EXPECT_EQ(m.Names(), (QSet<QByteArray>{"new", "later"}));
}

// Find results mode inserts a Folder column, giving 5 columns. Sorting by it puts x/ before y/.
// 3000 bytes is 2.93 KB, which shows as 3KB. Listing a folder afterwards leaves that mode and
// brings back 4 columns.
TEST(FileListRows, FindResultsColumns) {
  QTemporaryDir d;
  ASSERT_TRUE(MakeDir(Dir(d) + "x"));
  ASSERT_TRUE(MakeDir(Dir(d) + "y"));
  ASSERT_TRUE(MakeFile(Dir(d) + "x/same", QByteArray(3000, 'a')));
  ASSERT_TRUE(MakeFile(Dir(d) + "y/same"));
  TFileListModel m;
  m.SetFindResultsMode(true);
  m.AddFindResult(Dir(d) + "y/same");
  m.AddFindResult(Dir(d) + "x/same");
  ASSERT_EQ(m.columnCount(), 5);
  QStringList headers;
  for (int c = 0; c < 5; ++c)
    headers << m.headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{QStringLiteral("Name"), QStringLiteral("Folder"), QStringLiteral("Size"),
                                  QStringLiteral("Type"), QStringLiteral("Date Modified")}));
  m.ColumnClick(1);
  EXPECT_EQ(m.PathBytes(0), Dir(d) + "x/same");
  EXPECT_EQ(m.index(0, 1).data().toString(), QFile::decodeName(Dir(d) + "x/"));
  EXPECT_EQ(m.index(0, 2).data().toString(), QStringLiteral("3KB"));
  m.RemoveListItems({Dir(d) + "x/same"});
  ASSERT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.PathBytes(0), Dir(d) + "y/same");
  ASSERT_TRUE(m.ListFolderSync(Dir(d) + "x"));
  EXPECT_EQ(m.columnCount(), 4);
}

// Renaming onto an existing name must fail, emit renameFailed once, keep the target's content and
// leave the row's name unchanged. A free name moves the file, bytes included, and rekeys the row.
TEST(FileListRows, RenameInPlaceNeverReplaces) {
  QTemporaryDir d;
  ASSERT_TRUE(MakeFile(Dir(d) + "old.txt", "old"));
  ASSERT_TRUE(MakeFile(Dir(d) + "taken.txt", "taken"));
  TFileListModel m;
  ASSERT_TRUE(m.ListFolderSync(Dir(d)));
  QSignalSpy failed(&m, &TFileListModel::renameFailed);
  const int row = m.RowOfName("old.txt");
  EXPECT_FALSE(m.setData(m.index(row, 0), QStringLiteral("taken.txt")));
  EXPECT_EQ(failed.size(), 1);
  EXPECT_EQ(tarnwick::test::ReadFile(d.path() + QStringLiteral("/taken.txt")), QByteArray("taken"));
  EXPECT_EQ(m.index(row, 0).data().toString(), QStringLiteral("old.txt"));

  EXPECT_TRUE(m.setData(m.index(row, 0), QStringLiteral("new.png")));
  EXPECT_EQ(tarnwick::test::ReadFile(d.path() + QStringLiteral("/new.png")), QByteArray("old"));
  EXPECT_FALSE(tarnwick::test::Exists(Dir(d) + "old.txt"));
  EXPECT_TRUE(m.Names().contains("new.png"));
  EXPECT_EQ(m.RowOfName("old.txt"), -1);
}
