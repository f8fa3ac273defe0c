#include "app/MainForm.h"

#include <QMdiArea>

namespace tarnwick::app {

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent), m_settings(settings::LoadSettings()) {
  setWindowTitle(QStringLiteral("Tarnwick"));
  m_mdi = new QMdiArea(this);
  setCentralWidget(m_mdi);
  const settings::TMainLayout layout = settings::LoadMainLayout();
  resize(layout.MainFormWidth, layout.MainFormHeight);
  move(layout.MainFormLeft, layout.MainFormTop);
}

} // namespace tarnwick::app
