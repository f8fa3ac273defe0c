/*
 * Checks LZX cabinets written by TMakeCAB and by the folder encoder directly. Each cabinet is
 * tested and extracted by cabextract, extracted by gcab and tested by 7zz when they are installed,
 * and extracted by the engine's TUnCAB; every tree must come back byte-equal. Generators build
 * text, noise, mixed and repetitive data sized around the 32768-byte frame. Further tests check
 * the folder type field, each window size from 15 to 21 bits, the size compared with MSZIP and the
 * shared fixture tree. The fixture skips every test when cabextract is missing.
 */
#include "archives/engine/CabEncoders.h"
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

// The LZX frame size in bytes; the cases land exactly on it and one byte past it.
constexpr int kFrame = 32768;

QByteArray Noise(int size, quint32 seed) {
  QRandomGenerator rng(seed);
  QByteArray out(size, Qt::Uninitialized);
  for (char &c : out)
    c = char(rng.bounded(256));
  return out;
}

QByteArray Text(int size) {
  static const char *words[] = {"alpha ", "window ", "frame ", "offset ", "tree ", "length ", "slot ", "\n"};
  // The seed is fixed, so every call returns the same text, cut to the requested length.
  QRandomGenerator rng(7);
  QByteArray out;
  while (out.size() < size)
    out += words[rng.bounded(8)] + QByteArray::number(rng.bounded(1000)) + ' ';
  return out.left(size);
}

// Text and binary runs, with long repeats that cross frame boundaries.
QByteArray Mixed(int size) {
  QByteArray out;
  for (int i = 0; out.size() < size; ++i) {
    out += Text(5000 + i % 7 * 1000);
    out += Noise(3000, quint32(i));
    // Once the data passes 70000 bytes, every fifth round copies a slice from 70000 bytes back,
    // 2000 to 10999 bytes long, giving distant matches that cross frames.
    if (i % 5 == 0 && out.size() > 70000)
      out += out.mid(out.size() - 70000, 2000 + i * 13 % 9000);
  }
  return out.left(size);
}

// A period longer than 257 bytes, so matches are cut at the maximum length and at frames.
QByteArray Repetitive(int size) {
  // A 1300-byte unit: 1000 bytes of noise followed by 300 bytes of 'z'.
  const QByteArray unit = Noise(1000, 3) + QByteArray(300, 'z');
  QByteArray out;
  while (out.size() < size)
    out += unit;
  return out.left(size);
}

struct ToolRun {
  int code = -1;
  QByteArray out;
};

ToolRun Tool(const QString &program, const QStringList &args, const QString &cwd = {}) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setWorkingDirectory(cwd);
  p.start(program, args);
  p.waitForFinished(120000);
  // The exit code counts only on a normal exit, and a crash gives -1; the merged output is kept
  // for failure messages.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

int MakeCab(const QString &cab, const QString &src, TCompressMethod method) {
  TMakeCAB c;
  c.ArchiveFile = cab;
  c.DefaultDir = src;
  // FileSpec lists the top-level entries of src, and recursion with relative stored names brings
  // in subfolders. The result is the count of files added.
  c.FileSpec = QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  c.RecurseDirs = true;
  c.StoredDirNames = sdRelative;
  c.CompressMethod = method;
  return c.CompressFiles();
}

// Checks `cab` with every reader at hand: cabextract, gcab, 7zz and the engine's own extractor.
void ExpectReadersGiveBack(const QString &cab, const TTree &tree, const char *name) {
  const ToolRun test = Tool("cabextract", {"-t", cab});
  EXPECT_EQ(test.code, 0) << name << test.out.constData();
  QTemporaryDir theirs, ours;
  EXPECT_EQ(Tool("cabextract", {"-q", "-d", theirs.path(), cab}).code, 0) << name;
  EXPECT_TRUE(ReadTree(theirs.path()) == tree) << name;
  if (HasTool("gcab")) {
    // libgcab's LZX decoder is a separate implementation.
    QTemporaryDir gcab;
    const ToolRun g = Tool("gcab", {"-x", cab}, gcab.path());
    EXPECT_EQ(g.code, 0) << name << g.out.constData();
    TTree got;
    // Backslashes in gcab's output paths are turned into slashes before the comparison.
    for (auto [path, bytes] : ReadTree(gcab.path()).asKeyValueRange())
      got.insert(QString(path).replace('\\', '/'), bytes);
    EXPECT_TRUE(got == tree) << name;
  }
  if (HasTool("7zz")) {
    const ToolRun seven = Tool("7zz", {"t", cab});
    EXPECT_EQ(seven.code, 0) << name << seven.out.constData();
  }
  TUnCAB x;
  x.ArchiveFile = cab;
  x.ExtractDir = ours.path();
  // The count must equal the number of files in the tree, including empty ones.
  EXPECT_EQ(x.ExtractFiles(), tree.size()) << name;
  EXPECT_EQ(x.FailedCount(), 0) << name;
  EXPECT_TRUE(ReadTree(ours.path()) == tree) << name;
}

class CabLzxTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HasTool("cabextract"))
      GTEST_SKIP() << "cabextract not installed";
  }
  QTemporaryDir m_tmp;
};

} // namespace

TEST_F(CabLzxTest, ReadersGiveBackEveryInput) {
  const struct {
    const char *name;
    TTree tree;
  } cases[] = {
      {"empty file", {{"empty.txt", {}}}},
      {"one byte", {{"a.txt", "x"}}},
      {"one frame", {{"f.txt", Text(kFrame)}}},
      {"one frame and a byte", {{"f.txt", Text(kFrame + 1)}}},
      {"three frames and five bytes", {{"f.bin", Mixed(3 * kFrame + 5)}}},
      {"mixed 5 MB", {{"m.bin", Mixed(5 << 20)}}},
      {"long repeats", {{"r.bin", Repetitive(400000)}}},
      {"incompressible", {{"n.bin", Noise(300000, 1)}}},
      // Stored frames of 32784 bytes: the 256th ends on a 4096-byte boundary of the folder.
      {"incompressible, short last frame after 256", {{"n.bin", Noise(256 * kFrame + 1000, 2)}}},
      {"several files in one folder",
       {{"a.txt", Text(1000)}, {"sub/b.bin", Noise(40000, 4)}, {"sub/c.txt", Text(70001)}, {"z.txt", {}},
        {"d.bin", Repetitive(5000)}}},
  };
  int n = 0;
  for (const auto &c : cases) {
    // Each case gets its own numbered source folder and cabinet, so one case's files never reach
    // the next.
    const QString src = m_tmp.path() + QStringLiteral("/src%1").arg(n);
    QDir().mkpath(src);
    for (auto it = c.tree.begin(); it != c.tree.end(); ++it)
      WriteBytes(src, it.key(), it.value());
    const QString cab = m_tmp.path() + QStringLiteral("/lzx%1.cab").arg(n++);
    EXPECT_EQ(MakeCab(cab, src, cmLzx), c.tree.size()) << c.name;
    ExpectReadersGiveBack(cab, c.tree, c.name);
  }
}

TEST_F(CabLzxTest, FolderTypeNamesTheWindow) {
  const QString src = m_tmp.path() + "/src";
  WriteBytes(src, "t.txt", Text(100));
  const QString cab = m_tmp.path() + "/t.cab";
  ASSERT_EQ(MakeCab(cab, src, cmLzx), 1);
  const QByteArray bytes = ReadFileBytes(cab);
  // The first folder entry follows the 36-byte cabinet header, and its compression type word sits
  // 6 bytes into it. LZX is type 3, with the window bits, 21 here, in the high byte.
  EXPECT_EQ(uchar(bytes[36 + 6]) | uchar(bytes[36 + 7]) << 8, 3 | 21 << 8);
  // Window sizes below 15 or above 21 bits are refused with nullptr.
  EXPECT_EQ(MakeLzxEncoder(14), nullptr);
  EXPECT_EQ(MakeLzxEncoder(22), nullptr);
}

// Small windows wrap many times; matches reach back almost a whole window.
TEST_F(CabLzxTest, EveryWindowSizeWrapsCleanly) {
  QByteArray data = Mixed(600000);
  // The appended copy repeats data from 500000 bytes back, which only the larger windows can
  // reach.
  data += data.mid(100000, 200000);
  for (int bits = 15; bits <= 21; ++bits) {
    std::unique_ptr<TCabFolderEncoder> encoder = MakeLzxEncoder(bits);
    ASSERT_TRUE(encoder);
    // OneFileCabinet returns the bytes of a cabinet holding data under one name packed by the
    // given encoder; WriteBytes returns the path.
    const QString cab = WriteBytes(m_tmp.path(), QStringLiteral("w%1.cab").arg(bits), OneFileCabinet("f.bin", data, *encoder));
    ExpectReadersGiveBack(cab, {{"f.bin", data}}, qPrintable(QString::number(bits)));
  }
}

// Real text (the system's C headers) packs smaller than MSZIP packs it.
TEST_F(CabLzxTest, TextPacksSmallerThanMsZip) {
  QByteArray text;
  // Headers are gathered until the text reaches 3 MB or the folder runs out; fewer than 1 MB skips
  // the test.
  for (QDirIterator it("/usr/include", {"*.h"}, QDir::Files); it.hasNext() && text.size() < (3 << 20);)
    text += ReadFileBytes(it.next());
  if (text.size() < (1 << 20))
    GTEST_SKIP() << "no system headers";
  const QString src = m_tmp.path() + "/src";
  WriteBytes(src, "headers.txt", text);
  const QString lzx = m_tmp.path() + "/lzx.cab", mszip = m_tmp.path() + "/mszip.cab";
  ASSERT_EQ(MakeCab(lzx, src, cmLzx), 1);
  ASSERT_EQ(MakeCab(mszip, src, cmMsZip), 1);
  // The LZX cabinet must be at least 5% smaller than the MSZIP one.
  EXPECT_LT(QFileInfo(lzx).size(), QFileInfo(mszip).size() * 95 / 100);
  ExpectReadersGiveBack(lzx, {{"headers.txt", text}}, "headers");
}

// The shared fixture tree (names in UTF-8, an empty file, a sub-folder) read in place.
TEST_F(CabLzxTest, FixtureTreeComesBack) {
  const QString tree = tarnwick::test::ArchiveFixture("tree");
  if (!QFileInfo(tree).isDir())
    GTEST_SKIP() << "fixtures absent";
  const QString cab = m_tmp.path() + "/tree.cab";
  const TTree files = ReadTree(tree);
  // The count added must match the number of files read from the fixture tree.
  ASSERT_EQ(MakeCab(cab, tree, cmLzx), files.size());
  ExpectReadersGiveBack(cab, files, "fixture tree");
}
