// The source code window (pcSourceCode) and the view-only Word window (pcWord).

#include "app/MainForm.h"

#include "explorer/core/Categories.h"
#include "explorer/core/FolderWatcher.h"
#include "previews/source/SourceCodeEditorForm.h"
#include "previews/word/MsConvForm.h"

#include <QApplication>
#include <QMdiSubWindow>

namespace tarnwick::app {

namespace {
// This tag is passed to showPreviewWindow together with the source window's toolbar.
constexpr int kSourceCodeToolbarTag = 20;
} // namespace

// Unless multiple instances are allowed, every open source window is closed before the new one is
// made. A wait cursor covers the whole load.
previews::TPreviewWindow *TMainForm::OpenSourceWindow(const QString &path) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!m_multipleInstances)
    closePreviewCategory(explorer::pcSourceCode);
  auto *window = new source::TSourceCodeEditorForm(m_filters);
  AddToPreviewHistory(path);
  // The editor can switch both folder watchers, whichever of them exist, to ignore or to notice
  // folder changes.
  window->IgnoreFolderChanges = [this](bool on) {
    for (explorer::FolderWatcher *watcher : {m_dirNotify1, m_dirNotify2})
      if (watcher)
        watcher->SetIgnoreFolderChanges(on);
  };
  window->OpenInTextEditor = [this](const QString &file) { OpenDocumentWindow(file, false); };
  // The window is shown before LoadFile runs. Pending events are then processed so that it paints
  // before the pointer is returned.
  showPreviewWindow(window, path, window->ToolBar(), kSourceCodeToolbarTag);
  window->LoadFile(path);
  QApplication::restoreOverrideCursor();
  QCoreApplication::processEvents();
  return window;
}

// Unlike OpenSourceWindow, this makes the new window first and closes the other Word windows
// afterwards. The wait cursor is restored whether or not the conversion works.
previews::TPreviewWindow *TMainForm::OpenWordWindow(const QString &path) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto *window = new word::TMsConvForm;
  AddToPreviewHistory(path);
  if (!m_multipleInstances)
    closePreviewCategory(explorer::pcWord);
  // The subwindow is kept so that it can be closed if the converter fails.
  QMdiSubWindow *sub = showPreviewWindow(window, path, nullptr, 0);
  const bool converted = window->ConvertWithTextConverter(path);
  QApplication::restoreOverrideCursor();
  if (converted) {
    QCoreApplication::processEvents();
    return window;
  }
  // The converter rejected the file: the document window shows it, view only.
  sub->close();
  return OpenDocumentWindow(path, false, true);
}

} // namespace tarnwick::app
