// The Word import converter against documents LibreOffice writes, with catdoc as the oracle.

#include "TestSupport.h"
#include "previews/word/core/WordImport.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::ReadFile;
using tarnwick::test::RunProgram;
using tarnwick::test::WriteFile;
using word::TWordConversion;

namespace {

// Splitting on any run of whitespace compares only the word sequence, so differences in spaces,
// tabs and line breaks between the converter and catdoc do not count.
QStringList Words(const QString &text) {
  return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Documents made once by LibreOffice for the whole suite.
class WordDocs : public ::testing::Test {
protected:
  // Runs once for the whole suite. Without soffice it returns early and leaves dir null, which
  // SetUp turns into a skip for every test.
  static void SetUpTestSuite() {
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
      return;
    dir = new QTemporaryDir;
    const QString d = dir->path();
    QString longText;
    // 400 lines mix accented Latin letters, the euro sign and Cyrillic, so the conversion must
    // keep non-ASCII text in the right encoding.
    for (int i = 0; i < 400; ++i)
      longText += QStringLiteral("Line %1 caf\u00e9 \u20ac \u0416\u0437 na\u00efve text.\n").arg(i);
    WriteFile(d + QStringLiteral("/plain.txt"), longText.toUtf8());
    WriteFile(d + QStringLiteral("/table.html"),
              "<html><body><p><b>Bold</b> and <i>italic</i> words.</p>"
              "<table><tr><td>A1</td><td>B1</td></tr><tr><td>A2</td><td>B2</td></tr></table>"
              "<p>After the table.</p></body></html>");
    // One empty cell in each of the first two rows and a full third row, between two plain
    // paragraphs.
    WriteFile(d + QStringLiteral("/cells.html"),
              "<html><body><p>Before.</p><table><tr><td>A1</td><td></td></tr><tr><td></td><td>B2</td></tr>"
              "<tr><td>A3</td><td>B3</td></tr></table><p>After.</p></body></html>");
    // A profile folder inside the temporary directory keeps soffice off the user's own profile.
    // All three sources convert in one call to .doc files with the same base names in d.
    RunProgram(QStringLiteral("soffice"),
               {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + d + QStringLiteral("/profile"),
                QStringLiteral("--convert-to"), QStringLiteral("doc:MS Word 97"), QStringLiteral("--outdir"), d,
                d + QStringLiteral("/plain.txt"), d + QStringLiteral("/table.html"), d + QStringLiteral("/cells.html")});
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // A missing plain.doc means the conversion failed, so the tests skip rather than fail.
  void SetUp() override {
    if (!dir || !QFile::exists(dir->filePath(QStringLiteral("plain.doc"))))
      GTEST_SKIP() << "LibreOffice is not installed";
  }
  // Created in SetUpTestSuite only when soffice exists, and deleted, with every generated file, in
  // TearDownTestSuite.
  static QTemporaryDir *dir;
};
QTemporaryDir *WordDocs::dir = nullptr;

TEST_F(WordDocs, TextMatchesCatdoc) {
  if (QStandardPaths::findExecutable(QStringLiteral("catdoc")).isEmpty())
    GTEST_SKIP() << "catdoc is not installed";
  for (const char *name : {"plain.doc", "table.doc"}) {
    SCOPED_TRACE(name);
    const QString path = dir->filePath(QLatin1String(name));
    const TWordConversion result = word::ConvertWordFile(path);
    ASSERT_EQ(result.kind, TWordConversion::Text) << result.error.toStdString();
    const auto oracle = RunProgram(QStringLiteral("catdoc"), {QStringLiteral("-d"), QStringLiteral("utf-8"), path});
    EXPECT_EQ(Words(result.text), Words(QString::fromUtf8(oracle.out)));
  }
}

TEST_F(WordDocs, ParagraphsAndCellsKeepTheirBreaks) {
  const TWordConversion plain = word::ConvertWordFile(dir->filePath(QStringLiteral("plain.doc")));
  ASSERT_EQ(plain.kind, TWordConversion::Text);
  const QStringList lines = plain.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // SkipEmptyParts drops blank lines, so exactly 400 means each source line became one paragraph,
  // with no line split or joined.
  ASSERT_EQ(lines.size(), 400);
  EXPECT_EQ(lines.at(7), QStringLiteral("Line 7 caf\u00e9 \u20ac \u0416\u0437 na\u00efve text."));
  const TWordConversion table = word::ConvertWordFile(dir->filePath(QStringLiteral("table.doc")));
  ASSERT_EQ(table.kind, TWordConversion::Text);
  // Every cell ends in a tab, the last of a row included, so the first row reads A1, tab, B1, tab.
  EXPECT_TRUE(table.text.contains(QStringLiteral("A1\tB1\t"))) << table.text.toStdString();
}

// Lines with their trailing blanks cut, empty ones left out.
QStringList Lines(const QString &text) {
  QStringList lines;
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    QString cut = line;
    while (!cut.isEmpty() && cut.back().isSpace())
      cut.chop(1);
    if (!cut.isEmpty())
      lines << cut;
  }
  return lines;
}

TEST_F(WordDocs, EveryTableRowIsALineAsCatdocPrintsIt) {
  if (QStandardPaths::findExecutable(QStringLiteral("catdoc")).isEmpty())
    GTEST_SKIP() << "catdoc is not installed";
  const QString path = dir->filePath(QStringLiteral("table.doc"));
  const TWordConversion result = word::ConvertWordFile(path);
  ASSERT_EQ(result.kind, TWordConversion::Text) << result.error.toStdString();
  const auto oracle = RunProgram(QStringLiteral("catdoc"), {QStringLiteral("-d"), QStringLiteral("utf-8"), path});
  const QStringList expected = Lines(QString::fromUtf8(oracle.out));
  // catdoc gives four non-empty lines: the opening paragraph, the two table rows and the closing
  // paragraph. The converter must give the same lines once their trailing blanks are cut.
  ASSERT_EQ(expected.size(), 4) << oracle.out.toStdString();
  EXPECT_EQ(Lines(result.text), expected) << result.text.toStdString();
}

// catdoc takes two cell marks in a row for a row's end, which empty cells break; the row ends
// come from the paragraph properties here.
TEST_F(WordDocs, EmptyCellsKeepTheirRows) {
  const TWordConversion result = word::ConvertWordFile(dir->filePath(QStringLiteral("cells.doc")));
  ASSERT_EQ(result.kind, TWordConversion::Text) << result.error.toStdString();
  // An empty cell still yields its tab, so "A1\t\t" is A1 followed by an empty second cell, and
  // "\tB2\t" is an empty first cell followed by B2.
  EXPECT_EQ(result.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{"Before.", "A1\t\t", "\tB2\t", "A3\tB3\t", "After."}))
      << result.text.toStdString();
}

TEST_F(WordDocs, DamagedDocumentsAreRejectedNotCrashed) {
  const QByteArray good = ReadFile(dir->filePath(QStringLiteral("plain.doc")));
  // Three cut points: 600 bytes, half the file, and 100 bytes short of the end. Any result but Rtf
  // passes, so the check is that truncated input neither crashes nor is taken for RTF.
  for (const qsizetype cut : {qsizetype(600), good.size() / 2, good.size() - 100}) {
    const TWordConversion result = word::ConvertWordBytes(good.left(cut));
    EXPECT_NE(result.kind, TWordConversion::Rtf);
  }
}

TEST(WordImport, RtfInsideADocPassesThroughAndTextIsRejected) {
  const QByteArray rtf = "{\\rtf1\\ansi Hello}";
  // Bytes that begin as RTF come back unchanged in rtf, with the kind set to Rtf.
  const TWordConversion asRtf = word::ConvertWordBytes(rtf);
  EXPECT_EQ(asRtf.kind, TWordConversion::Rtf);
  EXPECT_EQ(asRtf.rtf, rtf);
  // Plain text with no Word structure gives None and a non-empty error.
  const TWordConversion text = word::ConvertWordBytes("Plain text saved as .doc\n");
  EXPECT_EQ(text.kind, TWordConversion::None);
  EXPECT_FALSE(text.error.isEmpty());
}

} // namespace
