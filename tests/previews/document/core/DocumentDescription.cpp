/*
 * Turns a QTextDocument into text that tests can compare, and runs external converter programs.
 * DescribeDocument walks every block and writes one line from its table cell, list kind, alignment
 * and merged formatting runs, built by the three helpers in the anonymous namespace. RawText
 * flattens the document to plain text. HasTool and RunTool find programs on PATH and run them, and
 * SofficeProfile gives every caller the same throwaway LibreOffice profile.
 */
#include "DocumentDescription.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace tarnwick::document::test {

namespace {

// Center is tested before justify and right. Anything else, including the default empty alignment,
// reads as "left".
QString Alignment(Qt::Alignment a) {
  if (a & Qt::AlignHCenter)
    return QStringLiteral("center");
  if (a & Qt::AlignJustify)
    return QStringLiteral("justify");
  if (a & Qt::AlignRight)
    return QStringLiteral("right");
  return QStringLiteral("left");
}

// Adjacent runs with the same marks become one, so that split fragments compare equal.
QString MergeRuns(const QTextBlock &block) {
  QList<QPair<QString, QString>> runs;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    const QTextCharFormat c = f.charFormat();
    QString marks;
    QString text = f.text();
    if (c.isImageFormat()) {
      const QTextImageFormat i = c.toImageFormat();
      text = QStringLiteral("<image %1x%2>").arg(qRound(i.width())).arg(qRound(i.height()));
      marks = QStringLiteral("img");
    } else {
      // Weights from DemiBold up count as bold. Marks are always added in b, i, u, s order, so the
      // same formats always give the same string.
      if (c.fontWeight() >= QFont::DemiBold)
        marks += QLatin1Char('b');
      if (c.fontItalic())
        marks += QLatin1Char('i');
      if (c.fontUnderline())
        marks += QLatin1Char('u');
      if (c.fontStrikeOut())
        marks += QLatin1Char('s');
    }
    // Images never merge, so two adjacent pictures stay two runs. Text runs merge whenever their
    // mark strings match: fragments "bo" and "ld", both bold, give "{bold}b ".
    if (!runs.isEmpty() && runs.last().second == marks && marks != QLatin1String("img"))
      runs.last().first += text;
    else
      runs.append({text, marks});
  }
  QString out;
  for (const auto &r : runs)
    out += QStringLiteral("{%1}%2 ").arg(r.first, r.second);
  return out;
}

QString ListStyle(const QTextList *list) {
  if (!list)
    return {};
  // Disc, circle and square lists are bullets. Every other style, decimal or alphabetic, is
  // "numbered".
  switch (list->format().style()) {
  case QTextListFormat::ListDisc:
  case QTextListFormat::ListCircle:
  case QTextListFormat::ListSquare:
    return QStringLiteral("[bullet] ");
  default:
    return QStringLiteral("[numbered] ");
  }
}

} // namespace

QString DescribeDocument(const QTextDocument &doc) {
  QString out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QTextCursor c(b);
    if (const QTextTable *t = c.currentTable()) {
      const QTextTableCell cell = t->cellAt(c);
      out += QStringLiteral("[table %1,%2] ").arg(cell.row()).arg(cell.column());
    }
    out += ListStyle(b.textList());
    out += Alignment(b.blockFormat().alignment()) + QStringLiteral(" | ") + MergeRuns(b) +
           QLatin1Char('\n');
  }
  return out;
}

QString RawText(const QTextDocument &doc) {
  QString text = doc.toRawText();
  // toRawText separates blocks with U+2029. Replacing only that separator leaves no-break spaces
  // as they are.
  text.replace(QChar(0x2029), QLatin1Char('\n'));
  return text;
}

QString SofficeProfile() {
  // Static, so the directory is made on the first call and every later call in the process reuses
  // it.
  static QTemporaryDir dir;
  return QStringLiteral("-env:UserInstallation=file://") + dir.path();
}

bool HasTool(const QString &program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

QByteArray RunTool(const QString &program, const QStringList &args, const QString &workDir) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty())
    return {};
  QProcess p;
  if (!workDir.isEmpty())
    p.setWorkingDirectory(workDir);
  p.start(path, args);
  // Waits at most 120000 ms. A timeout, a crash or a nonzero exit all give an empty result.
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {};
  const QByteArray out = p.readAllStandardOutput();
  // A run that succeeds with no output returns one space, so callers can tell success from failure
  // by emptiness alone.
  return out.isEmpty() ? QByteArray(" ") : out;
}

} // namespace tarnwick::document::test
