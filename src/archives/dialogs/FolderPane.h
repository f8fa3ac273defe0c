#pragma once
// A drive box (mount points) above a folder list, used by Add Folder and Extract.

#include <QWidget>

class QComboBox;
class QFileSystemModel;
class QTreeView;

namespace tarnwick::archives {

class TFolderPane : public QWidget {
  Q_OBJECT
public:
  explicit TFolderPane(QWidget *parent = nullptr);
  // Lists `dir` (its mount point chosen in the drive box).
  void ShowFolder(const QString &dir);
  // The listed folder, ending with "/".
  QString Folder() const { return m_folder; }

Q_SIGNALS:
  void FolderChanged(const QString &folder);

private:
  void FillDrives();
  QComboBox *m_drives;
  QTreeView *m_tree;
  QFileSystemModel *m_model;
  QString m_folder;
};

} // namespace tarnwick::archives
