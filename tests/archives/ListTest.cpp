/*
 * Tests the archive listing and extraction engine against fixture archives and against archives
 * built byte by byte inside the tests. Most tests go through the Listed helper, which runs TDarOZ
 * over a file and turns each entry into a tab-separated row, then compare those rows with what
 * reference tools or a fixture listing report. Extraction and adding go through TUnBase, TUnZIP,
 * TUnGZIP and TZip, with OnError lambdas collecting the reported codes. SetLegacyCodePage changes
 * process-wide state, so tests that call it set IBM437 again before they end. A missing fixture or
 * tool skips a test instead of failing it.
 */
#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"
#include "archives/engine/ZipDirectory.h"

#include "ArchiveTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::ReadFileBytes;

namespace {

// Lists an archive and returns one "name<TAB>unpacked size<TAB>method" row per entry, in the order
// OnRead fires. ShowBlankDirs makes folders without files produce rows too. ReadArchive's result
// is ignored, so a failed read shows up only as fewer rows.
QStringList Listed(const QString &path) {
  TDarOZ l;
  l.SetArchiveFile(path);
  l.ShowBlankDirs = true;
  QStringList rows;
  // The callback captures rows by reference and is only called inside ReadArchive below, while
  // rows is still alive.
  l.OnRead = [&](TDarOZ &d, int64_t, int) {
    rows << QStringLiteral("%1\t%2\t%3").arg(d.Entry().FileName).arg(d.Entry().UnpackedSize).arg(d.Entry().Method);
  };
  l.ReadArchive();
  return rows;
}

} // namespace

TEST(List, HaIsListedButNotExtracted) {
  const QString ha = ArchiveFixture("made/ha/tree-asc.ha");
  if (!QFile::exists(ha))
    GTEST_SKIP() << "fixtures absent";
  // As the HA program lists it (LISTINGS.txt), with the folder kept in the name.
  const QStringList expected = {"emptydir\t0\tDIR", "bytes.bin\t256\tASC", "empty.txt\t0\tCPY",
                                "README.txt\t29\tASC", QString::fromUtf8("Grüße-日本.txt\t42\tCPY"),
                                "sub\t0\tDIR", "sub/nested.txt\t20\tASC", "lorem.txt\t4480\tASC"};
  // The HA listing must match entry for entry, folders included, before extraction is tried.
  EXPECT_EQ(Listed(ha), expected);
  QTemporaryDir tmp;
  TUnBase x;
  QList<int> codes;
  x.OnError = [&](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
  x.ArchiveFile = ha;
  x.ExtractDir = tmp.path();
  // HA is listed but not extracted: ExtractFiles yields 0 files, and exactly one error is
  // collected, with code 25242.
  EXPECT_EQ(x.ExtractFiles(), 0);
  EXPECT_EQ(codes, QList<int>{25242});
}

TEST(List, SelfExtractorAt15770IsExtractedButNotAddedTo) {
  const QByteArray zip = ReadFileBytes(ArchiveFixture("made/zip/tree-deflated.zip"));
  if (zip.isEmpty())
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir tmp;
  // Prepends 15770 filler bytes to an ordinary ZIP, so the archive begins at offset 15770 of a
  // file named like a program.
  const QString sfx = tarnwick::test::WriteBytes(tmp.path(), "Data.exe", QByteArray(15770, 'S') + zip);
  EXPECT_EQ(RecogniseFile(sfx), atZipExe);
  EXPECT_EQ(ArcTypeName(RecogniseFile(sfx)).trimmed(), "ZIP SFX");
  // The self-extractor must list as many entries as the plain ZIP it wraps.
  EXPECT_EQ(Listed(sfx).size(), Listed(ArchiveFixture("made/zip/tree-deflated.zip")).size());
  TUnZIP x;
  x.ArchiveFile = sfx;
  x.ExtractDir = tmp.path() + "/x";
  // More than three files must come out, and lorem.txt must match the fixture tree's copy byte for
  // byte.
  EXPECT_GT(x.ExtractFiles(), 3);
  EXPECT_EQ(ReadFileBytes(tmp.path() + "/x/lorem.txt"), ReadFileBytes(ArchiveFixture("tree/lorem.txt")));
  TZip add;
  QList<int> codes;
  add.OnError = [&](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
  add.ArchiveFile = sfx;
  add.DefaultDir = tmp.path() + "/x";
  add.FileSpec = {"lorem.txt"};
  // Adding to the self-extractor writes nothing: CompressFiles returns 0, and one error with the
  // same code as the HA case is collected.
  EXPECT_EQ(add.CompressFiles(), 0);
  EXPECT_EQ(codes, QList<int>{25242});
}

TEST(List, ZipFactsAndTotals) {
  const QString zip = ArchiveFixture("made/zip/tree-with-comment.zip");
  if (!QFile::exists(zip))
    GTEST_SKIP() << "fixtures absent";
  TDarOZ l;
  l.SetArchiveFile(zip);
  // ASSERT rather than EXPECT, because the comment and totals checked below mean nothing if the
  // read failed.
  ASSERT_TRUE(l.ReadArchive());
  EXPECT_EQ(l.ArchiveComment, "Archive comment line 1\r\nline 2"); // as zip -z stores it
  // After a full read, EntryTotals sums every entry's unpacked size: 29 + 0 + 256 + 4480 + 42 + 20
  // = 4827.
  EXPECT_EQ(l.EntryTotals.Unpacked, 29 + 0 + 256 + 4480 + 42 + 20);
  QStringList names;
  // CountEntries returns names as stored, so folders keep their trailing slash, as in "emptydir/".
  ASSERT_TRUE(l.CountEntries(names));
  EXPECT_TRUE(names.contains("emptydir/"));
  ASSERT_TRUE(l.LookupEntry("sub/nested.txt"));
  // After LookupEntry the totals cover only the found entry: 20 bytes for sub/nested.txt, not the
  // 4827 of the whole archive.
  EXPECT_EQ(l.EntryTotals.Unpacked, 20);
  EXPECT_EQ(l.Entry().CRC, 0xA2D708CEu);
  // LookupEntry leaves FileSpec at "*.*", and a name absent from the archive makes it return
  // false.
  EXPECT_EQ(l.FileSpec, QStringList{"*.*"});
  EXPECT_FALSE(l.LookupEntry("missing.txt"));
}

TEST(List, ZipNamesWithoutTheUtf8FlagUseTheLegacyCodePage) {
  if (!tarnwick::test::HasTool("zip") || !tarnwick::test::HasTool("iconv"))
    GTEST_SKIP() << "zip or iconv absent";
  QTemporaryDir tmp;
  // These bytes are not valid UTF-8. The expected decoding comes from iconv below and is not
  // written out here.
  const QByteArray raw("\x81\x9E\xE1.txt"); // not UTF-8: zip stores the bytes unflagged
  QDir().mkpath(tmp.path() + "/d");
  // The path is built as bytes, so the raw name reaches the file system unchanged instead of being
  // re-encoded from a QString.
  const int fd = ::open((QFile::encodeName(tmp.path()) + "/d/" + raw).constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  QProcess zip;
  zip.setWorkingDirectory(tmp.path());
  // zip runs in the temporary folder, so stored names start with "d/". -r adds the folder together
  // with its file.
  zip.start("zip", {"-q", "-r", "n.zip", "d"});
  ASSERT_TRUE(zip.waitForFinished(30000));
  // Each code page is checked against iconv's own conversion of the same bytes, so no decoded name
  // is hard-coded.
  for (const char *page : {"IBM437", "IBM850"}) {
    QProcess iconv;
    iconv.start("iconv", {"-f", page, "-t", "UTF-8"});
    iconv.write(raw);
    iconv.closeWriteChannel();
    ASSERT_TRUE(iconv.waitForFinished(10000));
    const QString expected = QString::fromUtf8(iconv.readAllStandardOutput());
    SetLegacyCodePage(page);
    const QStringList rows = Listed(tmp.path() + "/n.zip");
    // Two rows: the folder "d/" first, then the file, whose name must decode with the page just
    // set.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].section('\t', 0, 0), "d/" + expected) << page;
  }
  // The legacy code page is global. Restoring IBM437 keeps later tests independent of whichever
  // page was tried last.
  SetLegacyCodePage("IBM437");
}

TEST(List, HaArchivesListAsTheHaProgramDoes) {
  const QByteArray listings = ReadFileBytes(ArchiveFixture("LISTINGS.txt"));
  if (listings.isEmpty())
    GTEST_SKIP() << "fixtures absent";
  // LISTINGS.txt: "## made/ha/NAME.ha   [ha 0.999 l]", then "    name<TAB>size<TAB>method" lines.
  int checked = 0;
  // Walks LISTINGS.txt section by section; each "## made/ha/" heading starts a new archive.
  const QStringList lines = QString::fromUtf8(listings).split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    if (!lines[i].startsWith("## made/ha/"))
      continue;
    // mid(3) drops the leading "## ", and section keeps the text up to the first space, which is
    // the fixture path.
    const QString archive = lines[i].mid(3).section(' ', 0, 0);
    QStringList expected;
    // Expected rows are the lines that follow with a four-space indent. The first line without
    // that indent ends the section.
    for (int k = i + 1; k < lines.size() && lines[k].startsWith("    "); ++k)
      expected << lines[k].trimmed();
    QStringList got;
    for (const QString &row : Listed(ArchiveFixture(archive)))
      got << row.section('\t', 0, 0).section('/', -1) + "\t" + row.section('\t', 1);
    EXPECT_EQ(got, expected) << archive.toStdString();
    ++checked;
  }
  // At least four archives must have been compared, so a listing file that matches no heading
  // cannot pass.
  EXPECT_GE(checked, 4);
}

TEST(List, RarRowsCarryThePackedAndUnpackedSizesOfTheirHeaders) {
  // The packed sizes as the file headers state them; a link's target is packed data, its
  // size 0 as other readers list it.
  struct Case {
    const char *file;
    QStringList rows; // name <TAB> packed <TAB> unpacked
  };
  // Each case gives the expected rows in archive order. The multivolume case opens only part1 and
  // expects one row whose sizes add up over all three parts.
  const Case cases[] = {
      {"rar/test_read_format_rar5_multiple_files.rar",
       {"test1.bin\t356\t4096", "test2.bin\t356\t4096", "test3.bin\t368\t4096", "test4.bin\t368\t4096"}},
      {"rar/test_read_format_rar5_stored.rar", {"helloworld.txt\t29\t29"}},
      {"rar/test_read_format_rar.rar",
       {"test.txt\t20\t20", "testlink\t8\t0", "testdir/test.txt\t20\t20", "testdir\t0\t0", "testemptydir\t0\t0"}},
      // One stored file over three volumes: its parts add up.
      {"rar/test_rar_multivolume_single_file.part1.rar", {"LibarchiveAddingTest.html\t20111\t20111"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = ArchiveFixture(c.file);
    if (!QFile::exists(path))
      GTEST_SKIP() << "fixtures absent";
    TDarOZ l;
    l.SetArchiveFile(path);
    l.ShowBlankDirs = true;
    QStringList rows;
    l.OnRead = [&](TDarOZ &d, int64_t, int) {
      QString name = d.Entry().FileName;
      // Trailing slashes are stripped so folder rows compare by bare name, "testdir" rather than
      // "testdir/".
      while (name.endsWith('/'))
        name.chop(1);
      rows << QStringLiteral("%1\t%2\t%3").arg(name).arg(d.Entry().PackedSize).arg(d.Entry().UnpackedSize);
    };
    EXPECT_TRUE(l.ReadArchive());
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(List, GzipMemberListsAndExtractsWithItsStoredTime) {
  if (!tarnwick::test::HasTool("gzip"))
    GTEST_SKIP() << "gzip absent";
  QTemporaryDir tmp;
  const QString source = tarnwick::test::WriteBytes(tmp.path(), "notes.txt", "dated notes\n");
  // A fixed modification time, 1234567890 seconds after the epoch, which gzip records in the
  // member header.
  const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1234567890);
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
  }
  QProcess gzip;
  gzip.setWorkingDirectory(tmp.path());
  gzip.start("gzip", {"-k", "notes.txt"});
  // -k keeps notes.txt beside the new notes.txt.gz.
  ASSERT_TRUE(gzip.waitForFinished() && gzip.exitCode() == 0);
  const QString gz = tmp.path() + "/notes.txt.gz";
  // gzip itself restores the time it stored.
  QDir().mkpath(tmp.path() + "/ref");
  ASSERT_TRUE(QFile::copy(gz, tmp.path() + "/ref/notes.txt.gz"));
  QProcess restore;
  restore.setWorkingDirectory(tmp.path() + "/ref");
  // -N restores the stored name and time, giving the reference time that the engine must
  // reproduce.
  restore.start("gzip", {"-dN", "notes.txt.gz"});
  ASSERT_TRUE(restore.waitForFinished() && restore.exitCode() == 0);
  const QDateTime gzipTime = QFileInfo(tmp.path() + "/ref/notes.txt").lastModified();
  ASSERT_EQ(gzipTime.toSecsSinceEpoch(), stamp.toSecsSinceEpoch());

  TDarOZ l;
  l.SetArchiveFile(gz);
  QDateTime listed;
  l.OnRead = [&](TDarOZ &d, int64_t, int) { listed = d.Entry().DateTime; };
  ASSERT_TRUE(l.ReadArchive());
  ASSERT_TRUE(listed.isValid());
  // The listed time is compared with gzip's restored time, which was already asserted equal to the
  // stamp.
  EXPECT_EQ(listed.toSecsSinceEpoch(), gzipTime.toSecsSinceEpoch());

  TUnGZIP x;
  x.ArchiveFile = gz;
  x.ExtractDir = tmp.path() + "/out";
  QDir().mkpath(x.ExtractDir);
  // Exactly one member is extracted, and its file time must be the stored one, not the time of
  // extraction.
  ASSERT_EQ(x.ExtractFiles(), 1);
  EXPECT_EQ(QFileInfo(x.ExtractDir + "/notes.txt").lastModified().toSecsSinceEpoch(), gzipTime.toSecsSinceEpoch());
}

namespace {

// Encodes the low `bytes` bytes of v little-endian, lowest first: Le(0x0102, 2) gives 02 01. Bits
// above the requested width are dropped.
QByteArray Le(uint32_t v, int bytes) {
  QByteArray out;
  for (int i = 0; i < bytes; ++i)
    out += char((v >> (8 * i)) & 0xFF);
  return out;
}

// One ZIP member: its stored name, the extra field placed in both of its headers, and its
// uncompressed contents.
struct TStoredItem {
  QByteArray name, extra, data;
};

// A ZIP of stored entries made by a DOS host, each with `extra` in both headers.
QByteArray StoredZip(const QList<TStoredItem> &items) {
  QByteArray zip, central;
  for (const TStoredItem &it : items) {
    // zlib's CRC-32 of the data, which both headers must carry. A mismatch would make readers
    // report the member as damaged.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(it.data.constData()), uInt(it.data.size())));
    // Fields shared by the local and central headers, in local-header order: version needed 20,
    // flags 0, method 0 (stored), a fixed time and date, the CRC, compressed and uncompressed
    // sizes (equal for stored data), the name length and the extra length.
    const QByteArray common = Le(20, 2) + Le(0, 2) + Le(0, 2) + Le(0x21, 2) + Le(0x5A21, 2) + Le(crc, 4) +
                              Le(uint32_t(it.data.size()), 4) + Le(uint32_t(it.data.size()), 4) +
                              Le(uint32_t(it.name.size()), 2) + Le(uint32_t(it.extra.size()), 2);
    // The central record puts version-made-by before the shared fields. After them come comment
    // length, disk number, internal attributes, external attributes 0x20, and the local header's
    // offset, which is zip.size() before this member is appended.
    central += QByteArray("PK\x01\x02", 4) + Le(20, 2) + common + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0x20, 4) +
               Le(uint32_t(zip.size()), 4) + it.name + it.extra;
    // The local header is appended only after the central record is built, which is what makes
    // zip.size() above the member's offset.
    zip += QByteArray("PK\x03\x04", 4) + common + it.name + it.extra + it.data;
  }
  const uint32_t at = uint32_t(zip.size());
  // End record: signature, two zero disk numbers written as one 4-byte field, the entry count
  // twice, then the central directory's size and offset and an empty comment. Three items give
  // counts of 3.
  return zip + central + QByteArray("PK\x05\x06", 4) + Le(0, 4) + Le(uint32_t(items.size()), 2) +
         Le(uint32_t(items.size()), 2) + Le(uint32_t(central.size()), 4) + Le(at, 4) + Le(0, 2);
}

// An Info-ZIP Unicode Path field naming `unicode`, made for the header name `madeFor`.
QByteArray UnicodePath(const QByteArray &madeFor, const QString &unicode) {
  const QByteArray utf8 = unicode.toUtf8();
  // Layout: header ID, a data length of 5 + UTF-8 size (one version byte plus four CRC bytes),
  // version 1, the CRC-32 of the header name the field was made for, then the UTF-8 name. Readers
  // compare that CRC with the name actually in the header.
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(madeFor.constData()), uInt(madeFor.size())));
  return Le(0x7075, 2) + Le(uint32_t(5 + utf8.size()), 2) + char(1) + Le(crc, 4) + utf8;
}

} // namespace

TEST(List, UnicodePathFieldsCountOnlyForTheNameTheyWereMadeFor) {
  QTemporaryDir tmp;
  // The first field's CRC is of "renamed.txt", which does not match header "plain.txt", so the
  // header name is kept. In the other two the CRC matches, and the Unicode name replaces the
  // header name, folder part included.
  const struct { QByteArray header, madeFor; QString unicode, expected; } cases[] = {
      {"plain.txt", "renamed.txt", "moved/other.txt", "plain.txt"},      // renamed since: stale
      {"?.txt", "?.txt", QString::fromUtf8("\xE8\xA1\xA8.txt"), QString::fromUtf8("\xE8\xA1\xA8.txt")},
      {"sub/x.txt", "sub/x.txt", QString::fromUtf8("sub/\xC3\xA9.txt"), QString::fromUtf8("sub/\xC3\xA9.txt")},
  };
  QList<TStoredItem> items;
  QStringList expected;
  for (const auto &c : cases) {
    // Each member holds "data of " plus its header name, so extracted contents show which entry
    // landed at which path.
    items << TStoredItem{c.header, UnicodePath(c.madeFor, c.unicode), "data of " + c.header};
    expected << c.expected;
  }
  const QString path = tarnwick::test::WriteBytes(tmp.path(), "u.zip", StoredZip(items));
  QStringList listed;
  for (const QString &row : Listed(path))
    listed << row.section('\t', 0, 0);
  EXPECT_EQ(listed, expected);
  if (tarnwick::test::HasTool("unzip")) {
    QProcess unzip;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // unzip's name output depends on the locale. C.UTF-8 makes it print Unicode names as UTF-8,
    // for comparison with the same expected list.
    env.insert("LC_ALL", "C.UTF-8");
    unzip.setProcessEnvironment(env);
    unzip.start("unzip", {"-Z1", path});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);
  }
  TUnZIP x;
  QList<int> codes;
  x.OnError = [&codes](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
  x.ArchiveFile = path;
  x.ExtractDir = tmp.path() + "/x";
  // All three entries must extract without error, each under the name the listing chose.
  EXPECT_EQ(x.ExtractFiles(), 3);
  EXPECT_TRUE(codes.isEmpty()) << codes.value(0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFileBytes(x.ExtractDir + "/" + expected[i]), "data of " + cases[i].header) << i;
  // The stale field's folder "moved" must never be created, so the field is ignored during
  // extraction as well.
  EXPECT_FALSE(QFile::exists(x.ExtractDir + "/moved"));
}

namespace {

// Reflected CRC-16 with polynomial 0xA001 and initial value 0, taken bit by bit, least significant
// bit first. The LHA header carries it for the data.
uint16_t Crc16(const QByteArray &d) {
  uint16_t c = 0;
  for (const char b : d) {
    c ^= uchar(b);
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
  }
  return c;
}

// One stored (-lh0-) entry under a level 0 header, which keeps folders in the name with "\".
QByteArray Level0Lzh(const QByteArray &name, const QByteArray &data) {
  // Level 0 header body: method "-lh0-", packed and original sizes (equal for stored data), a
  // fixed 4-byte timestamp, attribute 0x20, level byte 0, then the name length, the name and the
  // data's CRC-16. The length byte limits names to 255 bytes.
  const QByteArray body = "-lh0-" + Le(uint32_t(data.size()), 4) + Le(uint32_t(data.size()), 4) + Le(0x5A210000, 4) +
                          char(0x20) + char(0) + char(name.size()) + name + Le(Crc16(data), 2);
  // Header checksum: the sum of the body bytes, modulo 256.
  int sum = 0;
  for (const char b : body)
    sum += uchar(b);
  // Prefixes the body with its length and checksum bytes, then appends the data. The final zero
  // byte reads as a header size of 0, which ends the archive.
  return char(body.size()) + QByteArray(1, char(sum & 0xFF)) + body + data + QByteArray(1, '\0');
}

} // namespace

// A Shift-JIS name whose characters end in 0x5C: only the real "\" separates folders.
TEST(List, ShiftJisLzhNamesKeepTheirTrailBytes) {
  QTemporaryDir tmp;
  const QByteArray raw("d\\\x95\x5C\x8E\xA6\x83\x5C.txt"); // d\ U+8868 U+793A U+30BD .txt
  const QString path = tarnwick::test::WriteBytes(tmp.path(), "s.lzh", Level0Lzh(raw, "sjis\n"));
  const QString expected = QString::fromUtf8("d/\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x82\xBD.txt");
  // Under both names of the Shift-JIS page, the name must split only at the real backslash, never
  // at a 0x5C trail byte inside a two-byte character.
  for (const char *page : {"Shift_JIS", "windows-31j"}) {
    SetLegacyCodePage(page);
    const QStringList rows = Listed(path);
    ASSERT_EQ(rows.size(), 1) << page;
    EXPECT_EQ(rows[0].section('\t', 0, 0), expected) << page;
    TUnBase x;
    x.ArchiveFile = path;
    x.ExtractDir = tmp.path() + "/x-" + page;
    // Extraction must create the file under the decoded folder and name. Each page gets its own
    // output folder, so the runs do not collide.
    EXPECT_EQ(x.ExtractFiles(), 1) << page;
    EXPECT_EQ(ReadFileBytes(x.ExtractDir + "/" + expected), "sjis\n") << page;
  }
  SetLegacyCodePage("IBM437");
}
