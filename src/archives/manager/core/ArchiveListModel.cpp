/*
 * Table model that holds the archive entry rows shown by the list views. Rows arrive in batches
 * through AppendRows or are dropped by a model reset, and each column is rendered as text, an icon
 * or an alignment. Sort reorders the rows in place and remaps persistent indexes so that
 * selections follow their rows. Type descriptions and icons come from QMimeDatabase, matched by
 * extension only, and are cached so that each extension is looked up once. TSortState turns
 * repeated header clicks into an ascending or descending choice.
 */
#include "archives/manager/core/ArchiveListModel.h"

#include "settings/NameHelpers.h"

#include <QLocale>
#include <QMimeDatabase>
#include <algorithm>
#include <limits>
#include <numeric>

namespace tarnwick::archives {

namespace {

// The lower-cased extension of a name with its dot; empty when the name has none.
QString LowerExtension(const QString &name) {
  // Only the text from the last dot on counts, so "a.tar.GZ" gives ".gz".
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

// Three-way result built from operator< alone; for bools false sorts first, so Compare3(false,
// true) is -1.
template <typename T> int Compare3(const T &a, const T &b) { return a < b ? -1 : (b < a ? 1 : 0); }

int CompareDates(const QDateTime &a, const QDateTime &b) {
  // When either date is invalid only validity is compared, so invalid dates sort before valid ones
  // and two invalid dates compare equal.
  if (!a.isValid() || !b.isValid())
    return Compare3(a.isValid(), b.isValid());
  return Compare3(a.toMSecsSinceEpoch(), b.toMSecsSinceEpoch());
}

} // namespace

TArchiveListModel::TArchiveListModel(QObject *parent)
    : QAbstractTableModel(parent), m_dateFormat(ArchiveDateFormat(m_locale)) {
  // Clearing OmitGroupSeparator makes the size columns show group separators, so 1234567 becomes
  // "1,234,567" in an English locale.
  m_locale.setNumberOptions(m_locale.numberOptions() & ~QLocale::OmitGroupSeparator);
}

TArchiveListModel::~TArchiveListModel() = default;

void TArchiveListModel::Clear() {
  beginResetModel();
  m_rows.clear();
  endResetModel();
}

void TArchiveListModel::AppendRows(QVector<TArchiveRow> &&rows) {
  // The early return is needed because beginInsertRows must not be given a last row below its
  // first.
  if (rows.isEmpty())
    return;
  // With 10 rows present and 3 appended, rows 10 to 12 are announced.
  const int first = Count();
  beginInsertRows({}, first, first + int(rows.size()) - 1);
  if (m_rows.isEmpty())
    m_rows = std::move(rows);
  else
    m_rows.append(std::move(rows));
  endInsertRows();
}

int TArchiveListModel::rowCount(const QModelIndex &parent) const {
  // The list is flat, so a valid parent has no children.
  return parent.isValid() ? 0 : Count();
}

int TArchiveListModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : acColumnCount;
}

const TArchiveListModel::TTypeFacts &TArchiveListModel::TypeFactsFor(const QString &name) const {
  const QString ext = LowerExtension(name);
  // An empty name stands for a folder and is keyed "/". A name without an extension is keyed by
  // the whole lower-cased name, so "Makefile" and "makefile" share one entry.
  const QString key = name.isEmpty() ? QStringLiteral("/") : (ext.isEmpty() ? name.toLower() : ext);
  auto it = m_typeCache.constFind(key);
  if (it != m_typeCache.constEnd())
    return *it;
  // One database is shared by every model and is built on first use.
  static const QMimeDatabase db;
  const QMimeType mime = name.isEmpty() ? db.mimeTypeForName(QStringLiteral("inode/directory"))
                                        : db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  return *m_typeCache.insert(key, TTypeFacts{mime.comment(), mime.iconName(), mime.genericIconName()});
}

QIcon TArchiveListModel::IconFor(const QString &name) const {
  const TTypeFacts &facts = TypeFactsFor(name);
  auto it = m_iconCache.constFind(facts.IconName);
  if (it == m_iconCache.constEnd())
    it = m_iconCache.insert(facts.IconName, QIcon::fromTheme(facts.IconName, QIcon::fromTheme(facts.GenericIconName)));
  if (it->isNull())
    return name.isEmpty() ? m_folderIcon : m_fileIcon;
  return *it;
}

void TArchiveListModel::SetFallbackIcons(const QIcon &file, const QIcon &folder) {
  m_fileIcon = file;
  m_folderIcon = folder;
}

QString TArchiveListModel::CellText(int row, int column) const {
  const TArchiveRow &r = m_rows.at(row);
  switch (column) {
  case acName: return r.ShownName();
  case acDateTime: return ArchiveDateText(r.DateTime, m_locale, m_dateFormat);
  case acPacked: return m_locale.toString(qlonglong(r.Packed));
  case acUnpacked: return m_locale.toString(qlonglong(r.Unpacked));
  case acRatio: return QString::number(r.Ratio) + QLatin1Char('%');
  case acMethod: return r.Method;
  case acAttr: return r.Attr;
  case acFolder: return r.Folder;
  case acFileType: return TypeFactsFor(r.Name).Comment;
  // Gives eight zero-padded upper-case hex digits, so 0xbeef shows as "0000BEEF".
  case acCrc: return QStringLiteral("%1").arg(r.Crc, 8, 16, QLatin1Char('0')).toUpper();
  case acFileOffset: return QString::number(r.FileOffset);
  case acEncrypted: return r.Encrypted ? QStringLiteral("Yes") : QStringLiteral("No");
  case acVolumeId: return r.VolumeId;
  case acComment: return r.Comment;
  default: return {};
  }
}

QVariant TArchiveListModel::data(const QModelIndex &index, int role) const {
  // Requests past the end, such as a view asking for data while rows are being reset, get an empty
  // variant.
  if (!index.isValid() || index.row() >= Count() || index.column() >= acColumnCount)
    return {};
  switch (role) {
  case Qt::DisplayRole:
    return CellText(index.row(), index.column());
  case Qt::DecorationRole:
    if (index.column() == acName)
      return IconFor(m_rows.at(index.row()).Name);
    return {};
  case Qt::TextAlignmentRole:
    return int((ArchiveColumn(index.column()).RightAligned ? Qt::AlignRight : Qt::AlignLeft) |
               Qt::AlignVCenter);
  default:
    return {};
  }
}

QVariant TArchiveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= acColumnCount)
    return {};
  const TArchiveColumnInfo &info = ArchiveColumn(section);
  if (role == Qt::DisplayRole)
    return QString::fromLatin1(info.Caption);
  if (role == Qt::TextAlignmentRole)
    return int((info.RightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

// Numeric columns compare as numbers, so 9 sorts before 10. Text columns compare
// case-insensitively. The file type column and any other unlisted column fall back to the shown
// text.
int TArchiveListModel::CompareRows(int a, int b, int column) const {
  const TArchiveRow &x = m_rows.at(a), &y = m_rows.at(b);
  switch (column) {
  case acDateTime: return CompareDates(x.DateTime, y.DateTime);
  case acPacked: return Compare3(x.Packed, y.Packed);
  case acUnpacked: return Compare3(x.Unpacked, y.Unpacked);
  case acRatio: return Compare3(x.Ratio, y.Ratio);
  case acFileOffset: return Compare3(x.FileOffset, y.FileOffset);
  case acName: return x.ShownName().compare(y.ShownName(), Qt::CaseInsensitive);
  case acFolder: return x.Folder.compare(y.Folder, Qt::CaseInsensitive);
  case acMethod: return x.Method.compare(y.Method, Qt::CaseInsensitive);
  case acAttr: return x.Attr.compare(y.Attr, Qt::CaseInsensitive);
  case acCrc: return Compare3(x.Crc, y.Crc);
  case acEncrypted: return Compare3(x.Encrypted, y.Encrypted);  // "No" before "Yes"
  case acVolumeId: return x.VolumeId.compare(y.VolumeId, Qt::CaseInsensitive);
  case acComment: return x.Comment.compare(y.Comment, Qt::CaseInsensitive);
  default: return CellText(a, column).compare(CellText(b, column), Qt::CaseInsensitive);
  }
}

void TArchiveListModel::Sort(int column, bool descending) {
  if (column < 0 || column >= acColumnCount || m_rows.size() < 2)
    return;
  // Fills the type cache first so that the comparisons that follow only read it.
  if (column == acFileType)
    for (const TArchiveRow &r : m_rows)
      TypeFactsFor(r.Name);
  // Sorts a permutation of row numbers instead of the rows, and stable_sort keeps equal rows in
  // their current order in both directions.
  QVector<int> order(m_rows.size());
  std::iota(order.begin(), order.end(), 0);
  if (column == acDateTime) {
    // Local times are converted once per row, not once per comparison.
    QVector<qint64> keys(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
      keys[i] = m_rows[i].DateTime.isValid() ? m_rows[i].DateTime.toMSecsSinceEpoch()
                                             : std::numeric_limits<qint64>::min();
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return descending ? keys[a] > keys[b] : keys[a] < keys[b]; });
  } else {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const int c = CompareRows(a, b, column);
      return descending ? c > 0 : c < 0;
    });
  }
  // The signal is emitted only after the new order is known and before any row moves.
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  QVector<int> newPlace(order.size());
  QVector<TArchiveRow> sorted;
  sorted.reserve(order.size());
  for (int i = 0; i < order.size(); ++i) {
    // newPlace maps each old row to its new row: for order [2,0,1], old row 2 becomes 0, old row 0
    // becomes 1 and old row 1 becomes 2.
    newPlace[order[i]] = i;
    sorted.push_back(std::move(m_rows[order[i]]));
  }
  m_rows = std::move(sorted);
  // Persistent indexes, such as the selection and the current item, are moved to their rows' new
  // places, and their columns keep their values.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex &i : before)
    after << index(newPlace.at(i.row()), i.column());
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

TArchiveTotals TArchiveListModel::Totals(const QList<int> &rows, TArcType type) const {
  TArchiveTotals t;
  t.TypeName = ArcTypeName(type);
  for (int row : rows) {
    // Out-of-range rows are skipped and not counted, while a row listed twice is counted twice.
    if (row < 0 || row >= Count())
      continue;
    ++t.Files;
    t.Packed += m_rows.at(row).Packed;
    t.Unpacked += m_rows.at(row).Unpacked;
  }
  t.Ratio = archives::Ratio(t.Packed, t.Unpacked);
  return t;
}

TArchiveTotals TArchiveListModel::TotalsOfAll(TArcType type) const {
  TArchiveTotals t;
  t.TypeName = ArcTypeName(type);
  t.Files = Count();
  for (const TArchiveRow &r : m_rows) {
    t.Packed += r.Packed;
    t.Unpacked += r.Unpacked;
  }
  t.Ratio = archives::Ratio(t.Packed, t.Unpacked);
  return t;
}

QList<int> TArchiveListModel::RowsMatchingMask(const QString &mask, QStringList &parsed) const {
  // parsed is an output that receives the extensions read from the mask.
  settings::ParseMaskExtensions(mask, parsed);
  QStringList wanted;
  for (const QString &p : parsed)
    wanted << p.toLower();
  QList<int> rows;
  for (int i = 0; i < Count(); ++i) {
    const QString ext = LowerExtension(m_rows.at(i).Name);
    // Names without an extension never match.
    if (!ext.isEmpty() && wanted.contains(ext))
      rows << i;
  }
  return rows;
}

// A second click on the same column returns descending and sets Previous to 32767, so a third
// click sorts ascending again. For example, clicks on column 3 give ascending, then descending,
// then ascending. PreviousBeforeClick keeps the value Previous had before this click.
bool TSortState::Click(int column) {
  PreviousBeforeClick = Previous;
  Current = column;
  const bool descending = column == Previous;
  Previous = descending ? 32767 : column;
  return descending;
}

} // namespace tarnwick::archives
