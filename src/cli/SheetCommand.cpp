#include "cli/SheetCommand.h"

#include "cli/CliCommands.h"
#include "previews/spreadsheet/XLSRead.h"

#include <map>

namespace tarnwick::cli {

using spreadsheet::TXLSRead;
using spreadsheet::XLSError;

QString EscapeCellText(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
    case '\t': out += QLatin1String("\\t"); break;
    case '\n': out += QLatin1String("\\n"); break;
    case '\r': out += QLatin1String("\\r"); break;
    case '\\': out += QLatin1String("\\\\"); break;
    default: out += c;
    }
  }
  return out;
}

namespace {

struct Cell {
  QString type, text;
};
using SheetCells = std::map<std::pair<int, int>, Cell>; // (row, col)

// Reads worksheet `index`; returns false when the workbook has no such worksheet.
bool readSheet(const QString &path, int index, QString &name, SheetCells &cells) {
  TXLSRead r;
  r.FileName = path;
  r.FuncArgSeparator = QStringLiteral(";");
  r.Locale = QLocale::c();
  bool found = false;
  r.OnSheet = [&](const QString &n, int i, bool &readIt) {
    readIt = i == index;
    if (readIt) {
      found = true;
      name = n;
    }
  };
  auto put = [&](int col, int row, const char *type, const QString &text, bool isFormulaValue) {
    if (isFormulaValue)
      return; // the formula text is shown instead
    cells[{row, col}] = {QString::fromLatin1(type), text};
  };
  r.OnNumberCell = [&](int c, int row, int xf, double v, bool f) { put(c, row, "number", r.FormatValue(xf, v), f); };
  r.OnDateTimeCell = [&](int c, int row, int xf, double v, bool f) { put(c, row, "date", r.FormatValue(xf, v), f); };
  r.OnStringCell = [&](int c, int row, int, const QString &s, bool f) {
    if (!s.isEmpty())
      put(c, row, "string", s, f);
  };
  r.OnErrorCell = [&](int c, int row, int, const QString &s, bool f) { put(c, row, "error", s, f); };
  r.OnBoolCell = [&](int c, int row, int, bool v, bool f) { put(c, row, "boolean", v ? r.StrTRUE : r.StrFALSE, f); };
  r.OnFormulaCell = [&](int c, int row, const QString &formula) {
    cells[{row, c}] = {QStringLiteral("formula"), QLatin1Char('=') + formula};
  };
  r.ReadWorkbook();
  return found;
}

} // namespace

int SheetCommand(const QStringList &args, QTextStream &out, QTextStream &err) {
  if (args.size() != 2 || args[0] != QLatin1String("dump")) {
    err << "tarnwick-cli: sheet: usage: sheet dump FILE\n";
    return ExitUsage;
  }
  try {
    for (int index = 0;; ++index) {
      QString name;
      SheetCells cells;
      if (!readSheet(args[1], index, name, cells))
        break;
      for (const auto &[pos, cell] : cells)
        out << EscapeCellText(name) << '\t' << pos.first << '\t' << pos.second << '\t' << cell.type << '\t'
            << EscapeCellText(cell.text) << '\n';
    }
  } catch (const XLSError &e) {
    out.flush();
    err << "tarnwick-cli: " << e.message() << "\n";
    return ExitFailure;
  }
  return ExitOk;
}

} // namespace tarnwick::cli
