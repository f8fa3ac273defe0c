#pragma once
// The hidden printing viewer: windows load a document, an image or text lines into it and
// print or preview from there. Its margins (centimetres) are the program's print margins.

#include "previews/print/core/PageFormat.h"

#include <QWidget>

#include <functional>
#include <memory>

class QImage;
class QTextDocument;

namespace tarnwick::print {

class TPageSource;
class TPrnStatusForm;

using TPageFactory = std::function<std::unique_ptr<TPageSource>(const TPageFormat &)>;

class TPrintPreviewForm_RichEditAndImage : public QWidget {
  Q_OBJECT
public:
  explicit TPrintPreviewForm_RichEditAndImage(QWidget *parent = nullptr);
  ~TPrintPreviewForm_RichEditAndImage() override;

  // Loading sets the caption to `title` (the document title); the content is copied.
  void LoadTextDocument(const QTextDocument &doc, const QString &title);
  void LoadImage(const QImage &image, const QString &title);
  void LoadTextLines(const QStringList &lines, const QString &title);
  // Any paginated content (the hex window's pages).
  void LoadPages(TPageFactory factory, const QString &title);
  bool Loaded() const { return bool(m_factory); }

  TPageMargins Margins;
  // The default printer's paper with the viewer's margins.
  TPageFormat PageFormat() const;
  // Pages of the loaded content with header and footer, not yet paginated.
  std::unique_ptr<TPageSource> MakePages(const QString &fileName) const;

  // Formats with the status window; nullptr when cancelled.
  std::unique_ptr<TPageSource> FormatPages(QWidget *parent, const QString &fileName) const;
  // Prints pages `from`..`to` through the print dialog, or to a PDF file when no printer exists.
  bool Print(QWidget *parent, const QString &fileName);
  bool PrintPages(QWidget *parent, const TPageSource &pages, const QString &fileName);
  // The modal preview; reopens itself after the margins changed.
  void Preview(QWidget *parent, const QString &fileName);

private:
  TPageFactory m_factory;
};

// The program's one printing viewer (created on first use, never shown).
TPrintPreviewForm_RichEditAndImage &PrintingViewer();

} // namespace tarnwick::print
