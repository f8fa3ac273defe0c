// The document preview window (pcDocument) and the program's find/replace dialog.

#include "app/MainForm.h"

#include "explorer/core/Categories.h"
#include "explorer/core/FolderWatcher.h"
#include "previews/document/RichEditForm.h"
#include "previews/find/FindFormDlg.h"
#include "previews/hex/HexEditorForm.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolBar>

namespace tarnwick::app {

namespace {

// Tag passed to showPreviewWindow together with the document window's toolbar.
constexpr int kDocumentToolbarTag = 16;

} // namespace

void TMainForm::InitDocument() {
  find::TFindFormDlg &dlg = find::InstallFindFormDlg(this);
  dlg.BindHistories(&m_findHistory, &m_replaceHistory);
  // The find dialog works on the widget inside whichever MDI subwindow is active, or on null when
  // no subwindow is active.
  dlg.ActiveWindow = [this]() -> QWidget * {
    QMdiSubWindow *sub = m_mdi->activeSubWindow();
    return sub ? sub->widget() : nullptr;
  };
  previews::HexFindState().showFindDialog = [](QWidget *window) { find::FindFormDlg().ShowFor(window); };
  // The hex window's "Open in Text Editor" opens the file here, formatted.
  connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *sub) {
    auto *hex = sub ? qobject_cast<previews::THexEditorForm_M *>(sub->widget()) : nullptr;
    // The hook is set only while it is still empty, so activating the same hex window again keeps
    // the first one; the text editor opens the path with openAsText set.
    if (hex && !hex->OpenInTextEditor)
      hex->OpenInTextEditor = [this](const QString &path) { OpenDocumentWindow(path, true); };
  });
}

previews::TPreviewWindow *TMainForm::OpenDocumentWindow(const QString &path, bool openAsText, bool viewOnly) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Unless several instances are allowed, the document category is closed before the new window is
  // made.
  if (!m_multipleInstances)
    closePreviewCategory(explorer::pcDocument);
  auto *window = new document::TRichEditForm_M;
  AddToPreviewHistory(path);
  // The window's request is forwarded to both folder watchers, skipping any that is null.
  window->IgnoreFolderChanges = [this](bool on) {
    for (explorer::FolderWatcher *watcher : {m_dirNotify1, m_dirNotify2})
      if (watcher)
        watcher->SetIgnoreFolderChanges(on);
  };
  window->OpenFile(path, openAsText, viewOnly);
  find::FindFormDlg().ResetSearch();
  // A view-only window is shown without a toolbar.
  showPreviewWindow(window, path, viewOnly ? nullptr : window->ToolBar(), kDocumentToolbarTag);
  QApplication::restoreOverrideCursor();
  // Pending events run after the cursor is restored and before the window is handed back.
  QCoreApplication::processEvents();
  return window;
}

} // namespace tarnwick::app
