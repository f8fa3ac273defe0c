#pragma once
// Printing and print preview of documents, images and text lines.
//
// Every call paginates once with the printing viewer's margins and paints page by page onto
// the target (screen, printer or PDF). Pages carry the header (document title left, printed
// file name right) and the footer (today's date left, "Page n" right).

#include <QStringList>

#include <functional>

class QImage;
class QPrinter;
class QString;
class QTextDocument;
class QWidget;

namespace tarnwick::print {

struct TPageMargins;

// Questions the printing functions ask; tests replace them.
struct TPrintPrompts {
  // The PDF file to write when no printer exists; "" cancels. `suggested` is a full path.
  std::function<QString(QWidget *parent, const QString &suggested)> PdfFileName;
  // The print dialog for a real printer (range 1..pageCount); false cancels.
  std::function<bool(QWidget *parent, QPrinter &printer, int pageCount)> PrintDialog;
  // Whether a printer is configured (false: printing writes a PDF file).
  std::function<bool()> HasPrinter;
  std::function<void(QWidget *parent, const QString &text)> Error;
  // "Go to Page Number": the chosen 1-based page, or 0 when cancelled.
  std::function<int(QWidget *parent, int pageCount, int current)> GoToPage;
  // "Margin Setup": true with `margins` changed to the accepted values.
  std::function<bool(QWidget *parent, TPageMargins &margins)> MarginSetup;
};
TPrintPrompts &PrintPrompts();

// The program-wide name of the printed file (shown right in the header). Every window sets it
// before printing; an empty `fileName` argument below uses it.
void SetPrintedFileName(const QString &fileName);
QString PrintedFileName();

// `title` is the document title (left in the header; may be empty). They return false when
// cancelled or failed (the failure was reported).
bool PrintTextDocument(QWidget *parent, const QTextDocument &doc, const QString &title,
                       const QString &fileName = {});
void PreviewTextDocument(QWidget *parent, const QTextDocument &doc, const QString &title,
                         const QString &fileName = {});
bool PrintImage(QWidget *parent, const QImage &image, const QString &title, const QString &fileName = {});
void PreviewImage(QWidget *parent, const QImage &image, const QString &title, const QString &fileName = {});
// Plain text lines in the preformatted font (long lines wrap).
bool PrintTextLines(QWidget *parent, const QStringList &lines, const QString &title, const QString &fileName = {});
void PreviewTextLines(QWidget *parent, const QStringList &lines, const QString &title,
                      const QString &fileName = {});

// Writes all pages of `doc` to a PDF file; false with `error` set on failure.
bool PrintTextDocumentToPdf(const QTextDocument &doc, const QString &title, const QString &pdfPath,
                            QString *error, const QString &fileName = {});
bool PrintTextLinesToPdf(const QStringList &lines, const QString &title, const QString &pdfPath, QString *error,
                         const QString &fileName = {});

} // namespace tarnwick::print
