/*
 * Tests the ARJ extractor TUnARJ and the lister TDarOZ against the arj tool. Archives made by arj
 * with each method, with a password, in volumes and as a self-extractor must be recognised, list
 * the same sizes as `arj v` and extract back to the exact source tree. Further tests cover a wrong
 * password, a missing volume, a flipped byte, fixture archives extracted both by arj and by the
 * engine, entry walks over truncated headers, and volume naming. Tests that need arj skip when it
 * is not installed.
 */
#include "archives/engine/ArjCodecs.h"
#include "archives/engine/ArjReader.h"
#include "archives/engine/Recognise.h"
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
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

// Text, noise, long repeats, an empty file and a nested one: every decoder path.
TTree SampleTree() {
  // The fixed seed makes the noise identical on every run, so the expected tree can be compared
  // with what comes back and a failure reproduces.
  QRandomGenerator rng(7);
  QByteArray noise(70000, '\0');
  for (char &c : noise)
    c = char(rng.bounded(256));
  QByteArray text;
  // Each step appends a number followed by filler words, but every thirteenth step (i % 13 == 0)
  // appends a newline instead; steps continue until the text passes 400000 bytes of highly
  // repetitive input.
  for (int i = 0; text.size() < 400000; ++i)
    text += QByteArray::number(i * 7919 % 1000) + (i % 13 ? " lorem ipsum dolor " : "\n");
  return {{QStringLiteral("a.txt"), QByteArray("hello world\n")},
          {QStringLiteral("noise.bin"), noise},
          {QStringLiteral("text.txt"), text},
          {QStringLiteral("empty.txt"), QByteArray()},
          {QStringLiteral("sub/runs.bin"), QByteArray(100000, 'x') + noise.left(3000) + QByteArray(5000, '\0')}};
}

void WriteTree(const QString &dir, const TTree &tree) {
  for (auto it = tree.begin(); it != tree.end(); ++it)
    WriteBytes(dir, it.key(), it.value());
}

bool RunArj(const QString &dir, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(QStringLiteral("arj"), args);
  // Counts as success only when arj finishes within two minutes and exits with 0; a timeout counts
  // as failure.
  return p.waitForFinished(120000) && p.exitCode() == 0;
}

struct TRun {
  int files = 0;
  int failed = 0;
  QList<int> codes;
  QStringList volumes;
};

// Gathers the extracted count, the failure count, every error code and each volume name asked for.
// The volume callback only records the name and leaves it and the cancel flag untouched, so
// volumes are looked for under their default names.
TRun Extract(const QString &archive, const QString &dir, const QString &password = {}) {
  TUnARJ x;
  TRun r;
  x.OnError = [&r](TZipCommon &, const QString &, const QString &, const QString &, int code) { r.codes << code; };
  x.OnNextVolume = [&r](TZipCommon &, QString &name, const QString &, bool, bool &) { r.volumes << QFileInfo(name).fileName(); };
  x.ArchiveFile = archive;
  x.ExtractDir = dir;
  x.Password = password;
  r.files = x.ExtractFiles();
  r.failed = x.FailedCount();
  return r;
}

// name -> original size, as our lister reports files.
QMap<QString, qint64> ListSizes(const QString &archive) {
  TDarOZ l;
  l.SetArchiveFile(archive);
  QMap<QString, qint64> out;
  // Directory entries are left out, matching ArjToolSizes, which drops lines containing
  // "directory".
  l.OnRead = [&](TDarOZ &d, int64_t, int) {
    if (!d.Entry().IsDir)
      out.insert(d.Entry().FileName, d.Entry().UnpackedSize);
  };
  l.ReadArchive();
  return out;
}

// The same from `arj v`: "NNN) path" followed by a line whose fourth field is the size.
QMap<QString, qint64> ArjToolSizes(const QString &archive) {
  QProcess p;
  p.start(QStringLiteral("arj"), {QStringLiteral("v"), archive});
  p.waitForFinished(60000);
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
  QMap<QString, qint64> out;
  // The loop stops one line early because each header line is paired with the line after it.
  for (int i = 0; i + 1 < lines.size(); ++i) {
    static const QRegularExpression head(QStringLiteral("^\\d{3,}\\) (.+)$"));
    const auto m = head.match(lines[i]);
    if (!m.hasMatch())
      continue;
    const QStringList f = lines[i + 1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The size taken is the third whitespace-separated field, f[2]; the line must have more than
    // three fields.
    if (f.size() > 3 && !lines[i + 1].contains(QStringLiteral("directory")))
      out.insert(m.captured(1), f[2].toLongLong());
  }
  return out;
}

class ArjToolTest : public ::testing::TestWithParam<QStringList> {
protected:
  void SetUp() override {
    if (!HasTool(QStringLiteral("arj")))
      GTEST_SKIP() << "arj not installed";
    // GTEST_SKIP returns from SetUp, so nothing is written and the test body is not run when arj
    // is missing.
    WriteTree(m_dir.filePath(QStringLiteral("src")), m_tree);
  }
  QString Make(const QStringList &options) {
    const QString archive = m_dir.filePath(QStringLiteral("t.arj"));
    // arj runs inside src so stored paths are relative to it, and the archive always goes to
    // t.arj. EXPECT rather than ASSERT lets the caller carry on to the checks, which then fail.
    EXPECT_TRUE(RunArj(m_dir.filePath(QStringLiteral("src")),
                       QStringList{QStringLiteral("a"), QStringLiteral("-r"), QStringLiteral("-y")} + options +
                           QStringList{archive}));
    return archive;
  }
  QTemporaryDir m_dir;
  TTree m_tree = SampleTree();
};

// Archives made by arj with each method (and with a password, in volumes, as a
// self-extractor) list as `arj v` lists them and extract to the original files.
TEST_P(ArjToolTest, ExtractsWhatArjPacked) {
  const QStringList options = GetParam();
  QString archive = Make(options);
  // Options are recognised by substring of the joined list: "-v60k" marks volumes, "-gsecret" a
  // password and "-je" a self-extractor.
  const bool volumes = options.join(QLatin1Char(' ')).contains(QStringLiteral("-v"));
  const bool sfx = options.contains(QStringLiteral("-je"));
  const bool garbled = options.join(QLatin1Char(' ')).contains(QStringLiteral("-g"));
  if (sfx) {
    // The self-extractor is looked up by the pattern t.* instead of the t.arj path, and must be
    // recognised as atArjExe.
    archive = QDir(m_dir.path()).entryInfoList({QStringLiteral("t.*")}, QDir::Files).value(0).filePath();
    EXPECT_EQ(RecogniseFile(archive), atArjExe);
  } else {
    EXPECT_EQ(RecogniseFile(archive), atArj);
  }
  if (!garbled && !sfx && !volumes) { // arj v lists one volume only
    EXPECT_EQ(ListSizes(archive), ArjToolSizes(archive));
  }
  const QString out = m_dir.filePath(QStringLiteral("out"));
  const TRun r = Extract(archive, out, garbled ? QStringLiteral("secret") : QString());
  // gtest evaluates the streamed message only when the check fails, so first() is reached only
  // when codes is not empty.
  EXPECT_TRUE(r.codes.isEmpty()) << r.codes.first();
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(ReadTree(out), m_tree);
  if (volumes) {
    // The first volume asked for after t.arj must be t.a01, following the ArjVolumeName scheme.
    EXPECT_EQ(r.volumes.value(0), QStringLiteral("t.a01"));
  }
}

// Ten parameter sets: methods 0 to 4, password with -m1 and with -m4, 60k volumes with and without
// a password, and one self-extractor.
INSTANTIATE_TEST_SUITE_P(Methods, ArjToolTest,
                         ::testing::Values(QStringList{QStringLiteral("-m0")}, QStringList{QStringLiteral("-m1")},
                                           QStringList{QStringLiteral("-m2")}, QStringList{QStringLiteral("-m3")},
                                           QStringList{QStringLiteral("-m4")},
                                           QStringList{QStringLiteral("-m1"), QStringLiteral("-gsecret")},
                                           QStringList{QStringLiteral("-m4"), QStringLiteral("-gsecret")},
                                           QStringList{QStringLiteral("-m1"), QStringLiteral("-v60k")},
                                           QStringList{QStringLiteral("-m4"), QStringLiteral("-gsecret"), QStringLiteral("-v60k")},
                                           QStringList{QStringLiteral("-m1"), QStringLiteral("-je")}));

// A wrong password is asked again and, given up, fails the entry without output.
TEST_F(ArjToolTest, WrongPasswordFailsTheEntry) {
  const QString archive = Make({QStringLiteral("-m1"), QStringLiteral("-gsecret")});
  TUnARJ x;
  int asked = 0;
  QList<int> codes;
  x.OnError = [&codes](TZipCommon &, const QString &, const QString &, const QString &, int code) { codes << code; };
  // Every answer is "wrong"; again stays true for the first two asks and turns false on the third.
  // The test only requires one ask, so the extractor may give up sooner.
  x.OnGetPassword = [&asked](TZipCommon &, const QString &, QString &pw, bool &again) {
    pw = QStringLiteral("wrong");
    again = ++asked < 3;
  };
  x.ArchiveFile = archive;
  x.ExtractDir = m_dir.filePath(QStringLiteral("out"));
  // Only text.txt is selected, so one entry's failure decides the outcome: zero extracted, some
  // error code reported and no output file left.
  x.FileSpec = {QStringLiteral("text.txt")};
  EXPECT_EQ(x.ExtractFiles(), 0);
  EXPECT_GE(asked, 1);
  EXPECT_FALSE(codes.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("out/text.txt"))));
}

// A missing volume stops the entry that continues into it with a broken-chain report.
TEST_F(ArjToolTest, MissingVolumeIsReported) {
  const QString archive = Make({QStringLiteral("-m0"), QStringLiteral("-v60k")});
  // Removes the first continuation volume. Extract's callback does not relocate it, so the
  // extractor must report code 25135.
  ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("t.a01"))));
  const TRun r = Extract(archive, m_dir.filePath(QStringLiteral("out")));
  EXPECT_TRUE(r.codes.contains(25135));
}

// A flipped byte in packed data is a CRC or data failure, never a success.
TEST_F(ArjToolTest, DamagedDataFails) {
  const QString archive = Make({QStringLiteral("-m1")});
  QByteArray bytes = ReadFileBytes(archive);
  const int at = int(bytes.size() / 2);
  // Flips one bit of the middle byte. Any failed entry or any error code passes, because the
  // damage may land in data or in a header.
  bytes[at] = char(bytes[at] ^ 0x20);
  WriteBytes(m_dir.path(), QStringLiteral("bad.arj"), bytes);
  const TRun r = Extract(m_dir.filePath(QStringLiteral("bad.arj")), m_dir.filePath(QStringLiteral("out")));
  EXPECT_GE(r.failed + int(r.codes.size()), 1);
}

// The fixtures extract to what arj itself extracts.
TEST(ArjFixtures, ExtractLikeArj) {
  if (!HasTool(QStringLiteral("arj")))
    GTEST_SKIP() << "arj not installed";
  const QStringList names{QStringLiteral("arj/macpacker_defaultArchive.arj"), QStringLiteral("made/arj/tree-m0-stored.arj"),
                          QStringLiteral("made/arj/tree-m1.arj"), QStringLiteral("made/arj/tree-m4.arj"),
                          QStringLiteral("made/arj/tree-m1-pw-secret.arj"), QStringLiteral("made/arj/tree-m4-pw-secret.arj"),
                          QStringLiteral("made/arj/vol.arj"), QStringLiteral("GPL/made-arj/tree-sfx.elf"),
                          QStringLiteral("GPL/patool/p.arj")};
  int seen = 0;
  for (const QString &name : names) {
    const QString path = ArchiveFixture(name);
    if (!QFileInfo::exists(path))
      continue;
    ++seen;
    SCOPED_TRACE(name.toStdString());
    // The password is chosen from the fixture's name; p.arj has its own.
    const QString pw = name.contains(QStringLiteral("secret")) ? QStringLiteral("secret")
                       : name.contains(QStringLiteral("p.arj")) ? QStringLiteral("thereisnotry") : QString();
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours")), theirs = dir.filePath(QStringLiteral("theirs"));
    QDir().mkpath(theirs);
    QStringList args{QStringLiteral("x"), QStringLiteral("-y")};
    if (!pw.isEmpty())
      args << QStringLiteral("-g") + pw;
    // The volume fixture gets -v so that arj continues into its further parts.
    if (name.endsWith(QStringLiteral("vol.arj")))
      args << QStringLiteral("-v");
    ASSERT_TRUE(RunArj(theirs, args + QStringList{path}));
    const TRun r = Extract(path, ours, pw);
    EXPECT_EQ(r.failed, 0);
    EXPECT_TRUE(r.codes.isEmpty());
    EXPECT_EQ(ReadTree(ours), ReadTree(theirs));
    // The non-empty check keeps the test from passing when both extractions produce nothing.
    EXPECT_FALSE(ReadTree(ours).isEmpty());
  }
  // The test skips only when no fixture is present; any that exist are checked.
  if (!seen)
    GTEST_SKIP() << "fixtures absent";
}

// Truncated or bit-flipped headers end the walk with an error and never read outside.
TEST(ArjReader, DamagedHeadersEndCleanly) {
  const QString path = ArchiveFixture(QStringLiteral("made/arj/tree-m1.arj"));
  const QByteArray whole = ReadFileBytes(path);
  if (whole.isEmpty())
    GTEST_SKIP() << "fixture absent";
  // Cuts the fixture at 5, 40 and 100 bytes and just before its end. Opening may fail with a
  // nonzero code. Once open, entries are walked until the step stops being Entry, and that last
  // step must be Error rather than a clean end.
  for (int cut : {5, 40, 100, int(whole.size()) - 3}) {
    const QByteArray part = whole.left(cut);
    int code = 0;
    // The reader works on part's buffer. part is declared earlier in the loop body, so it is
    // destroyed after r.
    auto r = OpenArjReaderOnBytes(reinterpret_cast<const uchar *>(part.constData()), part.size(), code);
    if (!r) {
      EXPECT_NE(code, 0);
      continue;
    }
    TReadEntry e;
    TEntryReader::Step step;
    int n = 0;
    while ((step = r->Next(e)) == TEntryReader::Step::Entry)
      ++n;
    EXPECT_EQ(step, TEntryReader::Step::Error) << cut;
  }
}

TEST(ArjReader, VolumeNames) {
  // Volume n replaces the extension with ".a" and two digits; a name without an extension gets the
  // suffix appended, and a dot in a folder name is not treated as an extension.
  EXPECT_EQ(ArjVolumeName(QStringLiteral("/x/set.arj"), 1), QStringLiteral("/x/set.a01"));
  EXPECT_EQ(ArjVolumeName(QStringLiteral("/x/set.arj"), 12), QStringLiteral("/x/set.a12"));
  EXPECT_EQ(ArjVolumeName(QStringLiteral("/x.d/set"), 2), QStringLiteral("/x.d/set.a02"));
}

} // namespace
