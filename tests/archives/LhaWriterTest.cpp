/*
 * Tests the LHA writer against the lhasa and jlha tools, and the Lh5Encode stream against the
 * engine's LzhDecode. A fixture writes a fixed sample tree into a temporary source directory; TLha
 * archives chosen names from it, and the tools extract the result back into a TTree for
 * comparison. The parameterized test runs once for cmStore and once for cmFrozen5. A further test
 * starts from archives jlha wrote at each header level, then adds and deletes members with the
 * writer.
 */
#include "archives/engine/ArjCodecs.h"
#include "archives/engine/LhaWriter.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick::archives;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::ReadTree;
using tarnwick::test::TTree;
using tarnwick::test::WriteBytes;

namespace {

// Fixed seeds and formulas give the same tree every run: noise, repetitive text of just over
// 300000 bytes (the loop stops at or past it, with no trim), an empty file and a subdirectory file
// of long runs around a slice of noise.
TTree SampleTree() {
  QRandomGenerator rng(11);
  QByteArray noise(50000, '\0');
  for (char &c : noise)
    c = char(rng.bounded(256));
  QByteArray text;
  for (int i = 0; text.size() < 300000; ++i)
    text += QByteArray::number(i * 31 % 1013) + (i % 9 ? " consectetur adipiscing " : "\n");
  return {{QStringLiteral("a.txt"), QByteArray("hello lha\n")},
          {QStringLiteral("noise.bin"), noise},
          {QStringLiteral("text.txt"), text},
          {QStringLiteral("empty.txt"), QByteArray()},
          {QStringLiteral("sub/runs.bin"), QByteArray(90000, 'q') + noise.left(2000) + QByteArray(9000, '\0')}};
}

// A tool run counts only with a normal exit and status 0 within 120 seconds.
bool RunTool(const QString &dir, const QString &tool, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(tool, args);
  return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What `tool` ("lhasa" or "jlha") extracts from `archive` (jlha's own test checks no data).
TTree Extracted(const QString &archive, const QString &tool = QStringLiteral("lhasa")) {
  QTemporaryDir out;
  EXPECT_TRUE(RunTool(out.path(), tool, {QStringLiteral("xq"), archive}));
  return ReadTree(out.path());
}

int Compress(const QString &archive, const QString &src, const QStringList &names, TCompressMethod method,
             TSwitch sw = swAdd, QList<int> *codes = nullptr) {
  TLha lha;
  lha.ArchiveFile = archive;
  lha.DefaultDir = src;
  lha.FileSpec = names;
  lha.CompressMethod = method;
  lha.Switch = sw;
  // When `codes` is given, every reported code is appended to it; otherwise reports are dropped.
  lha.OnError = [codes](TZipCommon &, const QString &, const QString &, const QString &, int code) {
    if (codes)
      *codes << code;
  };
  return lha.CompressFiles();
}

class LhaWriterTest : public ::testing::TestWithParam<TCompressMethod> {
protected:
  void SetUp() override {
    // The tree is written only after the tool check, so a skipped test writes nothing.
    if (!HasTool(QStringLiteral("lhasa")) || !HasTool(QStringLiteral("jlha")))
      GTEST_SKIP() << "lhasa or jlha not installed";
    for (auto it = m_tree.begin(); it != m_tree.end(); ++it)
      WriteBytes(m_src, it.key(), it.value());
  }
  QTemporaryDir m_dir;
  // Built from m_dir, which is declared first and so constructed first; swapping the two
  // declarations would read an unconstructed directory.
  QString m_src = m_dir.filePath(QStringLiteral("src"));
  TTree m_tree = SampleTree();
};

// Our archives test clean with lhasa and extract to the original files with lhasa and jlha.
TEST_P(LhaWriterTest, OthersReadWhatWeWrite) {
  const QString archive = m_dir.filePath(QStringLiteral("t.lzh"));
  EXPECT_EQ(Compress(archive, m_src, m_tree.keys(), GetParam()), m_tree.size());
  EXPECT_TRUE(RunTool(m_dir.path(), QStringLiteral("lhasa"), {QStringLiteral("tq"), archive}));
  EXPECT_EQ(Extracted(archive), m_tree);
  EXPECT_EQ(Extracted(archive, QStringLiteral("jlha")), m_tree);
  // Only the compressed run gets a size bound: the whole archive must be under half of text.txt
  // alone.
  if (GetParam() == cmFrozen5) {
    EXPECT_LT(ReadFileBytes(archive).size(), m_tree.value(QStringLiteral("text.txt")).size() / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, LhaWriterTest, ::testing::Values(cmStore, cmFrozen5));

// Delete and add rewrite the archive, keeping other members (also those jlha wrote, at each
// header level) byte for byte.
TEST_F(LhaWriterTest, DeleteAndAddKeepTheRest) {
  // jlha runs in m_src with "a0", "a1" or "a2", so stored names are relative and each archive uses
  // a different header level.
  for (const QString &level : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}) {
    SCOPED_TRACE(level.toStdString());
    const QString archive = m_dir.filePath(QStringLiteral("j") + level + QStringLiteral(".lzh"));
    ASSERT_TRUE(RunTool(m_src, QStringLiteral("jlha"), {QStringLiteral("a") + level, archive, QStringLiteral("a.txt"),
                                                      QStringLiteral("text.txt"), QStringLiteral("sub/runs.bin")}));
    EXPECT_EQ(Compress(archive, m_src, {QStringLiteral("noise.bin")}, cmFrozen5), 1);
    EXPECT_EQ(Compress(archive, m_src, {QStringLiteral("text.txt")}, cmFrozen5, swDelete), 1);
    // empty.txt was never archived here and text.txt is deleted, so both leave the expected tree.
    TTree expect = m_tree;
    expect.remove(QStringLiteral("text.txt"));
    expect.remove(QStringLiteral("empty.txt"));
    EXPECT_EQ(Extracted(archive), expect);
    EXPECT_EQ(Extracted(archive, QStringLiteral("jlha")), expect);
  }
}

// The encoder's streams decode back through our decoder for inputs at the block and window edges.
TEST(Lh5Encode, RoundTrips) {
  QRandomGenerator rng(5);
  QByteArray noise(70000, '\0');
  for (char &c : noise)
    c = char(rng.bounded(256));
  // One byte, 8193 bytes of one value, 70000 random bytes, and a 200000-byte zero run followed by
  // that noise.
  for (const QByteArray &input : {QByteArray("x"), QByteArray(8193, 'a'), noise, QByteArray(200000, '\0') + noise}) {
    const QByteArray packed = Lh5Encode(reinterpret_cast<const uchar *>(input.constData()), size_t(input.size()));
    QByteArray got;
    const TArcResult r = LzhDecode(reinterpret_cast<const uchar *>(packed.constData()), size_t(packed.size()),
                                   uint64_t(input.size()), 14, 4, [&got](const uchar *d, size_t n) {
                                     got.append(reinterpret_cast<const char *>(d), qsizetype(n));
                                     return true;
                                   });
    EXPECT_EQ(r, TArcResult::Ok);
    EXPECT_EQ(got, input);
  }
}

} // namespace
