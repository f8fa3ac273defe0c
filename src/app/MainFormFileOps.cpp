// The main window's file commands: new file and folder, delete, rename, cut, copy, paste,
// shortcuts, undo, the file clipboard, drag and drop, and the Ctrl+key rules of the panels.

#include "app/MainForm.h"

#include "explorer/FileListView.h"
#include "explorer/ItemProp.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/Categories.h"
#include "explorer/core/FileClipboard.h"
#include "explorer/core/FileOperationShortcut.h"
#include "explorer/core/FolderWatcher.h"
#include "platform/Mounts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::app {

using explorer::TFileListModel;
using explorer::TFileListView;
using explorer::TFileOpResult;
using explorer::TItemOutcome;
using explorer::TMessageKind;
using explorer::TSystemTreeView;

namespace {

// Marks the clipboard data this process put there.
constexpr char kOwnerFormat[] = "application/x-tarnwick-owner";
// The mark is this process's id as decimal text; clipboard data carrying the same mark was put
// there by this process.
QByteArray OwnerMark() { return QByteArray::number(QCoreApplication::applicationPid()); }

// "/a" becomes "/a/"; a path already ending in a slash is returned as is.
QByteArray WithSlash(const QByteArray &folder) { return folder.endsWith('/') ? folder : folder + '/'; }
// Strips trailing slashes but keeps a lone root: "/a//" gives "/a" and "/" stays "/".
QByteArray WithoutSlash(QByteArray path) {
  while (path.size() > 1 && path.endsWith('/'))
    path.chop(1);
  return path;
}
QByteArray ParentOf(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  // "/a/b" gives "/a"; "/a" (slash at 0) and a name with no slash (-1) both give "/"; "/a/b/"
  // gives "/a/b", so callers strip trailing slashes first.
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}
// Text after the last slash: a path with no slash comes back whole, one ending in a slash gives an
// empty name.
QByteArray NameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }
bool Exists(const QByteArray &path) {
  struct stat st {};
  // lstat, so a dangling symlink counts as existing.
  return ::lstat(path.constData(), &st) == 0;
}
bool IsFolder(const QByteArray &path) {
  struct stat st {};
  // lstat, so a symlink to a directory is not treated as a folder.
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsMountRoot(const QByteArray &path) {
  if (path == "/")
    return true;
  const QString p = QFile::decodeName(WithoutSlash(path));
  // Trailing slashes are stripped on both sides before comparing, and the mount points are listed
  // afresh on each call.
  for (const platform::MountPoint &m : platform::ListMountPoints())
    if (QString(m.path).remove(QRegularExpression(QStringLiteral("/+$"))) == p)
      return true;
  return false;
}

// The watchers hold their reports while the program writes; the lists are updated directly.
class TIgnoreChanges {
public:
  // Each watcher's earlier flag is saved before ignoring is switched on, and the destructor writes
  // those saved flags back, so nested guards end in the state the outer one found; both pointers
  // must be non-null.
  TIgnoreChanges(explorer::FolderWatcher *a, explorer::FolderWatcher *b) : m_watchers{a, b} {
    for (int i = 0; i < 2; ++i) {
      m_was[i] = m_watchers[i]->IgnoreFolderChanges();
      m_watchers[i]->SetIgnoreFolderChanges(true);
    }
  }
  ~TIgnoreChanges() {
    for (int i = 0; i < 2; ++i)
      m_watchers[i]->SetIgnoreFolderChanges(m_was[i]);
  }
  // Copying is deleted so each saved state is restored by one destructor only.
  TIgnoreChanges(const TIgnoreChanges &) = delete;
  TIgnoreChanges &operator=(const TIgnoreChanges &) = delete;

private:
  explorer::FolderWatcher *m_watchers[2];
  bool m_was[2] = {false, false};
};

// What went wrong, one line per item; conflicts the user skipped and cancels are not listed.
QString ProblemText(const TFileOpResult &result) {
  QStringList lines;
  for (const explorer::TItemResult &item : result.items) {
    // Items that succeeded or carry no message are not listed.
    if (item.outcome == TItemOutcome::Done || item.message.isEmpty())
      continue;
    // The two skip reasons are recognised by their message text, so a change to that text
    // elsewhere would make them show.
    if (item.outcome == TItemOutcome::Skipped &&
        (item.message == QLatin1String("cancelled") || item.message.endsWith(QLatin1String(": exists, skipped"))))
      continue;
    lines << item.message;
  }
  return lines.join(QLatin1Char('\n'));
}

bool IsCtrlKey(const QKeyEvent *ke) {
  // Delete counts only with no modifier at all; the other keys need exactly Ctrl, so Ctrl+Shift+C
  // does not match.
  if (ke->key() == Qt::Key_Delete)
    return ke->modifiers() == Qt::NoModifier;
  if (ke->modifiers() != Qt::ControlModifier)
    return false;
  switch (ke->key()) {
  case Qt::Key_A: case Qt::Key_C: case Qt::Key_I: case Qt::Key_V: case Qt::Key_X: case Qt::Key_Z:
    return true;
  default:
    return false;
  }
}

} // namespace

// Event wiring of the file commands: keys, drags and drops of the panels and the window.
class TFileOpsHook : public QObject {
public:
  // Parented to the form, so it is deleted with it.
  explicit TFileOpsHook(TMainForm *form) : QObject(form), m_form(form) {}

  bool eventFilter(QObject *watched, QEvent *event) override;
  void Watch(QWidget *control, bool viewport);
  // A renameRow of -1 with no list means no rename is pending.
  void ClearRename() {
    renameList = nullptr;
    renameRow = -1;
    renameOldPath.clear();
  }
  void RowChanged(TFileListView *list, int first, int last);
  bool ClipboardHasFiles() const;

  // Pending in-place rename: the list, the row and the path the row had when the rename began;
  // RowChanged compares against them.
  QPointer<TFileListView> renameList;
  int renameRow = -1;
  QByteArray renameOldPath;

private:
  bool key(QObject *watched, QKeyEvent *ke);
  bool mouse(QWidget *viewport, QEvent *event);
  bool drag(QWidget *viewport, QEvent *event);
  TFileListView *listOfViewport(QWidget *viewport) const;
  TSystemTreeView *treeOfViewport(QWidget *viewport) const;
  QString dropFolder(QWidget *viewport, const QPoint &pos, bool internal) const;
  QList<QByteArray> dragPaths(QWidget *viewport) const;

  TMainForm *m_form;
  // Where the left button went down; m_dragCandidate is true only when that press hit a selected
  // list row or a tree node with a path.
  QPointer<QWidget> m_pressWidget;
  QPoint m_pressPoint;
  bool m_dragCandidate = false;
};

void TFileOpsHook::Watch(QWidget *control, bool viewport) {
  control->installEventFilter(this);
  // Viewports also take drops; the views themselves are watched for keys only.
  if (viewport)
    control->setAcceptDrops(true);
}

TFileListView *TFileOpsHook::listOfViewport(QWidget *viewport) const {
  // Both views of each list are matched, so either may be the one shown.
  for (TFileListView *list : {m_form->m_l, m_form->m_l1})
    if (viewport == list->DetailsView()->viewport() || viewport == list->IconsView()->viewport())
      return list;
  return nullptr;
}

TSystemTreeView *TFileOpsHook::treeOfViewport(QWidget *viewport) const {
  for (TSystemTreeView *tree : {m_form->m_t, m_form->m_t1})
    if (viewport == tree->viewport())
      return tree;
  return nullptr;
}

bool TFileOpsHook::ClipboardHasFiles() const {
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  // For our own clipboard data the internal list decides, since it can be emptied while the
  // clipboard still holds the mark; foreign data is parsed for paths.
  if (data && data->data(QLatin1String(kOwnerFormat)) == OwnerMark())
    return !m_form->m_fileClipboard.isEmpty();
  return data && !explorer::FilesFromMimeData(*data).paths.isEmpty();
}

void TFileOpsHook::RowChanged(TFileListView *list, int first, int last) {
  // Only a change covering the pending rename's row is handled.
  if (list != renameList || renameRow < first || renameRow > last)
    return;
  const QByteArray oldPath = renameOldPath;
  const QByteArray newPath = list->Model()->PathBytes(renameRow);
  // The record is cleared before the checks, so one change consumes it whether or not the rename
  // took place on disk.
  ClearRename();
  // The rename counts only when the path changed, the old path is gone and the new one exists.
  if (newPath == oldPath || Exists(oldPath) || !Exists(newPath))
    return;
  // A preview of the renamed file is closed.
  if (QMdiSubWindow *w = m_form->m_mdi->activeSubWindow())
    if (QFileInfo(w->windowTitle()).fileName() == QFile::decodeName(NameOf(oldPath)))
      w->close();
  // The undo record is cleared before the rename fields are filled in.
  m_form->m_undo.Clear();
  m_form->m_undo.UndoKind = explorer::ukRename;
  m_form->m_undo.UndoFrom = oldPath;
  m_form->m_undo.UndoTo = newPath;
  m_form->setEnabledIfBuilt(m_form->Button(QStringLiteral("btnUndo")), true);
  m_form->UpdateUndoCaption();
}

bool TFileOpsHook::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::ShortcutOverride:
  case QEvent::KeyPress:
    return key(watched, static_cast<QKeyEvent *>(event));
  case QEvent::MouseButtonPress:
  case QEvent::MouseMove:
    // Mouse events on the form itself are left alone; drag events on the form reach drag with
    // `panel` false, the preview area.
    return watched != m_form && mouse(static_cast<QWidget *>(watched), event);
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::Drop:
    return drag(static_cast<QWidget *>(watched), event);
  default:
    return false;
  }
}

bool TFileOpsHook::key(QObject *watched, QKeyEvent *ke) {
  // Keys sent to the form itself and keys outside the set of IsCtrlKey pass through.
  if (watched == m_form || !IsCtrlKey(ke))
    return false;
  for (TFileListView *list : {m_form->m_l, m_form->m_l1})
    if ((watched == list->DetailsView() || watched == list->IconsView()) && list->EditingInPlace())
      return false;
  if (ke->type() == QEvent::ShortcutOverride) { // the panel takes the key before the menu's shortcut
    ke->accept();
    return true;
  }
  auto enabled = [this](const char *button) { return m_form->Button(QLatin1String(button))->isEnabled(); };
  switch (ke->key()) {
  case Qt::Key_A:
    m_form->MenuItemClick(24);
    break;
  case Qt::Key_I:
    m_form->MenuItemClick(25);
    break;
  case Qt::Key_C:
    if (enabled("btnCopy"))
      m_form->CopyClick();
    break;
  case Qt::Key_V:
    if (enabled("btnPaste"))
      m_form->PasteClick();
    break;
  case Qt::Key_X:
    if (enabled("btnCut"))
      m_form->CutClick();
    break;
  case Qt::Key_Z:
    if (enabled("btnUndo"))
      m_form->UndoClick();
    break;
  case Qt::Key_Delete:
    if (enabled("btnDelete"))
      m_form->DeleteClick();
    break;
  default:
    break;
  }
  // The key is eaten even when its command was disabled, so the view never handles it either.
  return true;
}

QList<QByteArray> TFileOpsHook::dragPaths(QWidget *viewport) const {
  QList<QByteArray> paths;
  if (TFileListView *list = listOfViewport(viewport)) {
    for (int row : list->SelectedRows())
      paths << list->Model()->PathBytes(row);
  } else if (TSystemTreeView *tree = treeOfViewport(viewport)) {
    // The tree drags the node under the press point, not under the current mouse position.
    if (QTreeWidgetItem *node = tree->itemAt(m_pressPoint); node && !tree->PathBytesOfNode(node).isEmpty())
      paths << tree->PathBytesOfNode(node);
  }
  return paths;
}

bool TFileOpsHook::mouse(QWidget *viewport, QEvent *event) {
  const auto *me = static_cast<QMouseEvent *>(event);
  if (event->type() == QEvent::MouseButtonPress) {
    m_dragCandidate = false;
    if (me->button() != Qt::LeftButton)
      return false;
    m_pressWidget = viewport;
    m_pressPoint = me->position().toPoint();
    if (TFileListView *list = listOfViewport(viewport)) {
      const QModelIndex index = list->CurrentView()->indexAt(m_pressPoint);
      m_dragCandidate = index.isValid() && list->SelectionModel()->isRowSelected(index.row());
    } else if (TSystemTreeView *tree = treeOfViewport(viewport)) {
      QTreeWidgetItem *node = tree->itemAt(m_pressPoint);
      m_dragCandidate = node && !tree->PathBytesOfNode(node).isEmpty();
    }
    return false;
  }
  // A drag starts only in the viewport that was pressed, with the left button still held, after a
  // move of at least startDragDistance in Manhattan length; with a distance of 10, a move of (6,5)
  // sums to 11 and starts one.
  if (!m_dragCandidate || viewport != m_pressWidget || !(me->buttons() & Qt::LeftButton) ||
      (me->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
    return false;
  // Cleared first, so one press starts at most one drag.
  m_dragCandidate = false;
  const QList<QByteArray> paths = dragPaths(viewport);
  if (paths.isEmpty())
    return false;
  std::unique_ptr<QMimeData> data = explorer::MakeFileMimeData(paths, false);
  auto *dragObject = new QDrag(viewport);
  dragObject->setMimeData(data.release());
  // exec runs until the drop ends, with Copy as the default action; returning true keeps the view
  // from starting its own drag.
  dragObject->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  return true;
}

QString TFileOpsHook::dropFolder(QWidget *viewport, const QPoint &pos, bool internal) const {
  if (TSystemTreeView *tree = treeOfViewport(viewport)) {
    QTreeWidgetItem *node = tree->itemAt(pos);
    if (node)
      return tree->PathOfNode(node);
    return internal ? QString() : tree->Selection();
  }
  if (TFileListView *list = listOfViewport(viewport))
    return internal ? QString() : (list == m_form->m_l ? m_form->m_t : m_form->m_t1)->Selection();
  return {};
}

bool TFileOpsHook::drag(QWidget *viewport, QEvent *event) {
  auto *de = static_cast<QDropEvent *>(event);
  const QMimeData *data = de->mimeData();
  const QList<QByteArray> files = data ? explorer::FilesFromMimeData(*data).paths : QList<QByteArray>();
  QObject *source = de->source();
  // Internal means the drag began on the form or on one of its child widgets.
  const bool internal = source && (source == m_form || m_form->isAncestorOf(qobject_cast<QWidget *>(source)));
  const bool panel = viewport != m_form;
  const QPoint pos = de->position().toPoint();
  // Drags that carry no file paths are left to the widget.
  if (files.isEmpty())
    return false;
  if (event->type() != QEvent::Drop) {
    // Trees take items from our panels onto folder nodes; everything takes files from elsewhere.
    const bool ok = !internal || (panel ? !dropFolder(viewport, pos, true).isEmpty() : listOfViewport(qobject_cast<QWidget *>(source)) != nullptr);
    if (ok)
      de->acceptProposedAction();
    else
      de->ignore();
    return true;
  }
  if (!panel) { // the preview area: open the files
    for (const QByteArray &file : files) {
      if (const QString openable = m_form->m_nameAliases.OpenablePath(file); !openable.isEmpty())
        m_form->OpenPreview(openable);
      // Events are processed between files so each window is shown before the next one opens.
      QCoreApplication::processEvents();
    }
    de->acceptProposedAction();
    return true;
  }
  const QString folder = dropFolder(viewport, pos, internal);
  m_form->m_statusPanel0->clear();
  if (folder.isEmpty()) {
    if (!internal) {
      m_form->ShowStatus(QStringLiteral("Unable to get target!"), QString());
    }
    de->ignore();
    return true;
  }
  // Only drops from outside ask for confirmation first.
  if (!internal && !m_form->m_fileOpPrompts.confirm(QStringLiteral("Drop to folder: \"") + folder + QStringLiteral("\"?"))) {
    de->ignore();
    return true;
  }
  m_form->Button(QStringLiteral("btnDelete"))->setEnabled(false);
  if (TSystemTreeView *tree = treeOfViewport(viewport))
    m_form->m_activeTree = tree;
  const bool moveAllowed = de->possibleActions() & Qt::MoveAction;
  // The source is told Copy, so a source that deletes its originals after a Move does not; any
  // move is done by DropFilesOn itself.
  de->setDropAction(Qt::CopyAction);
  de->accept();
  // The operation runs from a zero timer, after the drop event has returned, with the files and
  // target copied into the call.
  QTimer::singleShot(0, m_form, [form = m_form, files, folder, moveAllowed] { form->DropFilesOn(files, folder, moveAllowed); });
  return true;
}

// ---- set-up ----------------------------------------------------------------------------

void TMainForm::InitFileOps() {
  // The hook must exist before the Watch calls below install it.
  m_fileOps = new TFileOpsHook(this);
  m_fileOpPrompts = explorer::DefaultFileOpPrompts(this);
  for (TFileListView *list : {m_l, m_l1}) {
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(list->DetailsView()),
                                    static_cast<QAbstractItemView *>(list->IconsView())}) {
      view->setDragEnabled(true); // a press on a selected row keeps the selection for a drag
      m_fileOps->Watch(view, false);
      // The view gets key events; its viewport gets mouse and drop events.
      m_fileOps->Watch(view->viewport(), true);
    }
    TFileListModel *model = list->Model();
    // Every data change goes to RowChanged, which is how an in-place rename completes.
    connect(model, &QAbstractItemModel::dataChanged, m_fileOps,
            [this, list](const QModelIndex &tl, const QModelIndex &br) { m_fileOps->RowChanged(list, tl.row(), br.row()); });
    auto forget = [this, list] {
      if (m_fileOps->renameList == list)
        m_fileOps->ClearRename();
    };
    // A reset or relayout can move rows, so a pending rename on that list is dropped.
    connect(model, &QAbstractItemModel::modelReset, m_fileOps, forget);
    connect(model, &QAbstractItemModel::layoutChanged, m_fileOps, forget);
  }
  for (TSystemTreeView *tree : {m_t, m_t1}) {
    m_fileOps->Watch(tree, false);
    m_fileOps->Watch(tree->viewport(), true);
    // A folder renamed in the tree: the panel follows its new path.
    connect(tree, &QTreeWidget::itemChanged, m_fileOps, [this, tree](QTreeWidgetItem *node) {
      const QByteArray folder = tree->SelectionBytes();
      TFileListView *list = tree == m_t1 ? m_l1 : m_l;
      // Nothing follows when the node is not the current one, the tree has no selection, the list
      // already shows that folder, or the list shows none.
      if (node != tree->currentItem() || folder.isEmpty() || list->Model()->Folder() == WithSlash(folder) ||
          list->Model()->Folder().isEmpty())
        return;
      if (m_activeTree == tree)
        m_currentFolder = QFile::decodeName(WithSlash(folder));
      (tree == m_t1 ? m_dirNotify2 : m_dirNotify1)->SetFolder(folder);
      // The watcher is moved to the new path before the list is listed again.
      list->ListFolder(folder);
    });
  }
  setAcceptDrops(true);
  // The filter on the form itself handles drops on the preview area.
  installEventFilter(m_fileOps);

  const std::pair<const char *, void (TMainForm::*)()> buttons[] = {
      {"btnCut", &TMainForm::CutClick},     {"btnCopy", &TMainForm::CopyClick},
      {"btnPaste", &TMainForm::PasteClick}, {"btnUndo", &TMainForm::UndoClick},
      {"btnDelete", &TMainForm::DeleteClick}};
  for (const auto &[name, slot] : buttons)
    connect(Button(QLatin1String(name)), &QToolButton::clicked, this, slot);
  connect(NamedAction(QStringLiteral("CopyPathasText1")), &QAction::triggered, this, &TMainForm::CopyPathAsTextClick);
  // The paste button follows every clipboard change.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          [this] { setEnabledIfBuilt(Button(QStringLiteral("btnPaste")), m_fileOps->ClipboardHasFiles()); });
  // Paste and undo start disabled until there is something to paste or undo.
  Button(QStringLiteral("btnPaste"))->setEnabled(false);
  Button(QStringLiteral("btnUndo"))->setEnabled(false);
  UpdateUndoCaption();
}

bool TMainForm::FileOpBusy() { return m_fileOpRunning; }

void TMainForm::UpdateUndoCaption() {
  // Command(21) may be absent; the tooltip is set on the button in any case.
  if (QAction *undo = Command(21))
    undo->setText(explorer::UndoCaption(m_undo.UndoKind));
  Button(QStringLiteral("btnUndo"))->setToolTip(explorer::UndoHint(m_undo.UndoKind));
}

// Brings both shown lists in line with changes made on disk, without a relisting.
void TMainForm::ApplyRowChanges(const QList<QByteArray> &added, const QList<QByteArray> &removed) {
  const explorer::TShowFilter filter = ShowFilter();
  for (TFileListView *list : {m_l, m_l1}) {
    if (list == m_l1 && !DoublePanel())
      continue;
    TFileListModel *model = list->Model();
    // Lists still listing or showing no folder are skipped.
    if (model->IsListing() || model->Folder().isEmpty())
      continue;
    // A removed path leaves a list whose folder is its parent, or any list in find-results mode;
    // "/a/b.txt" gives parent "/a", so it leaves a list showing "/a/".
    QList<QByteArray> gone, fresh;
    for (const QByteArray &p : removed)
      if (model->FindResultsMode() || WithSlash(ParentOf(p)) == model->Folder())
        gone << p;
    // Added rows go only to a list, not in find-results mode, showing the parent folder, and only
    // for non-folders passing the show filter.
    for (const QByteArray &p : added)
      if (!model->FindResultsMode() && WithSlash(ParentOf(p)) == model->Folder() && !IsFolder(p) &&
          filter.Accepts(QFile::decodeName(NameOf(p)), false))
        fresh << p;
    if (!gone.isEmpty())
      list->RemoveListItems(gone);
    if (!fresh.isEmpty())
      list->AddListItems(fresh);
  }
}

void TMainForm::SetFileOpHooks(explorer::TItemMenuHooks &hooks) {
  hooks.cut = [this](const QList<QByteArray> &) { CutClick(); };
  hooks.copy = [this](const QList<QByteArray> &) { CopyClick(); };
  hooks.remove = [this](const QList<QByteArray> &) { DeleteClick(); };
  hooks.createShortcut = [this](const QList<QByteArray> &) { CreateShortcutClick(); };
  // Paste runs only when the menu's folder is the current folder; any other folder gets nothing.
  hooks.paste = [this](const QByteArray &folder) {
    if (WithSlash(folder) == QFile::encodeName(m_currentFolder))
      PasteClick();
  };
}

// ---- new file, new folder, rename ------------------------------------------------------

void TMainForm::NewFileClick() {
  // The new file goes into the active tree's selected folder, or m_t's when no tree is active.
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  const QByteArray folder = tree->SelectionBytes();
  if (folder.isEmpty() || FileOpBusy())
    return;
  QByteArray made;
  {
    TIgnoreChanges quiet(m_dirNotify1, m_dirNotify2);
    // Tries "File 1" to "File 100"; O_EXCL never overwrites, and any error other than EEXIST stops
    // the search: with "File 1" and "File 2" present, "File 3" is made.
    for (int i = 1; i <= 100; ++i) {
      const QByteArray path = WithSlash(folder) + "File " + QByteArray::number(i);
      const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        made = path;
        break;
      }
      if (errno != EEXIST)
        break;
    }
    if (!made.isEmpty()) {
      TFileListView *list = tree == m_t1 ? m_l1 : m_l;
      // The row is added and renamed only in the list showing that folder and not listing.
      if (list->Model()->Folder() == WithSlash(folder) && !list->Model()->IsListing()) {
        const QList<int> rows = list->AddListItems({made});
        m_activeList = list;
        if (!rows.isEmpty())
          StartListRename(list, rows.first());
      }
    }
  }
  // The error appears after the guard has restored the watchers.
  if (made.isEmpty())
    m_fileOpPrompts.message(TMessageKind::Error, QStringLiteral("Unable to create new file!"));
}

void TMainForm::NewFolderClick() {
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  QTreeWidgetItem *node = tree->currentItem();
  if (FileOpBusy())
    return;
  bool made = false;
  {
    TIgnoreChanges quiet(m_dirNotify1, m_dirNotify2);
    // A node without a path gets no folder.
    if (node && !tree->PathBytesOfNode(node).isEmpty()) {
      made = tree->CreateSubFolder(node, QStringLiteral("New Folder"), true);
      // "New Folder" is tried first, then "New Folder 1" to "New Folder 100".
      for (int i = 1; i <= 100 && !made; ++i)
        made = tree->CreateSubFolder(node, QStringLiteral("New Folder ") + QString::number(i), true);
    }
  }
  if (!made) {
    m_fileOpPrompts.message(TMessageKind::Error, QStringLiteral("Unable to create new folder!"));
    return;
  }
  auto *list = qobject_cast<TFileListView *>(m_activeList);
  // With a selection in the active list, that list's row is renamed; otherwise the tree's current
  // item is edited.
  if (list && list->SelectedCount() > 0)
    StartListRename(list);
  else if (QTreeWidgetItem *created = tree->currentItem())
    tree->editItem(created);
}

void TMainForm::RenameClick() {
  auto *list = qobject_cast<TFileListView *>(m_activeList);
  if (list && list->SelectedCount() > 0) {
    StartListRename(list);
    return;
  }
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  // The tree's first node is never offered for renaming.
  if (QTreeWidgetItem *node = tree->currentItem(); node && !tree->IsFirstNode(node))
    tree->editItem(node);
}

void TMainForm::StartListRename(TFileListView *list, int row) {
  // Without a row, the focused row is used when selected, otherwise the first selected row, or
  // none.
  if (row < 0) {
    row = list->FocusedRow();
    const QList<int> selected = list->SelectedRows();
    if (!selected.contains(row))
      row = selected.value(0, -1);
  }
  if (row < 0)
    return;
  m_activeList = list;
  // The rename record is filled before StartRename so RowChanged can match the row change it
  // causes.
  m_fileOps->renameList = list;
  m_fileOps->renameRow = row;
  m_fileOps->renameOldPath = list->Model()->PathBytes(row);
  list->StartRename(row);
}

// ---- delete --------------------------------------------------------------------------

void TMainForm::DeleteClick() {
  if (FileOpBusy())
    return;
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  auto *list = qobject_cast<TFileListView *>(m_activeList);
  const QList<int> rows = list ? list->SelectedRows() : QList<int>();
  std::vector<QByteArray> paths;
  const bool folder = rows.isEmpty();
  // With no selected rows, the tree's selected folder itself is deleted.
  if (folder) {
    const QByteArray path = tree->SelectionBytes();
    if (path.isEmpty() || IsMountRoot(path)) { // never a whole file system
      EnableItemCommands(false);
      return;
    }
    paths.push_back(path);
  } else {
    for (int row : rows) {
      const QByteArray path = list->Model()->PathBytes(row);
      // One selected row whose file is gone relists the folder and cancels the whole delete.
      if (!Exists(path)) {
        ListFolder(tree);
        return;
      }
      paths.push_back(path);
    }
  }
  const QString question =
      paths.size() == 1
          ? QStringLiteral("Are you sure you want to send \"%1\" to the Trash?").arg(QFile::decodeName(NameOf(paths.front())))
          : QStringLiteral("Are you sure you want to send these %1 items to the Trash?").arg(paths.size());
  if (!m_fileOpPrompts.confirm(question))
    return;
  TFileOpResult result;
  {
    TIgnoreChanges quiet(m_dirNotify1, m_dirNotify2);
    // The flag makes FileOpBusy turn other commands away while the operation runs.
    m_fileOpRunning = true;
    result = explorer::RunFileOperation(
        this, QStringLiteral("Deleting..."),
        [paths](const explorer::TFileOpCallbacks &cb) { return explorer::TrashItems(paths, cb); }, m_fileOpPrompts);
    m_fileOpRunning = false;
    QList<QByteArray> gone;
    for (const explorer::TItemResult &item : result.items)
      if (item.outcome == TItemOutcome::Done)
        gone << item.source;
    // A deleted folder refreshes the tree at that path, then, after pending events, at its new
    // selection.
    if (folder && !gone.isEmpty()) {
      UpdateTreeView(QFile::decodeName(paths.front()));
      QCoreApplication::processEvents();
      UpdateTreeView(tree->Selection());
    } else if (!folder) {
      ApplyRowChanges({}, gone);
    }
  }
  // Problems are shown after the guard has restored the watchers.
  if (const QString problems = ProblemText(result); !problems.isEmpty())
    m_fileOpPrompts.message(TMessageKind::Warning, problems);
}

// ---- clipboard -------------------------------------------------------------------------

void TMainForm::CopyClick() { FillFileClipboard(false); }

void TMainForm::CutClick() { FillFileClipboard(true); }

void TMainForm::MarkCutRows() {
  // Rows are marked only while a cut is pending; otherwise every mark is cleared.
  const QList<QByteArray> cut = m_cutPending ? m_fileClipboard : QList<QByteArray>();
  for (TFileListView *list : {m_l, m_l1})
    list->SetCutPaths(cut);
}

void TMainForm::FillFileClipboard(bool cut) {
  // Any new copy or cut empties the clipboard list and the undo record before anything is chosen.
  m_fileClipboard.clear();
  m_cutPending = false; // a Copy after a Cut copies
  MarkCutRows();
  m_undo.Clear();
  Button(QStringLiteral("btnUndo"))->setEnabled(false);
  UpdateUndoCaption();
  auto *list = qobject_cast<TFileListView *>(m_activeList);
  if (!list && !m_currentFolder.isEmpty() && m_activeList)
    return; // a virtual folder's list
  QList<int> rows = list ? list->SelectedRows() : QList<int>();
  if (rows.isEmpty()) {
    // With no selection, the current folder itself, without its trailing slash, is what is copied
    // or cut.
    const QByteArray folder = WithoutSlash(QFile::encodeName(m_currentFolder));
    if (!folder.isEmpty())
      m_fileClipboard << folder;
  } else {
    // While m_t has focus, every row of the list is taken instead of the selection.
    if (m_t->hasFocus()) {
      rows.clear();
      for (int row = 0; row < list->Model()->rowCount(); ++row)
        rows << row;
    }
    // Rows whose files no longer exist are left out.
    for (int row : rows)
      if (const QByteArray path = list->Model()->PathBytes(row); Exists(path))
        m_fileClipboard << path;
  }
  if (m_fileClipboard.isEmpty())
    return;
  // The cut flag and row marks are set only once something is on the list.
  m_cutPending = cut;
  MarkCutRows();
  std::unique_ptr<QMimeData> data = explorer::MakeFileMimeData(m_fileClipboard, cut);
  // The owner mark lets PasteClick and ClipboardHasFiles recognise this data later.
  data->setData(QLatin1String(kOwnerFormat), OwnerMark());
  QGuiApplication::clipboard()->setMimeData(data.release());
  setEnabledIfBuilt(Button(QStringLiteral("btnPaste")), true);
}

void TMainForm::PasteClick() {
  if (FileOpBusy())
    return;
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  // No clipboard data at all counts as ours, so the internal list and cut flag are used.
  const bool ours = !data || data->data(QLatin1String(kOwnerFormat)) == OwnerMark();
  QList<QByteArray> files = m_fileClipboard;
  bool cut = m_cutPending;
  if (!ours) {
    const explorer::TClipboardFiles offered = explorer::FilesFromMimeData(*data);
    files = offered.paths;
    cut = offered.cut;
  }
  if (files.isEmpty() || m_currentFolder.isEmpty())
    return;
  // A cut paste disables the button first; PasteFiles sets it again from the clipboard afterwards.
  if (cut)
    Button(QStringLiteral("btnPaste"))->setEnabled(false);
  PasteFiles(files, cut, m_currentFolder);
}

void TMainForm::DropFilesOn(const QList<QByteArray> &files, const QString &folder, bool moveAllowed) {
  if (files.isEmpty() || folder.isEmpty() || FileOpBusy())
    return;
  // m_dropTarget is non-empty only during this paste, which tells PasteFiles to leave the
  // clipboard alone.
  m_dropTarget = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  // A move needs the source to allow it and the first file's parent on the same file system as the
  // target; anything else copies.
  const bool move = moveAllowed && explorer::SameFileSystem(ParentOf(WithoutSlash(files.first())), QFile::encodeName(folder));
  PasteFiles(files, move, m_dropTarget);
  m_dropTarget.clear();
  EnableItemCommands(true);
}

void TMainForm::PasteFiles(const QList<QByteArray> &sources, bool move, const QString &destFolder) {
  const std::vector<QByteArray> src(sources.begin(), sources.end());
  // Every source is copied or moved straight into this one folder.
  const QByteArray dest = QFile::encodeName(destFolder);
  const explorer::TTransfer kind = move ? explorer::TTransfer::Move : explorer::TTransfer::Copy;
  TFileOpResult result;
  {
    TIgnoreChanges quiet(m_dirNotify1, m_dirNotify2);
    m_fileOpRunning = true;
    result = explorer::RunFileOperation(
        this, move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
        [kind, src, dest](const explorer::TFileOpCallbacks &cb) { return explorer::TransferItems(kind, src, dest, cb); },
        m_fileOpPrompts);
    m_fileOpRunning = false;
    // Undo takes back what was written, even when the rest failed or was cancelled.
    if (explorer::RecordTransfer(m_undo, kind, result)) {
      // RecordTransfer decides whether anything written can be undone; only then is the undo
      // button enabled.
      setEnabledIfBuilt(Button(QStringLiteral("btnUndo")), true);
      UpdateUndoCaption();
    }
    QList<QByteArray> added, removed;
    // Rows follow what was actually written, so a partial transfer shows only its written items.
    for (const explorer::TWrittenItem &w : result.written) {
      added << w.destination;
      if (move)
        removed << w.source;
    }
    ApplyRowChanges(added, removed);
  }
  const bool wholly = !result.aborted && !result.AnyFailed();
  // Only a paste from the clipboard clears it, and only when every item went through without an
  // abort.
  if (move && m_dropTarget.isEmpty()) {
    if (wholly) { // the cut files are gone from where the clipboard names them
      m_cutPending = false;
      m_fileClipboard.clear();
      MarkCutRows();
      QGuiApplication::clipboard()->clear();
    }
    // The paste button then follows the clipboard, which still names files after a partial move.
    setEnabledIfBuilt(Button(QStringLiteral("btnPaste")), m_fileOps->ClipboardHasFiles());
  }
  if (const QString problems = ProblemText(result); !problems.isEmpty())
    m_fileOpPrompts.message(TMessageKind::Warning, problems);
}

// ---- shortcuts, path text ----------------------------------------------------------------

void TMainForm::PasteShortcutClick() {
  const QByteArray folder = QFile::encodeName(m_currentFolder);
  if (folder.isEmpty())
    return;
  TIgnoreChanges quiet(m_dirNotify1, m_dirNotify2);
  QList<QByteArray> made;
  // One shortcut is tried per clipboard path; failures, which return empty, are skipped.
  for (const QByteArray &path : m_fileClipboard)
    if (const QByteArray link = explorer::CreateShortcutFile(path, folder); !link.isEmpty())
      made << link;
  ApplyRowChanges(made, {});
}

void TMainForm::CreateShortcutClick() {
  auto *list = qobject_cast<TFileListView *>(m_activeList);
  const QList<int> rows = list ? list->SelectedRows() : QList<int>();
  TIgnoreChanges quiet(m_dirNotify1, m_dirNotify2);
  QList<QByteArray> made;
  if (rows.isEmpty()) {
    // With no selection, the shortcut is made for the current folder, but never for the root.
    const QByteArray folder = WithoutSlash(QFile::encodeName(m_currentFolder));
    if (!folder.isEmpty() && folder != "/")
      if (const QByteArray link = explorer::CreateShortcutFile(folder + '/'); !link.isEmpty())
        made << link;
  } else {
    for (int row : rows)
      if (const QByteArray link = explorer::CreateShortcutFile(list->Model()->PathBytes(row)); !link.isEmpty())
        made << link;
  }
  ApplyRowChanges(made, {});
}

void TMainForm::CopyPathAsTextClick() {
  // The text is the current folder, plus the active subwindow's title on a second line when there
  // is one.
  QString text = m_currentFolder;
  QString message;
  if (QMdiSubWindow *w = m_mdi->activeSubWindow()) {
    text += QLatin1Char('\n') + w->windowTitle();
    message = QStringLiteral("Current dir path and active window caption are copied to clipboard.\r\r") + text;
  } else {
    message = QStringLiteral("Current dir path is copied to clipboard.\r\r") + text;
  }
  m_fileOpPrompts.message(TMessageKind::Information, message);
  QGuiApplication::clipboard()->setText(text);
}

// ---- undo ------------------------------------------------------------------------------

void TMainForm::UndoClick() {
  if (FileOpBusy() || m_undo.UndoKind == explorer::ukNothing)
    return;
  // A copy of the record is kept because RunUndo changes the working copy, and the row updates are
  // worked out from the old one.
  const explorer::TUndoRecord before = m_undo;
  // Leave a folder that is about to go away.
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  const QByteArray current = tree->SelectionBytes();
  for (const explorer::TWrittenItem &w : before.Written)
    if (current == w.destination || current.startsWith(WithSlash(w.destination))) {
      // The tree moves to the parent of the first written item that contains its selection, before
      // that folder is removed.
      tree->SetSelectionBytes(ParentOf(w.destination));
      break;
    }
  TFileOpResult result;
  {
    TIgnoreChanges quiet(m_dirNotify1, m_dirNotify2);
    explorer::TUndoRecord work = m_undo;
    m_fileOpRunning = true;
    result = explorer::RunFileOperation(
        this, QStringLiteral("Undo"), [&work](const explorer::TFileOpCallbacks &cb) { return explorer::RunUndo(work, cb); },
        m_fileOpPrompts);
    m_fileOpRunning = false;
    // m_undo takes whatever RunUndo left, so a partly undone record can still be undone again.
    m_undo = work;
    QList<QByteArray> added, removed;
    if (before.UndoKind == explorer::ukRename) {
      // Rename rows are swapped only if the rename was actually reversed on disk.
      if (!Exists(before.UndoTo) && Exists(before.UndoFrom)) {
        removed << before.UndoTo;
        added << before.UndoFrom;
      }
    } else {
      for (const explorer::TWrittenItem &w : before.Written) {
        if (!Exists(w.destination))
          removed << w.destination;
        // Sources reappear only for an undone move whose source exists again.
        if (before.UndoKind == explorer::ukMove && Exists(w.source))
          added << w.source;
      }
    }
    ApplyRowChanges(added, removed);
  }
  // The undo button turns off only when nothing is left to undo.
  if (m_undo.UndoKind == explorer::ukNothing)
    Button(QStringLiteral("btnUndo"))->setEnabled(false);
  UpdateUndoCaption();
  if (const QString problems = ProblemText(result); !problems.isEmpty())
    m_fileOpPrompts.message(TMessageKind::Warning, problems);
}

} // namespace tarnwick::app
