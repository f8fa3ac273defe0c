#pragma once
// The command-line front end: `tarnwick-cli <command> ...`, widget-free.

#include <QStringList>
#include <QTextStream>

namespace tarnwick::cli {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Runs one command line (without the program name); returns the exit status.
int RunCli(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace tarnwick::cli
