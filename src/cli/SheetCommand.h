#pragma once
// `tarnwick-cli sheet dump FILE`: every non-empty cell of every worksheet.

#include <QStringList>
#include <QTextStream>

namespace tarnwick::cli {

int SheetCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// Tabs, newlines, carriage returns and backslashes written as \t, \n, \r, \\.
QString EscapeCellText(const QString &text);

} // namespace tarnwick::cli
