#pragma once
// Helpers for the tests that drive the real main window.

#include "TestSupport.h"
#include "app/MainForm.h"
#include "previews/PreviewWindow.h"
#include "explorer/FileListView.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/FileListModel.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

namespace tarnwick::test {

// A private home folder and settings hive with the first-run defaults written, and the
// preview prompts put back as they were when it ends.
struct MainFormHome {
  QTemporaryDir home;
  ScopedHive hive;
  QByteArray oldHome = qgetenv("HOME");
  previews::TPreviewPrompts oldPrompts = previews::PreviewPrompts();
  MainFormHome() {
    qputenv("HOME", home.path().toLocal8Bit());
    { app::TMainForm firstRun; }
  }
  ~MainFormHome() {
    previews::PreviewPrompts() = oldPrompts;
    qputenv("HOME", oldHome);
  }
  QString dir(const char *name) const { return home.path() + QLatin1Char('/') + QLatin1String(name); }
};

// Lists `folder` in the left panel and waits for its rows.
inline bool ListAndWait(app::TMainForm &form, const QString &folder) {
  QSignalSpy done(form.List(0), &explorer::TFileListView::listingFinished);
  form.Tree(0)->SetSelection(folder);
  return done.count() > 0 || done.wait(10000);
}

// The names shown in the left list, sorted.
inline QStringList ListedNames(app::TMainForm &form) {
  QStringList names;
  const explorer::TFileListModel *model = form.List(0)->Model();
  for (int row = 0; row < model->rowCount(); ++row)
    names << model->Entry(row).displayName;
  names.sort();
  return names;
}

// Clicks the row of `name` in a panel's file list as the user does (at its rectangle).
inline bool ClickRow(app::TMainForm &form, const QString &name, int panel = 0,
                     Qt::MouseButton button = Qt::LeftButton) {
  QAbstractItemView *view = form.List(panel)->CurrentView();
  const QModelIndexList hits =
      view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
  if (hits.isEmpty())
    return false;
  view->scrollTo(hits.first());
  QTest::mouseClick(view->viewport(), button, {}, view->visualRect(hits.first()).center());
  QTest::qWait(20);
  return true;
}

// The node of the tree's current node's child named `name`, expanded into view.
inline QTreeWidgetItem *ChildNode(explorer::TSystemTreeView *tree, const QString &name) {
  QTreeWidgetItem *current = tree->currentItem();
  if (!current)
    return nullptr;
  current->setExpanded(true);
  for (int i = 0; i < current->childCount(); ++i)
    if (current->child(i)->text(0) == name) {
      tree->scrollToItem(current->child(i));
      return current->child(i);
    }
  return nullptr;
}

// Clicks a tree node at its rectangle.
inline void ClickNode(explorer::TSystemTreeView *tree, QTreeWidgetItem *node, Qt::MouseButton button = Qt::LeftButton) {
  const QRect rect = tree->visualItemRect(node); // the icon and the start of the name
  QTest::mouseClick(tree->viewport(), button, {}, QPoint(rect.left() + std::min(rect.width() / 2, 24), rect.center().y()));
  QTest::qWait(20);
}

} // namespace tarnwick::test
