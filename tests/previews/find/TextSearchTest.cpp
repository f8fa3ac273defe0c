// The widget-free search: next and previous matches, Replace All in one pass (sed as the
// oracle), byte search and the UTF-8 length of text.

#include "TestSupport.h"
#include "previews/find/core/TextSearch.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tarnwick::find;

namespace {

// from is the offset the search starts at. next and previous are the expected results of the
// forward and backward searches, and -1 means no match.
struct FindCase {
  const char *text, *pattern;
  qsizetype from;
  bool matchCase, wholeWord;
  qsizetype next, previous;
};

// A backward search returns a match starting at or before from, so from 1 in "the cat the" gives
// 0. Whole-word matching counts '_' as part of a word. An empty pattern, or one longer than the
// text, gives -1 both ways.
TEST(TextSearch, NextAndPreviousMatches) {
  const FindCase cases[] = {
      {"the cat the", "the", 0, false, false, 0, 0},
      {"the cat the", "the", 1, false, false, 8, 0},
      {"the cat the", "the", 10, false, false, -1, 8},
      {"aaa", "aa", 1, false, false, 1, 1},
      {"there the", "the", 0, false, true, 6, -1},
      {"a_the the", "the", 0, false, true, 6, -1},
      {"The the", "the", 0, true, false, 4, -1},
      {"The the", "the", 0, false, false, 0, 0},
      {"ÉTÉ été", "été", 0, false, false, 0, 0},
      {"abc", "", 0, false, false, -1, -1},
      {"abc", "abcd", 0, false, false, -1, -1},
  };
  for (const FindCase &c : cases) {
    const QString text = QString::fromUtf8(c.text), pattern = QString::fromUtf8(c.pattern);
    const TSearchOptions o{c.matchCase, c.wholeWord};
    EXPECT_EQ(FindNextMatch(text, pattern, c.from, o), c.next) << c.text << " / " << c.pattern << " from " << c.from;
    EXPECT_EQ(FindPreviousMatch(text, pattern, c.from, o), c.previous) << c.text << " / " << c.pattern << " from " << c.from;
  }
}

// One Replace All case: the input, pattern, replacement, start offset, options, expected result
// text and expected number of replacements.
struct ReplaceCase {
  const char *text, *pattern, *replacement;
  qsizetype from;
  bool matchCase, wholeWord;
  const char *expected;
  int count;
};

// Replacement resumes after the inserted text, so a replacement containing the pattern still ends.
// Starting at 1 leaves the first "a" untouched, and an empty replacement deletes every hit.
TEST(TextSearch, ReplaceAllResumesAfterEachReplacement) {
  const ReplaceCase cases[] = {
      {"aaa", "a", "b", 0, false, false, "bbb", 3},
      {"aaa", "a", "aa", 0, false, false, "aaaaaa", 3}, // the replacement holds the pattern: still ends
      {"a a", "a", "ba", 0, false, false, "ba ba", 2},
      {"aaa", "a", "b", 1, false, false, "abb", 2},
      {"aaa", "a", "", 0, false, false, "", 3},
      {"cat concat cat", "cat", "dog", 0, false, true, "dog concat dog", 2},
      {"The the THE", "the", "x", 0, true, false, "The x THE", 1},
      {"The the THE", "the", "x", 0, false, false, "x x x", 3},
      {"none", "zz", "y", 0, false, false, "none", 0},
  };
  for (const ReplaceCase &c : cases) {
    const TReplaceAllResult r = ReplaceAllMatches(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern),
                                                  QString::fromUtf8(c.replacement), c.from, {c.matchCase, c.wholeWord});
    EXPECT_EQ(r.text, QString::fromUtf8(c.expected)) << c.text;
    EXPECT_EQ(r.positions.size(), c.count) << c.text;
    // Each recorded position must point at an inserted replacement in the result text. qstrlen
    // counts bytes, which matches the character count here because every replacement is ASCII.
    for (qsizetype at : r.positions)
      EXPECT_EQ(r.text.mid(at, qstrlen(c.replacement)), QString::fromUtf8(c.replacement));
  }
}

// sed's s///g and s///gI on 2000 lines must give the same text as ReplaceAllMatches with and
// without Match Case. "pint", "INT_MAX" and "Int" test substring and case handling.
TEST(TextSearch, ReplaceAllAgreesWithSed) {
  const QString sed = QStandardPaths::findExecutable(QStringLiteral("sed"));
  if (sed.isEmpty())
    GTEST_SKIP() << "sed missing";
  QString text;
  for (int i = 0; i < 2000; ++i)
    text += QStringLiteral("Line %1: int x%1 = pint(INT_MAX); Int y;\n").arg(i);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("in.txt"));
  tarnwick::test::WriteFile(path, text.toUtf8());
  const struct {
    const char *script;
    bool matchCase;
  } runs[] = {{"s/int/long/g", true}, {"s/int/long/gI", false}};
  for (const auto &run : runs) {
    const auto sedOut = tarnwick::test::RunProgram(sed, {QLatin1String(run.script), path});
    ASSERT_EQ(sedOut.exitCode, 0);
    const TReplaceAllResult r = ReplaceAllMatches(text, u"int", u"long", 0, {run.matchCase, false});
    EXPECT_EQ(r.text.toUtf8(), sedOut.out) << run.script;
    // ReplaceAllBytes takes no case option, so it is compared only with the case-sensitive sed
    // run.
    if (run.matchCase) {
      EXPECT_EQ(ReplaceAllBytes(text.toUtf8(), "int", "long", 0).data, sedOut.out);
    }
  }
}

TEST(TextSearch, BytesAndUtf8Lengths) {
  const QByteArray data("xxHeLLo hello\0HELLO", 19);
  // The fourth argument true ignores case: the exact "hello" is at 8, while ignoring case finds
  // "HeLLo" at 2 first. From 9 the next hit is "HELLO" past the NUL at 14, from 15 there is none,
  // and an empty pattern gives -1.
  EXPECT_EQ(FindBytes(data, "hello", 0, false), 8);
  EXPECT_EQ(FindBytes(data, "hello", 0, true), 2);
  EXPECT_EQ(FindBytes(data, "hello", 9, true), 14);
  EXPECT_EQ(FindBytes(data, "hello", 15, true), -1);
  EXPECT_EQ(FindBytes(data, "", 0, true), -1);
  for (const char *s : {"", "abc", "héllo", "日本語", "a😀b", "\xc2\xa0"}) {
    const QString text = QString::fromUtf8(s);
    // Utf8Length must equal the UTF-8 byte count, and Utf16Length of those bytes must equal the
    // QString size in UTF-16 code units.
    EXPECT_EQ(Utf8Length(text), text.toUtf8().size()) << s;
    EXPECT_EQ(Utf16Length(text.toUtf8()), text.size()) << s;
  }
}

} // namespace
