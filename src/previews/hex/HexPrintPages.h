#pragma once
// The hex window's printed pages: THexToCanvas lines inside the page less a twentieth of its
// size on each side, the file name as header and "Page n" as footer, at most 100 pages.

#include "previews/print/core/PageSource.h"

#include <vector>

namespace tarnwick::previews {

class THexToCanvas;

class THexPrintPages : public print::TPageSource {
public:
  static constexpr int kMaxPages = 100;
  // `canvas` (synchronised with its editor) outlives the pages.
  THexPrintPages(THexToCanvas &canvas, qint64 dataSize, const QString &header, const print::TPageFormat &format);
  bool Paginate(const print::TProgress &progress = {}) override;
  int PageCount() const override { return int(m_starts.size()); }

protected:
  void PaintBody(QPainter &painter, int index, const QRectF &clip) const override;

private:
  THexToCanvas &m_canvas;
  qint64 m_dataSize;
  QString m_header;
  std::vector<qint64> m_starts; // first byte of every page
};

} // namespace tarnwick::previews
