/*
 * Keeps the rows of a file list panel as a vector of TFileEntry, with m_names holding every row's
 * name so that the disk can be diffed against it. ListFolder lists and sorts on a QThread and
 * posts the result back through a queued call. A generation counter drops results that a later
 * call has superseded. applyListing replaces the rows and then re-sorts by the current column. In
 * find-results mode each row instead indexes its folder in m_folders. Incremental edits
 * (AddListItems, RemoveListItems, SyncWithFolder) keep m_entries and m_names in step. Two free
 * functions total SizeRole over a selection.
 */
#include "explorer/core/FileListModel.h"

#include "explorer/core/ShellNamespace.h"

#include <QFile>
#include <QMimeDatabase>
#include <QThread>

#include <algorithm>
#include <numeric>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace tarnwick::explorer {

namespace {

QByteArray WithSlash(const QByteArray &folder) { return folder.endsWith('/') ? folder : folder + '/'; }

// What the type column says of a folder (find results list folders too).
const QString &FolderTypeName() {
  // Computed once per process from the MIME database's description of "inode/directory".
  static const QString name = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
  return name;
}

qint64 SizeOfRow(const QAbstractItemModel *model, int row) {
  // Reads the size through SizeRole on column 0, so it works with any model that answers that
  // role.
  return model->index(row, 0).data(TFileListModel::SizeRole).toLongLong();
}

// The row order that sorts `e` by a column (stable); empty when the rows are in that order
// already.
std::vector<quint32> SortOrder(std::vector<TFileEntry> &e, TFileListModel::TColumnKind kind, bool descending,
                               const std::vector<QByteArray> &folderTable) {
  // The result pairs position i with source row order[i]. It stays empty when a scan finds no
  // adjacent pair out of order, so callers skip both the move and the layout signals.
  const size_t n = e.size();
  std::vector<quint32> order;
  auto sortBy = [&](auto less) {
    // Descending swaps the arguments instead of reversing the result, so rows with equal keys keep
    // their current relative order in both directions.
    auto cmp = [&](quint32 a, quint32 b) { return descending ? less(b, a) : less(a, b); };
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i)
      sorted = !cmp(quint32(i), quint32(i - 1));
    if (sorted)
      return;
    order.resize(n);
    std::iota(order.begin(), order.end(), 0u);
    // Large folders: the halves on two threads, then one stable merge.
    const auto middle = order.begin() + qsizetype(n / 2);
    // Below 20000 rows, or with one core, a single stable_sort is used. For example, 50000 rows on
    // two cores sort as two halves of 25000, and inplace_merge joins them while keeping the sort
    // stable.
    if (n < 20000 || std::thread::hardware_concurrency() < 2) {
      std::stable_sort(order.begin(), order.end(), cmp);
      return;
    }
    std::thread first([&] { std::stable_sort(order.begin(), middle, cmp); });
    std::stable_sort(middle, order.end(), cmp);
    first.join();
    std::inplace_merge(order.begin(), middle, order.end(), cmp);
  };
  switch (kind) {
  case TFileListModel::ckName: {
    // The views point into each entry's sortName. They stay valid because only `order` is permuted
    // while sorting, never `e` itself.
    std::vector<QStringView> keys(e.size()); // compact: no trip through the rows
    std::transform(e.begin(), e.end(), keys.begin(), [](const TFileEntry &entry) { return QStringView(entry.sortName); });
    sortBy([&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    break;
  }
  case TFileListModel::ckFolder: {
    std::vector<QString> folders;
    // Folder names are decoded and lowercased once per table slot, and the rows compare by their
    // folderIndex into that list.
    for (const QByteArray &f : folderTable)
      folders.push_back(QFile::decodeName(f).toLower());
    sortBy([&](quint32 a, quint32 b) { return folders[e[a].folderIndex] < folders[e[b].folderIndex]; });
    break;
  }
  case TFileListModel::ckSize: {
    // Sizes compare by rounded KB, as the column shows them. For example, 1000 and 1100 bytes both
    // round to 1 KB and keep their order.
    std::vector<qint64> kb(n);
    for (size_t i = 0; i < n; ++i)
      kb[i] = SizeInKB(e[i].size);
    sortBy([&](quint32 a, quint32 b) { return kb[a] < kb[b]; });
    break;
  }
  case TFileListModel::ckType: {
    // Pending types must be resolved first, so that every extIndex is a real slot in the rank
    // table taken afterwards.
    for (TFileEntry &entry : e)
      ResolveType(entry);
    const std::vector<quint32> ranks = TExtensionCache::Shared().TypeRanks();
    // The ranks compare lowercased type names, so different extensions with the same description
    // sort as equal.
    sortBy([&](quint32 a, quint32 b) { return ranks[e[a].extIndex] < ranks[e[b].extIndex]; });
    break;
  }
  case TFileListModel::ckDate: sortBy([&](quint32 a, quint32 b) { return e[a].mtime < e[b].mtime; }); break;
  }
  return order;
}

// Puts row order[i] at row i, moving each row once (no second array of rows).
void ApplyOrder(std::vector<TFileEntry> &e, const std::vector<quint32> &order) {
  // Follows each cycle of the permutation. For order {2,0,1}, start 0 saves e[0], then e[0]=e[2],
  // e[2]=e[1], and e[1]=saved, giving [old2, old0, old1].
  std::vector<char> placed(e.size(), 0);
  for (size_t start = 0; start < e.size(); ++start) {
    if (placed[start])
      continue;
    TFileEntry first = std::move(e[start]);
    size_t at = start;
    for (;;) {
      placed[at] = 1;
      const size_t from = order[at];
      if (from == start) {
        e[at] = std::move(first);
        break;
      }
      e[at] = std::move(e[from]);
      at = from;
    }
  }
}

} // namespace

TFileListModel::TFileListModel(QObject *parent) : QAbstractTableModel(parent) {}

TFileListModel::~TFileListModel() {
  // The worker lambdas capture `this`, so every listing thread must finish before the model goes
  // away.
  CancelListing();
  for (QThread *t : m_threads)
    t->wait();
}

int TFileListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_entries.size());
}

int TFileListModel::columnCount(const QModelIndex &parent) const {
  // Find-results mode adds the Folder column, giving five columns instead of four.
  return parent.isValid() ? 0 : (m_findResults ? 5 : 4);
}

TFileListModel::TColumnKind TFileListModel::ColumnKind(int column) const {
  static constexpr TColumnKind normal[] = {ckName, ckSize, ckType, ckDate};
  static constexpr TColumnKind find[] = {ckName, ckFolder, ckSize, ckType, ckDate};
  // Out-of-range columns, including -1 from header queries, fall back to the Name kind.
  if (column < 0 || column >= columnCount())
    return ckName;
  return m_findResults ? find[column] : normal[column];
}

QVariant TFileListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  const TFileEntry &e = Entry(index.row());
  const TColumnKind kind = ColumnKind(index.column());
  switch (role) {
  case Qt::DisplayRole:
    switch (kind) {
    case ckName: return e.displayName;
    case ckFolder: return QFile::decodeName(FolderOf(index.row()));
    case ckSize: return SizeText(e.size);
    // typeOf may resolve and store a pending type here, which is why m_entries is mutable.
    case ckType: return S_ISDIR(e.mode) ? FolderTypeName() : TExtensionCache::Shared().TypeName(typeOf(index.row()));
    case ckDate: return DateText(e.mtime);
    }
    return {};
  case Qt::EditRole: return kind == ckName ? QVariant(e.displayName) : QVariant();
  case Qt::ToolTipRole: return kind == ckName ? QVariant(e.displayName) : QVariant();
  case CutRole: return IsCut(index.row());
  case Qt::TextAlignmentRole:
    return kind == ckSize ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
  case SizeRole: return e.size;
  case PathRole: return PathBytes(index.row());
  case ExtIndexRole: return typeOf(index.row());
  case ModeRole: return e.mode;
  default: return {};
  }
}

quint32 TFileListModel::typeOf(int row) const { return ResolveType(m_entries[size_t(row)]); }

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal)
    return {};
  const TColumnKind kind = ColumnKind(section);
  if (role == Qt::TextAlignmentRole)
    return kind == ckSize ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
  if (role != Qt::DisplayRole)
    return {};
  switch (kind) {
  case ckName: return QStringLiteral("Name");
  case ckFolder: return QStringLiteral("Folder");
  case ckSize: return QStringLiteral("Size");
  case ckType: return QStringLiteral("Type");
  case ckDate: return QStringLiteral("Date Modified");
  }
  return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Column 0 holds Name in both column layouts, so only names are editable.
  if (index.isValid() && index.column() == 0)
    f |= Qt::ItemIsEditable;
  return f;
}

bool TFileListModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != Qt::EditRole || !index.isValid() || ColumnKind(index.column()) != ckName)
    return false;
  return renameRow(index.row(), value.toString());
}

bool TFileListModel::renameRow(int row, const QString &newName) {
  const QByteArray newBytes = QFile::encodeName(newName);
  TFileEntry &e = m_entries[size_t(row)];
  // Re-entering the same name succeeds without touching the disk.
  if (newBytes == e.name)
    return true;
  QString error;
  ShellItem renamed;
  const std::optional<ShellItem> item = FileSystemItem(PathBytes(row));
  if (!item) {
    Q_EMIT renameFailed(QStringLiteral("File not exist!"));
    return false;
  }
  if (!RenameItem(*item, newBytes, renamed, error)) {
    Q_EMIT renameFailed(error);
    return false;
  }
  // On success the name, display name, sort key and type index are refreshed, and the old name is
  // swapped out of m_names. The row keeps its position until the next sort.
  m_names.remove(e.name);
  e.name = newBytes;
  e.displayName = QFile::decodeName(newBytes);
  e.sortName = e.displayName.toLower();
  e.extIndex = TExtensionCache::Shared().IndexOf(e.displayName);
  m_names.insert(e.name);
  Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
  return true;
}

void TFileListModel::ListFolder(const QByteArray &folder) {
  CancelListing();
  // A new flag for each listing means cancelling this one cannot reach a flag that an earlier
  // worker still reads.
  auto cancel = std::make_shared<std::atomic_bool>(false);
  m_cancel = cancel;
  const quint64 generation = ++m_generation;
  const QByteArray target = WithSlash(folder);
  m_listing = true;
  const TAcceptFunction accept = m_accept;
  // The listing shows a plain folder, sorted ascending.
  const TColumnKind sortKind = m_findResults ? ckName : ColumnKind(SortColumn);
  QThread *thread = QThread::create([this, target, accept, cancel, generation, sortKind] {
    auto result = std::make_shared<TListingResult>(ListFiles(target, accept, cancel.get()));
    // Sorted here, off the window's thread; applyListing then finds the order in place.
    const std::vector<quint32> order = SortOrder(result->entries, sortKind, false, {});
    if (!order.empty())
      ApplyOrder(result->entries, order);
    QMetaObject::invokeMethod(
        this,
        [this, target, result, generation] {
          // A result from a cancelled or superseded listing can still be queued; the generation
          // check discards it.
          if (generation == m_generation)
            applyListing(target, std::move(*result));
        },
        Qt::QueuedConnection);
  });
  m_threads.push_back(thread);
  // Each finished thread is unregistered and deleted later on the model's thread. The destructor
  // only waits on threads still listed.
  connect(thread, &QThread::finished, this, [this, thread] {
    m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
    thread->deleteLater();
  });
  thread->start();
}

bool TFileListModel::ListFolderSync(const QByteArray &folder) {
  CancelListing();
  // Bumping the generation drops any asynchronous result still queued from an earlier ListFolder.
  ++m_generation;
  const QByteArray target = WithSlash(folder);
  applyListing(target, ListFiles(target, m_accept));
  return m_errorText.isEmpty();
}

void TFileListModel::CancelListing() {
  if (m_cancel)
    m_cancel->store(true);
  m_cancel.reset();
  m_listing = false;
}

void TFileListModel::applyListing(const QByteArray &folder, TListingResult &&result) {
  m_listing = false;
  m_cancel.reset();
  // Find mode is left with its own reset, so views see the column count change before the rows
  // arrive.
  if (m_findResults) {
    beginResetModel();
    m_findResults = false;
    m_folders.clear();
    endResetModel();
  }
  m_folder = folder;
  m_errorText = result.errorText;
  resetRows(std::move(result.entries));
  // Clearing the pending mark makes SortList sort ascending and restarts the toggle that
  // ColumnClick keeps.
  LastSortColumn = kNoPendingSort;
  SortList();
  if (!m_errorText.isEmpty())
    Q_EMIT listingFailed(m_errorText);
  Q_EMIT listingFinished(rowCount(), TotalSize());
}

void TFileListModel::resetRows(std::vector<TFileEntry> &&entries) {
  beginResetModel();
  m_entries = std::move(entries);
  // The name set is rebuilt inside the same reset, so it always matches the rows.
  m_names.clear();
  m_names.reserve(qsizetype(m_entries.size()));
  for (const TFileEntry &e : m_entries)
    m_names.insert(e.name);
  endResetModel();
}

void TFileListModel::Clear() {
  CancelListing();
  ++m_generation;
  m_errorText.clear();
  resetRows({});
}

void TFileListModel::SetFindResultsMode(bool on) {
  CancelListing();
  ++m_generation;
  beginResetModel();
  m_findResults = on;
  m_folders.clear();
  m_entries.clear();
  m_names.clear();
  endResetModel();
}

quint32 TFileListModel::internFolder(const QByteArray &folder) {
  // Find results usually arrive grouped by folder, so the last folder is checked before the linear
  // search.
  if (!m_folders.empty() && m_folders.back() == folder)
    return quint32(m_folders.size() - 1);
  const auto it = std::find(m_folders.begin(), m_folders.end(), folder);
  if (it != m_folders.end())
    return quint32(it - m_folders.begin());
  m_folders.push_back(folder);
  return quint32(m_folders.size() - 1);
}

void TFileListModel::AddFindResult(const QByteArray &path) {
  TFileEntry e;
  // StatFile rejects folders, so single results are plain files and links to them.
  if (!m_findResults || !StatFile(path, e))
    return;
  e.folderIndex = internFolder(ParentFolder(path));
  const int row = rowCount();
  beginInsertRows({}, row, row);
  m_names.insert(e.name);
  m_entries.push_back(std::move(e));
  endInsertRows();
}

// Find Files also lists folders whose names pass; they are shown, never opened.
static bool StatFindFolder(const QByteArray &path, TFileEntry &e) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder is not accepted here, and StatFile rejects
  // it as well.
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  e.name = FileNameOf(path);
  e.displayName = QFile::decodeName(e.name);
  e.sortName = e.displayName.toLower();
  e.mtime = qint64(st.st_mtim.tv_sec);
  e.mode = quint32(st.st_mode);
  e.extIndex = TExtensionCache::Shared().IndexOf(e.displayName);
  return true;
}

void TFileListModel::AddFindResults(const QList<QByteArray> &paths) {
  if (!m_findResults)
    return;
  std::vector<TFileEntry> found;
  for (const QByteArray &path : paths) {
    TFileEntry e;
    if (!StatFile(path, e) && !StatFindFolder(path, e))
      continue;
    e.folderIndex = internFolder(ParentFolder(path));
    found.push_back(std::move(e));
  }
  if (found.empty())
    return;
  const int row = rowCount();
  beginInsertRows({}, row, row + int(found.size()) - 1);
  for (TFileEntry &e : found) {
    m_names.insert(e.name);
    m_entries.push_back(std::move(e));
  }
  endInsertRows();
}

void TFileListModel::SetCutPaths(const QList<QByteArray> &paths) {
  QSet<QByteArray> cut(paths.begin(), paths.end());
  // Setting the same set again emits nothing. Otherwise every cell is refreshed, because cut marks
  // can sit on any row.
  if (cut == m_cutPaths)
    return;
  m_cutPaths = std::move(cut);
  if (rowCount() > 0)
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                       {CutRole, Qt::ForegroundRole, Qt::DecorationRole});
}

bool TFileListModel::IsCut(int row) const {
  return !m_cutPaths.isEmpty() && row >= 0 && row < rowCount() && m_cutPaths.contains(PathBytes(row));
}

QByteArray TFileListModel::FolderOf(int row) const {
  return m_findResults ? m_folders[Entry(row).folderIndex] : m_folder;
}

QByteArray TFileListModel::PathBytes(int row) const { return FolderOf(row) + Entry(row).name; }

QString TFileListModel::Path(int row) const { return QFile::decodeName(PathBytes(row)); }

int TFileListModel::RowOfName(const QByteArray &name) const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].name == name)
      return int(i);
  return -1;
}

qint64 TFileListModel::TotalSize() const {
  qint64 total = 0;
  for (const TFileEntry &e : m_entries)
    total += e.size;
  return total;
}

void TFileListModel::ColumnClick(int column) {
  SortColumn = column;
  SortList();
  const int previous = LastSortColumn;
  LastSortColumn = SortColumn;
  if (previous == SortColumn)
    LastSortColumn = kNoPendingSort;
}

int TFileListModel::ArrangeIconColumn(int tag) const {
  static constexpr int columns[] = {0, 2, 1, 3};
  return tag >= 1 && tag <= 4 ? columns[tag - 1] : 0;
}

void TFileListModel::SortList() {
  const std::vector<quint32> order =
      SortOrder(m_entries, ColumnKind(SortColumn), SortColumn == LastSortColumn, m_folders);
  if (order.empty())
    return;
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // newRow inverts order: the row that was at order[i] is now at i. Persistent indexes use it to
  // follow their rows.
  std::vector<int> newRow(order.size());
  for (size_t i = 0; i < order.size(); ++i)
    newRow[order[i]] = int(i);
  ApplyOrder(m_entries, order);
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex &i : from)
    to.append(index(newRow[size_t(i.row())], i.column()));
  changePersistentIndexList(from, to);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QList<int> TFileListModel::AddListItems(const QList<QByteArray> &paths) {
  std::vector<TFileEntry> fresh;
  for (const QByteArray &path : paths) {
    TFileEntry e;
    const QByteArray name = FileNameOf(path);
    // Names already listed, paths that fail to stat and folders are skipped. Inserting into
    // m_names inside the loop also drops repeated paths within one call.
    if (m_names.contains(name) || !StatFile(path, e))
      continue;
    m_names.insert(name);
    fresh.push_back(std::move(e));
  }
  if (!fresh.empty()) {
    const int first = rowCount();
    beginInsertRows({}, first, first + int(fresh.size()) - 1);
    for (TFileEntry &e : fresh)
      m_entries.push_back(std::move(e));
    endInsertRows();
  }
  // The returned rows cover every given name that is now listed, including rows that were already
  // there, in ascending row order.
  QSet<QByteArray> wanted;
  for (const QByteArray &path : paths)
    wanted.insert(FileNameOf(path));
  QList<int> rows;
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (wanted.contains(m_entries[i].name))
      rows.append(int(i));
  return rows;
}

void TFileListModel::RemoveListItems(const QList<QByteArray> &paths) {
  const QSet<QByteArray> doomed(paths.begin(), paths.end());
  QSet<QByteArray> doomedNames;
  for (const QByteArray &path : paths)
    doomedNames.insert(FileNameOf(path));
  auto matches = [&](int row) {
    // Find results match by full path, since names can repeat across folders. A plain folder
    // matches by file name.
    return m_findResults ? doomed.contains(PathBytes(row)) : doomedNames.contains(Entry(row).name);
  };
  // Walking backwards, each run of adjacent matching rows is removed with one signal. For example,
  // matches at 3, 4 and 5 remove 3..5, and the walk then resumes at row 2.
  for (int row = rowCount() - 1; row >= 0; --row) {
    if (!matches(row))
      continue;
    int first = row;
    while (first > 0 && matches(first - 1))
      --first;
    beginRemoveRows({}, first, row);
    for (int r = first; r <= row; ++r)
      m_names.remove(Entry(r).name);
    m_entries.erase(m_entries.begin() + first, m_entries.begin() + row + 1);
    endRemoveRows();
    row = first;
  }
}

TSyncResult TFileListModel::SyncWithFolder() {
  TSyncResult result;
  if (m_findResults || m_folder.isEmpty())
    return result;
  // A folder that cannot be read lists no entries, so every listed name then counts as removed.
  // Rows present both before and now keep their old size and time.
  TListingResult now = ListFiles(m_folder, m_accept);
  QSet<QByteArray> present;
  present.reserve(qsizetype(now.entries.size()));
  std::vector<TFileEntry> fresh;
  for (TFileEntry &e : now.entries) {
    present.insert(e.name);
    if (!m_names.contains(e.name)) {
      result.added.append(e.name);
      fresh.push_back(std::move(e));
    }
  }
  // Removals are computed from m_names before the new names are inserted. New rows are appended
  // unsorted.
  for (const QByteArray &name : std::as_const(m_names))
    if (!present.contains(name))
      result.removed.append(name);
  if (!fresh.empty()) {
    const int first = rowCount();
    beginInsertRows({}, first, first + int(fresh.size()) - 1);
    for (TFileEntry &e : fresh) {
      m_names.insert(e.name);
      m_entries.push_back(std::move(e));
    }
    endInsertRows();
  }
  RemoveListItems(result.removed);
  return result;
}

qint64 SelectListItems(int mode, QItemSelectionModel *selection) {
  const QAbstractItemModel *model = selection->model();
  const int rows = model->rowCount();
  const int lastColumn = std::max(0, model->columnCount() - 1);
  // With no rows the corners are invalid, so the select branches below check rows > 0.
  const QItemSelection all(model->index(0, 0), model->index(rows - 1, lastColumn));
  switch (mode) {
  case smDeselectAll:
  case smDeselectQuiet: selection->clearSelection(); break;
  case smSelectAll:
    if (rows > 0)
      selection->select(all, QItemSelectionModel::Select);
    break;
  case smInvert:
    if (rows > 0)
      selection->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    // Only invert reports the selected total. Every other mode, including deselect and unknown
    // values, returns the total of all rows.
    return SelectedSize(selection);
  default: break;
  }
  qint64 total = 0;
  for (int row = 0; row < rows; ++row)
    total += SizeOfRow(model, row);
  return total;
}

qint64 SelectedSize(const QItemSelectionModel *selection) {
  const QAbstractItemModel *model = selection->model();
  std::vector<char> counted(size_t(model->rowCount()), 0);
  qint64 total = 0;
  for (const QItemSelectionRange &range : selection->selection())
    for (int row = range.top(); row <= range.bottom(); ++row)
      if (!std::exchange(counted[size_t(row)], 1))
        total += SizeOfRow(model, row);
  return total;
}

} // namespace tarnwick::explorer
