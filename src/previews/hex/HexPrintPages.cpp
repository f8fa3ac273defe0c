/*
 * Turns a THexToCanvas into printed pages. The constructor sets the canvas's print margins from
 * the paper size. Paginate lays each page out once on a scratch painter and records the first byte
 * of every page. PaintBody then runs PrintPage again from a recorded start to draw that page. The
 * canvas is shared state, so its margins are set before Paginate runs, and the starts recorded by
 * Paginate only fit what PrintPage draws while the canvas keeps the same layout.
 */
#include "previews/hex/HexPrintPages.h"

#include "previews/hex/HexEditor.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace tarnwick::previews {

THexPrintPages::THexPrintPages(THexToCanvas &canvas, qint64 dataSize, const QString &header,
                               const print::TPageFormat &format)
    : TPageSource(format), m_canvas(canvas), m_dataSize(dataSize), m_header(header) {
  HeaderFooter.Enabled = false; // the canvas draws its own
  const QSizeF paper = format.Paper;
  // Each margin is a twentieth of the paper dimension; for example, a paper width of 2100 units
  // gives PrintLeft 105 and PrintRight 1995.
  m_canvas.PrintLeft = int(std::lround(paper.width() / 20));
  m_canvas.PrintRight = int(std::lround(paper.width() - paper.width() / 20));
  m_canvas.PrintTop = int(std::lround(paper.height() / 20));
  m_canvas.PrintBottom = int(std::lround(paper.height() - paper.height() / 20));
}

bool THexPrintPages::Paginate(const print::TProgress &progress) {
  m_starts.clear();
  // Lines per page depend only on the font measured in logical pixels: lay out on a scratch image.
  QImage scratch(1, 1, QImage::Format_RGB32);
  // Dividing by 0.0254 turns dots per inch into dots per metre, so the scratch image measures the
  // font at the logical resolution the pages use.
  const int dotsPerMeter = int(std::lround(print::kLogicalDpi / 0.0254));
  scratch.setDotsPerMeterX(dotsPerMeter);
  scratch.setDotsPerMeterY(dotsPerMeter);
  QPainter painter(&scratch);
  qint64 next = 0;
  // The page number passed in is PageCount() after the push, so the first page is "Page 1", which
  // matches index + 1 in PaintBody.
  while (next < m_dataSize && PageCount() < kMaxPages) {
    m_starts.push_back(next);
    const qint64 after = m_canvas.PrintPage(painter, next, QStringLiteral("Page ") + QString::number(PageCount()),
                                            m_header, m_dataSize - 1);
    // A page that does not advance would repeat forever, so pagination stops there and keeps the
    // pages gathered so far.
    if (after <= next)
      break;
    next = after;
    // A progress callback that returns false stops pagination with false, and m_starts keeps only
    // the pages recorded up to then.
    if (progress && !progress(PageCount()))
      return false;
  }
  return true;
}

void THexPrintPages::PaintBody(QPainter &painter, int index, const QRectF &) const {
  if (index < 0 || index >= PageCount())
    return;
  painter.fillRect(Format().PaperRect(), Qt::white);
  painter.setPen(Qt::black);
  m_canvas.PrintPage(painter, m_starts[size_t(index)], QStringLiteral("Page ") + QString::number(index + 1), m_header,
                     m_dataSize - 1);
}

} // namespace tarnwick::previews
