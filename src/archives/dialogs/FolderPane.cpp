/*
 * Shows a combo box of mounted volumes above a one-column tree of directories from a
 * QFileSystemModel, and keeps the listed folder as a path ending in "/". User navigation in the
 * tree updates that folder and emits FolderChanged. ShowFolder sets it from code, selecting the
 * matching drive and tree row while the tree's selection signals are blocked, so a folder set from
 * code, or a drive picked in the box, emits nothing.
 */
#include "archives/dialogs/FolderPane.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

namespace tarnwick::archives {

static QString WithSlash(QString dir) {
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

TFolderPane::TFolderPane(QWidget *parent) : QWidget(parent) {
  m_drives = new QComboBox(this);
  m_drives->setObjectName(QStringLiteral("cbDrive"));
  m_tree = new QTreeView(this);
  m_tree->setObjectName(QStringLiteral("tvFolders"));
  m_model = new QFileSystemModel(this);
  // Only folders and drives are listed, never files, and "." and ".." are left out.
  m_model->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
  m_model->setRootPath(QStringLiteral("/"));
  m_tree->setModel(m_model);
  // Columns after the name (size, type, date) are hidden, so the tree shows names only.
  for (int c = 1; c < m_model->columnCount(); ++c) m_tree->hideColumn(c);
  m_tree->setHeaderHidden(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_drives);
  layout->addWidget(m_tree);
  FillDrives();
  connect(m_drives, &QComboBox::activated, this, [this](int i) { ShowFolder(m_drives->itemData(i).toString()); });
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
    if (!index.isValid()) return;
    m_folder = WithSlash(m_model->filePath(index));
    Q_EMIT FolderChanged(m_folder);
  });
}

void TFolderPane::FillDrives() {
  m_drives->clear();
  for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady()) m_drives->addItem(volume.rootPath(), WithSlash(volume.rootPath()));
}

void TFolderPane::ShowFolder(const QString &dir) {
  m_folder = WithSlash(dir);
  // The drive is matched by the mount point that holds `dir`. When none is listed, the box keeps
  // its current entry.
  const int drive = m_drives->findData(WithSlash(QStorageInfo(dir).rootPath()));
  if (drive >= 0) m_drives->setCurrentIndex(drive);
  const QModelIndex index = m_model->index(dir);
  // Blocking the selection model stops the currentChanged handler, so moving the tree from code
  // emits no FolderChanged. m_folder is set directly above instead.
  QSignalBlocker block(m_tree->selectionModel());
  m_tree->setCurrentIndex(index);
  m_tree->scrollTo(index);
}

} // namespace tarnwick::archives
