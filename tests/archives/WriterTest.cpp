/*
 * Tests the archive writers TZip, TTar, TGZip, TMakeCAB and TBlakHole by checking their output
 * with external tools such as unzip, zipinfo, tar, gzip, bsdtar, cabextract and gcab. They also
 * cover in-place deletion, encryption and comments, and how stored names are formed. The Tool
 * helper runs a program and captures its output, while MakeSource and AddAll build a small source
 * tree and add it with relative names. The project's own readers, TDarOZ and TUnZIP, are used to
 * confirm what they see in the written archives. Tests whose tools are missing are skipped.
 */
#include "archives/engine/Recognise.h"
#include "archives/engine/UUCodec.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick::archives;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::WriteBytes;

namespace {

// Holds a program's exit code, or -1 when it did not exit normally, together with its standard
// output and error merged into one buffer.
struct ToolRun {
  int code = -1;
  QByteArray out;
};

// Runs the program synchronously, waiting up to 60 seconds. Merging the two output channels means
// readAll returns the error text as well, which is why callers can print it on a failure.
ToolRun Tool(const QString &program, const QStringList &args, const QString &cwd = {}) {
  QProcess p;
  if (!cwd.isEmpty())
    p.setWorkingDirectory(cwd);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  p.waitForFinished(60000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

// A small tree: text, binary, a sub-folder and an empty file.
QString MakeSource(const QString &dir) {
  const QString src = dir + "/src";
  QByteArray text;
  for (int i = 0; i < 2000; ++i)
    text += "line " + QByteArray::number(i) + " of some compressible text\n";
  QByteArray binary(70000, '\0');
  // The expression (i*7919)>>3 truncated to a char gives a byte pattern that compresses less well
  // than the repeated text lines.
  for (int i = 0; i < binary.size(); ++i)
    binary[i] = char((i * 7919) >> 3);
  WriteBytes(src, "text.txt", text);
  WriteBytes(src, "bin/data.bin", binary);
  WriteBytes(src, "bin/empty", {});
  return src;
}

// Adds items found under base, recursing into folders. Each entry is stored relative to
// DefaultDir, so adding "src" gives names such as src/bin/data.bin. Returns whatever CompressFiles
// returns, which the tests use as the count of files added.
template <class C> int AddAll(C &c, const QString &archive, const QString &base, const QStringList &items) {
  c.ArchiveFile = archive;
  c.DefaultDir = base;
  c.FileSpec = items;
  c.RecurseDirs = true;
  c.StoredDirNames = sdRelative;
  return c.CompressFiles();
}

} // namespace

TEST(Writers, ZipReadByUnzipAndDeletedInPlace) {
  if (!HasTool("unzip"))
    GTEST_SKIP() << "unzip absent";
  QTemporaryDir tmp;
  MakeSource(tmp.path());
  const QString zip = tmp.path() + "/out.zip";
  // Both methods are tested, and the archive is removed first so each pass writes a fresh file.
  // After the loop, zip holds the stored (cmStore) archive.
  for (TCompressMethod m : {cmDeflate, cmStore}) {
    QFile::remove(zip);
    TZip z;
    z.CompressMethod = m;
    // The count 3 is the three files from MakeSource; the bin folder is not counted.
    EXPECT_EQ(AddAll(z, zip, tmp.path(), {"src"}), 3);
    EXPECT_EQ(Tool("unzip", {"-tq", zip}).code, 0);
    const ToolRun out = Tool("unzip", {"-o", "-q", zip, "-d", tmp.path() + "/x"});
    EXPECT_EQ(out.code, 0);
    // diff -r exits with 0 only when the extracted tree matches the source tree, including the
    // empty file.
    EXPECT_EQ(Tool("diff", {"-r", tmp.path() + "/src", tmp.path() + "/x/src"}).code, 0);
  }
  TZip del;
  del.ArchiveFile = zip;
  del.Switch = swDelete;
  // The entry to delete is named exactly as it was stored, with the leading src folder.
  del.FileSpec = {"src/text.txt"};
  EXPECT_EQ(del.CompressFiles(), 1);
  const ToolRun list = Tool("unzip", {"-Z1", zip});
  EXPECT_FALSE(list.out.contains("text.txt"));
  EXPECT_TRUE(list.out.contains("src/bin/data.bin"));
  EXPECT_EQ(Tool("unzip", {"-tq", zip}).code, 0);
}

// Deleting copies kept entries unchanged: zip's plain, zip64 and streamed (data descriptor) forms.
TEST(Writers, ZipDeleteKeepsOtherEntriesIntact) {
  if (!HasTool("zip") || !HasTool("unzip") || !HasTool("zipinfo"))
    GTEST_SKIP() << "zip, unzip or zipinfo absent";
  struct Case {
    const char *name;
    QStringList args;  // zip's options before the archive name ("-" streams to stdout)
  };
  // The three cases produce the same files in plain, zip64 and streamed form.
  const Case cases[] = {{"plain", {"-q"}}, {"zip64", {"-q", "-fz"}}, {"streamed", {"-q", "-"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    MakeSource(tmp.path());
    const QString zip = tmp.path() + "/d.zip";
    const QStringList files = {"src/text.txt", "src/bin/data.bin", "src/bin/empty"};
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    QStringList args = c.args;
    // With "-", zip writes the archive to standard output, so the output is sent to the file
    // instead of naming the archive on the command line.
    if (args.last() == "-")
      p.setStandardOutputFile(zip);
    else
      args << zip;
    p.start("zip", args + files);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    TZip del;
    del.ArchiveFile = zip;
    del.Switch = swDelete;
    del.FileSpec = {"src/bin/data.bin"};
    EXPECT_EQ(del.CompressFiles(), 1);
    EXPECT_EQ(Tool("unzip", {"-tq", zip}).code, 0);
    // zipinfo -1 lists one name per line. The entries that remain must keep their original order.
    EXPECT_EQ(Tool("zipinfo", {"-1", zip}).out, QByteArray("src/text.txt\nsrc/bin/empty\n"));
    EXPECT_EQ(Tool("unzip", {"-q", zip, "-d", tmp.path() + "/x"}).code, 0);
    EXPECT_EQ(ReadFileBytes(tmp.path() + "/x/src/text.txt"), ReadFileBytes(tmp.path() + "/src/text.txt"));
    TZip none;
    none.ArchiveFile = zip;
    none.Switch = swDelete;
    none.FileSpec = {"absent.txt"};
    // Deleting a name that matches nothing returns 0 and must leave the archive's listing as it
    // was.
    EXPECT_EQ(none.CompressFiles(), 0);
    EXPECT_EQ(Tool("zipinfo", {"-1", zip}).out, QByteArray("src/text.txt\nsrc/bin/empty\n"));
  }
}

// A zip64 end record is written anew: the fixture made with zip -fz has one.
TEST(Writers, ZipDeleteRewritesZip64EndRecord) {
  const QString fixture = tarnwick::test::ArchiveFixture("made/zip/tree-zip64-forced.zip");
  if (!QFile::exists(fixture) || !HasTool("unzip") || !HasTool("zipinfo"))
    GTEST_SKIP() << "fixture, unzip or zipinfo absent";
  QTemporaryDir tmp;
  const QString zip = tmp.path() + "/z64.zip";
  ASSERT_TRUE(QFile::copy(fixture, zip));
  // The copy may keep the fixture's read-only permissions, so owner write is granted to let the
  // in-place delete rewrite the file.
  QFile::setPermissions(zip, QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(ReadFileBytes(zip).contains(QByteArray("PK\x06\x06", 4)));
  QList<QByteArray> before = Tool("zipinfo", {"-1", zip}).out.split('\n');
  // Splitting on newlines leaves an empty last element, and removeAll drops it.
  before.removeAll({});
  ASSERT_GT(before.size(), 2);
  // The second entry is deleted, so the remaining entries lie on both sides of the removed one.
  const QByteArray victim = before[1];
  TZip del;
  del.ArchiveFile = zip;
  del.Switch = swDelete;
  del.FileSpec = {QString::fromUtf8(victim)};
  EXPECT_EQ(del.CompressFiles(), 1);
  EXPECT_EQ(Tool("unzip", {"-tq", zip}).code, 0);
  before.removeAt(1);
  QList<QByteArray> after = Tool("zipinfo", {"-1", zip}).out.split('\n');
  after.removeAll({});
  EXPECT_EQ(after, before);
  EXPECT_TRUE(ReadFileBytes(zip).contains(QByteArray("PK\x06\x06", 4)));
}

TEST(Writers, ZipPasswordsTraditionalAndAes) {
  if (!HasTool("unzip") || !HasTool("bsdtar"))
    GTEST_SKIP() << "unzip or bsdtar absent";
  QTemporaryDir tmp;
  MakeSource(tmp.path());
  const QString trad = tmp.path() + "/trad.zip", aes = tmp.path() + "/aes.zip";
  TZip t;
  t.Password = "s3cret";
  // TraditionalEncryption selects the older scheme. Leaving it unset, as for the TZip a below,
  // gives the AES entry that bsdtar reads.
  t.TraditionalEncryption = true;
  AddAll(t, trad, tmp.path(), {"src/text.txt"});
  EXPECT_EQ(Tool("unzip", {"-tq", "-P", "s3cret", trad}).code, 0);
  // unzip must fail with a wrong password, which shows that the entry really is encrypted.
  EXPECT_NE(Tool("unzip", {"-tq", "-P", "wrong", trad}).code, 0);
  TZip a;
  a.Password = "s3cret";
  AddAll(a, aes, tmp.path(), {"src/text.txt"});
  EXPECT_EQ(Tool("bsdtar", {"--passphrase", "s3cret", "-xOf", aes}).out, ReadFileBytes(tmp.path() + "/src/text.txt"));
  // Our lister sees the entry encrypted; our extractor decrypts with the right password only.
  TDarOZ l;
  l.SetArchiveFile(aes);
  ASSERT_TRUE(l.LookupEntry("src/text.txt"));
  EXPECT_TRUE(l.Entry().Encrypted);
  TUnZIP x;
  x.ArchiveFile = aes;
  x.ExtractDir = tmp.path() + "/x";
  int asked = 0;
  // The callback runs once per password attempt. The first call sets asked = 1 and supplies "nope"
  // with again true. The second sets asked = 2 and supplies "s3cret", which succeeds. The check
  // that asked equals 2 shows that no third prompt followed the successful attempt.
  x.OnGetPassword = [&](TZipCommon &, const QString &, QString &pw, bool &again) {
    again = ++asked < 3;
    pw = asked == 2 ? "s3cret" : "nope";
  };
  EXPECT_EQ(x.ExtractFiles(), 1);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadFileBytes(x.ExtractDir + "/src/text.txt"), ReadFileBytes(tmp.path() + "/src/text.txt"));
  // Replacing the encrypted entry without a password gives a plain entry.
  TZip plain;
  // A TZip with no password re-adds the same name into the existing archive, replacing the
  // encrypted entry.
  AddAll(plain, aes, tmp.path(), {"src/text.txt"});
  // Calling SetArchiveFile again makes the lister read the rewritten archive.
  l.SetArchiveFile(aes);
  ASSERT_TRUE(l.LookupEntry("src/text.txt"));
  EXPECT_FALSE(l.Entry().Encrypted);
}

TEST(Writers, ZipCommentAndListingAgainstUnzip) {
  if (!HasTool("unzip"))
    GTEST_SKIP() << "unzip absent";
  QTemporaryDir tmp;
  MakeSource(tmp.path());
  const QString zip = tmp.path() + "/c.zip";
  TZip z;
  QString comment = "first line\nsecond";
  // ArchiveComment is a pointer, so the QString must outlive the CompressFiles call made inside
  // AddAll.
  z.ArchiveComment = &comment;
  AddAll(z, zip, tmp.path(), {"src"});
  TDarOZ l;
  l.SetArchiveFile(zip);
  l.ShowBlankDirs = true;
  QStringList ours;
  l.OnRead = [&](TDarOZ &d, int64_t, int) {
    const TArcEntry &e = d.Entry();
    // Each entry is formatted as size, CRC as eight lowercase hex digits padded with zeros, and
    // name. This matches the columns kept from unzip -v below.
    ours << QStringLiteral("%1 %2 %3").arg(e.UnpackedSize).arg(e.CRC, 8, 16, QLatin1Char('0')).arg(e.FileName);
  };
  ASSERT_TRUE(l.ReadArchive());
  EXPECT_EQ(l.ArchiveComment, comment);
  // unzip -v: Length Method Size Cmpr Date Time CRC-32 Name
  QStringList theirs;
  for (const QByteArray &line : Tool("unzip", {"-v", zip}).out.split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    bool numeric = false;
    f.value(0).toLongLong(&numeric);
    // Only entry rows pass this filter: they have eight fields, an eight-character CRC in the
    // seventh, and a number first. Header, separator and total lines fail it.
    if (f.size() == 8 && f[6].size() == 8 && numeric)
      theirs << QString::fromUtf8(f[0] + " " + f[6] + " " + f[7]);
  }
  ours.sort();
  theirs.sort();
  EXPECT_EQ(ours, theirs);
}

TEST(Writers, TarAndGzipReadByGnuTools) {
  if (!HasTool("tar") || !HasTool("gzip"))
    GTEST_SKIP() << "tar or gzip absent";
  QTemporaryDir tmp;
  MakeSource(tmp.path());
  const QString tar = tmp.path() + "/out.tar", tgz = tmp.path() + "/out.tgz", gz = tmp.path() + "/text.txt.gz";
  TTar t;
  EXPECT_EQ(AddAll(t, tar, tmp.path(), {"src"}), 3);
  EXPECT_EQ(RecogniseFile(tar), atTar);
  const ToolRun listed = Tool("tar", {"-tf", tar});
  EXPECT_EQ(listed.code, 0);
  EXPECT_TRUE(listed.out.contains("src/bin/data.bin"));
  TTar del;
  del.ArchiveFile = tar;
  del.Switch = swDelete;
  // The bare name data.bin is expected to match the entry stored as src/bin/data.bin.
  del.FileSpec = {"data.bin"};
  EXPECT_EQ(del.CompressFiles(), 1);
  EXPECT_FALSE(Tool("tar", {"-tf", tar}).out.contains("data.bin"));
  TTar g;
  // cmGzipTar makes TTar write a gzip-compressed tar, which tar -xz can read.
  g.CompressMethod = cmGzipTar;
  AddAll(g, tgz, tmp.path(), {"src"});
  QDir().mkpath(tmp.path() + "/x");
  EXPECT_EQ(Tool("tar", {"-xzf", tgz, "-C", tmp.path() + "/x"}).code, 0);
  EXPECT_EQ(Tool("diff", {"-r", tmp.path() + "/src", tmp.path() + "/x/src"}).code, 0);
  TGZip one;
  AddAll(one, gz, tmp.path(), {"src/text.txt"});
  EXPECT_EQ(Tool("gzip", {"-t", gz}).code, 0);
  EXPECT_EQ(Tool("gzip", {"-dc", gz}).out, ReadFileBytes(tmp.path() + "/src/text.txt"));
  // gzip -lN shows the name recorded in the gzip header, so that name must be text.txt.
  EXPECT_TRUE(Tool("gzip", {"-lN", gz}).out.contains("text.txt"));
}

TEST(Writers, CabinetReadByGcabAndCabextract) {
  if (!HasTool("cabextract") || !HasTool("gcab"))
    GTEST_SKIP() << "cabextract or gcab absent";
  QTemporaryDir tmp;
  MakeSource(tmp.path());
  // The archive and extraction folders include int(m) in their names, so each method gets its own
  // files.
  for (TCompressMethod m : {cmMsZip, cmStore, cmLzx}) {
    const QString cab = tmp.path() + QStringLiteral("/out%1.cab").arg(int(m));
    TMakeCAB c;
    c.CompressMethod = m;
    EXPECT_EQ(AddAll(c, cab, tmp.path(), {"src"}), 3);
    // The streamed part runs cabextract a second time, only to print its output when the check
    // fails.
    EXPECT_EQ(Tool("cabextract", {"-t", cab}).code, 0) << Tool("cabextract", {"-t", cab}).out.constData();
    EXPECT_EQ(Tool("gcab", {"-t", cab}).code, 0);
    const QString x = tmp.path() + QStringLiteral("/x%1").arg(int(m));
    QDir().mkpath(x);
    EXPECT_EQ(Tool("cabextract", {"-q", "-d", x, cab}).code, 0);
    EXPECT_EQ(Tool("diff", {"-r", tmp.path() + "/src", x + "/src"}).code, 0);
    // libgcab checks every data block's checksum as it extracts.
    const QString g = tmp.path() + QStringLiteral("/g%1").arg(int(m));
    QDir().mkpath(g);
    EXPECT_EQ(Tool("gcab", {"-x", "-C", g, cab}).code, 0);
    EXPECT_EQ(Tool("diff", {"-r", tmp.path() + "/src", g + "/src"}).code, 0);
  }
}

TEST(Writers, BlakHoleReportsUnsupportedVersion) {
  QTemporaryDir tmp;
  MakeSource(tmp.path());
  TBlakHole b;
  QList<int> codes;
  b.OnError = [&](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
  // The write must add nothing, report the single code 25328 through OnError, and leave no x.bh
  // file behind.
  EXPECT_EQ(AddAll(b, tmp.path() + "/x.bh", tmp.path(), {"src"}), 0);
  EXPECT_EQ(codes, QList<int>{25328});
  EXPECT_FALSE(QFile::exists(tmp.path() + "/x.bh"));
  // An unknown archive type still yields a compressor, and its default extension is .zip.
  EXPECT_EQ(MakeCompressor(atUnknown)->DefaultExt, ".zip");
}

TEST(Writers, MoveRemovesTheSources) {
  QTemporaryDir tmp;
  MakeSource(tmp.path());
  TZip z;
  // With swMove, the source file is deleted once it has been added. The extract that follows shows
  // the archive still holds the file.
  z.Switch = swMove;
  EXPECT_EQ(AddAll(z, tmp.path() + "/m.zip", tmp.path(), {"src/text.txt"}), 1);
  EXPECT_FALSE(QFile::exists(tmp.path() + "/src/text.txt"));
  TUnZIP x;
  x.ArchiveFile = tmp.path() + "/m.zip";
  x.ExtractDir = tmp.path() + "/back";
  EXPECT_EQ(x.ExtractFiles(), 1);
}

TEST(Writers, RelativeNamesStartAtTheFolderEachEntryWasAddedFrom) {
  if (!HasTool("unzip"))
    GTEST_SKIP() << "unzip absent";
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/x/data";
  WriteBytes(data + "/texts", "notes.txt", "notes\n");
  WriteBytes(data + "/texts/old", "older.txt", "older\n");
  WriteBytes(tmp.path() + "/elsewhere", "todo.txt", "todo\n");
  struct Case {
    TStoredDirNames stored;
    QStringList files, bases;
    QStringList names; // as unzip lists them, sorted
  };
  const QString texts = data + "/texts/";
  // Each case lists files, a base folder for each file, and the names unzip should list. For
  // example, with sdRelative and base ".../x/data/", the file ".../x/data/texts/notes.txt" is
  // stored as texts/notes.txt. With sdRelativeStoreStart and base ".../texts/", the base's own
  // last folder is kept, which gives the same name.
  const Case cases[] = {
      // Files chosen in their own folder, twice from different folders.
      {sdRelative, {texts + "notes.txt", tmp.path() + "/elsewhere/todo.txt"}, {texts, tmp.path() + "/elsewhere/"},
       {"notes.txt", "todo.txt"}},
      // A folder's files scanned with its sub-folders: names below the scanned folder.
      {sdRelative, {texts + "notes.txt", texts + "old/older.txt"}, {data + "/", data + "/"},
       {"texts/notes.txt", "texts/old/older.txt"}},
      {sdRelativeStoreStart, {texts + "notes.txt", texts + "old/older.txt"}, {texts, texts},
       {"texts/notes.txt", "texts/old/older.txt"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    const QString zip = tmp.path() + QStringLiteral("/r%1.zip").arg(n++);
    SCOPED_TRACE(zip.toStdString());
    TZip z;
    z.ArchiveFile = zip;
    // A default folder that is no entry's base (as left by an earlier Add) decides nothing.
    z.DefaultDir = tmp.path();
    z.FileSpec = c.files;
    z.FileSpecBaseDirs = c.bases;
    z.StoredDirNames = c.stored;
    // Each file listed in FileSpec must be added exactly once.
    ASSERT_EQ(z.CompressFiles(), int(c.files.size()));
    QStringList listed = QString::fromUtf8(Tool("unzip", {"-Z1", zip}).out).split('\n', Qt::SkipEmptyParts);
    listed.sort();
    EXPECT_EQ(listed, c.names);
  }
}
