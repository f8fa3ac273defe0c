/*
 * Checks ReadRtf against hand-written RTF and against RTF that installed converters produce. A
 * parameterised suite maps small inputs to the raw text they must yield. Single tests then inspect
 * the document itself, mostly through DescribeDocument's one line per block: refusal of non-RTF,
 * hostile input, character and paragraph formats, both list syntaxes, tables and pictures. The
 * last fixture converts a shared HTML sample with an external program and expects the same
 * structure, and it skips when that program is absent.
 */
#include "DocumentDescription.h"
#include "previews/document/core/RtfReader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

using namespace tarnwick::document;
using namespace tarnwick::document::test;

namespace {

QString ReadText(const QByteArray &rtf) {
  QTextDocument doc;
  // Non-fatal, so the text is still compared and shown when the read fails.
  EXPECT_TRUE(ReadRtf(rtf, &doc));
  return RawText(doc);
}

struct TTextCase {
  const char *name;
  QByteArray rtf;
  QString text;
};

class RtfText : public testing::TestWithParam<TTextCase> {};

TEST_P(RtfText, ReadsTheText) { EXPECT_EQ(ReadText(GetParam().rtf), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfText,
    testing::Values(
        TTextCase{"paragraphs", "{\\rtf1 one\\par two\\par\n}", "one\ntwo"},
        TTextCase{"empty_paragraph", "{\\rtf1 a\\par\\par b}", "a\n\nb"},
        TTextCase{"line_and_tab", "{\\rtf1 a\\line b\\tab c}", QString::fromUtf8("a\xE2\x80\xA8" "b\tc")},
        TTextCase{"escapes", "{\\rtf1 \\{x\\}\\\\ a\\~b}", QString::fromUtf8("{x}\\ a\xC2\xA0" "b")},
        TTextCase{"ansi_hex", "{\\rtf1\\ansi caf\\'e9 \\'80}", QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")},
        TTextCase{"ansicpg1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0}", QString::fromUtf8("\xD0\x9F\xD1\x80")},
        TTextCase{"fcharset_per_font",
                  "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}{\\f2\\fcharset128 MS Mincho;}}"
                  "\\f0\\'e9{\\f1\\'e9}{\\f2\\'93\\'fa}}",
                  QString::fromUtf8("\xC3\xA9\xD0\xB9\xE6\x97\xA5")},
        TTextCase{"unicode_uc1", "{\\rtf1 \\u26085?\\u-4064?x}", QString::fromUtf8("\xE6\x97\xA5\xEF\x80\xA0x")},
        TTextCase{"unicode_uc2_skips_hex", "{\\rtf1\\uc2 \\u233\\'65\\'27x}", QString::fromUtf8("\xC3\xA9x")},
        TTextCase{"unicode_uc0", "{\\rtf1\\uc0 \\u233 x}", QString::fromUtf8("\xC3\xA9x")},
        TTextCase{"unicode_surrogates", "{\\rtf1 \\u-10179?\\u-8704?}", QString::fromUtf8("\xF0\x9F\x98\x80")},
        TTextCase{"uc_scoped_to_group", "{\\rtf1 {\\uc3 a}\\u233?b}", QString::fromUtf8("a\xC3\xA9" "b")},
        TTextCase{"specials", "{\\rtf1 \\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}",
                  QString::fromUtf8("\xE2\x80\x94\xE2\x80\x93\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2")},
        TTextCase{"skipped_destinations",
                  "{\\rtf1{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red1\\green2\\blue3;}{\\stylesheet{\\s0 Normal;}}"
                  "{\\info{\\title T}}{\\*\\unknown hidden}{\\header head}{\\*\\generator g;}body}",
                  "body"},
        TTextCase{"field_result", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} end}", "link end"},
        TTextCase{"bin_data_skipped", "{\\rtf1 a{\\*\\blob \\bin3 }}{b}c}", "ac"},
        TTextCase{"bin_past_end", "{\\rtf1 a\\bin99999 xyz", "a"},
        TTextCase{"truncated", "{\\rtf1 abc\\par de{\\b f", "abc\ndef"},
        TTextCase{"upr_reads_the_unicode_copy",
                  "{\\rtf1 a{\\upr{\\'3f}{\\*\\ud{\\u26085?}}}b{\\*\\ud c}}", QString::fromUtf8("a\xE6\x97\xA5" "b")},
        TTextCase{"hidden_text", "{\\rtf1 a{\\v hidden}b\\v c\\v0 d\\v e\\plain f}", "abdf"},
        TTextCase{"text_after_end_ignored", "{\\rtf1 a}b", "a"},
        TTextCase{"crlf_in_source", "{\\rtf1 a\r\nb\\\r\nc}", "ab\nc"}),
    [](const testing::TestParamInfo<TTextCase> &info) { return std::string(info.param.name); });

TEST(RtfReader, RefusesWhatIsNotRtf) {
  QTextDocument doc;
  doc.setPlainText(QStringLiteral("kept"));
  QString error;
  // A failed read must report an error and leave the document's existing contents untouched.
  EXPECT_FALSE(ReadRtf("plain text", &doc, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("kept"));
  // Whitespace before the signature is accepted, but a cut-off signature is not.
  EXPECT_TRUE(LooksLikeRtf("\r\n {\\rtf1 x}"));
  EXPECT_FALSE(LooksLikeRtf("{\\rt"));
}

TEST(RtfReader, HostileNestingAndControlWordsDoNotBreakIt) {
  QByteArray deep = "{\\rtf1 a";
  // Two hundred thousand nested groups. The test expects the deeply nested x to be dropped and
  // reading to resume with b once the groups close.
  deep += QByteArray(200000, '{') + "\\b x" + QByteArray(200000, '}') + "b}";
  EXPECT_EQ(ReadText(deep), QStringLiteral("ab"));
  EXPECT_EQ(ReadText("{\\rtf1 \\fs99999999999999 \\u99999999999 \\uc-5 \\'zz \\" + QByteArray(100, 'x') + " y}"),
            QString(QChar(0xFFFD)) + QStringLiteral("zz y"));
}

TEST(RtfReader, CharacterFormats) {
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl;\\red255\\green0\\blue0;"
                      "\\red0\\green0\\blue255;}\\f0\\fs20 n {\\b b}{\\i i}{\\ul u\\ulnone n}{\\strike s}"
                      "{\\f1\\fs32 c}{\\cf1\\highlight2 r}{\\super 2}{\\sub 3}\\b\\i bi\\b0 i\\plain p}",
                      &doc));
  EXPECT_EQ(DescribeDocument(doc),
            QStringLiteral("left | {n } {b}b {i}i {u}u {n} {s}s {cr23} {bi}bi {i}i {p} \n"));
  const QTextBlock block = doc.begin();
  // Keyed by fragment text. This works because each sampled piece of text has its own format and
  // so its own fragment.
  QHash<QString, QTextCharFormat> byText;
  for (auto it = block.begin(); !it.atEnd(); ++it)
    byText.insert(it.fragment().text(), it.fragment().charFormat());
  // \fs counts half-points: \fs20 gives 10 pt and \fs32 gives 16 pt.
  EXPECT_EQ(byText.value(QStringLiteral("n ")).fontPointSize(), 10);
  EXPECT_EQ(byText.value(QStringLiteral("n ")).fontFamilies().toStringList().value(0), QStringLiteral("Arial"));
  EXPECT_EQ(byText.value(QStringLiteral("c")).fontFamilies().toStringList().value(0), QStringLiteral("Courier New"));
  EXPECT_EQ(byText.value(QStringLiteral("c")).fontPointSize(), 16);
  // Colour table entry 0 is the empty default, so \cf1 picks red and \highlight2 picks blue.
  EXPECT_EQ(byText.value(QStringLiteral("r")).foreground().color(), QColor(Qt::red));
  EXPECT_EQ(byText.value(QStringLiteral("r")).background().color(), QColor(Qt::blue));
  EXPECT_EQ(byText.value(QStringLiteral("2")).verticalAlignment(), QTextCharFormat::AlignSuperScript);
  EXPECT_EQ(byText.value(QStringLiteral("3")).verticalAlignment(), QTextCharFormat::AlignSubScript);
  // \plain goes back to the 12 pt default, not the \fs20 set earlier.
  EXPECT_EQ(byText.value(QStringLiteral("p")).fontPointSize(), 12);
}

TEST(RtfReader, FontNamesInTheirOwnCodePage) {
  QTextDocument doc;
  // The font name's hex bytes must be decoded with that font's \fcharset, not with the document's
  // ANSI code page.
  ASSERT_TRUE(ReadRtf("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 \\'82\\'6c\\'82\\'72 Mincho;}}\\f0 x}", &doc));
  QTextCursor c(&doc);
  // A cursor reports the format of the character before it, so position 1 reads the x.
  c.setPosition(1);
  EXPECT_EQ(c.charFormat().fontFamilies().toStringList().value(0),
            QString::fromUtf8("\xEF\xBC\xAD\xEF\xBC\xB3 Mincho"));
}

TEST(RtfReader, ParagraphAlignmentAndIndents) {
  QTextDocument doc;
  // The third paragraph has no \pard, so \qj replaces \qr. The last \pard resets alignment to
  // left.
  ASSERT_TRUE(ReadRtf("{\\rtf1\\pard\\qc c\\par\\pard\\qr r\\par\\qj j\\par\\pard\\li720\\ri360\\fi-360\\sb240\\sa120 i\\par}",
                      &doc));
  EXPECT_EQ(DescribeDocument(doc), QStringLiteral("center | {c} \nright | {r} \njustify | {j} \nleft | {i} \n"));
  const QTextBlockFormat f = doc.lastBlock().blockFormat();
  // Twips become pixels at 15 per pixel: 720 gives 48, 360 gives 24, -360 gives -24, 240 gives 16
  // and 120 gives 8.
  EXPECT_DOUBLE_EQ(f.leftMargin(), 48);
  EXPECT_DOUBLE_EQ(f.rightMargin(), 24);
  EXPECT_DOUBLE_EQ(f.textIndent(), -24);
  EXPECT_DOUBLE_EQ(f.topMargin(), 16);
  EXPECT_DOUBLE_EQ(f.bottomMargin(), 8);
}

TEST(RtfReader, BothBulletStyles) {
  QTextDocument doc;
  // Mixes old-style \pn paragraphs with \ls references into a list table. The \pntext and
  // \listtext groups hold printed markers and must leave no text.
  ASSERT_TRUE(ReadRtf(
      "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}\\listid7}"
      "{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}\\listid8}}"
      "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}{\\listoverride\\listid8\\ls2}}"
      "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-720\\li720 p1\\par"
      "{\\pntext\\f1\\'B7\\tab}p2\\par\\pard plain\\par"
      "\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}n1\\par\\pard\\par"
      "\\pard\\ls1{\\listtext\\'95\\tab}w1\\par{\\listtext\\'95\\tab}w2\\par"
      "\\pard\\ls2{\\listtext 1.\\tab}d1\\par{\\listtext 2.\\tab}d2\\par}",
      &doc));
  // The "plain" paragraph and the empty paragraph after n1 each end the list before them.
  EXPECT_EQ(DescribeDocument(doc),
            QStringLiteral("[bullet] left | {p1} \n[bullet] left | {p2} \nleft | {plain} \n"
                           "[numbered] left | {n1} \nleft | \n"
                           "[bullet] left | {w1} \n[bullet] left | {w2} \n"
                           "[numbered] left | {d1} \n[numbered] left | {d2} \n"));
  QTextBlock b = doc.begin();
  // Consecutive \pn bullet paragraphs must share one QTextList.
  EXPECT_EQ(b.textList(), b.next().textList());
  while (b.text() != QLatin1String("d2"))
    b = b.next();
  // Item numbers count from 0, so 1 shows that d1 and d2 sit in one numbered list.
  EXPECT_EQ(b.textList()->itemNumber(b), 1);
}

TEST(RtfReader, SimpleTable) {
  QTextDocument doc;
  // \cellx values are the right edges of the cells. The second row's first cell holds two
  // paragraphs and its second cell is empty.
  ASSERT_TRUE(ReadRtf("{\\rtf1 before\\par\\trowd\\cellx1440\\cellx2880\\pard\\intbl A1\\cell B1\\cell\\row"
                      "\\trowd\\cellx1440\\cellx2880\\pard\\intbl {\\b A2}\\par x\\cell\\cell\\row\\pard after\\par}",
                      &doc));
  // A \par inside a cell adds a block in the same cell, and an empty cell still gets one block.
  EXPECT_EQ(DescribeDocument(doc),
            QStringLiteral("left | {before} \n[table 0,0] left | {A1} \n[table 0,1] left | {B1} \n"
                           "[table 1,0] left | {A2}b \n[table 1,0] left | {x} \n[table 1,1] left | \n"
                           "left | {after} \n"));
  QTextCursor c(doc.begin().next());
  ASSERT_NE(c.currentTable(), nullptr);
  EXPECT_EQ(c.currentTable()->rows(), 2);
  EXPECT_EQ(c.currentTable()->columns(), 2);
}

QByteArray PngBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data;
}

TEST(RtfReader, PngPictureBecomesADocumentImage) {
  const QByteArray png = PngBytes(4, 2);
  QTextDocument doc;
  // Only the \shppict picture may appear. The \nonshppict alternative adds nothing, and neither
  // does the JPEG whose data is not a valid image.
  ASSERT_TRUE(ReadRtf("{\\rtf1 a{\\*\\shppict{\\pict\\pngblip\\picw4\\pich2\\picwgoal600\\pichgoal300\n" +
                          png.toHex() + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}b"
                          "{\\pict\\pngblip\\picscalex200\\picscaley50 " + png.toHex() + "}"
                          "{\\pict\\jpegblip 0011}c}",
                      &doc));
  // With goals, the size comes from twips: 600 and 300 give 40x20. Without goals, the PNG's 4x2
  // pixels are scaled by percent: 200% and 50% give 8x1.
  EXPECT_EQ(DescribeDocument(doc), QStringLiteral("left | {a} {<image 40x20>}img {b} {<image 8x1>}img {c} \n"));
  QTextCursor c(&doc);
  // Position 2 lies after "a" and the first image character.
  c.setPosition(2);
  const QTextImageFormat image = c.charFormat().toImageFormat();
  const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(image.name()));
  // The resource stored under the format's name must hold the PNG bytes exactly as they were
  // embedded.
  EXPECT_EQ(resource.toByteArray(), png);
}

// Documents written by other programs: each test makes its input with the tool itself.
class RtfFromOtherPrograms : public testing::Test {
protected:
  QTemporaryDir dir;
  void Write(const QString &name, const QByteArray &bytes) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray Read(const QString &name) {
    QFile f(dir.filePath(name));
    // A missing or unreadable file gives an empty array, which the tests treat as the converter
    // having written nothing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

// Every converter gets this same HTML. p.png is written next to it so the img element resolves.
const char kHtml[] =
    "<html><body><p>Plain <b>bold</b> <i>italic</i> caf&eacute; &#x65E5;&#x672C;</p>"
    "<p align=\"center\">Centered</p>"
    "<ul><li>apple</li><li>pear</li></ul><ol><li>first</li><li>second</li></ol>"
    "<table border=\"1\"><tr><td>A1</td><td>B1</td></tr><tr><td>A2</td><td>B2</td></tr></table>"
    "<p>After <img src=\"p.png\" width=\"40\" height=\"20\"> pic</p></body></html>";

// What the HTML sample above must read as, whoever converted it to RTF. Each converter sizes
// and spaces the picture its own way: `picture` is its line as that converter wrote it.
void ExpectSampleStructure(const QString &d, const QString &picture) {
  // Each expected piece is a substring check, so converters may add blocks between the pieces.
  for (const QString &expected :
       {QString::fromUtf8("left | {Plain } {bold}b { } {italic}i { caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC} \n"),
        QStringLiteral("center | {Centered} \n"),
        QStringLiteral("[bullet] left | {apple} \n[bullet] left | {pear} \n"),
        QStringLiteral("[numbered] left | {first} \n[numbered] left | {second} \n"),
        QStringLiteral("[table 0,0] left | {A1} \n[table 0,1] left | {B1} \n"
                       "[table 1,0] left | {A2} \n[table 1,1] left | {B2} \n"),
        picture})
    EXPECT_TRUE(d.contains(expected)) << expected.toStdString() << "\nin\n" << d.toStdString();
}

TEST_F(RtfFromOtherPrograms, LibreOffice) {
  if (!HasTool(QStringLiteral("soffice")))
    GTEST_SKIP() << "LibreOffice is not installed";
  Write(QStringLiteral("t.html"), kHtml);
  Write(QStringLiteral("p.png"), PngBytes(4, 2));
  // The result of the run is ignored, and success is judged by whether t.rtf appears. "rtf:Rich
  // Text Format" picks the export filter.
  RunTool(QStringLiteral("soffice"),
          {SofficeProfile(),
           QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("rtf:Rich Text Format"),
           QStringLiteral("--outdir"), dir.path(), dir.filePath(QStringLiteral("t.html"))});
  const QByteArray rtf = Read(QStringLiteral("t.rtf"));
  ASSERT_FALSE(rtf.isEmpty()) << "LibreOffice wrote no RTF";
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(rtf, &doc));
  ExpectSampleStructure(DescribeDocument(doc), QStringLiteral("{After } {<image 40x20>}img { pic}"));
}

TEST_F(RtfFromOtherPrograms, Pandoc) {
  if (!HasTool(QStringLiteral("pandoc")))
    GTEST_SKIP() << "pandoc is not installed";
  Write(QStringLiteral("t.md"), "Hello **bold** and *italic* caf\xC3\xA9 \xE2\x98\x83.\n\n"
                                "| A | B |\n|---|---|\n| 1 | 2 |\n\nEnd\n");
  // pandoc writes RTF to standard output. The whole description must match exactly, including the
  // empty block before End.
  const QByteArray rtf = RunTool(QStringLiteral("pandoc"), {QStringLiteral("-s"), QStringLiteral("-t"),
                                                            QStringLiteral("rtf"), dir.filePath(QStringLiteral("t.md"))});
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(rtf, &doc));
  EXPECT_EQ(DescribeDocument(doc),
            QString::fromUtf8("left | {Hello } {bold}b { and } {italic}i { caf\xC3\xA9 \xE2\x98\x83.} \n"
                              "[table 0,0] left | {A} \n[table 0,1] left | {B} \n"
                              "[table 1,0] left | {1} \n[table 1,1] left | {2} \n"
                              "left | \nleft | {End} \n"));
}

TEST_F(RtfFromOtherPrograms, AbiWord) {
  if (!HasTool(QStringLiteral("abiword")))
    GTEST_SKIP() << "AbiWord is not installed";
  Write(QStringLiteral("t.html"), kHtml);
  Write(QStringLiteral("p.png"), PngBytes(4, 2));
  // AbiWord writes t.rtf beside the input, which is where Read looks for it.
  RunTool(QStringLiteral("abiword"), {QStringLiteral("--to=rtf"), dir.filePath(QStringLiteral("t.html"))});
  const QByteArray rtf = Read(QStringLiteral("t.rtf"));
  ASSERT_FALSE(rtf.isEmpty()) << "AbiWord wrote no RTF";
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(rtf, &doc));
  // AbiWord takes the 40 pixels at 72 per inch (800 twips) and drops the space after the picture.
  ExpectSampleStructure(DescribeDocument(doc), QStringLiteral("{After } {<image 53x27>}img {pic}"));
}

} // namespace
