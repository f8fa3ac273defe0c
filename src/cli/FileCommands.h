#pragma once
// `tarnwick-cli trash|copy|move`: the explorer's file operations for scripts.

#include <QStringList>
#include <QTextStream>

namespace tarnwick::cli {

// `args` starts after the subcommand name; returns the exit status.
int TrashCommand(const QStringList &args, QTextStream &out, QTextStream &err);
int CopyCommand(const QStringList &args, QTextStream &out, QTextStream &err);
int MoveCommand(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace tarnwick::cli
