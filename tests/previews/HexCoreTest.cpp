// The hex editor's byte store, undo log, find, save and texts.

#include "previews/hex/core/HexFind.h"
#include "previews/hex/core/HexModel.h"
#include "previews/hex/core/HexText.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick::previews;
using tarnwick::test::ReadFile;
using tarnwick::test::WriteFile;

namespace {

// Seeding the generator makes every run produce the same bytes, so a failure can be reproduced;
// bounded(256) excludes 256, so each byte covers 0..255.
QByteArray randomBytes(qsizetype n, quint32 seed) {
  QRandomGenerator gen(seed);
  QByteArray b(n, Qt::Uninitialized);
  for (char &c : b)
    c = char(gen.bounded(256));
  return b;
}

// Returns the full path inside the temporary directory, so the file only lives as long as that
// directory.
QString makeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
  const QString path = dir.filePath(name);
  WriteFile(path, bytes);
  return path;
}

// Tests that call cmp or xxd use this to skip those checks, or the whole test, on machines without
// the tool.
bool haveTool(const char *name) { return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty(); }

} // namespace

// Two thousand random inserts, removes and overwrites are applied both to the store and to a plain
// QByteArray, and after each step the sizes must agree. At the end the whole content and a slice
// from the middle must agree too.
TEST(HexStore, EditsMatchAPlainBuffer) {
  QTemporaryDir dir;
  QByteArray expected = randomBytes(5000, 1);
  THexStore store;
  ASSERT_TRUE(store.Open(makeFile(dir, QStringLiteral("a.bin"), expected), 0)); // bytes stay in the file
  QRandomGenerator gen(7);
  for (int step = 0; step < 2000; ++step) {
    // The upper bound is exclusive, so pos runs from 0 up to and including the current size. This
    // exercises inserts at the very end as well as removes and overwrites that start one past the
    // last byte.
    const qint64 pos = gen.bounded(int(expected.size()) + 1);
    switch (gen.bounded(3)) {
    case 0: {
      const QByteArray data = randomBytes(gen.bounded(1, 9), step);
      store.Insert(pos, data);
      expected.insert(pos, data);
      break;
    }
    case 1: {
      const qint64 n = gen.bounded(1, 20);
      // The store is always called, but the mirror only removes when pos lies inside the data. The
      // store is therefore expected to ignore a remove at the end and to clip one that runs past
      // it, as QByteArray::remove does. For example, with size 10, pos 8 and n 5, only 2 bytes go.
      store.Remove(pos, n);
      if (pos < expected.size())
        expected.remove(pos, n);
      break;
    }
    default:
      // An overwrite is only tried on an existing byte, so the store is never asked to overwrite
      // at the end.
      if (pos < expected.size()) {
        store.Overwrite(pos, char(step));
        expected[pos] = char(step);
      }
    }
    ASSERT_EQ(store.Size(), expected.size());
  }
  EXPECT_EQ(store.Bytes(0, store.Size()), expected);
  // A slice starting at 123 checks that Bytes honours a nonzero offset, not just a read from 0.
  EXPECT_EQ(store.Bytes(123, 77), expected.mid(123, 77));
}

// A character device, a directory and a path that does not exist must each be refused, and the
// failed opens must leave the size at 0.
TEST(HexStore, RefusesWhatIsNotARegularFile) {
  THexStore store;
  EXPECT_FALSE(store.Open(QStringLiteral("/dev/zero")));
  EXPECT_FALSE(store.Open(QDir::tempPath()));
  EXPECT_FALSE(store.Open(QStringLiteral("/nonexistent/file")));
  EXPECT_EQ(store.Size(), 0);
}

// QFile::resize makes a file of zeros without writing them, which gives sizes past 2 GiB and 8 GiB
// cheaply; the test is skipped where the file system cannot do that.
TEST(HexStore, SparseFilesBeyondFourGiB) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big"));
  for (const qint64 size : {qint64(2147483648LL + 5), qint64(8LL << 30)}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (!f.resize(size))
      GTEST_SKIP() << "no sparse files here";
    f.close();
    THexModel model;
    ASSERT_TRUE(model.LoadFromFile(path));
    EXPECT_EQ(model.DataSize(), size);
    // Changing the last byte checks that offsets above 32 bits reach the right place.
    EXPECT_TRUE(model.ChangeByte(size - 1, 0x41));
    EXPECT_EQ(model.Store().ByteAt(size - 1), 0x41);
    model.InsertBuffer(QByteArray("xy"), 1);
    EXPECT_EQ(model.DataSize(), size + 2);
    // The file is all zeros, so inserting "xy" at 1 must read back as 0, x, y, 0.
    EXPECT_EQ(model.Store().Bytes(0, 4), QByteArray("\0xy\0", 4));
    // The first undo removes the insert and the second restores the changed last byte, in the
    // reverse order of the edits.
    model.Undo();
    model.Undo();
    EXPECT_EQ(model.DataSize(), size);
    EXPECT_EQ(model.Store().ByteAt(size - 1), 0);
  }
}

// Each of the five edit kinds is made and then undone. Undo must restore the bytes, caret,
// selection, anchor and modified flag exactly, and the undo text must match the edit's kind.
TEST(HexModel, UndoRestoresCaretSelectionAndModified) {
  QTemporaryDir dir;
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(makeFile(dir, QStringLiteral("u.bin"), QByteArray("0123456789abcdef"))));
  struct Step {
    const char *name;
    std::function<void(THexModel &)> edit;
    THexUndoKind kind;
  };
  const Step steps[] = {
      {"type", [](THexModel &x) { x.ChangeByte(3, 'Z'); }, ukByteChanged},
      {"delete", [](THexModel &x) { x.DeleteSelection(); }, ukBytesRemoved},
      {"insert", [](THexModel &x) { x.InsertBuffer("INS", 2); }, ukBufferInserted},
      {"replace", [](THexModel &x) { x.ReplaceSelection("R"); }, ukSelectionReplaced},
      {"append", [](THexModel &x) { x.AppendBuffer("END"); }, ukBufferAppended},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    // The selection is set up again before each step, so every edit starts from the same caret and
    // selection.
    m.SetCaret({5, 1, true});
    m.SetSelEnd(8); // anchor 5, caret on 8
    const THexCaret caret = m.Caret();
    const qint64 start = m.SelectionStart(), end = m.SelectionEnd(), anchor = m.SelectionAnchor();
    // Because each undo returns the modified flag to its earlier value, every step starts from the
    // unmodified state of the freshly loaded file.
    const bool modified = m.Modified();
    const QByteArray before = m.Store().Bytes(0, m.DataSize());
    s.edit(m);
    EXPECT_TRUE(m.Modified());
    EXPECT_EQ(m.UndoDescription(), UndoDescriptionOf(s.kind));
    m.Undo();
    EXPECT_EQ(m.Store().Bytes(0, m.DataSize()), before);
    EXPECT_EQ(m.Caret(), caret);
    EXPECT_EQ(m.SelectionStart(), start);
    EXPECT_EQ(m.SelectionEnd(), end);
    EXPECT_EQ(m.SelectionAnchor(), anchor);
    EXPECT_EQ(m.Modified(), modified);
  }
  // Five edits followed by five undos leave the log empty.
  EXPECT_EQ(m.UndoDescription(), QStringLiteral("No Undo"));
  EXPECT_FALSE(m.CanUndo());
}

// The log keeps 100 records. The 101st change pushes out the record for byte 0, so undoing all 100
// still leaves byte 0 at 1 while byte 1 returns to 0. With the first edit beyond reach, the model
// stays modified.
TEST(HexModel, TheHundredAndFirstRecordDropsTheOldest) {
  QTemporaryDir dir;
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(makeFile(dir, QStringLiteral("h.bin"), QByteArray(200, '\0'))));
  for (int i = 0; i < 101; ++i)
    ASSERT_TRUE(m.ChangeByte(i, uchar(i + 1)));
  EXPECT_EQ(m.UndoCount(), 100);
  for (int i = 0; i < 100; ++i)
    m.Undo();
  EXPECT_EQ(m.UndoDescription(), QStringLiteral("No Undo"));
  EXPECT_EQ(m.Store().ByteAt(0), 1); // the first edit can no longer be undone
  EXPECT_EQ(m.Store().ByteAt(1), 0);
  EXPECT_TRUE(m.Modified());
}

// Writing a value equal to the byte already there is refused and leaves no undo record and no
// changed mark.
TEST(HexModel, TypingTheSameByteRecordsNothingAndEmptyBuffersRefuseEdits) {
  QTemporaryDir dir;
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(makeFile(dir, QStringLiteral("s.bin"), QByteArray("\x3f", 1))));
  EXPECT_FALSE(m.ChangeByte(0, 0x3f));
  EXPECT_FALSE(m.Modified());
  EXPECT_FALSE(m.CanUndo());
  EXPECT_TRUE(m.IsChanged(0) == false);
  EXPECT_TRUE(m.ChangeByte(0, 0xaf));
  EXPECT_TRUE(m.IsChanged(0));
  // After NewFile the buffer is empty and read-only. Deleting records nothing, and SetSelStart(0)
  // throws because there is no byte 0. ReplaceSelection still inserts the pasted bytes and selects
  // all six of them.
  m.NewFile(QStringLiteral("Untitled"));
  EXPECT_TRUE(m.ReadOnlyFile());
  m.DeleteSelection();
  EXPECT_FALSE(m.CanUndo());
  EXPECT_THROW(m.SetSelStart(0), THexError);
  m.ReplaceSelection("pasted");
  EXPECT_EQ(m.Store().Bytes(0, 6), QByteArray("pasted"));
  EXPECT_EQ(m.SelCount(), 6);
}

// SelStart and SelEnd keep the order they were given, and SelCount counts both ends: with 10 and
// 4, that is 10 - 4 + 1 = 7. Valid indexes here are 0..31, so 32 and -1 throw, as do widths of 0
// and 257 bytes per line and a read that starts at offset 32.
TEST(HexModel, SelectionReadsAndInvalidArguments) {
  QTemporaryDir dir;
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(makeFile(dir, QStringLiteral("sel.bin"), QByteArray(32, 'x'))));
  m.SetSelStart(10);
  m.SetSelEnd(4);
  EXPECT_EQ(m.SelStart(), 10);
  EXPECT_EQ(m.SelEnd(), 4);
  EXPECT_EQ(m.SelCount(), 7);
  try {
    m.SetSelStart(32);
    ADD_FAILURE();
  } catch (const THexError &e) {
    EXPECT_STREQ(e.what(), "Invalid SelStart");
  }
  try {
    m.SetSelEnd(-1);
    ADD_FAILURE();
  } catch (const THexError &e) {
    EXPECT_STREQ(e.what(), "Invalid SelEnd");
  }
  try {
    m.SetBytesPerLine(257);
    ADD_FAILURE();
  } catch (const THexError &e) {
    EXPECT_STREQ(e.what(), "Invalid BytesPerLine argument");
  }
  EXPECT_THROW(m.SetBytesPerLine(0), THexError);
  EXPECT_THROW(m.BufferFromFile(32, 1), THexError);
}

// Each case starts with the selection at `at` and calls GotoPosition. Traced from the table,
// origin 0 counts from offset 0, origin 1 from the current position and origin 2 from the last
// byte (99 - 1 = 98). A non-strict goto clamps a target outside 0..99 to the nearest end and
// succeeds; a strict one fails and leaves the caret where it was. For origin 9, the test expects
// success with no move.
TEST(HexModel, GotoPosition) {
  QTemporaryDir dir;
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(makeFile(dir, QStringLiteral("g.bin"), QByteArray(100, 'g'))));
  struct Case {
    qint64 at, pos;
    int origin;
    bool strict, result;
    qint64 landed;
  } cases[] = {
      {3, -5, 1, false, true, 0}, {3, -5, 1, true, false, 3}, {3, 100, 0, true, false, 3}, {3, 100, 0, false, true, 99},
      {50, -1, 2, true, true, 98}, {50, 7, 9, true, true, 50}, {3, 31, 0, true, true, 31},
  };
  for (const Case &c : cases) {
    m.SetSelStart(c.at);
    EXPECT_EQ(m.GotoPosition(c.pos, c.origin, c.strict), c.result) << c.pos;
    EXPECT_EQ(m.CursorPosition(), c.landed) << c.pos;
  }
  // On an empty buffer no position exists, so even a non-strict goto to 0 fails.
  m.NewFile(QStringLiteral("Untitled"));
  EXPECT_FALSE(m.GotoPosition(0, 0, false));
}

// With 16 bytes per line, caret byte 40 is on row 2, which is what an unset marker answers.
// Markers 1 and 3 both set to row 6 are expected to report marker 1 for that row.
TEST(HexModel, Markers) {
  QTemporaryDir dir;
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(makeFile(dir, QStringLiteral("m.bin"), QByteArray(100, 'm'))));
  m.SetCaret({40, 0, false});
  EXPECT_EQ(m.MarkerTarget(3), 2); // unset: the caret's row
  m.SetMarker(3, 6);
  m.SetMarker(1, 6);
  EXPECT_EQ(m.MarkerOnRow(6), 1);
  EXPECT_EQ(m.MarkerTarget(3), 6);
  m.SetSelStart(0);
  m.SetSelEnd(50);
  // Removing the inclusive range 0..50 takes 51 of the 100 bytes and leaves 49, so row 6 no longer
  // exists and marker 3 is cleared to -1.
  m.DeleteSelection(); // 49 bytes: rows 0..3
  EXPECT_EQ(m.MarkerTarget(3), -1);
  EXPECT_EQ(m.Marker(3), -1);
}

// A 100 000-byte file gets a repeated byte change, an insert and a delete. The expected bytes are
// rebuilt in the same order, so the delete's offsets count after the insert. Saving must write
// exactly those bytes, keep the original in data.bak, and clear the undo log and the changed
// marks.
TEST(HexModel, SaveWritesExactlyTheEditedBytesAndKeepsABackup) {
  QTemporaryDir dir;
  const QByteArray original = randomBytes(100000, 3);
  const QString path = makeFile(dir, QStringLiteral("data.bin"), original);
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(path, 0));
  // Two changes to one byte leave only the last value, 1, in the expected data.
  m.ChangeByte(10, 0);
  m.ChangeByte(10, 1);
  m.InsertBuffer("abc", 50000);
  m.SetSelStart(70000);
  // The selection 70000..70009 is inclusive, which matches removing 10 bytes from 70000 in the
  // expected data.
  m.SetSelEnd(70009);
  m.DeleteSelection();
  QByteArray expected = original;
  expected[10] = 1;
  expected.insert(50000, "abc");
  expected.remove(70000, 10);
  const QString expectedPath = makeFile(dir, QStringLiteral("expected"), expected);
  ASSERT_TRUE(m.SaveToFile(path));
  EXPECT_FALSE(m.Modified());
  EXPECT_FALSE(m.CanUndo());
  EXPECT_FALSE(m.IsChanged(10));
  EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("data.bak"))), original);
  if (haveTool("cmp")) {
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {path, expectedPath}), 0);
  }
  EXPECT_EQ(ReadFile(path), expected);
  // After the save, the store must read the new file, so its content must equal what was written.
  EXPECT_EQ(m.Store().Bytes(0, m.DataSize()), expected); // based on the saved file now
}

// Traced from the cases, only the extension of the last path part is replaced: a.tar.gz becomes
// a.tar.bak, and a dot in a directory name is ignored. A leading-dot name or a name with no
// extension gets .bak appended. A name already ending in .bak gets a second .bak, so the backup
// never overwrites the file itself.
TEST(HexModel, BackupNames) {
  const struct {
    const char *path, *backup;
  } cases[] = {
      {"/d/x.bin", "/d/x.bak"},     {"/d/x.bak", "/d/x.bak.bak"},           {"/d/.bashrc", "/d/.bashrc.bak"},
      {"/d/noext", "/d/noext.bak"}, {"/d/a.tar.gz", "/d/a.tar.bak"},        {"/d.x/name", "/d.x/name.bak"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(BackupNameOf(QString::fromUtf8(c.path), QStringLiteral(".bak")), QString::fromUtf8(c.backup)) << c.path;
}

// Creating a non-empty folder at the backup's path makes the save fail before the file is touched.
TEST(HexModel, FailedSaveLeavesFileAndModifiedUntouched) {
  QTemporaryDir dir;
  const QString path = makeFile(dir, QStringLiteral("keep.txt"), QByteArray("original"));
  // A folder where the backup must go makes the backup, and so the save, fail (even as root).
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("keep.bak/inner")));
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(path));
  m.ChangeByte(0, 'O');
  // After the failed save, the file on disk, the modified flag and the undo log must all be as
  // they were.
  EXPECT_FALSE(m.SaveToFile(path));
  EXPECT_TRUE(m.Modified());
  EXPECT_TRUE(m.CanUndo());
  EXPECT_EQ(ReadFile(path), QByteArray("original"));
  // Saving into a folder that does not exist also fails and keeps the edit, so byte 0 still reads
  // 'O'.
  EXPECT_FALSE(m.SaveToFile(dir.filePath(QStringLiteral("missing/folder/x"))));
  EXPECT_TRUE(m.Modified());
  EXPECT_EQ(m.Store().Bytes(0, 8), QByteArray("Original"));
}

// Loaded with 0 as the second argument, the bytes stay in the file, so rewriting it is reported
// both as a change on disk and as a changed source.
TEST(HexModel, NoticesAChangeOnDisk) {
  QTemporaryDir dir;
  const QString path = makeFile(dir, QStringLiteral("c.txt"), QByteArray("one"));
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(path, 0));
  EXPECT_FALSE(m.ChangedOnDisk());
  EXPECT_FALSE(m.SourceChanged());
  WriteFile(path, QByteArray("other program"));
  EXPECT_TRUE(m.ChangedOnDisk());
  EXPECT_TRUE(m.SourceChanged());
  // A small file is a snapshot: what was loaded is what is saved.
  const QString small = makeFile(dir, QStringLiteral("small.txt"), QByteArray("one"));
  THexModel s;
  ASSERT_TRUE(s.LoadFromFile(small));
  WriteFile(small, QByteArray("two"));
  EXPECT_TRUE(s.ChangedOnDisk());
  EXPECT_FALSE(s.SourceChanged());
  EXPECT_EQ(s.Store().Bytes(0, 3), QByteArray("one"));
  // Saving records the new state of the file, so the change flag is cleared.
  ASSERT_TRUE(m.SaveToFile(path));
  EXPECT_FALSE(m.ChangedOnDisk());
}

// Nine MiB of random data gets the needle across the first block boundary and a lower-case copy at
// 8 MiB + 3. The cases check that this copy is found only when case is ignored, that an upper-case
// pattern finds the original, that an empty pattern finds nothing and that `last` limits the
// search.
TEST(HexFind, MatchesAPlainSearchAcrossBlocks) {
  QTemporaryDir dir;
  QByteArray data = randomBytes(9 << 20, 5);
  const QByteArray needle("Needle-In-Hay!42");
  const qint64 at = (4 << 20) - 5; // straddles the first block boundary
  data.replace(at, needle.size(), needle);
  const QByteArray lowered = needle.toLower();
  data.replace((8 << 20) + 3, lowered.size(), lowered);
  THexStore store;
  ASSERT_TRUE(store.Open(makeFile(dir, QStringLiteral("f.bin"), data), 0));
  const struct {
    QByteArray pattern;
    bool ignoreCase;
    qint64 start, last, expected;
  } cases[] = {
      {needle, false, 0, data.size(), at},
      {needle, false, at + 1, data.size(), -1},
      {needle, true, at + 1, data.size(), (8 << 20) + 3},
      {needle.toUpper(), true, 0, data.size(), at},
      {needle, false, 0, at + needle.size() - 2, -1},
      {needle, false, 0, at + needle.size() - 1, at},
      {QByteArray("ZZZZZZZZZZZZZZZZZZZZZZZZZZ"), true, 0, data.size(), -1},
      {QByteArray(), false, 0, data.size(), -1},
  };
  // The `last` cases show that it is the index of the last byte a match may cover: a limit of at +
  // 14 misses the 16-byte needle, and at + 15 finds it.
  for (const auto &c : cases)
    EXPECT_EQ(FindBytes(store, c.pattern, c.ignoreCase, c.start, c.last), c.expected) << c.pattern.constData();
  // every match of a short pattern, as grep finds them
  const QByteArray small = data.mid(1 << 20, 3);
  qint64 from = 0, ours = 0, plain = 0;
  while ((from = FindBytes(store, small, false, from, data.size())) >= 0) {
    ++ours;
    ++from;
  }
  for (qsizetype i = 0; (i = data.indexOf(small, i)) >= 0; ++i)
    ++plain;
  EXPECT_EQ(ours, plain);
}

// Every match, found one after another from offset 0, as a plain scan of the bytes finds them.
QList<qint64> PlainMatches(const QByteArray &data, const QByteArray &pattern, bool ignoreCase) {
  QList<qint64> hits;
  const auto fold = [ignoreCase](char c) { return ignoreCase && c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  for (qsizetype i = 0; i + pattern.size() <= data.size(); ++i) {
    qsizetype k = 0;
    while (k < pattern.size() && fold(data[i + k]) == fold(pattern[k]))
      ++k;
    if (k == pattern.size())
      hits << i;
  }
  return hits;
}

// Small blocks put matches across every kind of block boundary; the hits stay the same.
TEST(HexFind, AnyBlockSizeFindsTheSameMatches) {
  QTemporaryDir dir;
  QByteArray data = randomBytes(6000, 9);
  for (qsizetype at : {0, 63, 64, 1000, 4093, 5994})
    data.replace(at, 6, at % 2 ? "NeEdLe" : "needle");
  // Eight 'a's in a row make overlapping matches of "aaa" at six consecutive offsets.
  data.replace(2000, 8, "aaaaaaaa"); // overlapping hits
  THexStore store;
  ASSERT_TRUE(store.Open(makeFile(dir, QStringLiteral("f.bin"), data), 0));
  const struct {
    QByteArray pattern;
    bool ignoreCase;
  } patterns[] = {{"needle", false}, {"NEEDLE", true}, {"aaa", false}, {QByteArray(1, data[4500]), false}};
  for (const auto &p : patterns) {
    const QList<qint64> expected = PlainMatches(data, p.pattern, p.ignoreCase);
    // Without this check, an empty list from both sides would pass.
    ASSERT_FALSE(expected.isEmpty()) << p.pattern.constData();
    // Block sizes of 1 and 5 are smaller than the six-byte needle, and 6 is equal to it, so
    // matches must be joined across several blocks.
    for (qint64 block : {qint64(1), qint64(5), qint64(6), qint64(64), qint64(4096), THexSearchControl::kDefaultBlock}) {
      THexSearchControl control;
      control.blockSize = block;
      QList<qint64> hits;
      for (qint64 from = 0; (from = FindBytes(store, p.pattern, p.ignoreCase, from, data.size() - 1, control)) >= 0; ++from)
        hits << from;
      EXPECT_EQ(hits, expected) << p.pattern.constData() << " block " << block;
    }
  }
}

// keepGoing gets an offset once per block, here start plus one, two and three block sizes (100 +
// 4096 = 4196, 8292, 12388). On its third call the lambda returns false, which ends the search
// with -1 before it reaches the needle in the last six bytes.
TEST(HexFind, KeepGoingSeesEachBlockAndFalseStopsTheSearch) {
  QTemporaryDir dir;
  QByteArray data(1 << 16, '\0');
  data.replace(data.size() - 6, 6, "needle");
  THexStore store;
  ASSERT_TRUE(store.Open(makeFile(dir, QStringLiteral("z.bin"), data), 0));
  QList<qint64> reached;
  THexSearchControl control;
  control.blockSize = 4096;
  control.keepGoing = [&reached](qint64 at) {
    reached << at;
    return reached.size() < 3;
  };
  EXPECT_EQ(FindBytes(store, "needle", false, 100, data.size() - 1, control), -1);
  EXPECT_EQ(reached, (QList<qint64>{4196, 8292, 12388}));
  // With a callback that always continues, the same search reaches the end and finds the needle.
  control.keepGoing = [](qint64) { return true; };
  EXPECT_EQ(FindBytes(store, "needle", false, 100, data.size() - 1, control), data.size() - 6);
}

// A search over a large sparse file on the worker thread: it ends with its match, and a
// cancelled one stops near where it was when asked.
TEST(HexFind, SearchJobGivesTheMatchAndStopsWhenCancelled) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sparse.bin"));
  const qint64 size = qint64(8) << 30;
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size) || !f.seek(size - 6) || f.write("needle") != 6)
      GTEST_SKIP() << "no sparse file of 8 GiB here";
  }
  THexModel model;
  ASSERT_TRUE(model.LoadFromFile(path));
  const auto search = [&model, size](qint64 start) {
    return [&model, size, start](const THexSearchControl &control) {
      return model.Find("needle", false, false, false, size - 1, start, control);
    };
  };
  THexSearchJob found(search(size - (qint64(64) << 20)));
  EXPECT_EQ(found.Result(), std::optional<qint64>(size - 6));
  THexSearchJob cancelled(search(0));
  cancelled.Cancel();
  EXPECT_EQ(cancelled.Result(), std::nullopt);
  EXPECT_LT(cancelled.Reached(), size / 2);
}

// In "aaa", the pattern "aa" matches at 0 and 1 but not at 2, where only one 'a' is left.
TEST(HexFind, OverlappingAndPatternKeptIntact) {
  QTemporaryDir dir;
  THexModel m;
  ASSERT_TRUE(m.LoadFromFile(makeFile(dir, QStringLiteral("o.bin"), QByteArray("aaaHeLLo\x82"))));
  const QByteArray pattern("aa");
  EXPECT_EQ(m.Find(pattern, false, false, false, m.DataSize() - 1, 0), 0);
  EXPECT_EQ(m.Find(pattern, false, false, false, m.DataSize() - 1, 1), 1);
  EXPECT_EQ(m.Find(pattern, false, false, false, m.DataSize() - 1, 2), -1);
  const QByteArray hello("hello");
  EXPECT_EQ(m.Find(hello, true, false, true, m.DataSize() - 1, 0), 3);
  // The case-insensitive search must not lower-case or otherwise change the caller's pattern.
  EXPECT_EQ(hello, QByteArray("hello"));
  // "é" is 0xE9 in the ANSI page and 0x82 in the OEM page
  const QByteArray accent("\xe9");
  // With the third flag set, 0xE9 is found as the OEM byte 0x82 at offset 8. The call is repeated
  // to check that the first translation left nothing behind; without the flag there is no match.
  EXPECT_EQ(m.Find(accent, true, true, false, m.DataSize() - 1, 0), 8);
  EXPECT_EQ(m.Find(accent, true, true, false, m.DataSize() - 1, 0), 8);
  EXPECT_EQ(m.Find(accent, true, false, false, m.DataSize() - 1, 0), -1);
}

// Traced from the cases, the number of offset digits follows the data size: 1000 takes 4 decimal
// digits or 3 hex digits (0x3E8), 0x80000005 takes 8 and 8 GiB takes 9. odNone gives a single
// space.
TEST(HexText, OffsetsAndPrintLines) {
  EXPECT_EQ(OffsetText(0, 0, odHex, QLatin1Char(':')), QStringLiteral("0x0:"));
  EXPECT_EQ(OffsetText(16, 1000, odDec, QLatin1Char(':')), QStringLiteral("0016:"));
  EXPECT_EQ(OffsetText(992, 1000, odDec, QLatin1Char(':')), QStringLiteral("0992:"));
  EXPECT_EQ(OffsetText(0x3f0, 1000, odHex, QLatin1Char(':')), QStringLiteral("0x3F0:"));
  EXPECT_EQ(OffsetText(0x80000004LL, 0x80000005LL, odHex, QLatin1Char(':')), QStringLiteral("0x80000004:"));
  EXPECT_EQ(OffsetText(0, 8LL << 30, odHex, QLatin1Char(':')), QStringLiteral("0x000000000:"));
  EXPECT_EQ(OffsetText(5, 1000, odNone, QLatin1Char(':')), QStringLiteral(" "));
  THexLineFormat f;
  f.bytesPerLine = 4;
  // Four bytes appear in columns of two, and the character field shows 0x01 as '.' and 0xFF as
  // 'ÿ'.
  EXPECT_EQ(BuildPrintLine(f, 0, QByteArray("Hi\x01\xff"), 1000), QStringLiteral("0x000:4869 01FF ;Hi.ÿ"));
  f.memFieldDisplay = odDec;
  f.offsetDisplay = odDec;
  f.charFieldSeparator = QLatin1Char('|');
  // With size 9, one decimal digit is enough for the offset. The single byte shows as 065, and
  // both fields are padded to four bytes' width before the trailing '|'.
  EXPECT_EQ(BuildPrintLine(f, 8, QByteArray("A"), 9), QStringLiteral("8:065           ;A   |"));
  f.offsetDisplay = odNone;
  f.offsetSeparator = QChar();
  f.memFieldSeparator = QChar();
  f.displayCharField = false;
  f.charFieldSeparator = QChar();
  f.memFieldDisplay = odHex;
  f.bytesPerColumn = 1;
  // With one byte per column and every other field off, two bytes are padded to the width of four
  // three-character columns.
  EXPECT_EQ(BuildPrintLine(f, 0, QByteArray("\x0a\xbc"), 2), QStringLiteral("0A BC       "));
}

// xxd with -u, -g2 and -c16 prints upper-case hex in two-byte groups, 16 bytes per line, and its
// hex field is the 39 characters after the 10-character offset. Sizes 1, 15, 16, 17 and 1000 cover
// partial, exact and one-over rows.
TEST(HexText, HexFieldMatchesXxd) {
  if (!haveTool("xxd"))
    GTEST_SKIP() << "xxd not installed";
  QTemporaryDir dir;
  for (const qsizetype size : {1, 15, 16, 17, 1000}) {
    const QByteArray data = randomBytes(size, quint32(size));
    const QString path = makeFile(dir, QStringLiteral("x.bin"), data);
    QProcess xxd;
    xxd.start(QStringLiteral("xxd"), {QStringLiteral("-u"), QStringLiteral("-g2"), QStringLiteral("-c16"), path});
    ASSERT_TRUE(xxd.waitForFinished());
    const QList<QByteArray> lines = xxd.readAllStandardOutput().split('\n');
    THexLineFormat f;
    f.offsetDisplay = odNone;
    f.offsetSeparator = QChar();
    f.memFieldSeparator = QChar();
    f.displayCharField = false;
    for (qsizetype row = 0; row * 16 < size; ++row) {
      const QString theirs = QString::fromLatin1(lines.at(row).mid(10, 39)).trimmed();
      // Both sides are trimmed because the padding after a short last row differs.
      EXPECT_EQ(BuildPrintLine(f, row * 16, data.mid(row * 16, 16), size).trimmed(), theirs) << size << " row " << row;
    }
  }
}

// The cases show that "0x" and "$" prefixes mean hex and that surrounding spaces are ignored.
// Anything unparseable or negative gives -1, and values above 32 bits are kept.
TEST(HexText, GotoAnswers) {
  const struct {
    const char *answer;
    qint64 value;
  } cases[] = {{"0x1F", 31}, {"$1f", 31}, {" 31 ", 31}, {"abc", -1}, {"", -1}, {"-1", -1}, {"4294967301", 4294967301LL}, {"0x", -1}, {"1-2", -1}};
  for (const auto &c : cases)
    EXPECT_EQ(ParseGotoPosition(QString::fromUtf8(c.answer)), c.value) << c.answer;
  // An unparseable jump amount falls back to the default passed in.
  EXPECT_EQ(ParseJumpAmount(QStringLiteral("x"), 1000), 1000);
  EXPECT_EQ(ParseJumpAmount(QStringLiteral("250"), 1000), 250);
}

// Traced from the cases, a leading 't' or 'T' marks character text, with 'T' ignoring case, and
// everything after it is kept verbatim, including spaces. Otherwise the text is hex digits with
// spaces ignored, and an odd count is padded at the front ("ABC" gives 0A BC). Text that is
// neither gives an empty pattern.
TEST(HexText, FindDataAnswers) {
  const struct {
    const char *text;
    QByteArray pattern;
    bool ignoreCase, characters;
  } cases[] = {
      {"48 65 6C", QByteArray("Hel"), false, false},
      {"Thel", QByteArray("hel"), true, true},
      {"thel", QByteArray("hel"), false, true},
      {"ABC", QByteArray("\x0a\xbc"), false, false},
      {"t", QByteArray(), false, true},
      {"xyz", QByteArray(), false, false},
      {"T h", QByteArray(" h"), true, true},
  };
  for (const auto &c : cases) {
    const THexFindData d = DecodeFindData(QString::fromUtf8(c.text));
    EXPECT_EQ(d.pattern, c.pattern) << c.text;
    EXPECT_EQ(d.ignoreCase, c.ignoreCase) << c.text;
    EXPECT_EQ(d.characters, c.characters) << c.text;
  }
}
