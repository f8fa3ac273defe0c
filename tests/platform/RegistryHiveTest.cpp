/*
 * Tests the registry hive, a tree of keys holding typed values that persists to a JSON file. Names
 * match without regard to case yet keep their first spelling. Batches defer the file write.
 * Several open hives or processes merge their writes through a `.lock` file. A corrupt or
 * unreadable file is set aside as `registry.json.corrupt-*` and reported once through
 * `takeProblem`. Helpers give each test a fresh folder, load every core to widen race windows, and
 * hold the lock as a second running copy would; the `hive_writer` program is started as that
 * second copy.
 */
#include "TestSupport.h"
#include "platform/RegistryHive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarnwick::platform;
using tarnwick::test::BuiltProgram;
using tarnwick::test::ReadFile;
using tarnwick::test::WriteFile;

namespace {

// Each instance owns a new temporary folder that is deleted with it; the cfg folder is not
// created, so tests that need it call mkpath first.
struct HiveFile {
  QTemporaryDir dir;
  QString path() const { return dir.path() + QStringLiteral("/cfg/registry.json"); }
  // Only files match here, so a set-aside folder has to be counted separately.
  QStringList asideFiles() const {
    return QDir(dir.path() + QStringLiteral("/cfg")).entryList({QStringLiteral("registry.json.corrupt-*")}, QDir::Files);
  }
};

// Keeps every core busy (one spinning thread per core) while it lives, like `stress -c N`.
class BusyLoad {
public:
  BusyLoad() {
    // Keeps the thread count between 2 and 32: a machine reporting 0 or 1 cores gets 2 threads,
    // and 64 cores get 32.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 32u);
    for (unsigned i = 0; i < n; ++i)
      m_threads.emplace_back([this] {
        // `volatile` keeps the loop from being optimised away, and 10000 rounds between flag reads
        // keep the check off the hot path.
        volatile quint64 x = 0;
        while (!m_stop.load(std::memory_order_relaxed))
          for (int k = 0; k < 10000; ++k)
            x = x * 6364136223846793005ull + 1;
      });
  }
  ~BusyLoad() {
    // The flag must be set before joining, or each join waits forever on a thread that never
    // stops.
    m_stop = true;
    for (std::thread &t : m_threads)
      t.join();
  }

private:
  // A relaxed load is enough because only the eventual stop matters; no data passes through the
  // flag.
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

// Holds the hive's lock the way another running copy does.
struct HeldLock {
  // -1 means the lock was not obtained; the test asserts it was.
  int fd = -1;
  explicit HeldLock(const QString &hivePath) {
    // The lock file lives beside the hive as path plus ".lock" and is created with mode 0600 if
    // absent.
    fd = ::open(QFile::encodeName(hivePath + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // `LOCK_NB` fails at once if another holder has the lock, leaving fd at -1 instead of blocking
    // the test.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  // Closing the descriptor drops the flock; resetting fd makes a second call, as from the
  // destructor, do nothing.
  void release() {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  ~HeldLock() { release(); }
};

} // namespace

TEST(RegistryHive, NamesIgnoreCaseAndKeepIt) {
  HiveFile f;
  RegistryHive hive(f.path());
  // The key is created under one spelling and found under another.
  ASSERT_TRUE(hive.createKey(QStringLiteral("SOFTWARE\\Morvenk\\TK\\1.1\\EditorColors")));
  EXPECT_TRUE(hive.keyExists(QStringLiteral("Software\\MORVENK\\tk\\1.1\\editorcolors")));
  ASSERT_TRUE(hive.setValue(QStringLiteral("software\\morvenk\\TK\\1.1\\EDITORCOLORS"), QStringLiteral("Html"),
                            RegistryValue::fromString(QStringLiteral("a"))));
  // A second spelling writes the same value and keeps the first spelling.
  hive.setValue(QStringLiteral("SOFTWARE\\Morvenk\\TK\\1.1\\EditorColors"), QStringLiteral("HTML"),
                RegistryValue::fromString(QStringLiteral("b")));
  // A fresh instance reads only the file, so this proves the writes were saved without any
  // explicit flush.
  RegistryHive reread(f.path());
  // The stored name keeps the first spelling "EditorColors", whatever spelling is used to look it
  // up.
  EXPECT_EQ(reread.keyNames(QStringLiteral("software\\morvenk\\tk\\1.1")), QStringList{QStringLiteral("EditorColors")});
  EXPECT_EQ(reread.valueNames(QStringLiteral("SOFTWARE\\Morvenk\\TK\\1.1\\EditorColors")), QStringList{QStringLiteral("Html")});
  EXPECT_EQ(reread.value(QStringLiteral("SOFTWARE\\Morvenk\\TK\\1.1\\EditorColors"), QStringLiteral("hTmL"))->text,
            QStringLiteral("b"));
  EXPECT_EQ(reread.keyNames(QStringLiteral("SOFTWARE")), QStringList{QStringLiteral("Morvenk")});
}

TEST(RegistryHive, EmptyKeysAndTypedValuesSurviveARestart) {
  HiveFile f;
  {
    // The inner scope destroys this hive before the file is reopened.
    RegistryHive hive(f.path());
    hive.createKey(QStringLiteral("A\\Empty"));
    hive.createKey(QStringLiteral("A\\Values"));
    // Tab, newline, backslash and a non-ASCII letter must all survive escaping in the file.
    hive.setValue(QStringLiteral("A\\Values"), QStringLiteral("s"), RegistryValue::fromString(QStringLiteral("x\ty\n\\ é")));
    hive.setValue(QStringLiteral("A\\Values"), QStringLiteral("big"), RegistryValue::fromDWord(0xFFFFFFFFu));
    // Digits stored as a string must come back as `String`, not be read as a number.
    hive.setValue(QStringLiteral("A\\Values"), QStringLiteral("digits"), RegistryValue::fromString(QStringLiteral("12")));
    // Setting a value under a missing key fails and does not create the key, as the check below
    // confirms.
    EXPECT_FALSE(hive.setValue(QStringLiteral("A\\Missing"), QStringLiteral("v"), RegistryValue::fromDWord(1)));
  }
  RegistryHive hive(f.path());
  EXPECT_TRUE(hive.keyExists(QStringLiteral("A\\Empty")));
  EXPECT_FALSE(hive.keyExists(QStringLiteral("A\\Missing")));
  EXPECT_EQ(*hive.value(QStringLiteral("A\\Values"), QStringLiteral("s")),
            RegistryValue::fromString(QStringLiteral("x\ty\n\\ é")));
  EXPECT_EQ(*hive.value(QStringLiteral("A\\Values"), QStringLiteral("big")), RegistryValue::fromDWord(0xFFFFFFFFu));
  EXPECT_EQ(hive.value(QStringLiteral("A\\Values"), QStringLiteral("digits"))->type, RegistryValue::Type::String);
  // Value names come back in insertion order, not sorted.
  EXPECT_EQ(hive.valueNames(QStringLiteral("A\\Values")),
            (QStringList{QStringLiteral("s"), QStringLiteral("big"), QStringLiteral("digits")}));
  EXPECT_TRUE(hive.deleteValue(QStringLiteral("A\\Values"), QStringLiteral("BIG")));
  // Deleting a key also ignores case.
  EXPECT_TRUE(hive.deleteKey(QStringLiteral("a\\empty")));
  RegistryHive after(f.path());
  EXPECT_FALSE(after.value(QStringLiteral("A\\Values"), QStringLiteral("big")));
  EXPECT_FALSE(after.keyExists(QStringLiteral("A\\Empty")));
}

TEST(RegistryHive, BatchWritesTheFileOnce) {
  HiveFile f;
  RegistryHive hive(f.path());
  hive.beginBatch();
  hive.createKey(QStringLiteral("K"));
  for (int i = 0; i < 50; ++i)
    hive.setValue(QStringLiteral("K"), QString::number(i), RegistryValue::fromDWord(quint32(i)));
  // The file, and even its cfg folder, must not exist until `endBatch`.
  EXPECT_FALSE(QFileInfo::exists(f.path())) << "nothing is written before the batch ends";
  // Reads inside a batch must see the pending changes.
  EXPECT_EQ(hive.value(QStringLiteral("K"), QStringLiteral("49"))->number, 49u) << "reads see the batch";
  hive.endBatch();
  RegistryHive reread(f.path());
  EXPECT_EQ(reread.valueNames(QStringLiteral("K")).size(), 50);
}

TEST(RegistryHive, TwoOpenHivesMergeTheirWrites) {
  HiveFile f;
  RegistryHive a(f.path()), b(f.path());
  a.createKey(QStringLiteral("K"));
  b.createKey(QStringLiteral("K"));
  a.setValue(QStringLiteral("K"), QStringLiteral("a"), RegistryValue::fromDWord(1));
  b.setValue(QStringLiteral("K"), QStringLiteral("b"), RegistryValue::fromDWord(2));
  a.setValue(QStringLiteral("K"), QStringLiteral("a2"), RegistryValue::fromDWord(3));
  // `b` has not been reopened, yet must answer with the value `a` wrote after `b`'s own write.
  EXPECT_EQ(b.value(QStringLiteral("K"), QStringLiteral("a2"))->number, 3u) << "b sees a's later write";
  RegistryHive c(f.path());
  // The merged order follows the writes across both instances: a, b, a2.
  EXPECT_EQ(c.valueNames(QStringLiteral("K")),
            (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a2")}));
}

TEST(RegistryHive, TwoProcessesWritingAThousandValuesEachLoseNone) {
  HiveFile f;
  // The load lives until the end of the test, covering both writers and the final reads.
  const BusyLoad load; // the machine fully loaded for the whole run
  QProcess p1, p2;
  p1.start(BuiltProgram(QStringLiteral("tests/platform/hive_writer")), {f.path(), QStringLiteral("a"), QStringLiteral("1000")});
  p2.start(BuiltProgram(QStringLiteral("tests/platform/hive_writer")), {f.path(), QStringLiteral("b"), QStringLiteral("1000")});
  // Each writer gets 280 seconds to finish under full load.
  ASSERT_TRUE(p1.waitForFinished(280000));
  ASSERT_TRUE(p2.waitForFinished(280000));
  ASSERT_EQ(p1.exitCode(), 0) << p1.readAllStandardError().constData();
  ASSERT_EQ(p2.exitCode(), 0) << p2.readAllStandardError().constData();
  RegistryHive hive(f.path());
  for (int n = 1; n <= 1000; ++n) {
    for (const char *prefix : {"a", "b"}) {
      const auto v = hive.value(QStringLiteral("K"), QLatin1String(prefix) + QString::number(n));
      // Every one of the 2000 values, 1000 per writer, must be present with its own number.
      ASSERT_TRUE(v) << prefix << n << " was lost";
      EXPECT_EQ(v->number, quint32(n));
    }
  }
  // No set-aside file means no writer ever read a half-written hive.
  EXPECT_TRUE(f.asideFiles().isEmpty());
}

TEST(RegistryHive, AWriteWaitsForASlowCopyHoldingTheLockAndIsNeverDropped) {
  HiveFile f;
  // The cfg folder must exist so the held lock file can be created in it.
  QDir().mkpath(QFileInfo(f.path()).path());
  HeldLock held(f.path());
  ASSERT_GE(held.fd, 0);
  std::atomic<bool> landedWhileHeld{false};
  std::thread slowCopy([&] {
    // Longer than any lock timeout or stale-lock guess.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    // The hive file has never been written, so if it exists here the write went past the held
    // lock.
    landedWhileHeld = QFileInfo::exists(f.path());
    held.release();
  });
  RegistryHive hive(f.path());
  hive.beginBatch();
  hive.createKey(QStringLiteral("K"));
  hive.setValue(QStringLiteral("K"), QStringLiteral("v"), RegistryValue::fromDWord(7));
  // `endBatch` must block until the lock is released, not give up and drop the batch.
  hive.endBatch(); // waits for the lock
  slowCopy.join();
  EXPECT_FALSE(landedWhileHeld) << "written past a held lock";
  const auto v = RegistryHive(f.path()).value(QStringLiteral("K"), QStringLiteral("v"));
  ASSERT_TRUE(v) << "the write was dropped";
  EXPECT_EQ(v->number, 7u);
}

TEST(RegistryHive, AWriterKilledMidWriteLeavesAReadableHive) {
  HiveFile f;
  // Eight rounds, each killing a writer at a random point in its write loop.
  for (int round = 0; round < 8; ++round) {
    QProcess p;
    p.start(BuiltProgram(QStringLiteral("tests/platform/hive_writer")), {f.path(), QStringLiteral("w"), QStringLiteral("forever")});
    // The helper prints its ready line after creating key K, just before its endless write loop.
    ASSERT_TRUE(p.waitForReadyRead(30000));
    // `bounded(200)` yields 0 to 199, so the kill lands between 20 and 219 ms after the ready
    // line.
    QThread::msleep(20 + QRandomGenerator::global()->bounded(200));
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    // The file parses, nothing was set aside, and the lock left behind does not block writers.
    ASSERT_TRUE(RegistryHive::parse(ReadFile(f.path()))) << "round " << round;
    RegistryHive hive(f.path());
    EXPECT_TRUE(hive.takeProblem().isEmpty());
    // The dead writer's flock went away with its descriptors, so the lock file it leaves must not
    // stop this write.
    ASSERT_TRUE(hive.setValue(QStringLiteral("K"), QStringLiteral("after"), RegistryValue::fromDWord(quint32(round))));
    EXPECT_EQ(RegistryHive(f.path()).value(QStringLiteral("K"), QStringLiteral("after"))->number, quint32(round));
  }
  EXPECT_TRUE(f.asideFiles().isEmpty());
}

TEST(RegistryHive, ACorruptFileIsSetAsideReportedOnceAndNeverOverwritten) {
  const QByteArray cases[] = {
      "{ \"tarnwick-registry\": 1, \"root\": { \"name\": \"\", \"keys\": [ { \"na",   // truncated
      "\x01\x02\xff binary garbage",                                                  // not JSON
      "{\"tarnwick-registry\": 1, \"root\": {\"name\": \"\", \"values\": [{\"name\": \"v\", \"type\": \"dword\", \"data\": -1}]}}",
      "{\"tarnwick-registry\": 1, \"root\": {\"name\": \"\", \"keys\": [{\"name\": \"a\\\\b\"}]}}",
      "{\"tarnwick-registry\": 7, \"root\": {\"name\": \"\"}}",                    // unknown version
      "[]",
  };
  for (const QByteArray &bad : cases) {
    HiveFile f;
    QDir().mkpath(QFileInfo(f.path()).path());
    WriteFile(f.path(), bad);
    RegistryHive hive(f.path());
    const QString problem = hive.takeProblem();
    // The report must name the affected file.
    EXPECT_TRUE(problem.contains(f.path())) << bad.constData();
    EXPECT_TRUE(hive.takeProblem().isEmpty()) << "reported once";
    const QStringList aside = f.asideFiles();
    ASSERT_EQ(aside.size(), 1) << bad.constData();
    // The set-aside copy must keep the bad bytes exactly.
    EXPECT_EQ(ReadFile(QFileInfo(f.path()).path() + QLatin1Char('/') + aside[0]), bad) << "kept byte for byte";
    // Nothing from the bad file is loaded, not even the key "a" some of the inputs name.
    EXPECT_FALSE(hive.keyExists(QStringLiteral("a")));
    // Starting afresh works and writes a new, valid file.
    ASSERT_TRUE(hive.createKey(QStringLiteral("General")));
    EXPECT_TRUE(RegistryHive::parse(ReadFile(f.path())));
  }
}

TEST(RegistryHive, AnUnreadableFileIsSetAsideToo) {
  HiveFile f;
  // A folder in the hive's place cannot be opened as a file, even by root.
  QDir().mkpath(f.path() + QStringLiteral("/inside"));
  RegistryHive hive(f.path());
  EXPECT_FALSE(hive.takeProblem().isEmpty());
  // The set-aside item may be a file or a folder, but there must be exactly one.
  ASSERT_EQ(f.asideFiles().size() + QDir(f.dir.path() + QStringLiteral("/cfg")).entryList({QStringLiteral("registry.json.corrupt-*")}, QDir::Dirs).size(), 1);
  EXPECT_TRUE(hive.createKey(QStringLiteral("General")));
  EXPECT_TRUE(RegistryHive::parse(ReadFile(f.path())));
}

TEST(RegistryHive, AFolderThatCannotBeWrittenKeepsChangesInMemory) {
  HiveFile f;
  // A plain file where the configuration folder should be: nothing can be created there.
  WriteFile(f.dir.path() + QStringLiteral("/cfg"), "not a folder");
  RegistryHive hive(f.path());
  EXPECT_TRUE(hive.createKey(QStringLiteral("K")));
  EXPECT_TRUE(hive.setValue(QStringLiteral("K"), QStringLiteral("v"), RegistryValue::fromDWord(5)));
  EXPECT_EQ(hive.value(QStringLiteral("K"), QStringLiteral("v"))->number, 5u);
  // Changes stay readable in memory, but `flush` reports that they were not saved.
  EXPECT_FALSE(hive.flush());
}

TEST(RegistryHive, ParserAcceptsWhatTheWriterWrites) {
  RegistryKey root;
  RegistryKey *k = root.addChild(QStringLiteral("General"));
  // 4000000000 is above the signed 32-bit maximum, so the dword must be kept unsigned.
  k->setValue(QStringLiteral("n"), RegistryValue::fromDWord(4000000000u));
  k->setValue(QStringLiteral("s"), RegistryValue::fromString(QString()));
  root.addChild(QStringLiteral("Empty"));
  const auto parsed = RegistryHive::parse(RegistryHive::serialize(root));
  ASSERT_TRUE(parsed);
  // Comparing the serialized bytes checks the whole tree, including the empty string value and the
  // empty key.
  EXPECT_EQ(RegistryHive::serialize(*parsed), RegistryHive::serialize(root));
}

TEST(RegistryHive, KeysGivenTwiceMergeAllTheWayDown) {
  // Keys "A/B" and "a/b" are the same path in two spellings and must become one key holding both x
  // and y.
  const QByteArray doc =
      "{\"tarnwick-registry\": 1, \"root\": {\"name\": \"\", \"keys\": ["
      " {\"name\": \"A\", \"keys\": [{\"name\": \"B\", \"values\": [{\"name\": \"x\", \"type\": \"dword\", \"data\": 1}]}]},"
      " {\"name\": \"a\", \"keys\": [{\"name\": \"b\", \"values\": [{\"name\": \"y\", \"type\": \"dword\", \"data\": 2}]}]}"
      "]}}";
  const auto root = RegistryHive::parse(doc);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->keys.size(), 1u);
  ASSERT_EQ(root->keys[0]->keys.size(), 1u) << "one B below one A";
  EXPECT_EQ(root->keys[0]->keys[0]->values.size(), 2u);
  const QByteArray once = RegistryHive::serialize(*root);
  // Serializing the merged tree and parsing it again must yield the same bytes.
  EXPECT_EQ(RegistryHive::serialize(*RegistryHive::parse(once)), once);
}
