#include "explorer/FileListView.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <sys/stat.h>

namespace tarnwick::explorer {

// Adds icons to the rows: one per extension, looked up after the names are shown.
class TFileIconModel : public QIdentityProxyModel {
public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex &index, int role) const override {
    if (role != Qt::DecorationRole || index.column() != 0)
      return QIdentityProxyModel::data(index, role);
    const quint32 mode = QIdentityProxyModel::data(index, TFileListModel::ModeRole).toUInt();
    if (S_ISREG(mode) && (mode & S_IXUSR))
      return executableIcon();
    const quint32 ext = QIdentityProxyModel::data(index, TFileListModel::ExtIndexRole).toUInt();
    return ext < m_icons.size() && !m_icons[ext].isNull() ? m_icons[ext] : fileIcon();
  }

  // Looks up the icons of the extensions not yet known; true when any was added.
  bool FillIcons() {
    const quint32 count = TExtensionCache::Shared().Count();
    bool added = false;
    for (quint32 i = quint32(m_icons.size()); i < count; ++i) {
      const TExtensionInfo info = TExtensionCache::Shared().Info(i);
      m_icons.push_back(QIcon::fromTheme(info.iconName, QIcon::fromTheme(info.genericIconName, fileIcon())));
      added = true;
    }
    return added;
  }

private:
  static QIcon fileIcon() {
    static const QIcon icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return icon;
  }
  static QIcon executableIcon() {
    static const QIcon icon = QIcon::fromTheme(QStringLiteral("application-x-executable"), fileIcon());
    return icon;
  }
  std::vector<QIcon> m_icons;
};

namespace {

// Tells the list when an in-place editor opens and closes.
class TRenameDelegate : public QStyledItemDelegate {
public:
  TRenameDelegate(bool &editing, QObject *parent) : QStyledItemDelegate(parent), m_editing(editing) {
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this] { m_editing = false; });
  }
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    m_editing = true;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  // Fills the editor once: later row updates (icons arriving) must not undo what is typed.
  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    if (editor->property(kFilled).toBool())
      return;
    editor->setProperty(kFilled, true);
    QStyledItemDelegate::setEditorData(editor, index);
  }

private:
  static constexpr const char *kFilled = "tarnwickEditorFilled";
  bool &m_editing;
};

bool IsArrowKey(int key) { return key >= Qt::Key_Left && key <= Qt::Key_Down; }

} // namespace

TFileListView::TFileListView(QWidget *parent) : QWidget(parent) {
  m_model = new TFileListModel(this);
  m_iconModel = new TFileIconModel(this);
  m_iconModel->setSourceModel(m_model);
  m_selection = new QItemSelectionModel(m_iconModel, this);

  m_details = new QTreeView(this);
  m_details->setRootIsDecorated(false);
  m_details->setUniformRowHeights(true);
  m_details->setItemsExpandable(false);
  m_details->setAllColumnsShowFocus(true);
  m_icons = new QListView(this);
  m_icons->setUniformItemSizes(true);
  m_icons->setResizeMode(QListView::Adjust);
  m_icons->setLayoutMode(QListView::Batched);
  m_icons->setMovement(QListView::Static);

  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);
  for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_details), static_cast<QAbstractItemView *>(m_icons)}) {
    setUpView(view);
    m_stack->addWidget(view);
  }
  m_details->header()->setStretchLastSection(false);
  m_details->header()->setSectionsClickable(true);
  m_details->header()->setSortIndicatorShown(true);
  connect(m_details->header(), &QHeaderView::sectionClicked, this, &TFileListView::ColumnClick);
  applyColumnWidths();

  connect(m_selection, &QItemSelectionModel::selectionChanged, this, &TFileListView::onSelectionChanged);
  connect(m_model, &TFileListModel::renameFailed, this, &TFileListView::renameFailed);
  connect(m_model, &TFileListModel::listingFailed, this, &TFileListView::listingFailed);
  connect(m_model, &TFileListModel::modelReset, this, &TFileListView::applyColumnWidths);
  connect(m_model, &TFileListModel::listingFinished, this, [this](int count, qint64 total) {
    Q_EMIT listingFinished(count, total);
    QTimer::singleShot(0, this, [this] {
      if (m_iconModel->FillIcons() && m_model->rowCount() > 0)
        Q_EMIT m_iconModel->dataChanged(m_iconModel->index(0, 0), m_iconModel->index(m_model->rowCount() - 1, 0),
                                        {Qt::DecorationRole});
    });
  });
  SetViewStyle(vsDetails);
}

TFileListView::~TFileListView() = default;

void TFileListView::setUpView(QAbstractItemView *view) {
  view->setModel(m_iconModel);
  view->setSelectionModel(m_selection);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setItemDelegate(new TRenameDelegate(m_editing, view));
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](const QPoint &pos) { Q_EMIT contextMenuRequested(view->viewport()->mapToGlobal(pos)); });
  connect(view, &QAbstractItemView::doubleClicked, this, &TFileListView::activateSelection);
  view->viewport()->installEventFilter(this);
  view->installEventFilter(this);
}

void TFileListView::applyColumnWidths() {
  const bool find = m_model->FindResultsMode();
  const QList<int> widths = find ? QList<int>{160, 150, 80, 90, 100} : QList<int>{160, 80, 90, 100};
  for (int i = 0; i < widths.size(); ++i)
    m_details->setColumnWidth(i, widths[i]);
}

QAbstractItemView *TFileListView::CurrentView() const {
  return m_style == vsDetails ? static_cast<QAbstractItemView *>(m_details) : m_icons;
}

void TFileListView::SetViewStyle(int style) {
  m_style = style >= vsLargeIcons && style <= vsDetails ? style : vsDetails;
  if (m_style == vsLargeIcons) {
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setFlow(QListView::LeftToRight);
    m_icons->setIconSize(QSize(32, 32));
  } else if (m_style != vsDetails) {
    m_icons->setViewMode(QListView::ListMode);
    m_icons->setFlow(m_style == vsSmallIcons ? QListView::LeftToRight : QListView::TopToBottom);
    m_icons->setIconSize(QSize(16, 16));
  }
  if (m_style != vsDetails)
    m_icons->setWrapping(true);
  m_stack->setCurrentWidget(CurrentView());
}

void TFileListView::ListFolder(const QByteArray &folder) { m_model->ListFolder(folder); }

void TFileListView::SetFindResultsMode(bool on) {
  m_model->SetFindResultsMode(on);
  applyColumnWidths();
}

QList<int> TFileListView::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex &i : m_selection->selectedRows(0))
    rows.append(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

int TFileListView::SelectedCount() const { return int(m_selection->selectedRows(0).size()); }

int TFileListView::FocusedRow() const {
  const QModelIndex current = m_selection->currentIndex();
  return current.isValid() ? current.row() : -1;
}

qint64 TFileListView::SelectListItems(int mode) { return explorer::SelectListItems(mode, m_selection); }

void TFileListView::SelectRows(const QList<int> &rows) {
  QItemSelection selection;
  for (int row : rows)
    selection.select(m_iconModel->index(row, 0), m_iconModel->index(row, m_iconModel->columnCount() - 1));
  m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
  if (!rows.isEmpty()) {
    const QModelIndex first = m_iconModel->index(rows.first(), 0);
    m_selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    CurrentView()->scrollTo(first);
  }
}

QList<int> TFileListView::AddListItems(const QList<QByteArray> &paths) {
  const QList<int> rows = m_model->AddListItems(paths);
  SelectRows(rows);
  return rows;
}

void TFileListView::RemoveListItems(const QList<QByteArray> &paths) { m_model->RemoveListItems(paths); }

void TFileListView::ColumnClick(int column) {
  m_model->ColumnClick(column);
  const bool descending = m_model->LastSortColumn == TFileListModel::kNoPendingSort;
  m_details->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFileListView::StartRename(int row) {
  if (row < 0)
    row = FocusedRow();
  if (row < 0 || row >= m_model->rowCount())
    return;
  const QModelIndex index = m_iconModel->index(row, 0);
  m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  CurrentView()->edit(index);
}

void TFileListView::onSelectionChanged() {
  Q_EMIT selectionChangedSummary(SelectedCount(), SelectedSize(m_selection));
}

void TFileListView::activateSelection() {
  const QList<int> rows = SelectedRows();
  if (rows.size() == 1)
    Q_EMIT activated(m_model->PathBytes(rows.first()));
}

bool TFileListView::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_details->viewport() || watched == m_icons->viewport())
    return handleMouse(event);
  if (watched == m_details || watched == m_icons)
    return handleKey(event);
  return QWidget::eventFilter(watched, event);
}

bool TFileListView::handleMouse(QEvent *event) {
  if (event->type() == QEvent::MouseButtonPress) {
    const auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() == Qt::LeftButton) {
      m_leftPressed = true;
      m_pressPoint = me->position().toPoint();
    }
    Q_EMIT mousePressed(me->button());
  } else if (event->type() == QEvent::MouseButtonRelease) {
    const auto *me = static_cast<QMouseEvent *>(event);
    const QPoint moved = me->position().toPoint() - m_pressPoint;
    const bool still = m_leftPressed && std::abs(moved.x()) < 4 && std::abs(moved.y()) < 4;
    const bool first = std::exchange(m_firstMouseUp, false);
    m_leftPressed = false;
    if (still || first) {
      // The view updates the selection on release too; report after it has.
      QTimer::singleShot(0, this, [this] { Q_EMIT itemClicked(); });
    }
  }
  return false;
}

bool TFileListView::handleKey(QEvent *event) {
  if (m_editing)
    return false;
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      activateSelection();
      return true;
    }
  } else if (event->type() == QEvent::KeyRelease) {
    const auto *ke = static_cast<QKeyEvent *>(event);
    if (!ke->isAutoRepeat() && IsArrowKey(ke->key()) && m_model->rowCount() > 0 && SelectedCount() == 1)
      Q_EMIT itemClicked();
  }
  return false;
}

} // namespace tarnwick::explorer
