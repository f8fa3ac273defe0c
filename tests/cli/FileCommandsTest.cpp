/*
 * Checks the copy, move and trash subcommands by running the built CLI. For copy and move, each
 * case builds a fresh Tree holding a, b, dest/a with older content, and an empty dest/sub.
 * Placeholders such as {a} are expanded to full paths inside that tree. For trash, names are
 * passed as raw bytes, and trash-cli, when installed, confirms where they went.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using tarnwick::test::BuiltProgram;
using tarnwick::test::ProcessResult;
using tarnwick::test::ReadFile;
using tarnwick::test::RunProgram;
using tarnwick::test::WriteFile;

namespace {

ProcessResult Cli(const QStringList &args) {
  return RunProgram(BuiltProgram(QStringLiteral("src/cli/tarnwick-cli")), args);
}

// Also counts a dangling symlink as present, which QFileInfo::exists alone misses because it
// follows the link.
bool Exists(const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

struct Tree {
  QTemporaryDir dir;
  QString p(const QString &rel) const { return dir.path() + QLatin1Char('/') + rel; }
  Tree() {
    QDir().mkpath(p(QStringLiteral("dest/sub")));
    WriteFile(p(QStringLiteral("a")), "new a");
    WriteFile(p(QStringLiteral("b")), "new b");
    WriteFile(p(QStringLiteral("dest/a")), "old a");
  }
};

// The last path is the target. An existing folder, even with a trailing slash, receives the
// sources by name, while a new name inside dest becomes the copy's name. Without --overwrite an
// existing dest/a is kept and the run still exits 0. Options may come anywhere, and -- ends them.
// When the target is the existing file b, the run exits 1 and dest/a is unchanged.
TEST(FileCommands, CopyAndMoveIntoFolderOrToName) {
  struct Case {
    QStringList args; // {} = the tree's paths
    int rc;
    QByteArray destA, destB, renamed;
    bool sourcesLeft;
  } cases[] = {
      {{QStringLiteral("copy"), QStringLiteral("{a}"), QStringLiteral("{b}"), QStringLiteral("{dest}")}, 0, "old a", "new b", {}, true},
      {{QStringLiteral("copy"), QStringLiteral("{a}"), QStringLiteral("{dest}"), QStringLiteral("--overwrite"), QStringLiteral("{b}")}, 1, "old a", {}, {}, true},
      {{QStringLiteral("copy"), QStringLiteral("{a}"), QStringLiteral("--overwrite"), QStringLiteral("{b}"), QStringLiteral("{dest}/")}, 0, "new a", "new b", {}, true},
      {{QStringLiteral("move"), QStringLiteral("--overwrite"), QStringLiteral("{a}"), QStringLiteral("{b}"), QStringLiteral("{dest}")}, 0, "new a", "new b", {}, false},
      {{QStringLiteral("move"), QStringLiteral("{a}"), QStringLiteral("{dest}/renamed")}, 0, "old a", {}, "new a", false},
      {{QStringLiteral("copy"), QStringLiteral("--"), QStringLiteral("{a}"), QStringLiteral("{dest}/renamed")}, 0, "old a", {}, "new a", true},
  };
  for (const Case &c : cases) {
    Tree t;
    QStringList args;
    // "{a}" becomes "<tmp>/a": the '{' is replaced by the folder path and a slash, and the '}' is
    // dropped.
    for (QString a : c.args)
      args << a.replace(QStringLiteral("{"), t.dir.path() + QLatin1Char('/')).remove(QLatin1Char('}'));
    const ProcessResult r = Cli(args);
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(r.exitCode, c.rc) << r.err.toStdString();
    // stderr must be non-empty exactly when the exit status is non-zero.
    EXPECT_EQ(r.exitCode != 0, !r.err.isEmpty());
    EXPECT_EQ(ReadFile(t.p(QStringLiteral("dest/a"))), c.destA);
    if (!c.destB.isEmpty()) {
      EXPECT_EQ(ReadFile(t.p(QStringLiteral("dest/b"))), c.destB);
    }
    if (!c.renamed.isEmpty()) {
      EXPECT_EQ(ReadFile(t.p(QStringLiteral("dest/renamed"))), c.renamed);
    }
    EXPECT_EQ(Exists(t.p(QStringLiteral("a"))), c.sourcesLeft);
  }
}

// Missing sources each add one stderr line and give status 1, but the existing source a is still
// moved. Too few arguments or an unknown option are usage errors (2). A missing target folder with
// two sources is an operation failure (1).
TEST(FileCommands, FailuresGiveOneLineEachAndExitOne) {
  Tree t;
  const ProcessResult r = Cli({QStringLiteral("move"), t.p(QStringLiteral("missing1")), t.p(QStringLiteral("a")),
                               t.p(QStringLiteral("missing2")), t.p(QStringLiteral("dest/sub"))});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.count('\n'), 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("missing1") && r.err.contains("missing2"));
  EXPECT_EQ(ReadFile(t.p(QStringLiteral("dest/sub/a"))), "new a");
  EXPECT_EQ(Cli({QStringLiteral("copy"), t.p(QStringLiteral("a"))}).exitCode, 2);
  EXPECT_EQ(Cli({QStringLiteral("copy"), QStringLiteral("--bogus"), t.p(QStringLiteral("a")), t.p(QStringLiteral("dest"))}).exitCode, 2);
  EXPECT_EQ(Cli({QStringLiteral("copy"), t.p(QStringLiteral("a")), t.p(QStringLiteral("b")), t.p(QStringLiteral("nofolder"))}).exitCode, 1);
}

TEST(FileCommands, TrashReachesTrashCliWithRawNames) {
  QTemporaryDir dir;
  QProcessEnvironment env;
  env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
  const QByteArray root = QFile::encodeName(dir.path());
  // The name holds a raw non-ASCII byte and a percent sign, so it has to stay as bytes from end to
  // end.
  const QByteArray odd = root + "/caf\xe9 %41.txt";
  {
    FILE *raw = std::fopen(odd.constData(), "wb");
    ASSERT_NE(raw, nullptr);
    std::fputs("odd", raw);
    std::fclose(raw);
  }
  // The argument travels as bytes: run through sh with the name in a variable.
  QProcess p;
  // XDG_DATA_HOME points into the temporary folder, so the trashed file lands there and not in the
  // user's own trash.
  QProcessEnvironment full = QProcessEnvironment::systemEnvironment();
  full.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
  p.setProcessEnvironment(full);
  // $0 is the program and $1 the folder. printf writes the same raw byte as in odd, so the
  // argument never passes through QString.
  p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" trash \"$1/caf$(printf '\\351') %41.txt\""),
                                  BuiltProgram(QStringLiteral("src/cli/tarnwick-cli")), dir.path()});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  struct stat st {};
  // lstat must fail, showing that the file is gone from its original place.
  EXPECT_NE(::lstat(odd.constData(), &st), 0);
  const ProcessResult list = RunProgram(QStringLiteral("trash-list"), {}, env);
  if (list.exitCode != 0)
    GTEST_SKIP() << "trash-cli is not installed";
  EXPECT_TRUE(QString::fromUtf8(list.out).contains(QString::fromUtf8(odd))) << list.out.toStdString();
  const ProcessResult missing = RunProgram(BuiltProgram(QStringLiteral("src/cli/tarnwick-cli")),
                                           {QStringLiteral("trash"), dir.path() + QStringLiteral("/none")}, env);
  // Trashing a missing path exits 1.
  EXPECT_EQ(missing.exitCode, 1);
}

} // namespace
