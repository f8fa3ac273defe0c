// The archive manager window (pcArchive) and Archive > Manager.

#include "app/MainForm.h"

#include "archives/manager/ArchiveMainForm.h"
#include "explorer/core/Categories.h"
#include "explorer/FileListView.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/FolderWatcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QTimer>

namespace tarnwick::app {

// InitToolCommands calls this after the menus are built, because BuildToolCommand finds the
// Manager action by name and does nothing if it is missing.
void TMainForm::InitArchive() {
  BuildToolCommand("mnuArchiveManager", [this] {
    // The cast holds because OpenArchiveWindow always creates a TArchiveMainForm. The empty path
    // skips the history and leaves other archive windows open, so each Manager click adds a
    // window.
    auto *window = static_cast<archives::TArchiveMainForm *>(OpenArchiveWindow(QString()));
    window->NewArchive();
  });
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    if (!m_settings.DeleteWhenExit)
      return;
    // Files first, then the window's private folders with whatever they still hold.
    for (auto it = m_archiveTempFiles.crbegin(); it != m_archiveTempFiles.crend(); ++it) {
      // A symlink to a folder is removed as a link by QFile::remove, so the folder it points to is
      // not emptied.
      if (QFileInfo(*it).isDir() && !QFileInfo(*it).isSymLink())
        QDir(*it).removeRecursively();
      else
        QFile::remove(*it);
    }
  });
}

previews::TPreviewWindow *TMainForm::OpenArchiveWindow(const QString &path) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // An opened archive replaces the windows showing archives; the Manager command adds one.
  if (!m_multipleInstances && !path.isEmpty())
    for (previews::TPreviewWindow *other : PreviewWindows())
      if (explorer::CategoryOf(explorer::ExtensionOf(QFileInfo(other->windowTitle()).fileName()), m_filters) == explorer::pcArchive) {
        // A preview inside the MDI area is closed through its subwindow frame; a free-standing one
        // is closed directly.
        auto *sub = qobject_cast<QMdiSubWindow *>(other->parentWidget());
        sub ? void(sub->close()) : void(other->close());
      }
  auto *window = new archives::TArchiveMainForm;
  // Both folder watchers pause while the archive window is busy; a watcher that is null is
  // skipped.
  window->ArchiveBusy = [this](bool on) {
    for (explorer::FolderWatcher *watcher : {m_dirNotify1, m_dirNotify2})
      if (watcher)
        watcher->SetIgnoreFolderChanges(on);
  };
  window->AddTempFile = [this](const QString &file) {
    // Duplicates are dropped, so the quit hook removes each path once.
    if (!m_archiveTempFiles.contains(file))
      m_archiveTempFiles << file;
  };
  window->TempDir = [this] { return m_settings.TempDir; };
  // Paths are compared after cleanPath, so "/tmp/a/" matches a tree showing "/tmp/a". Panel 1
  // counts only in double-panel mode. Returns true if any panel's list was resynced.
  window->FolderWritten = [this](const QString &folder) {
    const QString target = QDir::cleanPath(folder);
    bool shown = false;
    for (int panel : {0, 1}) {
      if ((panel == 1 && !DoublePanel()) || !Tree(panel) || QDir::cleanPath(Tree(panel)->Selection()) != target)
        continue;
      SyncList(List(panel));
      shown = true;
    }
    return shown;
  };
  // Later: opening a preview may close archive windows, this one included.
  window->PreviewFile = [this](const QString &file) {
    // A file already in the preview history reuses its window if one can be activated; otherwise a
    // new preview opens.
    QTimer::singleShot(0, this, [this, file] {
      if (!PreviewHistory().contains(file) || !ActivatePreviewWindow(file))
        OpenPreview(file);
    });
  };
  if (!path.isEmpty())
    AddToPreviewHistory(path);
  showPreviewWindow(window, path.isEmpty() ? window->windowTitle() : path, nullptr, 0);
  if (path.isEmpty())
    window->setWindowIcon(windowIcon());
  else
    window->OpenArchive(path);
  QApplication::restoreOverrideCursor();
  // Lets pending events, such as the new window's first paint, run before the window is returned.
  QCoreApplication::processEvents();
  return window;
}

} // namespace tarnwick::app
