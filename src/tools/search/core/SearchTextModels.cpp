/*
 * Backs the two result lists of a text search with Qt table models. TSearchFileModel keeps one
 * TMatchFile per file. TMatchModel keeps one compact (file index, offset) row per match, and the
 * file index points into parallel vectors of paths and list indexes. Both grow only through Add,
 * which wraps each append in begin/endInsertRows so attached views update row by row, and both
 * empty only through Clear, which resets the model. Header clicks re-sort the file list,
 * alternating ascending and descending on a repeated column. Matches stay in the order they were
 * added, which is what lets FirstRowOf find where a file's matches begin.
 */
#include "tools/search/core/SearchTextModels.h"

#include <QFile>
#include <QLocale>

#include <algorithm>

namespace tarnwick::tools {

// Names that begin with a lower-case ASCII letter are returned as typed, after trimming. Any other
// first character, whether upper case, digit or non-ASCII, makes the whole name lower case and
// then raises its first character. So "README.TXT" becomes "Readme.txt", "2FILE" becomes "2file"
// because raising '2' changes nothing, and a blank name returns empty.
QString DisplayCase(const QString &name) {
  QString shown = name.trimmed();
  if (shown.isEmpty() || (shown[0] >= QLatin1Char('a') && shown[0] <= QLatin1Char('z')))
    return shown;
  shown = shown.toLower();
  shown[0] = shown[0].toUpper();
  return shown;
}

// ---- files ----

int TSearchFileModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
// Six columns match the six header names; a valid parent gets no rows or columns, so the model
// stays flat.
int TSearchFileModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 6; }

// Only horizontal headers carry text. Match(es) and Size, sections 2 and 3, are right-aligned like
// their cells in data(). Vertical headers and other roles fall through to an empty QVariant.
QVariant TSearchFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char *const names[] = {"Name", "Directory", "Match(es)", "Size", "Type", "Date Modified"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 6)
    return QString::fromLatin1(names[section]);
  if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && (section == 2 || section == 3))
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

// ListIndexRole is answered before the column and display checks, so every cell of a row maps back
// to the same grid index.
QVariant TSearchFileModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid())
    return {};
  const TMatchFile &f = m_rows[size_t(index.row())];
  if (role == ListIndexRole)
    return f.listIndex;
  if (role == Qt::TextAlignmentRole && (index.column() == 2 || index.column() == 3))
    return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole)
    return {};
  switch (index.column()) {
  // Names are displayed through DisplayCase, but sortBy compares the lowered decoded name, so the
  // display casing never changes the order.
  case 0: return DisplayCase(QFile::decodeName(f.name));
  case 1: return QFile::decodeName(f.folder);
  case 2: return QString::number(f.matches);
  case 3: return QString::number(f.size);
  case 4: return f.typeName;
  // The date and time are formatted separately. The date uses the locale's short format. The time
  // uses the locale's long time format with every 't' (the time-zone field) removed and the result
  // trimmed, so seconds show but no zone does.
  case 5: {
    const QLocale locale;
    return locale.toString(f.lastWrite.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           f.lastWrite.time().toString(locale.timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed());
  }
  }
  return {};
}

// Resetting m_lastColumn to -1 makes the first header click after a clear sort ascending whatever
// was clicked before.
void TSearchFileModel::Clear() {
  beginResetModel();
  m_rows.clear();
  m_lastColumn = -1;
  endResetModel();
}

// Rows are appended at the end whatever the current sort, so rows added after a header click stay
// outside that ordering until the next click.
void TSearchFileModel::Add(TMatchFile file) {
  const int row = int(m_rows.size());
  beginInsertRows({}, row, row);
  m_rows.push_back(std::move(file));
  endInsertRows();
}

// Trace for column 3 with m_lastColumn at -1: the sort is ascending and m_lastColumn becomes 3. A
// second click sorts descending and sets m_lastColumn back to -1, so a third click is ascending
// again. A click on a different column always starts ascending.
void TSearchFileModel::ColumnClick(int column) {
  const bool descending = column == m_lastColumn;
  sortBy(column, descending);
  m_lastColumn = descending ? -1 : column;
}

// key returns -1, 0 or 1 so one comparator serves both directions: descending keeps pairs whose
// key is positive, ascending those whose key is negative. The reorder is announced with
// layoutAboutToBeChanged and layoutChanged, not as a reset.
void TSearchFileModel::sortBy(int column, bool descending) {
  Q_EMIT layoutAboutToBeChanged();
  auto key = [column](const TMatchFile &a, const TMatchFile &b) -> int {
    auto cmp = [](const auto &x, const auto &y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    // The text columns compare lowered strings, so case does not affect the order; any column
    // above 4 sorts by modification time.
    case 0: return cmp(QFile::decodeName(a.name).toLower(), QFile::decodeName(b.name).toLower());
    case 1: return cmp(QFile::decodeName(a.folder).toLower(), QFile::decodeName(b.folder).toLower());
    case 2: return cmp(a.matches, b.matches);
    case 3: return cmp(a.size, b.size);
    case 4: return cmp(a.typeName.toLower(), b.typeName.toLower());
    default: return cmp(a.lastWrite, b.lastWrite);
    }
  };
  // stable_sort keeps equal rows in their previous order, so a sort on one column after another
  // leaves ties ordered by the earlier sort.
  std::stable_sort(m_rows.begin(), m_rows.end(),
                   [&](const TMatchFile &a, const TMatchFile &b) { return descending ? key(a, b) > 0 : key(a, b) < 0; });
  Q_EMIT layoutChanged();
}

// ---- matches ----

int TMatchModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int TMatchModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

// Every horizontal section other than 0 is labelled Position, whatever its number.
QVariant TMatchModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    return section == 0 ? QStringLiteral("File") : QStringLiteral("Position");
  return {};
}

// Column 0 displays the file name through DisplayCase and any other column displays the decimal
// offset. The custom roles ignore the column and resolve through the row's file index into m_paths
// and m_listIndex.
QVariant TMatchModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid())
    return {};
  const Row &r = m_rows[size_t(index.row())];
  switch (role) {
  case Qt::DisplayRole:
    return index.column() == 0 ? DisplayCase(QFile::decodeName(m_paths[r.file])) : QString::number(r.offset);
  case ListIndexRole: return m_listIndex[r.file];
  case OffsetRole: return r.offset;
  case PathRole: return m_paths[r.file];
  }
  return {};
}

// shrink_to_fit releases the row storage as well as emptying it, since there is one row per match.
void TMatchModel::Clear() {
  beginResetModel();
  m_rows.clear();
  m_rows.shrink_to_fit();
  m_paths.clear();
  m_listIndex.clear();
  endResetModel();
}

// An empty offset list adds nothing, not even a path entry. A new path entry is made only when the
// path or list index differs from the last one added. Consecutive calls for one file therefore
// share an entry, while the same file added again after another file gets a second entry.
void TMatchModel::Add(const QByteArray &path, int listIndex, const QList<qint64> &offsets) {
  if (offsets.isEmpty())
    return;
  if (m_paths.empty() || m_paths.back() != path || m_listIndex.back() != listIndex) {
    m_paths.push_back(path);
    m_listIndex.push_back(listIndex);
  }
  // file is the index of the entry just pushed or reused: after paths A then B, B's offsets get
  // file 1.
  const auto file = quint32(m_paths.size() - 1);
  const int first = int(m_rows.size());
  // All offsets of one call are announced as a single block; with 5 rows present and 3 offsets,
  // rows 5 to 7 are inserted.
  beginInsertRows({}, first, first + int(offsets.size()) - 1);
  for (const qint64 offset : offsets)
    m_rows.push_back({file, offset});
  endInsertRows();
}

// Scans rows in order, so the first hit is the earliest row carrying that list index; -1 comes
// back when no row has it.
int TMatchModel::FirstRowOf(int listIndex) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_listIndex[m_rows[i].file] == listIndex)
      return int(i);
  return -1;
}

} // namespace tarnwick::tools
