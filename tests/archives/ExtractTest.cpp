/*
 * Google Test cases that drive the archive engine's extract, test, search and memory-extraction
 * objects against fixture archives and against archives made on the spot with zip and gzip. Each
 * case fills ArchiveFile and the other public fields and installs callbacks such as OnError,
 * OnFileExists or OnStatus. Only then does it call ExtractFiles, TestArchive, ExtractToMemory or
 * Search, and it judges the returned count, FailedCount and what the callbacks recorded. The
 * damage cases flip bytes in an in-memory copy of a good archive and write that copy to a
 * temporary folder. A missing fixture or external tool makes a case skip or pass over that input.
 */
#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;

namespace {

// The fixture tree with its empty folder, which git does not keep.
QString TreeCopy(const QString &dir) {
  const QString tree = dir + "/tree";
  // cp -a copies the fixture folder recursively as it stands; its exit status is not checked, so a
  // failed copy surfaces later as diff differences.
  QProcess::execute("cp", {"-a", ArchiveFixture("tree"), tree});
  // Archives that store the empty folder extract it, so diff -r needs it here too; cases whose
  // format cannot hold it exclude it by name.
  QDir().mkpath(tree + "/emptydir");
  return tree;
}

// Runs diff -r on two folders and returns its exit status: 0 when the trees match, 1 when they
// differ, and QProcess::execute's negative values when diff cannot start or crashes, so only 0
// counts as a match. Each exclude becomes a -x pattern that diff applies to base names in both
// trees, e.g. {"Gr*"} gives -x Gr* -r a b.
int DiffR(const QString &a, const QString &b, const QStringList &excludes) {
  QStringList args;
  for (const QString &x : excludes)
    args << "-x" << x;
  args << "-r" << a << b;
  return QProcess::execute("diff", args);
}

// Collects one formatted line per error the hooked object reports, for assertion messages and for
// checks on the error text.
struct Errors {
  QStringList lines;
  void Hook(TZipCommon &c) {
    // The lambda keeps this, so the Errors object has to stay alive while the hooked object can
    // still report; the fourth string argument is not used.
    c.OnError = [this](TZipCommon &z, const QString &fn, const QString &ex, const QString &, int code) {
      // FormatErrorLine joins archive, entry name, code and message into one line, which the tests
      // later search for a name or a code.
      lines << FormatErrorLine(z.ArchiveFile, fn, code, ex);
    };
  }
};

} // namespace

// The same TUnBase setup serves every format below; each case is extracted into a folder of its
// own and compared with the fixture tree by diff -r.
TEST(Extract, FixturesMatchTheOriginalTree) {
  if (!QFile::exists(ArchiveFixture("tree/README.txt")))
    GTEST_SKIP() << "fixtures absent";
  // Each case pairs a fixture path with diff excludes for names its format cannot carry: Gr* for
  // the LHA archives, emptydir for the cabinets.
  const struct { const char *archive; QStringList excludes; } cases[] = {
      {"made/zip/tree-deflated.zip", {}}, {"made/zip/tree-stored.zip", {}},
      {"made/zip/tree-zip64-forced.zip", {}}, {"made/zip/tree-bzip2.zip", {}},
      {"made/zip/tree-with-comment.zip", {}}, {"made/zip/tree-sfx-unzipsfx.elf", {}},
      {"made/zip/tree-aes256-pw-secret.zip", {}}, {"made/zip/tree-zipcrypto-pw-secret.zip", {}},
      {"made/tar/tree.tar", {}}, {"made/tar/tree.tar.gz", {}},
      // jlha keeps only Latin-1 names; gcab stores no folders.
      {"made/lha/tree-lh0-stored.lzh", {"Gr*"}}, {"made/lha/tree-lh5-h0.lzh", {"Gr*"}},
      {"made/lha/tree-lh5-h1.lzh", {"Gr*"}}, {"made/lha/tree-lh5-h2.lzh", {"Gr*"}},
      {"made/lha/tree-lh6.lzh", {"Gr*"}}, {"made/lha/tree-lh7.lzh", {"Gr*"}},
      {"made/cab/tree-mszip.cab", {"emptydir"}}, {"made/cab/tree-none.cab", {"emptydir"}},
  };
  // One temporary folder holds the reference copy and every output folder, and is removed when the
  // test ends.
  QTemporaryDir tmp;
  const QString tree = TreeCopy(tmp.path());
  // n numbers the output folders, so case 0 goes to out0, case 1 to out1, and no case extracts
  // over another.
  int n = 0;
  for (const auto &c : cases) {
    // A fresh extractor and error collector per case keep FailedCount and the collected lines
    // specific to this archive.
    TUnBase x;
    Errors errors;
    errors.Hook(x);
    x.ArchiveFile = ArchiveFixture(c.archive);
    x.ExtractDir = tmp.path() + QStringLiteral("/out%1").arg(n++);
    // One password for all cases; the two encrypted ZIPs were made with it and the other archives
    // are expected to extract with it set.
    x.Password = "secret";
    // ExtractFiles returns the number of entries extracted; more than zero, no failures and a
    // clean diff together mean the whole tree came out.
    EXPECT_GT(x.ExtractFiles(), 0) << c.archive;
    EXPECT_EQ(x.FailedCount(), 0) << c.archive << errors.lines.join("\n").toStdString();
    EXPECT_EQ(DiffR(tree, x.ExtractDir, c.excludes), 0) << c.archive;
  }
}

// Each cabinet is extracted by TUnCAB and by cabextract into separate folders that must match;
// split-1.cab begins a set, so matching requires following it into the cabinets after it.
TEST(Extract, CabinetSetsAndMixedMethodsThroughLibmspack) {
  const QString mixed = ArchiveFixture("GPL/cabextract/mixed.cab");
  const QString split = ArchiveFixture("GPL/cabextract/split-1.cab");
  if (!QFile::exists(mixed) || !HasTool("cabextract"))
    GTEST_SKIP() << "fixtures or cabextract absent";
  for (const QString &cab : {mixed, split}) {
    QTemporaryDir ours, theirs;
    TUnCAB x;
    x.ArchiveFile = cab;
    x.ExtractDir = ours.path();
    EXPECT_GT(x.ExtractFiles(), 0) << cab.toStdString();
    EXPECT_EQ(x.FailedCount(), 0);
    // cabextract's exit status is not checked; its output folder is the reference the extraction
    // is compared with.
    QProcess::execute("cabextract", {"-q", "-d", theirs.path(), cab});
    EXPECT_EQ(DiffR(theirs.path(), ours.path(), {}), 0) << cab.toStdString();
  }
}

// Each RAR fixture holds the single file testfile.txt, so ExtractFiles must report exactly 1 and
// the bytes written must equal the plain original beside the archives.
TEST(Extract, RarFourAndFiveThroughLibarchive) {
  const QString original = ArchiveFixture("rar/ssokolow/testfile.txt");
  if (!QFile::exists(original))
    GTEST_SKIP() << "fixtures absent";
  for (const char *name : {"testfile.rar3.rar", "testfile.rar5.rar", "testfile.rar3.solid.rar",
                           "testfile.rar5.locked.rar", "testfile.rar3.av.rar"}) {
    QTemporaryDir tmp;
    TUnRAR x;
    Errors errors;
    errors.Hook(x);
    x.ArchiveFile = ArchiveFixture(QStringLiteral("rar/ssokolow/") + name);
    x.ExtractDir = tmp.path();
    // On a mismatch the collected error lines show why the entry failed.
    EXPECT_EQ(x.ExtractFiles(), 1) << name << errors.lines.join("\n").toStdString();
    EXPECT_EQ(tarnwick::test::ReadFileBytes(tmp.path() + "/testfile.txt"), tarnwick::test::ReadFileBytes(original));
  }
}

// Each archive here must extract nothing and report its reason through OnError.
TEST(Extract, UnsupportedTypesAreRefused) {
  // Each case gives a fixture and the error code that must appear somewhere in its error text.
  const struct { const char *archive; int code; } cases[] = {
      {"made/ha/tree-asc.ha", 25242},
  };
  QTemporaryDir tmp;
  // A 64-byte file made here: four signature bytes followed by 60 filler bytes.
  tarnwick::test::WriteBytes(tmp.path(), "x.bh", QByteArray("BH\x05\x07", 4) + QByteArray(60, 'x'));
  TUnBH bh;
  Errors bhErrors;
  bhErrors.Hook(bh);
  bh.ArchiveFile = tmp.path() + "/x.bh";
  bh.ExtractDir = tmp.path() + "/bh";
  EXPECT_EQ(bh.ExtractFiles(), 0);
  // Exactly one error line is expected, and it must carry the code and message checked next.
  ASSERT_EQ(bhErrors.lines.size(), 1);
  EXPECT_TRUE(bhErrors.lines[0].contains("25328   : Unsupported version"));
  // Missing fixtures are passed over with continue rather than skipping the test, so the BH check
  // above still counts.
  for (const auto &c : cases) {
    if (!QFile::exists(ArchiveFixture(c.archive)))
      continue;
    TUnBase x;
    Errors errors;
    errors.Hook(x);
    x.ArchiveFile = ArchiveFixture(c.archive);
    x.ExtractDir = tmp.path() + "/o";
    // Zero means no entry was written; the expected code is then looked for in all error lines
    // joined.
    EXPECT_EQ(x.ExtractFiles(), 0);
    EXPECT_TRUE(errors.lines.join("").contains(QString::number(c.code))) << c.archive;
  }
}

// The first ExtractFiles fills an empty folder, so every later run meets only files that already
// exist.
TEST(Extract, YesToAllAsksOnceAndCancelStops) {
  const QString zip = ArchiveFixture("made/zip/tree-deflated.zip");
  if (!QFile::exists(zip))
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir tmp;
  TUnZIP x;
  x.ArchiveFile = zip;
  x.ExtractDir = tmp.path();
  const int files = x.ExtractFiles();
  // Several files are needed so that a single question for the whole run stands apart from one
  // question per file.
  ASSERT_GT(files, 2);
  int asked = 0;
  x.ConfirmOverwrites = true;
  // The handler answers overwrite and clears ConfirmOverwrites on the object it is handed, which
  // is x itself; the cast reaches that field through the TUnBase base of x.
  x.OnFileExists = [&](TZipCommon &z, const QString &, const QDateTime &, TOverwriteMode &mode) {
    ++asked; // "Yes to  All"
    mode = omOverwrite;
    static_cast<TUnBase &>(z).ConfirmOverwrites = false;
  };
  // All files are still extracted while the handler ran once, so the later files were overwritten
  // without asking.
  EXPECT_EQ(x.ExtractFiles(), files);
  EXPECT_EQ(asked, 1);
  // Cancel at the first prompt: nothing more is written and no failure is reported.
  x.ConfirmOverwrites = true;
  QStringList ended;
  // OnEnd records each finished entry as name+ or name-, so any failure reported during the
  // cancelled run would leave a minus sign.
  x.OnEnd = [&](TZipCommon &, const QString &fn, bool pass) { ended << fn + (pass ? "+" : "-"); };
  x.OnFileExists = [&](TZipCommon &z, const QString &, const QDateTime &, TOverwriteMode &) { z.RequestCancel(); };
  EXPECT_EQ(x.ExtractFiles(), 0);
  EXPECT_FALSE(ended.join("").contains("-"));
}

// TestArchive returns the number of entries tested and FailedCount how many failed; the intact
// archive must pass before a byte of lorem.txt's compressed data is flipped.
TEST(Extract, TestArchiveFindsDamage) {
  const QString zip = ArchiveFixture("made/zip/tree-deflated.zip");
  if (!QFile::exists(zip))
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir tmp;
  // The bytes are changed in memory and written under a new name; the fixture file itself is never
  // written.
  QByteArray bytes = tarnwick::test::ReadFileBytes(zip);
  TZipCheck t;
  t.ArchiveFile = zip;
  EXPECT_GT(t.TestArchive(), 0);
  EXPECT_EQ(t.FailedCount(), 0);
  // Damage the deflated data of lorem.txt (the one entry that is compressed).
  TDarOZ l;
  l.SetArchiveFile(zip);
  ASSERT_TRUE(l.LookupEntry("lorem.txt"));
  // Entry().Offset is where lorem.txt's local header begins; 30 is the fixed size of a ZIP local
  // header and 9 the length of "lorem.txt", so the flipped byte lies 40 bytes past the name. XOR
  // with 0x55 inverts four bits of that byte.
  bytes[int(l.Entry().Offset) + 30 + 9 + 40] ^= 0x55;
  const QString bad = tarnwick::test::WriteBytes(tmp.path(), "bad.zip", bytes);
  TZipCheck t2;
  QStringList status;
  // OnStatus gives each tested entry with its verdict; the strings built here let the failing name
  // be searched for.
  t2.OnStatus = [&](TZipCheck &, const QString &fn, bool pass) { status << fn + (pass ? " ...OK" : " ...Failed"); };
  t2.ArchiveFile = bad;
  t2.TestArchive();
  // Only the damaged entry may fail.
  EXPECT_EQ(t2.FailedCount(), 1);
  EXPECT_TRUE(status.contains("lorem.txt ...Failed")) << status.join(",").toStdString();
}

// A stored entry with a changed byte decodes fine; only its CRC tells (unzip -t agrees).
TEST(Extract, TestArchiveChecksStoredEntriesByCrc) {
  if (!HasTool("zip") || !HasTool("unzip"))
    GTEST_SKIP() << "zip or unzip missing";
  QTemporaryDir dir;
  QByteArray text;
  for (int i = 1; i <= 2000; ++i)
    text += QByteArray::number(i) + '\n';
  tarnwick::test::WriteBytes(dir.path(), "a.txt", text);
  QProcess zip;
  zip.setWorkingDirectory(dir.path());
  zip.start("zip", {"-q", "-0", "s.zip", "a.txt"});
  // zip must exist and succeed, or there is no archive to damage.
  ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
  QByteArray bytes = tarnwick::test::ReadFileBytes(dir.path() + "/s.zip");
  bytes[int(bytes.indexOf("1000\n"))] ^= 1;
  const QString bad = tarnwick::test::WriteBytes(dir.path(), "bad.zip", bytes);
  // unzip -t must reject the damaged archive too, so the expected failure does not rest on this
  // engine alone.
  EXPECT_NE(QProcess::execute("unzip", {"-tq", bad}), 0);
  TZipCheck t;
  t.ArchiveFile = bad;
  t.TestArchive();
  // The entry counts as failed, and ExtractToMemory below must refuse to hand back its bytes.
  EXPECT_EQ(t.FailedCount(), 1);
  TUnZIP x;
  x.ArchiveFile = bad;
  x.FileSpec = {"a.txt"};
  QByteArray out;
  EXPECT_FALSE(x.ExtractToMemory(out));
}

// ExtractToMemory returns the entry FileSpec selects, and MaxMemoryBytes caps what it may return.
TEST(Extract, ToMemoryRespectsTheLimit) {
  const QString zip = ArchiveFixture("made/zip/tree-deflated.zip");
  if (!QFile::exists(zip))
    GTEST_SKIP() << "fixtures absent";
  TUnZIP x;
  x.ArchiveFile = zip;
  x.FileSpec = {"lorem.txt"};
  QByteArray out;
  ASSERT_TRUE(x.ExtractToMemory(out));
  EXPECT_EQ(out, tarnwick::test::ReadFileBytes(ArchiveFixture("tree/lorem.txt")));
  // lorem.txt is larger than 1000 bytes, so with this limit the call must fail and leave out empty
  // even though it held the file from the call before.
  x.MaxMemoryBytes = 1000;
  EXPECT_FALSE(x.ExtractToMemory(out));
  EXPECT_TRUE(out.isEmpty());
}

// Names picked from a list are taken literally: "a*.txt" is not a mask then.
TEST(Extract, ExactNamesTakeWildcardsLiterally) {
  if (!HasTool("zip"))
    GTEST_SKIP() << "zip missing";
  // Two files whose names differ only where the pattern has a star, which is a legal character in
  // a Unix file name.
  QTemporaryDir dir;
  tarnwick::test::WriteBytes(dir.path(), "ab.txt", "plain");
  tarnwick::test::WriteBytes(dir.path(), "a*.txt", "starred");
  QProcess zip;
  zip.setWorkingDirectory(dir.path());
  zip.start("zip", {"-q", "t.zip", "ab.txt", "a*.txt"});
  ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
  TUnZIP x;
  x.ArchiveFile = dir.path() + "/t.zip";
  // As a mask, a*.txt matches both entries, and the expected result is the data of ab.txt.
  x.FileSpec = {"a*.txt"};
  QByteArray out;
  ASSERT_TRUE(x.ExtractToMemory(out));
  EXPECT_EQ(out, "plain");
  // With ExactNames the spec is compared as a plain name, so only the entry literally called
  // a*.txt matches.
  x.ExactNames = true;
  ASSERT_TRUE(x.ExtractToMemory(out));
  EXPECT_EQ(out, "starred");
}

// TZipSearch looks for SearchText in the entries FileSpec selects and calls OnFound with each
// offset; here Search returns 1 and OnFound fires once.
TEST(Extract, SearchFindsOffsetsAcrossBlocks) {
  const QString zip = ArchiveFixture("made/zip/tree-deflated.zip");
  if (!QFile::exists(zip))
    GTEST_SKIP() << "fixtures absent";
  TZipSearch s;
  s.ArchiveFile = zip;
  s.FileSpec = {"lorem.txt"};
  s.SearchText = "line 0080";
  QList<int64_t> found;
  s.OnFound = [&](TZipSearch &, const QString &, int64_t off) { found << off; };
  EXPECT_EQ(s.Search(), 1);
  const QByteArray lorem = tarnwick::test::ReadFileBytes(ArchiveFixture("tree/lorem.txt"));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0], lorem.indexOf("Line 0080"));
}

// Plain entries of an encrypted RAR are extracted; encrypted ones report "Password protected".
TEST(Extract, EncryptedRarEntriesReportPasswordProtected) {
  // Each case gives the entry names that must extract and how many encrypted entries must each
  // report code 25290.
  const struct { const char *archive; QStringList plain; int encrypted; } cases[] = {
      {"rar/test_read_format_rar4_encrypted.rar", {"a.txt", "c.txt"}, 2},
      {"rar/test_read_format_rar5_encrypted.rar", {"a.txt", "c.txt"}, 2},
      {"rar/test_read_format_rar5_encrypted_filenames.rar", {}, 1},
  };
  for (const auto &c : cases) {
    // SCOPED_TRACE adds the archive name to every failure below.
    SCOPED_TRACE(c.archive);
    // GTEST_SKIP returns from the whole test, so one missing fixture also skips the cases after
    // it.
    if (!QFile::exists(ArchiveFixture(c.archive)))
      GTEST_SKIP() << "fixtures absent";
    QTemporaryDir tmp;
    QList<int> codes;
    TUnRAR x;
    x.ArchiveFile = ArchiveFixture(c.archive);
    x.ExtractDir = tmp.path();
    // The password is set, yet the encrypted entries are still expected to fail; ExtractFiles
    // counts only the plain ones.
    x.Password = "password";
    x.OnError = [&](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
    EXPECT_EQ(x.ExtractFiles(), c.plain.size());
    // QList<int>(n, v) holds n copies of v, so each encrypted entry must report exactly this code
    // and nothing else may be reported.
    EXPECT_EQ(codes, QList<int>(c.encrypted, 25290));
    EXPECT_EQ(x.FailedCount(), c.encrypted);
    for (const QString &name : c.plain)
      EXPECT_TRUE(QFile::exists(tmp.path() + "/" + name)) << name.toStdString();
  }
}

// Two damaged copies of a tar.gz, one cut to half its length and one with its middle byte changed,
// must each make TestArchive report at least one error; then two concatenated gzip members must
// extract as one stream.
TEST(Extract, DamagedGzipIsReportedAndMembersAreJoined) {
  const QByteArray tgz = tarnwick::test::ReadFileBytes(ArchiveFixture("made/tar/tree.tar.gz"));
  if (tgz.isEmpty() || !HasTool("gzip"))
    GTEST_SKIP() << "fixtures or gzip absent";
  QTemporaryDir tmp;
  QByteArray flipped = tgz;
  // XOR with 0x5A inverts four bits of the middle byte.
  flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5A);
  for (const QByteArray &bad : {tgz.left(tgz.size() / 2), flipped}) {
    // Both copies are written to the same path, each replacing the one before.
    const QString path = tarnwick::test::WriteBytes(tmp.path(), "bad.tar.gz", bad);
    TZipCheck t;
    Errors errors;
    errors.Hook(t);
    t.ArchiveFile = path;
    t.TestArchive();
    EXPECT_FALSE(errors.lines.isEmpty()) << bad.size();
  }
  // Two gzip members make one stream, as gzip -d reads them.
  const QString a = tarnwick::test::WriteBytes(tmp.path(), "a", QByteArray(100000, 'a'));
  const QString b = tarnwick::test::WriteBytes(tmp.path(), "b", QByteArray("tail"));
  // gzip -k writes a.gz and b.gz beside the inputs and keeps the inputs.
  QProcess::execute("gzip", {"-k", a, b});
  // Concatenating the two .gz files gives one file holding two complete gzip members.
  const QString joined = tarnwick::test::WriteBytes(
      tmp.path(), "j.gz", tarnwick::test::ReadFileBytes(a + ".gz") + tarnwick::test::ReadFileBytes(b + ".gz"));
  TUnGZIP x;
  x.ArchiveFile = joined;
  x.FileSpec = {"*.*"};
  QByteArray out;
  ASSERT_TRUE(x.ExtractToMemory(out));
  // The result is the first member's 100000 bytes followed by the second's 4, so decoding went on
  // past the first member's end.
  EXPECT_EQ(out, QByteArray(100000, 'a') + "tail");
}

namespace {

// Adds `extra` (a whole number of MiB) to the uncompressed size that the ZIP64 fields of entry
// `name` declare.
QByteArray GrowZip64Size(QByteArray zip, const QByteArray &name, uint64_t extra) {
  // Reads a little-endian 16-bit value at a position of the current, possibly already changed,
  // array.
  auto u16 = [&zip](qsizetype at) { return uint(uchar(zip[at])) | uint(uchar(zip[at + 1])) << 8; };
  // In a local header (PK 3 4) the name and extra lengths sit at offsets 26 and 28 and the name
  // follows 30 fixed bytes; in a central directory header (PK 1 2) they sit at 28 and 30 and the
  // name follows 46. Both kinds are changed so the two copies of the size agree.
  const struct { QByteArray sig; int nameLen, extraLen, header; } kinds[] = {
      {QByteArray("PK\x03\x04", 4), 26, 28, 30}, {QByteArray("PK\x01\x02", 4), 28, 30, 46}};
  for (const auto &k : kinds)
    for (qsizetype at = zip.indexOf(k.sig); at >= 0; at = zip.indexOf(k.sig, at + 4)) {
      // Every signature hit is taken as a header; hits whose stored name differs from name are
      // skipped.
      const qsizetype nameAt = at + k.header;
      if (zip.mid(nameAt, u16(at + k.nameLen)) != name)
        continue;
      // Walks the extra fields after the name: each has a 2-byte tag, a 2-byte size and then that
      // many data bytes, and the walk stops once fewer than 4 bytes remain.
      for (qsizetype e = nameAt + u16(at + k.nameLen), end = e + u16(at + k.extraLen); e + 4 <= end;
           e += 4 + u16(e + 2))
        if (u16(e) == 1) // the first value is the uncompressed size; its low 20 bits stay
          for (int byte = 2; byte < 8; ++byte) {
            // Adds byte number byte of extra to the stored size byte; starting at byte 2 suffices
            // because a whole number of MiB has no set bits below bit 20.
            const uint64_t sum = uint64_t(uchar(zip[e + 4 + byte])) + ((extra >> (8 * byte)) & 0xFF);
            zip[e + 4 + byte] = char(sum & 0xFF);
            // The carry joins extra's next byte: for extra = 1<<20 and a stored byte 2 of 0xF8,
            // sum is 0x108, the byte becomes 0x08 and 1 is added to extra at byte 3.
            extra += (sum >> 8) << (8 * (byte + 1));
          }
    }
  // The returned copy declares a size for b.txt larger than its data holds, in both header kinds.
  return zip;
}

} // namespace

// After b.txt's declared size is raised by 1 MiB and by 4 GiB, TestArchive and ExtractFiles must
// both fail that entry alone, a.txt must come out intact and no b.txt may remain on disk.
TEST(Extract, DeclaredSizeBeyondTheDataFailsAsTheTestDoes) {
  if (!HasTool("zip"))
    GTEST_SKIP() << "zip absent";
  QTemporaryDir tmp;
  tarnwick::test::WriteBytes(tmp.path(), "a.txt", "alpha\n");
  tarnwick::test::WriteBytes(tmp.path(), "b.txt", QByteArray(1800, 'b'));
  QProcess zip;
  zip.setWorkingDirectory(tmp.path());
  // -fz forces ZIP64 fields even for these small files, giving GrowZip64Size a field to enlarge.
  zip.start("zip", {"-q", "-fz", "z.zip", "a.txt", "b.txt"});
  ASSERT_TRUE(zip.waitForFinished(30000));
  ASSERT_EQ(zip.exitCode(), 0);
  const QByteArray good = tarnwick::test::ReadFileBytes(tmp.path() + "/z.zip");
  // 1 MiB changes bits inside the low 32 of the size; 4 GiB changes only its upper half, so a size
  // read as 32 bits would still look unchanged.
  for (const uint64_t extra : {uint64_t(1) << 20, uint64_t(1) << 32}) {
    const QString bad = tarnwick::test::WriteBytes(tmp.path(), "bad.zip", GrowZip64Size(good, "b.txt", extra));
    TZipCheck t;
    t.ArchiveFile = bad;
    t.TestArchive();
    ASSERT_EQ(t.FailedCount(), 1) << extra; // the damage is real: the test finds it
    const QString dir = tmp.path() + "/x" + QString::number(extra);
    TUnZIP x;
    Errors extracted;
    extracted.Hook(x);
    x.ArchiveFile = bad;
    x.ExtractDir = dir;
    // a.txt is counted as extracted and b.txt as the one failure, with a single error line naming
    // it.
    EXPECT_EQ(x.ExtractFiles(), 1) << extra;
    EXPECT_EQ(x.FailedCount(), 1) << extra;
    ASSERT_EQ(extracted.lines.size(), 1) << extra;
    EXPECT_TRUE(extracted.lines[0].contains("b.txt   Error#: ")) << extracted.lines[0].toStdString();
    EXPECT_EQ(tarnwick::test::ReadFileBytes(dir + "/a.txt"), "alpha\n");
    // No partial b.txt may be left behind.
    EXPECT_FALSE(QFile::exists(dir + "/b.txt")) << extra;
  }
}
