// Archives written by other tools, damaged streams and bombs: what list, test and extract make
// of them.

#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::WriteBytes;

namespace {

// Runs a shell line in `dir`; its exit code.
int Sh(const QString &dir, const QString &line) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start("sh", {"-c", line});
  p.waitForFinished(120000);
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

struct Outcome {
  QStringList errors;
  QStringList names;
  QList<TArcEntry> entries;
  int failed = 0;
  void Hook(TZipCommon &c) {
    c.OnError = [this](TZipCommon &z, const QString &fn, const QString &ex, const QString &, int code) {
      errors << FormatErrorLine(z.ArchiveFile, fn, code, ex);
    };
  }
};

Outcome List(const QString &archive) {
  Outcome o;
  TDarOZ l;
  o.Hook(l);
  l.SetArchiveFile(archive);
  l.ShowBlankDirs = true;
  l.OnRead = [&o](TDarOZ &d, int64_t, int) {
    o.names << d.Entry().FileName;
    o.entries << d.Entry();
  };
  l.ReadArchive();
  return o;
}

Outcome TestOf(const QString &archive) {
  Outcome o;
  TZipCheck t;
  o.Hook(t);
  t.ArchiveFile = archive;
  t.OnStatus = [&o](TZipCheck &, const QString &fn, bool) { o.names << fn; };
  t.TestArchive();
  o.failed = t.FailedCount();
  return o;
}

Outcome Extract(const QString &archive, const QString &dir, int64_t minAllowance = -1) {
  Outcome o;
  TUnBase x;
  o.Hook(x);
  x.ArchiveFile = archive;
  x.ExtractDir = dir;
  if (minAllowance >= 0)
    x.MinOutputAllowance = minAllowance;
  x.ExtractFiles();
  o.failed = x.FailedCount();
  return o;
}

// A tar header block's checksum rewritten in octal right-justified with spaces over `width`
// characters, followed by `tail` (as other writers store it).
void Resum(QByteArray &tar, int at, int width, const QByteArray &tail) {
  char *h = tar.data() + at;
  memset(h + 148, ' ', 8);
  uint32_t sum = 0;
  for (int i = 0; i < 512; ++i)
    sum += uchar(h[i]);
  const QByteArray field = (QByteArray::number(sum, 8).rightJustified(width, ' ') + tail).leftJustified(8, '\0');
  memcpy(h + 148, field.constData(), 8);
}

} // namespace

// A stream that decompresses into a further compressed stream again and again stops at the
// layer cap; a stream whose output is out of all proportion to its input is damage as well.
TEST(ForeignInput, StackedAndExplodingStreamsAreDamage) {
  if (!HasTool("gzip"))
    GTEST_SKIP() << "gzip absent";
  QTemporaryDir tmp;
  const QString d = tmp.path();
  ASSERT_EQ(Sh(d, "echo hello > l0; for i in 1 2 3 4 5 6 7 8 9 10; do gzip -n -c l$((i-1)) > l$i; done; "
                  "cp l10 deep.gz; cp l2 two.gz; "
                  "head -c 300000000 /dev/zero | gzip -1 | gzip -9 > bomb.gz; "
                  "head -c 300000000 /dev/zero | gzip -9 > zeros.gz"), 0);
  for (const char *bad : {"deep.gz", "bomb.gz"}) {
    const QString path = d + "/" + bad;
    const Outcome listed = List(path);
    ASSERT_FALSE(listed.errors.isEmpty()) << bad;
    EXPECT_TRUE(listed.errors.first().contains("25139")) << listed.errors.first().toStdString();
    const Outcome tested = TestOf(path);
    EXPECT_GT(tested.failed + tested.errors.size(), 0) << bad;
    EXPECT_TRUE(tested.errors.join("\n").contains("25139")) << bad;
    QTemporaryDir out;
    const Outcome extracted = Extract(path, out.path());
    EXPECT_GT(extracted.failed + extracted.errors.size(), 0) << bad;
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty()) << bad;
  }
  // Real data: two layers, and one layer of zeros at gzip's own best ratio.
  const Outcome two = List(d + "/two.gz");
  EXPECT_TRUE(two.errors.isEmpty()) << two.errors.join("\n").toStdString();
  const Outcome zeros = TestOf(d + "/zeros.gz");
  EXPECT_EQ(zeros.failed, 0);
  EXPECT_TRUE(zeros.errors.isEmpty()) << zeros.errors.join("\n").toStdString();
}

// Sparse entries of every GNU tar kind extract as tar extracts them, holes included, and test
// clean; the holes are left unwritten.
TEST(ForeignInput, SparseTarEntriesKeepTheirHoles) {
  if (!HasTool("tar"))
    GTEST_SKIP() << "tar absent";
  QTemporaryDir tmp;
  const QString d = tmp.path();
  // Data at the start and in the middle, a hole at the end.
  ASSERT_EQ(Sh(d, "mkdir src && head -c 5000 /dev/urandom > src/sp && "
                  "dd if=/dev/urandom of=src/sp bs=1 count=3000 seek=1048576 conv=notrunc status=none && "
                  "truncate -s 3145728 src/sp"), 0);
  const struct { const char *name, *options; } kinds[] = {
      {"gnu", "--format=gnu"},
      {"pax00", "--format=pax --sparse-version=0.0"},
      {"pax01", "--format=pax --sparse-version=0.1"},
      {"pax10", "--format=pax --sparse-version=1.0"},
  };
  for (const auto &k : kinds) {
    const QString tar = QString("%1/%2.tar").arg(d, k.name);
    ASSERT_EQ(Sh(d, QString("tar -C src --sparse %1 -cf %2.tar sp && mkdir %2.theirs && tar -C %2.theirs -xf %2.tar")
                        .arg(k.options, k.name)),
              0)
        << k.name;
    const Outcome tested = TestOf(tar);
    EXPECT_EQ(tested.failed, 0) << k.name << " " << tested.errors.join("\n").toStdString();
    const QString ours = QString("%1/%2.ours").arg(d, k.name);
    QDir().mkpath(ours);
    const Outcome extracted = Extract(tar, ours);
    EXPECT_EQ(extracted.failed, 0) << k.name << " " << extracted.errors.join("\n").toStdString();
    EXPECT_EQ(Sh(d, QString("cmp %1.theirs/sp %1.ours/sp").arg(k.name)), 0) << k.name;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ours + "/sp").constData(), &st), 0);
    EXPECT_EQ(st.st_size, 3145728) << k.name;
    EXPECT_LT(int64_t(st.st_blocks) * 512, 1 << 20) << k.name << ": holes written as data";
  }
}

// A tiny compressed tar declaring a huge sparse file: extraction stops before writing, with
// the reason; the limit is a setting.
TEST(ForeignInput, DeclaredOutputBeyondTheLimitStopsExtraction) {
  if (!HasTool("tar") || !HasTool("compress"))
    GTEST_SKIP() << "tar or compress absent";
  QTemporaryDir tmp;
  const QString d = tmp.path();
  ASSERT_EQ(Sh(d, "mkdir src && printf x > src/small && truncate -s 10G src/huge && "
                  "tar -C src --sparse --format=gnu -cf - small huge | compress -c > bomb.tar.Z"), 0);
  ASSERT_LT(QFileInfo(d + "/bomb.tar.Z").size(), 8192);
  QTemporaryDir out;
  const Outcome o = Extract(d + "/bomb.tar.Z", out.path());
  EXPECT_GT(o.failed, 0);
  ASSERT_EQ(o.errors.size(), 1);
  EXPECT_TRUE(o.errors.first().contains("huge") && o.errors.first().contains("exceeds")) << o.errors.first().toStdString();
  EXPECT_FALSE(QFile::exists(out.path() + "/huge"));
  EXPECT_TRUE(QFile::exists(out.path() + "/small"));

  // Within the limit (a 3 MiB hole, allowance raised) the hole is made, not written.
  ASSERT_EQ(Sh(d, "truncate -s 3M src/mid && tar -C src --sparse --format=gnu -cf - mid | compress -c > mid.tar.Z"), 0);
  QTemporaryDir out2;
  const Outcome refused = Extract(d + "/mid.tar.Z", out2.path(), 0);
  EXPECT_GT(refused.failed, 0);
  EXPECT_FALSE(QFile::exists(out2.path() + "/mid"));
  QTemporaryDir out3;
  const Outcome done = Extract(d + "/mid.tar.Z", out3.path());
  EXPECT_EQ(done.failed, 0) << done.errors.join("\n").toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(out3.path() + "/mid").constData(), &st), 0);
  EXPECT_EQ(st.st_size, 3 << 20);
  EXPECT_LT(int64_t(st.st_blocks) * 512, 1 << 20);
}

// A compressed file that holds no tar (a disc image starts with 32 KiB of zeros) is the one
// file it decompresses to.
TEST(ForeignInput, CompressedNonTarIsOneFile) {
  if (!HasTool("gzip") || !HasTool("compress"))
    GTEST_SKIP() << "gzip or compress absent";
  QTemporaryDir tmp;
  const QString d = tmp.path();
  QByteArray iso(32768, '\0');
  iso += QByteArray("\x01" "CD001\x01", 7) + QByteArray(2041, '\0');
  for (int i = 0; i < 300; ++i)
    iso += "disc image data\n";
  WriteBytes(d, "disc.iso", iso);
  ASSERT_EQ(Sh(d, "gzip -c disc.iso > disc.iso.gz && compress -c disc.iso > disc.iso.Z"), 0);
  for (const char *name : {"disc.iso.gz", "disc.iso.Z"}) {
    const QString path = d + "/" + name;
    const Outcome listed = List(path);
    EXPECT_EQ(listed.names, QStringList{"disc.iso"}) << name;
    const Outcome tested = TestOf(path);
    EXPECT_EQ(tested.names, QStringList{"disc.iso"}) << name;
    QTemporaryDir out;
    const Outcome extracted = Extract(path, out.path());
    EXPECT_EQ(extracted.failed, 0) << name;
    EXPECT_EQ(ReadFileBytes(out.path() + "/disc.iso"), iso) << name;
  }
}

// Checksums led by spaces (old GNU tar, Archive::Tar, v7) and a volume label without one.
TEST(ForeignInput, TarChecksumStylesOfOtherWriters) {
  if (!HasTool("tar"))
    GTEST_SKIP() << "tar absent";
  QTemporaryDir tmp;
  const QString d = tmp.path();
  ASSERT_EQ(Sh(d, "echo one > one.txt && echo two > two.txt && tar --format=v7 -cf v7.tar one.txt two.txt && "
                  "tar --format=gnu -V LABEL -cf label.tar one.txt two.txt"), 0);
  const QByteArray v7 = ReadFileBytes(d + "/v7.tar");
  ASSERT_GE(v7.size(), 2048);
  int n = 0;
  const struct { int width; QByteArray tail; } styles[] = {
      {6, QByteArray("\0 ", 2)}, {7, QByteArray("\0", 1)}, {6, QByteArray(" \0", 2)}, {7, " "}};
  for (const auto &st : styles) {
    const QByteArray style = QByteArray::number(st.width) + st.tail.toHex();
    QByteArray tar = v7;
    for (int at : {0, 1024}) {
      Resum(tar, at, st.width, st.tail);
      ASSERT_EQ(tar[at + 148], ' ') << style.constData(); // the style leads with spaces
    }
    const QString path = WriteBytes(d, QString("styled%1.tar").arg(n++), tar);
    EXPECT_EQ(RecogniseFile(path), atTar) << style.constData();
    const Outcome listed = List(path);
    EXPECT_EQ(listed.names, (QStringList{"one.txt", "two.txt"})) << style.constData();
  }
  QByteArray label = ReadFileBytes(d + "/label.tar");
  ASSERT_EQ(label[156], 'V');
  memset(label.data() + 148, 0, 8);
  const QString path = WriteBytes(d, "unsummed-label.tar", label);
  EXPECT_EQ(RecogniseFile(path), atTar);
  EXPECT_EQ(List(path).names, (QStringList{"one.txt", "two.txt"}));
  QTemporaryDir out;
  EXPECT_EQ(Extract(path, out.path()).failed, 0);
  EXPECT_EQ(ReadFileBytes(out.path() + "/two.txt"), QByteArray("two\n"));
}

// The streams of an empty file and of a few bytes are streams like any other.
TEST(ForeignInput, EmptyAndTinyCompressedFiles) {
  if (!HasTool("gzip") || !HasTool("compress"))
    GTEST_SKIP() << "gzip or compress absent";
  QTemporaryDir tmp;
  const QString d = tmp.path();
  ASSERT_EQ(Sh(d, ": > empty && printf hi > hi && gzip -c empty > empty.gz && gzip -n -c hi > hi.gz && "
                  "compress -c empty > empty.Z; compress -c hi > hi.Z; test -s hi.Z"), 0);
  ASSERT_LT(QFileInfo(d + "/hi.Z").size(), 20);
  const struct { const char *file; const char *name; QByteArray data; } cases[] = {
      {"empty.gz", "empty", ""}, {"empty.Z", "empty", ""}, {"hi.gz", "hi", "hi"}, {"hi.Z", "hi", "hi"},
  };
  for (const auto &c : cases) {
    const QString path = d + "/" + c.file;
    EXPECT_EQ(RecogniseFile(path), atGZip) << c.file;
    const Outcome listed = List(path);
    EXPECT_TRUE(listed.errors.isEmpty()) << c.file << listed.errors.join("\n").toStdString();
    ASSERT_EQ(listed.entries.size(), 1) << c.file;
    EXPECT_EQ(listed.entries.first().UnpackedSize, c.data.size()) << c.file;
    EXPECT_EQ(TestOf(path).failed, 0) << c.file;
    QTemporaryDir out;
    EXPECT_EQ(Extract(path, out.path()).failed, 0) << c.file;
    EXPECT_EQ(ReadFileBytes(out.path() + "/" + c.name), c.data) << c.file;
    EXPECT_TRUE(QFile::exists(out.path() + "/" + c.name)) << c.file;
  }
}

// A RAR self-extractor: a PE stub with the archive behind it, where the RAR reader looks.
TEST(ForeignInput, RarBehindAnExecutableStub) {
  QByteArray stub(0x10000 + 0x230, '\0');
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[0x3C] = char(0x80);
  memcpy(stub.data() + 0x80, "PE\0\0", 4);
  int seen = 0;
  for (const char *name : {"rar/test_read_format_rar.rar", "rar/test_read_format_rar5_solid.rar"}) {
    const QByteArray rar = ReadFileBytes(ArchiveFixture(name));
    if (rar.isEmpty())
      continue;
    ++seen;
    QTemporaryDir tmp;
    const QString path = WriteBytes(tmp.path(), "setup.exe", stub + rar);
    EXPECT_EQ(RecogniseFile(path), atRarExe) << name;
    const QString plain = WriteBytes(tmp.path(), "plain.rar", rar);
    EXPECT_EQ(List(path).names, List(plain).names) << name;
    EXPECT_FALSE(List(path).names.isEmpty()) << name;
    const Outcome tested = TestOf(path);
    EXPECT_EQ(tested.failed, 0) << name;
  }
  // Past the window the signature is not looked for.
  QByteArray far(0x20000, '\0');
  far[0] = 'M';
  far[1] = 'Z';
  far += QByteArray("Rar!\x1A\x07\x00", 7) + QByteArray(64, 'x');
  EXPECT_EQ(RecogniseBytes(reinterpret_cast<const uchar *>(far.constData()), far.size(), "x.exe"), atUnknown);
  if (seen == 0)
    GTEST_SKIP() << "fixtures absent";
}

// The listing of one gzip stream carries the CRC of its trailer, as gzip -lv shows it.
TEST(ForeignInput, GzipListingShowsTheTrailerCrc) {
  if (!HasTool("gzip"))
    GTEST_SKIP() << "gzip absent";
  QTemporaryDir tmp;
  const QString d = tmp.path();
  ASSERT_EQ(Sh(d, "seq 1 5000 > numbers && gzip -k numbers && gzip -lv numbers.gz | awk 'NR==2 {print $2}' > crc"), 0);
  const QString crc = QString::fromLatin1(ReadFileBytes(d + "/crc")).trimmed();
  ASSERT_EQ(crc.size(), 8);
  const Outcome listed = List(d + "/numbers.gz");
  ASSERT_EQ(listed.entries.size(), 1);
  EXPECT_EQ(QString("%1").arg(listed.entries.first().CRC, 8, 16, QLatin1Char('0')), crc);
}
