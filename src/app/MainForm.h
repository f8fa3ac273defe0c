#pragma once
// The main window. For now it loads the settings and shows an empty frame.

#include "settings/Settings.h"

#include <QMainWindow>

class QMdiArea;

namespace tarnwick::app {

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(QWidget *parent = nullptr);

  const settings::TSettings &Settings() const { return m_settings; }

private:
  settings::TSettings m_settings;
  QMdiArea *m_mdi = nullptr;
};

} // namespace tarnwick::app
