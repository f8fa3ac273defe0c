#include "archives/engine/AceCodec.h"
#include "archives/engine/AceReader.h"
#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::WriteBytes;

namespace {

const char *const kSolid = "ace/macpacker_defaultArchive.ace";
const char *const kStored = "GPL/patool/t.ace";

QString Fixture(const char *relative) { return ArchiveFixture(QString::fromUtf8(relative)); }

struct TRow {
  QString Name;
  int64_t Size;
  bool Dir;
  bool operator==(const TRow &) const = default;
};

struct TListing {
  QList<TRow> Rows;
  QList<TArcEntry> Entries;
  QList<int> Codes;
};

TListing List(const QString &archive) {
  TListing out;
  TDarOZ l;
  l.ShowBlankDirs = true;
  l.SetArchiveFile(archive);
  l.OnRead = [&out](TDarOZ &d, int64_t, int) {
    out.Rows << TRow{d.Entry().FileName, d.Entry().UnpackedSize, d.Entry().IsDir};
    out.Entries << d.Entry();
  };
  l.OnError = [&out](TZipCommon &, const QString &, const QString &, const QString &, int code) { out.Codes << code; };
  l.ReadArchive();
  return out;
}

struct TRun {
  int Count = 0;
  int Failed = 0;
  QList<int> Codes;
};

TRun Extract(const QString &archive, const QString &dir, const QStringList &spec = {QStringLiteral("*.*")}) {
  TUnACE x;
  TRun run;
  x.ArchiveFile = archive;
  x.ExtractDir = dir;
  x.FileSpec = spec;
  x.OnError = [&run](TZipCommon &, const QString &, const QString &, const QString &, int code) { run.Codes << code; };
  run.Count = x.ExtractFiles();
  run.Failed = x.FailedCount();
  return run;
}

TRun Check(const QString &archive) {
  TZipCheck t;
  TRun run;
  t.ArchiveFile = archive;
  t.OnError = [&run](TZipCommon &, const QString &, const QString &, const QString &, int code) { run.Codes << code; };
  run.Count = t.TestArchive();
  run.Failed = t.FailedCount();
  return run;
}

QMap<QString, QByteArray> ReadTree(const QString &dir) {
  QMap<QString, QByteArray> out;
  for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    out.insert(QDir(dir).relativeFilePath(path), ReadFileBytes(path));
  }
  return out;
}

// Every file header of `bytes`: its offset and size, found by walking the headers.
struct THeaderAt {
  int At;
  int Size;
  int64_t DataAt;
  int64_t Packed;
};
QList<THeaderAt> FileHeaders(const QByteArray &bytes) {
  QList<THeaderAt> out;
  int code = 0;
  auto r = OpenAceReaderOnBytes(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), code);
  if (!r)
    return out;
  TReadEntry e;
  while (r->Next(e) == TEntryReader::Step::Entry) {
    const auto *h = reinterpret_cast<const uchar *>(bytes.constData()) + e.Offset;
    const int size = h[2] | (h[3] << 8);
    out << THeaderAt{int(e.Offset), size, e.Offset + 4 + size, e.PackedSize};
  }
  return out;
}

// Sets `flags` in the header at `at` and writes its check value again.
void SetHeaderFlags(QByteArray &bytes, int at, uint16_t flags) {
  auto *h = reinterpret_cast<uchar *>(bytes.data()) + at;
  const int size = h[2] | (h[3] << 8);
  const uint16_t now = uint16_t(h[5] | (h[6] << 8)) | flags;
  h[5] = uchar(now);
  h[6] = uchar(now >> 8);
  const uint32_t crc = AceCrc32(kAceCrcStart, h + 4, size_t(size));
  h[0] = uchar(crc);
  h[1] = uchar(crc >> 8);
}

// The published listings of the fixtures: names, sizes and folders; every entry tests OK and
// extracts without a report.
TEST(AceFixtures, ListTestAndExtract) {
  struct TCase {
    const char *Archive;
    QList<TRow> Rows;
  };
  const QList<TCase> cases{
      {kStored, {{"t", 0, true}, {"t/t.txt", 2, false}}},
      {kSolid,
       {{"folder", 0, true},
        {"folder/README.md", 455, false},
        {"hello world.txt", 14, false},
        {"folder/NestedArchive.zip", 53236, false}}},
  };
  int seen = 0;
  for (const TCase &c : cases) {
    const QString path = Fixture(c.Archive);
    if (!QFileInfo::exists(path))
      continue;
    ++seen;
    SCOPED_TRACE(c.Archive);
    EXPECT_EQ(RecogniseFile(path), atACE);
    const TListing listing = List(path);
    EXPECT_TRUE(listing.Codes.isEmpty()) << listing.Codes.value(0);
    EXPECT_EQ(listing.Rows, c.Rows);
    const TRun test = Check(path);
    EXPECT_EQ(test.Count, int(std::count_if(c.Rows.begin(), c.Rows.end(), [](const TRow &r) { return !r.Dir; })));
    EXPECT_EQ(test.Failed, 0);
    EXPECT_TRUE(test.Codes.isEmpty()) << test.Codes.value(0);
    QTemporaryDir dir;
    const TRun x = Extract(path, dir.path());
    EXPECT_EQ(x.Failed, 0);
    EXPECT_TRUE(x.Codes.isEmpty()) << x.Codes.value(0);
    for (const TRow &row : c.Rows) {
      const QFileInfo out(dir.filePath(row.Name));
      EXPECT_TRUE(row.Dir ? out.isDir() : out.isFile()) << row.Name.toStdString();
      if (!row.Dir) {
        EXPECT_EQ(out.size(), row.Size) << row.Name.toStdString();
      }
    }
  }
  if (!seen)
    GTEST_SKIP() << "fixtures absent";
}

// Contents where the original is known: patool's t.txt, and the ZIP inside the solid
// archive, which our ZIP reader then lists and tests without a failure.
TEST(AceFixtures, ContentsAreTheOriginals) {
  const QString stored = Fixture(kStored);
  const QString solid = Fixture(kSolid);
  if (!QFileInfo::exists(stored) || !QFileInfo::exists(solid))
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir dir;
  Extract(stored, dir.path());
  EXPECT_EQ(ReadFileBytes(dir.filePath(QStringLiteral("t/t.txt"))),
            ReadFileBytes(ArchiveFixture(QStringLiteral("GPL/patool/t.txt"))));
  Extract(solid, dir.path());
  const QString zip = dir.filePath(QStringLiteral("folder/NestedArchive.zip"));
  EXPECT_EQ(RecogniseFile(zip), atZip);
  const TRun nested = Check(zip);
  EXPECT_GT(nested.Count, 0);
  EXPECT_EQ(nested.Failed, 0);
  EXPECT_TRUE(ReadFileBytes(dir.filePath(QStringLiteral("folder/README.md"))).startsWith("#"));
}

// In a solid archive an entry needs the ones before it: extracting only the last one, or
// the entries out of order into memory, gives the same bytes as extracting all.
TEST(AceSolid, LaterEntriesAloneMatchTheWholeRun) {
  const QString solid = Fixture(kSolid);
  if (!QFileInfo::exists(solid))
    GTEST_SKIP() << "fixture absent";
  QTemporaryDir all, last;
  Extract(solid, all.path());
  const TRun one = Extract(solid, last.path(), {QStringLiteral("folder/NestedArchive.zip")});
  EXPECT_EQ(one.Count, 1);
  EXPECT_EQ(one.Failed, 0);
  const auto whole = ReadTree(all.path());
  const auto alone = ReadTree(last.path());
  ASSERT_EQ(alone.keys(), QStringList{QStringLiteral("folder/NestedArchive.zip")});
  EXPECT_EQ(alone.first(), whole.value(QStringLiteral("folder/NestedArchive.zip")));
  for (const char *name : {"folder/NestedArchive.zip", "hello world.txt", "folder/README.md"}) {
    TUnACE x;
    x.ArchiveFile = solid;
    x.FileSpec = {QString::fromUtf8(name)};
    QByteArray bytes;
    EXPECT_TRUE(x.ExtractToMemory(bytes)) << name;
    EXPECT_EQ(bytes, whole.value(QString::fromUtf8(name))) << name;
  }
}

// Damaged copies fail with a report and never pass: a flipped data byte, cut files, a
// header whose check value no longer matches.
TEST(AceDamage, IsReportedNeverPassed) {
  const QByteArray whole = ReadFileBytes(Fixture(kSolid));
  if (whole.isEmpty())
    GTEST_SKIP() << "fixture absent";
  const QList<THeaderAt> headers = FileHeaders(whole);
  ASSERT_EQ(headers.size(), 4);
  QTemporaryDir dir;
  // README.md's packed bytes, then the nested ZIP's.
  for (const THeaderAt &h : {headers[1], headers[3]}) {
    QByteArray bad = whole;
    const int at = int(h.DataAt + h.Packed / 2);
    bad[at] = char(bad[at] ^ 0x24);
    const TRun t = Check(WriteBytes(dir.path(), QStringLiteral("flip.ace"), bad));
    EXPECT_GE(t.Failed, 1);
    EXPECT_TRUE(t.Codes.contains(25139) || t.Codes.contains(25151)) << t.Codes.value(0);
  }
  for (int cut : {20, headers[1].At + 10, int(headers[3].DataAt + 100), int(whole.size()) - 1}) {
    const TRun t = Check(WriteBytes(dir.path(), QStringLiteral("cut.ace"), whole.left(cut)));
    EXPECT_FALSE(t.Codes.isEmpty()) << cut;
    const TListing l = List(dir.filePath(QStringLiteral("cut.ace")));
    EXPECT_FALSE(l.Codes.isEmpty()) << cut;
  }
  QByteArray badHeader = whole;
  badHeader[headers[2].At + 12] = char(badHeader[headers[2].At + 12] ^ 1);
  const TListing l = List(WriteBytes(dir.path(), QStringLiteral("hdr.ace"), badHeader));
  EXPECT_EQ(l.Codes, QList<int>{25237});
  EXPECT_EQ(l.Rows.size(), 2);
}

// Entries this reader cannot decode are listed as they are and fail with their own code:
// encrypted ones as password protected, parts of a volume set as a broken chain.
TEST(AceFlags, EncryptedAndContinuedEntries) {
  const QByteArray whole = ReadFileBytes(Fixture(kStored));
  if (whole.isEmpty())
    GTEST_SKIP() << "fixture absent";
  const QList<THeaderAt> headers = FileHeaders(whole);
  ASSERT_EQ(headers.size(), 2);
  struct TCase {
    uint16_t Flags;
    int Code;
    bool Encrypted;
    const char *Comment;
  };
  for (const TCase &c : {TCase{0x4000, 25290, true, ""}, TCase{0x2000, 25135, false, "continued in the next volume"},
                         TCase{0x1000, 25135, false, "continued from the previous volume"}}) {
    QByteArray bytes = whole;
    SetHeaderFlags(bytes, headers[1].At, c.Flags);
    QTemporaryDir dir;
    const QString path = WriteBytes(dir.path(), QStringLiteral("x.ace"), bytes);
    const TListing l = List(path);
    ASSERT_EQ(l.Entries.size(), 2);
    EXPECT_EQ(l.Entries[1].Encrypted, c.Encrypted);
    EXPECT_EQ(l.Entries[1].Comment, QString::fromUtf8(c.Comment));
    const TRun x = Extract(path, dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(x.Codes, QList<int>{c.Code});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/t/t.txt"))));
  }
}

// The facts shown in the listing: method, CRC as stored, DOS date and attributes.
TEST(AceFixtures, EntryFacts) {
  const QString path = Fixture(kStored);
  if (!QFileInfo::exists(path))
    GTEST_SKIP() << "fixture absent";
  const TListing l = List(path);
  ASSERT_EQ(l.Entries.size(), 2);
  const TArcEntry &file = l.Entries[1];
  EXPECT_EQ(file.Method, QStringLiteral("stored"));
  EXPECT_EQ(file.ExternalAttr, 0x20u);
  EXPECT_FALSE(file.UnixHost);
  // ACE keeps the CRC-32 register uninverted.
  EXPECT_EQ(file.CRC, ~uint32_t(crc32(0, reinterpret_cast<const Bytef *>("42"), 2)));
  EXPECT_TRUE(file.DateTime.isValid());
  EXPECT_EQ(l.Entries[0].ExternalAttr & 0x10u, 0x10u);
}

} // namespace
