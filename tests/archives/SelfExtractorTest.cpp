/*
 * Tests building self-extracting programs from ZIP and LHA archives and then running them.
 * MakeSelfExtractor writes SelfExtractorStub(type) followed by the unchanged archive to the path
 * from SelfExtractorPath, reports progress per chunk, and returns a status code. The tests run the
 * result as a child process through RunIn, compare the extracted folders with ReadTree snapshots,
 * and read the program back with the engine's recogniser, lister and extractor. Further tests
 * cover refusing to overwrite, names and links that reach outside the target, damaged archives,
 * passwords read from standard input, cancellation, and recognition behind the stub's padding.
 */
#include "archives/engine/Recognise.h"
#include "archives/engine/SelfExtractor.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::WriteBytes;

namespace {

using TTree = QMap<QString, QByteArray>;

// Every file and folder below `dir` by relative path; folders map to "<dir>".
TTree ReadTree(const QString &dir) {
  // Keys are paths relative to `dir`, so trees in different places compare equal. QMap keeps the
  // keys sorted, so directory order does not matter, and hidden entries are included.
  TTree out;
  for (QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    out.insert(QDir(dir).relativeFilePath(path), it.fileInfo().isDir() ? QByteArray("<dir>") : ReadFileBytes(path));
  }
  return out;
}

struct TRun {
  int exitCode = -1;
  QString out, err;
};

// Runs `program` in `dir` and writes `input` to its standard input, then closes it so a child that
// reads input sees end of file.
TRun RunIn(const QString &program, const QStringList &args, const QString &dir, const QByteArray &input = {}) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(program, args);
  p.write(input);
  p.closeWriteChannel();
  TRun r;
  // exitCode stays -1 when the child crashes or is still running after two minutes, so either
  // outcome fails any check for 0 or 1.
  if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
    r.exitCode = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// The fixture tree copied with its empty folder (git keeps none); `asciiOnly` leaves out the
// name jlha cannot store.
QString TreeCopy(const QString &dir, bool asciiOnly) {
  const QString tree = dir + QStringLiteral("/tree");
  // cp -a copies the fixture tree with its modes and times. The empty folder is created afterwards
  // because the fixture tree has none.
  QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), ArchiveFixture(QStringLiteral("tree")), tree});
  QDir().mkpath(tree + QStringLiteral("/emptydir"));
  // A name is non-ASCII when its UTF-8 length differs from its UTF-16 length. Only files directly
  // inside the tree are checked, so sub-folders keep theirs.
  if (asciiOnly)
    for (const QString &name : QDir(tree).entryList(QDir::Files))
      if (name.toUtf8().size() != name.size())
        QFile::remove(tree + QLatin1Char('/') + name);
  return tree;
}

unsigned ModeOf(const QString &path) {
  struct stat st {};
  // Returns the permission bits, including setuid, setgid and sticky, or 0 when stat fails, which
  // matches no expected mode.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The four ways to make the archive under test: the zip tool, the engine's LHA writer with two
// methods, and the jlha tool.
enum class Maker { Zip, LhaFrozen5, LhaFrozen1, Jlha };

struct TMade {
  QString archive;
  TArcType type = atNA;
  QString skip; // why the archive could not be made
};

// Archives `tree` from its parent folder, so every stored name starts with "tree/". A missing tool
// returns no archive and a non-empty skip reason, as does an LHA write that adds nothing or
// reports any error.
TMade MakeArchive(Maker maker, const QString &dir, const QString &tree) {
  const QString parent = QFileInfo(tree).path();
  if (maker == Maker::Zip) {
    if (!HasTool(QStringLiteral("zip")))
      return {{}, atNA, QStringLiteral("zip not installed")};
    const QString zip = dir + QStringLiteral("/Data.zip");
    RunIn(QStringLiteral("zip"), {QStringLiteral("-qr"), zip, QStringLiteral("tree")}, parent);
    return {zip, atZip, {}};
  }
  const QString lzh = dir + QStringLiteral("/Data.lzh");
  if (maker == Maker::Jlha) {
    if (!HasTool(QStringLiteral("jlha")))
      return {{}, atNA, QStringLiteral("jlha not installed")};
    RunIn(QStringLiteral("jlha"), {QStringLiteral("a"), lzh, QStringLiteral("tree")}, parent);
    return {lzh, atLzh, {}};
  }
  TLha lha;
  lha.ArchiveFile = lzh;
  lha.DefaultDir = parent;
  lha.FileSpec = {QStringLiteral("tree")};
  lha.RecurseDirs = true;
  lha.CompressMethod = maker == Maker::LhaFrozen1 ? cmFrozen1 : cmFrozen5;
  int errors = 0;
  lha.OnError = [&errors](TZipCommon &, const QString &, const QString &, const QString &, int) { ++errors; };
  if (lha.CompressFiles() == 0 || errors)
    return {{}, atNA, QStringLiteral("this LHA method is not written")};
  return {lzh, atLzh, {}};
}

// Builds the self-extractor of `archive` next to it; empty on failure.
QString MakeExe(const QString &archive, TArcType type) {
  const QString exe = SelfExtractorPath(archive);
  return MakeSelfExtractor(archive, type, exe) == sfxOk ? exe : QString();
}

QByteArray StubOf(TArcType type) { return SelfExtractorStub(type); }

} // namespace

TEST(SelfExtractor, StubsAndNames) {
  // Expected stub sizes per type. Carried stubs are bundled and must be ELF programs; atBh has a
  // size but no bundled bytes, and the remaining types have neither.
  const struct { TArcType type; int64_t size; bool carried; } stubs[] = {
      {atZip, 28672, true}, {atLha, 29184, true}, {atLzh, 29184, true},
      {atBh, 27136, false}, {atArj, 0, false}, {atZipExe, 0, false},
  };
  for (const auto &s : stubs) {
    SCOPED_TRACE(int(s.type));
    EXPECT_EQ(SelfExtractorStubSize(s.type), s.size);
    const QByteArray stub = StubOf(s.type);
    EXPECT_EQ(stub.size(), s.carried ? s.size : 0);
    if (s.carried) {
      EXPECT_TRUE(stub.startsWith("\x7f" "ELF"));
    }
  }
  // Only the last extension is replaced by ".exe". A dot in a folder name is ignored, a name
  // without an extension gains ".exe", and an upper-case extension is replaced too.
  const struct { const char *archive, *exe; } names[] = {
      {"/a/b/Data.zip", "/a/b/Data.exe"}, {"/a/b.c/x.tar.lzh", "/a/b.c/x.tar.exe"},
      {"/a/b.c/noext", "/a/b.c/noext.exe"}, {"Data.LHA", "Data.exe"},
  };
  for (const auto &n : names)
    EXPECT_EQ(SelfExtractorPath(QString::fromUtf8(n.archive)), QString::fromUtf8(n.exe));
}

class SelfExtractorRoundTrip : public ::testing::TestWithParam<Maker> {};

// The output is the stub followed by the archive unchanged; run, it rebuilds the tree; the
// engine recognises, lists and extracts it as a self-extractor.
TEST_P(SelfExtractorRoundTrip, ExtractsTheTreeAndIsReadBack) {
  if (!QFile::exists(ArchiveFixture(QStringLiteral("tree/README.txt"))))
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir tmp;
  // jlha gets a tree without the non-ASCII name, so both sides of the comparison hold the same
  // files.
  const QString tree = TreeCopy(tmp.path(), GetParam() == Maker::Jlha);
  const TMade made = MakeArchive(GetParam(), tmp.path(), tree);
  if (!made.skip.isEmpty())
    GTEST_SKIP() << made.skip.toStdString();
  const QByteArray archive = ReadFileBytes(made.archive);
  ASSERT_FALSE(archive.isEmpty());

  QList<std::pair<int64_t, int64_t>> steps;
  const QString exe = SelfExtractorPath(made.archive);
  // The progress callback records every (done, max) pair and returns true to keep going.
  ASSERT_EQ(MakeSelfExtractor(made.archive, made.type, exe,
                              [&steps](int64_t done, int64_t max) {
                                steps.append({done, max});
                                return true;
                              }),
            sfxOk);
  EXPECT_EQ(ReadFileBytes(exe), StubOf(made.type) + archive);
  EXPECT_EQ(ModeOf(exe), 0755u);
  // One step per 8192-byte chunk, rounded up; the last step reports the step count and the archive
  // size divided by 8192. A 20000-byte archive gives three steps, the last being (3, 2).
  ASSERT_EQ(steps.size(), (archive.size() + 8191) / 8192);
  EXPECT_EQ(steps.last(), std::make_pair(int64_t(steps.size()), int64_t(archive.size() / 8192)));

  const QString out = tmp.filePath(QStringLiteral("out"));
  // -d extracts into `out`. The archive's own "tree/" prefix puts the files under out/tree.
  const TRun run = RunIn(exe, {QStringLiteral("-d"), out}, tmp.path());
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(ReadTree(out + QStringLiteral("/tree")), ReadTree(tree)) << run.out.toStdString();
  // -t tests the archive without writing files, and it must also succeed.
  EXPECT_EQ(RunIn(exe, {QStringLiteral("-t")}, tmp.path()).exitCode, 0);

  // The finished program must be recognised as the self-extractor type of its archive family.
  const TArcType exeType = made.type == atZip ? atZipExe : atLhaExe;
  EXPECT_EQ(RecogniseFile(exe), exeType);
  TDarOZ lister;
  lister.SetArchiveFile(exe);
  QStringList names;
  lister.OnRead = [&names](TDarOZ &l, int64_t, int) { names << l.Entry().FileName; };
  EXPECT_TRUE(lister.ReadArchive());
  EXPECT_TRUE(names.contains(QStringLiteral("tree/sub/nested.txt"))) << names.join(u',').toStdString();
  TUnBase extractor;
  extractor.ArchiveFile = exe;
  extractor.ExtractDir = tmp.filePath(QStringLiteral("engine"));
  // The engine extracts it too, and FailedCount must stay 0.
  EXPECT_GT(extractor.ExtractFiles(), 0);
  EXPECT_EQ(extractor.FailedCount(), 0);
  EXPECT_EQ(ReadTree(extractor.ExtractDir + QStringLiteral("/tree")), ReadTree(tree));

  if (made.type == atZip && HasTool(QStringLiteral("unzip"))) {
    const TRun test = RunIn(QStringLiteral("unzip"), {QStringLiteral("-t"), exe}, tmp.path());
    EXPECT_TRUE(test.out.contains(QStringLiteral("No errors detected"))) << test.out.toStdString();
    // unzip sees the stub as 28672 leading bytes, the ZIP stub size checked in StubsAndNames.
    EXPECT_TRUE((test.out + test.err).contains(QStringLiteral("28672 extra bytes"))) << test.err.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Makers, SelfExtractorRoundTrip,
                         ::testing::Values(Maker::Zip, Maker::LhaFrozen5, Maker::LhaFrozen1, Maker::Jlha));

// An existing file is never overwritten: the second run fails and the file keeps its bytes.
TEST(SelfExtractor, StubsNeverOverwrite) {
  QTemporaryDir tmp;
  WriteBytes(tmp.path(), QStringLiteral("src/a.txt"), "first\n");
  WriteBytes(tmp.path(), QStringLiteral("src/sub/b.txt"), "second\n");
  TLha lha;
  lha.ArchiveFile = tmp.filePath(QStringLiteral("t.lzh"));
  lha.DefaultDir = tmp.filePath(QStringLiteral("src"));
  lha.FileSpec = {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")};
  ASSERT_EQ(lha.CompressFiles(), 2);
  QStringList exes{MakeExe(lha.ArchiveFile, atLzh)};
  if (HasTool(QStringLiteral("zip"))) {
    // zip runs inside src, so the names are relative, as in the LHA archive.
    RunIn(QStringLiteral("zip"), {QStringLiteral("-qr"), tmp.filePath(QStringLiteral("z.zip")), QStringLiteral(".")},
        lha.DefaultDir);
    exes << MakeExe(tmp.filePath(QStringLiteral("z.zip")), atZip);
  }
  for (const QString &exe : exes) {
    SCOPED_TRACE(exe.toStdString());
    ASSERT_FALSE(exe.isEmpty());
    const QString out = tmp.filePath(QStringLiteral("out-") + QFileInfo(exe).fileName());
    EXPECT_EQ(RunIn(exe, {QStringLiteral("-d"), out}, tmp.path()).exitCode, 0);
    // Changes one file after the first run, so an overwrite would show in its contents.
    WriteBytes(out, QStringLiteral("sub/b.txt"), "mine\n");
    const TRun again = RunIn(exe, {QStringLiteral("-d"), out}, tmp.path());
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.err.contains(QStringLiteral("not overwritten"))) << again.err.toStdString();
    EXPECT_EQ(ReadFileBytes(out + QStringLiteral("/sub/b.txt")), QByteArray("mine\n"));
  }
}

// Names leaving the folder, absolute names and links out of it are refused: nothing lands
// outside, and the run reports failure.
TEST(SelfExtractor, HostileArchivesWriteNothingOutside) {
  QTemporaryDir tmp;
  const QString outside = tmp.filePath(QStringLiteral("outside"));
  // The runs happen two levels below tmp: "../evil1", and a file reached through the "up" link to
  // "..", would both land in tmp/a, which is checked below.
  const QString work = tmp.filePath(QStringLiteral("a/work"));
  QDir().mkpath(outside);
  QDir().mkpath(work);
  QStringList exes;
  if (HasTool(QStringLiteral("python3"))) {
    // The script writes an entry with "..", an absolute name under `outside`, and two Unix
    // symbolic links, each followed by a file written through it. A link entry has the link mode
    // in the high 16 bits of external_attr and its target as data.
    const QString script = QStringLiteral(
        "import sys, stat, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "def link(name, target):\n"
        "    i = zipfile.ZipInfo(name); i.create_system = 3\n"
        "    i.external_attr = (stat.S_IFLNK | 0o777) << 16; z.writestr(i, target)\n"
        "z.writestr('../evil1', 'x')\n"
        "z.writestr(sys.argv[2] + '/evil2', 'x')\n"
        "link('up', '..'); z.writestr('up/evil3', 'x')\n"
        "link('abs', sys.argv[2]); z.writestr('abs/evil4', 'x')\n"
        "z.close()\n");
    const QString zip = tmp.filePath(QStringLiteral("evil.zip"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-c"), script, zip, outside}), 0);
    exes << MakeExe(zip, atZip);
  }
  // Recorded before the runs, so a file already in /tmp does not fail the check; only a change
  // does.
  const bool hadAbsolute = QFile::exists(QStringLiteral("/tmp/absolute_path.txt"));
  for (const char *name : {"regression_abspath", "regression_symlink2", "regression_symlink3", "lha_unix114i_h1_symlink"}) {
    const QString fixture = ArchiveFixture(QStringLiteral("lha/%1.lzh").arg(QLatin1String(name)));
    const QString copy = tmp.filePath(QStringLiteral("%1.lzh").arg(QLatin1String(name)));
    if (QFile::copy(fixture, copy))
      exes << MakeExe(copy, atLzh);
  }
  if (exes.isEmpty())
    GTEST_SKIP() << "neither python3 nor the fixtures";
  for (const QString &exe : exes) {
    SCOPED_TRACE(exe.toStdString());
    ASSERT_FALSE(exe.isEmpty());
    // Without -d, the programs extract into the working folder `work`.
    const TRun run = RunIn(exe, {}, work);
    EXPECT_NE(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("refused"))) << run.err.toStdString();
    EXPECT_TRUE(ReadTree(outside).isEmpty());
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("a/evil1"))));
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("a/evil3"))));
    EXPECT_EQ(QFile::exists(QStringLiteral("/tmp/absolute_path.txt")), hadAbsolute);
    // No symbolic link may be left in the working folder either.
    for (const QFileInfo &f : QDir(work).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
      EXPECT_FALSE(f.isSymLink()) << f.fileName().toStdString();
  }
}

// Failures and Cancel leave no output, and an existing self-extractor stays as it was.
TEST(SelfExtractor, FailuresAndCancelLeaveNothingBehind) {
  QTemporaryDir tmp;
  // 100000 bytes give 13 progress chunks of 8192, enough for the cancels at steps 3 and 5 below.
  QByteArray big(100000, '\0');
  for (int i = 0; i < big.size(); ++i)
    big[i] = char(i * 7 % 251);
  const QString zip = WriteBytes(tmp.path(), QStringLiteral("Data.zip"), big);
  const QString exe = SelfExtractorPath(zip);

  // Each failure has its own code: a missing archive, a type with no bundled stub, an output
  // folder that does not exist, and a callback that stops at step 3.
  EXPECT_EQ(MakeSelfExtractor(tmp.filePath(QStringLiteral("none.zip")), atZip, exe), sfxNoArchive);
  EXPECT_EQ(MakeSelfExtractor(zip, atBh, exe), sfxNoStub);
  EXPECT_EQ(MakeSelfExtractor(zip, atZip, tmp.filePath(QStringLiteral("no/such/dir/x.exe"))), sfxCannotCreate);
  EXPECT_EQ(MakeSelfExtractor(zip, atZip, exe, [](int64_t done, int64_t) { return done < 3; }), sfxCancelled);
  // After the four failures only the archive remains, with no partial Data.exe and no temporary
  // file.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Data.zip"});

  WriteBytes(tmp.path(), QStringLiteral("Data.exe"), "old self-extractor");
  // Cancelling while a Data.exe already exists leaves its bytes unchanged and adds no file.
  EXPECT_EQ(MakeSelfExtractor(zip, atZip, exe, [](int64_t done, int64_t) { return done < 5; }), sfxCancelled);
  EXPECT_EQ(ReadFileBytes(exe), QByteArray("old self-extractor"));
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{"Data.exe", "Data.zip"}));
  EXPECT_EQ(MakeSelfExtractor(zip, atZip, exe), sfxOk);
  // A full run then replaces the old program with the stub followed by the archive.
  EXPECT_EQ(ReadFileBytes(exe), StubOf(atZip) + big);
}

// A damaged header or damaged data is reported, never passed as success.
TEST(SelfExtractor, DamagedArchivesFail) {
  QTemporaryDir tmp;
  QByteArray text;
  // Each source grows past 40000 bytes, so its compressed data is long enough to damage at a fixed
  // offset.
  for (int i = 0; text.size() < 40000; ++i)
    text += QByteArray::number(i) + " lorem ipsum dolor\n";
  for (const char *name : {"a.txt", "b.txt", "c.txt"})
    WriteBytes(tmp.path(), QStringLiteral("src/") + QLatin1String(name), text + name);
  TLha lha;
  lha.ArchiveFile = tmp.filePath(QStringLiteral("t.lzh"));
  lha.DefaultDir = tmp.filePath(QStringLiteral("src"));
  lha.FileSpec = {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
  ASSERT_EQ(lha.CompressFiles(), 3);
  QByteArray lzh = ReadFileBytes(lha.ArchiveFile);
  // The second member's header: its size field no longer fits.
  const qsizetype second = lzh.indexOf("-lh", lzh.indexOf("-lh") + 1);
  ASSERT_GT(second, 2);
  lzh[second - 2] = char(0x7f);
  QStringList exes{MakeExe(WriteBytes(tmp.path(), QStringLiteral("header.lzh"), lzh), atLzh)};
  if (HasTool(QStringLiteral("zip"))) {
    const QString zip = tmp.filePath(QStringLiteral("data.zip"));
    RunIn(QStringLiteral("zip"), {QStringLiteral("-q"), zip, QStringLiteral("a.txt")}, lha.DefaultDir);
    QByteArray bytes = ReadFileBytes(zip);
    // The offset is the 30-byte fixed local header plus the 5-byte name "a.txt", then 100 bytes
    // further. XOR with 0x55 always changes the byte.
    bytes[30 + 5 + 100] = char(bytes[30 + 5 + 100] ^ 0x55); // inside the deflated data of a.txt
    exes << MakeExe(WriteBytes(tmp.path(), QStringLiteral("crc.zip"), bytes), atZip);
  }
  for (const QString &exe : exes) {
    SCOPED_TRACE(exe.toStdString());
    ASSERT_FALSE(exe.isEmpty());
    // Both testing (-t) and extracting (-d) must exit with 1 and report the damage.
    for (const QStringList &args : {QStringList{QStringLiteral("-t")}, QStringList{QStringLiteral("-d"), exe + QStringLiteral(".out")}}) {
      const TRun run = RunIn(exe, args, tmp.path());
      EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
      EXPECT_TRUE(run.err.contains(QStringLiteral("damaged")) || run.err.contains(QStringLiteral("failed:")))
          << run.err.toStdString();
    }
  }
}

// Encrypted entries take the password from standard input; wrong ones leave no files.
TEST(SelfExtractor, ZipPasswordFromStandardInput) {
  if (!HasTool(QStringLiteral("zip")))
    GTEST_SKIP() << "zip not installed";
  QTemporaryDir tmp;
  WriteBytes(tmp.path(), QStringLiteral("src/a.txt"), "secret text\n");
  WriteBytes(tmp.path(), QStringLiteral("src/sub/b.txt"), QByteArray(20000, 'b'));
  const QString zip = tmp.filePath(QStringLiteral("p.zip"));
  // -P encrypts every entry with "secret". Running in src keeps the names relative.
  RunIn(QStringLiteral("zip"), {QStringLiteral("-qr"), QStringLiteral("-P"), QStringLiteral("secret"), zip,
                               QStringLiteral(".")},
        tmp.filePath(QStringLiteral("src")));
  const QString exe = MakeExe(zip, atZip);
  ASSERT_FALSE(exe.isEmpty());
  const QString good = tmp.filePath(QStringLiteral("good")), bad = tmp.filePath(QStringLiteral("bad"));
  // With the right password on the first line, everything is extracted.
  const TRun right = RunIn(exe, {QStringLiteral("-d"), good}, tmp.path(), "secret\n");
  EXPECT_EQ(right.exitCode, 0) << right.err.toStdString();
  EXPECT_EQ(ReadTree(good), ReadTree(tmp.filePath(QStringLiteral("src"))));
  // Three wrong lines come before the right one; the run still fails and writes neither file.
  const TRun wrong = RunIn(exe, {QStringLiteral("-d"), bad}, tmp.path(), "one\ntwo\nthree\nsecret\n");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_FALSE(QFile::exists(bad + QStringLiteral("/a.txt")));
  EXPECT_FALSE(QFile::exists(bad + QStringLiteral("/sub/b.txt")));
}

// Our stub sizes are trusted only where the stub's zero padding reaches the archive.
TEST(SelfExtractor, RecognisedBehindOurPaddingOnly) {
  QTemporaryDir tmp;
  WriteBytes(tmp.path(), QStringLiteral("src/a.txt"), "hello\n");
  TLha lha;
  lha.ArchiveFile = tmp.filePath(QStringLiteral("t.lha"));
  lha.DefaultDir = tmp.filePath(QStringLiteral("src"));
  lha.FileSpec = {QStringLiteral("a.txt")};
  ASSERT_EQ(lha.CompressFiles(), 1);
  // The atLha stub is 29184 bytes, as StubsAndNames checks.
  const QString exe = MakeExe(lha.ArchiveFile, atLha);
  ASSERT_FALSE(exe.isEmpty());
  EXPECT_EQ(RecogniseFile(exe), atLhaExe);
  QByteArray bytes = ReadFileBytes(exe);
  // Changes a byte three before the end of the 29184-byte stub, inside its zero padding. The
  // engine must then no longer find the LHA archive behind it.
  bytes[29184 - 3] = 'x';
  EXPECT_EQ(RecogniseFile(WriteBytes(tmp.path(), QStringLiteral("other.exe"), bytes)), atUnknown);
}
