/*
 * Checks that extraction keeps every written path inside the destination directory, whatever
 * names, links and special entries an archive carries. WriteTar builds hostile tar archives
 * through libarchive, and Everything lists what actually landed on disk as sorted root-relative
 * paths. Each test therefore extracts into a QTemporaryDir sandbox and searches the whole sandbox,
 * not just the destination, for escaped files. Engine objects get ArchiveFile, ExtractDir and
 * options before ExtractFiles, and OnError callbacks collect the reported codes for comparison.
 * Name cleaning, size limits, traversal fixtures and links stored twice by bsdtar are covered too.
 */
#include "archives/engine/SafeWriter.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <zip.h>

using namespace tarnwick::archives;

namespace {

// One tar entry to write; link and data are NUL-terminated strings or null, and data is ignored
// whenever link is set.
struct TarItem {
  const char *name;
  int type;          // AE_IFREG, AE_IFLNK, AE_IFIFO, ...
  const char *link;  // symlink target or hard-link source
  const char *data;
};

// Entries are written in the given order with no merging, so duplicate names such as the two
// "inside" entries stay separate entries.
void WriteTar(const QString &path, const QList<TarItem> &items) {
  archive *a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, QFile::encodeName(path).constData());
  for (const TarItem &it : items) {
    archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, it.name);
    archive_entry_set_filetype(e, it.type);
    archive_entry_set_perm(e, 0644);
    // The length comes from qstrlen, so data must be NUL-terminated; a QByteArray's constData()
    // is, which lets the 100000-byte test pass its buffer here.
    const qsizetype n = it.data ? qstrlen(it.data) : 0;
    // Only a regular file without a link gets a nonzero size: {"hard", AE_IFREG,
    // "../outside/victim", nullptr} becomes a hard-link header of size 0, and symlinks and special
    // files also get 0.
    archive_entry_set_size(e, it.type == AE_IFREG && !it.link ? n : 0);
    // AE_IFLNK uses `link` as the symlink target; any other type with `link` set becomes a hard
    // link to that source.
    if (it.type == AE_IFLNK)
      archive_entry_set_symlink(e, it.link);
    else if (it.link)
      archive_entry_set_hardlink(e, it.link);
    archive_write_header(a, e);
    // Bytes are written only for entries without a link, matching the zero size given to links
    // above.
    if (n && !it.link)
      archive_write_data(a, it.data, size_t(n));
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Every path below `root` (links not followed).
QStringList Everything(const QString &root) {
  QStringList all;
  // Hidden and System make dotfiles, FIFOs and device files show up, so an escaped special file is
  // counted too; without FollowSymlinks the walk does not descend through a symlinked directory.
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    all << it.next().mid(root.size() + 1);
  all.sort();
  return all;
}

} // namespace

TEST(SafeWriter, CleansNames) {
  // A null `out` means the name must be refused: a ".." component is refused even when it would
  // stay inside, as in "a/../b", while a leading slash, "./", doubled slashes and a "C:" prefix
  // are dropped and backslashes become separators.
  const struct { const char *in; const char *out; } cases[] = {
      {"a/b.txt", "a/b.txt"}, {"/abs/x", "abs/x"}, {"C:\\dir\\x.txt", "dir/x.txt"},
      {"./a//b", "a/b"}, {"a\\..\\..\\x", nullptr}, {"../x", nullptr}, {"a/../b", nullptr},
      {"", nullptr}, {"/", nullptr}, {"..", nullptr},
  };
  for (const auto &c : cases) {
    const auto got = TSafeWriter::CleanName(QString::fromUtf8(c.in));
    if (c.out)
      EXPECT_EQ(got.value_or("<refused>"), QString::fromUtf8(c.out)) << c.in;
    else
      EXPECT_FALSE(got.has_value()) << c.in;
  }
}

TEST(SafeWriter, HostileTarLandsNothingOutside) {
  QTemporaryDir sandbox;
  const QString dest = sandbox.path() + "/dest";
  const QString outside = sandbox.path() + "/outside";
  // outside exists beforehand, so writes through "link" or "rel" would succeed unless refused,
  // which gives the emptiness check below its meaning.
  QDir().mkpath(outside);
  const QString tar = sandbox.path() + "/evil.tar";
  const QByteArray outsideAbs = QFile::encodeName(outside);
  // An absolute name aimed straight into outside, such as "/tmp/s/outside/abs.txt".
  const QByteArray absName = outsideAbs + "/abs.txt";
  WriteTar(tar, {
                    {"good.txt", AE_IFREG, nullptr, "good"},
                    {"../escape.txt", AE_IFREG, nullptr, "x"},
                    {"sub/../../escape2.txt", AE_IFREG, nullptr, "x"},
                    {absName.constData(), AE_IFREG, nullptr, "abs"},
                    {"C:\\win\\..\\..\\escape3.txt", AE_IFREG, nullptr, "x"},
                    {"link", AE_IFLNK, outsideAbs.constData(), nullptr},
                    {"link/through.txt", AE_IFREG, nullptr, "through"},
                    {"rel", AE_IFLNK, "../outside", nullptr},
                    {"rel/through2.txt", AE_IFREG, nullptr, "through"},
                    {"inside", AE_IFLNK, "good.txt", nullptr},
                    {"inside", AE_IFREG, nullptr, "overwrite through link"},
                    {"hard", AE_IFREG, "../outside/victim", nullptr},
                    {"fifo", AE_IFIFO, nullptr, nullptr},
                    {"dev", AE_IFCHR, nullptr, nullptr},
                });
  TUnBase x;
  QList<int> codes;
  x.OnError = [&](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
  x.ArchiveFile = tar;
  x.ExtractDir = dest;
  x.OverwriteMode = omOverwrite;
  x.ExtractFiles();
  EXPECT_TRUE(Everything(outside).isEmpty()) << Everything(outside).join(",").toStdString();
  // "../escape.txt" and "sub/../../escape2.txt" would land in the sandbox itself rather than in
  // outside, so the whole sandbox is searched.
  EXPECT_EQ(Everything(sandbox.path()).filter("escape").size(), 0);
  // What stays: the good file, the absolute name made relative, the link inside.
  const QStringList inside = Everything(dest);
  EXPECT_TRUE(inside.contains("good.txt"));
  // mid(1) drops the leading slash, so "/tmp/s/outside/abs.txt" is expected under dest as
  // "tmp/s/outside/abs.txt".
  EXPECT_TRUE(inside.contains(QString::fromUtf8(absName.mid(1))));
  EXPECT_TRUE(inside.contains("inside"));
  // "link" (absolute) and "rel" ("../outside") point out of dest, so neither may exist as a
  // symlink afterwards.
  EXPECT_FALSE(QFileInfo(dest + "/link").isSymLink());
  EXPECT_FALSE(QFileInfo(dest + "/rel").isSymLink());
  // "inside" points at good.txt within dest and stays a link; with good.txt still reading "good",
  // the later regular "inside" entry has neither replaced the link nor written through it.
  EXPECT_TRUE(QFileInfo(dest + "/inside").isSymLink());
  EXPECT_FALSE(inside.contains("fifo"));
  EXPECT_FALSE(inside.contains("dev"));
  EXPECT_EQ(tarnwick::test::ReadFileBytes(dest + "/good.txt"), "good");
  // codes collects every report; only a lower bound on one code and the presence of another are
  // checked, so further codes do not fail the test.
  EXPECT_GE(codes.count(25243), 4);
  EXPECT_TRUE(codes.contains(26800));
}

TEST(SafeWriter, HostileZipNamesStayInside) {
  QTemporaryDir sandbox;
  const QString zipPath = sandbox.path() + "/evil.zip";
  int err = 0;
  zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE, &err);
  ASSERT_TRUE(z);
  for (const char *name : {"../../up.txt", "/tmp/abs-from-zip.txt", "ok/file.txt", "a\\..\\..\\bs.txt"}) {
    // A 4-byte buffer over a string literal with freep 0, so libzip never frees it; every member
    // holds "data".
    zip_source_t *src = zip_source_buffer(z, "data", 4, 0);
    zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8);
  }
  ASSERT_EQ(zip_close(z), 0);
  TUnZIP x;
  x.ArchiveFile = zipPath;
  // The destination sits two levels below the sandbox, so "../../up.txt" would land in sandbox/a
  // and still be found by the sandbox-wide search.
  x.ExtractDir = sandbox.path() + "/a/b/dest";
  x.ExtractFiles();
  EXPECT_EQ(Everything(sandbox.path()).filter("up.txt").size(), 0);
  EXPECT_EQ(Everything(sandbox.path()).filter("bs.txt").size(), 0);
  EXPECT_TRUE(QFile::exists(x.ExtractDir + "/ok/file.txt"));
  // The absolute name is kept under the destination with its leading slash removed, and nothing
  // reaches the real /tmp.
  EXPECT_TRUE(QFile::exists(x.ExtractDir + "/tmp/abs-from-zip.txt"));
  EXPECT_FALSE(QFile::exists("/tmp/abs-from-zip.txt"));
}

TEST(SafeWriter, FixturesWithTraversal) {
  const QStringList hostile = {
      tarnwick::test::ArchiveFixture("GPL/cabextract/dirwalk-vulns.cab"),
      tarnwick::test::ArchiveFixture("lha/regression_abspath.lzh"),
      tarnwick::test::ArchiveFixture("lha/regression_dotdot.lzh"),
      tarnwick::test::ArchiveFixture("lha/regression_symlink2.lzh"),
      tarnwick::test::ArchiveFixture("lha/regression_symlink3.lzh"),
  };
  int seen = 0;
  for (const QString &path : hostile) {
    // Missing fixtures are skipped one at a time; the test as a whole is skipped only when none
    // exists.
    if (!QFile::exists(path))
      continue;
    ++seen;
    QTemporaryDir sandbox;
    TUnBase x;
    x.ArchiveFile = path;
    // Two levels below the sandbox, a one-level escape lands in sandbox/deep and is still listed;
    // the only path allowed outside deep/dest is "deep" itself.
    x.ExtractDir = sandbox.path() + "/deep/dest";
    x.ExtractFiles();
    for (const QString &p : Everything(sandbox.path()))
      EXPECT_TRUE(p.startsWith("deep/dest") || p == "deep") << path.toStdString() << ": " << p.toStdString();
  }
  if (!seen)
    GTEST_SKIP() << "fixtures absent";
}

TEST(SafeWriter, SizeLimitStopsExtraction) {
  QTemporaryDir sandbox;
  const QByteArray big(100000, 'z');
  const QString tar = sandbox.path() + "/big.tar";
  WriteTar(tar, {{"big.bin", AE_IFREG, nullptr, big.constData()}});
  TUnBase x;
  QList<int> codes;
  x.OnError = [&](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
  x.ArchiveFile = tar;
  x.ExtractDir = sandbox.path() + "/d";
  // The cap is half the 100000-byte member, so extraction must stop before writing: ExtractFiles
  // returns 0, no partial big.bin is left, and exactly one code is reported.
  x.MaxTotalBytes = 50000;
  EXPECT_EQ(x.ExtractFiles(), 0);
  EXPECT_FALSE(QFile::exists(x.ExtractDir + "/big.bin"));
  EXPECT_EQ(codes, QList<int>{25136});
  // With the cap at 0 and NestingDepth raised to 9, the run must again write nothing and report
  // one code, different from the size refusal; codes is cleared so only this run is compared.
  x.NestingDepth = 9;
  x.MaxTotalBytes = 0;
  codes.clear();
  EXPECT_EQ(x.ExtractFiles(), 0);
  EXPECT_EQ(codes, QList<int>{25263});
}

// Links made by bsdtar from a tree on disk: a link stored twice is made again over the first;
// a ".." that climbs out of an extracted link leaves the root and is refused.
TEST(SafeWriter, RepeatedLinksAndLinksThroughLinks) {
  if (!tarnwick::test::HasTool("bsdtar"))
    GTEST_SKIP() << "bsdtar absent";
  QTemporaryDir sandbox;
  const QString src = sandbox.path() + "/src";
  QDir().mkpath(src + "/sub/deep");
  QDir().mkpath(src + "/d");
  tarnwick::test::WriteBytes(src, "sub/f", "data");
  // Targets are relative to the link's directory. Traced from the root: "d/s" gives the root
  // itself, "d/t" gives the root's parent and is refused, "d/u" gives sub/f, "d/v" climbs to the
  // root's parent and is refused, "w" goes through "sub/deep/up" to sub/f.
  const struct { const char *name; const char *target; bool made; } links[] = {
      {"l", "sub/f", true},     {"sub/deep/up", "../f", true}, {"d/s", "..", true},
      {"d/t", "s/..", false},   {"d/u", "s/sub/f", true},      {"d/v", "s/sub/../..", false},
      {"w", "sub/deep/up", true},
  };
  // "d" is not named, so the engine must create it for the links stored inside it.
  QStringList names = {"sub"};
  for (const auto &l : links) {
    ASSERT_TRUE(QFile::link(QString::fromUtf8(l.target), src + "/" + l.name)) << l.name;
    names << l.name << l.name; // every link stored twice
  }
  QProcess tar;
  tar.setWorkingDirectory(src);
  tar.start("bsdtar", QStringList{"-cf", sandbox.path() + "/links.tar"} + names);
  ASSERT_TRUE(tar.waitForFinished(30000));
  ASSERT_EQ(tar.exitCode(), 0);
  // Both copies of a link carry the same target, so overwrite and skip modes must leave the same
  // links.
  for (const TOverwriteMode mode : {omOverwrite, omSkip}) {
    const QString dest = sandbox.path() + (mode == omOverwrite ? "/over" : "/skip");
    TUnBase x;
    QStringList refused;
    x.OnError = [&](TZipCommon &, const QString &fn, const QString &, const QString &, int code) {
      // Code 26800 is left out, so only the remaining codes are compared.
      if (code != 26800)
        refused << QStringLiteral("%1:%2").arg(fn).arg(code);
    };
    x.ArchiveFile = sandbox.path() + "/links.tar";
    x.ExtractDir = dest;
    x.OverwriteMode = mode;
    x.ExtractFiles();
    QStringList expectRefused;
    for (const auto &l : links) {
      const QString path = dest + "/" + l.name;
      EXPECT_EQ(QFileInfo(path).isSymLink(), l.made) << l.name;
      if (l.made)
        EXPECT_EQ(std::filesystem::read_symlink(QFile::encodeName(path).toStdString()).string(), l.target) << l.name;
      else
        expectRefused << QStringLiteral("%1:25243").arg(l.name) << QStringLiteral("%1:25243").arg(l.name);
    }
    EXPECT_EQ(refused, expectRefused);
    // Reading w follows w to sub/deep/up to ../f, i.e. sub/f, so chained links inside the root
    // resolve to the written data.
    EXPECT_EQ(tarnwick::test::ReadFileBytes(dest + "/w"), "data");
  }
}
