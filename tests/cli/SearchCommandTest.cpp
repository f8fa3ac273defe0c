/*
 * Compares the search and find subcommands with the system grep and find over the SearchTree
 * fixture. search prints one "path:offset" line per match; ParseOffsets turns these into a
 * TPathOffsets, which is compared with GrepOffsets. find's paths are compared with find run with
 * -mindepth 1, which leaves out the root itself. Both commands exit 1 when nothing is found and 2
 * for bad arguments; each test skips when the tool it compares against is missing.
 */
#include "TestSupport.h"
#include "tools/search/SearchTree.h"

#include <gtest/gtest.h>

using tarnwick::test::BuiltProgram;
using tarnwick::test::GrepOffsets;
using tarnwick::test::Lines;
using tarnwick::test::ProcessResult;
using tarnwick::test::RunProgram;
using tarnwick::test::RunTool;
using tarnwick::test::SearchTree;
using tarnwick::test::Tool;
using tarnwick::test::TPathOffsets;

namespace {

ProcessResult Cli(const QStringList &args) {
  return RunProgram(BuiltProgram(QStringLiteral("src/cli/tarnwick-cli")), args);
}

// Splits at the last colon, so paths that contain colons still parse: "d/a:b.txt:120" gives the
// path "d/a:b.txt" and offset 120. Lines with no colon, or with one only at the start, such as the
// trailing empty line, are ignored.
TPathOffsets ParseOffsets(const QByteArray &out) {
  TPathOffsets result;
  for (const QByteArray &line : out.split('\n')) {
    const qsizetype colon = line.lastIndexOf(':');
    if (colon > 0)
      result.insert({line.left(colon), line.mid(colon + 1).toLongLong()});
  }
  return result;
}

TEST(SearchCommand, OffsetsAgreeWithGrep) {
  if (Tool("grep").isEmpty())
    GTEST_SKIP() << "grep is not installed";
  SearchTree t;
  const QString root = QFile::decodeName(t.root);
  const struct {
    QByteArray text;
    bool caseSensitive;
  } cases[] = {{"kernel", false}, {"kernel", true}, {"static", false}, {"KERNEL", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.toStdString() + (c.caseSensitive ? " --case" : ""));
    QStringList args = {QStringLiteral("search"), root, QString::fromLatin1(c.text)};
    if (c.caseSensitive)
      args << QStringLiteral("--case");
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The third argument asks grep to ignore case, the opposite of the --case flag.
    const TPathOffsets grep = GrepOffsets(t.root, c.text, !c.caseSensitive);
    EXPECT_EQ(ParseOffsets(r.out), grep);
    // The line count catches output lines that ParseOffsets skips.
    EXPECT_EQ(qsizetype(grep.size()), r.out.count('\n'));
  }
}

// No match gives 1, while a missing root, a missing search text or an unknown option gives 2.
// --mask restricts the files searched, and a semicolon separates several masks.
TEST(SearchCommand, ExitCodesMasksAndWords) {
  SearchTree t;
  const QString root = QFile::decodeName(t.root);
  const struct {
    QStringList args;
    int exitCode;
    qsizetype lines;
  } cases[] = {
      {{QStringLiteral("search"), root, QStringLiteral("no such text")}, 1, 0},
      {{QStringLiteral("search"), root + QStringLiteral("missing"), QStringLiteral("kernel")}, 2, 0},
      {{QStringLiteral("search"), root}, 2, 0},
      {{QStringLiteral("search"), root, QStringLiteral("kernel"), QStringLiteral("--bogus")}, 2, 0},
      {{QStringLiteral("search"), root, QStringLiteral("kernel"), QStringLiteral("--mask"), QStringLiteral("*.md")}, 0, 1},
      {{QStringLiteral("search"), root, QStringLiteral("kernel"), QStringLiteral("--mask"), QStringLiteral("*.md"),
        QStringLiteral("--word")}, 1, 0},
      {{QStringLiteral("search"), root, QStringLiteral("kernel"), QStringLiteral("--word"), QStringLiteral("--case"),
        QStringLiteral("--mask"), QStringLiteral("*.txt;*.c")}, 0, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_EQ(r.out.count('\n'), c.lines) << r.out.toStdString();
  }
}

TEST(FindCommand, PathsAgreeWithFind) {
  const QString find = Tool("find");
  if (find.isEmpty())
    GTEST_SKIP() << "find is not installed";
  SearchTree t;
  const QString root = QFile::decodeName(t.root);
  // --name matches without regard to case, as -iname does. --min-size 5001 matches -size +5000c,
  // so the bound includes the value given. --max-size 0 with --attr a matches empty files or
  // symlinks. A pattern with no wildcard matches as a substring.
  const struct {
    QStringList ours, theirs;
  } cases[] = {
      {{QStringLiteral("--name"), QStringLiteral("*.txt")}, {QStringLiteral("-iname"), QStringLiteral("*.txt")}},
      {{}, {QStringLiteral("!"), QStringLiteral("-type"), QStringLiteral("d")}},
      {{QStringLiteral("--name"), QStringLiteral("*.*"), QStringLiteral("--min-size"), QStringLiteral("5001")},
       {QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-size"), QStringLiteral("+5000c")}},
      {{QStringLiteral("--name"), QStringLiteral("*.*"), QStringLiteral("--max-size"), QStringLiteral("0"),
        QStringLiteral("--attr"), QStringLiteral("a")},
       {QStringLiteral("("), QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-empty"), QStringLiteral(")"),
        QStringLiteral("-o"), QStringLiteral("-type"), QStringLiteral("l")}}, // links count as empty archive entries
      {{QStringLiteral("--name"), QStringLiteral("blanks")}, {QStringLiteral("-iname"), QStringLiteral("*blanks*")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ours.join(QLatin1Char(' ')).toStdString());
    const ProcessResult r = Cli(QStringList{QStringLiteral("find"), root} + c.ours);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Lines(r.out), Lines(RunTool(find, QStringList{root, QStringLiteral("-mindepth"), QStringLiteral("1")} + c.theirs)));
  }
  // No match exits 1, and an unparsable --newer value exits 2.
  EXPECT_EQ(Cli({QStringLiteral("find"), root, QStringLiteral("--name"), QStringLiteral("nothing like it")}).exitCode, 1);
  EXPECT_EQ(Cli({QStringLiteral("find"), root, QStringLiteral("--newer"), QStringLiteral("yesterday")}).exitCode, 2);
}

} // namespace
