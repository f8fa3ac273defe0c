// libarchive handles that returned ARCHIVE_FATAL take no further calls but archive_read_free:
// the calls the engine makes are recorded here, in front of the library.

#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <archive.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

using namespace tarnwick::archives;

namespace {

// Shared by all wrappers and guarded by `lock`: handles that returned ARCHIVE_FATAL, how many such
// handles appeared, and how many calls reached a handle after its FATAL.
struct TFatalLog {
  std::mutex lock;
  std::set<const archive *> fatal;
  int lateCalls = 0;
  int fatals = 0;
};

// A function-local static is built on first use, so a wrapper called at any time finds a
// constructed log.
TFatalLog &Log() {
  static TFatalLog log;
  return log;
}

// Runs before the real call: a handle already in `fatal` means the engine used it after a FATAL.
void BeforeCall(const archive *a) {
  std::lock_guard guard(Log().lock);
  if (Log().fatal.count(a))
    ++Log().lateCalls;
}

int AfterCall(const archive *a, int rc) {
  std::lock_guard guard(Log().lock);
  // insert().second counts each handle once, however many FATALs it returns.
  if (rc == ARCHIVE_FATAL && Log().fatal.insert(a).second)
    ++Log().fatals;
  return rc;
}

// RTLD_NEXT finds the next definition of `name` after this object, the library's, so each wrapper
// can forward to it.
template <typename Fn> Fn Next(const char *name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int archive_read_next_header(struct archive *a, struct archive_entry **e) {
  // The static lookup happens once, on the first call.
  static const auto real = Next<int (*)(struct archive *, struct archive_entry **)>("archive_read_next_header");
  BeforeCall(a);
  return AfterCall(a, real(a, e));
}

extern "C" int archive_read_data_block(struct archive *a, const void **buf, size_t *size, la_int64_t *offset) {
  static const auto real =
      Next<int (*)(struct archive *, const void **, size_t *, la_int64_t *)>("archive_read_data_block");
  BeforeCall(a);
  return AfterCall(a, real(a, buf, size, offset));
}

// Freeing is the one call allowed after FATAL, so it is not counted; erasing the handle first
// means a later handle at the same address starts clean.
extern "C" int archive_read_free(struct archive *a) {
  static const auto real = Next<int (*)(struct archive *)>("archive_read_free");
  {
    std::lock_guard guard(Log().lock);
    Log().fatal.erase(a);
  }
  return real(a);
}

namespace {

bool RunTool(const QString &dir, const QString &tool, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(tool, args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Counts of FATAL returns and of calls after one, during `work`.
std::pair<int, int> Watch(const std::function<void()> &work) {
  {
    // The counters are reset under the lock, but `work` runs without it, because the wrappers it
    // reaches take the same non-recursive mutex.
    std::lock_guard guard(Log().lock);
    Log().fatals = Log().lateCalls = 0;
  }
  work();
  std::lock_guard guard(Log().lock);
  return {Log().fatals, Log().lateCalls};
}

} // namespace

TEST(LibarchiveFatal, DamagedDeflateStopsTheHandle) {
  if (!tarnwick::test::HasTool("zip"))
    GTEST_SKIP() << "zip absent";
  QTemporaryDir tmp;
  QByteArray text;
  for (int i = 0; i < 2000; ++i)
    text += "line " + QByteArray::number(i) + "\n";
  tarnwick::test::WriteBytes(tmp.path(), "a.txt", text);
  tarnwick::test::WriteBytes(tmp.path(), "b.txt", text);
  ASSERT_TRUE(RunTool(tmp.path(), "zip", {"-q", "z.zip", "a.txt", "b.txt"}));
  QByteArray zip = tarnwick::test::ReadFileBytes(tmp.path() + "/z.zip");
  // In a ZIP local file header the 30 fixed bytes end with the name length at 26 to 27 and the
  // extra length at 28 to 29, little-endian; for "a.txt" with no extra field, data starts at 30 +
  // 5 + 0 = 35.
  const int dataAt = 30 + (uchar(zip[26]) | uchar(zip[27]) << 8) + (uchar(zip[28]) | uchar(zip[29]) << 8);
  zip[dataAt] = char(0xFF); // a final block of the reserved type
  const QString bad = tarnwick::test::WriteBytes(tmp.path(), "bad.zip", zip);

  const auto extract = Watch([&] {
    TUnZIP x;
    x.ArchiveFile = bad;
    x.ExtractDir = tmp.path() + "/x";
    x.ExtractFiles();
    EXPECT_GE(x.FailedCount(), 1);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/x/a.txt"));
    // A new handle goes on with the entries after the damaged one.
    EXPECT_EQ(tarnwick::test::ReadFileBytes(tmp.path() + "/x/b.txt"), text);
  });
  // Extracting, testing and searching must each see exactly one FATAL handle and make no call on
  // it afterwards.
  EXPECT_EQ(extract.first, 1);
  EXPECT_EQ(extract.second, 0);
  const auto tested = Watch([&] {
    TZipCheck t;
    t.ArchiveFile = bad;
    t.TestArchive();
    EXPECT_GE(t.FailedCount(), 1);
  });
  EXPECT_EQ(tested.first, 1);
  EXPECT_EQ(tested.second, 0);
  const auto searched = Watch([&] {
    TZipSearch s;
    s.ArchiveFile = bad;
    // This text sits at the end of both members, so the search must go past the damaged one.
    s.SearchText = "line 1999";
    s.Search();
  });
  EXPECT_EQ(searched.first, 1);
  EXPECT_EQ(searched.second, 0);
}

TEST(LibarchiveFatal, TruncatedTarFailsTheRewriteAndKeepsTheArchive) {
  if (!tarnwick::test::HasTool("tar"))
    GTEST_SKIP() << "tar absent";
  QTemporaryDir tmp;
  tarnwick::test::WriteBytes(tmp.path(), "big.bin", QByteArray(40000, 'x'));
  tarnwick::test::WriteBytes(tmp.path(), "new.txt", "new\n");
  ASSERT_TRUE(RunTool(tmp.path(), "tar", {"-cf", "t.tar", "big.bin"}));
  // The 40000-byte member needs far more than 10240 bytes after its 512-byte header, so the cut
  // falls inside its data.
  const QByteArray truncated = tarnwick::test::ReadFileBytes(tmp.path() + "/t.tar").left(10240);
  const QString tar = tarnwick::test::WriteBytes(tmp.path(), "cut.tar", truncated);
  const auto added = Watch([&] {
    auto c = MakeCompressor(atTar);
    ASSERT_TRUE(c);
    QList<int> codes;
    c->OnError = [&codes](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
    c->ArchiveFile = tar;
    c->DefaultDir = tmp.path();
    c->FileSpec = {"new.txt"};
    c->CompressFiles();
    EXPECT_TRUE(codes.contains(25350));
  });
  EXPECT_EQ(added.first, 1);
  EXPECT_EQ(added.second, 0);
  // The failed rewrite must leave the archive byte for byte as it was.
  EXPECT_EQ(tarnwick::test::ReadFileBytes(tar), truncated);
}
