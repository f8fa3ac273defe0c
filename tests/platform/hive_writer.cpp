// Test helper: writes values into a hive file in a loop, one locked write per value.
//   hive_writer FILE PREFIX COUNT     writes PREFIX1 .. PREFIXCOUNT = 1 .. COUNT under key "K"
//   hive_writer FILE PREFIX forever   writes large values until killed
#include "platform/RegistryHive.h"

#include <QCoreApplication>
#include <cstdio>

using tarnwick::platform::RegistryHive;
using tarnwick::platform::RegistryValue;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4)
    return 2;
  RegistryHive hive(args[1]);
  hive.createKey(QStringLiteral("K"));
  const QString prefix = args[2];
  if (args[3] == QLatin1String("forever")) {
    const QString big(4096, QLatin1Char('x'));
    std::printf("ready\n");
    std::fflush(stdout);
    for (quint32 n = 0;; ++n)
      hive.setValue(QStringLiteral("K"), prefix + QString::number(n % 200), RegistryValue::fromString(big + QString::number(n)));
  }
  const int count = args[3].toInt();
  for (int n = 1; n <= count; ++n) {
    hive.setValue(QStringLiteral("K"), prefix + QString::number(n), RegistryValue::fromDWord(quint32(n)));
    if (!hive.flush())
      return 1;
  }
  return 0;
}
