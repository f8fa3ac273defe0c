#pragma once
// The archive manager window: the entry list of one archive with the commands that create,
// add to, delete from, extract, view, test, encode and self-extract it.

#include "archives/dialogs/core/ArchiveDialogsCore.h"
#include "archives/manager/core/ArchiveListModel.h"
#include "previews/PreviewWindow.h"

#include <QHash>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <memory>

class QAbstractItemView;
class QAction;
class QActionGroup;
class QDialog;
class QItemSelectionModel;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QTemporaryDir;
class QToolBar;
class QToolButton;
class QTreeView;

namespace tarnwick::archives {

class TArchiveErrorMsgForm;
class TArchiveOverwriteForm;

// The window's modal steps and outside programs, replaceable so that tests never block.
struct TArchiveWindowHooks {
  // Runs a prepared dialog modally; its QDialog::DialogCode.
  std::function<int(QDialog &)> Exec;
  // Opens a file with its associated application (View).
  std::function<void(const QString &path)> OpenWithApplication;
};
TArchiveWindowHooks &ArchiveWindowHooks();

class TArchiveMainForm : public previews::TPreviewWindow {
  Q_OBJECT
public:
  explicit TArchiveMainForm(QWidget *parent = nullptr);
  ~TArchiveMainForm() override;

  // Set by the main window.
  std::function<void(bool)> ArchiveBusy;                 // its folder watchers ignore changes
  std::function<void(const QString &)> AddTempFile;      // deleted when the program ends
  std::function<void(const QString &)> PreviewFile;      // opens a file in its preview window
  std::function<QString()> TempDir;                       // the program's TempDir setting
  // Files were written into `folder`: the explorer lists showing it pick them up; true when
  // one shows it.
  std::function<bool(const QString &folder)> FolderWritten;

  // Opens `path` as the preview dispatcher does (caption, list, UU decoding).
  void OpenArchive(const QString &path);
  QString ArchiveFile() const;
  TArcType ArchiveType() const;

  // Published methods.
  void RefreshList(const QString &path);
  void DisplayTotals(bool selectedOnly);
  void EnableMenus();
  bool DefineCompressComponent();
  void DoUueDecode();
  void SetLedColor(const QColor &color);
  void ApplicationBusy();
  void ApplicationWaiting();
  void PreviewEntry(bool view);
  void MakeSelfExtractor();

  // Commands.
  void NewArchive();
  void OpenArchiveClick();
  void CloseArchive();
  void UUEncode();
  void FilterArchive();
  void Add();
  void Delete();
  void Extract();
  void CheckIntegrity();
  void SelectAll();
  void SelectNone();
  void InvertSelection();
  void SetPreview(bool on);
  void SetBlankDirs(bool on);
  void SetElapsedTime(bool on);
  void SetViewStyle(int style);
  void ShowLastOutput();
  void ViewEntry();
  void Refresh();
  // A click on column `column` of the list header.
  void ColumnClick(int column);
  // A click on the status light: cancels the running operation.
  void LedClick();
  // Adds local files and folders (the drop on the list).
  void DropPaths(const QStringList &paths);
  // Extracts the selected rows into a private folder; their paths (the drag's file URLs).
  QStringList ExtractSelectionForDrag();
  // Drags the selected rows out as files.
  void StartDragOut();

  // State for the main window and tests.
  TArchiveListModel *Model() const { return m_model; }
  QTreeView *ListView() const { return m_details; }
  QAbstractItemView *CurrentView() const;
  QList<int> SelectedRows() const;
  void SelectRows(const QList<int> &rows);
  QAction *Action(const QString &name) const;
  QStringList PanelTexts() const;
  QString StatusText() const;
  bool Busy() const { return m_busy > 0; }
  TArchiveErrorMsgForm *OutputList() const { return m_output; }
  const TSortState &SortState() const { return m_sort; }
  // The window's current folder (open dialogs start there; never the process's folder).
  QString CurrentDir() const { return m_currentDir; }

protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  bool CanClose() override;

private:
  void BuildList();
  void BuildMenus();
  void BuildStatusBar();
  void BuildActions();
  QMenu *NamedMenu(const char *name);
  QMenu *FillMenu(QMenu *menu, const QStringList &items);
  QToolButton *DropDown(const char *name, const QString &caption, QMenu *menu);
  void ReadSettings();
  // The enabled command of this window whose shortcut is the key event's; null when none.
  QAction *OwnShortcut(QEvent *event) const;
  // Own shortcuts win over the main window's equal ones while the focus is in this window.
  bool HandleOwnShortcut(QEvent *event);
  void WireView(QAbstractItemView *view);
  void SetSinglePanel(const QString &text);
  // A status text ending in a path, shortened in its middle to the bar's width.
  void ShowStatusPath(const QString &text);
  void ShowPanels();
  void ShowGauge(int max);
  void HideGauge();
  void UpdateViewAction();
  void ListClick();
  // Makes this window active again with the list focused (after a preview window opened).
  void TakeFocusBack();
  void SelectionCommand(const std::function<void()> &change);
  void ApplyNewArchive(const QString &path);
  // Shows Add Files for the new archive `file` and writes it; false when nothing was written.
  bool CreateArchive(const QString &file);
  void ArchiveGone();
  void ShowOutputModal();
  void OutputError(const QString &fn, int code, const QString &msgEx);
  void ElapsedTime(TZipCommon &sender, float seconds, int64_t bytes);
  void AttachProgress(TZipCommon &component);
  void AttachExtractorEvents(TUnBase &extractor, int64_t bytes);
  bool RunCompressor(TCompBase &compressor);
  QStringList StoredPaths(const QList<int> &rows) const;
  // Selects the rows the mask names; false (with the output list shown) when none match.
  bool SelectByMask(const QString &mask);
  QString PrivateTempDir();
  bool TrashArchive(const QString &path);
  void Pump();
  bool NotifyFolder(const QString &folder);
  void BeginOperation();
  void EndOperation();

  TArchiveListModel *m_model = nullptr;
  std::unique_ptr<TDarOZ> m_lister;
  TCompressorSet m_compressors;
  int m_tag = ctZip;  // the compressor last chosen in the Add dialog
  TSortState m_sort;
  bool m_previewOn = true, m_blankDirs = true, m_elapsedOn = false;
  int m_viewStyle = 3;
  QString m_currentDir;
  QString m_pendingArchive;           // a new archive's name before its first Add
  QHash<QString, QString> m_extractDirs;  // the destination last chosen, by archive
  int m_busy = 0;
  int m_selectionSuspended = 0;
  TZipCommon *m_running = nullptr;
  bool m_cancelRequested = false;
  QPoint m_pressPoint{-1, -1};
  std::unique_ptr<QTemporaryDir> m_tempDir;

  QToolBar *m_toolBar = nullptr;
  QStackedWidget *m_views = nullptr;
  QTreeView *m_details = nullptr;
  QListView *m_icons = nullptr;
  QItemSelectionModel *m_selection = nullptr;
  QLabel *m_single = nullptr;
  QList<QLabel *> m_panels;
  QProgressBar *m_gauge = nullptr;
  QLabel *m_led = nullptr;
  QMenu *m_popup = nullptr;
  QActionGroup *m_viewGroup = nullptr;
  TArchiveErrorMsgForm *m_output = nullptr;
  TArchiveOverwriteForm *m_overwrite = nullptr;
};

} // namespace tarnwick::archives
