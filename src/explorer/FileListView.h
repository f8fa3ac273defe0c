#pragma once
// A file list panel: the four view styles over one model and one selection, icons filled in
// after the names, in-place rename, and the click, key and menu signals the window handles.

#include "explorer/core/FileListModel.h"

#include <QByteArray>
#include <QPoint>
#include <QWidget>

class QAbstractItemView;
class QIdentityProxyModel;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QTreeView;

namespace tarnwick::explorer {

class TFileIconModel;

class TFileListView : public QWidget {
  Q_OBJECT
public:
  enum TViewStyle { vsLargeIcons = 1, vsSmallIcons = 2, vsList = 3, vsDetails = 4 };

  explicit TFileListView(QWidget *parent = nullptr);
  ~TFileListView() override;

  TFileListModel *Model() const { return m_model; }
  // The selection shared by all styles; its rows are the model's rows.
  QItemSelectionModel *SelectionModel() const { return m_selection; }
  QAbstractItemView *CurrentView() const;
  QTreeView *DetailsView() const { return m_details; }
  QListView *IconsView() const { return m_icons; }

  void SetViewStyle(int style);
  int ViewStyle() const { return m_style; }

  // Lists the folder on a worker thread (see TFileListModel::ListFolder).
  void ListFolder(const QByteArray &folder);
  void SetFindResultsMode(bool on);

  QList<int> SelectedRows() const;
  int SelectedCount() const;
  int FocusedRow() const; // -1 when none
  // SelectListItems on this list's selection; returns the size total it computes.
  qint64 SelectListItems(int mode);
  // Deselects every row, selects `rows`, focuses and shows the first.
  void SelectRows(const QList<int> &rows);
  // Adds the paths (model) and selects them; returns their rows.
  QList<int> AddListItems(const QList<QByteArray> &paths);
  void RemoveListItems(const QList<QByteArray> &paths);
  // Shows the rows of these full paths faded as cut, also after the folder is listed again;
  // an empty list clears the marks (see TFileListModel::SetCutPaths).
  void SetCutPaths(const QList<QByteArray> &paths);
  // The width of every item in the List style: the widest name's, at most the view's; 0 in
  // the other styles.
  int ListItemWidth() const;
  // Column click on the model, with the header's sort indicator.
  void ColumnClick(int column);

  // Starts the in-place rename of a row (the focused one by default).
  void StartRename(int row = -1);
  bool EditingInPlace() const { return m_editing; }
  void SetEditingInPlace(bool on) { m_editing = on; }

Q_SIGNALS:
  // The click handling should run: a left click that moved less than 4 pixels, the first
  // mouse-up after start, or an arrow key with exactly one row selected.
  void itemClicked();
  void mousePressed(Qt::MouseButton button);
  void selectionChangedSummary(int count, qint64 size);
  void listingFinished(int count, qint64 totalSize);
  void listingFailed(const QString &errorText);
  void renameFailed(const QString &message);
  void contextMenuRequested(const QPoint &global);
  // Double click or Enter with exactly one row selected.
  void activated(const QByteArray &path);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void setUpView(QAbstractItemView *view);
  void applyColumnWidths();
  void updateListItemWidth();
  void onSelectionChanged();
  void activateSelection();
  bool handleMouse(QEvent *event);
  bool handleKey(QEvent *event);

  TFileListModel *m_model = nullptr;
  TFileIconModel *m_iconModel = nullptr;
  QItemSelectionModel *m_selection = nullptr;
  QStackedLayout *m_stack = nullptr;
  QTreeView *m_details = nullptr;
  QListView *m_icons = nullptr;
  int m_style = vsDetails;
  int m_widestItem = -1; // List style: the widest name's item width; -1 when not measured
  bool m_editing = false;
  bool m_firstMouseUp = true;
  bool m_leftPressed = false;
  QPoint m_pressPoint;
};

} // namespace tarnwick::explorer
