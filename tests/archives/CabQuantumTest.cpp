// Quantum cabinets: written by TMakeCAB and by the folder encoder directly, checked with
// cabextract, 7zz where present and our own reader (libmspack).
#include "archives/engine/CabEncoders.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick::archives;
using tarnwick::test::ArchiveFixture;
using tarnwick::test::HasTool;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::WriteBytes;

namespace {

// Cases sit exactly on this 32768-byte size, one byte past it, and at several multiples of it.
constexpr int kBlock = 32768;

struct ToolRun {
  int code = -1;
  QByteArray out;
};

ToolRun Tool(const QString &program, const QStringList &args, const QString &cwd = {}) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  p.waitForFinished(120000);
  // A crash gives -1 instead of an exit code; stdout and stderr are merged for failure messages.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

QByteArray Random(int size, quint32 seed) {
  QByteArray b(size, Qt::Uninitialized);
  QRandomGenerator rng(seed);
  for (char &c : b)
    c = char(rng.generate() & 0xFF);
  return b;
}

// Text lines mixed with runs of random and of structured binary data.
QByteArray Mixed(int size, quint32 seed) {
  QRandomGenerator rng(seed);
  static const char *const kWords[] = {"quantum", "window", "frame", "cabinet", "folder", "model",
                                       "offset", "length", "selector", "literal", "block", "the"};
  QByteArray b;
  while (b.size() < size) {
    // Each round adds one segment, chosen from four: random bytes 64 to 2047 long, a computed byte
    // pattern of 16 to 511 bytes, or, in the two remaining cases, lines of words each ending in a
    // number.
    switch (rng.bounded(4)) {
    case 0:
      b += Random(int(rng.bounded(64, 2048)), rng.generate());
      break;
    case 1:
      for (int i = int(rng.bounded(16, 512)); i > 0; --i)
        b += char((i * 37) ^ (i >> 3));
      break;
    default:
      for (int line = int(rng.bounded(5, 60)); line > 0; --line) {
        for (int w = int(rng.bounded(3, 12)); w > 0; --w)
          b += QByteArray(kWords[rng.bounded(12)]) + ' ';
        b += QByteArray::number(rng.bounded(100000)) + '\n';
      }
    }
  }
  // Cuts the last segment's overshoot so the result is exactly size bytes.
  b.truncate(size);
  return b;
}

// A period prime to the block size, so matches reach back across every block boundary.
QByteArray Repetitive(int size) {
  // Seed 7 makes the unit the same on every call.
  QByteArray unit = Mixed(5003, 7);
  QByteArray b;
  while (b.size() < size)
    b += unit;
  b.truncate(size);
  return b;
}

// Extracts `cab` with cabextract and with TUnCAB; every file of `dir` must come back equal.
void ExpectExtractsEqual(const QString &cab, const QString &dir, const QStringList &names) {
  const ToolRun test = Tool("cabextract", {"-t", cab});
  EXPECT_EQ(test.code, 0) << test.out.constData();
  if (HasTool("7zz")) {
    const ToolRun seven = Tool("7zz", {"t", cab});
    EXPECT_EQ(seven.code, 0) << seven.out.constData();
  }
  QTemporaryDir theirs, ours;
  EXPECT_EQ(Tool("cabextract", {"-q", "-d", theirs.path(), cab}).code, 0);
  TUnCAB x;
  x.ArchiveFile = cab;
  x.ExtractDir = ours.path();
  // Every name must be counted by TUnCAB, then each file is compared with the original in both
  // extractions.
  EXPECT_EQ(x.ExtractFiles(), names.size());
  for (const QString &name : names) {
    const QByteArray original = ReadFileBytes(dir + "/" + name);
    EXPECT_TRUE(ReadFileBytes(theirs.path() + "/" + name) == original) << name.toStdString();
    EXPECT_TRUE(ReadFileBytes(ours.path() + "/" + name) == original) << name.toStdString();
    EXPECT_EQ(QFileInfo(ours.path() + "/" + name).size(), original.size()) << name.toStdString();
  }
}

// TMakeCAB with Quantum: everything under `base`/`item` into `cab`; the files added.
int MakeQuantumCab(const QString &cab, const QString &base, const QString &item) {
  TMakeCAB make;
  make.CompressMethod = cmQuantum;
  make.ArchiveFile = cab;
  make.DefaultDir = base;
  make.FileSpec = {item};
  make.RecurseDirs = true;
  make.StoredDirNames = sdRelative;
  // Returns the number of files added.
  return make.CompressFiles();
}

} // namespace

TEST(CabQuantum, MakeCabFoldersExtractEqual) {
  if (!HasTool("cabextract"))
    GTEST_SKIP() << "cabextract absent";
  const struct {
    const char *name;
    QList<QByteArray> files;
  } cases[] = {
      {"empty", {QByteArray()}},
      {"one byte", {QByteArray("x")}},
      {"one block", {Mixed(kBlock, 1)}},
      {"one block and a byte", {Mixed(kBlock + 1, 2)}},
      {"three blocks and five", {Mixed(3 * kBlock + 5, 3)}},
      {"3 MB text and binary", {Mixed(3 << 20, 4)}},
      {"repetitive", {Repetitive(20 * kBlock + 77)}},
      {"incompressible", {Random(10 * kBlock + 3, 5)}},
      {"several files", {Mixed(1000, 6), QByteArray(), Repetitive(70000), Random(40000, 8), Mixed(kBlock - 1, 9)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    QStringList names;
    // Files are named src/f0.bin, src/f1.bin and so on, in case order, under the temporary folder.
    for (int i = 0; i < c.files.size(); ++i) {
      names << QStringLiteral("src/f%1.bin").arg(i);
      WriteBytes(tmp.path(), names.last(), c.files[i]);
    }
    const QString cab = tmp.path() + "/q.cab";
    // The base is the temporary folder and the item is "src", so stored names start with src/ and
    // match the names list.
    ASSERT_EQ(MakeQuantumCab(cab, tmp.path(), "src"), c.files.size());
    ExpectExtractsEqual(cab, tmp.path(), names);
  }
}

TEST(CabQuantum, EveryWindowSizeThroughTheEncoder) {
  if (!HasTool("cabextract"))
    GTEST_SKIP() << "cabextract absent";
  // Repeats farther apart than the small windows reach, and wraps of every window size.
  const QByteArray data = Repetitive(6 * kBlock) + Mixed(5 * kBlock + 999, 11) + Repetitive(3 * kBlock);
  // The bit counts from 10 to 21 are accepted; 9 and 22 are refused at the end of the test.
  for (int bits : {10, 11, 14, 15, 16, 21}) {
    SCOPED_TRACE(bits);
    QTemporaryDir tmp;
    const std::unique_ptr<TCabFolderEncoder> encoder = MakeQuantumEncoder(bits);
    ASSERT_TRUE(encoder);
    WriteBytes(tmp.path(), "data.bin", data);
    // The encoder is used directly through OneFileCabinet, bypassing TMakeCAB.
    const QString cab = WriteBytes(tmp.path(), "w.cab", OneFileCabinet("data.bin", data, *encoder));
    ExpectExtractsEqual(cab, tmp.path(), {"data.bin"});
  }
  EXPECT_FALSE(MakeQuantumEncoder(9));
  EXPECT_FALSE(MakeQuantumEncoder(22));
}

TEST(CabQuantum, SmallerThanMsZipOnTextAndBinary) {
  if (!HasTool("gcab"))
    GTEST_SKIP() << "gcab absent";
  QTemporaryDir tmp;
  WriteBytes(tmp.path(), "src/mixed.bin", Mixed(1 << 20, 12));
  const QString quantum = tmp.path() + "/q.cab", mszip = tmp.path() + "/z.cab";
  ASSERT_EQ(MakeQuantumCab(quantum, tmp.path(), "src"), 1);
  // gcab, run with -c and -z in the same folder, builds the comparison cabinet from the same
  // relative path.
  const ToolRun gcab = Tool("gcab", {"-c", "-z", mszip, "src/mixed.bin"}, tmp.path());
  ASSERT_EQ(gcab.code, 0) << gcab.out.constData();
  EXPECT_LT(QFileInfo(quantum).size(), QFileInfo(mszip).size());
}

TEST(CabQuantum, FixtureTreeComesBackFromCabextract) {
  const QString tree = ArchiveFixture("tree");
  if (!QFile::exists(tree + "/README.txt") || !HasTool("cabextract"))
    GTEST_SKIP() << "fixtures or cabextract absent";
  QTemporaryDir tmp;
  const QString cab = tmp.path() + "/tree.cab";
  // The base is the tree's parent, so stored names start with tree/ and diff -r compares against
  // x/tree.
  ASSERT_GT(MakeQuantumCab(cab, QFileInfo(tree).path(), "tree"), 0);
  ASSERT_EQ(Tool("cabextract", {"-q", "-d", tmp.path() + "/x", cab}).code, 0);
  const ToolRun diff = Tool("diff", {"-r", tree, tmp.path() + "/x/tree"});
  EXPECT_EQ(diff.code, 0) << diff.out.constData();
}
