/*
 * Starts the program: parses the command line, picks a platform, creates the QApplication and its
 * icon, and notes any problem reported for the user settings hive. When a setting asks for it, it
 * keeps a single running copy. It then builds, shows and feeds the main form before entering the
 * event loop. A screenshot request skips the single-copy guard and the problem warning, and
 * schedules a capture instead.
 */
#include "app/MainForm.h"
#include "app/Startup.h"
#include "app/core/OneInstance.h"
#include "platform/RegistryHive.h"
#include "settings/Registry.h"
#include "settings/Settings.h"
#include "settings/SettingsDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>

#include <cstdio>

using namespace tarnwick;
using tarnwick::app::UseIconThemeFallback;

int main(int argc, char **argv) {
  const app::TCommandLine cmd = app::ParseCommandLine(argc, argv);
  if (!cmd.error.isEmpty()) {
    std::fprintf(stderr, "tarnwick: %s\n%s", qPrintable(cmd.error), app::UsageText());
    // A bad command line exits with 2 and usage text on stderr, which keeps it apart from the
    // platform failure that exits with 1 below.
    return 2;
  }
  if (!app::ChoosePlatform(!cmd.screenshot.isEmpty()))
    return 1;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarnwick"));
  // No display name: the platform would append it to every caption, which already names us.
  UseIconThemeFallback();
  QApplication::setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon));

  // The hive problem is taken here, before EnsureFirstRun, but is only shown once the main form
  // exists to parent the message box.
  const QString problem = settings::CurrentUserHive().takeProblem();
  settings::EnsureFirstRun();

  // One running copy: a second start hands its argument to the first and ends.
  std::unique_ptr<app::TOneInstance> guard;
  if (cmd.screenshot.isEmpty() && settings::ReadSettingBool(QStringLiteral("General"), QStringLiteral("OneInstance"))) {
    guard = std::make_unique<app::TOneInstance>(QStringLiteral("tarnwick"));
    // A false result ends this copy with exit code 0, so a second start counts as success.
    if (!guard->TryBecomeFirst(cmd.parameter))
      return 0;
  }

  app::TStartOptions options;
  options.HasParameter = !cmd.parameter.isEmpty();
  options.Parameter = cmd.parameter;
  app::TMainForm form(options);
  if (guard)
    app::ConnectOneInstance(*guard, form);
  form.FormShow();
  // The parameter is opened only after FormShow, so the form is already up when it loads.
  if (options.HasParameter)
    form.OpenParameter(options.Parameter);
  if (!problem.isEmpty() && cmd.screenshot.isEmpty())
    QMessageBox::warning(&form, QStringLiteral("Tarnwick"), problem);

  if (!cmd.screenshot.isEmpty())
    app::ScheduleScreenshot(form, cmd.screenshot);
  return application.exec();
}
