/*
 * Tests the -lh1- encoder both as a raw stream and inside LHA archives. Raw streams from Lh1Encode
 * are decoded again by liblhasa through a byte-array reader callback. Archives built with TLha are
 * then read by the lhasa tool, optionally by jlha, by the engine's TUnLHA extractor and by the
 * TDarOZ lister. Each reader's result is compared as a TTree of path to contents, and the lister's
 * per-member method shows whether a member was stored as -lh0- or -lh1-. All inputs are
 * deterministic, so a failure repeats.
 */
#include "archives/engine/Lh1Encoder.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <lhasa.h>

#include <algorithm>
#include <cstring>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::ReadTree;
using tarnwick::test::TTree;
using tarnwick::test::WriteBytes;

namespace {

// Numbered phrases are appended until `size` is reached, then cut to exactly `size`: i=0 gives "0
// incididunt\n" because 0 % 11 is 0, and i=1 gives "37 sed do eiusmod tempor ".
QByteArray Text(qsizetype size) {
  QByteArray text;
  for (int i = 0; text.size() < size; ++i)
    text += QByteArray::number(i * 37 % 2003) + (i % 11 ? " sed do eiusmod tempor " : " incididunt\n");
  return text.left(size);
}

// Seeded, so equal arguments give equal bytes; with an alphabet below 256 only letters from 'a'
// appear, e.g. alphabet 5 gives a to e.
QByteArray Random(qsizetype size, quint32 seed, int alphabet = 256) {
  QRandomGenerator rng(seed);
  QByteArray out(size, '\0');
  for (char &c : out)
    c = char(alphabet == 256 ? rng.bounded(256) : 'a' + int(rng.bounded(alphabet)));
  return out;
}

// Runs of every length around the longest match, at distances across the whole window.
QByteArray Runs() {
  QByteArray out;
  // Each length gets its own letter and a random gap of len*31 % 4200 bytes seeded by len: len 100
  // gives 100 'w' bytes, then 3100 random ones; the trailing 100000 zeros make one long run.
  for (int len = 1; len < 140; ++len)
    out += QByteArray(len, char('a' + len % 26)) + Random(len * 31 % 4200, quint32(len));
  return out + QByteArray(100000, '\0');
}

struct TInput {
  const char *name;
  QByteArray data;
};

std::vector<TInput> Inputs() {
  // "window" and "window+1" sit at 4096 bytes and one past; "empty" and "one" give the smallest
  // streams.
  return {{"empty", QByteArray()},
          {"one", QByteArray("x")},
          {"window", Text(4096)},
          {"window+1", Text(4097)},
          {"text300k", Text(300000)},
          {"random1m", Random(1 << 20, 7)},
          {"letters1m", Random(1 << 20, 8, 5)},
          {"runs", Runs()}};
}

// Reader callback for liblhasa: copies up to len bytes from the front of the QByteArray behind
// `user` and removes them, so each call continues where the last one stopped and returns 0 once it
// is empty.
size_t FromBuffer(void *buf, size_t len, void *user) {
  auto *in = static_cast<QByteArray *>(user);
  const size_t n = std::min(len, size_t(in->size()));
  std::memcpy(buf, in->constData(), n);
  in->remove(0, qsizetype(n));
  return n;
}

// What liblhasa's -lh1- decoder makes of `packed`, `size` bytes at most.
QByteArray LhasaDecode(QByteArray packed, size_t size) {
  LHADecoderType *type = lha_decoder_for_name(const_cast<char *>("-lh1-"));
  // `packed` is taken by value because FromBuffer consumes it; `size` tells the decoder how many
  // bytes to produce.
  LHADecoder *decoder = lha_decoder_new(type, FromBuffer, &packed, size);
  QByteArray out;
  char buf[8192];
  // Reads until the decoder returns 0; the caller compares whatever came out with the input, so a
  // short result fails there.
  for (size_t n; (n = lha_decoder_read(decoder, reinterpret_cast<uint8_t *>(buf), sizeof buf)) > 0;)
    out.append(buf, qsizetype(n));
  lha_decoder_free(decoder);
  return out;
}

// The stream decodes back through liblhasa, and text shrinks as LHarc's -lh1- does.
TEST(Lh1Encode, DecodesBackThroughLiblhasa) {
  for (const TInput &in : Inputs()) {
    SCOPED_TRACE(in.name);
    const QByteArray packed = Lh1Encode(reinterpret_cast<const uchar *>(in.data.constData()), size_t(in.data.size()));
    EXPECT_EQ(LhasaDecode(packed, size_t(in.data.size())), in.data);
    // Only these two inputs get a size bound: text300k repeats phrases and letters1m uses five
    // symbols, so each must pack below half.
    if (std::strcmp(in.name, "text300k") == 0 || std::strcmp(in.name, "letters1m") == 0) {
      EXPECT_LT(packed.size(), in.data.size() / 2);
    }
  }
}

// Success needs a normal exit with status 0 within 120 seconds; a tool that fails to start or
// crashes counts as failure.
bool RunTool(const QString &dir, const QString &tool, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(tool, args);
  return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TTree LhasaExtract(const QString &archive) {
  // The temporary directory lives until ReadTree has copied its contents into the returned tree.
  QTemporaryDir out;
  EXPECT_TRUE(RunTool(out.path(), QStringLiteral("lhasa"), {QStringLiteral("xq"), archive}));
  return ReadTree(out.path());
}

// jlha's own test does not check the data; its extraction does.
TTree JlhaExtract(const QString &archive) {
  QTemporaryDir out;
  EXPECT_TRUE(RunTool(out.path(), QStringLiteral("jlha"), {QStringLiteral("xq"), archive}));
  return ReadTree(out.path());
}

// jlha reads stored names as Latin-1: compare the ASCII names, and the data of every file.
void ExpectJlhaTree(const TTree &got, const TTree &want) {
  // Names with any non-ASCII character are left out of the name comparison, since jlha reads
  // stored names as Latin-1.
  const auto ascii = [](const TTree &t) {
    TTree out;
    for (auto it = t.begin(); it != t.end(); ++it)
      if (std::all_of(it.key().begin(), it.key().end(), [](QChar c) { return c.unicode() < 128; }))
        out.insert(it.key(), it.value());
    return out;
  };
  EXPECT_EQ(ascii(got), ascii(want));
  // Sorting both lists compares contents as a multiset, so files with non-ASCII names still have
  // their bytes checked.
  QList<QByteArray> gotData = got.values(), wantData = want.values();
  std::sort(gotData.begin(), gotData.end());
  std::sort(wantData.begin(), wantData.end());
  EXPECT_EQ(gotData, wantData);
}

TTree EngineExtract(const QString &archive) {
  QTemporaryDir out;
  TUnLHA x;
  x.ArchiveFile = archive;
  x.ExtractDir = out.path();
  // Any reported error fails the calling test with its file name and code.
  x.OnError = [](TZipCommon &, const QString &fn, const QString &, const QString &, int code) {
    ADD_FAILURE() << fn.toStdString() << " " << code;
  };
  x.ExtractFiles();
  return ReadTree(out.path());
}

// name -> method, as our lister reports the members.
QMap<QString, QString> Methods(const QString &archive) {
  TDarOZ l;
  l.SetArchiveFile(archive);
  QMap<QString, QString> out;
  // One call per member; a repeated name would keep only the last method.
  l.OnRead = [&out](TDarOZ &d, int64_t, int) { out.insert(d.Entry().FileName, d.Entry().Method); };
  l.ReadArchive();
  return out;
}

// Archives `names` relative to `src`, adding with -lh1- by default, and returns CompressFiles'
// result, which callers compare with the member count; any error report fails the test.
int Frozen1(const QString &archive, const QString &src, const QStringList &names, TSwitch sw = swAdd,
            TCompressMethod method = cmFrozen1) {
  TLha lha;
  lha.ArchiveFile = archive;
  lha.DefaultDir = src;
  lha.FileSpec = names;
  lha.CompressMethod = method;
  lha.Switch = sw;
  lha.OnError = [](TZipCommon &, const QString &fn, const QString &, const QString &, int code) {
    ADD_FAILURE() << fn.toStdString() << " " << code;
  };
  return lha.CompressFiles();
}

class Lh1ArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HasTool(QStringLiteral("lhasa")))
      GTEST_SKIP() << "lhasa not installed";
  }
  // Every check of one archive made from the files of `src`.
  void CheckArchive(const QString &src, const TTree &tree) {
    const QString archive = m_dir.filePath(QStringLiteral("t.lzh"));
    // The fixture reuses t.lzh, so removing it makes each call build a new archive instead of
    // adding to the last one.
    QFile::remove(archive);
    ASSERT_EQ(Frozen1(archive, src, tree.keys()), tree.size());
    EXPECT_TRUE(RunTool(m_dir.path(), QStringLiteral("lhasa"), {QStringLiteral("tq"), archive}));
    if (HasTool(QStringLiteral("jlha"))) {
      ExpectJlhaTree(JlhaExtract(archive), tree);
    }
    EXPECT_EQ(LhasaExtract(archive), tree);
    EXPECT_EQ(EngineExtract(archive), tree);
    const QMap<QString, QString> methods = Methods(archive);
    // Stored as -lh0- where the -lh1- stream would not be smaller.
    for (auto it = tree.begin(); it != tree.end(); ++it) {
      const auto *bytes = reinterpret_cast<const uchar *>(it.value().constData());
      // A member counts as -lh1- only when the stream is strictly smaller than its data: "empty"
      // has 0 bytes, which no stream can undercut, so it must be -lh0-.
      const bool shrinks = Lh1Encode(bytes, size_t(it.value().size())).size() < it.value().size();
      EXPECT_EQ(methods.value(it.key()), shrinks ? QStringLiteral("-lh1-") : QStringLiteral("-lh0-")) << it.key().toStdString();
    }
  }
  QTemporaryDir m_dir;
};

// One member per input: lhasa (and jlha) test and extract them as written; so does our engine.
TEST_F(Lh1ArchiveTest, ToolsAndEngineReadEveryInput) {
  const QString src = m_dir.filePath(QStringLiteral("src"));
  for (const TInput &in : Inputs()) {
    SCOPED_TRACE(in.name);
    // Files pile up in src across iterations, but CheckArchive archives only the single key of
    // this tree.
    WriteBytes(src, QString::fromLatin1(in.name), in.data);
    CheckArchive(src, {{QString::fromLatin1(in.name), in.data}});
  }
}

TEST_F(Lh1ArchiveTest, FixtureTreeRoundTrips) {
  const QString tree = ArchiveFixture(QStringLiteral("tree"));
  if (!QFileInfo(tree).isDir())
    GTEST_SKIP() << "fixtures absent";
  CheckArchive(tree, ReadTree(tree));
}

// Adding to and deleting from an -lh1- archive keeps the other members.
TEST_F(Lh1ArchiveTest, AddAndDeleteKeepTheRest) {
  const QString src = m_dir.filePath(QStringLiteral("src"));
  const TTree tree{{QStringLiteral("a.txt"), Text(5000)},
                   {QStringLiteral("sub/b.txt"), Text(70000)},
                   {QStringLiteral("c.bin"), Runs()}};
  for (auto it = tree.begin(); it != tree.end(); ++it)
    WriteBytes(src, it.key(), it.value());
  const QString archive = m_dir.filePath(QStringLiteral("ad.lzh"));
  ASSERT_EQ(Frozen1(archive, src, {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")}), 2);
  // Adding to the existing archive must report one member, and deleting a.txt must report one as
  // well.
  EXPECT_EQ(Frozen1(archive, src, {QStringLiteral("c.bin")}), 1);
  EXPECT_EQ(Frozen1(archive, src, {QStringLiteral("a.txt")}, swDelete), 1);
  TTree expect = tree;
  expect.remove(QStringLiteral("a.txt"));
  EXPECT_EQ(LhasaExtract(archive), expect);
  EXPECT_EQ(EngineExtract(archive), expect);
}

// jlha finds and extracts the members of every method (it skips headers without their CRC).
TEST_F(Lh1ArchiveTest, JlhaExtractsEveryMethod) {
  if (!HasTool(QStringLiteral("jlha")))
    GTEST_SKIP() << "jlha not installed";
  const QString src = m_dir.filePath(QStringLiteral("src"));
  const TTree tree{{QStringLiteral("a.txt"), Text(3000)}, {QStringLiteral("sub/b.bin"), Runs()}};
  for (auto it = tree.begin(); it != tree.end(); ++it)
    WriteBytes(src, it.key(), it.value());
  for (const TCompressMethod method : {cmStore, cmFrozen1, cmFrozen5}) {
    SCOPED_TRACE(int(method));
    // One archive per method, named by its integer value, so the runs never add to each other.
    const QString archive = m_dir.filePath(QStringLiteral("m%1.lzh").arg(int(method)));
    ASSERT_EQ(Frozen1(archive, src, tree.keys(), swAdd, method), tree.size());
    EXPECT_EQ(JlhaExtract(archive), tree);
  }
}

// A changed byte in a member's data fails its CRC check; the other member still extracts.
TEST_F(Lh1ArchiveTest, DamagedMemberFailsItsCrc) {
  const QString src = m_dir.filePath(QStringLiteral("src"));
  const TTree tree{{QStringLiteral("a.bin"), Random(100003, 3)}, {QStringLiteral("b.txt"), Text(9000)}};
  for (auto it = tree.begin(); it != tree.end(); ++it)
    WriteBytes(src, it.key(), it.value());
  const QString archive = m_dir.filePath(QStringLiteral("bad.lzh"));
  ASSERT_EQ(Frozen1(archive, src, tree.keys()), 2);
  QByteArray bytes = ReadFileBytes(archive);
  // tree.first() is a.bin, the smaller key; its 16 middle bytes are found only if that random
  // member was stored as is, and flipping bit 0x40 there damages a.bin's data.
  const qsizetype at = bytes.indexOf(tree.first().mid(50000, 16));
  ASSERT_GT(at, 0);
  bytes[at] = char(bytes[at] ^ 0x40);
  WriteBytes(m_dir.path(), QStringLiteral("bad.lzh"), bytes);
  QTemporaryDir out;
  TUnLHA x;
  x.ArchiveFile = archive;
  x.ExtractDir = out.path();
  QList<int> codes;
  x.OnError = [&codes](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
  x.ExtractFiles();
  // Exactly one code, for the damaged member, while b.txt must still come out whole.
  EXPECT_EQ(codes, QList<int>{25151});
  EXPECT_EQ(x.FailedCount(), 1);
  EXPECT_EQ(ReadFileBytes(out.filePath(QStringLiteral("b.txt"))), tree.last());
}

// LHarc 1.13's -lh1- archive extracts as lhasa extracts it.
TEST_F(Lh1ArchiveTest, LharcArchiveExtracts) {
  const QString archive = ArchiveFixture(QStringLiteral("lha/lharc113_lh1.lzh"));
  if (!QFileInfo::exists(archive))
    GTEST_SKIP() << "fixtures absent";
  const TTree expect = LhasaExtract(archive);
  ASSERT_FALSE(expect.isEmpty());
  // The fixture must hold a single -lh1- member, so expect.first() is its data and lharcPacked
  // below is its packed size.
  EXPECT_EQ(Methods(archive).values(), QStringList{QStringLiteral("-lh1-")});
  EXPECT_EQ(EngineExtract(archive), expect);
  // Our stream of the same file is no larger than LHarc's own.
  TDarOZ l;
  l.SetArchiveFile(archive);
  int64_t lharcPacked = 0;
  // The last OnRead call wins; with one member it is that member's PackedSize.
  l.OnRead = [&lharcPacked](TDarOZ &d, int64_t, int) { lharcPacked = d.Entry().PackedSize; };
  ASSERT_TRUE(l.ReadArchive());
  const QByteArray data = expect.first();
  const QByteArray packed = Lh1Encode(reinterpret_cast<const uchar *>(data.constData()), size_t(data.size()));
  EXPECT_EQ(LhasaDecode(packed, size_t(data.size())), data);
  EXPECT_GT(lharcPacked, 0);
  EXPECT_LE(packed.size(), lharcPacked);
}

} // namespace
