/*
 * Runs the built CLI's archive subcommand as a child process and checks its exit status, standard
 * output and standard error. The cases cover type detection, listing, add, extract, test and
 * delete, the overwrite and skip choices, uuencoding, ARC passwords and inputs that expand too
 * far. Cli always puts "archive" before the arguments. The tests expect 0 on success, 1 when an
 * operation fails and 2 for bad arguments. Tests that need fixtures or outside tools skip when
 * those are missing.
 */
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tarnwick::test::BuiltProgram;
using tarnwick::test::ReadFile;
using tarnwick::test::WriteFile;

namespace {

// Exit status and both output streams of one run, each stream decoded as UTF-8.
struct Result {
  int code = -1;
  QString out, err;
};

// The working directory matters for add, because member names such as a.txt and sub are resolved
// against it. The result of waitForFinished is not checked, so a run slower than 60 seconds shows
// up only as a wrong code or wrong output.
Result Cli(const QStringList &args, const QString &cwd = QDir::tempPath()) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.start(BuiltProgram("src/cli/tarnwick-cli"), QStringList{"archive"} + args);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Creates any missing parent folders first, so one call can write a nested path such as
// work/sub/b.txt.
void Write(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  WriteFile(path, bytes);
}

// TARNWICK_FIXTURES must be a string literal, because it is joined to "/archives/" at compile
// time.
QString Fixture(const QString &rel) {
  return QStringLiteral(TARNWICK_FIXTURES "/archives/") + rel;
}

} // namespace

// Detection goes by content, not by name: x.Z is expected to report GZip, and y.uue has 100 junk
// bytes before its begin line, so detection has to look past the start of the file. A ten-byte
// file still exits 0 and prints "File Error" as its type.
TEST(ArchiveCommand, TypeNames) {
  QTemporaryDir tmp;
  Write(tmp.path() + "/x.Z", QByteArray("\x1F\x9D\x90", 3) + QByteArray(40, 'a'));
  Write(tmp.path() + "/ten", "0123456789");
  Write(tmp.path() + "/y.uue", QByteArray(100, 'x') + "\nbegin 644 y\n`\nend\n");
  const struct { QString path; const char *name; } cases[] = {
      {tmp.path() + "/x.Z", "GZip"}, {tmp.path() + "/ten", "File Error"}, {tmp.path() + "/y.uue", "UUE"},
      {Fixture("made/lha/tree-lh5-h1.lzh"), "LZH"}, {Fixture("made/zip/tree.jar"), "Java JAR"},
      {Fixture("made/tar/tree.tar.gz"), "GZip"},
  };
  for (const auto &c : cases) {
    // A missing fixture drops only that case. The three temporary files always exist.
    if (!QFile::exists(c.path))
      continue;
    const Result r = Cli({"type", c.path});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QString::fromLatin1(c.name) + "\n") << c.path.toStdString();
  }
}

// Each list line is tab-separated. Going by the column order given in the ARC test, index 1 is the
// time, 3 the unpacked size, 6 the attributes, 7 the CRC in eight hex digits and 9 the encrypted
// flag.
TEST(ArchiveCommand, ListLinesCarryTheFacts) {
  const QString zip = Fixture("made/zip/tree-zipcrypto-pw-secret.zip");
  if (!QFile::exists(zip))
    GTEST_SKIP() << "fixtures absent";
  const Result r = Cli({"list", zip});
  EXPECT_EQ(r.code, 0);
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  // If no line starts with README.txt, value(0) is an empty string that splits into one field, so
  // the size assertion fails and prints the whole listing.
  const QStringList readme = lines.filter(QRegularExpression("^README.txt\t")).value(0).split('\t');
  ASSERT_EQ(readme.size(), 10) << r.out.toStdString();
  EXPECT_EQ(readme[1], "2001-02-03T04:05:06");
  EXPECT_EQ(readme[3], "29");
  EXPECT_EQ(readme[7], "80685E51");
  EXPECT_EQ(readme[9], "1");
  EXPECT_TRUE(readme[6].endsWith(")"));
}

// The steps share one archive and each step depends on what the one before it left behind, so
// their order cannot change.
TEST(ArchiveCommand, AddExtractTestDeleteAndExitCodes) {
  QTemporaryDir tmp;
  Write(tmp.path() + "/work/a.txt", "alpha\n");
  Write(tmp.path() + "/work/sub/b.txt", "beta\n");
  Write(tmp.path() + "/pw", "secret\n");
  const QString work = tmp.path() + "/work";
  const QString zip = tmp.path() + "/t.zip";
  // With cwd set to work, the folder sub is stored with the relative name sub/b.txt, which the
  // list check then finds.
  EXPECT_EQ(Cli({"add", zip, "--recurse", "--password-file", tmp.path() + "/pw", "a.txt", "sub"}, work).code, 0);
  const Result listed = Cli({"list", zip});
  EXPECT_TRUE(listed.out.contains("sub/b.txt\t"));
  EXPECT_EQ(Cli({"test", zip}).code, 1); // no password given: the entries fail
  EXPECT_EQ(Cli({"extract", zip, tmp.path() + "/x", "--password-file", tmp.path() + "/pw"}).code, 0);
  EXPECT_EQ(ReadFile(tmp.path() + "/x/sub/b.txt"), "beta\n");
  // Only the named member is wanted here; the check is that a.txt stays out of y.
  EXPECT_EQ(Cli({"extract", zip, tmp.path() + "/y", "--password-file", tmp.path() + "/pw", "b.txt"}).code, 0);
  EXPECT_FALSE(QFile::exists(tmp.path() + "/y/a.txt"));
  EXPECT_EQ(Cli({"delete", zip, "a.txt"}).code, 0);
  EXPECT_FALSE(Cli({"list", zip}).out.contains("a.txt\t"));
  // An unknown method is an operation failure (1), not a usage error, and it must leave no partial
  // z.cab behind.
  const Result bad = Cli({"add", tmp.path() + "/z.cab", "--method", "fuse", "a.txt"}, work);
  EXPECT_EQ(bad.code, 1);
  EXPECT_FALSE(QFile::exists(tmp.path() + "/z.cab"));
  EXPECT_TRUE(bad.err.contains("Error#: 25326   : Unsupported compression method")) << bad.err.toStdString();
  // An unsupported --type, an extract with no destination and an unknown verb are all usage errors
  // (2).
  EXPECT_EQ(Cli({"add", zip, "--type", "rar", "a.txt"}, work).code, 2);
  EXPECT_EQ(Cli({"extract", zip}).code, 2);
  EXPECT_EQ(Cli({"frobnicate"}).code, 2);
}

// dest/a.txt already exists: --skip must keep "old" and --overwrite must replace it with "new",
// and both runs exit 0.
TEST(ArchiveCommand, OverwriteAndSkip) {
  QTemporaryDir tmp;
  Write(tmp.path() + "/w/a.txt", "new\n");
  const QString tar = tmp.path() + "/t.tar";
  ASSERT_EQ(Cli({"add", tar, "a.txt"}, tmp.path() + "/w").code, 0);
  Write(tmp.path() + "/d/a.txt", "old\n");
  EXPECT_EQ(Cli({"extract", tar, tmp.path() + "/d", "--skip"}).code, 0);
  EXPECT_EQ(ReadFile(tmp.path() + "/d/a.txt"), "old\n");
  EXPECT_EQ(Cli({"extract", tar, tmp.path() + "/d", "--overwrite"}).code, 0);
  EXPECT_EQ(ReadFile(tmp.path() + "/d/a.txt"), "new\n");
}

// With --xx and --kb 2, the 5000 bytes are split into parts, and the part number goes before the
// extension: p.xxe gives p.002.xxe. A --kb value that is not a number is a usage error. The plain
// .uue file extracts under the name stored in its header, p.bin.
TEST(ArchiveCommand, UUEncodeReadsBack) {
  QTemporaryDir tmp;
  Write(tmp.path() + "/p.bin", QByteArray(5000, 'q'));
  EXPECT_EQ(Cli({"uuencode", tmp.path() + "/p.bin", "--xx", "--kb", "2", tmp.path() + "/p.xxe"}).code, 0);
  EXPECT_TRUE(QFile::exists(tmp.path() + "/p.002.xxe"));
  EXPECT_EQ(Cli({"uuencode", tmp.path() + "/p.bin", "--kb", "x", tmp.path() + "/o"}).code, 2);
  EXPECT_EQ(Cli({"uuencode", tmp.path() + "/p.bin", tmp.path() + "/p.uue"}).code, 0);
  EXPECT_EQ(Cli({"extract", tmp.path() + "/p.uue", tmp.path() + "/x"}).code, 0);
  EXPECT_EQ(ReadFile(tmp.path() + "/x/p.bin"), QByteArray(5000, 'q'));
}

// Only the date is pinned in the regex; the time of day and the offset are matched as any digits.
TEST(ArchiveCommand, ArcListExtractAndPassword) {
  const QString arc = Fixture("made/arc/methods.arc");
  const QString garbled = Fixture("made/arc/tree-pw-secret.arc");
  if (!QFile::exists(arc) || !QFile::exists(garbled))
    GTEST_SKIP() << "fixtures absent";
  EXPECT_EQ(Cli({"type", arc}).out, "ARC\n");
  const Result list = Cli({"list", arc});
  EXPECT_EQ(list.code, 0);
  const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  // Name, time, packed, unpacked, ratio, method, attributes, CRC-16 in 8 digits, offset, encrypted.
  EXPECT_TRUE(QRegularExpression("^short\\.txt\\t2001-02-03T\\d\\d:\\d\\d:\\d\\d\\t6\\t43\\t86\\tPacked\\ta___ \\(32\\)\\t0000713F\\t\\d+\\t0$")
                  .match(lines[1]).hasMatch())
      << lines[1].toStdString();
  QTemporaryDir tmp;
  Write(tmp.path() + "/pw", "secret\n");
  // Without a password, extracting the encrypted ARC must fail with 1 and report the error number.
  // With the password file, the extracted lorem.txt must match the tree copy byte for byte.
  const Result wrong = Cli({"extract", garbled, tmp.path() + "/a"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_TRUE(wrong.err.contains("Error#: 25151")) << wrong.err.toStdString();
  const Result right = Cli({"extract", garbled, tmp.path() + "/b", "--password-file", tmp.path() + "/pw"});
  EXPECT_EQ(right.code, 0) << right.err.toStdString();
  EXPECT_EQ(ReadFile(tmp.path() + "/b/lorem.txt"), ReadFile(Fixture("tree/lorem.txt")));
}

TEST(ArchiveCommand, TestTakesAPasswordFile) {
  // Builds a fresh encrypted zip with the external zip tool, so this test skips when that tool is
  // not on PATH.
  const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
  if (zipTool.isEmpty())
    GTEST_SKIP() << "zip is not installed";
  QTemporaryDir tmp;
  Write(tmp.path() + "/w/a.txt", QByteArray(3000, 'a') + "tail\n");
  Write(tmp.path() + "/pw", "secret\n");
  Write(tmp.path() + "/bad", "wrong\n");
  QProcess zip;
  zip.setWorkingDirectory(tmp.path() + "/w");
  zip.start(zipTool, {"-q", "-P", "secret", tmp.path() + "/g.zip", "a.txt"});
  ASSERT_TRUE(zip.waitForFinished(30000));
  ASSERT_EQ(zip.exitCode(), 0);
  const QString g = tmp.path() + "/g.zip";
  const Result right = Cli({"test", g, "--password-file", tmp.path() + "/pw"});
  EXPECT_EQ(right.code, 0) << right.err.toStdString();
  EXPECT_EQ(right.out, "a.txt ...OK\n");
  // Options may come before the archive name. A wrong password or no password gives 1, while a
  // bare --password-file or a missing password file gives 2.
  EXPECT_EQ(Cli({"test", "--password-file", tmp.path() + "/bad", g}).code, 1);
  EXPECT_EQ(Cli({"test", g}).code, 1);
  EXPECT_EQ(Cli({"test", g, "--password-file"}).code, 2);
  EXPECT_EQ(Cli({"test", g, "--password-file", tmp.path() + "/missing"}).code, 2);
}

// Stacked compression and a huge declared sparse entry fail every command with the reason.
TEST(ArchiveCommand, CompressionBombsFailEveryCommand) {
  // The shell script gzips a one-line file eight times over into deep.gz. It also archives a 10
  // GiB sparse file in GNU tar format and compresses that archive.
  if (QStandardPaths::findExecutable("tar").isEmpty() || QStandardPaths::findExecutable("compress").isEmpty())
    GTEST_SKIP() << "tar or compress absent";
  QTemporaryDir tmp;
  const QString d = tmp.path();
  QProcess sh;
  sh.setWorkingDirectory(d);
  sh.start("sh", {"-c", "echo x > l0; for i in 1 2 3 4 5 6 7 8; do gzip -n -c l$((i-1)) > l$i; done; cp l8 deep.gz; "
                        "truncate -s 10G huge && tar --sparse --format=gnu -cf - huge | compress -c > huge.tar.Z"});
  ASSERT_TRUE(sh.waitForFinished(60000));
  ASSERT_EQ(sh.exitCode(), 0);
  // The deep chain must fail list, test and extract alike with status 1.
  const Result deepList = Cli({"list", d + "/deep.gz"});
  EXPECT_EQ(deepList.code, 1);
  EXPECT_TRUE(deepList.err.contains("25139")) << deepList.err.toStdString();
  EXPECT_EQ(Cli({"test", d + "/deep.gz"}).code, 1);
  QDir().mkpath(d + "/out");
  EXPECT_EQ(Cli({"extract", d + "/deep.gz", d + "/out"}).code, 1);
  // Listing the huge entry succeeds. Only extraction must refuse, with a message containing
  // "exceeds", and it must leave no out/huge file.
  EXPECT_EQ(Cli({"list", d + "/huge.tar.Z"}).code, 0);
  const Result huge = Cli({"extract", d + "/huge.tar.Z", d + "/out"});
  EXPECT_EQ(huge.code, 1);
  EXPECT_TRUE(huge.err.contains("exceeds")) << huge.err.toStdString();
  EXPECT_FALSE(QFile::exists(d + "/out/huge"));
}
