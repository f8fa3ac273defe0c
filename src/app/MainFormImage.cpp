// The image preview window (pcImage): opening a file or the clipboard's picture, and the
// screen capture commands that open their shot in it.

#include "app/MainForm.h"

#include "explorer/core/Categories.h"
#include "explorer/core/FolderWatcher.h"
#include "images/ImageEditorForm.h"
#include "images/ScreenCapture.h"
#include "previews/PreviewWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QToolBar>

namespace tarnwick::app {

namespace {

// showPreviewWindow looks up the command with this tag, and its checked state decides whether the
// image toolbar starts out visible.
constexpr int kImageToolbarTag = 18;

// Sets the busy cursor for the scope it lives in and restores it on every way out, including the
// early nullptr return when a load fails.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Pumps events for `milliseconds`.
void pumpFor(int milliseconds) {
  // Events keep flowing while it waits, at most 20 ms per batch, so the minimize can take effect
  // before the capture, and other handlers, even ones that delete the form, may run in the
  // meantime.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

void TMainForm::InitImage() {
  // "Window2" captures the active window and "Desktop1" captures the whole desktop.
  BuildToolCommand("Window2", [this] { ScreenCapture(false); });
  BuildToolCommand("Desktop1", [this] { ScreenCapture(true); });
  // Temp files recorded through the AddTempFile hook are removed at quit only when DeleteWhenExit
  // is set; otherwise they stay on disk.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    if (m_settings.DeleteWhenExit)
      for (const QString &path : std::as_const(m_imageTempFiles))
        QFile::remove(path);
  });
}

void TMainForm::setupImageWindow(previews::TPreviewWindow *preview) {
  // The cast assumes the preview is a TImageEditorForm, which holds for both OpenImageWindow
  // overloads, the only callers here.
  auto *window = static_cast<images::TImageEditorForm *>(preview);
  // The editor can mute both folder watchers at once; a watcher that is null is skipped.
  window->SetIgnoreFolderChanges = [this](bool on) {
    for (explorer::FolderWatcher *watcher : {m_dirNotify1, m_dirNotify2})
      if (watcher)
        watcher->SetIgnoreFolderChanges(on);
  };
  window->WatchedFolder = [this] { return m_dirNotify1 ? QFile::decodeName(m_dirNotify1->Folder()) : QString(); };
  window->ResyncFileList = [this] {
    if (m_l)
      SyncList(m_l);
  };
  window->TempDir = [this] { return m_settings.TempDir; };
  window->AddTempFile = [this](const QString &path) { m_imageTempFiles << path; };
}

previews::TPreviewWindow *TMainForm::OpenImageWindow(const QString &path) {
  const WaitCursor wait;
  // In single-instance mode every open image window is closed before the new one is created.
  if (!m_multipleInstances)
    closePreviewCategory(explorer::pcImage);
  auto *window = new images::TImageEditorForm;
  AddToPreviewHistory(path);
  setupImageWindow(window);
  // When loading fails, the window is deleted before it is ever shown and nullptr comes back, so
  // callers must check the result; the error prompt is already shown.
  if (!window->LoadFile(path)) {
    delete window;
    previews::PreviewPrompts().Error(this, QStringLiteral("Error loading file!"));
    return nullptr;
  }
  // An editor in icon mode gets no toolbar to show or hide.
  showPreviewWindow(window, path, window->IsIconMode() ? nullptr : window->ToolBar(), kImageToolbarTag);
  QCoreApplication::processEvents();
  return window;
}

previews::TPreviewWindow *TMainForm::OpenImageWindow() {
  const WaitCursor wait;
  if (!m_multipleInstances)
    closePreviewCategory(explorer::pcImage);
  auto *window = new images::TImageEditorForm;
  setupImageWindow(window);
  // The clipboard picture is not added to the preview history, and the title comes from the editor
  // after it has loaded.
  window->LoadClipboard();
  showPreviewWindow(window, window->windowTitle(), window->ToolBar(), kImageToolbarTag);
  QCoreApplication::processEvents();
  return window;
}

void TMainForm::ScreenCapture(bool desktop) {
  // The QPointer tells whether the form was destroyed during the one-second event pump.
  QPointer<TMainForm> alive(this);
  // The state is remembered so it can be restored later without the minimized flag.
  const Qt::WindowStates before = windowState();
  showMinimized();
  pumpFor(1000);
  if (!alive)
    return;
  const QImage shot = desktop ? images::CaptureDesktop() : images::CaptureActiveWindow();
  // A null shot leaves the clipboard as it was, so the window opened below shows whatever picture
  // the clipboard already held.
  if (!shot.isNull())
    QGuiApplication::clipboard()->setImage(shot);
  setWindowState(before & ~Qt::WindowMinimized);
  show();
  OpenImageWindow();
  QCoreApplication::processEvents();
}

} // namespace tarnwick::app
