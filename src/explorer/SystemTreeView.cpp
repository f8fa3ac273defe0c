/*
 * Shows the shell namespace as a lazily filled tree (TSystemTreeView) and the contents of the
 * tree's current node as a sortable list (TSystemListView). A node's children are read only when
 * it is first expanded or a path is resolved through it. A change of current node calls the linked
 * list's Fill, which lists a folder, the drives, the Desktop or the Trash with matching columns.
 * The two views point at each other through m_list and m_tree, and SetListView and both
 * destructors keep that pairing consistent. m_quiet is raised around every change the code makes
 * to items, so onItemChanged treats only user edits as renames. The Icons singleton caches theme
 * icons and one icon per MIME type for both views.
 */
#include "explorer/SystemTreeView.h"

#include "explorer/ThemeIcons.h"

#include <QDateTime>
#include <QFile>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QHash>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include <vector>

namespace tarnwick::explorer {

namespace {

// Distinct item types let shellNode and shellRow downcast only their own items; any other
// QTreeWidgetItem yields null.
constexpr int kNodeType = QTreeWidgetItem::UserType + 1;
constexpr int kRowType = QTreeWidgetItem::UserType + 2;

class ShellNode : public QTreeWidgetItem {
public:
  explicit ShellNode(const ShellItem &it) : QTreeWidgetItem(kNodeType), item(it) {}
  ShellItem item;
  // populate sets this flag and RefreshNode clears it.
  bool enumerated = false; // children read
};

ShellNode *shellNode(QTreeWidgetItem *item) {
  return item && item->type() == kNodeType ? static_cast<ShellNode *>(item) : nullptr;
}
const ShellNode *shellNode(const QTreeWidgetItem *item) {
  return item && item->type() == kNodeType ? static_cast<const ShellNode *>(item) : nullptr;
}

class ShellRow : public QTreeWidgetItem {
public:
  explicit ShellRow(const ShellItem &it, int rank) : QTreeWidgetItem(kRowType), item(it), rank(rank) {}
  ShellItem item;
  // The Desktop listing gives its three fixed entries -3, -2 and -1, and every other row gets 0.
  int rank;          // virtual items keep their fixed order ahead of the rest
  // Folders and rows filled without details keep -1, so they compare smallest in the Size column.
  qint64 size = -1;  // -1: no size shown
  qint64 modified = 0;

  // Keys in order: rank, then folders before files, then the value of the sort column, then
  // display name, and finally path. Two different rows therefore never compare equal.
  bool operator<(const QTreeWidgetItem &other) const override {
    if (other.type() != kRowType)
      return QTreeWidgetItem::operator<(other);
    const auto &o = static_cast<const ShellRow &>(other);
    if (rank != o.rank)
      return rank < o.rank;
    const bool folder = item.Has(saFolder), otherFolder = o.item.Has(saFolder);
    if (folder != otherFolder)
      return folder;
    // Column 1 compares byte sizes, column 3 modification seconds and column 2 the type text.
    // Column 0, or equal values, fall through to the name.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == 1 && size != o.size)
      return size < o.size;
    if (column == 3 && modified != o.modified)
      return modified < o.modified;
    if (column == 2) {
      const int c = CompareDisplayNames(text(2), o.text(2));
      if (c != 0)
        return c < 0;
    }
    const int c = CompareDisplayNames(item.displayName, o.item.displayName);
    return c != 0 ? c < 0 : item.path < o.item.path;
  }
};

const ShellRow *shellRow(const QTreeWidgetItem *item) {
  return item && item->type() == kRowType ? static_cast<const ShellRow *>(item) : nullptr;
}

// Icons of the icon theme, looked up once; files share one icon per MIME type.
class Icons {
public:
  static Icons &get() {
    static Icons *icons = new Icons; // outlives QApplication teardown order questions
    return *icons;
  }

  QIcon forItem(const ShellItem &it) {
    switch (it.kind) {
    case ShellKind::Desktop:
      return m_desktop;
    case ShellKind::MyComputer:
      return m_computer;
    case ShellKind::Trash:
      // An empty trashName marks the Trash folder itself; entries inside it get a file icon chosen
      // by name.
      if (it.trashName.isEmpty())
        return m_trash;
      return forFileName(it.displayName);
    case ShellKind::FileSystem:
      break;
    }
    if (it.Has(saDriveRoot))
      return m_drive;
    if (it.Has(saFolder))
      return it.path == m_homePath ? m_home : m_folder;
    return forFileName(it.displayName);
  }

  QString typeName(const ShellItem &it) {
    if (it.Has(saFolder))
      return m_mimes.mimeTypeForName(QStringLiteral("inode/directory")).comment();
    // MatchExtension decides by name only, without reading file contents.
    return m_mimes.mimeTypeForFile(it.displayName, QMimeDatabase::MatchExtension).comment();
  }

private:
  Icons() {
    QFileIconProvider p;
    m_folder = ThemeIcon({QStringLiteral("folder")}, p.icon(QAbstractFileIconProvider::Folder));
    m_drive = ThemeIcon({QStringLiteral("drive-harddisk")}, p.icon(QAbstractFileIconProvider::Drive));
    m_computer = ThemeIcon({QStringLiteral("computer")}, p.icon(QAbstractFileIconProvider::Computer));
    m_trash = ThemeIcon({QStringLiteral("user-trash")}, p.icon(QAbstractFileIconProvider::Trashcan));
    m_desktop = ThemeIcon({QStringLiteral("user-desktop")}, p.icon(QAbstractFileIconProvider::Desktop));
    // Without a themed home icon, the home folder uses the folder icon.
    m_home = ThemeIcon({QStringLiteral("user-home")}, m_folder);
    m_homePath = HomeItem().path;
  }

  QIcon forFileName(const QString &name) {
    const QMimeType mime = m_mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The cache is keyed by MIME name, so every file of one type shares one QIcon.
    auto found = m_byMime.constFind(mime.name());
    if (found == m_byMime.constEnd())
      found = m_byMime.insert(mime.name(), MimeTypeIcon(mime.iconName(), mime.genericIconName()));
    return *found;
  }

  QIcon m_folder, m_drive, m_computer, m_trash, m_desktop, m_home;
  QByteArray m_homePath;
  QMimeDatabase m_mimes;
  QHash<QString, QIcon> m_byMime;
};

class WaitCursor {
public:
  // Restored in the destructor, so every return path undoes the override. Copying is deleted so
  // one object never restores twice.
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
};

// Replaces the path prefix `from` by `to` in every node below `node`.
void rebasePaths(QTreeWidgetItem *node, const QByteArray &from, const QByteArray &to) {
  // Only ShellNodes are rewritten. Callers pass prefixes ending in '/': renaming /a/b to /a/x
  // turns /a/b/c into /a/x/c, while /a/bc lacks the "/a/b/" prefix and is left alone.
  for (int i = 0; i < node->childCount(); ++i) {
    if (ShellNode *c = shellNode(node->child(i))) {
      if (c->item.path.startsWith(from))
        c->item.path = to + c->item.path.mid(from.size());
      rebasePaths(c, from, to);
    }
  }
}

} // namespace

// ---------------------------------------------------------------------------------------
// TSystemTreeView

TSystemTreeView::TSystemTreeView(QWidget *parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setIndentation(19);
  // The column is as wide as the widest shown node, scrolling sideways when the tree is
  // narrower; a name cut anyway loses its middle and shows whole as a tool tip.
  header()->setStretchLastSection(false);
  // The single column is sized to its contents instead of stretching to the widget width.
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setTextElideMode(Qt::ElideMiddle);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts with the edit key or a click on the already selected node; the committed text
  // arrives through itemChanged.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setAutoScroll(false);
  connect(this, &QTreeWidget::itemExpanded, this, &TSystemTreeView::onItemExpanded);
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem *current, QTreeWidgetItem *) { onCurrentItemChanged(current); });
  connect(this, &QTreeWidget::itemChanged, this, &TSystemTreeView::onItemChanged);
  // Builds the tree from the default root settings.
  Rebuild();
}

TSystemTreeView::~TSystemTreeView() {
  // The base destructor deletes the items and may signal: nothing of ours may run then.
  disconnect(this, nullptr, this, nullptr);
  if (m_list)
    m_list->m_tree = nullptr;
}

EnumOptions TSystemTreeView::options() const {
  EnumOptions o;
  o.includeFiles = m_showFiles;
  o.includeHidden = m_showHiddenDirs;
  return o;
}

QTreeWidgetItem *TSystemTreeView::addNode(QTreeWidgetItem *parent, const ShellItem &item) {
  // setText and setFlags emit itemChanged, which onItemChanged would otherwise treat as a rename.
  ++m_quiet;
  auto *node = new ShellNode(item);
  node->setText(0, item.displayName);
  node->setToolTip(0, item.displayName);
  node->setIcon(0, Icons::get().forItem(item));
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (item.Has(saCanRename))
    flags |= Qt::ItemIsEditable;
  node->setFlags(flags);
  // The arrow is shown before any child is read: for a folder known to have subfolders, or for any
  // folder when files are listed. populate hides it again if the folder turns out empty.
  const bool mayExpand = item.Has(saHasSubfolder) || (m_showFiles && item.Has(saFolder));
  node->setChildIndicatorPolicy(mayExpand ? QTreeWidgetItem::ShowIndicator
                                          : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  if (parent)
    parent->addChild(node);
  else
    addTopLevelItem(node);
  --m_quiet;
  return node;
}

void TSystemTreeView::populate(QTreeWidgetItem *node) {
  ShellNode *n = shellNode(node);
  if (!n || n->enumerated)
    return;
  WaitCursor wait;
  // The flag is set before reading, and even when the read yields no children, so a second
  // expansion never adds duplicates.
  n->enumerated = true;
  for (const ShellItem &child : Children(n->item, options()))
    addNode(node, child);
  ++m_quiet;
  // Now that the children are known, a node without children loses its arrow.
  node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  --m_quiet;
}

void TSystemTreeView::setNodeText(QTreeWidgetItem *node, const QString &text) {
  ++m_quiet;
  node->setText(0, text);
  node->setToolTip(0, text);
  --m_quiet;
}

void TSystemTreeView::onItemExpanded(QTreeWidgetItem *node) { populate(node); }

void TSystemTreeView::onCurrentItemChanged(QTreeWidgetItem *current) {
  if (m_list) {
    WaitCursor wait;
    m_list->Fill(current);
  }
}

void TSystemTreeView::onItemChanged(QTreeWidgetItem *node, int column) {
  ShellNode *n = shellNode(node);
  // Ignored: changes made by the code itself, other columns, non-shell items, and edits that leave
  // the name as it was.
  if (m_quiet || column != 0 || !n || node->text(0) == n->item.displayName)
    return;
  const QString wanted = node->text(0);
  ShellItem renamed;
  QString error;
  if (!n->item.Has(saCanRename)) {
    error = QStringLiteral("\"%1\" cannot be renamed.").arg(n->item.displayName);
  } else if (RenameItem(n->item, QFile::encodeName(wanted), renamed, error)) {
    const QByteArray oldPath = n->item.path;
    n->item = renamed;
    // The node takes the renamed item; the cached paths of its already read descendants are
    // rewritten under the new prefix.
    rebasePaths(node, oldPath + '/', renamed.path + '/');
    setNodeText(node, renamed.displayName);
    return;
  }
  // On failure the old name is put back before renameFailed carries the error.
  setNodeText(node, n->item.displayName);
  Q_EMIT renameFailed(error);
}

QByteArray TSystemTreeView::PathBytesOfNode(const QTreeWidgetItem *node) const {
  const ShellNode *n = shellNode(node);
  // My Computer and Trash are virtual and have no path. The Desktop and file-system nodes return
  // theirs.
  if (!n || n->item.kind == ShellKind::MyComputer || n->item.kind == ShellKind::Trash)
    return {};
  return n->item.path;
}

QString TSystemTreeView::PathOfNode(const QTreeWidgetItem *node) const {
  return QFile::decodeName(PathBytesOfNode(node));
}

const ShellItem *TSystemTreeView::ItemOfNode(const QTreeWidgetItem *node) const {
  const ShellNode *n = shellNode(node);
  return n ? &n->item : nullptr;
}

// The current node is the selection: a mouse press makes a node current before the selection
// model catches up, and every listing runs from the current-node signal.
QByteArray TSystemTreeView::SelectionBytes() const { return PathBytesOfNode(currentItem()); }

QString TSystemTreeView::Selection() const { return QFile::decodeName(SelectionBytes()); }

void TSystemTreeView::SetSelection(const QString &path) { SetSelectionBytes(QFile::encodeName(path)); }

void TSystemTreeView::SetSelectionBytes(const QByteArray &path) {
  ShellNode *root = shellNode(topLevelItem(0));
  if (!root)
    return;
  // ResolvePath gives the chain of items from below the root down to the target. When it gives
  // nothing, the selection is left unchanged.
  const std::optional<std::vector<ShellItem>> chain = ResolvePath(path, root->item);
  if (!chain)
    return;
  QTreeWidgetItem *current = root;
  for (const ShellItem &wanted : *chain) {
    // Each level is read before it is searched, so folders that were never expanded can still be
    // walked through.
    populate(current);
    current->setExpanded(true);
    QTreeWidgetItem *match = nullptr;
    for (int i = 0; i < current->childCount() && !match; ++i) {
      const ShellNode *c = shellNode(current->child(i));
      if (c && c->item == wanted)
        match = current->child(i);
    }
    // Only an ordinary folder is added this way; a missing drive root or virtual item ends the
    // walk instead.
    if (!match && wanted.kind == ShellKind::FileSystem && !wanted.Has(saDriveRoot)) {
      // Created since the folder was read: add it in its sorted place.
      const ShellNode *parent = shellNode(current);
      // Under the Desktop, the first three children, or fewer if there are fewer, keep their
      // place. The loop then finds the first child that sorts after the new name: with children
      // "a" and "c", a new "b" goes to index 1.
      int index = parent && parent->item.kind == ShellKind::Desktop ? std::min(3, current->childCount()) : 0;
      while (index < current->childCount() &&
             CompareDisplayNames(current->child(index)->text(0), wanted.displayName) <= 0)
        ++index;
      // addNode appends at the end; the node is then moved to its index under m_quiet.
      match = addNode(current, wanted);
      ++m_quiet;
      current->removeChild(match);
      current->insertChild(index, match);
      --m_quiet;
    }
    // The walk stops at the deepest match, and that node becomes current.
    if (!match)
      break;
    current = match;
  }
  // setCurrentItem emits currentItemChanged, which refills the linked list.
  setCurrentItem(current);
  scrollToItem(current);
}

void TSystemTreeView::Rebuild() {
  ++m_quiet;
  clear();
  --m_quiet;
  std::optional<ShellItem> root = RootItem(m_rootFolder, m_customDir);
  if (!root) {
    // If the root cannot be resolved, the tree stays empty and errorOccurred is emitted.
    Q_EMIT errorOccurred(kNoRootFolder);
    return;
  }
  if (m_rootFolder == rfCustom && !m_customDirCaption.isEmpty())
    root->displayName = m_customDirCaption;
  // The root may never be renamed, moved or deleted; clearing saCanRename also keeps addNode from
  // making it editable.
  root->attributes &= ~ShellAttributes(saCanRename | saCanMove | saCanDelete);
  QTreeWidgetItem *node = addNode(nullptr, *root);
  if (m_expandRoot) {
    populate(node);
    node->setExpanded(true);
  }
}

void TSystemTreeView::SetRootFolder(TRootFolder root) {
  m_rootFolder = root;
  Rebuild();
}

void TSystemTreeView::RefreshNode(QTreeWidgetItem *node) {
  ShellNode *n = shellNode(node);
  if (!n) {
    if (node)
      Q_EMIT errorOccurred(kNoFolderData);
    return;
  }
  const bool wasExpanded = node->isExpanded();
  ++m_quiet;
  // takeChildren detaches the children, which are then deleted.
  qDeleteAll(node->takeChildren());
  n->enumerated = false;
  if (n->item.kind == ShellKind::FileSystem && n->item.Has(saFolder))
    n->item.attributes.setFlag(saHasSubfolder, HasSubfolder(n->item.path, m_showHiddenDirs));
  const bool mayExpand = n->item.Has(saHasSubfolder) || (m_showFiles && n->item.Has(saFolder));
  node->setChildIndicatorPolicy(mayExpand ? QTreeWidgetItem::ShowIndicator
                                          : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  --m_quiet;
  // Children are read again only if the node was open; otherwise the next expansion reads them.
  if (wasExpanded) {
    populate(node);
    node->setExpanded(true);
  }
  // Afterwards the list shows this node, even when it is not the current one.
  if (m_list)
    m_list->Fill(node);
}

bool TSystemTreeView::CreateSubFolder(QTreeWidgetItem *node, const QString &name, bool select) {
  const QByteArray parent = PathBytesOfNode(node);
  // Virtual nodes have no path, so nothing is created. The error text from CreateFolder is not
  // passed on.
  if (parent.isEmpty())
    return false;
  const QByteArray bytes = QFile::encodeName(name);
  QString error;
  if (!CreateFolder(parent, bytes, error))
    return false;
  RefreshNode(node);
  if (select) {
    // RefreshNode reads children only for an open node, so populate makes sure the new folder
    // exists as a node before it is searched for.
    populate(node);
    const QByteArray path = JoinPath(parent, bytes);
    for (int i = 0; i < node->childCount(); ++i) {
      const ShellNode *c = shellNode(node->child(i));
      if (c && c->item.path == path) {
        setCurrentItem(node->child(i));
        scrollToItem(node->child(i));
        break;
      }
    }
  }
  return true;
}

bool TSystemTreeView::IsFirstNode(const QTreeWidgetItem *node) const {
  return node && node == topLevelItem(0);
}

void TSystemTreeView::FullExpand(QTreeWidgetItem *node) {
  if (!shellNode(node))
    return;
  WaitCursor wait;
  const bool updates = updatesEnabled();
  // Iterative depth-first walk with painting off, so the tree is not repainted after every
  // expansion. It stops after kFullExpandLimit nodes, and the earlier update state is restored
  // afterwards.
  setUpdatesEnabled(false);
  std::vector<QTreeWidgetItem *> pending{node};
  int opened = 0;
  while (!pending.empty() && opened < kFullExpandLimit) {
    QTreeWidgetItem *current = pending.back();
    pending.pop_back();
    populate(current);
    current->setExpanded(true);
    ++opened;
    // Children are pushed in reverse, so the first child is popped and expanded first.
    for (int i = current->childCount() - 1; i >= 0; --i) {
      const ShellNode *c = shellNode(current->child(i));
      // Skipped: non-folders, links (which could lead back up the tree), the Trash, pseudo file
      // systems, and folders without subfolders unless files are listed.
      if (!c || !c->item.Has(saFolder) || c->item.Has(saLink) || c->item.kind == ShellKind::Trash)
        continue;
      if (c->item.kind == ShellKind::FileSystem && IsPseudoFileSystemPath(c->item.path))
        continue;
      if (!c->item.Has(saHasSubfolder) && !m_showFiles)
        continue;
      pending.push_back(current->child(i));
    }
  }
  setUpdatesEnabled(updates);
}

void TSystemTreeView::FullCollapse(QTreeWidgetItem *node) {
  if (!node)
    return;
  // Collapses the whole subtree without reading anything; nodes that are not ShellNodes are
  // collapsed too.
  std::vector<QTreeWidgetItem *> pending{node};
  while (!pending.empty()) {
    QTreeWidgetItem *current = pending.back();
    pending.pop_back();
    current->setExpanded(false);
    for (int i = 0; i < current->childCount(); ++i)
      pending.push_back(current->child(i));
  }
}

void TSystemTreeView::SetListView(TSystemListView *list) {
  if (m_list == list)
    return;
  // The old list is detached, and the new list is taken from any other tree, so each view has at
  // most one partner. The new list is then filled from the current node.
  if (m_list)
    m_list->m_tree = nullptr;
  m_list = list;
  if (!list)
    return;
  if (list->m_tree && list->m_tree != this)
    list->m_tree->m_list = nullptr;
  list->m_tree = this;
  list->Fill(currentItem());
}

TSystemListView *TSystemTreeView::ListView() const { return m_list; }

// ---------------------------------------------------------------------------------------
// TSystemListView

TSystemListView::TSystemListView(QWidget *parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAutoScroll(false);
  setColumns(ctFileSystem);
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  connect(this, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem *item, int) { onDoubleClicked(item); });
}

TSystemListView::~TSystemListView() {
  disconnect(this, nullptr, this, nullptr);
  if (m_tree)
    m_tree->m_list = nullptr;
}

TSystemTreeView *TSystemListView::TreeView() const { return m_tree; }

void TSystemListView::setColumns(TColumnType type) {
  struct Column {
    const char *caption;
    Qt::Alignment align;
    int width;
  };
  constexpr Qt::Alignment L = Qt::AlignLeft | Qt::AlignVCenter, R = Qt::AlignRight | Qt::AlignVCenter,
                          C = Qt::AlignHCenter | Qt::AlignVCenter;
  std::vector<Column> cols;
  switch (type) {
  case ctFileSystem:
    cols = {{"Name", L, 120}, {"Size", R, 60}, {"Type", L, 120}, {"Modified", L, 120}};
    break;
  case ctMachine:
    cols = {{"Name", L, 120}, {"Type", L, 120}, {"Total Size", R, 120}, {"Free Space", R, 120}};
    break;
  case ctControlPanel:
    cols = {{"Name", L, 120}, {"Description", L, 120}};
    break;
  case ctPrinters:
    cols = {{"Name", L, 120}, {"Documents", C, 120}, {"Status", L, 120}, {"Comment", L, 120}};
    break;
  case ctDUNet:
    cols = {{"Entry name", L, 120}, {"Phone #", R, 120}, {"Device name", L, 120}};
    break;
  case ctNetwork:
    cols = {{"Name", L, 120}, {"Comment", L, 120}};
    break;
  // ctUser is mapped to ctUnknown, so m_columnType never holds ctUser.
  case ctUser: // no handler creates user columns here
  case ctUnknown:
    type = ctUnknown;
    cols = {{"Name", L, 120}};
    break;
  }
  m_columnType = type;
  setColumnCount(int(cols.size()));
  auto *header = new QTreeWidgetItem;
  for (int i = 0; i < int(cols.size()); ++i) {
    header->setText(i, QString::fromLatin1(cols[size_t(i)].caption));
    header->setTextAlignment(i, cols[size_t(i)].align);
  }
  setHeaderItem(header);
  for (int i = 0; i < int(cols.size()); ++i)
    setColumnWidth(i, cols[size_t(i)].width);
}

void TSystemListView::addRow(const ShellItem &item, bool details) {
  // Rank 0 for every row; the Desktop fill overwrites it for its fixed entries.
  auto *row = new ShellRow(item, 0);
  row->setText(0, item.displayName);
  row->setToolTip(0, item.displayName);
  row->setIcon(0, Icons::get().forItem(item));
  row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  if (details) {
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    struct stat st {};
    // stat follows links; when a link's target is missing, lstat describes the link itself.
    // Folders keep size -1 and a blank Size column.
    if (::stat(item.path.constData(), &st) == 0 || ::lstat(item.path.constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        row->size = qint64(st.st_size);
        // Rounds up to whole KB: 0 bytes give 0 KB, 1 to 1024 bytes give 1 KB, and 1025 bytes give
        // 2 KB.
        row->setText(1, QString::number((row->size + 1023) / 1024) + QStringLiteral(" KB"));
      }
      row->setText(2, Icons::get().typeName(item));
      const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec));
      // The shown date and the sort key come from the same modification second.
      row->modified = qint64(st.st_mtim.tv_sec);
      const QLocale locale;
      row->setText(3, locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                          locale.toString(when.time(), QLocale::ShortFormat));
    }
  }
  addTopLevelItem(row);
}

void TSystemListView::Fill(const QTreeWidgetItem *node) {
  const ShellNode *n = shellNode(node);
  // With m_fillFoldersWhenShown set, a hidden list defers file-system folders until showEvent;
  // virtual folders are filled at once.
  const bool later = n && n->item.kind == ShellKind::FileSystem && m_fillFoldersWhenShown && !isVisible();
  // Every Fill replaces or cancels any folder still pending.
  m_pendingFolder = later ? std::optional<ShellItem>(n->item) : std::nullopt;
  if (n && !later) {
    fillFolder(n->item);
    return;
  }
  // Sorting is off while rows are cleared or added, so the list is not sorted again for each
  // change.
  setSortingEnabled(false);
  clear();
  m_listsTrash = false;
  // A pending folder shows empty file-system columns until the list is shown. A null node only
  // clears the list; a node that is not a ShellNode also emits an error.
  if (later)
    setColumns(ctFileSystem);
  else if (node)
    Q_EMIT errorOccurred(kNoFolderData);
  setSortingEnabled(true);
}

void TSystemListView::showEvent(QShowEvent *event) {
  QTreeWidget::showEvent(event);
  // std::exchange clears the pending folder, so a later show does not refill the list.
  if (std::optional<ShellItem> folder = std::exchange(m_pendingFolder, std::nullopt))
    fillFolder(*folder);
}

void TSystemListView::fillFolder(const ShellItem &folder) {
  setSortingEnabled(false);
  clear();
  m_listsTrash = false;
  // With extensions {"jpg"}, "photo.JPG" passes, "photo.png" and a name without a dot fail, and an
  // empty mask passes everything.
  auto passesMask = [this](const ShellItem &it) {
    if (m_maskExtensions.isEmpty())
      return true;
    const qsizetype dot = it.displayName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && m_maskExtensions.contains(it.displayName.mid(dot + 1).toLower());
  };
  EnumOptions options;
  options.includeFiles = true;
  options.includeHidden = m_showHiddenFiles;
  // The list does not use subfolder flags, so working them out is skipped.
  options.computeSubfolders = false;
  switch (folder.kind) {
  case ShellKind::MyComputer:
    setColumns(ctUnknown);
    for (const ShellItem &drive : DriveItems())
      addRow(drive, false);
    break;
  case ShellKind::Trash:
    fillTrash();
    break;
  case ShellKind::Desktop: {
    setColumns(ctUnknown);
    int rank = 0;
    for (const ShellItem &child : Children(folder, options)) {
      // The first three children always become rows, bypassing the folder and mask filters. rank
      // 0, 1 and 2 store -3, -2 and -1; later rows store 0.
      const bool fixed = rank < 3; // Home, My Computer, Trash
      if (!fixed && ((child.Has(saFolder) && !m_showFolders) || !passesMask(child)))
        continue;
      addRow(child, false);
      static_cast<ShellRow *>(topLevelItem(topLevelItemCount() - 1))->rank = fixed ? rank - 3 : 0;
      ++rank;
    }
    break;
  }
  case ShellKind::FileSystem:
    setColumns(ctFileSystem);
    for (const ShellItem &child : Children(folder, options)) {
      if ((child.Has(saFolder) && !m_showFolders) || !passesMask(child))
        continue;
      addRow(child, true);
    }
    break;
  }
  setSortingEnabled(true);
}

void TSystemListView::fillTrash() {
  // The sorting state is saved and restored because this is called from fillFolder, where sorting
  // is already off, and directly after restoring or emptying.
  const bool sorting = isSortingEnabled();
  setSortingEnabled(false);
  clear();
  setColumns(ctUnknown);
  m_listsTrash = true;
  for (const ShellItem &entry : TrashEntries())
    addRow(entry, false);
  setSortingEnabled(sorting);
}

void TSystemListView::contextMenuEvent(QContextMenuEvent *event) {
  // Only the Trash listing has its own menu; other listings keep the default behaviour.
  if (!m_listsTrash) {
    QTreeWidget::contextMenuEvent(event);
    return;
  }
  QMenu menu(this);
  QAction *restore = menu.addAction(QStringLiteral("Restore"));
  restore->setEnabled(!selectedItems().isEmpty());
  QAction *empty = menu.addAction(QStringLiteral("Empty Trash"));
  empty->setEnabled(topLevelItemCount() > 0);
  const QAction *chosen = menu.exec(event->globalPos());
  if (chosen == restore)
    RestoreSelected();
  else if (chosen == empty)
    EmptyTrashAsked();
}

void TSystemListView::RestoreSelected() {
  std::vector<ShellItem> items;
  // Only rows that are Trash entries are collected.
  for (const QTreeWidgetItem *selected : selectedItems())
    if (const ShellRow *row = shellRow(selected); row && row->item.kind == ShellKind::Trash)
      items.push_back(row->item);
  if (items.empty())
    return;
  QStringList refusals;
  int restored = 0;
  // Each item is tried on its own; the errors are gathered and shown together in one warning.
  for (const ShellItem &item : items) {
    QString error;
    if (RestoreFromTrash(item, error))
      ++restored;
    else
      refusals << error;
  }
  // The list is refilled after all attempts, so restored items disappear from it.
  fillTrash();
  if (restored > 0)
    Q_EMIT trashChanged();
  if (!refusals.isEmpty())
    QMessageBox::warning(this, QStringLiteral("Restore"), refusals.join(QLatin1Char('\n')));
}

void TSystemListView::EmptyTrashAsked() {
  if (QMessageBox::question(this, QStringLiteral("Empty Trash"),
                            QStringLiteral("Delete every item in the Trash for good?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  QString error;
  const bool ok = EmptyTrash(error);
  fillTrash();
  // trashChanged is emitted whether or not EmptyTrash succeeded.
  Q_EMIT trashChanged();
  if (!ok)
    QMessageBox::warning(this, QStringLiteral("Empty Trash"), error);
}

const ShellItem *TSystemListView::ItemOfRow(const QTreeWidgetItem *item) const {
  const ShellRow *row = shellRow(item);
  return row ? &row->item : nullptr;
}

QByteArray TSystemListView::PathBytesOfItem(const QTreeWidgetItem *item) const {
  const ShellRow *row = shellRow(item);
  if (!row || row->item.kind != ShellKind::FileSystem || row->item.path.isEmpty())
    return {};
  // Folders get a trailing slash: "/a/b" becomes "/a/b/".
  if (row->item.Has(saFolder) && !row->item.path.endsWith('/'))
    return row->item.path + '/';
  return row->item.path;
}

QString TSystemListView::PathOfItem(const QTreeWidgetItem *item) const {
  return QFile::decodeName(PathBytesOfItem(item));
}

bool TSystemListView::SetSimpleMask(const QString &mask) {
  QStringList extensions;
  const QString text = mask.trimmed();
  if (!text.isEmpty()) {
    // " *.JPG, .png ,txt" gives {"jpg","png","txt"}. An empty part, as from "jpg,", or a part with
    // a space, wildcard, slash or NUL rejects the whole mask.
    for (QString part : text.split(QLatin1Char(','))) {
      part = part.trimmed();
      if (part.startsWith(QLatin1String("*.")))
        part = part.mid(2);
      else if (part.startsWith(QLatin1Char('.')))
        part = part.mid(1);
      const bool bad = part.isEmpty() || std::any_of(part.cbegin(), part.cend(), [](QChar c) {
                         return c.isSpace() || c == QLatin1Char('*') || c == QLatin1Char('?') ||
                                c == QLatin1Char('/') || c == QChar(0);
                       });
      if (bad) {
        Q_EMIT errorOccurred(kMaskParseError);
        return false;
      }
      extensions << part.toLower();
    }
  }
  // On rejection the previous mask stays in force; an accepted mask takes effect on the next fill.
  m_simpleMask = mask;
  m_maskExtensions = extensions;
  return true;
}

void TSystemListView::onDoubleClicked(QTreeWidgetItem *item) {
  const ShellRow *row = shellRow(item);
  // Only folder rows react, and only when a tree is linked.
  if (!row || !row->item.Has(saFolder) || !m_tree)
    return;
  if (row->item.kind == ShellKind::FileSystem) {
    // Selecting the path in the tree changes its current node, which refills this list.
    m_tree->SetSelectionBytes(row->item.path);
    return;
  }
  // A virtual folder: the child of the tree's current node with the same identity.
  QTreeWidgetItem *current = m_tree->currentItem();
  if (!current)
    return;
  // The current node is read first so that its children exist; the match is by ShellItem equality,
  // not by path.
  m_tree->populate(current);
  for (int i = 0; i < current->childCount(); ++i) {
    const ShellNode *c = shellNode(current->child(i));
    if (c && c->item == row->item) {
      m_tree->setCurrentItem(current->child(i));
      return;
    }
  }
}

} // namespace tarnwick::explorer
