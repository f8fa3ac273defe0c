#pragma once
// The two views of the entry list (details and icons); a drag hands its start to the window.

#include <QListView>
#include <QTreeView>
#include <functional>

namespace tarnwick::archives {

class TArchiveTreeView : public QTreeView {
public:
  using QTreeView::QTreeView;
  std::function<void()> StartDrag;

protected:
  void startDrag(Qt::DropActions) override {
    if (StartDrag)
      StartDrag();
  }
};

class TArchiveIconView : public QListView {
public:
  using QListView::QListView;
  std::function<void()> StartDrag;

protected:
  void startDrag(Qt::DropActions) override {
    if (StartDrag)
      StartDrag();
  }
};

} // namespace tarnwick::archives
