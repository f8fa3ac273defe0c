// The print preview window, its dialogs and the printing functions, driven offscreen.

#include "previews/hex/HexEditorForm.h"
#include "previews/print/PrintDialogs.h"
#include "previews/print/PrintPreviewForm.h"
#include "previews/print/Printing.h"
#include "previews/print/PrintingViewer.h"
#include "previews/print/core/PageSource.h"

#include "PdfOracle.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarnwick::print;

namespace {

// Replaces the global print prompts for one test. Errors are collected instead of shown, and no
// printer is reported, so printing goes to a PDF. The PDF name comes from pdf, where empty acts as
// cancelled, and the go-to-page dialog answers goToAnswer. The destructor puts the saved prompts
// back, so each test creates its own instance before anything prompts.
struct Prompts {
  // Members are initialised before the constructor body runs, so the original prompts are captured
  // before being overwritten and can be restored.
  TPrintPrompts old = PrintPrompts();
  QStringList errors;
  QString pdf;
  int goToAnswer = 0;
  Prompts() {
    TPrintPrompts &p = PrintPrompts();
    p.Error = [this](QWidget *, const QString &t) { errors << t; };
    p.HasPrinter = [] { return false; };
    p.PdfFileName = [this](QWidget *, const QString &) { return pdf; };
    // goToAnswer is a 1-based page number, with 0 meaning cancel: answer 2 shows "Page 2 of 4".
    p.GoToPage = [this](QWidget *, int, int) { return goToAnswer; };
  }
  ~Prompts() { PrintPrompts() = old; }
};

// A4 paper with default-constructed margins.
TPageFormat A4() {
  TPageFormat format;
  format.Paper = PaperLogicalSize(QPageSize(QPageSize::A4));
  return format;
}

// Paginates before returning, so PageCount is ready; 200 such lines make 4 A4 pages in
// NavigatesPages.
std::unique_ptr<TTextLinePages> LinePages(int lines) {
  QStringList text;
  for (int i = 0; i < lines; ++i)
    text << QStringLiteral("line %1").arg(i);
  auto pages = std::make_unique<TTextLinePages>(text, A4());
  pages->Paginate();
  return pages;
}

// Looks up a tool button by object name. When it is absent, the failure output names the missing
// button.
QToolButton *Button(QWidget *form, const char *name) {
  auto *b = form->findChild<QToolButton *>(QString::fromLatin1(name));
  EXPECT_NE(b, nullptr) << name;
  return b;
}

// The expected enabled state of the five navigation buttons, in the order ExpectNavigation checks
// them.
struct Nav {
  bool first, prev, next, last, go;
};

void ExpectNavigation(QWidget *form, const Nav &n) {
  EXPECT_EQ(Button(form, "FirstPageBtn")->isEnabled(), n.first);
  EXPECT_EQ(Button(form, "PrevPageBtn")->isEnabled(), n.prev);
  EXPECT_EQ(Button(form, "NextPageBtn")->isEnabled(), n.next);
  EXPECT_EQ(Button(form, "LastPageBtn")->isEnabled(), n.last);
  EXPECT_EQ(Button(form, "Gopage")->isEnabled(), n.go);
}

} // namespace

// Walks a four-page preview with every navigation button. First and previous are off on page 1,
// next and last on the final page. CurrentPage is 0-based, while PageText is 1-based.
TEST(PrintPreview, NavigatesPages) {
  Prompts prompts;
  auto pages = LinePages(200);
  ASSERT_EQ(pages->PageCount(), 4);
  TPreviewForm form(nullptr, *pages, QStringLiteral("file.txt"));
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Preview - file.txt"));
  EXPECT_EQ(form.PageText(), QStringLiteral("Page 1 of 4"));
  ExpectNavigation(&form, {false, false, true, true, true});
  Button(&form, "NextPageBtn")->click();
  EXPECT_EQ(form.PageText(), QStringLiteral("Page 2 of 4"));
  ExpectNavigation(&form, {true, true, true, true, true});
  Button(&form, "LastPageBtn")->click();
  EXPECT_EQ(form.CurrentPage(), 3);
  ExpectNavigation(&form, {true, true, false, false, true});
  prompts.goToAnswer = 2;
  Button(&form, "Gopage")->click();
  EXPECT_EQ(form.PageText(), QStringLiteral("Page 2 of 4"));
  // The first page widget now shows index 1, the page that was gone to.
  EXPECT_EQ(form.Page(0)->PageIndex(), 1);
  prompts.goToAnswer = 0; // cancelled
  Button(&form, "Gopage")->click();
  // A cancelled go-to leaves the current page at index 1.
  EXPECT_EQ(form.CurrentPage(), 1);
  Button(&form, "FirstPageBtn")->click();
  EXPECT_EQ(form.CurrentPage(), 0);
  Button(&form, "PrevPageBtn")->click(); // disabled: nothing happens
  EXPECT_EQ(form.CurrentPage(), 0);
}

// With one page, every navigation button is disabled, go-to included.
TEST(PrintPreview, OnePageDisablesNavigation) {
  auto pages = LinePages(3);
  TPreviewForm form(nullptr, *pages, QStringLiteral("f"));
  form.show();
  EXPECT_EQ(form.PageText(), QStringLiteral("Page 1 of 1"));
  ExpectNavigation(&form, {false, false, false, false, false});
}

// A left click from 100% zooms to 150% about the clicked point and switches the zoom box to
// Custom. Thirty more left clicks must end between 20 and 30. Sixty right clicks must end at most
// at 0.1, but no lower than 0.1 × 2/3, one 1.5 step below it.
TEST(PrintPreview, ZoomClicksStopAtTheLimitsAndCentreThePoint) {
  auto pages = LinePages(60);
  TPreviewForm form(nullptr, *pages, QStringLiteral("f"));
  form.resize(800, 600);
  form.show();
  auto *zoomBox = form.findChild<QComboBox *>(QStringLiteral("ZoomBox"));
  zoomBox->setCurrentIndex(6); // 100%
  form.SetZoomIndex(6);
  EXPECT_DOUBLE_EQ(form.Zoom(), 1.0);
  EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("ZoomLabel"))->text(), QStringLiteral("100%"));
  TPreviewPage *page = form.Page(0);
  const QPoint point(page->width() / 3, page->height() / 4);
  form.ZoomClick(page, point, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(form.Zoom(), 1.5);
  EXPECT_EQ(zoomBox->currentText(), QStringLiteral("Custom"));
  EXPECT_EQ(form.ZoomText(), QStringLiteral("150%"));
  // The clicked point is now in the middle of the view.
  const QPoint clicked = page->mapTo(form.ScrollArea()->viewport(), point * 1.5);
  const QSize view = form.ScrollArea()->viewport()->size();
  EXPECT_NEAR(clicked.x(), view.width() / 2, 3);
  EXPECT_NEAR(clicked.y(), view.height() / 2, 3);
  // Real mouse clicks on the page widget must zoom in as ZoomClick does.
  for (int i = 0; i < 30; ++i)
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_GE(form.Zoom(), 20.0);
  EXPECT_LT(form.Zoom(), 30.0);
  // At this zoom only the exposed part of the page is painted.
  page->repaint();
  QApplication::processEvents();
  // LastPaintedLogical is the logical area covered by the last paint. Under a quarter of the paper
  // width shows that painting was limited to the exposed part.
  EXPECT_LT(page->LastPaintedLogical().width(), A4().Paper.width() / 4);
  EXPECT_GT(page->LastPaintedLogical().width(), 0);
  for (int i = 0; i < 60; ++i)
    form.ZoomClick(page, QPoint(5, 5), Qt::RightButton);
  EXPECT_LE(form.Zoom(), 0.1);
  EXPECT_GT(form.Zoom(), 0.1 * 2 / 3 - 1e-9);
}

// Switching between one and two pages resets any zoom to Fit To Page. In two-page mode the second
// page appears beside the first, 20 pixels away.
TEST(PrintPreview, OneAndTwoPagesReturnToFitToPage) {
  auto pages = LinePages(200);
  TPreviewForm form(nullptr, *pages, QStringLiteral("f"));
  form.resize(1000, 700);
  form.show();
  auto *zoomBox = form.findChild<QComboBox *>(QStringLiteral("ZoomBox"));
  form.SetZoomIndex(8); // 150%
  Button(&form, "TwoPageBtn")->click();
  EXPECT_TRUE(form.TwoPages());
  EXPECT_EQ(zoomBox->currentText(), QStringLiteral("Fit To Page"));
  EXPECT_TRUE(form.Page(1)->isVisible());
  // geometry().right() is the last pixel column of the first page, hence the extra 1 when
  // measuring the gap.
  EXPECT_EQ(form.Page(1)->x() - form.Page(0)->geometry().right() - 1, 20);
  // Fit To Page: the page height is the view height less 20 pixels.
  EXPECT_NEAR(form.Page(0)->height(), form.ScrollArea()->viewport()->height() - 20, 1);
  Button(&form, "LastPageBtn")->click();
  EXPECT_FALSE(form.Page(1)->isVisible()); // no page after the last
  Button(&form, "OnePageBtn")->click();
  EXPECT_FALSE(form.TwoPages());
  EXPECT_EQ(zoomBox->currentText(), QStringLiteral("Fit To Page"));
  form.SetZoomIndex(1); // Fit To Width
  // Fit To Width likewise leaves 20 pixels, here of the viewport width, within 2 pixels.
  EXPECT_NEAR(form.Page(0)->width(), form.ScrollArea()->viewport()->width() - 20, 2);
}

// The grid step is one inch, 96 logical units, or one centimetre, 96 / 2.54 ≈ 37.8 units, after
// switching the units box.
TEST(PrintPreview, GridEveryInchOrCentimetre) {
  auto pages = LinePages(3);
  TPreviewForm form(nullptr, *pages, QStringLiteral("f"));
  form.show();
  EXPECT_FALSE(form.GridShown());
  Button(&form, "GridBtn")->click();
  EXPECT_TRUE(form.GridShown());
  EXPECT_DOUBLE_EQ(form.GridStepLogical(), 96.0);
  auto *units = form.findChild<QComboBox *>(QStringLiteral("UnitsBox"));
  units->setCurrentIndex(1);
  EXPECT_EQ(units->currentText(), QStringLiteral("Centimeters"));
  EXPECT_NEAR(form.GridStepLogical(), 96.0 / 2.54, 1e-9);
  // The grid is painted in silver over the white page.
  form.SetZoomIndex(6);
  const QImage image = form.Page(0)->grab().toImage();
  // At 100% the first centimetre line lies at 37.8 logical units, scaled to device pixels by the
  // widget's DPI, e.g. 38 at 96 DPI. One pixel either side is accepted for rounding.
  const int x = int(std::lround(96.0 / 2.54 * form.logicalDpiX() / 96.0));
  bool silver = false;
  for (int dx = -1; dx <= 1; ++dx)
    silver |= image.pixelColor(x + dx, 5) == QColor(0xC0, 0xC0, 0xC0);
  EXPECT_TRUE(silver);
}

// MarginSetup reports whether the margins changed. Unchanged leaves the preview open; changed sets
// a reopen request and hides the form, and PreviewTextLines then builds a new preview, as the last
// test shows.
TEST(PrintPreview, MarginChangeAsksToReopen) {
  auto pages = LinePages(3);
  TPreviewForm form(nullptr, *pages, QStringLiteral("f"));
  bool changed = false;
  form.MarginSetup = [&](QWidget *) { return changed; };
  form.show();
  Button(&form, "MarginBtn")->click();
  EXPECT_FALSE(form.ReopenRequested());
  EXPECT_TRUE(form.isVisible());
  changed = true;
  Button(&form, "MarginBtn")->click();
  EXPECT_TRUE(form.ReopenRequested());
  EXPECT_FALSE(form.isVisible());
}

// Each field starts at 2. accept() is refused, with one "Invalid Value" error, for text that is
// not a whole number, a negative margin, margins leaving no body such as 15 + 15 cm of height, or
// an empty field. Zero is allowed.
TEST(MarginSetup, InvalidValuesAreRefused) {
  const struct {
    const char *top, *left, *right, *bottom;
    bool accepted;
  } cases[] = {{"2", "2", "2", "2", true},   {"ab", "2", "2", "2", false}, {"3", "1", "0", "4", true},
               {"1.5", "2", "2", "2", false}, {"-1", "2", "2", "2", false}, {"15", "2", "2", "15", false},
               {"2", "", "2", "2", false}};
  for (const auto &c : cases) {
    // A new Prompts for each case, so errors holds only this case's messages.
    Prompts prompts;
    TMarginSetupForm dialog(nullptr, TPageMargins{}, A4().Paper);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Margin Setup"));
    EXPECT_EQ(dialog.Edit(0)->text(), QStringLiteral("2"));
    const char *texts[] = {c.top, c.left, c.right, c.bottom};
    for (int i = 0; i < 4; ++i)
      dialog.Edit(i)->setText(QString::fromLatin1(texts[i]));
    // accept() does the validation; after a refusal the dialog result is not Accepted.
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.top << c.left;
    EXPECT_EQ(prompts.errors, c.accepted ? QStringList() : QStringList{QStringLiteral("Invalid Value")});
  }
}

// Formatting 100 000 lines shows a status window. A zero-delay timer, run by event processing
// during formatting, presses its Cancel button, so the first FormatPages returns nullptr. The
// timer fires only once, so the second call formats to the end.
TEST(Printing, CancelInTheStatusWindowAbortsFormatting) {
  QStringList lines;
  for (int i = 0; i < 100000; ++i)
    lines << QStringLiteral("x");
  // Loads the lines into the shared viewer state that FormatPages works on.
  PrintingViewer().LoadTextLines(lines, QString());
  QTimer::singleShot(0, [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *status = qobject_cast<TPrnStatusForm *>(w); status && status->isVisible()) {
        EXPECT_EQ(status->windowTitle(), QStringLiteral("Status"));
        EXPECT_EQ(status->Text(), QStringLiteral("Formating"));
        status->findChild<QPushButton *>(QStringLiteral("CancelBtn"))->click();
      }
  });
  EXPECT_EQ(PrintingViewer().FormatPages(nullptr, QStringLiteral("f")), nullptr);
  EXPECT_NE(PrintingViewer().FormatPages(nullptr, QStringLiteral("f")), nullptr);
}

// With no printer, the PDF name prompt decides the outcome. An empty name returns false. A path
// gets a multi-page PDF whose first page carries the title, the name given to SetPrintedFileName
// and the first row. An unwritable path returns false and reports exactly one error.
TEST(Printing, WithoutPrinterWritesThePdfFileChosen) {
  if (!tarnwick::test::HavePoppler())
    GTEST_SKIP() << "poppler-utils missing";
  Prompts prompts;
  QTemporaryDir dir;
  QTextDocument doc;
  QString text;
  for (int i = 0; i < 150; ++i)
    text += QStringLiteral("Row %1\n").arg(i);
  doc.setPlainText(text);
  SetPrintedFileName(QStringLiteral("/home/u/notes.txt"));
  prompts.pdf.clear(); // cancelled
  EXPECT_FALSE(PrintTextDocument(nullptr, doc, QStringLiteral("Notes")));
  prompts.pdf = dir.filePath(QStringLiteral("notes.pdf"));
  ASSERT_TRUE(PrintTextDocument(nullptr, doc, QStringLiteral("Notes")));
  EXPECT_TRUE(prompts.errors.isEmpty());
  EXPECT_GE(tarnwick::test::PdfPages(prompts.pdf), 2);
  const QString page1 = tarnwick::test::PdfText(prompts.pdf, 1);
  for (const char *s : {"Notes", "/home/u/notes.txt", "Row 0", "Page 1"})
    EXPECT_TRUE(page1.contains(QString::fromLatin1(s))) << s;
  EXPECT_TRUE(tarnwick::test::PdfText(prompts.pdf).contains(QStringLiteral("Row 149")));
  prompts.pdf = dir.filePath(QStringLiteral("no/such/dir.pdf"));
  // Writing into a missing directory fails, and the message reaches the Error prompt.
  EXPECT_FALSE(PrintTextLines(nullptr, {QStringLiteral("a")}, QString()));
  EXPECT_EQ(prompts.errors.size(), 1);
}

// The hex window prints its dump lines. A 5000-byte file gives 2 to 99 pages, while a 2 000
// 000-byte file is capped at exactly 100 pages.
TEST(Printing, HexWindowPrintsItsLinesAtMostAHundredPages) {
  if (!tarnwick::test::HavePoppler())
    GTEST_SKIP() << "poppler-utils missing";
  Prompts prompts;
  QTemporaryDir dir;
  const struct {
    int bytes;
    int pages; // 0: between 2 and 99
  } cases[] = {{5000, 0}, {2000000, 100}};
  for (const auto &c : cases) {
    const QString path = dir.filePath(QStringLiteral("data%1.bin").arg(c.bytes));
    QByteArray bytes(c.bytes, 'A');
    // The first byte differs from the rest, so the start of the dump can be checked by its exact
    // text.
    bytes[0] = '\x12';
    tarnwick::test::WriteFile(path, bytes);
    tarnwick::previews::THexEditorForm_M form;
    form.OpenFile(path);
    // UpdateState refreshes the Print action. It is enabled once a file is open and disabled in a
    // form with nothing open, as the end of the test checks.
    form.UpdateState();
    ASSERT_TRUE(form.Action(QStringLiteral("mnuPrint"))->isEnabled());
    prompts.pdf = dir.filePath(QStringLiteral("hex%1.pdf").arg(c.bytes));
    form.Action(QStringLiteral("mnuPrint"))->trigger();
    const int pages = tarnwick::test::PdfPages(prompts.pdf);
    if (c.pages)
      EXPECT_EQ(pages, c.pages);
    else
      EXPECT_TRUE(pages >= 2 && pages < 100) << pages;
    const QString first = tarnwick::test::PdfText(prompts.pdf, 1);
    EXPECT_TRUE(first.contains(QFileInfo(path).fileName())) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Page 1")));
    EXPECT_TRUE(first.contains(QStringLiteral(":1241 4141 4141"))) << first.left(400).toStdString();
    // The last page's footer number must equal the page count pdfinfo reports.
    EXPECT_TRUE(tarnwick::test::PdfText(prompts.pdf, pages).contains(QStringLiteral("Page ") + QString::number(pages)));
  }
  tarnwick::previews::THexEditorForm_M empty;
  empty.UpdateState();
  EXPECT_FALSE(empty.Action(QStringLiteral("mnuPrint"))->isEnabled());
}

// pdfimages is also required, to list the images embedded in the PDF.
TEST(Printing, ImageGoesOnOnePageWhole) {
  if (!tarnwick::test::HavePoppler() || QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty())
    GTEST_SKIP() << "poppler-utils missing";
  Prompts prompts;
  QTemporaryDir dir;
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::blue);
  prompts.pdf = dir.filePath(QStringLiteral("image.pdf"));
  ASSERT_TRUE(PrintImage(nullptr, image, QString(), QStringLiteral("/pics/blue.png")));
  EXPECT_EQ(tarnwick::test::PdfPages(prompts.pdf), 1);
  EXPECT_TRUE(tarnwick::test::PdfText(prompts.pdf).contains(QStringLiteral("/pics/blue.png")));
  // pdfimages -list: page num type width height ...
  const QStringList rows = tarnwick::test::RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), prompts.pdf})
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // pdfimages -list prints two header rows and then one row per image, so three rows mean exactly
  // one image. Fields 3 and 4 are its pixel width and height, so 300 and 200 show the image was
  // embedded at full size.
  ASSERT_EQ(rows.size(), 3) << rows.join(QLatin1Char('\n')).toStdString();
  const QStringList fields = rows[2].simplified().split(QLatin1Char(' '));
  ASSERT_GE(fields.size(), 5);
  EXPECT_EQ(fields[3], QStringLiteral("300"));
  EXPECT_EQ(fields[4], QStringLiteral("200"));
}

// A 0 ms timer runs whenever events are processed during printing. It records each new text the
// visible status window shows, skipping repeats. The sequence must start with formatting and later
// reach page 2.
TEST(Printing, StatusWindowShowsFormattingThenEveryPage) {
  Prompts prompts;
  QTemporaryDir dir;
  QStringList lines;
  for (int i = 0; i < 20000; ++i)
    lines << QStringLiteral("status line %1").arg(i);
  QStringList seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *status = qobject_cast<TPrnStatusForm *>(w); status && status->isVisible() &&
                                                            (seen.isEmpty() || seen.last() != status->Text()))
        seen << status->Text();
  });
  watch.start(0);
  prompts.pdf = dir.filePath(QStringLiteral("status.pdf"));
  ASSERT_TRUE(PrintTextLines(nullptr, lines, QString()));
  watch.stop();
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.first(), QStringLiteral("Formating"));
  EXPECT_TRUE(seen.contains(QStringLiteral("Page Number 2"))) << seen.join(QLatin1Char('|')).toStdString();
}

// The first MarginSetup answer matches the current margins and keeps the preview open. The second,
// with larger top and bottom margins, closes it so PreviewTextLines opens a new one, which the
// driver then rejects. The shared margins are saved beforehand and restored at the end.
TEST(Printing, PreviewReopensWithNewMarginsOnlyWhenTheyChanged) {
  Prompts prompts;
  QList<TPageMargins> answers{TPageMargins{}, TPageMargins{10, 2, 2, 10}};
  PrintPrompts().MarginSetup = [&](QWidget *, TPageMargins &margins) {
    margins = answers.takeFirst();
    return true;
  };
  const TPageMargins saved = PrintingViewer().Margins;
  PrintingViewer().Margins = TPageMargins{};
  QList<int> pageCounts;
  // Each shown preview: note its page count, then press "M" (twice) or close it.
  std::function<void()> drive = [&] {
    // The preview runs modally, so the driver polls with 10 ms timers until it is the active modal
    // widget.
    auto *form = qobject_cast<TPreviewForm *>(QApplication::activeModalWidget());
    if (!form) {
      QTimer::singleShot(10, drive);
      return;
    }
    pageCounts << form->PageCount();
    // Both answers used up means this is the reopened preview, and rejecting it lets
    // PreviewTextLines return.
    if (answers.isEmpty()) {
      form->reject();
      return;
    }
    Button(form, "MarginBtn")->click(); // the same margins: stays open
    if (form->isVisible())
      Button(form, "MarginBtn")->click(); // changed: closes and reopens
    QTimer::singleShot(10, drive);
  };
  QTimer::singleShot(0, drive);
  QStringList lines;
  for (int i = 0; i < 300; ++i)
    lines << QStringLiteral("l%1").arg(i);
  PreviewTextLines(nullptr, lines, QString(), QStringLiteral("f"));
  // The accepted margins stay in the shared viewer state after the preview closes.
  EXPECT_EQ(PrintingViewer().Margins, (TPageMargins{10, 2, 2, 10}));
  ASSERT_EQ(pageCounts.size(), 2);
  EXPECT_GT(pageCounts[1], pageCounts[0]); // a shorter body needs more pages
  PrintingViewer().Margins = saved;
}
