/*
 * Startup helpers parse the command line, choose the Qt platform plugin through QT_QPA_PLATFORM,
 * and set the icon theme fallback. They also wire the single-instance guard's handed-over
 * arguments to the main form and run the screenshot mode. ChoosePlatform only edits the
 * environment, so it takes effect only before the application object is built.
 * ScheduleScreenshot's work runs once the event loop is running and ends that loop with an exit
 * code.
 */
#include "app/Startup.h"

#include "app/MainForm.h"
#include "previews/PreviewWindow.h"
#include "app/core/OneInstance.h"
#include "explorer/ThemeIcons.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>
#include <QtGlobal>
#include <cstdio>

namespace tarnwick::app {

const char *UsageText() {
  return "Usage: tarnwick [--screenshot FILE] [PATH]\n"
         "  PATH               a folder to list, or a file to list and preview\n"
         "  --screenshot FILE  start, wait until the window is ready, save it as a PNG and exit\n";
}

// Options and the path may come in any order. Only the first path is kept, and later ones are
// ignored. For example, "tarnwick docs --screenshot out.png" in /home/u gives parameter
// /home/u/docs and screenshot /home/u/out.png.
TCommandLine ParseCommandLine(int argc, char **argv) {
  TCommandLine c;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QFile::decodeName(argv[i]);
    if (arg == QLatin1String("--screenshot")) {
      if (i + 1 >= argc) {
        c.error = QStringLiteral("--screenshot needs a file name");
        // On an error, parsing stops and the fields read so far are returned along with it.
        return c;
      }
      c.screenshot = QFileInfo(QFile::decodeName(argv[++i])).absoluteFilePath();
    } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
      std::fputs(UsageText(), stdout);
      // Help ends the process at once, before any window exists.
      std::exit(0);
    } else if (arg.startsWith(QLatin1String("--"))) {
      c.error = QStringLiteral("unknown option ") + arg;
      return c;
    } else if (c.parameter.isEmpty()) {
      c.parameter = QDir::cleanPath(QDir::current().absoluteFilePath(arg));
    }
  }
  return c;
}

void UseIconThemeFallback() { explorer::UseFallbackIconTheme(QStringLiteral("breeze")); }

bool ChoosePlatform(bool screenshot) {
  // A platform the user set wins. With DISPLAY set, xcb is forced even when WAYLAND_DISPLAY is
  // also set. WAYLAND_DISPLAY alone leaves Qt's default choice.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return true;
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    return true;
  }
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return true;
  if (screenshot) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    return true;
  }
  std::fprintf(stderr,
               "tarnwick: no display found (DISPLAY is not set).\n"
               "Run it inside a desktop session, or on a virtual screen:\n"
               "  xvfb-run -a -s \"-screen 0 1280x800x24\" tarnwick [PATH]\n");
  return false;
}

void ConnectOneInstance(TOneInstance &guard, TMainForm &form) {
  // The form is the context object, so the connection ends when the form is destroyed. An empty
  // argument only brings the window to the front.
  QObject::connect(&guard, &TOneInstance::ArgumentReceived, &form, [&form](const QString &argument) {
    if (form.isMinimized() || form.isHidden())
      form.showNormal();
    form.raise();
    form.activateWindow();
    if (!argument.isEmpty())
      form.OpenParameter(argument);
  });
}

void ScheduleScreenshot(TMainForm &form, const QString &file) {
  // The form is captured by reference and the file by value. The single-shot timer with 0 delay
  // runs this once the event loop starts.
  auto shoot = [&form, file] {
    // Wait for the lists to be filled (10 s at most), then let layout and paint run.
    QElapsedTimer waited;
    waited.start();
    while (form.IsListing() && waited.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // A preview opened from the command line is shown and painted as well.
    auto previewShown = [&form] {
      for (QWidget *w : form.PreviewWindows())
        if (!w->isVisible())
          return false;
      return true;
    };
    // Both waits share the one 10 s budget of `waited`, which is never restarted.
    while (!previewShown() && waited.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    for (QWidget *w : form.PreviewWindows())
      w->repaint();
    // Five more rounds of up to 50 ms each let layout and painting finish after the forced
    // repaint.
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QPixmap shot = form.grab();
    // Quality 90: light compression, a quick save of a large picture.
    if (shot.isNull() || !shot.save(file, "PNG", 90)) {
      std::fprintf(stderr, "tarnwick: cannot write the screenshot %s\n", qPrintable(file));
      QCoreApplication::exit(1);
      return;
    }
    QCoreApplication::exit(0);
  };
  QTimer::singleShot(0, &form, shoot);
}

} // namespace tarnwick::app
