#pragma once
// The spreadsheet window as a preview window of the main window (category pcSpreadsheet).

#include "previews/PreviewWindow.h"

namespace tarnwick::spreadsheet {

class TXLSForm;

class TXLSPreviewWindow : public previews::TPreviewWindow {
  Q_OBJECT
public:
  explicit TXLSPreviewWindow(QWidget *parent = nullptr);
  // Caption = full path; reads the first worksheet. Errors go to PreviewPrompts().Error.
  void LoadFile(const QString &path);
  TXLSForm *Form() const { return m_form; }

private:
  TXLSForm *m_form;
};

} // namespace tarnwick::spreadsheet
