/*
 * Reads back what a printed PDF contains by running the pdftotext and pdfinfo command-line tools
 * and parsing their output. The helpers return a page's or the whole file's text, the page count,
 * and word heights. Each helper goes through RunTool, which blocks until the process ends and
 * returns its standard output as UTF-8. Call HavePoppler first, because a missing tool shows up
 * only as empty output.
 */
#pragma once
// poppler-utils as the oracle for printed PDF files.

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace tarnwick::test {

inline bool HavePoppler() {
  return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

// Returns whatever the process wrote to standard output within 60 seconds, decoded as UTF-8. A
// tool that fails to start gives an empty string, and the exit code is not consulted.
inline QString RunTool(const QString &tool, const QStringList &args) {
  QProcess process;
  process.start(tool, args);
  process.waitForFinished(60000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of page `page` (1-based; 0 = all pages) in layout mode.
inline QString PdfText(const QString &pdf, int page = 0) {
  QStringList args{QStringLiteral("-layout")};
  // Setting -f and -l to the same number limits the output to that one page. Without them
  // pdftotext emits every page, each ended by a form feed.
  if (page > 0)
    args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
  // The trailing "-" makes pdftotext write to standard output, which RunTool captures.
  return RunTool(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
}

inline int PdfPages(const QString &pdf) {
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(RunTool(QStringLiteral("pdfinfo"), {pdf}));
  // -1 means pdfinfo printed no "Pages:" line, for instance when the file is not a PDF or the tool
  // produced nothing.
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Heights (points) of the words on page 1 equal to `word`, from pdftotext -bbox.
inline QList<double> WordHeights(const QString &pdf, const QString &word) {
  const QString html = RunTool(QStringLiteral("pdftotext"),
                               {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                QStringLiteral("1"), pdf, QStringLiteral("-")});
  QList<double> heights;
  // Matches each word element of the -bbox HTML and captures yMin, yMax and the word text. The
  // height is yMax minus yMin, so yMin="100.5" and yMax="112.5" give 12.0 points.
  const QRegularExpression re(QStringLiteral("yMin=\"([0-9.]+)\"[^>]*yMax=\"([0-9.]+)\">([^<]*)</word>"));
  for (auto it = re.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(3) == word)
      heights << m.captured(2).toDouble() - m.captured(1).toDouble();
  }
  return heights;
}

} // namespace tarnwick::test
