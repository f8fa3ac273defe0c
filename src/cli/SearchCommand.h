#pragma once
// `tarnwick-cli find ...` (names, dates, sizes, attributes) and `tarnwick-cli search ...`
// (every byte offset of a text).

#include <QStringList>
#include <QTextStream>

namespace tarnwick::cli {

int FindCommand(const QStringList &args, QTextStream &out, QTextStream &err);
int SearchCommand(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace tarnwick::cli
