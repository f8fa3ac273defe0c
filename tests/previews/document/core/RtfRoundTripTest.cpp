/*
 * Checks that WriteRtf output reads back through ReadRtf as the same document, and that other
 * programs understand it. BuildSample uses QTextCursor to fill a document with formatted text,
 * aligned paragraphs, bullet and numbered lists, a table and an image. The first test writes that
 * sample, reads it back, compares DescribeDocument and RawText, and then checks that rewriting
 * settles. Further tests follow nested list levels, character and paragraph formats and page
 * breaks, and the last fixture passes the sample to pandoc and LibreOffice when they are
 * installed.
 */
#include "DocumentDescription.h"
#include "previews/document/core/RtfReader.h"
#include "previews/document/core/RtfWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

using namespace tarnwick::document;
using namespace tarnwick::document::test;

namespace {

// A 6x3 solid blue PNG. BuildSample shows it at 60x30, a size different from its pixels.
QByteArray Png() {
  QImage image(6, 3, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data;
}

// A document holding every feature the writer covers, built through the editing API.
void BuildSample(QTextDocument *doc) {
  QTextCursor c(doc);
  QTextCharFormat plain, bold, italic, under;
  bold.setFontWeight(QFont::Bold);
  italic.setFontItalic(true);
  under.setFontUnderline(true);
  c.insertText(QStringLiteral("Plain "), plain);
  c.insertText(QStringLiteral("bold"), bold);
  c.insertText(QStringLiteral(" "), plain);
  c.insertText(QStringLiteral("italic"), italic);
  c.insertText(QStringLiteral(" "), plain);
  c.insertText(QStringLiteral("under"), under);
  // Text the writer must escape: braces, a backslash, a tab and non-ASCII characters.
  c.insertText(QString::fromUtf8(" caf\xC3\xA9\xC2\xA0\xE2\x82\xAC \xE6\x97\xA5\xF0\x9F\x98\x80 {x}\\y\tz"), plain);
  QTextBlockFormat center;
  center.setAlignment(Qt::AlignHCenter);
  c.insertBlock(center);
  c.insertText(QStringLiteral("Centered"), plain);
  QTextBlockFormat right;
  right.setAlignment(Qt::AlignRight);
  c.insertBlock(right);
  c.insertText(QStringLiteral("Right"), plain);
  // A fresh block format leaves the previous alignment behind. createList then turns the current
  // block into the list's first item.
  c.insertBlock(QTextBlockFormat());
  c.insertText(QStringLiteral("apple"), plain);
  QTextList *bullets = c.createList(QTextListFormat::ListDisc);
  // insertBlock() without a format keeps the current list, so "pear" joins the bullets.
  c.insertBlock();
  c.insertText(QStringLiteral("pear"), plain);
  c.insertBlock(QTextBlockFormat());
  c.insertText(QStringLiteral("first"), plain);
  c.createList(QTextListFormat::ListDecimal);
  c.insertBlock();
  c.insertText(QStringLiteral("second"), plain);
  c.insertBlock(QTextBlockFormat());
  // Makes sure the "Table:" paragraph sits outside the bullet list.
  bullets->remove(c.block());
  c.insertText(QStringLiteral("Table:"), plain);
  QTextTable *table = c.insertTable(2, 2);
  const char *cells[] = {"A1", "B1", "A2", "B2"};
  for (int i = 0; i < 4; ++i)
    table->cellAt(i / 2, i % 2).firstCursorPosition().insertText(QString::fromLatin1(cells[i]));
  c = table->lastCursorPosition();
  // Moves to the block that follows the table.
  c.movePosition(QTextCursor::NextBlock);
  c.insertText(QStringLiteral("Picture "), plain);
  // The resource must be added under the same name that the image format refers to.
  doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic")), Png());
  QTextImageFormat image;
  image.setName(QStringLiteral("pic"));
  image.setWidth(60);
  image.setHeight(30);
  c.insertImage(image);
  c.insertText(QStringLiteral(" end"), plain);
}

TEST(RtfRoundTrip, OurOutputReadsBackToTheSameDocument) {
  QTextDocument original;
  BuildSample(&original);
  const QByteArray rtf = WriteRtf(original);
  for (const char c : rtf)
    ASSERT_LT(uchar(c), 0x80) << "RTF output is 7-bit";
  QTextDocument back;
  ASSERT_TRUE(ReadRtf(rtf, &back));
  EXPECT_EQ(DescribeDocument(back), DescribeDocument(original));
  EXPECT_EQ(RawText(back), RawText(original));
  // The writer is stable on what the reader makes of its output.
  const QByteArray again = WriteRtf(back);
  QTextDocument third;
  ASSERT_TRUE(ReadRtf(again, &third));
  // Compared as std::string so that a mismatch prints both RTF texts.
  EXPECT_EQ(WriteRtf(third).toStdString(), again.toStdString());
}

TEST(RtfRoundTrip, NestedListsKeepTheirLevels) {
  QTextDocument original;
  QTextCursor c(&original);
  c.insertText(QStringLiteral("one"));
  QTextListFormat outer;
  outer.setStyle(QTextListFormat::ListDecimal);
  outer.setIndent(1);
  QTextList *top = c.createList(outer);
  c.insertBlock();
  c.insertText(QStringLiteral("inner"));
  QTextListFormat inner;
  inner.setStyle(QTextListFormat::ListLowerAlpha);
  inner.setIndent(2);
  c.createList(inner);
  c.insertBlock();
  c.insertText(QStringLiteral("two"));
  // Puts "two" back into the outer list after the inner one, so it becomes that list's second
  // item.
  top->add(c.block());
  QTextDocument back;
  ASSERT_TRUE(ReadRtf(WriteRtf(original), &back));
  QStringList levels;
  // Each block becomes text:indent:style:item number, with 0, 0 and -1 for blocks outside any
  // list.
  for (QTextBlock b = back.begin(); b.isValid(); b = b.next())
    levels << QStringLiteral("%1:%2:%3:%4")
                  .arg(b.text())
                  .arg(b.textList() ? b.textList()->format().indent() : 0)
                  .arg(b.textList() ? int(b.textList()->format().style()) : 0)
                  .arg(b.textList() ? b.textList()->itemNumber(b) : -1);
  // The inner list must keep indent 2 and its own style, and "two" must be item 1 of the outer
  // list.
  EXPECT_EQ(levels.join(QLatin1Char(' ')).toStdString(),
            QStringLiteral("one:1:%1:0 inner:2:%2:0 two:1:%1:1")
                .arg(int(QTextListFormat::ListDecimal))
                .arg(int(QTextListFormat::ListLowerAlpha))
                .toStdString());
}

TEST(RtfRoundTrip, CharacterFormatsSurvive) {
  QTextDocument original;
  ASSERT_TRUE(ReadRtf("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl;\\red255\\green0\\blue0;}"
                      "\\f0\\fs20 a{\\f1\\fs36\\cf1 b}{\\highlight1\\strike c}{\\super d}{\\sub e}"
                      "\\par\\pard\\li720\\ri360\\fi-360\\sb240\\sa120\\qj f\\par}",
                      &original));
  QTextDocument back;
  ASSERT_TRUE(ReadRtf(WriteRtf(original), &back));
  QTextCursor a(&original), b(&back);
  for (int pos = 1; pos <= 6; ++pos) {
    a.setPosition(pos);
    b.setPosition(pos);
    const QTextCharFormat fa = a.charFormat(), fb = b.charFormat();
    EXPECT_EQ(fb.fontFamilies(), fa.fontFamilies()) << pos;
    EXPECT_EQ(fb.fontPointSize(), fa.fontPointSize()) << pos;
    EXPECT_EQ(fb.foreground(), fa.foreground()) << pos;
    EXPECT_EQ(fb.background(), fa.background()) << pos;
    EXPECT_EQ(fb.fontStrikeOut(), fa.fontStrikeOut()) << pos;
    EXPECT_EQ(fb.verticalAlignment(), fa.verticalAlignment()) << pos;
  }
  // Covers the indents, spacing and justify alignment of the last paragraph.
  EXPECT_EQ(back.lastBlock().blockFormat(), original.lastBlock().blockFormat());
}

TEST(RtfRoundTrip, PageBreaks) {
  QTextDocument original;
  // \page ends a paragraph and puts a break before "two", and \pagebb asks for one before "three".
  // "four" has no break.
  ASSERT_TRUE(ReadRtf("{\\rtf1 one\\page two\\par\\pard\\pagebb three\\par\\pard four}", &original));
  QStringList breaks;
  QTextDocument back;
  ASSERT_TRUE(ReadRtf(WriteRtf(original), &back));
  for (const QTextDocument *doc : {&original, &back})
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
      if (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        breaks << b.text();
  // The original's breaks come first and the read-back breaks follow, so each name appears twice.
  EXPECT_EQ(breaks, QStringList({QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("two"),
                                 QStringLiteral("three")}));
}

class RtfOutputInOtherPrograms : public testing::Test {
protected:
  QTemporaryDir dir;
  QString WriteSample() {
    QTextDocument doc;
    BuildSample(&doc);
    const QString path = dir.filePath(QStringLiteral("ours.rtf"));
    QFile f(path);
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a helper that returns a
    // value.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(WriteRtf(doc));
    return path;
  }
};

TEST_F(RtfOutputInOtherPrograms, PandocSeesTheStructure) {
  if (!HasTool(QStringLiteral("pandoc")))
    GTEST_SKIP() << "pandoc is not installed";
  const QByteArray native = RunTool(QStringLiteral("pandoc"),
                                    {QStringLiteral("-f"), QStringLiteral("rtf"), QStringLiteral("-t"),
                                     QStringLiteral("native"), WriteSample()});
  ASSERT_FALSE(native.isEmpty());
  // simplified() collapses whitespace, so the expected fragments match however pandoc wraps its
  // lines.
  const QString n = QString::fromUtf8(native).simplified();
  // The fragments use pandoc's native notation, where non-ASCII characters appear as decimal
  // escapes and backslashes are doubled.
  for (const char *expected :
       {"Strong [ Str \"bold\" ]", "Emph [ Str \"italic\" ]", "Underline [ Str \"under\" ]",
        "Str \"caf\\233\\160\\8364\"", "Str \"\\26085",
        "BulletList [ [ Para [ Str \"apple\" ] ] , [ Para [ Str \"pear\" ] ] ]",
        "OrderedList ( 1 , Decimal , Period ) [ [ Para [ Str \"first\" ] ] , [ Para [ Str \"second\" ] ] ]",
        "Row ( \"\" , [] , [] ) [ Cell ( \"\" , [] , [] ) AlignDefault (RowSpan 1) (ColSpan 1) [ Para [ Str \"A1\" ] ] , "
        "Cell ( \"\" , [] , [] ) AlignDefault (RowSpan 1) (ColSpan 1) [ Para [ Str \"B1\" ] ] ]",
        "[ Para [ Str \"B2\" ] ]", "Image", "{x}\\\\y"})
    EXPECT_TRUE(n.contains(QLatin1String(expected))) << expected << "\n" << n.toStdString();
}

TEST_F(RtfOutputInOtherPrograms, LibreOfficeReadsIt) {
  if (!HasTool(QStringLiteral("soffice")))
    GTEST_SKIP() << "LibreOffice is not installed";
  const QString path = WriteSample();
  RunTool(QStringLiteral("soffice"),
          {SofficeProfile(),
           QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("html"),
           QStringLiteral("--outdir"), dir.path(), path});
  // LibreOffice names its output after the input, so ours.rtf becomes ours.html.
  QFile f(dir.filePath(QStringLiteral("ours.html")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "LibreOffice wrote no HTML";
  const QString html = QString::fromUtf8(f.readAll()).simplified();
  for (const char *expected : {"<b>bold</b>", "<i>italic</i>", "<u>under</u>", "<ul>", "<ol>",
                               "<table", "A1", "B2", "<img"})
    EXPECT_TRUE(html.contains(QLatin1String(expected))) << expected << "\n" << html.toStdString();
  EXPECT_TRUE(html.contains(QString::fromUtf8("caf\xC3\xA9")));
}

TEST_F(RtfOutputInOtherPrograms, LibreOfficeDocumentEditedHereReopensWithTheEdit) {
  if (!HasTool(QStringLiteral("soffice")))
    GTEST_SKIP() << "LibreOffice is not installed";
  // One profile serves both conversions.
  const QString profile = SofficeProfile();
  const QString source = dir.filePath(QStringLiteral("letter.txt"));
  QFile text(source);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("Dear reader,\nthe first line stays.\nThe last line too.\n");
  text.close();
  RunTool(QStringLiteral("soffice"), {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                      QStringLiteral("rtf"), QStringLiteral("--outdir"), dir.path(), source});
  QFile rtf(dir.filePath(QStringLiteral("letter.rtf")));
  ASSERT_TRUE(rtf.open(QIODevice::ReadOnly)) << "LibreOffice wrote no RTF";
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(rtf.readAll(), &doc));
  rtf.close();
  // find selects "first line", and insertText replaces the selection, which gives "the edited ...
  // line stays".
  QTextCursor c = doc.find(QStringLiteral("first line"));
  ASSERT_FALSE(c.isNull());
  c.insertText(QString::fromUtf8("edited \xC3\xA9 line"));
  const QString edited = dir.filePath(QStringLiteral("edited.rtf"));
  QFile out(edited);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(WriteRtf(doc));
  out.close();
  RunTool(QStringLiteral("soffice"), {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                      QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"),
                                      dir.path(), edited});
  QFile back(dir.filePath(QStringLiteral("edited.txt")));
  ASSERT_TRUE(back.open(QIODevice::ReadOnly)) << "LibreOffice could not read our RTF";
  QString result = QString::fromUtf8(back.readAll());
  // The byte order mark and CRLF line ends are removed so the comparison sees only the text.
  result.remove(QChar(0xFEFF)).replace(QLatin1String("\r\n"), QLatin1String("\n"));
  EXPECT_EQ(result.trimmed(),
            QString::fromUtf8("Dear reader,\nthe edited \xC3\xA9 line stays.\nThe last line too."));
}

} // namespace
