#pragma once
// `tarnwick-cli sheet dump [--values] FILE`: every non-empty cell of every worksheet, one line
// each, sorted by row and column within a sheet. Cells show their formatted text and formula
// cells their formula; --values gives formula cells as their cached results, numbers in the
// general format and dates in ISO 8601.

#include <QStringList>
#include <QStringView>
#include <QTextStream>

#include <string>

namespace tarnwick::cli {

int SheetCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// Tabs, newlines, carriage returns and backslashes written as \t, \n, \r, \\.
QString EscapeCellText(const QString &text);
// EscapeCellText(text) appended to `out` as UTF-8.
void AppendEscapedUtf8(QStringView text, std::string &out);

// A date serial (days since 1899-12-30, the 1904 shift already added) in ISO 8601:
// "2024-02-29", "2024-02-29T13:45:00", "13:45:00" below one day, milliseconds when present.
// Serials outside years 1-9999 give the general number text.
QString IsoDateText(double serial);

// The general number text (15 significant digits, "1.5E+20") of `value`, appended to `out`.
void AppendGeneralNumber(double value, std::string &out);

} // namespace tarnwick::cli
