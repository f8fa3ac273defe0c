/*
 * Runs tarnwick-cli with its registry subcommands in a separate, minimal environment and checks
 * the JSON hive that the program keeps under XDG_CONFIG_HOME. FreshHome points HOME, TMPDIR and
 * XDG_CONFIG_HOME into one temporary folder and passes no other variables, so every test starts
 * with no hive. The tests cover the first-run dump against a template, case-insensitive key and
 * value names, escaping and dword wrapping in the dump, usage errors that write nothing, and a
 * corrupt hive that is moved aside and reported.
 */
#include "TestSupport.h"
#include "platform/Mounts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using tarnwick::test::BuiltProgram;
using tarnwick::test::ProcessResult;
using tarnwick::test::ReadFile;
using tarnwick::test::RunProgram;
using tarnwick::test::WriteFile;

namespace {

// A fresh home, configuration folder and temporary folder for the CLI process.
struct FreshHome {
  // Holds home, tmp and config, and is removed together with them when the FreshHome is destroyed.
  QTemporaryDir dir;
  QString home() const { return dir.path() + QStringLiteral("/home"); }
  QString tmp() const { return dir.path() + QStringLiteral("/tmp"); }
  // The hive path the program uses when XDG_CONFIG_HOME is dir/config. It does not exist until the
  // program writes a value.
  QString hive() const { return dir.path() + QStringLiteral("/config/tarnwick/registry.json"); }
  // Only home and tmp are created; config is left absent, which the usage test relies on to prove
  // that nothing was written.
  FreshHome() {
    QDir().mkpath(home());
    QDir().mkpath(tmp());
  }
  // Starts from an empty environment rather than the system one, so the child sees only these
  // three variables.
  QProcessEnvironment env() const {
    QProcessEnvironment e;
    e.insert(QStringLiteral("HOME"), home());
    e.insert(QStringLiteral("TMPDIR"), tmp());
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    return e;
  }
  ProcessResult cli(const QStringList &args) const {
    return RunProgram(BuiltProgram(QStringLiteral("src/cli/tarnwick-cli")), args, env());
  }
};

QStringList args(std::initializer_list<const char *> a) {
  QStringList out;
  for (const char *s : a)
    out << QString::fromUtf8(s);
  return out;
}

} // namespace

// The template's placeholders are filled in before comparing: @TEMPDIR@ becomes tmp/tarnwick-
// followed by the login name of the effective uid, and @REMOVABLE@ becomes the first removable
// mount.
TEST(Cli, FirstRunDumpEqualsTheDefaultsTable) {
  FreshHome h;
  const ProcessResult r = h.cli(args({"registry", "dump"}));
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  QByteArray expected = ReadFile(QStringLiteral(TARNWICK_SETTINGS_DATA "/first_run_dump.txt"));
  // Guards against a missing or empty template file, which would make the comparison meaningless.
  ASSERT_FALSE(expected.isEmpty());
  expected.replace("@HOME@", h.home().toUtf8());
  expected.replace("@TEMPDIR@", (h.tmp() + QStringLiteral("/tarnwick-")).toUtf8() + ::getpwuid(::geteuid())->pw_name);
  expected.replace("@REMOVABLE@", tarnwick::platform::FirstRemovableMount().toUtf8());
  EXPECT_EQ(r.out.toStdString(), expected.toStdString());
  EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
}

// Key and value names match without regard to case: "general" and "GENERAL" reach General. The
// dump escapes tab, newline and backslash, and a dword of -1 wraps to 4294967295, the unsigned
// 32-bit value.
TEST(Cli, SetGetAndDumpShareTheProgramsHive) {
  FreshHome h;
  ASSERT_EQ(h.cli(args({"registry", "set", "General", "MaxPreview", "dword", "12"})).exitCode, 0);
  ASSERT_EQ(h.cli(args({"registry", "set", "general", "DocFontName", "string", "Liberation Mono"})).exitCode, 0);
  ASSERT_EQ(h.cli(args({"registry", "set", "New\\Sub", "odd", "string", "a\tb\nc\\d"})).exitCode, 0);
  ASSERT_EQ(h.cli(args({"registry", "set", "New", "neg", "dword", "-1"})).exitCode, 0);
  EXPECT_EQ(h.cli(args({"registry", "get", "GENERAL", "maxpreview"})).out, "12\n");
  EXPECT_EQ(h.cli(args({"registry", "get", "General", "DocFontName"})).out, "Liberation Mono\n");
  const ProcessResult missing = h.cli(args({"registry", "get", "General", "NoSuchValue"}));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_FALSE(missing.err.isEmpty());
  const QByteArray dump = h.cli(args({"registry", "dump"})).out;
  EXPECT_TRUE(dump.contains("General\\MaxPreview\tdword\t12\n"));
  EXPECT_TRUE(dump.contains("New\\Sub\\odd\tstring\ta\\tb\\nc\\\\d\n")) << dump.constData();
  EXPECT_TRUE(dump.contains("New\\neg\tdword\t4294967295\n"));
  // The JSON hive is what the program reads.
  EXPECT_TRUE(ReadFile(h.hive()).contains("\"MaxPreview\""));
}

TEST(Cli, AnEmptyKeyIsDumpedAsItsPathAndABackslash) {
  FreshHome h;
  ASSERT_EQ(h.cli(args({"registry", "set", "Gone", "v", "dword", "1"})).exitCode, 0);
  // Remove the value by hand-editing: write the key again without it through the JSON file.
  QByteArray json = ReadFile(h.hive());
  const int at = json.indexOf("\"name\": \"Gone\"");
  ASSERT_GE(at, 0);
  const int valuesStart = json.lastIndexOf('{', at);
  const int end = json.indexOf(']', at);
  json.replace(valuesStart, end - valuesStart + 1, "{ \"name\": \"Gone\", \"values\": []");
  WriteFile(h.hive(), json);
  const ProcessResult r = h.cli(args({"registry", "dump"}));
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  // endsWith assumes Gone is the last key in dump order.
  EXPECT_TRUE(r.out.endsWith("Gone\\\n")) << r.out.right(200).constData();
}

TEST(Cli, UsageErrorsExitWithStatusTwo) {
  FreshHome h;
  const ProcessResult help = h.cli(args({"--help"}));
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("registry dump"));
  EXPECT_TRUE(help.out.contains("registry get"));
  EXPECT_TRUE(help.out.contains("registry set"));
  // Among these: qword is not an accepted type, "12abc" is not a number, 4294967296 is one past
  // the largest 32-bit value, and an empty key name is refused.
  const QList<QStringList> bad = {
      {},
      args({"frobnicate"}),
      args({"registry"}),
      args({"registry", "list"}),
      args({"registry", "dump", "extra"}),
      args({"registry", "get", "General"}),
      args({"registry", "set", "General", "X", "qword", "1"}),
      args({"registry", "set", "General", "X", "dword", "12abc"}),
      args({"registry", "set", "General", "X", "dword", "4294967296"}),
      args({"registry", "set", "", "X", "string", "v"}),
  };
  for (const QStringList &a : bad) {
    const ProcessResult r = h.cli(a);
    EXPECT_EQ(r.exitCode, 2) << a.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(r.err.contains("Usage:")) << a.join(QLatin1Char(' ')).toStdString();
  }
  // All bad runs share one FreshHome, so a write by any of them would leave the hive behind.
  EXPECT_FALSE(QFileInfo::exists(h.hive())) << "bad arguments write nothing";
}

// A hive that cannot be parsed does not stop the run: defaults are used, the problem goes to
// stderr, and the original bytes are kept as registry.json.corrupt-*. A second run must stay
// silent.
TEST(Cli, ACorruptHiveIsReportedAndKept) {
  FreshHome h;
  QDir().mkpath(QFileInfo(h.hive()).path());
  WriteFile(h.hive(), "{ not json");
  const ProcessResult r = h.cli(args({"registry", "get", "General", "MaxPreview"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "30\n") << "the first-run defaults are used";
  EXPECT_TRUE(r.err.contains("could not be read")) << r.err.constData();
  const QStringList aside = QDir(QFileInfo(h.hive()).path()).entryList({QStringLiteral("registry.json.corrupt-*")});
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(ReadFile(QFileInfo(h.hive()).path() + QLatin1Char('/') + aside[0]), "{ not json");
  EXPECT_TRUE(h.cli(args({"registry", "get", "General", "MaxPreview"})).err.isEmpty()) << "reported once";
}
