#pragma once
// Helpers for the tests that drive the real main window.

#include "app/MainForm.h"
#include "explorer/FileListView.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/FileListModel.h"

#include <QSignalSpy>
#include <QStringList>

namespace tarnwick::test {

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

} // namespace tarnwick::test
