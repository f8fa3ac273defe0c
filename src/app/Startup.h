#pragma once
// Program entry helpers: the command line, the Qt platform, the screenshot option.

#include <QString>

namespace tarnwick::app {

class TMainForm;
class TOneInstance;

struct TCommandLine {
  QString parameter;  // the file or folder to open, made absolute; "" when none
  QString screenshot; // --screenshot FILE
  QString error;      // a usage error
};

// tarnwick [--screenshot FILE] [PATH]; a relative PATH is taken from the launch folder.
TCommandLine ParseCommandLine(int argc, char **argv);
const char *UsageText();

// Chooses the Qt platform before the application object exists: xcb when the user chose
// none and an X display is there (tool windows position themselves and grab the screen);
// offscreen for a screenshot without a display. Returns false, after saying how to run
// the program, when there is no display at all.
bool ChoosePlatform(bool screenshot);

// Icons come from the desktop's freedesktop theme; where the desktop names none (a bare X
// server), from a theme the setup installs.
void UseIconThemeFallback();

// A later start's argument brings the window to the front and opens the argument.
void ConnectOneInstance(TOneInstance &guard, TMainForm &form);

// Once the window is laid out and its folder listed, saves a PNG of it to `file` and
// quits the application with 0 (1 when the file cannot be written).
void ScheduleScreenshot(TMainForm &form, const QString &file);

} // namespace tarnwick::app
