/*
 * Passes the arguments after the program name to RunCli and returns its status once both streams
 * are flushed.
 */
#include "cli/CliCommands.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
  QTextStream out(stdout), err(stderr);
  const int rc = tarnwick::cli::RunCli(QCoreApplication::arguments().mid(1), out, err);
  out.flush();
  err.flush();
  return rc;
}
