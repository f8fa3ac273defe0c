/*
 * Hosts a TXLSForm as the central widget of a spreadsheet-category preview window. The form's
 * error messages and Save As file dialog go through PreviewPrompts(), and a completed Save As is
 * re-emitted as the window's SavedAs signal.
 */
#include "previews/spreadsheet/XLSPreviewWindow.h"

#include "explorer/core/Categories.h"
#include "previews/spreadsheet/XLSForm.h"

namespace tarnwick::spreadsheet {

TXLSPreviewWindow::TXLSPreviewWindow(QWidget *parent)
    : TPreviewWindow(explorer::pcSpreadsheet, parent), m_form(new TXLSForm(this)) {
  setCentralWidget(m_form);
  m_form->showError = [this](const QString &message) { previews::PreviewPrompts().Error(this, message); };
  m_form->askSaveName = [this](const QString &start) {
    return previews::PreviewPrompts().SaveFileName(this, QStringLiteral("Save As..."), start, QStringLiteral("Excel (*.xls)"));
  };
  // Forwards the new path after a successful Save As to listeners of this window.
  m_form->savedAs = [this](const QString &path) { Q_EMIT SavedAs(path); };
}

void TXLSPreviewWindow::LoadFile(const QString &path) {
  setWindowTitle(path);
  m_form->LoadFile(path);
}

} // namespace tarnwick::spreadsheet
