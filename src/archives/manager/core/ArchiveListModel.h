#pragma once
// The entry list of the archive manager as a table model, with its sorting and totals.

#include "archives/manager/core/ArchiveRows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QVector>

namespace tarnwick::archives {

class TArchiveListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TArchiveListModel(QObject *parent = nullptr);
  ~TArchiveListModel() override;

  void Clear();
  // Appends the rows in one insertion.
  void AppendRows(QVector<TArchiveRow> &&rows);
  const TArchiveRow &Row(int row) const { return m_rows.at(row); }
  int Count() const { return int(m_rows.size()); }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Icons for names the icon theme does not know (or when there is no theme).
  void SetFallbackIcons(const QIcon &file, const QIcon &folder);

  // The display text of one cell.
  QString CellText(int row, int column) const;
  // Stable sort by the column's comparison rule.
  void Sort(int column, bool descending);

  // Totals of `rows` from the cached row sizes.
  TArchiveTotals Totals(const QList<int> &rows, TArcType type) const;
  // Totals of every row.
  TArchiveTotals TotalsOfAll(TArcType type) const;
  // Rows whose lower-cased extension (with its dot) is in the parsed mask; "*.*" matches none.
  QList<int> RowsMatchingMask(const QString &mask, QStringList &parsed) const;

private:
  struct TTypeFacts {
    QString Comment;
    QString IconName;
    QString GenericIconName;
  };
  // The MIME facts of a name, looked up once per extension.
  const TTypeFacts &TypeFactsFor(const QString &name) const;
  // <0, 0, >0 as row `a` sorts before, with or after row `b` by `column`.
  int CompareRows(int a, int b, int column) const;
  QIcon IconFor(const QString &name) const;

  QVector<TArchiveRow> m_rows;
  QLocale m_locale;     // the default locale when the model was made, with group separators
  QString m_dateFormat;
  mutable QHash<QString, TTypeFacts> m_typeCache;  // by lower-cased extension
  mutable QHash<QString, QIcon> m_iconCache;       // by icon name
  QIcon m_fileIcon, m_folderIcon;
};

// The sort column pair of the list: a click on a column sorts it descending when it was
// the previous one, ascending otherwise.
struct TSortState {
  int Current = 0;
  int Previous = 32767;
  int PreviousBeforeClick = 32767;  // what "PreviousSort" stores after the last click
  // Applies a click on `column`; returns whether to sort descending.
  bool Click(int column);
};

} // namespace tarnwick::archives
