/*
 * Shows one file list through two views, a details tree and an icon or list view, stacked so that
 * only the current style's view is visible. Both views read the same icon proxy over the file
 * model and share one selection model, so rows, selection and focus survive a style change. The
 * proxy adds icons and fades cut rows as rows are painted. A shared rename delegate reports
 * in-place editing through a flag, which stops key handling while an editor is open. The list
 * style measures the widest name again when names, the font or the view size change.
 */
#include "explorer/FileListView.h"

#include "explorer/ThemeIcons.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <array>
#include <functional>
#include <queue>

#include <sys/stat.h>

namespace tarnwick::explorer {

// Adds icons to the rows, looked up when a row is first painted and kept per MIME type, and
// shows cut rows faded.
class TFileIconModel : public QIdentityProxyModel {
public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // Icons are only produced for column 0. A cut row gets both a faded icon and the disabled text
  // colour, so it looks dimmed across every column.
  QVariant data(const QModelIndex &index, int role) const override {
    if (role == Qt::DecorationRole && index.column() == 0) {
      const QIcon icon = iconOf(index);
      return isCut(index) ? fadedOf(icon) : icon;
    }
    if (role == Qt::ForegroundRole && isCut(index))
      return QBrush(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
    return QIdentityProxyModel::data(index, role);
  }

private:
  bool isCut(const QModelIndex &index) const {
    return QIdentityProxyModel::data(index, TFileListModel::CutRole).toBool();
  }

  // Tries the cheapest answers first: a folder or an executable regular file gets a fixed icon
  // before any extension lookup.
  QIcon iconOf(const QModelIndex &index) const {
    const quint32 mode = QIdentityProxyModel::data(index, TFileListModel::ModeRole).toUInt();
    if (S_ISDIR(mode)) // a folder among find results
      return folderIcon();
    // Only the owner's execute bit counts, so a file executable only by its group or others keeps
    // its extension icon.
    if (S_ISREG(mode) && (mode & S_IXUSR))
      return executableIcon();
    const quint32 ext = QIdentityProxyModel::data(index, TFileListModel::ExtIndexRole).toUInt();
    // The extension cache can grow after this vector was sized, so the vector grows to the cache's
    // count when it first meets a higher index.
    if (ext >= m_byExtension.size())
      m_byExtension.resize(TExtensionCache::Shared().Count());
    // Still out of range after resizing means the cache does not know the index either.
    if (ext >= m_byExtension.size())
      return PlainFileIcon();
    QIcon &icon = m_byExtension[ext];
    if (icon.isNull()) {
      const TExtensionInfo info = TExtensionCache::Shared().Info(ext);
      // Extensions that share a MIME type share one icon, so each MIME type is resolved through
      // MimeTypeIcon only once.
      auto known = m_byMimeType.constFind(info.mimeName);
      if (known == m_byMimeType.constEnd())
        known = m_byMimeType.insert(info.mimeName, MimeTypeIcon(info.iconName, info.genericIconName));
      icon = *known;
    }
    return icon;
  }

  QIcon fadedOf(const QIcon &icon) const {
    // Faded copies are keyed by the full icon's cache key, so each distinct icon is faded only
    // once however many cut rows use it.
    auto known = m_faded.constFind(icon.cacheKey());
    if (known == m_faded.constEnd())
      known = m_faded.insert(icon.cacheKey(), FadedIcon(icon));
    return *known;
  }

  // Function statics build each icon on first use, after the application and its style exist, and
  // reuse it afterwards.
  static QIcon folderIcon() {
    static const QIcon icon = ThemeIcon({QStringLiteral("folder")},
                                        QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    return icon;
  }

  static QIcon executableIcon() {
    static const QIcon icon = ThemeIcon({QStringLiteral("application-x-executable")}, PlainFileIcon());
    return icon;
  }

  // These caches are mutable because data() is const but fills them lazily.
  mutable std::vector<QIcon> m_byExtension;    // by TExtensionCache index
  mutable QHash<QString, QIcon> m_byMimeType;  // by MIME type name
  mutable QHash<qint64, QIcon> m_faded;        // by the full icon's cache key
};

namespace {

// Tells the list when an in-place editor opens and closes.
class TRenameDelegate : public QStyledItemDelegate {
public:
  // m_editing is a reference into the owning view's flag, so the delegate must not outlive that
  // view. Closing the editor clears the flag whether the edit was committed or not.
  TRenameDelegate(bool &editing, QObject *parent) : QStyledItemDelegate(parent), m_editing(editing) {
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this] { m_editing = false; });
  }
  // Every item this wide (0: as wide as its own text); tells the view to lay out again.
  void SetItemWidth(int width) {
    if (width == m_itemWidth)
      return;
    m_itemWidth = width;
    // An invalid index asks the view to lay out every item again, not just one.
    Q_EMIT sizeHintChanged(QModelIndex());
  }
  int ItemWidth() const { return m_itemWidth; }
  // With a fixed width set, only the width is replaced; the height still comes from the style.
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_itemWidth > 0)
      size.setWidth(m_itemWidth);
    return size;
  }
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // Raising the flag here makes the key filter step aside before the editor receives its first
    // key.
    m_editing = true;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  // Fills the editor once: later row updates (icons arriving) must not undo what is typed.
  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    // The flag lives on the editor widget, so each new editor is filled once, when it opens.
    if (editor->property(kFilled).toBool())
      return;
    editor->setProperty(kFilled, true);
    QStyledItemDelegate::setEditorData(editor, index);
  }

private:
  static constexpr const char *kFilled = "tarnwickEditorFilled";
  bool &m_editing;
  int m_itemWidth = 0;
};

// Rows whose names are probably the widest: each name is estimated from cached advances of
// its characters, and the `count` largest estimates are returned for exact measuring.
std::vector<int> WidestNameCandidates(const TFileListModel &model, const QFontMetrics &metrics, size_t count) {
  // Advances are cached: Latin-1 characters in a table where -1 marks 'not measured yet', all
  // others in a hash.
  std::array<int, 256> latin{};
  latin.fill(-1);
  QHash<char16_t, int> other;
  auto advance = [&](QChar c) {
    const char16_t u = c.unicode();
    if (u < 256) {
      int &w = latin[u];
      if (w < 0)
        w = metrics.horizontalAdvance(c);
      return w;
    }
    // A surrogate half cannot be measured alone, so it counts as the font's widest character,
    // which can only raise the estimate.
    if (c.isSurrogate())
      return metrics.maxWidth();
    auto it = other.constFind(u);
    if (it == other.constEnd())
      it = other.insert(u, metrics.horizontalAdvance(c));
    return *it;
  };
  using Candidate = std::pair<int, int>; // estimate, row
  // A min-heap keeps the top of the heap as the smallest estimate kept so far. For example, with
  // count 2 and estimates 10, 30, 20, the heap holds 10 and 30; 20 beats the top, 10, so it
  // replaces it, leaving rows with 20 and 30.
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> best;
  const int rows = model.rowCount();
  for (int row = 0; row < rows; ++row) {
    int estimate = 0;
    for (const QChar c : model.Entry(row).displayName)
      estimate += advance(c);
    // With count 0 the heap stays empty and no candidates are returned.
    if (best.size() < count)
      best.emplace(estimate, row);
    else if (estimate > best.top().first) {
      best.pop();
      best.emplace(estimate, row);
    }
  }
  std::vector<int> out;
  // Popping a min-heap gives the candidates from the smallest estimate to the largest.
  for (; !best.empty(); best.pop())
    out.push_back(best.top().second);
  return out;
}

bool IsArrowKey(int key) { return key >= Qt::Key_Left && key <= Qt::Key_Down; }

} // namespace

// The proxy is given its source before the selection model is built on it, and both views are set
// up afterwards on the same proxy and selection.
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
  // The details header only sorts through ColumnClick, which also sets the indicator.
  m_details->header()->setStretchLastSection(false);
  m_details->header()->setSectionsClickable(true);
  m_details->header()->setSortIndicatorShown(true);
  connect(m_details->header(), &QHeaderView::sectionClicked, this, &TFileListView::ColumnClick);
  applyColumnWidths();

  connect(m_selection, &QItemSelectionModel::selectionChanged, this, &TFileListView::onSelectionChanged);
  connect(m_model, &TFileListModel::renameFailed, this, &TFileListView::renameFailed);
  connect(m_model, &TFileListModel::listingFailed, this, &TFileListView::listingFailed);
  // A reset can switch find-results mode on or off, and that changes the column count, so widths
  // are applied again.
  connect(m_model, &TFileListModel::modelReset, this, &TFileListView::applyColumnWidths);
  connect(m_model, &TFileListModel::listingFinished, this, &TFileListView::listingFinished);
  // The List style's items are as wide as the widest name: measured again when names change.
  auto namesChanged = [this] {
    m_widestItem = -1;
    updateListItemWidth();
  };
  connect(m_model, &TFileListModel::modelReset, this, namesChanged);
  connect(m_model, &TFileListModel::rowsInserted, this, namesChanged);
  connect(m_model, &TFileListModel::rowsRemoved, this, namesChanged);
  // Changes that only touch other roles, such as icons or cut marks, keep the measured width. An
  // empty role list means that any role may have changed.
  connect(m_model, &TFileListModel::dataChanged, this,
          [namesChanged](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
            if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
              namesChanged();
          });
  // Runs last, when both views and the delegate exist, so the initial style can size list items.
  SetViewStyle(vsDetails);
}

TFileListView::~TFileListView() = default;

void TFileListView::setUpView(QAbstractItemView *view) {
  // Each view gets its own delegate, owned by the view, but both write the same m_editing flag.
  view->setModel(m_iconModel);
  view->setSelectionModel(m_selection);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With edit triggers off, editing starts only through StartRename's explicit edit call.
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setItemDelegate(new TRenameDelegate(m_editing, view));
  view->setTextElideMode(Qt::ElideMiddle);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](const QPoint &pos) { Q_EMIT contextMenuRequested(view->viewport()->mapToGlobal(pos)); });
  connect(view, &QAbstractItemView::doubleClicked, this, &TFileListView::activateSelection);
  // The viewport gets mouse events and the view itself gets key and font events; eventFilter tells
  // them apart by which object is watched.
  view->viewport()->installEventFilter(this);
  view->installEventFilter(this);
}

void TFileListView::applyColumnWidths() {
  const bool find = m_model->FindResultsMode();
  // Find results have one more column, so their list is one width longer; the widths are set by
  // position.
  const QList<int> widths = find ? QList<int>{160, 150, 80, 90, 100} : QList<int>{160, 80, 90, 100};
  for (int i = 0; i < widths.size(); ++i)
    m_details->setColumnWidth(i, widths[i]);
}

QAbstractItemView *TFileListView::CurrentView() const {
  return m_style == vsDetails ? static_cast<QAbstractItemView *>(m_details) : m_icons;
}

void TFileListView::SetViewStyle(int style) {
  // Any value outside 1..4 falls back to the details style, e.g. 0 or 7 gives vsDetails.
  m_style = style >= vsLargeIcons && style <= vsDetails ? style : vsDetails;
  if (m_style == vsLargeIcons) {
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setFlow(QListView::LeftToRight);
    m_icons->setIconSize(QSize(32, 32));
  } else if (m_style != vsDetails) {
    m_icons->setViewMode(QListView::ListMode);
    // Small icons wrap in rows from left to right. The list style flows top to bottom and, with
    // wrapping on, fills columns.
    m_icons->setFlow(m_style == vsSmallIcons ? QListView::LeftToRight : QListView::TopToBottom);
    m_icons->setIconSize(QSize(16, 16));
  }
  if (m_style != vsDetails)
    m_icons->setWrapping(true);
  updateListItemWidth();
  m_stack->setCurrentWidget(CurrentView());
}

int TFileListView::ListItemWidth() const {
  // The static_cast holds because setUpView gives every view a TRenameDelegate.
  return static_cast<const TRenameDelegate *>(m_icons->itemDelegate())->ItemWidth();
}

void TFileListView::updateListItemWidth() {
  auto *delegate = static_cast<TRenameDelegate *>(m_icons->itemDelegate());
  // Outside the list style, or with no rows, items return to their own text width.
  if (m_style != vsList || m_model->rowCount() == 0) {
    delegate->SetItemWidth(0);
    return;
  }
  if (m_widestItem < 0) {
    // The delegate's own size of the widest name, so the icon and the margins count too.
    QStyleOptionViewItem option;
    option.initFrom(m_icons);
    option.font = m_icons->font();
    option.decorationSize = m_icons->iconSize();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    const QFontMetrics metrics(option.font);
    // Only the estimated candidates are measured exactly, so a folder with many rows measures at
    // most 32 names instead of all of them.
    int widestRow = 0, widestText = -1;
    for (const int row : WidestNameCandidates(*m_model, metrics, 32)) {
      const int width = metrics.horizontalAdvance(m_model->Entry(row).displayName);
      if (width > widestText) {
        widestText = width;
        widestRow = row;
      }
    }
    // The base class sizeHint is called directly because the delegate's own override would return
    // the current fixed width.
    m_widestItem = delegate->QStyledItemDelegate::sizeHint(option, m_iconModel->index(widestRow, 0)).width();
  }
  // Items are capped at the viewport's width but never narrower than two icons, e.g. a 450 px name
  // in a 300 px viewport gives 300, and a 10 px viewport with 16 px icons gives 32.
  const int room = std::max(m_icons->viewport()->width(), 2 * m_icons->iconSize().width());
  delegate->SetItemWidth(std::min(m_widestItem, room));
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
  // selectedRows(0) yields one index per selected row, in no guaranteed order; callers get them in
  // ascending order.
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
  // Each row is selected from its first to its last column, matching the row selection behaviour
  // of the views.
  for (int row : rows)
    selection.select(m_iconModel->index(row, 0), m_iconModel->index(row, m_iconModel->columnCount() - 1));
  m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
  if (!rows.isEmpty()) {
    const QModelIndex first = m_iconModel->index(rows.first(), 0);
    // NoUpdate moves the focus without changing the selection just made.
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

void TFileListView::SetCutPaths(const QList<QByteArray> &paths) { m_model->SetCutPaths(paths); }

void TFileListView::ColumnClick(int column) {
  m_model->ColumnClick(column);
  // The indicator turns descending when, after the click, the model reports no pending sort
  // column; otherwise it shows ascending.
  const bool descending = m_model->LastSortColumn == TFileListModel::kNoPendingSort;
  m_details->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFileListView::StartRename(int row) {
  if (row < 0)
    row = FocusedRow();
  // A row of -1 falls back to the focused row; without focus, or for a row past the end, nothing
  // is edited.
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
  // Double click and Enter do nothing unless exactly one row is selected.
  if (rows.size() == 1)
    Q_EMIT activated(m_model->PathBytes(rows.first()));
}

bool TFileListView::eventFilter(QObject *watched, QEvent *event) {
  // Mouse events on either viewport are only observed; handleMouse never consumes them.
  if (watched == m_details->viewport() || watched == m_icons->viewport())
    return handleMouse(event);
  // A font change alters every name's width, so the cached measurement is dropped.
  if (watched == m_icons && event->type() == QEvent::FontChange) {
    m_widestItem = -1;
    updateListItemWidth();
  }
  if (watched == m_details || watched == m_icons)
    return handleKey(event);
  return QWidget::eventFilter(watched, event);
}

bool TFileListView::handleMouse(QEvent *event) {
  if (event->type() == QEvent::Resize) {
    // A resize only re-applies the cap to the stored width; the names are not measured again.
    updateListItemWidth();
  } else if (event->type() == QEvent::MouseButtonPress) {
    const auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() == Qt::LeftButton) {
      m_leftPressed = true;
      m_pressPoint = me->position().toPoint();
    }
    Q_EMIT mousePressed(me->button());
  } else if (event->type() == QEvent::MouseButtonRelease) {
    const auto *me = static_cast<QMouseEvent *>(event);
    const QPoint moved = me->position().toPoint() - m_pressPoint;
    // Only a left press that moved less than 4 pixels on both axes counts as a click; a longer
    // move is taken as a drag or rubber-band selection.
    const bool still = m_leftPressed && std::abs(moved.x()) < 4 && std::abs(moved.y()) < 4;
    // The very first mouse-up since construction reports a click whatever the button or distance;
    // std::exchange clears the flag at the same time.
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
  // While an in-place editor is open, every key goes to the editor, including Enter to commit.
  if (m_editing)
    return false;
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      activateSelection();
      // Enter is consumed even when activation does nothing, so the view's own Enter handling
      // never runs.
      return true;
    }
  } else if (event->type() == QEvent::KeyRelease) {
    const auto *ke = static_cast<QKeyEvent *>(event);
    // Key release is used so that the view has already moved the current row. Auto-repeats are
    // skipped so that holding an arrow reports once, when it is let go.
    if (!ke->isAutoRepeat() && IsArrowKey(ke->key()) && m_model->rowCount() > 0 && SelectedCount() == 1)
      Q_EMIT itemClicked();
  }
  return false;
}

} // namespace tarnwick::explorer
