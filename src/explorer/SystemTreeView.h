#pragma once
// A lazily expanded folder tree over the shell namespace and a report-style list of the
// contents of the node selected in its linked tree.

#include "explorer/core/ShellNamespace.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <optional>

namespace tarnwick::explorer {

class TSystemListView;

enum TColumnType { ctFileSystem, ctMachine, ctControlPanel, ctPrinters, ctDUNet, ctNetwork, ctUser, ctUnknown };

inline const QString kNoFolderData = QStringLiteral("Could not get folder data.");
inline const QString kMaskParseError = QStringLiteral("Error parsing mask string.");
inline const QString kNoRootFolder = QStringLiteral("Could not get the root folder.");

class TSystemTreeView : public QTreeWidget {
  Q_OBJECT
public:
  // Nodes a Full Expand opens at most.
  static constexpr int kFullExpandLimit = 20000;

  explicit TSystemTreeView(QWidget *parent = nullptr);
  ~TSystemTreeView() override;

  // File-system path of the selected node: "/" for the root file system, otherwise without a
  // trailing "/"; "" for virtual nodes or when nothing is selected.
  QString Selection() const;
  QByteArray SelectionBytes() const;
  // Expands along the path, selects the deepest node reached and scrolls to it. A relative
  // or unparseable path changes nothing.
  void SetSelection(const QString &path);
  void SetSelectionBytes(const QByteArray &path);

  void Rebuild();
  void RefreshNode(QTreeWidgetItem *node);
  bool CreateSubFolder(QTreeWidgetItem *node, const QString &name, bool select);
  QString PathOfNode(const QTreeWidgetItem *node) const;
  QByteArray PathBytesOfNode(const QTreeWidgetItem *node) const;
  // The shell item behind a node, nullptr for a node without one.
  const ShellItem *ItemOfNode(const QTreeWidgetItem *node) const;
  bool IsFirstNode(const QTreeWidgetItem *node) const;
  // Expands the node and every folder below it, never descending into symbolic links to
  // folders or /proc, /sys, /dev, and opening at most kFullExpandLimit nodes.
  void FullExpand(QTreeWidgetItem *node);
  void FullCollapse(QTreeWidgetItem *node);

  void SetListView(TSystemListView *list);
  TSystemListView *ListView() const;

  TRootFolder RootFolder() const { return m_rootFolder; }
  void SetRootFolder(TRootFolder root); // rebuilds
  QByteArray CustomDir() const { return m_customDir; }
  void SetCustomDir(const QByteArray &dir) { m_customDir = dir; }
  QString CustomDirCaption() const { return m_customDirCaption; }
  void SetCustomDirCaption(const QString &caption) { m_customDirCaption = caption; }
  bool ShowFiles() const { return m_showFiles; }
  void SetShowFiles(bool on) { m_showFiles = on; }
  bool ShowHiddenDirs() const { return m_showHiddenDirs; }
  void SetShowHiddenDirs(bool on) { m_showHiddenDirs = on; }
  bool ExpandRoot() const { return m_expandRoot; }
  void SetExpandRoot(bool on) { m_expandRoot = on; }

  QString Version() const { return QStringLiteral("TSystemTreeView v0.84 Beta"); }

Q_SIGNALS:
  // An in-place rename was refused; the node kept its old text.
  void renameFailed(const QString &message);
  // "Could not get the root folder." and similar failures the window should show.
  void errorOccurred(const QString &message);

private:
  friend class TSystemListView;
  QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const ShellItem &item);
  void populate(QTreeWidgetItem *node);
  void setNodeText(QTreeWidgetItem *node, const QString &text);
  void onItemExpanded(QTreeWidgetItem *node);
  void onCurrentItemChanged(QTreeWidgetItem *current);
  void onItemChanged(QTreeWidgetItem *node, int column);
  EnumOptions options() const;

  TRootFolder m_rootFolder = rfDesktop;
  QByteArray m_customDir;
  QString m_customDirCaption;
  bool m_showFiles = false;
  bool m_showHiddenDirs = true;
  bool m_expandRoot = true;
  int m_quiet = 0; // > 0 while the tree changes node texts itself
  QPointer<TSystemListView> m_list;
};

class TSystemListView : public QTreeWidget {
  Q_OBJECT
public:
  explicit TSystemListView(QWidget *parent = nullptr);
  ~TSystemListView() override;

  // Lists the folder of a tree node: My Computer its drives and the Trash the names of its
  // items ("Name" only, ctUnknown); a file-system folder with the ctFileSystem columns.
  // nullptr clears the list.
  void Fill(const QTreeWidgetItem *node);
  // While the list is hidden, a file-system folder is listed when the list is next shown
  // rather than at once (for a window that shows such folders in a file list of its own).
  void SetFillFoldersWhenShown(bool on) { m_fillFoldersWhenShown = on; }
  // The item's path with "/" appended for folders; "" for virtual items.
  QString PathOfItem(const QTreeWidgetItem *item) const;
  QByteArray PathBytesOfItem(const QTreeWidgetItem *item) const;
  const ShellItem *ItemOfRow(const QTreeWidgetItem *item) const;

  TColumnType ColumnType() const { return m_columnType; }
  // Comma-separated extensions ("txt, .doc, *.png"); empty lists everything. A mask that
  // cannot be parsed is refused with "Error parsing mask string.".
  bool SetSimpleMask(const QString &mask);
  QString SimpleMask() const { return m_simpleMask; }
  bool ShowFolders() const { return m_showFolders; }
  void SetShowFolders(bool on) { m_showFolders = on; }
  bool ShowHiddenFiles() const { return m_showHiddenFiles; }
  void SetShowHiddenFiles(bool on) { m_showHiddenFiles = on; }

  TSystemTreeView *TreeView() const;
  QString Version() const { return QStringLiteral("TSystemListView v0.84 Beta"); }

  // True while the list shows the items of the Trash; its context menu then offers
  // "Restore" and "Empty Trash".
  bool ListsTrash() const { return m_listsTrash; }
  // Moves the selected trash items back where they came from; refusals are shown. The list
  // is read again afterwards.
  void RestoreSelected();
  // Asks, then deletes every item of the Trash for good and reads the list again.
  void EmptyTrashAsked();

Q_SIGNALS:
  void errorOccurred(const QString &message);
  // Items left the Trash (restored or deleted): folders the window shows may have changed.
  void trashChanged();

protected:
  void contextMenuEvent(QContextMenuEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  friend class TSystemTreeView;
  void fillFolder(const ShellItem &folder);
  void fillTrash();
  void setColumns(TColumnType type);
  void addRow(const ShellItem &item, bool details);
  void onDoubleClicked(QTreeWidgetItem *item);

  TColumnType m_columnType = ctFileSystem;
  QString m_simpleMask;
  QStringList m_maskExtensions; // lower case, without the dot
  bool m_showFolders = true;
  bool m_showHiddenFiles = true;
  bool m_listsTrash = false;
  bool m_fillFoldersWhenShown = false;
  std::optional<ShellItem> m_pendingFolder; // listed at the next show
  QPointer<TSystemTreeView> m_tree;
};

} // namespace tarnwick::explorer
