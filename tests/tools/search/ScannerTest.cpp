/*
 * Tests content scanning at three levels: TBytePattern's raw matching, TScanJob run on this thread
 * through Scan with a Collect sink, and TContextScanner, which runs in the background and reports
 * through Qt signals. Match offsets are checked against grep where grep is installed. Buffer sizes
 * from 1 KB upward are tried so that matches crossing a buffer edge are covered. Other tests cover
 * whole words, first entry only, extension masks, attributes, the TContext setters, special files,
 * the stored-match cap and Stop.
 */
#include "SearchTree.h"
#include "TestSupport.h"
#include "tools/search/core/BytePattern.h"
#include "tools/search/core/ContextScanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/time.h>

using namespace tarnwick::tools;
using tarnwick::test::GrepOffsets;
using tarnwick::test::SearchTree;
using tarnwick::test::Tool;
using tarnwick::test::TPathOffsets;
using tarnwick::test::WriteRaw;

namespace {

// Records each match as a (file, offset) pair and each reported file as path plus name, answering
// true for every match.
struct Collect : TScanSink {
  TPathOffsets matches;
  QList<QByteArray> files;
  bool ContextFound(const QByteArray &fileName, qint64, qint64 pos) override {
    matches.insert({fileName, pos});
    return true;
  }
  void FileFound(const QByteArray &name, const QByteArray &path, int, qint64, qint64) override {
    files << path + name;
  }
};

// Builds settings for one directory and pattern and lets the caller adjust them. It then runs the
// job on this thread with a stop flag that is never set.
TScanTotals Scan(const QByteArray &dir, const QByteArray &pattern, Collect &sink,
                 const std::function<void(TScanSettings &)> &adjust = {}) {
  TScanSettings s;
  s.Directory = dir;
  s.Context.SetContextAsString(pattern);
  if (adjust)
    adjust(s);
  const std::atomic_bool stop{false};
  return TScanJob(s, sink, stop).Run();
}

std::vector<qint64> Offsets(const QByteArray &bytes, const QByteArray &pattern, bool caseSensitive = true) {
  std::vector<qint64> out;
  TBytePattern(pattern, caseSensitive)
      .FindAll(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()), [&](size_t at) {
        out.push_back(qint64(at));
        return true;
      });
  return out;
}

TEST(BytePattern, OverlappingMatchesInAscendingOrder) {
  // Overlapping hits are all expected: "aaa" holds "aa" at 0 and 1, and 40 a's hold 20 a's at each
  // of the 21 starts from 0 to 20. A pattern longer than the data gives no hits.
  const struct {
    QByteArray data, pattern;
    bool caseSensitive;
    std::vector<qint64> offsets;
  } cases[] = {
      {"aaa", "aa", true, {0, 1}},
      {"x", "x", true, {0}},
      {"abcabc", "c", true, {2, 5}},
      {QByteArray(40, 'a'), QByteArray(20, 'a'), true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"Kernel KERNEL kernel", "kernel", false, {0, 7, 14}},
      {"Kernel KERNEL kernel", "kernel", true, {14}},
      {"\xc9t\xe9", "\xe9", false, {2}}, // accented letters match only themselves
      {"0123456789abcdef0123456789abcdeX", "X", true, {31}},
      {"ab", "abc", true, {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Offsets(c.data, c.pattern, c.caseSensitive), c.offsets) << c.data.constData() << " / " << c.pattern.constData();
}

TEST(ContextScanner, OffsetsAgreeWithGrep) {
  if (Tool("grep").isEmpty())
    GTEST_SKIP() << "grep is not installed";
  SearchTree t;
  // Buffer sizes run from 1 KB to 2048 KB, and the patterns include a carriage return and two
  // non-ASCII bytes. This compares both raw byte matching and case folding with grep.
  const struct {
    QByteArray pattern;
    bool caseSensitive;
    int bufferKb;
  } cases[] = {{"kernel", false, 1}, {"kernel", true, 64}, {"Static", false, 1}, {"KeRnEl", true, 2048},
               {"two\r", true, 1}, {"\xc9\xe9", false, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern.toStdString() + (c.caseSensitive ? " case" : " nocase") + std::to_string(c.bufferKb));
    Collect sink;
    const TScanTotals totals = Scan(t.root, c.pattern, sink, [&](TScanSettings &s) {
      s.Files = QStringLiteral("*");
      s.Context.SetCaseSensitive(c.caseSensitive);
      s.Context.SetBufferSizeKb(c.bufferKb);
    });
    const TPathOffsets grep = GrepOffsets(t.root, c.pattern, !c.caseSensitive);
    EXPECT_FALSE(grep.empty());
    EXPECT_EQ(sink.matches, grep);
    EXPECT_EQ(totals.matches, grep.size());
    EXPECT_FALSE(sink.files.contains(t.p("pipe"))); // a FIFO is no plain file: not reported, not opened
  }
}

TEST(ContextScanner, MatchesStraddleBuffersAndEndAtTheLastByte) {
  QTemporaryDir dir;
  const QByteArray root = QFile::encodeName(dir.path()) + '/';
  // The data is 3000 dashes. "needle" at 1020 spans bytes 1020 to 1025, across the 1024-byte edge
  // of a 1 KB buffer. "need" at 2046 crosses the 2048 edge but is incomplete and must not count.
  QByteArray data(3000, '-');
  data.replace(1020, 8, "needle!!");
  data.replace(2046, 4, "need");
  // This is appended at 3000, so the match ends on the file's last byte, 3005.
  data.append("needle");
  WriteRaw(root + "f", data);
  // A one-byte file checks that a one-byte pattern is found when the file is exactly as long as
  // the pattern.
  WriteRaw(root + "one", "n");
  for (const int kb : {1, 2, 64}) {
    Collect sink;
    Scan(root, "needle", sink, [&](TScanSettings &s) { s.Context.SetBufferSizeKb(kb); });
    EXPECT_EQ(sink.matches, (TPathOffsets{{root + "f", 1020}, {root + "f", 3000}})) << kb;
    Collect single;
    Scan(root, "n", single, [&](TScanSettings &s) { s.Context.SetBufferSizeKb(kb); });
    EXPECT_TRUE(single.matches.count({root + "one", 0}));
    EXPECT_TRUE(single.matches.count({root + "f", 3000}));
  }
}

TEST(ContextScanner, WholeWordsFirstEntryMasksAndAttributes) {
  SearchTree t;
  Collect words;
  Scan(t.root, "kernel", words, [](TScanSettings &s) {
    s.Context.SetWholeWord(true);
    s.Context.SetBufferSizeKb(1);
  });
  // Offset 6 in plain.txt is a whole word. Offset 16 in notes .md begins "kernels" and must be
  // left out.
  EXPECT_TRUE(words.matches.count({t.p("plain.txt"), 6}));
  EXPECT_FALSE(words.matches.count({t.p("dir with blanks/notes .md"), 16})) << "kernels is another word";

  Collect first;
  Scan(t.root, "kernel", first, [](TScanSettings &s) { s.Context.SetFirstEntryOnly(true); });
  EXPECT_EQ(std::count_if(first.matches.begin(), first.matches.end(), [&](const auto &m) { return m.first == t.p("plain.txt"); }), 1);

  Collect masked;
  // Only files whose names end in .txt, in any case, are read; the other files are still reported.
  const TScanTotals totals = Scan(t.root, "kernel", masked, [](TScanSettings &s) {
    s.AllFiles = false;
    s.Extensions = {QStringLiteral(".txt")};
  });
  for (const auto &[file, offset] : masked.matches)
    EXPECT_TRUE(file.toLower().endsWith(".txt")) << file.constData();
  EXPECT_TRUE(masked.files.contains(t.p("Makefile"))) << "reported, but its contents are not read";
  EXPECT_EQ(totals.filesSearched, 3u) << "plain.txt, crlf file.TXT, caf\\xe9 name.txt; the link is not read";

  Collect hidden;
  const TScanTotals noHidden = Scan(t.root, "kernel", hidden, [](TScanSettings &s) { s.Attributes = faArchive | faHidden; });
  EXPECT_EQ(noHidden.matches, 0u) << "no plain file name begins with a dot";
}

TEST(ContextScanner, ContextRules) {
  TContext c;
  EXPECT_EQ(c.ContextAsString(), "<Empty>");
  c.SetContextAsString("a\tb c");
  // The replace character only changes how tabs are shown: ContextAsString swaps them, while
  // UpperPattern below keeps the real tab.
  c.SetReplaceChar(' ');
  EXPECT_EQ(c.ContextAsString(), "a b c");
  c.SetReplaceChar('_');
  EXPECT_EQ(c.ContextAsString(), "a_b_c");
  // A tab cannot replace itself, so this call leaves '_' in place.
  c.SetReplaceChar('\t');
  EXPECT_EQ(c.ReplaceChar(), '_');
  EXPECT_EQ(c.UpperPattern(), "A\tB C");
  // 0, 8193 and -1 fall outside 1 to 8192, so each must throw TScanError. Reaching ADD_FAILURE
  // means nothing was thrown.
  for (const int kb : {0, 8193, -1}) {
    try {
      c.SetBufferSizeKb(kb);
      ADD_FAILURE() << kb;
    } catch (const TScanError &e) {
      EXPECT_STREQ(e.what(), "Buffer size must be integer between 1 and 8192");
    }
  }
  c.SetBufferSizeKb(8192);
  // Once the context is locked, a new pattern is ignored without error, but a change of buffer
  // size throws.
  c.SetLocked(true);
  c.SetContextAsString("other");
  EXPECT_EQ(c.Pattern(), "a\tb c");
  EXPECT_THROW(c.SetBufferSizeKb(64), TScanError);
}

TEST(ContextScanner, OldDatesAndSpecialFilesDoNotStopTheScan) {
  QTemporaryDir dir;
  const QByteArray root = QFile::encodeName(dir.path()) + '/';
  ::mkfifo((root + "a fifo").constData(), 0644);
  WriteRaw(root + "b old", "target");
  const timeval epoch[2] = {{0, 0}, {0, 0}};
  ::utimes((root + "b old").constData(), epoch);
  WriteRaw(root + "c unreadable", "target");
  ::chmod((root + "c unreadable").constData(), 0);
  WriteRaw(root + "d new", "target");
  Collect sink;
  QElapsedTimer clock;
  clock.start();
  const TScanTotals totals = Scan(root, "target", sink, [](TScanSettings &s) { s.Attributes = 0; });
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(sink.matches.count({root + "b old", 0}));
  EXPECT_TRUE(sink.matches.count({root + "d new", 0}));
  EXPECT_TRUE(sink.files.contains(root + "a fifo"));
  const bool root_user = ::geteuid() == 0;
  EXPECT_EQ(totals.filesSearched, root_user ? 3u : 2u) << "neither the FIFO nor an unreadable file counts";
}

// The window's side: many matches arrive in batches while the event loop keeps running,
// and what is kept stops at the cap.
TEST(ContextScanner, MillionHitsAreHandedOverInBatchesUpToTheCap) {
  QTemporaryDir dir;
  const QByteArray root = QFile::encodeName(dir.path()) + '/';
  // This file gives 1,200,000 matches and zz adds one, 1,200,001 in all. With 300,000 stored,
  // 900,001 are dropped.
  WriteRaw(root + "many", QByteArray(1200000, 'e'));
  WriteRaw(root + "zz", "e");
  TContextScanner scanner;
  scanner.Settings.Directory = root;
  scanner.Settings.Context.SetContextAsString("e");
  scanner.MaxStoredMatches = 300000;
  qint64 stored = 0;
  int batches = 0;
  QObject::connect(&scanner, &TContextScanner::ContextsFound,
                   [&](const QByteArray &, qint64, const QList<qint64> &positions) {
                     stored += positions.size();
                     ++batches;
                   });
  QSignalSpy done(&scanner, &TContextScanner::ProcessDone);
  QSignalSpy files(&scanner, &TContextScanner::FileFound);
  QElapsedTimer gap;
  qint64 longestGap = 0;
  QTimer tick;
  // The timer ticks every 5 ms and keeps the longest pause between ticks, which measures how long
  // the event loop was blocked during the scan.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, gap.restart());
  });
  tick.start(5);
  gap.start();
  scanner.Start();
  EXPECT_TRUE(scanner.Running());
  scanner.Start(); // ignored while running
  ASSERT_TRUE(done.wait(30000));
  EXPECT_FALSE(scanner.Running());
  EXPECT_EQ(stored, 300000);
  // More than one batch but fewer than 2000 shows that matches are grouped, neither sent all at
  // once nor one signal per match.
  EXPECT_GT(batches, 1);
  EXPECT_LT(batches, 2000);
  EXPECT_EQ(scanner.Totals().matches, 1200001u);
  EXPECT_EQ(scanner.DroppedMatches(), 900001u);
  EXPECT_EQ(files.size(), 2);
  EXPECT_EQ(done.first().at(0).toULongLong(), 2u);
  EXPECT_LT(longestGap, 1000) << "the event loop kept running";
}

TEST(ContextScanner, StopEndsALargeFilePromptlyWithOneProcessDone) {
  QTemporaryDir dir;
  const QByteArray root = QFile::encodeName(dir.path()) + '/';
  // 64 << 20 is 67,108,864 bytes of x, each one a match, so a lower count shows that the scan
  // ended early.
  WriteRaw(root + "large", QByteArray(64 << 20, 'x'));
  TContextScanner scanner;
  scanner.Settings.Directory = root;
  scanner.Settings.Context.SetContextAsString("x");
  scanner.Settings.Context.SetBufferSizeKb(64);
  scanner.MaxStoredMatches = 10;
  QSignalSpy done(&scanner, &TContextScanner::ProcessDone);
  scanner.Start();
  QTimer::singleShot(30, &scanner, [&] { scanner.Stop(); });
  ASSERT_TRUE(done.wait(10000));
  EXPECT_LT(scanner.Totals().matches, quint64(64) << 20);
  // Pending events are processed so that any second queued ProcessDone would be counted before the
  // check.
  QCoreApplication::processEvents();
  EXPECT_EQ(done.size(), 1);
}

} // namespace
