/*
 * Runs the encrypt and decrypt subcommands in a per-test temporary folder that serves as the
 * working directory, so relative file names resolve there. XDG_CONFIG_HOME also points into that
 * folder. SetUp writes the password file pw and creates the out folder. The tests cover a round
 * trip at each level, checked both through the CLI and by an in-process DecryptFile call, then
 * --delete-source, decrypting beside the source, and refusals.
 */
#include "TestSupport.h"
#include "tools/encrypt/core/EncryptFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tarnwick::test::BuiltProgram;
using tarnwick::test::ReadFile;
using tarnwick::test::WriteFile;
namespace e = tarnwick::encrypt;

namespace {

struct Result {
  int code = -1;
  QString out, err;
};

class EncryptCommand : public ::testing::Test {
protected:
  // Passes the system environment, with only XDG_CONFIG_HOME replaced, and waits up to 120
  // seconds.
  Result Cli(const QStringList &args) {
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    p.setProcessEnvironment(env);
    p.start(BuiltProgram("src/cli/tarnwick-cli"), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }
  QString Path(const QString &name) const { return m_dir.filePath(name); }
  void SetUp() override {
    WriteFile(Path("pw"), "s3cret pass\n"); // the line break is not part of the password
    QDir(m_dir.path()).mkdir("out");
  }
  QTemporaryDir m_dir;
};

// Byte 9 of the output is expected to be 0 without --level and 1 with any level. For levels other
// than 0, the 260000-byte input (13 bytes times 20000) must shrink to under 65000 bytes.
TEST_F(EncryptCommand, EveryLevelRoundTripsThroughTheProgram) {
  const QByteArray data = QByteArray("line of text\n").repeated(20000);
  const struct {
    const char *level; // nullptr: no --level
    char flags;
  } cases[] = {{nullptr, 0}, {"1", 1}, {"0", 1}, {"default", 1}, {"9", 1}};
  for (const auto &c : cases) {
    WriteFile(Path("doc.txt"), data);
    QStringList args{"encrypt", "doc.txt", "--password-file", "pw"};
    if (c.level)
      args << "--level" << c.level;
    const Result enc = Cli(args);
    ASSERT_EQ(enc.code, 0) << enc.err.toStdString();
    EXPECT_EQ(enc.out.trimmed(), Path("doc.txt.encr"));
    EXPECT_TRUE(QFileInfo::exists(Path("doc.txt"))); // kept without --delete-source
    const QByteArray file = ReadFile(Path("doc.txt.encr"));
    EXPECT_EQ(file[9], c.flags) << (c.level ? c.level : "none");
    if (c.level && QByteArray(c.level) != "0") {
      EXPECT_LT(file.size(), data.size() / 4) << c.level;
    }
    // Read back in this process with the password without its line break.
    const auto direct = e::DecryptFile({Path("doc.txt.encr"), "s3cret pass", Path("out"), {}}, {});
    ASSERT_TRUE(direct.Ok()) << direct.Message.toStdString();
    // Removed so the CLI decrypt below must produce out/doc.txt afresh.
    QFile::remove(Path("out/doc.txt"));
    const Result dec = Cli({"decrypt", "doc.txt.encr", "--password-file", "pw", "--out", "out"});
    ASSERT_EQ(dec.code, 0) << dec.err.toStdString();
    EXPECT_EQ(dec.out.trimmed(), Path("out/doc.txt"));
    EXPECT_EQ(ReadFile(Path("out/doc.txt")), data);
    // Each iteration cleans up, because an existing .encr file makes encrypt refuse, as
    // RefusalsLeaveFilesAlone shows.
    QFile::remove(Path("out/doc.txt"));
    QFile::remove(Path("doc.txt.encr"));
  }
}

// Without --out, decrypt writes into the working directory under the name stored inside the file.
// So renamed.encr yields a.bin again, and the .encr files are kept.
TEST_F(EncryptCommand, DeleteSourceAndDecryptBeside) {
  WriteFile(Path("a.bin"), "alpha");
  WriteFile(Path("b.bin"), "beta");
  const Result enc = Cli({"encrypt", "a.bin", "b.bin", "--delete-source", "--password-file", "pw"});
  ASSERT_EQ(enc.code, 0) << enc.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Path("a.bin")));
  EXPECT_FALSE(QFileInfo::exists(Path("b.bin")));
  QFile::rename(Path("a.bin.encr"), Path("renamed.encr"));
  const Result dec = Cli({"decrypt", "renamed.encr", "b.bin.encr", "--password-file", "pw"});
  ASSERT_EQ(dec.code, 0) << dec.err.toStdString();
  EXPECT_EQ(ReadFile(Path("a.bin")), "alpha"); // the stored name
  EXPECT_EQ(ReadFile(Path("b.bin")), "beta");
  EXPECT_TRUE(QFileInfo::exists(Path("renamed.encr")));
}

// An existing .encr target makes encrypt exit 1 with both files untouched, even with
// --delete-source. The wrong password differs from the right one only in the case of its last
// letter.
TEST_F(EncryptCommand, RefusalsLeaveFilesAlone) {
  WriteFile(Path("a.bin"), "alpha");
  WriteFile(Path("a.bin.encr"), "older");
  Result r = Cli({"encrypt", "a.bin", "--delete-source", "--password-file", "pw"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("exist!")) << r.err.toStdString();
  EXPECT_EQ(ReadFile(Path("a.bin.encr")), "older");
  EXPECT_EQ(ReadFile(Path("a.bin")), "alpha");

  QFile::remove(Path("a.bin.encr"));
  ASSERT_EQ(Cli({"encrypt", "a.bin", "--password-file", "pw"}).code, 0);
  WriteFile(Path("wrong"), "s3cret pasS");
  r = Cli({"decrypt", "a.bin.encr", "--password-file", "wrong", "--out", "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("Incorrect Password!")) << r.err.toStdString();
  EXPECT_TRUE(QDir(Path("out")).isEmpty());

  // All four are usage errors (2). Level 5 is refused, while 0, 1, 9 and default were accepted
  // above.
  const QStringList usage[] = {{"encrypt", "a.bin"},
                               {"encrypt", "a.bin", "--level", "5", "--password-file", "pw"},
                               {"decrypt", "a.bin", "--password-file", "pw"},
                               {"decrypt", "a.bin.encr", "--password-file", "missing"}};
  for (const auto &args : usage)
    EXPECT_EQ(Cli(args).code, 2) << args.join(' ').toStdString();
}

} // namespace
