#pragma once
// Paginated content painted page by page onto any painter (screen, printer, PDF), in logical
// page coordinates (see PageFormat.h). Nothing is kept as a recorded picture: every target
// repaints from the layout.

#include "previews/print/core/PageFormat.h"

#include <QByteArrayView>
#include <QDate>
#include <QImage>
#include <QRawFont>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QTextDocument;

namespace tarnwick::print {

// Header: document title left at (50, 40), printed file name right at (width - 50, 40); footer:
// the date at (50, bodyBottom + 20) and "Page n" right at (width - 50, bodyBottom + 20); Arial 8,
// baselines bottom-aligned at those points.
struct THeaderFooter {
  QString Title;
  QString FileName;
  QDate Date = QDate::currentDate();
  bool Enabled = true;
};
void PaintHeaderFooter(QPainter &painter, const TPageFormat &format, const THeaderFooter &texts, int pageNumber);

// Called while formatting or printing with the pages done so far; false cancels.
using TProgress = std::function<bool(int pages)>;

class TPageSource {
public:
  explicit TPageSource(const TPageFormat &format) : m_format(format) {}
  virtual ~TPageSource() = default;
  const TPageFormat &Format() const { return m_format; }
  THeaderFooter HeaderFooter;
  // Lays out every page; false when `progress` cancelled.
  virtual bool Paginate(const TProgress &progress = {}) = 0;
  virtual int PageCount() const = 0;
  // Paints page `index` (0-based) with its header and footer. `clip` is the part needed, in
  // page coordinates (an empty rectangle means the whole page).
  void PaintPage(QPainter &painter, int index, const QRectF &clip = {}) const;

protected:
  virtual void PaintBody(QPainter &painter, int index, const QRectF &clip) const = 0;

private:
  TPageFormat m_format;
};

// A rich or plain text document, laid out once with the body as page size.
class TTextDocumentPages : public TPageSource {
public:
  TTextDocumentPages(const QTextDocument &doc, const TPageFormat &format);
  // Lays out `doc` itself (its page size and layout device change); no copy is made.
  TTextDocumentPages(std::shared_ptr<QTextDocument> doc, const TPageFormat &format);
  ~TTextDocumentPages() override;
  bool Paginate(const TProgress &progress = {}) override;
  int PageCount() const override;

protected:
  void PaintBody(QPainter &painter, int index, const QRectF &clip) const override;

private:
  void Prepare();
  std::shared_ptr<QTextDocument> m_doc;
};

// One image on one page at its natural size (1 pixel = 1 logical pixel), shrunk to fit the body.
class TImagePages : public TPageSource {
public:
  TImagePages(const QImage &image, const TPageFormat &format) : TPageSource(format), m_image(image) {}
  bool Paginate(const TProgress &) override { return true; }
  int PageCount() const override { return m_image.isNull() ? 0 : 1; }
  QRectF ImageRect() const;

protected:
  void PaintBody(QPainter &painter, int index, const QRectF &clip) const override;

private:
  QImage m_image;
};

// Text lines in a fixed-pitch font; a line longer than the body wraps at the body width.
class TTextLinePages : public TPageSource {
public:
  TTextLinePages(const QStringList &lines, const TPageFormat &format, const QFont &font = DefaultFont());
  static QFont DefaultFont(); // "Courier New" 10 pt
  bool Paginate(const TProgress &progress = {}) override;
  int PageCount() const override { return int(m_pageStarts.size()); }
  int LinesPerPage() const { return m_rowsPerPage; }
  int CharsPerRow() const { return m_charsPerRow; }

protected:
  void PaintBody(QPainter &painter, int index, const QRectF &clip) const override;

private:
  struct TRowStart {
    int line = 0;
    int offset = 0;
  };
  // Glyph positions are whole numbers of grid units (a PDF writes them short): a column is
  // kUnitsPerColumn units, a row a whole number of units.
  static constexpr int kUnitsPerColumn = 8;
  // Adds a row's glyphs at grid row `row` when the font has them all; false when it lacks some.
  bool AddRow(int row, QStringView text, QList<quint32> &glyphs, QList<QPointF> &positions) const;
  // The glyphs of `text` from the ASCII table; false when a character is not there.
  bool AsciiGlyphs(QStringView text, quint32 *glyphs) const;
  void LoadAsciiGlyphs();
  QStringList m_lines;
  QFont m_font;
  // Glyph runs skip text shaping: fixed pitch, one glyph per character. PDF output draws in grid
  // units with m_gridRaw; other devices (screen) in logical pixels with m_raw, hinted at its real size.
  QRawFont m_raw, m_gridRaw;
  std::array<quint32, 128> m_asciiGlyphs{}; // 0: not in the font
  double m_advance = 8, m_unit = 1;
  double m_rowHeight = 16, m_ascent = 12;
  int m_rowUnits = 16;
  int m_charsPerRow = 80, m_rowsPerPage = 1;
  std::vector<TRowStart> m_pageStarts;
};

// UTF-8 text split into lines at LF (a CR before it dropped); no empty last line for a final LF.
QStringList TextLinesFromUtf8(QByteArrayView text);

// Paints pages `from`..`to` (1-based, clamped) onto `device` (full-page coordinates), one page
// per device page; false when `progress` cancelled or painting failed.
bool PrintPages(const TPageSource &source, QPagedPaintDevice &device, int from, int to,
                const TProgress &progress = {});
// The whole source as a PDF file of the source's paper size; false with `error` set on failure.
bool PrintToPdf(const TPageSource &source, const QString &pdfPath, const QString &title, QString *error,
                int from = 1, int to = 0x7fffffff, const TProgress &progress = {});

} // namespace tarnwick::print
