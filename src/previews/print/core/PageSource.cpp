/*
 * Each page source lays its content out once in Paginate, measured against the logical device.
 * PaintPage then paints any single page onto any painter: the body first, then the header and
 * footer. Text documents use QTextDocument's own page breaking, an image fills at most one page,
 * and text lines are cut into fixed-width rows drawn as raw glyph runs on a grid. PrintPages
 * drives a paged device page by page, scaling logical pixels to device pixels. PrintToPdf wraps
 * this in a QSaveFile so that a cancelled or failed job leaves no partial file.
 */
#include "previews/print/core/PageSource.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QGlyphRun>
#include <QLocale>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarnwick::print {

namespace {

// Values in logical pixels. The header and footer are inset 50 from each paper edge; the header
// line's bottom sits at y = 40, and the footer's bottom sits 20 below the body.
constexpr double kHeaderInset = 50, kHeaderBottom = 40, kFooterBottom = 20;

QFont HeaderFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(8);
  return font;
}

} // namespace

namespace {

// A one-line text laid out for a font and device; pages repeat the same header and footer.
struct TLaidOutLine {
  QList<QGlyphRun> runs;
  QSizeF size;
};

TLaidOutLine LayOutLine(const QString &text, const QFont &font, QPaintDevice *device) {
  QTextLayout layout(text, font, device);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid())
    line.setLineWidth(1e6);
  layout.endLayout();
  if (!line.isValid())
    return {};
  return {layout.glyphRuns(), QSizeF(line.naturalTextWidth(), line.height())};
}

// The key joins text, font key and device dpi with NUL separators, so the same text on the screen
// and on a printer gets separate entries. At 64 entries the whole cache is dropped. Callers must
// use the returned reference at once, because a later insert or clear invalidates it.
const TLaidOutLine &CachedLine(const QString &text, const QFont &font, QPaintDevice *device) {
  static QHash<QString, TLaidOutLine> cache;
  const QString key = text + QChar(0) + font.key() + QChar(0) + QString::number(device ? device->logicalDpiY() : 0);
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() >= 64)
      cache.clear();
    it = cache.insert(key, LayOutLine(text, font, device));
  }
  return *it;
}

// Draws `line` in `rect`, bottom-aligned, left- or right-aligned.
void DrawLine(QPainter &painter, const TLaidOutLine &line, const QRectF &rect, Qt::Alignment horizontal) {
  // For right alignment, x = rect.right() − width. With A4 the header rect spans 50..743.7, so a
  // name 100 wide starts at 643.7. The bottom of the line box touches rect.bottom().
  const double x = horizontal == Qt::AlignRight ? rect.right() - line.size.width() : rect.left();
  const QPointF origin(x, rect.bottom() - line.size.height());
  for (const QGlyphRun &run : line.runs)
    painter.drawGlyphRun(origin, run);
}

} // namespace

void PaintHeaderFooter(QPainter &painter, const TPageFormat &format, const THeaderFooter &texts, int pageNumber) {
  if (!texts.Enabled)
    return;
  // The width becomes zero or negative only on paper narrower than 100 logical pixels; in that
  // case nothing is drawn.
  const double width = format.Paper.width() - 2 * kHeaderInset;
  if (width <= 0)
    return;
  painter.save();
  // The font is shrunk to match the device because PrintPages has already scaled the painter by
  // DeviceScale.
  const QFont font = FontForDevice(HeaderFont(), painter.device());
  painter.setFont(font);
  painter.setPen(Qt::black);
  QPaintDevice *device = painter.device();
  const QRectF header(kHeaderInset, 0, width, kHeaderBottom);
  DrawLine(painter, CachedLine(texts.Title, font, device), header, Qt::AlignLeft);
  DrawLine(painter, CachedLine(texts.FileName, font, device), header, Qt::AlignRight);
  // On A4 with a 2 cm bottom margin, the body bottom is 1122.5 − 75.6 = 1046.9, so the footer line
  // ends at 1066.9.
  const QRectF footer(kHeaderInset, format.Body().bottom(), width, kFooterBottom);
  const QString date = QLocale().toString(texts.Date, QLocale::ShortFormat);
  DrawLine(painter, CachedLine(date, font, device), footer, Qt::AlignLeft);
  // The page number is laid out fresh rather than cached, since every page has a different text
  // and would churn the 64-entry cache.
  DrawLine(painter, LayOutLine(QStringLiteral("Page ") + QString::number(pageNumber), font, device), footer,
           Qt::AlignRight);
  painter.restore();
}

// An out-of-range index paints nothing, not even the header. The body is painted inside
// save/restore, so the translations and clips set by PaintBody do not move the header or footer.
// An empty clip stands for the whole paper.
void TPageSource::PaintPage(QPainter &painter, int index, const QRectF &clip) const {
  if (index < 0 || index >= PageCount())
    return;
  const QRectF needed = clip.isEmpty() ? m_format.PaperRect() : clip & m_format.PaperRect();
  painter.save();
  PaintBody(painter, index, needed);
  painter.restore();
  PaintHeaderFooter(painter, m_format, HeaderFooter, index + 1);
}

// --- text documents

TTextDocumentPages::TTextDocumentPages(const QTextDocument &doc, const TPageFormat &format)
    : TPageSource(format), m_doc(doc.clone()) {
  Prepare();
}

TTextDocumentPages::TTextDocumentPages(std::shared_ptr<QTextDocument> doc, const TPageFormat &format)
    : TPageSource(format), m_doc(std::move(doc)) {
  Prepare();
}

// The layout is measured against LogicalDevice with design metrics, so page breaks match on every
// target. The document margin is 0 because Body() already applies the margins. Setting the page
// size to the body size makes QTextDocument break pages at the body height.
void TTextDocumentPages::Prepare() {
  m_doc->documentLayout()->setPaintDevice(LogicalDevice());
  m_doc->setUseDesignMetrics(true);
  m_doc->setDocumentMargin(0);
  m_doc->setPageSize(Format().Body().size());
}

TTextDocumentPages::~TTextDocumentPages() = default;

bool TTextDocumentPages::Paginate(const TProgress &progress) {
  QAbstractTextDocumentLayout *layout = m_doc->documentLayout();
  const double pageHeight = Format().Body().height();
  int count = 0;
  // Laying out up to a block lays out everything before it: step in chunks so progress runs.
  for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
    // Only every 2000th block asks for its bounding rectangle, which forces layout up to that
    // block. The estimate bottom / pageHeight + 1 is reported; for example, a bottom of 5000 with
    // a 971-high body gives page 6.
    if (++count % 2000 != 0)
      continue;
    const QRectF rect = layout->blockBoundingRect(block);
    if (progress && !progress(int(rect.bottom() / pageHeight) + 1))
      return false;
  }
  // pageCount() lays out the remaining blocks after the last checkpoint.
  const int pages = m_doc->pageCount();
  return !progress || progress(pages);
}

// At least one page is reported, so an empty document still prints a page carrying the header and
// footer.
int TTextDocumentPages::PageCount() const { return std::max(1, m_doc->pageCount()); }

void TTextDocumentPages::PaintBody(QPainter &painter, int index, const QRectF &clip) const {
  const QRectF body = Format().Body();
  const QRectF visible = clip & body;
  if (visible.isEmpty())
    return;
  // Page index times body height gives the page's top in document coordinates. For index 1 with a
  // 971-high body, the painter shifts up by 971 so that document y = 971 lands at the body top.
  // The clip is moved into document coordinates the same way.
  const double pageTop = index * body.height();
  painter.translate(body.left(), body.top() - pageTop);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = visible.translated(-body.left(), pageTop - body.top());
  context.palette.setColor(QPalette::Text, Qt::black);
  // The painter is clipped as well, so lines that cross a page boundary are cut at the body edge
  // instead of running into the margin.
  painter.setClipRect(context.clip, Qt::IntersectClip);
  m_doc->documentLayout()->draw(&painter, context);
}

// --- images

QRectF TImagePages::ImageRect() const {
  // The image is shrunk but never enlarged, and it is placed at the body's top-left. For example,
  // a 2000×1000 image in a 642×971 body becomes 642×321.
  const QRectF body = Format().Body();
  QSizeF size = m_image.size();
  if (size.width() > body.width() || size.height() > body.height())
    size.scale(body.size(), Qt::KeepAspectRatio);
  return {body.topLeft(), size};
}

void TImagePages::PaintBody(QPainter &painter, int index, const QRectF &clip) const {
  if (index != 0 || m_image.isNull())
    return;
  const QRectF target = ImageRect();
  const QRectF visible = target & clip;
  if (visible.isEmpty())
    return;
  // Only the visible part of the image is drawn (high zoom paints a small rectangle).
  const double sx = m_image.width() / target.width(), sy = m_image.height() / target.height();
  const QRectF source((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                      visible.width() * sx, visible.height() * sy);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(visible, m_image, source);
}

// --- text lines

TTextLinePages::TTextLinePages(const QStringList &lines, const TPageFormat &format, const QFont &font)
    : TPageSource(format), m_lines(lines), m_font(font) {
  // Each tab becomes eight blanks, with no tab stops, so every character takes exactly one column.
  for (QString &line : m_lines)
    if (line.contains(QLatin1Char('\t')))
      line.replace(QLatin1Char('\t'), QStringLiteral("        "));
}

QFont TTextLinePages::DefaultFont() {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSizeF(10);
  return font;
}

bool TTextLinePages::Paginate(const TProgress &progress) {
  const QFontMetricsF metrics(m_font, LogicalDevice());
  const QRectF body = Format().Body();
  // The width of 'M' (at least 1) sets the column pitch. A grid unit is one eighth of a column, so
  // an 8-pixel advance gives a 1-pixel unit.
  m_advance = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
  m_unit = m_advance / kUnitsPerColumn;
  // The row height is rounded to whole grid units, so every row's y is an integer in units. With a
  // 1-pixel unit, a line spacing of 15.3 gives 15 units.
  m_rowUnits = std::max(1, int(std::lround(metrics.lineSpacing() / m_unit)));
  m_rowHeight = m_rowUnits * m_unit;
  m_ascent = metrics.ascent();
  m_charsPerRow = std::max(1, int(body.width() / m_advance));
  m_raw = QRawFont::fromFont(m_font);
  // Converts points to logical pixels: 10 pt * 96 / 72 ≈ 13.33 px. m_gridRaw is the same font
  // sized in grid units, for a painter scaled by m_unit.
  const double pixelSize = m_font.pointSizeF() * kLogicalDpi / 72.0;
  m_gridRaw = m_raw;
  m_raw.setPixelSize(pixelSize);
  m_gridRaw.setPixelSize(pixelSize / m_unit);
  LoadAsciiGlyphs();
  m_rowsPerPage = std::max(1, int(body.height() / m_rowHeight));
  m_pageStarts.assign(1, TRowStart{});
  int used = 0;
  for (int i = 0; i < m_lines.size(); ++i) {
    // Rows for a line = ceil(length / charsPerRow), and an empty line still takes one row. For
    // example, 200 characters at 90 per row need 3 rows.
    int rows = std::max<qsizetype>(1, (m_lines[i].size() + m_charsPerRow - 1) / m_charsPerRow);
    int offset = 0;
    while (rows > 0) {
      // A full page starts a new one, even in mid-line. With 60 rows per page, 59 used and a 3-row
      // line, one row stays on this page and the next page starts at offset 90.
      if (used == m_rowsPerPage) {
        m_pageStarts.push_back({i, offset});
        used = 0;
      }
      const int take = std::min(rows, m_rowsPerPage - used);
      used += take;
      rows -= take;
      offset += take * m_charsPerRow;
    }
    // Progress is reported once per 16384 lines, plus once at the end.
    if (progress && (i & 0x3fff) == 0x3fff && !progress(PageCount()))
      return false;
  }
  return !progress || progress(PageCount());
}

void TTextLinePages::PaintBody(QPainter &painter, int index, const QRectF &clip) const {
  if (index < 0 || index >= PageCount())
    return;
  const QRectF body = Format().Body();
  painter.setFont(FontForDevice(m_font, painter.device()));
  painter.setPen(Qt::black);
  // Picks the rows that meet the clip, with one row of slack on each side for glyphs that overhang
  // their row.
  const int firstRow = std::max(0, int((clip.top() - body.top()) / m_rowHeight) - 1);
  const int lastRow = std::min(m_rowsPerPage - 1, int((clip.bottom() - body.top()) / m_rowHeight) + 1);
  // The rows the font covers go out as one glyph run per page (one text object in a PDF).
  QList<quint32> glyphs;
  QList<QPointF> positions;
  // Rows above firstRow are still walked, because the line and offset of each row depend on how
  // earlier rows wrapped.
  int line = m_pageStarts[size_t(index)].line, offset = m_pageStarts[size_t(index)].offset;
  for (int row = 0; row <= lastRow && line < m_lines.size(); ++row) {
    const QString &text = m_lines[line];
    if (row >= firstRow && offset < text.size()) {
      const QStringView part = QStringView(text).mid(offset, m_charsPerRow);
      if (!AddRow(row, part, glyphs, positions)) // characters the font lacks: shaped, with fallback
        painter.drawText(QPointF(body.left(), body.top() + m_ascent + row * m_rowHeight), part.toString());
    }
    offset += m_charsPerRow;
    if (offset >= text.size()) {
      ++line;
      offset = 0;
    }
  }
  if (glyphs.isEmpty())
    return;
  // Glyph positions are relative to the body's left edge and the first row's baseline.
  painter.translate(body.left(), body.top() + m_ascent);
  QGlyphRun run;
  const QPaintEngine *engine = painter.paintEngine();
  // For PDF output, the painter is scaled by the unit and the grid-sized font is used, so
  // positions are whole grid units. Other devices get positions converted to logical pixels and
  // the font at its real size.
  if (engine && engine->type() == QPaintEngine::Pdf) {
    painter.scale(m_unit, m_unit);
    run.setRawFont(m_gridRaw);
  } else {
    for (QPointF &position : positions)
      position *= m_unit;
    run.setRawFont(m_raw);
  }
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  painter.drawGlyphRun(QPointF(0, 0), run);
}

void TTextLinePages::LoadAsciiGlyphs() {
  // The table is indexed by character code. If the lookup fails or returns a different count, the
  // whole table is zero, and every row falls back to the shaped font lookup.
  m_asciiGlyphs.fill(0);
  if (!m_raw.isValid())
    return;
  QChar chars[128];
  for (int c = 0; c < 128; ++c)
    chars[c] = QChar(c < 32 ? 0 : c); // controls stay out of the table
  int count = 128;
  if (!m_raw.glyphIndexesForChars(chars, 128, m_asciiGlyphs.data(), &count) || count != 128)
    m_asciiGlyphs.fill(0);
  // Code 0, which control characters were mapped to, is forced to "missing".
  m_asciiGlyphs[0] = 0;
}

bool TTextLinePages::AsciiGlyphs(QStringView text, quint32 *glyphs) const {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    // Any character at or above 128, or one without a glyph, fails the fast path. AddRow then
    // overwrites the glyphs already written.
    if (c >= m_asciiGlyphs.size() || (glyphs[i] = m_asciiGlyphs[c]) == 0)
      return false;
  }
  return true;
}

// Tries the ASCII table first, then the font's own lookup. A count mismatch or any zero glyph
// rolls the lists back to `start`, and the caller draws that row as shaped text instead.
bool TTextLinePages::AddRow(int row, QStringView text, QList<quint32> &glyphs, QList<QPointF> &positions) const {
  if (!m_raw.isValid())
    return false;
  const qsizetype start = glyphs.size();
  glyphs.resize(start + text.size());
  int count = int(text.size());
  const bool ok = AsciiGlyphs(text, glyphs.data() + start) ||
                  m_raw.glyphIndexesForChars(text.data(), int(text.size()), glyphs.data() + start, &count);
  if (!ok || count != text.size() || std::find(glyphs.cbegin() + start, glyphs.cend(), 0u) != glyphs.cend()) {
    glyphs.resize(start);
    return false;
  }
  // Blanks are left out: every glyph has its own position anyway.
  const double y = double(row) * m_rowUnits;
  qsizetype kept = start;
  positions.resize(glyphs.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char(' '))
      continue;
    glyphs[kept] = glyphs[start + i];
    positions[kept++] = QPointF(double(i * kUnitsPerColumn), y);
  }
  glyphs.resize(kept);
  positions.resize(kept);
  return true;
}

// Walks LF-separated segments. A final LF ends the loop without adding an empty line, and empty
// input gives an empty list. A CR is dropped before an LF and also at the very end of the text:
// "a\r\nb\r" gives "a" and "b".
QStringList TextLinesFromUtf8(QByteArrayView text) {
  QStringList lines;
  lines.reserve(text.count('\n') + 1);
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    const qsizetype next = end < 0 ? text.size() : end + 1;
    if (end < 0)
      end = text.size();
    const qsizetype length = end > start && text[end - 1] == '\r' ? end - 1 - start : end - start;
    lines.append(QString::fromUtf8(text.sliced(start, length)));
    start = next;
  }
  return lines;
}

// --- targets

namespace {

// The PDF writer allocates and frees large compressor buffers for every page; glibc would map
// and unmap them each time (or trim the heap). While a job runs freed memory stays in the heap;
// glibc's default thresholds come back afterwards.
class TKeepFreedMemory {
public:
  // Raises glibc's mmap threshold to 32 MiB and its trim threshold to 128 MiB for the job. The
  // destructor sets both back to 128 KiB; on other C libraries both calls do nothing.
  TKeepFreedMemory() { SetThresholds(kJobMmapThreshold, kJobTrimThreshold); }
  ~TKeepFreedMemory() { SetThresholds(kDefaultThreshold, kDefaultThreshold); }
  TKeepFreedMemory(const TKeepFreedMemory &) = delete;
  TKeepFreedMemory &operator=(const TKeepFreedMemory &) = delete;

private:
  static constexpr int kJobMmapThreshold = 32 << 20, kJobTrimThreshold = 128 << 20, kDefaultThreshold = 128 << 10;
  static void SetThresholds([[maybe_unused]] int mmapBytes, [[maybe_unused]] int trimBytes) {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, mmapBytes);
    mallopt(M_TRIM_THRESHOLD, trimBytes);
#endif
  }
};

} // namespace

bool PrintPages(const TPageSource &source, QPagedPaintDevice &device, int from, int to, const TProgress &progress) {
  // Clamps the range to 1..PageCount. If `from` ends up past `to`, no page is painted, but the
  // painter still begins and ends.
  from = std::max(1, from);
  to = std::min(to, source.PageCount());
  const TKeepFreedMemory keepFreed;
  QPainter painter;
  if (!painter.begin(&device))
    return false;
  const double scale = DeviceScale(&device);
  for (int page = from; page <= to; ++page) {
    // Every page except the first needs a new device page first.
    if (page > from && !device.newPage())
      return false;
    // The scale is applied inside save/restore for each page, so it never compounds across pages.
    painter.save();
    painter.scale(scale, scale);
    source.PaintPage(painter, page - 1);
    painter.restore();
    if (progress && !progress(page)) {
      painter.end();
      return false;
    }
  }
  return painter.end();
}

bool PrintToPdf(const TPageSource &source, const QString &pdfPath, const QString &title, QString *error, int from,
                int to, const TProgress &progress) {
  auto fail = [&](const QString &text) {
    if (error)
      *error = text;
    return false;
  };
  // QSaveFile writes to a temporary file, and only commit() replaces pdfPath. cancelWriting() on
  // failure therefore leaves any existing file untouched.
  QSaveFile file(pdfPath);
  if (!file.open(QIODevice::WriteOnly))
    return fail(QStringLiteral("Cannot write %1: %2").arg(pdfPath, file.errorString()));
  {
    QPdfWriter writer(&file);
    const QSizeF paperInches = source.Format().Paper / kLogicalDpi;
    // The paper is converted from logical pixels to inches, e.g. A4 gives 793.7 / 96 ≈ 8.27 in
    // wide. The device margins are zero because PaintPage applies the margins itself.
    writer.setPageLayout(QPageLayout(QPageSize(paperInches, QPageSize::Inch), QPageLayout::Portrait, QMarginsF()));
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Tarnwick"));
    if (!PrintPages(source, writer, from, to, progress)) {
      file.cancelWriting();
      return fail(QStringLiteral("Printing to %1 was cancelled or failed").arg(pdfPath));
    }
  }
  if (!file.commit())
    return fail(QStringLiteral("Cannot write %1: %2").arg(pdfPath, file.errorString()));
  return true;
}

} // namespace tarnwick::print
