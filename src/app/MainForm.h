#pragma once
// The main window: explorer panels beside the preview area, menus, tool bar, status bar,
// folder history, tray icon.

#include "app/FolderHistory.h"
#include "app/core/NameAliases.h"
#include "explorer/core/PreviewHistory.h"
#include "explorer/FileOperationDialogs.h" // File operations
#include "explorer/core/UndoRecord.h"       // File operations
#include "settings/Settings.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QTreeWidgetItem;

namespace tarnwick::explorer {
class FolderWatcher;
struct TItemMenuHooks;
class TFileListView;
class TShowFilter;
class TSystemTreeView;
class TSystemListView;
}

namespace tarnwick::previews {
class TPreviewWindow;
class THexEditorForm_M;
}

// Spreadsheet preview
namespace tarnwick::spreadsheet {
class TXLSPreviewWindow;
}

namespace tarnwick::app {

struct TStartOptions {
  bool HasParameter = false;
  QString Parameter; // absolute path
};

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(const TStartOptions &options = {}, QWidget *parent = nullptr);
  ~TMainForm() override;

  // Shows the window as FormShow does (maximised or at the stored geometry).
  void FormShow();
  // Steps 3 and 4 of the program entry: a file argument lists its folder, a folder
  // argument is listed. Also used when a second copy hands over its argument.
  void OpenParameter(const QString &path);

  // Explorer state shared with other windows.
  QString CurrentFolder() const { return m_currentFolder; }
  explorer::TSystemTreeView *ActiveTree() const { return m_activeTree; }
  const settings::TSettings &Settings() const { return m_settings; }

  void UpdateTreeView(const QString &path);
  void ListFolder(explorer::TSystemTreeView *tree);
  void UpdateFolderCommands();
  void EnableItemCommands(bool enabled);
  void UpdateMenuItems();

  // Command table access (for the tray, tests and shortcuts).
  QAction *Command(int tag) const;
  QAction *NamedAction(const QString &name) const;
  void MenuItemClick(int tag);
  QToolButton *Button(const QString &name) const;
  const TFolderHistory &History() const { return m_history; }
  void BackPopUpMenuClick(int index);
  void ForwardPopUpMenuClick(int index);
  void btnUpClick();
  void tClick(explorer::TSystemTreeView *tree);
  bool DoublePanel() const;
  bool SaveSettingsChecked() const;
  QComboBox *FileComboBox() const { return m_fileComboBox; }
  QLabel *StatusPanel(int index) const { return index == 0 ? m_statusPanel0 : m_statusPanel1; }
  explorer::TSystemTreeView *Tree(int panel) const { return panel == 0 ? m_t : m_t1; }
  explorer::TFileListView *List(int panel) const { return panel == 0 ? m_l : m_l1; }
  QWidget *ActiveList() const { return m_activeList; }

  // File list handlers.
  void lClick(explorer::TFileListView *list);
  void SelectAllOrInvert(int tag);
  void ArrangeIcon(int tag);
  void SyncList(explorer::TFileListView *list);
  // The category lookups of the lists follow the filter lists.
  void UseFilterLists();
  QMdiArea *MdiArea() const { return m_mdi; }
  QSystemTrayIcon *TrayIcon() const { return m_tray; }
  // A file list is still being filled.
  bool IsListing() const;
  // The window is laid out and the start folder listed.
  bool StartupDone() const { return m_startupDone; }

  // Show menu (by Tag) and the filter it makes for the file lists.
  void mnuAllFilesClick(int tag);
  explorer::TShowFilter ShowFilter() const;
  const settings::TShowState &ShowState() const { return m_layout.Show; }
  settings::TFilters &Filters() { return m_filters; }

  // Saves the settings; the close event runs it.
  void FormClose();

  // Preview dispatch
  void OpenPreview(const QString &path);
  bool ActivatePreviewWindow(const QString &path);
  void AddToPreviewHistory(const QString &path);
  void ReleaseFullWindow();
  previews::THexEditorForm_M *OpenHexWindow(const QString &path);
  // Spreadsheet preview
  spreadsheet::TXLSPreviewWindow *OpenXLSWindow(const QString &path);
  // The preview-on-selection rule for one selected file of `size` bytes.
  void PreviewOnSelection(const QString &path, qint64 size);
  void FileComboBoxChange();
  void CleanPreviewHistory1Click();
  void mnuHexWindowClick();
  QList<previews::TPreviewWindow *> PreviewWindows() const;
  const QStringList &PreviewHistory();

  // File operations
  void NewFileClick();
  void NewFolderClick();
  void DeleteClick();
  void RenameClick();
  void CopyClick();
  void CutClick();
  void PasteClick();
  void PasteShortcutClick();
  void CreateShortcutClick();
  void CopyPathAsTextClick();
  void UndoClick();
  void UpdateUndoCaption();
  // Pastes `files` into `folder` as a drop does (move on the same file system when allowed).
  void DropFilesOn(const QList<QByteArray> &files, const QString &folder, bool moveAllowed);
  bool CutPending() const { return m_cutPending; }
  const QList<QByteArray> &FileClipboard() const { return m_fileClipboard; }
  const explorer::TUndoRecord &UndoRecord() const { return m_undo; }
  // The questions and messages of the file commands (tests replace them).
  explorer::TFileOpPrompts &FileOpPrompts() { return m_fileOpPrompts; }

Q_SIGNALS:
  void startupFinished();

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  struct Panel;
  void FormCreate();
  void BuildPanels();
  void BuildToolBar();
  void BuildMenus();
  void BuildStatusBar();
  void BuildTray();
  QAction *addCommand(QMenu *menu, int tag, const char *name, const QString &caption, const QKeySequence &key,
                      bool built, bool checkable = false);
  void ArrangeFileListView(int style);
  void ShowMenuFromState();
  void ApplyDoublePanel();
  void ApplySinglePanel();
  void ApplyMaximizeFileList();
  void ApplyFullWindow();
  void TileOrCascade();
  void TileSubWindows();
  void UpdateStatusPanelWidth();
  void UpdateHistoryButtons();
  void RebuildHistoryMenus();
  void TogglePreview();
  void btnPropertiesClick();
  void ShowTreeMenu(explorer::TSystemTreeView *tree, const QPoint &position);
  void ConnectFileList(explorer::TFileListView *list, explorer::TSystemTreeView *tree);
  void ShowListMenu(explorer::TFileListView *list, const QPoint &position);
  void OpenListItem(const QByteArray &path);
  // Previews a file picked in `list`; the list keeps the keyboard if it had it.
  void PreviewKeepingFocus(explorer::TFileListView *list, const QByteArray &path);
  // The status texts from the list's rows and selection (if it is the active list).
  void ShowListStatus(explorer::TFileListView *list);
  void ScheduleListStatus(explorer::TFileListView *list);
  // A window of ours (not the hex fallback) shows files like `path`.
  bool HasOwnWindow(const QString &path) const;
  void ShowStatus(const QString &panel0, const QString &panel1);
  // A warning through the replaceable message function of the file commands.
  void ShowWarning(const QString &text);
  void GoToFolder();
  void RunTerminal();
  void FormResize();
  void StoreNormalGeometry();
  void SelectStartFolder(explorer::TSystemTreeView *tree, const QString &folder);
  settings::TSaveState CollectSaveState() const;
  explorer::TSystemTreeView *PartnerTree(QObject *control) const;
  void setEnabledIfBuilt(QAction *action, bool enabled);
  void setEnabledIfBuilt(QToolButton *button, bool enabled);

  TStartOptions m_options;
  settings::TSettings m_settings;
  settings::TMainLayout m_layout;
  settings::TFilters m_filters;
  TFolderHistory m_history;
  QString m_currentFolder;
  QString m_previousFolder;
  QStringList m_findHistory, m_replaceHistory;
  int m_slideShowTimerValue = 0;
  bool m_multipleInstances = true;
  bool m_trayLaunch = false;
  bool m_lastArrangeTile = false;
  bool m_startupDone = false;
  bool m_firstRun = false;
  bool m_closing = false;
  bool m_inMenuTrigger = false;
  int m_previewImage = 15;

  QMdiArea *m_mdi = nullptr;
  QSplitter *m_splitter1 = nullptr, *m_splitter2 = nullptr, *m_splitter3 = nullptr, *m_splitter4 = nullptr;
  QWidget *m_panel1 = nullptr, *m_panel3 = nullptr;
  explorer::TSystemTreeView *m_t = nullptr, *m_t1 = nullptr;
  explorer::TSystemListView *m_sl = nullptr, *m_sl1 = nullptr;
  explorer::TFileListView *m_l = nullptr, *m_l1 = nullptr;
  explorer::FolderWatcher *m_dirNotify1 = nullptr, *m_dirNotify2 = nullptr;
  qint64 m_selectionSize = 0;
  QStackedWidget *m_listStack = nullptr, *m_listStack1 = nullptr;
  explorer::TSystemTreeView *m_activeTree = nullptr;
  QWidget *m_activeList = nullptr;
  int m_viewStyle = 3;
  QList<int> m_explorerSizesBeforeMaximize;
  static constexpr int kMinPanelHeight = 150;

  QToolBar *m_toolBar = nullptr;
  QComboBox *m_fileComboBox = nullptr;
  QAction *m_toolButton8 = nullptr;
  std::map<QString, QToolButton *> m_buttons;
  QMenu *m_backMenu = nullptr, *m_forwardMenu = nullptr;
  QLabel *m_statusPanel0 = nullptr, *m_statusPanel1 = nullptr;
  std::map<int, QAction *> m_commands;
  std::map<QString, QAction *> m_named;
  QActionGroup *m_viewGroup = nullptr;

  QSystemTrayIcon *m_tray = nullptr;
  QMenu *m_trayMenu = nullptr;
  QTimer *m_timerRestore = nullptr, *m_geometryTimer = nullptr;

  // Preview dispatch
  void InitPreviewDispatch();
  void ensurePreviewHistory();
  void syncFileComboBox();
  void closePreviewCategory(int category);
  QMdiSubWindow *showPreviewWindow(previews::TPreviewWindow *window, const QString &path, QToolBar *toolBar, int toolBarTag);
  explorer::TPreviewHistory m_previewHistory;
  bool m_previewHistoryLoaded = false;

  // File operations
  friend class TFileOpsHook;
  void InitFileOps();
  void FillFileClipboard(bool cut);
  // Rows of files cut and not yet pasted are shown faded in both panels.
  void MarkCutRows();
  void PasteFiles(const QList<QByteArray> &sources, bool move, const QString &destFolder);
  void StartListRename(explorer::TFileListView *list, int row = -1);
  // The item menu's Cut, Copy, Delete, Create Shortcut and Paste run the window's commands.
  void SetFileOpHooks(explorer::TItemMenuHooks &hooks);
  void ApplyRowChanges(const QList<QByteArray> &added, const QList<QByteArray> &removed);
  bool FileOpBusy();
  QList<QByteArray> m_fileClipboard;
  bool m_cutPending = false;
  bool m_fileOpRunning = false;
  QString m_dropTarget;
  explorer::TUndoRecord m_undo;
  explorer::TFileOpPrompts m_fileOpPrompts;
  class TFileOpsHook *m_fileOps = nullptr;

  // Commands of the tool windows: each area has its own MainForm<Area>.cpp with an Init
  // function called from InitToolCommands(). BuildToolCommand marks a named command built,
  // enables it and runs `handler` when it is chosen.
  void InitToolCommands();
  QAction *BuildToolCommand(const char *name, std::function<void()> handler);
  // Area hooks (one line each):
  void InitImage(); // image window (with and without a path), Tools > Screen Capture
  previews::TPreviewWindow *OpenImageWindow(const QString &path);
  previews::TPreviewWindow *OpenImageWindow();
  void ScreenCapture(bool desktop);
  void setupImageWindow(previews::TPreviewWindow *window);
  QStringList m_imageTempFiles;
  void InitSearch(); // Tools > Find Files, Search Text
  void OpenMatchInHexWindow(const QString &path, qint64 offset, qint64 length);
  QPointer<QWidget> m_findFileForm, m_searchTextForm;
  void InitDocument(); // document window and find dialog
  previews::TPreviewWindow *OpenDocumentWindow(const QString &path, bool openAsText = false, bool viewOnly = false);
  void InitEncrypt(); // Tools > Encrypt/Decrypt
  previews::TPreviewWindow *OpenSourceWindow(const QString &path); // source code and Word windows
  previews::TPreviewWindow *OpenWordWindow(const QString &path);
  void InitArchive(); // Archive > Manager and the archive window
  previews::TPreviewWindow *OpenArchiveWindow(const QString &path);
  QStringList m_archiveTempFiles;
  TNameAliases m_nameAliases;
};

} // namespace tarnwick::app
