// Preview dispatch: opening a file in the window of its category, the preview history and
// its box, Clean History, and the hooks every preview window calls.

#include "app/MainForm.h"
#include "app/core/MdiLayout.h"

#include "explorer/FileListView.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/FileListModel.h"
#include "explorer/core/FileListing.h"
#include "explorer/core/PreviewDispatch.h"
#include "previews/hex/HexEditorForm.h"
#include "previews/spreadsheet/XLSPreviewWindow.h"
#include "settings/Registry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>

namespace tarnwick::app {

using explorer::TPreviewCategory;
using previews::PreviewPrompts;
using previews::TPreviewWindow;

namespace {

// Preview windows that exist so far; the other categories open in the hex window.
bool windowBuilt(TPreviewCategory category) {
  // The listed cases fall through to one return true, hex included. The result is used as the
  // predicate for OpenerCategory and in HasOwnWindow.
  switch (category) {
  case explorer::pcHex:
  case explorer::pcSpreadsheet:
  case explorer::pcImage:
    // one line per built window
  case explorer::pcArchive:
  case explorer::pcSourceCode:
  case explorer::pcWord:
  case explorer::pcDocument:
    return true;
  default:
    return false;
  }
}

constexpr int kHexToolbarTag = 19;

struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The provider is built once, on the first call, and is reused for every icon after that.
QIcon smallIconOf(const QString &path) {
  static QFileIconProvider provider;
  return provider.icon(QFileInfo(path));
}

} // namespace

void TMainForm::InitPreviewDispatch() {
  // activated fires only on a user choice, so the setCurrentIndex calls elsewhere in this file
  // never reopen a file.
  connect(m_fileComboBox, &QComboBox::activated, this, [this] { FileComboBoxChange(); });
  // Activating a preview records its title, which is its path, in the history and selects that
  // entry in the box; a subwindow whose widget is not a preview is ignored.
  connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *sub) {
    auto *window = sub ? qobject_cast<TPreviewWindow *>(sub->widget()) : nullptr;
    if (!window)
      return;
    AddToPreviewHistory(window->windowTitle());
    m_fileComboBox->setCurrentIndex(m_fileComboBox->findText(window->windowTitle()));
  });
  // The history loads either at startupFinished or at its first use, whichever comes first.
  connect(this, &TMainForm::startupFinished, this, [this] { ensurePreviewHistory(); });
}

// ---- history -------------------------------------------------------------------------

void TMainForm::ensurePreviewHistory() {
  // The flag makes loading happen once; every later call does nothing.
  if (m_previewHistoryLoaded)
    return;
  m_previewHistoryLoaded = true;
  m_previewHistory.Load(m_settings.PreviewHistory);
  syncFileComboBox();
  // After loading, the box shows no selection even if history entries exist.
  m_fileComboBox->setCurrentIndex(-1);
}

const QStringList &TMainForm::PreviewHistory() {
  ensurePreviewHistory();
  return m_previewHistory.Items();
}

void TMainForm::syncFileComboBox() {
  // Signals are blocked while the box is rebuilt. The previously shown text is selected again, or
  // index -1 if it is gone, and the list is written back to the settings.
  const QSignalBlocker block(m_fileComboBox);
  const QString current = m_fileComboBox->currentText();
  m_fileComboBox->clear();
  for (const QString &path : m_previewHistory.Items())
    m_fileComboBox->addItem(smallIconOf(path), path);
  m_fileComboBox->setCurrentIndex(m_fileComboBox->findText(current));
  m_settings.PreviewHistory = m_previewHistory.Items();
}

void TMainForm::AddToPreviewHistory(const QString &path) {
  ensurePreviewHistory();
  // When Add reports no change, the box is left untouched. Otherwise it is rebuilt and its first
  // entry is selected without emitting signals.
  if (!m_previewHistory.Add(path))
    return;
  syncFileComboBox();
  const QSignalBlocker block(m_fileComboBox);
  m_fileComboBox->setCurrentIndex(0);
}

void TMainForm::FileComboBoxChange() {
  QCoreApplication::processEvents();
  const QString text = m_fileComboBox->currentText();
  // For an existing file, a window already titled with that path is reused; only when none exists
  // is the file opened and recorded. Text that names no file gives a prompt, and empty text does
  // nothing.
  if (QFileInfo(text).isFile()) {
    if (!ActivatePreviewWindow(text)) {
      OpenPreview(text);
      AddToPreviewHistory(text);
    }
  } else if (!text.isEmpty()) {
    PreviewPrompts().Information(this, QStringLiteral("File not exist:\r") + text);
  }
  // Focus goes back to the active preview after a choice from the box.
  if (QMdiSubWindow *active = m_mdi->activeSubWindow(); active && active->widget())
    active->widget()->setFocus();
}

void TMainForm::CleanPreviewHistory1Click() {
  // Any answer other than Yes leaves everything unchanged.
  if (PreviewPrompts().Question(this, QStringLiteral("Are you sure to clean history completely?"), false) != QMessageBox::Yes)
    return;
  ensurePreviewHistory();
  // Back navigation, the preview history, the box and the find and replace lists are cleared in
  // memory first, then the stored lists are reset below.
  m_history.SetBack({});
  RebuildHistoryMenus();
  m_previewHistory.Clear();
  syncFileComboBox();
  m_fileComboBox->setCurrentIndex(-1);
  m_findHistory.clear();
  m_replaceHistory.clear();
  using settings::HKEY_CURRENT_USER;
  {
    // The block limits the batch's lifetime to these writes.
    settings::RegistryBatch batch;
    const QString findReplace = settings::SettingsKey(QStringLiteral("FindReplace"));
    // A count of zero leaves each stored list with no entries.
    settings::WriteInteger(HKEY_CURRENT_USER, findReplace, QStringLiteral("FindCount"), true, 0);
    settings::WriteInteger(HKEY_CURRENT_USER, findReplace, QStringLiteral("ReplaceCount"), true, 0);
    for (const char *key : {"FindFile\\Folder", "FindFile\\Criteria", "SearchText\\Location", "SearchText\\Mask", "SearchText\\Text",
                            "ArchiveFindFile\\Criteria", "ArchiveFindFile\\LookIn", "ArchiveSearchText\\Location",
                            "ArchiveSearchText\\Text", "ArchiveSearchText\\Mask"})
      settings::WriteInteger(HKEY_CURRENT_USER, settings::SettingsKey(QLatin1String(key)), QStringLiteral("Count"), true, 0);
    // The calculator reads Count as its highest index: -1 leaves no entry behind.
    settings::WriteInteger(HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("Calculator")), QStringLiteral("Count"), true, -1);
    const QString archive = settings::SettingsKey(QStringLiteral("Archive"));
    settings::WriteString(HKEY_CURRENT_USER, archive, QStringLiteral("DeleteFilesMask"), true, QString());
    settings::WriteString(HKEY_CURRENT_USER, archive, QStringLiteral("ExtractFilesMask"), true, QString());
    // The slide show filter goes back to all files.
    settings::WriteString(HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")), QStringLiteral("SlideShowLastFilter"),
                          true, QStringLiteral("*.*"));
  }
  PreviewPrompts().Information(this, QStringLiteral("Successfully Cleaned!"));
}

// ---- windows -------------------------------------------------------------------------

QList<TPreviewWindow *> TMainForm::PreviewWindows() const {
  // Only subwindows whose widget is a TPreviewWindow are counted.
  QList<TPreviewWindow *> out;
  for (QMdiSubWindow *sub : m_mdi->subWindowList())
    if (auto *w = qobject_cast<TPreviewWindow *>(sub->widget()))
      out << w;
  return out;
}

bool TMainForm::ActivatePreviewWindow(const QString &path) {
  for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
    // Matching compares the title, which showPreviewWindow sets to the path, by exact string, so
    // another spelling of the same file does not match.
    if (sub->widget() && sub->widget()->windowTitle() == path) {
      if (sub->isMinimized())
        sub->showNormal();
      sub->raise();
      m_mdi->setActiveSubWindow(sub);
      return true;
    }
  }
  return false;
}

void TMainForm::ReleaseFullWindow() {
  QToolButton *full = Button(QStringLiteral("btnFullWindow"));
  // Full-window mode is switched off only when exactly one preview is listed and the button is
  // checked.
  if (PreviewWindows().size() == 1 && full->isChecked()) {
    full->setChecked(false);
    ApplyFullWindow();
  }
}

void TMainForm::closePreviewCategory(int category) {
  const QList<QMdiSubWindow *> windows = m_mdi->subWindowList();
  // The loop walks a copied list in reverse, so closing, which deletes each subwindow because of
  // WA_DeleteOnClose, does not disturb the iteration.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto *w = qobject_cast<TPreviewWindow *>((*it)->widget());
    if (w && w->Category() == category)
      (*it)->close();
  }
}

QMdiSubWindow *TMainForm::showPreviewWindow(TPreviewWindow *window, const QString &path, QToolBar *toolBar, int toolBarTag) {
  window->setWindowIcon(smallIconOf(path));
  window->setWindowTitle(path);
  // The hook reads m_currentFolder each time it is called, not once when the window opens.
  window->CurrentFolder = [this] { return m_currentFolder; };
  if (toolBar)
    toolBar->setVisible(Command(toolBarTag) && Command(toolBarTag)->isChecked());
  QMdiSubWindow *sub = m_mdi->addSubWindow(window);
  // Closing deletes both the subwindow and the preview, which closePreviewCategory relies on.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  connect(window, &TPreviewWindow::PreviewClosed, this, [this] {
    const QSignalBlocker block(m_fileComboBox);
    m_fileComboBox->setCurrentIndex(-1);
    ReleaseFullWindow();
  });
  connect(window, &TPreviewWindow::SavedAs, this, &TMainForm::AddToPreviewHistory);
  connect(sub, &QMdiSubWindow::windowStateChanged, this, [this, sub] {
    // The main caption shows the selection of m_t only while this subwindow is not maximized.
    setWindowTitle(sub->isMaximized() ? QStringLiteral("Tarnwick")
                                      : QStringLiteral("Tarnwick - ") + m_t->Selection());
  });
  // Each side is grown to at least 60% of the viewport and the rectangle is kept inside it. For
  // example, with a 1000×800 viewport, a 400×300 subwindow becomes 600×480.
  if (!m_multipleInstances && !Button(QStringLiteral("btnFullWindow"))->isChecked()) {
    sub->showMaximized();
  } else {
    sub->show();
    // Room to read it, and its caption and close button stay reachable.
    const QRect area = m_mdi->viewport()->rect();
    const QSize roomy = sub->size().expandedTo(area.size() * 0.6);
    sub->setGeometry(FitInside(QRect(sub->pos(), roomy), area));
  }
  m_mdi->setActiveSubWindow(sub);
  return sub;
}

previews::THexEditorForm_M *TMainForm::OpenHexWindow(const QString &path) {
  const WaitCursor wait;
  if (!m_multipleInstances)
    closePreviewCategory(explorer::pcHex);
  auto *window = new previews::THexEditorForm_M;
  AddToPreviewHistory(path);
  window->setWindowTitle(path);
  // Unlike the image window, no load result is checked, so the window is shown whatever OpenFile
  // does.
  window->OpenFile(path);
  showPreviewWindow(window, path, window->ToolBar(), kHexToolbarTag);
  QCoreApplication::processEvents();
  return window;
}

spreadsheet::TXLSPreviewWindow *TMainForm::OpenXLSWindow(const QString &path) {
  const WaitCursor wait;
  if (!m_multipleInstances)
    closePreviewCategory(explorer::pcSpreadsheet);
  auto *window = new spreadsheet::TXLSPreviewWindow;
  AddToPreviewHistory(path);
  window->LoadFile(path);
  showPreviewWindow(window, path, nullptr, 0);
  QCoreApplication::processEvents();
  return window;
}

void TMainForm::OpenPreview(const QString &path) {
  // The category comes from the file name's extension, matched against m_filters.
  const TPreviewCategory category = explorer::CategoryOf(explorer::ExtensionOf(QFileInfo(path).fileName()), m_filters);
  settings::TPreviewState state;
  // Commands 601 to 608 each turn one preview kind on. A command that does not exist counts as
  // off, and each flag is set through its member pointer.
  const std::pair<int, bool settings::TPreviewState::*> switches[] = {
      {601, &settings::TPreviewState::Hex},        {602, &settings::TPreviewState::Zip},
      {603, &settings::TPreviewState::Image},      {604, &settings::TPreviewState::Internet},
      {605, &settings::TPreviewState::Document},   {606, &settings::TPreviewState::Multimedia},
      {607, &settings::TPreviewState::SpreadSheet}, {608, &settings::TPreviewState::SourceCode}};
  for (const auto &[tag, field] : switches)
    state.*field = Command(tag) && Command(tag)->isChecked();
  // When the category's switch is off, nothing opens and nothing is added to the history.
  if (!explorer::PreviewSwitchOn(category, state))
    return;
  try {
    // OpenerCategory chooses the window, given which categories windowBuilt accepts; anything it
    // maps elsewhere falls to the hex window.
    switch (explorer::OpenerCategory(category, windowBuilt)) {
    case explorer::pcSpreadsheet:
      OpenXLSWindow(path);
      break;
    case explorer::pcImage:
      OpenImageWindow(path);
      break;
    // one case per built window
    case explorer::pcArchive:
      OpenArchiveWindow(path);
      break;
    case explorer::pcSourceCode:
      OpenSourceWindow(path);
      break;
    case explorer::pcWord:
      OpenWordWindow(path);
      break;
    case explorer::pcDocument:
      OpenDocumentWindow(path, false);
      break;
    default:
      OpenHexWindow(path);
      break;
    }
  } catch (const std::exception &) {
    // Only std::exception is caught here; the image window reports its own load failure and
    // returns nullptr instead of throwing.
    PreviewPrompts().Error(this, QStringLiteral("Error Loading File"));
  }
}

bool TMainForm::HasOwnWindow(const QString &path) const {
  const TPreviewCategory category = explorer::CategoryOf(explorer::ExtensionOf(QFileInfo(path).fileName()), m_filters);
  // This is true only for categories that have a window of their own other than the hex window.
  return category != explorer::pcHex && windowBuilt(category);
}

void TMainForm::PreviewOnSelection(const QString &path, qint64 size) {
  explorer::TPreviewGate gate;
  // A checked command 60 turns previews off. The gate weighs these settings, together with the
  // count of open windows and the size, in ShouldPreview.
  gate.noPreview = Command(60) && Command(60)->isChecked();
  gate.skipPreview = m_settings.SkipPreview;
  gate.skipPreviewBytes = m_settings.SkipPreviewBytes;
  gate.maxPreview = m_settings.MaxPreview;
  gate.openWindows = int(PreviewWindows().size());
  if (!QFileInfo(path).isFile() || !explorer::ShouldPreview(gate, size))
    return;
  // A path already in the history may still be open, so the existing window is activated first;
  // each Open method records new paths itself.
  if (PreviewHistory().contains(path)) {
    if (!ActivatePreviewWindow(path))
      OpenPreview(path);
  } else {
    OpenPreview(path);
  }
  QCoreApplication::processEvents();
}

void TMainForm::mnuHexWindowClick() {
  const QString text = m_fileComboBox->currentText();
  // Text in the box naming an existing file takes priority; otherwise the first selected row of
  // the active list is used, resolved through m_nameAliases.
  if (!text.isEmpty() && QFileInfo(text).isFile()) {
    OpenHexWindow(text);
    return;
  }
  auto *list = qobject_cast<explorer::TFileListView *>(m_activeList);
  const QList<int> rows = list ? list->SelectedRows() : QList<int>();
  if (rows.isEmpty())
    return;
  const QString path = m_nameAliases.OpenablePath(list->Model()->PathBytes(rows.first()));
  if (!path.isEmpty() && QFileInfo(path).isFile())
    OpenHexWindow(path);
}

} // namespace tarnwick::app
