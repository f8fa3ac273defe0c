// Pagination and page painting, checked on real PDF files with poppler-utils.

#include "previews/print/core/PageSource.h"

#include "PdfOracle.h"
#include "TestSupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPageSize>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <climits>

#include <gtest/gtest.h>

using namespace tarnwick::print;
using tarnwick::test::PdfPages;
using tarnwick::test::PdfText;

namespace {

// A4 in the logical units PaperLogicalSize returns; body rectangles and image sizes below are
// compared against it.
const QSizeF kA4 = PaperLogicalSize(QPageSize(QPageSize::A4));

QStringList NumberedLines(int count) {
  QStringList lines;
  for (int i = 1; i <= count; ++i)
    lines << QStringLiteral("Line %1 text").arg(i, 5, 10, QLatin1Char('0'));
  return lines;
}

// A4 paper with the given margins, or default-constructed TPageMargins when none are passed.
TPageFormat A4(TPageMargins margins = {}) {
  TPageFormat format;
  format.Paper = kA4;
  format.Margins = margins;
  return format;
}

// Fixture for tests that write a PDF. It skips the test when the tools are absent and points pdf
// at a file inside a temporary directory that is deleted along with the fixture.
class PdfTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!tarnwick::test::HavePoppler())
      GTEST_SKIP() << "poppler-utils missing";
    pdf = dir.filePath(QStringLiteral("out.pdf"));
  }
  QTemporaryDir dir;
  QString pdf;
};

} // namespace

// ParseMargin accepts surrounding spaces and negative numbers. It refuses fractions, units, empty
// text and values too large for int. The negative value passing here is refused later by
// MarginsUsable.
TEST(PrintMargins, WholeNumbersOnly) {
  const struct {
    const char *text;
    bool ok;
    int value;
  } cases[] = {{"2", true, 2}, {" 3 ", true, 3}, {"0", true, 0}, {"-1", true, -1}, {"ab", false, 0},
               {"1.5", false, 0}, {"", false, 0}, {"2cm", false, 0}, {"99999999999", false, 0}};
  for (const auto &c : cases) {
    int value = 0;
    EXPECT_EQ(ParseMargin(QString::fromLatin1(c.text), &value), c.ok) << c.text;
    // The value is compared only on success; what ParseMargin leaves in it after a refusal is not
    // checked.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(PrintMargins, RefusedWhenNoPrintableAreaIsLeft) {
  // A4 is 21 x 29.7 cm; at least 1 cm of body must remain each way.
  const struct {
    TPageMargins margins;
    bool usable;
  } cases[] = {{{2, 2, 2, 2}, true},         {{0, 0, 0, 0}, true},          {{14, 2, 2, 14}, true},
               {{15, 2, 2, 14}, false},      {{2, 10, 10, 2}, true},        {{2, 11, 10, 2}, false},
               {{-1, 2, 2, 2}, false},       {{2, 2, -5, 2}, false},        {{INT_MAX, 0, 0, INT_MAX}, false},
               {{0, INT_MAX, INT_MAX, 0}, false}};
  // Read the fields in the order the failure message prints them: Top, Left, Right, Bottom.
  // {14,2,2,14} leaves 29.7 - 28 = 1.7 cm of height, while {15,2,2,14} leaves 0.7 cm, under the
  // minimum. {2,10,10,2} leaves exactly 1 cm of width; {2,11,10,2} leaves none. The INT_MAX pairs
  // must be refused even though their sum overflows int.
  for (const auto &c : cases) {
    const TPageMargins &m = c.margins;
    EXPECT_EQ(MarginsUsable(m, kA4), c.usable) << m.Top << " " << m.Left << " " << m.Right << " " << m.Bottom;
    // Each usable set must also give a positive body height and let a one-line document paginate.
    // MarginsUsable therefore never approves margins the layout then rejects.
    if (c.usable) {
      TTextLinePages pages({QStringLiteral("x")}, A4(m));
      EXPECT_GT(A4(m).Body().height(), 0);
      EXPECT_TRUE(pages.Paginate());
    }
  }
}

// Only \n ends a line, and a \r just before it is dropped, while a lone \r stays in the text. One
// final \n adds no empty row, but a doubled one does. Empty input yields no rows, and bytes are
// decoded as UTF-8.
TEST(PrintTextLines, SplitAtLineFeeds) {
  EXPECT_EQ(TextLinesFromUtf8("a\r\nb\n\nc"), QStringList({"a", "b", "", "c"}));
  EXPECT_EQ(TextLinesFromUtf8("x\n"), QStringList({"x"}));
  EXPECT_EQ(TextLinesFromUtf8("x\n\n"), QStringList({"x", ""}));
  EXPECT_EQ(TextLinesFromUtf8("a\rb"), QStringList({"a\rb"}));
  EXPECT_EQ(TextLinesFromUtf8("\xc3\xa9t\xc3\xa9\n\xe2\x82\xac"), QStringList({QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u20ac")}));
  EXPECT_TRUE(TextLinesFromUtf8("").isEmpty());
}

namespace {

// Bounding box of every pixel darker than mid-grey (qGray below 128), grown one pixel at a time by
// rectangle union. It stays a null rectangle on a blank image.
QRect InkRect(const QImage &image) {
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128)
        ink |= QRect(x, y, 1, 1);
  return ink;
}

// An RGB32 image at the paper's logical size, rounded to whole pixels and filled white, so that
// InkRect sees only what is drawn.
QImage WhitePage(const QSizeF &paper) {
  QImage image(paper.toSize(), QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

} // namespace

// Compares PaintPage's output for one line with a plain drawText of the same string. The reference
// uses the device-adapted default font at the body's top-left. The ink boxes must agree within a
// pixel or two, so printed text is shaped as it is on screen.
TEST(PrintTextLines, OnScreenLikeShapedText) {
  const QString text = QStringLiteral("Mgjy|Hx 123");
  TTextLinePages pages({text}, A4());
  // A header and footer would add ink outside the body and spoil the ink-box comparison.
  pages.HeaderFooter.Enabled = false;
  ASSERT_TRUE(pages.Paginate());
  QImage drawn = WhitePage(kA4), shaped = WhitePage(kA4);
  {
    QPainter painter(&drawn);
    pages.PaintPage(painter, 0);
  }
  {
    QPainter painter(&shaped);
    const QFont font = FontForDevice(TTextLinePages::DefaultFont(), &shaped);
    painter.setFont(font);
    // drawText places the baseline at the given point, so the ascent is added to bring the top of
    // the line to the body's top edge.
    painter.drawText(A4().Body().topLeft() + QPointF(0, QFontMetricsF(font, &shaped).ascent()), text);
  }
  const QRect a = InkRect(drawn), b = InkRect(shaped);
  // An empty reference box would make the comparisons below meaningless, so the test stops here.
  ASSERT_FALSE(b.isEmpty());
  EXPECT_NEAR(a.left(), b.left(), 1);
  EXPECT_NEAR(a.top(), b.top(), 1);
  EXPECT_NEAR(a.width(), b.width(), 2);
  EXPECT_NEAR(a.height(), b.height(), 1);
}

// Prints 250 numbered lines over at least three pages, then reads each page back. Every page must
// have the header first, the footer last and body rows between.
TEST_F(PdfTest, TextLinesCarryHeaderFooterAndEveryLine) {
  QStringList lines = NumberedLines(250);
  // Index 9 is skipped in the ordered search below because wrapping splits it over rows. It is
  // checked separately with whitespace removed.
  lines[9] = QString(300, QLatin1Char('w')) + QStringLiteral("END"); // wraps
  TTextLinePages pages(lines, A4());
  pages.HeaderFooter = {QStringLiteral("TitleText"), QStringLiteral("/tmp/printed-name.txt"), QDate(2024, 3, 5)};
  ASSERT_TRUE(pages.Paginate());
  ASSERT_GE(pages.PageCount(), 3);
  QString error;
  ASSERT_TRUE(PrintToPdf(pages, pdf, QStringLiteral("t"), &error)) << error.toStdString();
  EXPECT_EQ(PdfPages(pdf), pages.PageCount());
  // The footer date follows the current locale's short format, so the expected text is built the
  // same way rather than written out.
  const QString date = QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat);
  QString all;
  for (int p = 1; p <= pages.PageCount(); ++p) {
    const QString text = PdfText(pdf, p);
    QStringList rows = text.split(QLatin1Char('\n'));
    rows.removeIf([](const QString &row) { return row.trimmed().isEmpty(); }); // pdftotext ends pages with \f
    ASSERT_GE(rows.size(), 3) << p;
    // Header first, footer last, body between.
    EXPECT_TRUE(rows.first().contains(QStringLiteral("TitleText"))) << rows.first().toStdString();
    EXPECT_TRUE(rows.first().contains(QStringLiteral("/tmp/printed-name.txt")));
    EXPECT_TRUE(rows.last().contains(date)) << rows.last().toStdString();
    // The footer ends with "Page N", where N is the PDF page number counted from 1.
    EXPECT_TRUE(rows.last().trimmed().endsWith(QStringLiteral("Page ") + QString::number(p))) << rows.last().toStdString();
    // Drops the header and footer rows and appends only the body rows, so the ordered search sees
    // body text alone.
    all += rows.mid(1, rows.size() - 2).join(QLatin1Char('\n')) + QLatin1Char('\n');
  }
  // Every line once, in order; the long one whole across its wrapped rows.
  qsizetype from = 0;
  for (int i = 0; i < lines.size(); ++i) {
    if (i == 9)
      continue;
    // Each search starts just past the previous hit, so the lines must appear in order. A missing
    // line, or one printed before its predecessor, fails here.
    const qsizetype at = all.indexOf(lines[i], from);
    ASSERT_GE(at, 0) << lines[i].toStdString();
    from = at + 1;
  }
  QString joined = all;
  // Wrapping spreads the 303-character line over several rows; removing all whitespace joins it
  // again so it can be found whole.
  joined.remove(QRegularExpression(QStringLiteral("\\s")));
  EXPECT_TRUE(joined.contains(QString(300, QLatin1Char('w')) + QStringLiteral("END")));
}

// Accented and Greek characters must come back unchanged from the PDF text. For the tab row, only
// the words on each side of the tab are required, not the tab itself.
TEST_F(PdfTest, TextLinesBeyondAsciiPrintWhole) {
  const QStringList lines = {QStringLiteral("plain ascii row"), QStringLiteral("caf\u00e9 na\u00efve \u03b1\u03b2\u03b3"),
                             QStringLiteral("tab\there")};
  TTextLinePages pages(lines, A4());
  pages.HeaderFooter.Enabled = false;
  ASSERT_TRUE(pages.Paginate());
  QString error;
  ASSERT_TRUE(PrintToPdf(pages, pdf, QStringLiteral("t"), &error)) << error.toStdString();
  const QString text = PdfText(pdf, 1);
  EXPECT_TRUE(text.contains(lines[0])) << text.toStdString();
  EXPECT_TRUE(text.contains(lines[1])) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("tab"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("here"))) << text.toStdString();
}

// A 12 pt serif document of one heading and 121 paragraphs, paged with a title and file name set.
// It must keep its text, with the header, heading and footer on page 1 and the last paragraph
// somewhere in the PDF.
TEST_F(PdfTest, RichDocumentKeepsItsFontSizeOnPaper) {
  QTextDocument doc;
  QFont font(QStringLiteral("Liberation Serif"));
  font.setPointSize(12);
  doc.setDefaultFont(font);
  QString html = QStringLiteral("<h1>Heading</h1><p><b>Bold</b> words and plain ones.</p>");
  for (int i = 0; i < 120; ++i)
    html += QStringLiteral("<p>Paragraph number %1 of the document.</p>").arg(i);
  doc.setHtml(html);
  TTextDocumentPages pages(doc, A4());
  pages.HeaderFooter.Title = QStringLiteral("DocTitle");
  pages.HeaderFooter.FileName = QStringLiteral("doc.html");
  ASSERT_TRUE(pages.Paginate());
  ASSERT_GE(pages.PageCount(), 2);
  ASSERT_TRUE(PrintToPdf(pages, pdf, QStringLiteral("t"), nullptr));
  EXPECT_EQ(PdfPages(pdf), pages.PageCount());
  const QString first = PdfText(pdf, 1);
  for (const char *text : {"DocTitle", "doc.html", "Heading", "Bold words and plain ones.", "Page 1"})
    EXPECT_TRUE(first.contains(QString::fromLatin1(text))) << text;
  EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Paragraph number 119 of the document.")));
  // 12 pt text measures about 12 pt on paper (not scaled by the printer's resolution).
  const QList<double> heights = tarnwick::test::WordHeights(pdf, QStringLiteral("Paragraph"));
  ASSERT_FALSE(heights.isEmpty());
  // The bounds around 12 are loose because a word box is not exactly the point size. A size
  // multiplied by a device resolution factor would still fall far outside them.
  EXPECT_GT(heights.first(), 9.0);
  EXPECT_LT(heights.first(), 18.0);
}

TEST_F(PdfTest, PageRangePrintsOnlyThosePages) {
  TTextLinePages pages(NumberedLines(400), A4());
  ASSERT_TRUE(pages.Paginate());
  ASSERT_GE(pages.PageCount(), 5);
  // The trailing 2 and 3 act as the first and last page to print, 1-based, as the footers checked
  // next show.
  ASSERT_TRUE(PrintToPdf(pages, pdf, QStringLiteral("t"), nullptr, 2, 3));
  ASSERT_EQ(PdfPages(pdf), 2);
  EXPECT_TRUE(PdfText(pdf, 1).contains(QStringLiteral("Page 2")));
  EXPECT_TRUE(PdfText(pdf, 2).contains(QStringLiteral("Page 3")));
  EXPECT_FALSE(PdfText(pdf).contains(QStringLiteral("Line 00001 ")));
  // The default text font must also land near its point size on paper, 7 to 15 points per word
  // box.
  const QList<double> heights = tarnwick::test::WordHeights(pdf, QStringLiteral("text"));
  ASSERT_FALSE(heights.isEmpty());
  EXPECT_GT(heights.first(), 7.0);
  EXPECT_LT(heights.first(), 15.0);
}

// Both ways a print can fail must return false and fill in an error text.
TEST_F(PdfTest, FailedOrCancelledPrintKeepsTheOldFile) {
  tarnwick::test::WriteFile(pdf, "old bytes");
  TTextLinePages pages(NumberedLines(400), A4());
  ASSERT_TRUE(pages.Paginate());
  QString error;
  // The callback answers true only for page 1. The test expects the job to stop before completing,
  // and the existing file must keep its old bytes.
  EXPECT_FALSE(PrintToPdf(pages, pdf, QStringLiteral("t"), &error, 1, 99, [](int page) { return page < 2; }));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(tarnwick::test::ReadFile(pdf), QByteArray("old bytes"));
  error.clear();
  // A destination inside a directory that does not exist must fail with an error text.
  EXPECT_FALSE(PrintToPdf(pages, dir.filePath(QStringLiteral("missing/x.pdf")), QStringLiteral("t"), &error));
  EXPECT_FALSE(error.isEmpty());
}

// Images are placed at the body's top-left at pixel size when they fit. Otherwise they are scaled
// down with their aspect ratio kept, to the side that binds. 4000x1000 is width-bound: body width
// by a quarter of it. 100x5000 is height-bound: a fiftieth of the body height by the full height.
TEST(PrintImage, NaturalSizeShrunkToTheBody) {
  const QRectF body = A4().Body();
  const struct {
    QSize image;
    QSizeF expected;
  } cases[] = {{{200, 100}, {200, 100}},
               {{4000, 1000}, {body.width(), body.width() / 4}},
               {{100, 5000}, {body.height() / 50, body.height()}}};
  for (const auto &c : cases) {
    QImage image(c.image, QImage::Format_RGB32);
    image.fill(Qt::red);
    TImagePages pages(image, A4());
    // Each case is a single page, and PageCount is read without calling Paginate.
    EXPECT_EQ(pages.PageCount(), 1);
    const QRectF rect = pages.ImageRect();
    EXPECT_NEAR(rect.width(), c.expected.width(), 0.5);
    EXPECT_NEAR(rect.height(), c.expected.height(), 0.5);
    EXPECT_EQ(rect.topLeft(), body.topLeft());
  }
}
