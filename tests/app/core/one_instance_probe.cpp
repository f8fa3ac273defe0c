// Runs the single-copy guard for the tests: prints "first" and then every argument handed
// over, one per line, until stdin closes; or prints "second" and exits 0.

#include "app/core/OneInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void Print(const QByteArray &line) {
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString argument = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
  tarnwick::app::TOneInstance guard(QStringLiteral("tarnwick-probe"));
  if (!guard.TryBecomeFirst(argument)) {
    Print("second");
    return 0;
  }
  QObject::connect(&guard, &tarnwick::app::TOneInstance::ArgumentReceived,
                   [](const QString &received) { Print(received.toUtf8()); });
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&input] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
    }
  });
  Print(guard.IsFirst() ? "first" : "first-unguarded");
  const int status = app.exec();
  guard.Release();
  return status;
}
