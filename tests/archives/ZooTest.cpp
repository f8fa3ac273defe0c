/*
 * Tests the ZOO reader and extractor against fixture archives. Listing goes through TDarOZ in the
 * List helper, and extraction through TUnZOO, whose OnError codes and FailedCount must both stay
 * clean. Damaged and truncated copies are checked through OpenZooReaderOnBytes, and must end in
 * failure or an Error step rather than success. The LzhDecode routine is also checked against
 * -lh5- data packed by jlha. Tests skip when their fixtures or tools are missing.
 */
#include "archives/engine/ArjCodecs.h"
#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"
#include "archives/engine/ZooReader.h"

#include "ArchiveTestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::ReadTree;
using tarnwick::test::TTree;
using tarnwick::test::WriteBytes;

namespace {

// "name<TAB>size<TAB>method" for every entry.
QStringList List(const QString &archive) {
  TDarOZ l;
  l.SetArchiveFile(archive);
  QStringList rows;
  l.OnRead = [&](TDarOZ &d, int64_t, int) {
    // Each row holds the entry's name, unpacked size and method name, separated by tabs.
    rows << QStringLiteral("%1\t%2\t%3").arg(d.Entry().FileName).arg(d.Entry().UnpackedSize).arg(d.Entry().Method);
  };
  l.ReadArchive();
  return rows;
}

struct TCase {
  const char *archive;
  QStringList rows; // as the published listing of the fixture gives them
};

const QString kTreeRows[] = {
    QStringLiteral("Grüße-日本.txt\t42\tStored"), QStringLiteral("README.txt\t29\tStored"),
    QStringLiteral("bytes.bin\t256\tStored"),      QStringLiteral("empty.txt\t0\tStored"),
};

// The fixtures list with their names and sizes and extract without a failure; the ones made
// from the shared tree extract to the tree's files.
TEST(ZooFixtures, ListAndExtract) {
  // An empty row list means the archive was made from the shared tree and must extract to exactly
  // that tree. A non-empty list is compared against name and size only.
  const QList<TCase> cases{
      {"made/zoo/tree-stored.zoo", {}}, {"made/zoo/tree-lzd.zoo", {}}, {"made/zoo/tree-lzh.zoo", {}},
      // README.txt is marked deleted: zoo hides it, and so do we.
      {"made/zoo/tree-deleted-entry.zoo", {QStringLiteral("lorem.txt\t4480"), QStringLiteral("sub/nested.txt\t20")}},
      {"zoo/troglobit_sample.zoo", {QStringLiteral("readme\t7972")}},
      {"GPL/patool/t.zoo", {QStringLiteral("t.txt\t2"), QStringLiteral("t2.txt\t2")}},
  };
  const TTree tree = ReadTree(ArchiveFixture(QStringLiteral("tree")));
  int seen = 0;
  for (const TCase &c : cases) {
    const QString path = ArchiveFixture(QString::fromUtf8(c.archive));
    // A missing fixture is passed over, and the test skips only when none of the fixtures exist.
    if (!QFileInfo::exists(path))
      continue;
    ++seen;
    SCOPED_TRACE(c.archive);
    EXPECT_EQ(RecogniseFile(path), atZoo);
    QStringList sizes;
    for (const QString &row : List(path))
      sizes << row.section(QLatin1Char('\t'), 0, 1);
    QTemporaryDir dir;
    TUnZOO x;
    QList<int> codes;
    x.OnError = [&codes](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
    x.ArchiveFile = path;
    x.ExtractDir = dir.path();
    x.ExtractFiles();
    EXPECT_TRUE(codes.isEmpty()) << codes.value(0);
    EXPECT_EQ(x.FailedCount(), 0);
    const TTree got = ReadTree(dir.path());
    if (c.rows.isEmpty()) {
      EXPECT_EQ(got, tree);
      EXPECT_EQ(sizes.size(), tree.size());
    } else {
      EXPECT_EQ(sizes, c.rows);
      // These archives are not built from the tree, so only extracted files that share a name with
      // a tree file are compared.
      for (auto it = got.begin(); it != got.end(); ++it) {
        if (tree.contains(it.key())) {
          EXPECT_EQ(it.value(), tree.value(it.key())) << it.key().toStdString();
        }
      }
    }
  }
  if (!seen)
    GTEST_SKIP() << "fixtures absent";
}

// Each method names itself in the listing as the fixture's maker did.
TEST(ZooFixtures, MethodNames) {
  const QString lzd = ArchiveFixture(QStringLiteral("made/zoo/tree-lzd.zoo"));
  const QString lzh = ArchiveFixture(QStringLiteral("made/zoo/tree-lzh.zoo"));
  if (!QFileInfo::exists(lzd) || !QFileInfo::exists(lzh))
    GTEST_SKIP() << "fixtures absent";
  EXPECT_TRUE(List(lzd).contains(QStringLiteral("lorem.txt\t4480\tLZW")));
  EXPECT_TRUE(List(lzh).contains(QStringLiteral("lorem.txt\t4480\t-lh5-")));
  // Even in the -lh5- archive, the 42-byte file is expected to be listed as Stored.
  EXPECT_TRUE(List(lzh).contains(kTreeRows[0]));
}

// Damaged copies (data bytes flipped, headers cut) fail with a report, never as success.
TEST(ZooReader, DamageIsReported) {
  const QByteArray whole = ReadFileBytes(ArchiveFixture(QStringLiteral("made/zoo/tree-lzd.zoo")));
  if (whole.isEmpty())
    GTEST_SKIP() << "fixture absent";
  // Only the existence of the name is checked; the data position comes from the reader below.
  const int lorem = whole.indexOf("lorem.txt");
  ASSERT_GT(lorem, 0);
  QTemporaryDir dir;
  // The packed bytes of lorem.txt follow the entries' headers; flip one in the middle of them.
  int code = 0;
  auto reader = OpenZooReaderOnBytes(reinterpret_cast<const uchar *>(whole.constData()), whole.size(), code);
  ASSERT_TRUE(reader);
  TReadEntry e;
  int64_t dataAt = -1, packed = 0;
  // The reader is stepped through every entry, and the header of lorem.txt is found from its
  // Offset.
  while (reader->Next(e) == TEntryReader::Step::Entry)
    if (e.FileName == QStringLiteral("lorem.txt")) {
      packed = e.PackedSize;
      const uchar *h = reinterpret_cast<const uchar *>(whole.constData()) + e.Offset;
      // This reads a little-endian 32-bit value from bytes 10 to 13 of that entry's header, which
      // the test takes as the start of its packed data. The top byte is widened to uint32_t before
      // shifting, so the shift cannot overflow into the sign bit of an int.
      dataAt = int64_t(h[10] | (h[11] << 8) | (h[12] << 16) | (uint32_t(h[13]) << 24));
    }
  ASSERT_GT(dataAt, 0);
  QByteArray bad = whole;
  // Toggling bit 0x10 of a byte halfway through the packed data must make exactly one file fail
  // extraction.
  bad[int(dataAt + packed / 2)] = char(bad[int(dataAt + packed / 2)] ^ 0x10);
  const QString path = WriteBytes(dir.path(), QStringLiteral("bad.zoo"), bad);
  TUnZOO x;
  QList<int> codes;
  x.OnError = [&codes](TZipCommon &, const QString &, const QString &, const QString &, int c) { codes << c; };
  x.ArchiveFile = path;
  x.ExtractDir = dir.filePath(QStringLiteral("out"));
  x.ExtractFiles();
  EXPECT_EQ(x.FailedCount(), 1);
  // Each cut gives a truncated view of the archive. If the reader still opens it, stepping must
  // end with Error rather than a normal end.
  for (int cut : {10, 40, 60, int(whole.size()) - 10}) {
    auto r = OpenZooReaderOnBytes(reinterpret_cast<const uchar *>(whole.constData()), cut, code);
    if (!r)
      continue;
    TEntryReader::Step step;
    while ((step = r->Next(e)) == TEntryReader::Step::Entry) {
    }
    EXPECT_EQ(step, TEntryReader::Step::Error) << cut;
  }
}

// ZOO's method 2 is the -lh5- stream: the one that jlha writes decodes to jlha's input.
TEST(ZooLh5, DecodesWhatJlhaPacked) {
  if (!HasTool(QStringLiteral("jlha")))
    GTEST_SKIP() << "jlha not installed";
  // A fixed seed makes the noise input identical on every run.
  QRandomGenerator rng(3);
  QByteArray noise(40000, '\0');
  for (char &c : noise)
    c = char(rng.bounded(256));
  QByteArray text;
  for (int i = 0; text.size() < 300000; ++i)
    text += QByteArray::number(i % 977) + (i % 11 ? " sed do eiusmod " : "\n");
  // The inputs are repetitive text, random noise, a long run followed by noise, and a two-byte
  // file.
  for (const QByteArray &input : {text, noise, QByteArray(70000, 'z') + noise.left(500), QByteArray("ab")}) {
    QTemporaryDir dir;
    WriteBytes(dir.path(), QStringLiteral("f"), input);
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("jlha"), {QStringLiteral("c0"), QStringLiteral("x.lzh"), QStringLiteral("f")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QByteArray lzh = ReadFileBytes(dir.filePath(QStringLiteral("x.lzh")));
    ASSERT_GT(lzh.size(), 22);
    const auto *h = reinterpret_cast<const uchar *>(lzh.constData());
    // jlha stores a file under another method when packing would not shrink it, and such inputs
    // have no -lh5- stream to test.
    if (lzh.mid(2, 5) != "-lh5-")
      continue; // stored because it did not shrink
    // The test takes the packed size as a little-endian 32-bit value at bytes 7 to 10. It takes
    // the packed data as starting at 2 plus the header-size byte h[0].
    const uint32_t packed = uint32_t(h[7] | (h[8] << 8) | (h[9] << 16) | (uint32_t(h[10]) << 24));
    const int at = 2 + h[0];
    ASSERT_LE(int64_t(at) + packed, lzh.size());
    QByteArray got;
    // The output size is the input's length, and the sink appends each decoded block to got,
    // returning true to continue.
    const TArcResult r = LzhDecode(h + at, packed, uint64_t(input.size()), 14, 4, [&got](const uchar *d, size_t n) {
      got.append(reinterpret_cast<const char *>(d), qsizetype(n));
      return true;
    });
    EXPECT_EQ(r, TArcResult::Ok);
    EXPECT_EQ(got, input);
  }
}

} // namespace
