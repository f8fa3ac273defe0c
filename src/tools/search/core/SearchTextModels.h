#pragma once
// The Search Text window's two lists: one row per file with matches, and one row per match
// kept as (file, offset) pairs, 16 bytes each.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace tarnwick::tools {

struct TMatchFile {
  QByteArray name, folder; // folder with a trailing "/"
  quint64 matches = 0;
  qint64 size = 0;
  QString typeName;
  QDateTime lastWrite;
  int listIndex = 0; // the index the grid rows of this file carry
};

class TSearchFileModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum { ListIndexRole = Qt::UserRole + 1 };
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void Clear();
  void Add(TMatchFile file);
  const TMatchFile &File(int row) const { return m_rows[size_t(row)]; }
  // Header click: the same column twice sorts descending, a third time ascending again.
  void ColumnClick(int column);
  int LastSortColumn() const { return m_lastColumn; }

private:
  void sortBy(int column, bool descending);
  std::vector<TMatchFile> m_rows;
  int m_lastColumn = -1;
};

class TMatchModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum { ListIndexRole = Qt::UserRole + 1, OffsetRole, PathRole };
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void Clear();
  // Matches of the file `path`, all carrying `listIndex`.
  void Add(const QByteArray &path, int listIndex, const QList<qint64> &offsets);
  QByteArray Path(int row) const { return m_paths[m_rows[size_t(row)].file]; }
  qint64 Offset(int row) const { return m_rows[size_t(row)].offset; }
  int ListIndex(int row) const { return m_listIndex[m_rows[size_t(row)].file]; }
  int FirstRowOf(int listIndex) const; // -1 when none

private:
  struct Row {
    quint32 file;
    qint64 offset;
  };
  std::vector<Row> m_rows;
  std::vector<QByteArray> m_paths;
  std::vector<int> m_listIndex;
};

// "README.TXT" -> "Readme.txt" unless the name starts with a lower-case ASCII letter.
QString DisplayCase(const QString &name);

} // namespace tarnwick::tools
