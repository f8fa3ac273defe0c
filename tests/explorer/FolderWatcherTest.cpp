// The folder watcher against changes made by other processes.

#include "explorer/core/FolderWatcher.h"
#include "ExplorerTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tarnwick::explorer;
using tarnwick::test::RunTool;

namespace {

// The watcher's interval in milliseconds; every wait below is a multiple of it.
constexpr int kInterval = 300;

void RunOther(const char *tool, const QStringList &args) {
  ASSERT_TRUE(RunTool(QLatin1String(tool), args)) << tool;
}

struct Watched {
  QTemporaryDir dir;
  FolderWatcher watcher;
  // Declared after watcher, so it connects to an object that already exists; it records each
  // folderChanged emission.
  QSignalSpy changed{&watcher, &FolderWatcher::folderChanged};
  explicit Watched(std::initializer_list<const char *> existing = {}) {
    // Files given in `existing` are created before SetFolder, so their creation is not a change
    // the watcher reports.
    for (const char *name : existing)
      EXPECT_TRUE(tarnwick::test::MakeFile(QFile::encodeName(path(name))));
    watcher.SetInterval(kInterval);
    EXPECT_TRUE(watcher.SetFolder(QFile::encodeName(dir.path())));
  }
  QString path(const char *name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }
};

} // namespace

TEST(FolderWatcher, SeesNameChangesWithinTheInterval) {
  const struct { const char *tool; QStringList (*args)(const Watched &); } cases[] = {
      {"touch", [](const Watched &w) { return QStringList{w.path("made")}; }},
      {"rm", [](const Watched &w) { return QStringList{w.path("old")}; }},
      {"mv", [](const Watched &w) { return QStringList{w.path("old"), w.path("renamed")}; }},
  };
  for (const auto &c : cases) {
    Watched w({"old"});
    QElapsedTimer clock;
    clock.start();
    RunOther(c.tool, c.args(w));
    ASSERT_TRUE(w.changed.wait(5 * kInterval)) << c.tool;
    // The report is held back for at least one interval, allowing 50 ms of timer slack.
    EXPECT_GE(clock.elapsed(), kInterval - 50) << c.tool;
    // A second signal within two intervals would mean a single change was reported twice.
    EXPECT_FALSE(w.changed.wait(2 * kInterval)) << c.tool; // one report per burst
  }
}

TEST(FolderWatcher, IgnoresAttributeAndContentChanges) {
  Watched w({"f"});
  // touch, chmod and appending change times, mode and contents but no names, so no report may
  // follow.
  RunOther("touch", {w.path("f")});
  RunOther("chmod", {QStringLiteral("600"), w.path("f")});
  RunOther("sh", {QStringLiteral("-c"), QStringLiteral("echo x >> \"$1\""), QStringLiteral("sh"), w.path("f")});
  EXPECT_FALSE(w.changed.wait(3 * kInterval));
}

TEST(FolderWatcher, StreamOfChangesDoesNotPostponeTheReport) {
  Watched w;
  // Twelve touches kInterval/3 apart span four intervals; at least two reports show the changes do
  // not keep pushing the report back.
  for (int i = 0; i < 12; ++i) { // a change every interval/3 for four intervals
    RunOther("touch", {w.path(QByteArray::number(i).constData())});
    QTest::qWait(kInterval / 3);
  }
  EXPECT_GE(w.changed.size(), 2);
}

TEST(FolderWatcher, IgnoreFolderChangesHoldsTheReport) {
  Watched w;
  w.watcher.SetIgnoreFolderChanges(true);
  RunOther("touch", {w.path("while-ignored")});
  EXPECT_FALSE(w.changed.wait(3 * kInterval));
  w.watcher.SetIgnoreFolderChanges(false);
  // Changes made while ignoring are kept, not lost, and reported once ignoring is turned off.
  EXPECT_TRUE(w.changed.wait(3 * kInterval)); // reported on the next tick
}

TEST(FolderWatcher, DisablingRemovesTheWatch) {
  Watched w;
  w.watcher.SetEnabled(false);
  EXPECT_FALSE(w.watcher.IsWatching());
  RunOther("touch", {w.path("while-off")});
  w.watcher.SetEnabled(true);
  EXPECT_TRUE(w.watcher.IsWatching());
  // Re-enabling starts a fresh watch, so the touch made while disabled is never reported.
  EXPECT_FALSE(w.changed.wait(3 * kInterval)); // changes made while off are dropped
  RunOther("touch", {w.path("after")});
  EXPECT_TRUE(w.changed.wait(5 * kInterval));
}

TEST(FolderWatcher, FolderGoneIsReported) {
  Watched w;
  QSignalSpy gone(&w.watcher, &FolderWatcher::folderGone);
  const QString moved = w.dir.path() + QStringLiteral("-moved");
  RunOther("mv", {w.dir.path(), moved});
  EXPECT_TRUE(gone.wait(2000));
  // Moves the folder back so QTemporaryDir can remove it.
  RunOther("mv", {moved, w.dir.path()});
}
