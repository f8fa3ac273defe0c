// The main window's handling of its two file lists: clicks, selection, status bar texts,
// item menu, default action, folder watchers.

#include "app/MainForm.h"

#include "explorer/FileListView.h"
#include "explorer/FileOperationDialogs.h"
#include "explorer/ItemProp.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/Categories.h"
#include "explorer/core/FileListing.h"
#include "explorer/core/FolderWatcher.h"
#include "explorer/core/Launch.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>

namespace tarnwick::app {

using explorer::TFileListModel;
using explorer::TFileListView;
using explorer::TSystemTreeView;

// Both panels are always written; an empty string clears a panel.
void TMainForm::ShowStatus(const QString &panel0, const QString &panel1) {
  m_statusPanel0->setText(panel0);
  m_statusPanel1->setText(panel1);
}

void TMainForm::ShowWarning(const QString &text) {
  // The message hook of FileOpPrompts is used when one is set, otherwise a plain warning box.
  if (FileOpPrompts().message)
    FileOpPrompts().message(explorer::TMessageKind::Warning, text);
  else
    QMessageBox::warning(this, QStringLiteral("Tarnwick"), text);
}

void TMainForm::ConnectFileList(TFileListView *list, TSystemTreeView *tree) {
  // m_l is paired with m_dirNotify1; any other list gets m_dirNotify2.
  explorer::FolderWatcher *watcher = list == m_l ? m_dirNotify1 : m_dirNotify2;
  connect(list, &TFileListView::listingFinished, this, [this, list](int count, qint64 total) {
    // A listing finished in the list that is not active leaves the status bar and commands alone.
    if (m_activeList != list)
      return;
    ShowStatus(QString::number(count) + QStringLiteral(" file(s)"), explorer::ShowSelectionSize(total));
    UpdateFolderCommands();
  });
  connect(list, &TFileListView::listingFailed, this, [this](const QString &error) { ShowStatus(error, QString()); });
  connect(list, &TFileListView::mousePressed, this, [this, list, tree](Qt::MouseButton) {
    m_activeList = list;
    m_selectionSize = 0;
    tClick(tree);
    // Set again after tClick so this list is the active one whatever tClick left in m_activeList.
    m_activeList = list;
  });
  connect(list, &TFileListView::itemClicked, this, [this, list] { lClick(list); });
  // A selection change makes this list active; commands are enabled for a non-empty selection but
  // never disabled here.
  connect(list, &TFileListView::selectionChangedSummary, this, [this, list](int count, qint64) {
    m_activeList = list;
    ShowListStatus(list);
    if (count > 0)
      EnableItemCommands(true);
  });
  // Rows added or removed by anything (operations, undo, the folder sync): the texts follow.
  connect(list->Model(), &QAbstractItemModel::rowsInserted, this, [this, list] { ScheduleListStatus(list); });
  connect(list->Model(), &QAbstractItemModel::rowsRemoved, this, [this, list] { ScheduleListStatus(list); });
  connect(list, &TFileListView::contextMenuRequested, this,
          [this, list](const QPoint &global) { ShowListMenu(list, global); });
  connect(list, &TFileListView::activated, this, [this](const QByteArray &path) { OpenListItem(path); });
  connect(list, &TFileListView::renameFailed, this,
          [this](const QString &message) { ShowWarning(message); });
  // A changed folder resyncs the list; a folder that is gone makes the tree refresh from its own
  // selection.
  connect(watcher, &explorer::FolderWatcher::folderChanged, this, [this, list] { SyncList(list); });
  connect(watcher, &explorer::FolderWatcher::folderGone, this, [this, tree] { UpdateTreeView(tree->Selection()); });
}

// True while either model is still listing.
bool TMainForm::IsListing() const { return m_l->Model()->IsListing() || m_l1->Model()->IsListing(); }

void TMainForm::lClick(TFileListView *list) {
  // Any in-place rename is ended before the click is handled.
  list->SetEditingInPlace(false);
  m_activeList = list;
  // Falls back to m_t when no tree has been made active.
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  setWindowTitle(QStringLiteral("Tarnwick - ") + tree->Selection());
  const QList<int> rows = list->SelectedRows();
  const TFileListModel *model = list->Model();
  EnableItemCommands(!rows.isEmpty());
  if (rows.isEmpty()) {
    // With nothing selected, the total shown is whatever SelectListItems(smDeselectAll) returns;
    // an empty list shows 0 without calling it.
    const qint64 total = model->rowCount() > 0 ? list->SelectListItems(explorer::smDeselectAll) : 0;
    ShowStatus(QString::number(model->rowCount()) + QStringLiteral(" file(s)"), explorer::ShowSelectionSize(total));
    m_selectionSize = 0;
    return;
  }
  // With several rows selected, the status and preview are left to the selection handlers.
  if (rows.size() != 1)
    return;
  const QByteArray path = model->PathBytes(rows.first());
  struct stat st {};
  // lstat reports the entry itself, so a symlink gives its own size and a dangling link still
  // counts as existing.
  const bool exists = ::lstat(path.constData(), &st) == 0;
  // -1 marks a missing file; the display clamps it to 0.
  m_selectionSize = exists ? qint64(st.st_size) : -1;
  ShowStatus(QStringLiteral("1 file(s) selected"), explorer::ShowSelectionSize(std::max<qint64>(m_selectionSize, 0)));
  if (!exists) {
    // The second panel is overwritten with the warning and the tree refreshed from its selection
    // so the view can catch up.
    m_statusPanel1->setText(QStringLiteral("File not exist!"));
    UpdateTreeView(tree->Selection());
  }
  if (exists)
    PreviewKeepingFocus(list, path);
}

void TMainForm::PreviewKeepingFocus(TFileListView *list, const QByteArray &path) {
  // The keyboard stays with the list: Delete and Ctrl+Z act on files, not on the preview.
  const bool listHadFocus = list->isAncestorOf(QApplication::focusWidget());
  const QString openable = m_nameAliases.OpenablePath(path);
  // An empty openable path means nothing is previewed, but focus is still restored below.
  if (!openable.isEmpty())
    PreviewOnSelection(openable, QFileInfo(openable).size());
  // Focus goes back only when the list held it before the preview opened.
  if (listHadFocus)
    list->CurrentView()->setFocus(Qt::OtherFocusReason);
}

void TMainForm::ScheduleListStatus(TFileListView *list) {
  // The property flag coalesces: any number of row inserts and removals in one pass of the event
  // loop give one ShowListStatus, run by a zero timer once they are done; parenting the timer to
  // the list drops it if the list is destroyed.
  if (list->property("statusPending").toBool())
    return;
  list->setProperty("statusPending", true);
  QTimer::singleShot(0, list, [this, list] {
    list->setProperty("statusPending", false);
    ShowListStatus(list);
  });
}

void TMainForm::ShowListStatus(TFileListView *list) {
  // Only the active list writes the status, and not mid-listing; listingFinished covers that case.
  if (m_activeList != list || list->Model()->IsListing())
    return;
  const int selected = list->SelectedCount();
  if (selected > 0) {
    m_selectionSize = explorer::SelectedSize(list->SelectionModel());
    ShowStatus(QString::number(selected) + QStringLiteral(" file(s) selected"),
               explorer::ShowSelectionSize(m_selectionSize));
  } else {
    m_selectionSize = 0;
    ShowStatus(QString::number(list->Model()->rowCount()) + QStringLiteral(" file(s)"),
               explorer::ShowSelectionSize(list->Model()->TotalSize()));
  }
}

void TMainForm::SelectAllOrInvert(int tag) {
  auto *list = qobject_cast<TFileListView *>(m_activeList);
  if (!list)
    return;
  // Tag 24 selects all (Ctrl+A sends 24); any other tag, such as the 25 of Ctrl+I, inverts.
  list->SelectListItems(tag == 24 ? explorer::smSelectAll : explorer::smInvert);
  const int count = list->SelectedCount();
  m_selectionSize = explorer::SelectedSize(list->SelectionModel());
  ShowStatus(QString::number(count) + QStringLiteral(" file(s) selected"), explorer::ShowSelectionSize(m_selectionSize));
  EnableItemCommands(count > 0);
}

void TMainForm::ArrangeIcon(int tag) {
  for (TFileListView *list : {m_l, m_l1}) {
    // The second list takes part only in double-panel mode.
    if (list == m_l1 && !DoublePanel())
      continue;
    list->ColumnClick(list->Model()->ArrangeIconColumn(tag));
    // The pending sort is cleared after the column click.
    list->Model()->LastSortColumn = TFileListModel::kNoPendingSort;
  }
}

void TMainForm::SyncList(TFileListView *list) {
  // No sync while a rename is in place or a listing runs; a change reported then is not replayed
  // here.
  if (list->EditingInPlace() || list->Model()->IsListing())
    return;
  // When the folder matches the rows already shown, the selection is kept as it is.
  const explorer::TSyncResult changes = list->Model()->SyncWithFolder();
  if (changes.added.isEmpty() && changes.removed.isEmpty())
    return;
  // Rows changed behind the user's back: nothing stays selected and nothing opens.
  list->SelectListItems(explorer::smDeselectQuiet);
  // Item commands are disabled only for the active list, since they act on its selection.
  if (m_activeList == list)
    EnableItemCommands(false);
  ShowListStatus(list);
}

void TMainForm::UseFilterLists() {
  // m_filters is copied into the function when this runs, so a later change to the filters needs
  // another UseFilterLists.
  explorer::TExtensionCache::Shared().SetCategoryFunction(
      [filters = m_filters](const QString &extension) { return int(explorer::CategoryOf(extension, filters)); });
}

void TMainForm::ShowListMenu(TFileListView *list, const QPoint &position) {
  const QList<int> rows = list->SelectedRows();
  // No menu opens without a selection.
  if (rows.isEmpty())
    return;
  const TFileListModel *model = list->Model();
  explorer::TItemMenuHooks hooks;
  // The folder opens in the active tree, or in m_t when none is active.
  hooks.openFolder = [this](const QByteArray &folder) { (m_activeTree ? m_activeTree : m_t)->SetSelectionBytes(folder); };
  hooks.showError = [this](const QString &message) { ShowWarning(message); };
  // The cut, copy, delete, shortcut and paste entries run the toolbar commands on the current
  // selection.
  SetFileOpHooks(hooks); // File operations
  explorer::TMenuResult result;
  // One row passes its full path; several rows pass their names plus the model's folder.
  if (rows.size() == 1) {
    result = explorer::ShowItemMenu(model->PathBytes(rows.first()), this, position, hooks);
  } else {
    QList<QByteArray> names;
    for (int row : rows)
      names << model->Entry(row).name;
    result = explorer::ShowItemsMenu(model->Folder(), names, this, position, hooks);
  }
  // Rename starts only after the menu has returned.
  if (result.renameChosen)
    StartListRename(list); // File operations
}

void TMainForm::OpenListItem(const QByteArray &path) {
  const explorer::TOpenResult result = explorer::RunDefaultAction(path, explorer::SystemLauncher());
  // A folder is opened by selecting it in the tree rather than by launching anything.
  if (result.outcome == explorer::TOpenOutcome::Folder) {
    (m_activeTree ? m_activeTree : m_t)->SetSelectionBytes(path);
    return;
  }
  // A file no program is set for, which a window of ours shows: the double click shows it
  // there (the click before it has usually opened it already).
  if (result.outcome == explorer::TOpenOutcome::NoApplication) {
    const QString openable = m_nameAliases.OpenablePath(path);
    // Only files one of our windows can show take this path; an existing preview window is brought
    // forward before a new one is opened.
    if (!openable.isEmpty() && HasOwnWindow(openable)) {
      if (!ActivatePreviewWindow(openable))
        OpenPreview(openable);
      return;
    }
  }
  // Every other outcome is reported through ShowWarning.
  explorer::ReportOpenResult(result, path, [this](const QString &message) { ShowWarning(message); });
}

} // namespace tarnwick::app
