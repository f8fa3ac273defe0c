#include "app/Startup.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

namespace tarnwick::app {

bool ChoosePlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return true;
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    return true;
  }
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return true;
  std::fprintf(stderr,
               "tarnwick: no display found (DISPLAY is not set).\n"
               "Run it inside a desktop session, or on a virtual screen:\n"
               "  xvfb-run -a -s \"-screen 0 1280x800x24\" tarnwick [PATH]\n");
  return false;
}

} // namespace tarnwick::app
