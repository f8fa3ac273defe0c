/*
 * Routes every print and preview request through a single hidden viewer object that remembers a
 * page factory, a title and the current margins. Each Load* call stores a factory that builds a
 * page source for a given page format. Print() and Preview() then build pages with the default
 * printer's paper and the viewer's margins, paginate them under a status window, and either print
 * them or open a TPreviewForm. Preview() loops so that a margin change made inside the preview
 * rebuilds the pages and reopens the form. All user prompts go through the replaceable
 * PrintPrompts() table, whose defaults are Qt dialogs; output goes to a printer when one is
 * installed and otherwise to a PDF file.
 */
#include "previews/print/Printing.h"

#include "previews/print/PrintDialogs.h"
#include "previews/print/PrintPreviewForm.h"
#include "previews/print/PrintingViewer.h"
#include "previews/print/core/PageSource.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

namespace tarnwick::print {

namespace {

// A function-local static, so the name exists on first use whatever the order of static
// initialisation.
QString &PrintedName() {
  static QString name;
  return name;
}

// The default prompt table; each entry can be replaced in the object that PrintPrompts() returns.
TPrintPrompts DefaultPrompts() {
  TPrintPrompts p;
  p.PdfFileName = [](QWidget *parent, const QString &suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Print to PDF"), suggested,
                                        QStringLiteral("PDF files (*.pdf)"));
  };
  p.PrintDialog = [](QWidget *parent, QPrinter &printer, int pageCount) {
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // The dialog offers pages 1..pageCount and preselects all of them.
    dialog.setMinMax(1, pageCount);
    dialog.setFromTo(1, pageCount);
    return dialog.exec() == QDialog::Accepted;
  };
  p.HasPrinter = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); };
  p.Error = [](QWidget *parent, const QString &text) { QMessageBox::critical(parent, QString(), text); };
  p.GoToPage = [](QWidget *parent, int pageCount, int current) {
    TGoPageForm dialog(parent, pageCount, current);
    // 0 means cancelled; callers treat any result above 0 as a 1-based page.
    return dialog.exec() == QDialog::Accepted ? dialog.Page() : 0;
  };
  p.MarginSetup = [](QWidget *parent, TPageMargins &margins) {
    TMarginSetupForm dialog(parent, margins, PrintingViewer().PageFormat().Paper);
    if (dialog.exec() != QDialog::Accepted)
      return false;
    // The dereference relies on TMarginSetupForm::accept(), which lets the dialog close as
    // Accepted only when Margins() has a value.
    margins = *dialog.Margins();
    return true;
  };
  return p;
}

// An empty name is replaced by the one stored with SetPrintedFileName().
QString NameOrPrinted(const QString &fileName) { return fileName.isEmpty() ? PrintedFileName() : fileName; }

// For example, notes.tar.gz suggests notes.tar.pdf in the home folder, and a name without a base
// suggests document.pdf.
QString SuggestedPdf(const QString &fileName) {
  QString base = QFileInfo(fileName).completeBaseName();
  if (base.isEmpty())
    base = QStringLiteral("document");
  return QDir::home().filePath(base + QStringLiteral(".pdf"));
}

QString PageMessage(int page) { return QStringLiteral("Page Number ") + QString::number(page); }

} // namespace

TPrintPrompts &PrintPrompts() {
  // Built once from the defaults and returned by reference, so callers can replace its entries.
  static TPrintPrompts prompts = DefaultPrompts();
  return prompts;
}

void SetPrintedFileName(const QString &fileName) { PrintedName() = fileName; }
QString PrintedFileName() { return PrintedName(); }

// --- the printing viewer

TPrintPreviewForm_RichEditAndImage::TPrintPreviewForm_RichEditAndImage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PrintPreviewForm_RichEditAndImage"));
}

TPrintPreviewForm_RichEditAndImage::~TPrintPreviewForm_RichEditAndImage() = default;

void TPrintPreviewForm_RichEditAndImage::LoadTextDocument(const QTextDocument &doc, const QString &title) {
  // The document is cloned once and the clone is shared by every page source the factory builds,
  // so later changes to the caller's document do not reach the pages.
  std::shared_ptr<QTextDocument> copy(doc.clone());
  LoadPages([copy](const TPageFormat &format) { return std::make_unique<TTextDocumentPages>(copy, format); }, title);
}

void TPrintPreviewForm_RichEditAndImage::LoadImage(const QImage &image, const QString &title) {
  // The image and, below, the lines are captured by value, so the factory does not depend on the
  // caller's objects after this returns.
  LoadPages([image](const TPageFormat &format) { return std::make_unique<TImagePages>(image, format); }, title);
}

void TPrintPreviewForm_RichEditAndImage::LoadTextLines(const QStringList &lines, const QString &title) {
  LoadPages([lines](const TPageFormat &format) { return std::make_unique<TTextLinePages>(lines, format); }, title);
}

// Only stores the factory and title; no pages are built until Print() or Preview() calls
// MakePages().
void TPrintPreviewForm_RichEditAndImage::LoadPages(TPageFactory factory, const QString &title) {
  m_factory = std::move(factory);
  setWindowTitle(title);
}

TPageFormat TPrintPreviewForm_RichEditAndImage::PageFormat() const {
  TPageFormat format;
  // A default-constructed printer supplies the paper size, and the margins come from the viewer's
  // Margins member, which margin set-up changes.
  const QPrinter printer;
  format.Paper = PaperLogicalSize(printer.pageLayout().pageSize());
  format.Margins = Margins;
  return format;
}

std::unique_ptr<TPageSource> TPrintPreviewForm_RichEditAndImage::MakePages(const QString &fileName) const {
  if (!m_factory)
    return nullptr;
  // The factory receives the current format, so pages built after a margin change use the new
  // margins.
  std::unique_ptr<TPageSource> pages = m_factory(PageFormat());
  if (!pages)
    return nullptr;
  pages->HeaderFooter.Title = windowTitle();
  pages->HeaderFooter.FileName = fileName;
  return pages;
}

std::unique_ptr<TPageSource> TPrintPreviewForm_RichEditAndImage::FormatPages(QWidget *parent,
                                                                              const QString &fileName) const {
  std::unique_ptr<TPageSource> pages = MakePages(fileName);
  if (!pages)
    return nullptr;
  TPrnStatusForm status(parent);
  status.show();
  // The first message shows before pagination starts; each page count reported by Paginate()
  // updates the label, and a false result after Cancel makes this return no pages.
  status.Step(QStringLiteral("Formating"));
  const bool done = pages->Paginate([&](int count) { return status.Step(PageMessage(count)); });
  return done ? std::move(pages) : nullptr;
}

bool TPrintPreviewForm_RichEditAndImage::PrintPages(QWidget *parent, const TPageSource &pages,
                                                    const QString &fileName) {
  TPrintPrompts &prompts = PrintPrompts();
  const int count = pages.PageCount();
  auto runWithStatus = [&](auto &&print) {
    TPrnStatusForm status(parent);
    status.show();
    return print([&](int page) { return status.Step(PageMessage(page)); });
  };
  // When any printer is installed, the print dialog is used; otherwise the user picks a PDF path.
  if (prompts.HasPrinter()) {
    QPrinter printer(QPrinter::HighResolution);
    // Full-page mode places page coordinates at the paper corner rather than at the printable
    // area.
    printer.setFullPage(true);
    printer.setDocName(fileName);
    if (!prompts.PrintDialog(parent, printer, count))
      return false;
    int from = 1, to = count;
    // A range is used only when the user chose a page range with a start above 0; a missing end
    // means the last page, so a start of 3 with no end prints 3..count.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
      from = printer.fromPage();
      to = printer.toPage() > 0 ? printer.toPage() : count;
    }
    return runWithStatus([&](const TProgress &progress) {
      return tarnwick::print::PrintPages(pages, printer, from, to, progress);
    });
  }
  const QString pdf = prompts.PdfFileName(parent, SuggestedPdf(fileName));
  if (pdf.isEmpty())
    return false;
  QString error;
  const bool ok = runWithStatus([&](const TProgress &progress) {
    return PrintToPdf(pages, pdf, fileName, &error, 1, count, progress);
  });
  // An error is shown only when the failure came with a message.
  if (!ok && !error.isEmpty())
    prompts.Error(parent, error);
  return ok;
}

bool TPrintPreviewForm_RichEditAndImage::Print(QWidget *parent, const QString &fileName) {
  std::unique_ptr<TPageSource> pages = FormatPages(parent, fileName);
  return pages && PrintPages(parent, *pages, fileName);
}

void TPrintPreviewForm_RichEditAndImage::Preview(QWidget *parent, const QString &fileName) {
  // Each pass builds and paginates fresh pages; the loop repeats only when the preview closed for
  // a margin change.
  for (;;) {
    std::unique_ptr<TPageSource> pages = FormatPages(parent, fileName);
    if (!pages)
      return; // aborted: not shown
    TPreviewForm form(parent, *pages, fileName);
    // Captures the local pages by reference, which holds because the modal form is declared after
    // pages and is destroyed before them at the end of each pass.
    form.Print = [&](QWidget *owner) { PrintPages(owner, *pages, fileName); };
    form.MarginSetup = [this](QWidget *owner) {
      TPageMargins margins = Margins;
      // A cancelled dialog or unchanged margins return false, so the preview stays open.
      if (!PrintPrompts().MarginSetup(owner, margins) || margins == Margins)
        return false;
      Margins = margins;
      return true;
    };
    form.setWindowState(Qt::WindowMaximized);
    form.exec();
    if (!form.ReopenRequested())
      return;
  }
}

TPrintPreviewForm_RichEditAndImage &PrintingViewer() {
  // Lives until the program ends; never shown.
  static auto *viewer = new TPrintPreviewForm_RichEditAndImage;
  return *viewer;
}

// --- the functions windows call

bool PrintTextDocument(QWidget *parent, const QTextDocument &doc, const QString &title, const QString &fileName) {
  // Each entry point loads the single viewer before using it, so the content loaded last is what
  // prints or previews.
  PrintingViewer().LoadTextDocument(doc, title);
  return PrintingViewer().Print(parent, NameOrPrinted(fileName));
}

void PreviewTextDocument(QWidget *parent, const QTextDocument &doc, const QString &title, const QString &fileName) {
  PrintingViewer().LoadTextDocument(doc, title);
  PrintingViewer().Preview(parent, NameOrPrinted(fileName));
}

bool PrintImage(QWidget *parent, const QImage &image, const QString &title, const QString &fileName) {
  PrintingViewer().LoadImage(image, title);
  return PrintingViewer().Print(parent, NameOrPrinted(fileName));
}

void PreviewImage(QWidget *parent, const QImage &image, const QString &title, const QString &fileName) {
  PrintingViewer().LoadImage(image, title);
  PrintingViewer().Preview(parent, NameOrPrinted(fileName));
}

bool PrintTextLines(QWidget *parent, const QStringList &lines, const QString &title, const QString &fileName) {
  PrintingViewer().LoadTextLines(lines, title);
  return PrintingViewer().Print(parent, NameOrPrinted(fileName));
}

void PreviewTextLines(QWidget *parent, const QStringList &lines, const QString &title, const QString &fileName) {
  PrintingViewer().LoadTextLines(lines, title);
  PrintingViewer().Preview(parent, NameOrPrinted(fileName));
}

namespace {

bool SourceToPdf(TPageSource &pages, const QString &title, const QString &pdfPath, QString *error,
                 const QString &fileName) {
  // Header fields are set before pagination, and Paginate() is called here without a progress
  // callback or status window.
  pages.HeaderFooter.Title = title;
  pages.HeaderFooter.FileName = NameOrPrinted(fileName);
  pages.Paginate();
  return PrintToPdf(pages, pdfPath, pages.HeaderFooter.FileName, error);
}

} // namespace

bool PrintTextDocumentToPdf(const QTextDocument &doc, const QString &title, const QString &pdfPath, QString *error,
                            const QString &fileName) {
  // Uses the viewer's current page format, so margins chosen in a preview also apply to PDF
  // export.
  TTextDocumentPages pages(doc, PrintingViewer().PageFormat());
  return SourceToPdf(pages, title, pdfPath, error, fileName);
}

bool PrintTextLinesToPdf(const QStringList &lines, const QString &title, const QString &pdfPath, QString *error,
                         const QString &fileName) {
  TTextLinePages pages(lines, PrintingViewer().PageFormat());
  return SourceToPdf(pages, title, pdfPath, error, fileName);
}

} // namespace tarnwick::print
