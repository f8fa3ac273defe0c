#pragma once
// `tarnwick-cli archive ...`: type, list, extract, test, add, delete, uuencode.

#include <QStringList>
#include <QTextStream>

namespace tarnwick::cli {

int ArchiveCommand(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace tarnwick::cli
