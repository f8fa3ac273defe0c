/*
 * Exercises the callback events of the archive classes. Progress is checked while compressing,
 * extracting and testing, and the replace-file question for zip, tar and cabinet. The tests also
 * cover the non-writeable-archive question, corrupt-header reports with cancel in the tester, the
 * single elapsed-time report, and next-volume questions for split zip, RAR and cabinet sets, where
 * a missing volume is either relocated or cancelled. Archives are built in temporary folders from
 * seeded noise, and outcomes are checked by extracting again, listing with TDarOZ or comparing
 * folders with diff.
 */
#include "archives/engine/ZipCommon.h"

#include "ArchiveTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tarnwick::archives;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::WriteBytes;

namespace {

// Bytes that deflate hardly shrinks, so the data spans many read blocks.
QByteArray Noise(int size, uint32_t seed) {
  QByteArray b(size, '\0');
  for (char &c : b) {
    // One linear congruential step per byte, taking bits from 16 upward; the same seed always
    // yields the same bytes, so expected content can be regenerated.
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 16);
  }
  return b;
}

QString MakeZip(const QString &dir, const QStringList &names) {
  for (int i = 0; i < names.size(); ++i)
    WriteBytes(dir + "/src", names[i], Noise(3 << 20, uint32_t(i + 1)));
  TZip z;
  z.ArchiveFile = dir + "/e.zip";
  z.DefaultDir = dir + "/src";
  z.FileSpec = names;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void.
  EXPECT_EQ(z.CompressFiles(), names.size());
  return z.ArchiveFile;
}

using Steps = std::vector<std::pair<int, int>>;

// Progress values rise per archive, reach 100 at the end and show steps inside a file.
void ExpectProgress(const Steps &steps) {
  ASSERT_FALSE(steps.empty());
  // Only the archive percentage must never fall; the file percentage restarts with each file.
  for (size_t i = 1; i < steps.size(); ++i)
    EXPECT_LE(steps[i - 1].second, steps[i].second) << i;
  EXPECT_EQ(steps.back(), std::make_pair(100, 100));
  bool inside = false;
  for (const auto &[byFile, byArchive] : steps)
    inside = inside || (byFile > 0 && byFile < 100 && byArchive > 0 && byArchive < 100);
  EXPECT_TRUE(inside);
}

} // namespace

TEST(Events, ProgressWhileExtractingTestingAndCompressing) {
  QTemporaryDir tmp;
  Steps compressing;
  WriteBytes(tmp.path() + "/src", "a.bin", Noise(3 << 20, 1));
  WriteBytes(tmp.path() + "/src", "b.bin", Noise(3 << 20, 2));
  TZip z;
  z.ArchiveFile = tmp.path() + "/e.zip";
  z.DefaultDir = tmp.path() + "/src";
  z.FileSpec = {"a.bin", "b.bin"};
  z.OnProgress = [&](TZipCommon &, int f, int a) { compressing.emplace_back(f, a); };
  ASSERT_EQ(z.CompressFiles(), 2);
  ExpectProgress(compressing);

  Steps extracting;
  TUnZIP x;
  x.ArchiveFile = z.ArchiveFile;
  x.ExtractDir = tmp.path() + "/out";
  x.OnProgress = [&](TZipCommon &, int f, int a) { extracting.emplace_back(f, a); };
  ASSERT_EQ(x.ExtractFiles(), 2);
  ExpectProgress(extracting);

  Steps testing;
  TZipCheck t;
  t.ArchiveFile = z.ArchiveFile;
  t.OnProgress = [&](TZipCommon &, int f, int a) { testing.emplace_back(f, a); };
  ASSERT_EQ(t.TestArchive(), 2);
  ExpectProgress(testing);
}

TEST(Events, ReplaceFileAnswerDecides) {
  QTemporaryDir tmp;
  const QString zip = MakeZip(tmp.path(), {"a.bin"});
  const QString disk = tmp.path() + "/src/a.bin";
  // The source is overwritten with 11 bytes after the zip holds the 3 MB version, so the question
  // carries old 3 << 20 and new 11.
  WriteBytes(tmp.path() + "/src", "a.bin", "new content");
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    int asked = 0;
    TZip z;
    z.ArchiveFile = zip;
    z.DefaultDir = tmp.path() + "/src";
    z.FileSpec = {"a.bin"};
    z.OnReplaceFile = [&](TZipCommon &, const QString &oldFn, const QString &fn, const QDateTime &, const QDateTime &,
                          int64_t oldSize, int64_t newSize, uint32_t, uint32_t, bool &answer) {
      ++asked;
      EXPECT_EQ(oldFn, "a.bin");
      EXPECT_EQ(fn, "a.bin");
      EXPECT_EQ(newSize, 11);
      EXPECT_EQ(oldSize, 3 << 20);
      // The answer arrives as true, so replacing is the default unless the callback changes it.
      EXPECT_TRUE(answer);
      answer = replace;
    };
    // Both passes use the same zip: the refusing pass leaves the 3 MB entry in place for the
    // replacing pass to be asked about.
    z.CompressFiles();
    EXPECT_EQ(asked, 1);
    TUnZIP x;
    x.ArchiveFile = zip;
    x.FileSpec = {"a.bin"};
    QByteArray out;
    ASSERT_TRUE(x.ExtractToMemory(out));
    EXPECT_EQ(out.size(), replace ? 11 : 3 << 20);
  }
}

namespace {

// Adds b.bin to the read-only `zip`, answering OnNonWriteableArchive with `write`; a
// bit per wrong outcome (0 when all went as the answer says).
int NonWriteableScenario(const QString &zip, const QString &src, bool write) {
  QString asked;
  // started begins true, so a callback that is never called, or one handed a true default, sets
  // bit 2.
  bool started = true;
  TZip z;
  z.ArchiveFile = zip;
  z.DefaultDir = src;
  z.FileSpec = {"b.bin"};
  z.OnNonWriteableArchive = [&](TZipCommon &, const QString &file, bool &answer) {
    asked = file;
    started = answer;
    answer = write;
  };
  int wrong = 0;
  // Bit 1 flags a wrong added count, bit 2 a missing ask, another path or a true default, and bit
  // 4 b.bin's presence disagreeing with the answer.
  if (z.CompressFiles() != (write ? 1 : 0))
    wrong |= 1;
  if (asked != zip || started)
    wrong |= 2;
  QStringList names;
  TDarOZ l;
  l.SetArchiveFile(zip);
  l.CountEntries(names);
  if (names.contains("b.bin") != write)
    wrong |= 4;
  return wrong;
}

} // namespace

TEST(Events, NonWriteableArchiveAsksFirst) {
  QTemporaryDir tmp;
  const QString zip = MakeZip(tmp.path(), {"a.bin"});
  WriteBytes(tmp.path() + "/src", "b.bin", "b");
  QFile::setPermissions(zip, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  // For a non-root user, the read-only permission bits alone make the zip non-writeable.
  if (::geteuid() != 0) {
    EXPECT_EQ(NonWriteableScenario(zip, tmp.path() + "/src", false), 0);
    EXPECT_EQ(NonWriteableScenario(zip, tmp.path() + "/src", true), 0);
    return;
  }
  // Root may write every file: the scenario runs in a child that gives up root for "nobody".
  QFile::setPermissions(tmp.path(), QFile::Permissions(0x7777));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(99);
    const int first = NonWriteableScenario(zip, tmp.path() + "/src", false);
    const int second = NonWriteableScenario(zip, tmp.path() + "/src", true);
    ::_exit(first | (second << 3));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99)
    GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Events, TesterReportsCorruptHeadersAndHonoursCancel) {
  QTemporaryDir tmp;
  const QString zip = MakeZip(tmp.path(), {"a.bin", "b.bin"});
  TDarOZ l;
  l.SetArchiveFile(zip);
  ASSERT_TRUE(l.LookupEntry("b.bin"));
  // The offset of b.bin's entry finds its local header, confirmed by the signature before the
  // damage.
  const qsizetype second = qsizetype(l.Entry().Offset);
  QByteArray bytes = ReadFileBytes(zip);
  ASSERT_EQ(bytes.mid(second, 4), QByteArray("PK\x03\x04"));
  bytes[second + 2] = 'X';  // the second local header's signature
  // MakeZip named the archive e.zip in the same folder, so the damaged bytes replace zip itself.
  WriteBytes(tmp.path(), "e.zip", bytes);
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    int flag = -1;
    int statuses = 0;
    TZipCheck t;
    t.ArchiveFile = zip;
    t.OnCorruptZipHeader = [&](TZipCheck &, uint8_t headFlag, bool &answer) {
      flag = headFlag;
      EXPECT_FALSE(answer);
      answer = cancel;
    };
    t.OnStatus = [&](TZipCheck &, const QString &, bool) { ++statuses; };
    t.TestArchive();
    // The header flag for this damage must be 0x09, and the answer starts out false.
    EXPECT_EQ(flag, 0x01 | 0x08);
    // Cancelling suppresses every status report; carrying on lets the tester report status.
    EXPECT_EQ(statuses > 0, !cancel);
  }
}

TEST(Events, ElapsedTimeOncePerOperation) {
  QTemporaryDir tmp;
  const QString zip = MakeZip(tmp.path(), {"a.bin"});
  std::vector<float> seconds;
  TZipCheck t;
  t.ArchiveFile = zip;
  t.OnElapsedTime = [&](TZipCommon &, float s) { seconds.push_back(s); };
  t.TestArchive();
  // One report per TestArchive, with a plausible time between 0 and 60 seconds.
  ASSERT_EQ(seconds.size(), 1u);
  EXPECT_GT(seconds[0], 0.0f);
  EXPECT_LT(seconds[0], 60.0f);
}

TEST(Events, NextVolumeAskedForEveryPartOfASplitZip) {
  if (!tarnwick::test::HasTool("zip"))
    GTEST_SKIP() << "zip absent";
  QTemporaryDir tmp;
  WriteBytes(tmp.path() + "/src", "a.bin", Noise(200000, 7));
  QProcess p;
  p.setWorkingDirectory(tmp.path() + "/src");
  // zip splits the nearly incompressible 200000 bytes at 64k into set.z01, set.z02 and set.zip;
  // set.z02 is then moved away, so volume "2" is missing.
  p.start("zip", {"-q", "-s", "64k", tmp.path() + "/set.zip", "a.bin"});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0);
  ASSERT_TRUE(QFile::rename(tmp.path() + "/set.z02", tmp.path() + "/moved"));
  enum class Answer { Relocate, Cancel };
  for (const Answer answer : {Answer::Relocate, Answer::Cancel}) {
    QStringList ids;
    QList<int> errors;
    TUnZIP x;
    x.ArchiveFile = tmp.path() + "/set.zip";
    x.ExtractDir = tmp.path() + "/out";
    x.OnError = [&](TZipCommon &, const QString &, const QString &, const QString &, int code) { errors << code; };
    x.OnNextVolume = [&](TZipCommon &, QString &name, const QString &id, bool exists, bool &cancel) {
      ids << id;
      EXPECT_FALSE(cancel);
      // Only volume "2" may be reported missing.
      EXPECT_EQ(exists, id != "2");
      if (!exists && answer == Answer::Relocate)
        name = tmp.path() + "/moved";
      // Cancels only when the volume is missing and the answer is Cancel; otherwise the path is
      // redirected or left alone.
      cancel = !exists && answer == Answer::Cancel;
    };
    const int files = x.ExtractFiles();
    TZipCheck t;
    t.ArchiveFile = x.ArchiveFile;
    bool corrupt = false;
    t.OnCorruptZipHeader = [&](TZipCheck &, uint8_t, bool &) { corrupt = true; };
    t.OnNextVolume = x.OnNextVolume;
    // ids is cleared before the tester runs, so the checks below see the tester's asks, while
    // files and errors come from the extraction.
    ids.clear();
    t.TestArchive();
    EXPECT_FALSE(corrupt);
    if (answer == Answer::Relocate) {
      EXPECT_EQ(files, 1);
      EXPECT_EQ(ids, QStringList({"1", "2", "3"}));
      EXPECT_EQ(ReadFileBytes(tmp.path() + "/out/a.bin"), Noise(200000, 7));
      EXPECT_TRUE(errors.isEmpty());
    } else {
      EXPECT_EQ(files, 0);
      EXPECT_EQ(ids, QStringList({"1", "2"}));
      // Cancelling must give exactly one error, 25135, and extract nothing.
      EXPECT_EQ(errors, QList<int>({25135}));
    }
  }
}

TEST(Events, ProgressPerFileWhileWritingTarAndCab) {
  QTemporaryDir tmp;
  for (const char *name : {"a.bin", "b.bin", "c.bin", "d.bin"})
    WriteBytes(tmp.path() + "/src", name, Noise(1000, 3));
  const QStringList names = {"a.bin", "b.bin", "c.bin", "d.bin"};
  TTar tar;
  TMakeCAB cab;
  for (TCompBase *c : {static_cast<TCompBase *>(&tar), static_cast<TCompBase *>(&cab)}) {
    Steps steps;
    // DefaultExt gives each writer its own archive extension.
    c->ArchiveFile = tmp.path() + "/out" + c->DefaultExt;
    c->DefaultDir = tmp.path() + "/src";
    c->FileSpec = names;
    c->OnProgress = [&](TZipCommon &, int f, int a) { steps.emplace_back(f, a); };
    ASSERT_EQ(c->CompressFiles(), 4);
    // Four equal small files each report once at 100, and the archive share rises by 25 per file,
    // with no steps inside a file.
    EXPECT_EQ(steps, Steps({{100, 25}, {100, 50}, {100, 75}, {100, 100}}));
  }
}

namespace {

// Copies the fixture volumes `names` into `dir`, the one at `moved` under the name "moved".
void CopyVolumes(const QString &dir, const QString &folder, const QStringList &names, int moved) {
  // Index moved is copied under the name "moved"; -1 renames none. Copy failures are ignored here.
  for (int i = 0; i < names.size(); ++i)
    QFile::copy(tarnwick::test::ArchiveFixture(folder + names[i]), dir + "/" + (i == moved ? QString("moved") : names[i]));
}

} // namespace

TEST(Events, NextVolumeForRarAndCabinetSets) {
  const QStringList rar = {"test_read_format_rar5_multiarchive.part01.rar", "test_read_format_rar5_multiarchive.part02.rar",
                           "test_read_format_rar5_multiarchive.part03.rar", "test_read_format_rar5_multiarchive.part04.rar",
                           "test_read_format_rar5_multiarchive.part05.rar", "test_read_format_rar5_multiarchive.part06.rar",
                           "test_read_format_rar5_multiarchive.part07.rar", "test_read_format_rar5_multiarchive.part08.rar"};
  const QStringList cab = {"split-1.cab", "split-2.cab", "split-3.cab", "split-4.cab", "split-5.cab"};
  if (!QFile::exists(tarnwick::test::ArchiveFixture("rar/" + rar[0])) ||
      !QFile::exists(tarnwick::test::ArchiveFixture("GPL/cabextract/" + cab[0])))
    GTEST_SKIP() << "fixtures absent";
  // Index 2 is the third volume, and ids start at "2" because the first volume is opened directly.
  const struct { QString folder; QStringList names; int moved; QStringList ids; } sets[] = {
      {"rar/", rar, 2, {"2", "3", "4", "5", "6", "7", "8"}},
      {"GPL/cabextract/", cab, 2, {"2", "3", "4", "5"}},
  };
  for (const auto &set : sets) {
    SCOPED_TRACE(set.names[0].toStdString());
    QTemporaryDir tmp, whole;
    CopyVolumes(tmp.path(), set.folder, set.names, set.moved);
    CopyVolumes(whole.path(), set.folder, set.names, -1);
    TUnBase reference;
    reference.ArchiveFile = whole.path() + "/" + set.names[0];
    reference.ExtractDir = whole.path() + "/out";
    // Extracting the complete set gives the expected count and the folder for the later diff.
    const int expected = reference.ExtractFiles();
    ASSERT_GT(expected, 0);
    ASSERT_EQ(reference.FailedCount(), 0);
    for (const bool relocate : {true, false}) {
      QStringList ids;
      TUnBase x;
      x.ArchiveFile = tmp.path() + "/" + set.names[0];
      x.ExtractDir = tmp.path() + (relocate ? "/out" : "/cancelled");
      x.OnNextVolume = [&](TZipCommon &, QString &name, const QString &, bool exists, bool &cancel) {
        // Asks are numbered by their order, starting at 2, not by the id argument.
        ids << QString::number(ids.size() + 2);
        // Only the renamed volume may be missing; names compare case-insensitively.
        EXPECT_EQ(exists, !name.endsWith(set.names[set.moved], Qt::CaseInsensitive)) << name.toStdString();
        if (!exists && relocate)
          name = tmp.path() + "/moved";
        cancel = !exists && !relocate;
      };
      const int files = x.ExtractFiles();
      if (relocate) {
        EXPECT_EQ(ids, set.ids);
        EXPECT_EQ(files, expected);
        EXPECT_EQ(x.FailedCount(), 0);
        EXPECT_EQ(QProcess::execute("diff", {"-r", reference.ExtractDir, x.ExtractDir}), 0);
      } else {
        // Cancelling at the third volume stops the asks after "2" and "3" and extracts fewer
        // files.
        EXPECT_EQ(ids, set.ids.mid(0, set.moved));
        EXPECT_LT(files, expected);
      }
    }
  }
}

TEST(Events, ReplaceFileForTarAndCabinet) {
  QTemporaryDir tmp;
  WriteBytes(tmp.path() + "/one", "a.txt", "first");
  WriteBytes(tmp.path() + "/two", "a.txt", "second!");
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    // TAR: the name is already in the archive.
    TTar tar;
    tar.ArchiveFile = tmp.path() + QStringLiteral("/t%1.tar").arg(replace);
    tar.DefaultDir = tmp.path() + "/one";
    tar.FileSpec = {"a.txt"};
    // The tar first holds a.txt with "first", 5 bytes; adding from /two then meets the 7-byte
    // "second!" under the same name.
    ASSERT_EQ(tar.CompressFiles(), 1);
    // CAB (new archives only): the same name added twice.
    TMakeCAB cab;
    cab.ArchiveFile = tmp.path() + QStringLiteral("/c%1.cab").arg(replace);
    QStringList asked;
    const auto answer = [&](TZipCommon &, const QString &oldFn, const QString &fn, const QDateTime &, const QDateTime &,
                            int64_t oldSize, int64_t newSize, uint32_t, uint32_t, bool &r) {
      asked << oldFn + "|" + fn + "|" + QString::number(oldSize) + "|" + QString::number(newSize);
      EXPECT_TRUE(r);
      r = replace;
    };
    tar.OnReplaceFile = answer;
    tar.DefaultDir = tmp.path() + "/two";
    // A refused replacement adds nothing, so the count is 0.
    EXPECT_EQ(tar.CompressFiles(), replace ? 1 : 0);
    cab.OnReplaceFile = answer;
    cab.DefaultDir = tmp.path();
    // With no stored folders, one/a.txt and two/a.txt both become a.txt, so adding the second one
    // asks the question.
    cab.StoredDirNames = sdNone;
    cab.FileSpec = {"one/a.txt", "two/a.txt"};
    cab.CompressFiles();
    // The shared callback records the tar ask and then the cabinet ask, each with old size 5 and
    // new size 7.
    EXPECT_EQ(asked, QStringList({"a.txt|a.txt|5|7", "a.txt|a.txt|5|7"}));
    for (const QString &archive : {tar.ArchiveFile, cab.ArchiveFile}) {
      TUnBase x;
      x.ArchiveFile = archive;
      x.FileSpec = {"a.txt"};
      QByteArray out;
      ASSERT_TRUE(x.ExtractToMemory(out)) << archive.toStdString();
      // Refusing keeps "first" in both archives; replacing leaves "second!".
      EXPECT_EQ(out, replace ? "second!" : "first") << archive.toStdString();
    }
  }
}
