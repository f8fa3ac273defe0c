// Tools > Encrypt/Decrypt: the window over the active list's selected files.
#include "app/MainForm.h"

#include "explorer/FileListView.h"
#include "explorer/core/FileListModel.h"
#include "explorer/core/FileListing.h"
#include "explorer/core/FolderWatcher.h"
#include "tools/encrypt/EncryptDecryptForm.h"

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>

namespace tarnwick::app {

namespace {

using explorer::TFileListModel;

// Returns the first column whose kind is ckSize, or -1 when the model has none; SelectedItems then
// gives every item an empty size.
int SizeColumn(const TFileListModel &model) {
  for (int c = 0; c < model.columnCount(); ++c)
    if (model.ColumnKind(c) == TFileListModel::ckSize)
      return c;
  return -1;
}

// The selected files as the window lists them: names relative to `folder` when inside it.
QList<encrypt::TEncryptItem> SelectedItems(explorer::TFileListView &list, const QString &folder,
                                           QList<QByteArray> &paths) {
  const TFileListModel &model = *list.Model();
  const int sizeColumn = SizeColumn(model);
  QList<encrypt::TEncryptItem> items;
  // Folders are skipped, so `paths` and the returned items stay parallel and hold plain files
  // only.
  for (int row : list.SelectedRows()) {
    const QString path = model.Path(row);
    if (QFileInfo(path).isDir())
      continue;
    paths << model.PathBytes(row);
    // The parent plus a slash must equal `folder` exactly, so `folder` needs its trailing slash:
    // with "/home/a/", "/home/a/x.txt" shows as "x.txt" while "/home/b/y" keeps its full path.
    const QString name = QFileInfo(path).path() + QLatin1Char('/') == folder ? QFileInfo(path).fileName() : path;
    const QString size = sizeColumn >= 0 ? model.data(model.index(row, sizeColumn)).toString() : QString();
    items.append({name, size});
  }
  return items;
}

} // namespace

void TMainForm::InitEncrypt() {
  BuildToolCommand("mnuEncryptDecrypt", [this] {
    auto *list = qobject_cast<explorer::TFileListView *>(m_activeList);
    // Nothing opens without a file list view as the active list or with an empty selection.
    if (!list || list->SelectedCount() == 0)
      return;
    QList<QByteArray> selected;
    const auto items = SelectedItems(*list, m_currentFolder, selected);
    auto *form = new encrypt::TEncryptDecryptForm(m_currentFolder, items, this);
    // The shared pair is the one place BeforeAction leaves the watchers' earlier flags for
    // AfterAction; if AfterAction ran without a BeforeAction first, it would restore the default
    // false values.
    auto watchState = std::make_shared<std::pair<bool, bool>>();
    form->BeforeAction = [this, watchState] {
      *watchState = {m_dirNotify1->IgnoreFolderChanges(), m_dirNotify2->IgnoreFolderChanges()};
      m_dirNotify1->SetIgnoreFolderChanges(true);
      m_dirNotify2->SetIgnoreFolderChanges(true);
    };
    form->AfterAction = [this, watchState] {
      m_dirNotify1->SetIgnoreFolderChanges(watchState->first);
      m_dirNotify2->SetIgnoreFolderChanges(watchState->second);
    };
    // The QPointer turns null if the list is destroyed while the form is open, which the check
    // after ApplyRowChanges relies on.
    QPointer<explorer::TFileListView> target = list;
    form->Completed = [this, target, selected](const QStringList &produced) {
      QList<QByteArray> added, removed;
      for (const QString &p : produced)
        added << QFile::encodeName(p);
      // Originals that no longer exist on disk are taken out of the lists along with the produced
      // files being added.
      for (const QByteArray &p : selected)
        if (!QFileInfo::exists(QFile::decodeName(p)))
          removed << p;
      ApplyRowChanges(added, removed);
      if (!target)
        return;
      QList<int> rows;
      // Rows are found by file name alone, the text after the last slash, in the target's model;
      // names it does not hold give -1 and are skipped.
      for (const QByteArray &p : added)
        if (const int row = target->Model()->RowOfName(p.mid(p.lastIndexOf('/') + 1)); row >= 0)
          rows << row;
      if (rows.isEmpty())
        return;
      target->SelectRows(rows);
      // The selection size is recomputed from the newly selected rows before the status bar shows
      // it.
      m_selectionSize = explorer::SelectedSize(target->SelectionModel());
      ShowStatus(QString::number(rows.size()) + QStringLiteral(" file(s)"), explorer::ShowSelectionSize(m_selectionSize));
    };
    form->show();
  });
}

} // namespace tarnwick::app
