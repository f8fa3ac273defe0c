#include "app/MainForm.h"
#include "app/Startup.h"
#include "platform/RegistryHive.h"
#include "settings/Registry.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char **argv) {
  if (!tarnwick::app::ChoosePlatform())
    return 1;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarnwick"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));

  const QString problem = tarnwick::settings::CurrentUserHive().takeProblem();
  tarnwick::app::TMainForm form;
  form.show();
  if (!problem.isEmpty())
    QMessageBox::warning(&form, QStringLiteral("Tarnwick"), problem);
  return app.exec();
}
