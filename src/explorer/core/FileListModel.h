#pragma once
// The rows of a file list panel: one folder's plain files (or find results), sorted on
// precomputed keys, listed on a worker thread and patched in place as the disk changes.

#include "explorer/core/FileListing.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QItemSelectionModel>
#include <QList>
#include <QSet>
#include <QString>

class QThread;

#include <atomic>
#include <memory>
#include <vector>

namespace tarnwick::explorer {

// Modes of SelectListItems.
enum TSelectMode { smDeselectAll = 1, smSelectAll = 2, smInvert = 3, smDeselectQuiet = 4 };

struct TSyncResult {
  QList<QByteArray> added;   // names
  QList<QByteArray> removed; // names
};

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  static constexpr int kNoPendingSort = 32767;
  // What a column shows; the view column of each depends on the mode.
  enum TColumnKind { ckName, ckFolder, ckSize, ckType, ckDate };
  enum TRole { SizeRole = Qt::UserRole + 1, PathRole, ExtIndexRole, ModeRole, CutRole };

  explicit TFileListModel(QObject *parent = nullptr);
  ~TFileListModel() override;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  // Column 0, EditRole: renames the file without replacing an existing one.
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

  TColumnKind ColumnKind(int column) const;

  // Lists `folder` (trailing "/" optional) on a worker thread; a later call cancels an
  // earlier one. Emits listingFinished when the rows are in and sorted.
  void ListFolder(const QByteArray &folder);
  // The same, on the calling thread. False when the folder could not be read (ErrorText).
  bool ListFolderSync(const QByteArray &folder);
  void CancelListing();
  bool IsListing() const { return m_listing; }
  QByteArray Folder() const { return m_folder; } // with trailing "/"
  QString ErrorText() const { return m_errorText; }
  void SetAcceptFunction(TAcceptFunction accept) { m_accept = std::move(accept); }
  void Clear();

  // Find-results mode: five columns, each row carrying its own folder.
  void SetFindResultsMode(bool on);
  bool FindResultsMode() const { return m_findResults; }
  void AddFindResult(const QByteArray &path);
  // The same for many paths in one insertion; folders among them are listed too.
  void AddFindResults(const QList<QByteArray> &paths);

  const TFileEntry &Entry(int row) const { return m_entries[size_t(row)]; }
  QByteArray FolderOf(int row) const;
  QByteArray PathBytes(int row) const;
  QString Path(int row) const;
  int RowOfName(const QByteArray &name) const; // -1 when absent
  qint64 TotalSize() const;
  // Marks the rows of these full paths as cut (CutRole true) until the next call; an empty
  // list clears the marks. The marks follow the paths, so they survive a new listing.
  void SetCutPaths(const QList<QByteArray> &paths);
  bool IsCut(int row) const;
  // The names list: what the disk is compared against.
  const QSet<QByteArray> &Names() const { return m_names; }

  // Sorting: the same column twice alternates ascending and descending.
  int SortColumn = 0;
  int LastSortColumn = kNoPendingSort;
  void ColumnClick(int column);
  // Sorts by SortColumn, descending when SortColumn == LastSortColumn.
  void SortList();
  // Menu tags 1 Name, 2 Type, 3 Size, 4 Date -> column.
  int ArrangeIconColumn(int tag) const;

  // Adds the paths not yet listed; returns the rows of all the paths that are listed.
  QList<int> AddListItems(const QList<QByteArray> &paths);
  void RemoveListItems(const QList<QByteArray> &paths);
  // Diffs the folder's files against the names list and applies it.
  TSyncResult SyncWithFolder();

Q_SIGNALS:
  void listingFinished(int count, qint64 totalSize);
  void listingFailed(const QString &errorText);
  void renameFailed(const QString &message);

private:
  void applyListing(const QByteArray &folder, TListingResult &&result);
  void resetRows(std::vector<TFileEntry> &&entries);
  void removeRow(int row);
  bool renameRow(int row, const QString &newName);
  quint32 internFolder(const QByteArray &folder);
  // The row's type index, looked up on the row's first use when it was pending.
  quint32 typeOf(int row) const;

  mutable std::vector<TFileEntry> m_entries; // mutable: types resolved on first use
  QSet<QByteArray> m_names;
  QByteArray m_folder;
  QString m_errorText;
  TAcceptFunction m_accept;
  bool m_findResults = false;
  bool m_listing = false;
  std::vector<QByteArray> m_folders; // find-results folders, with trailing "/"
  QSet<QByteArray> m_cutPaths;
  std::shared_ptr<std::atomic_bool> m_cancel;
  quint64 m_generation = 0;
  std::vector<QThread *> m_threads;
};

// Selects per mode; returns the total size of the rows that end selected (invert) or of
// all rows (the other modes).
qint64 SelectListItems(int mode, QItemSelectionModel *selection);
// Sum of the sizes of the selected rows of a file list model.
qint64 SelectedSize(const QItemSelectionModel *selection);

} // namespace tarnwick::explorer
