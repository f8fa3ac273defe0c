/*
 * Google Test cases that drive TSystemTreeView, and the TSystemListView linked to it, only through
 * their public calls and checks on disk. Each case builds folders under a private work folder,
 * then selects, expands, renames, creates or refreshes nodes, and checks node texts, expansion,
 * item flags, emitted signals and the files on disk. The fixture points HOME and XDG_DATA_HOME at
 * a fresh temporary folder, so Home and the Trash hold only what the test puts there. Context
 * menus and message boxes run their own event loops, so WhenShown answers them from a timer. Cases
 * that need a loop mount or a trash tool skip when it is unavailable.
 */
#include "ExplorerTestSupport.h"
#include "TestSupport.h"
#include "explorer/SystemTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tarnwick::explorer;
using namespace tarnwick::test;

namespace {

// Gives the folder path in the local 8-bit file name encoding, so tests can build paths by byte
// concatenation and use names the file name codec cannot represent.
QByteArray bytes(const QTemporaryDir &d) { return QFile::encodeName(d.path()); }

// Returns the first direct child whose column-0 text matches, or null. A null node also gives
// null, so calls can be nested without checking the middle result.
QTreeWidgetItem *childNamed(QTreeWidgetItem *node, const QString &text) {
  for (int i = 0; node && i < node->childCount(); ++i)
    if (node->child(i)->text(0) == text)
      return node->child(i);
  return nullptr;
}

// Returns the direct children's texts in tree order, so comparing against a list also checks the
// sort order.
QStringList childTexts(const QTreeWidgetItem *node) {
  QStringList out;
  for (int i = 0; i < node->childCount(); ++i)
    out << node->child(i)->text(0);
  return out;
}

// Counts every descendant but not the node itself: each child adds 1 plus its own count. For p
// holding loop and real→deep→deeper this is 1 + (1 + (1 + 1)) = 4.
int countBelow(const QTreeWidgetItem *node) {
  int n = 0;
  for (int i = 0; i < node->childCount(); ++i)
    n += 1 + countBelow(node->child(i));
  return n;
}

// Returns column c of every top-level row of a list, in display order.
QStringList column(const QTreeWidget &list, int c) {
  QStringList out;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    out << list.topLevelItem(i)->text(c);
  return out;
}

QStringList headers(const QTreeWidget &list) {
  QStringList out;
  for (int i = 0; i < list.columnCount(); ++i)
    out << list.headerItem()->text(i);
  return out;
}

// A fresh home (so that the Desktop has no folders of the user's) for every test.
class TreeTest : public ::testing::Test {
protected:
  // Points the tree's Home node and the trash data folder into this test's own temporary home.
  void SetUp() override {
    env.set("HOME", bytes(home));
    env.set("XDG_DATA_HOME", bytes(home) + "/data");
  }
  // `home` stands in for the user's home; `work` holds the folders each test creates.
  QTemporaryDir home, work;
  ScopedEnv env;
  QByteArray w() const { return bytes(work); }
};

} // namespace

TEST_F(TreeTest, StartsAtTheDesktopRootExpanded) {
  TSystemTreeView tree;
  EXPECT_EQ(tree.Version(), QStringLiteral("TSystemTreeView v0.84 Beta"));
  EXPECT_EQ(TSystemListView().Version(), QStringLiteral("TSystemListView v0.84 Beta"));
  EXPECT_EQ(tree.indentation(), 19);
  EXPECT_TRUE(tree.isHeaderHidden());
  EXPECT_EQ(tree.columnCount(), 1);
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  QTreeWidgetItem *root = tree.topLevelItem(0);
  EXPECT_EQ(root->text(0), QStringLiteral("Desktop"));
  EXPECT_TRUE(root->isExpanded());
  EXPECT_TRUE(tree.IsFirstNode(root));
  EXPECT_FALSE(tree.IsFirstNode(root->child(0)));
  EXPECT_EQ(childTexts(root), (QStringList{"Home", "My Computer", "Trash"}));
  // Nothing is current until something is selected, so Selection is empty at start.
  EXPECT_EQ(tree.Selection(), QString());
}

TEST_F(TreeTest, SelectingRootExpandsMyComputerAndSelectsTheRootDrive) {
  TSystemTreeView tree;
  // "/" is not shown under Home, so it has to be reached through the My Computer drive node, which
  // must be expanded on the way.
  tree.SetSelection(QStringLiteral("/"));
  QTreeWidgetItem *current = tree.currentItem();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->text(0), QStringLiteral("Filesystem root (/)"));
  ASSERT_TRUE(current->parent());
  EXPECT_EQ(current->parent()->text(0), QStringLiteral("My Computer"));
  EXPECT_TRUE(current->parent()->isExpanded());
  EXPECT_EQ(tree.Selection(), QStringLiteral("/"));
}

TEST_F(TreeTest, SelectingADeepPathExpandsTheWayAndStopsAtTheDeepestFolder) {
  // The space and '*' in the names check that path parts are matched literally, with no splitting
  // or wildcard matching.
  ASSERT_TRUE(MakeDir(w() + "/a") && MakeDir(w() + "/a/b b") && MakeDir(w() + "/a/b b/c*"));
  const QString deep = QFile::decodeName(w() + "/a/b b/c*");
  struct Case {
    QString asked, selected;
  };
  // The cases are: the exact path, a trailing slash, a tail that does not exist (which stops at
  // the deepest existing folder), and a shallower folder.
  const Case cases[] = {
      {deep, deep},
      {deep + QLatin1Char('/'), deep},
      {deep + QStringLiteral("/missing/more"), deep},
      {QFile::decodeName(w() + "/a"), QFile::decodeName(w() + "/a")},
  };
  for (const Case &c : cases) {
    TSystemTreeView tree;
    tree.SetSelection(c.asked);
    EXPECT_EQ(tree.Selection(), c.selected) << c.asked.toStdString();
    ASSERT_TRUE(tree.currentItem());
    // Every ancestor of the chosen node must be expanded, so the node is reachable on screen.
    for (QTreeWidgetItem *up = tree.currentItem()->parent(); up; up = up->parent())
      EXPECT_TRUE(up->isExpanded()) << up->text(0).toStdString();
    EXPECT_EQ(tree.PathOfNode(tree.currentItem()), c.selected);
  }
}

TEST_F(TreeTest, UnparseablePathsChangeNothing) {
  ASSERT_TRUE(MakeDir(w() + "/a"));
  TSystemTreeView tree;
  tree.SetSelection(QFile::decodeName(w() + "/a"));
  QTreeWidgetItem *before = tree.currentItem();
  ASSERT_TRUE(before);
  // None of these is absolute: relative, empty, a bare name, a dot path, and a tilde path (not
  // expanded to home). Each must leave the current node and Selection unchanged.
  for (const char *path : {"relative/path", "", "a", "./a", "~/a"}) {
    tree.SetSelection(QString::fromLatin1(path));
    EXPECT_EQ(tree.currentItem(), before) << path;
    EXPECT_EQ(tree.Selection(), QFile::decodeName(w() + "/a")) << path;
  }
}

TEST_F(TreeTest, VirtualNodesHaveNoSelection) {
  TSystemTreeView tree;
  QTreeWidgetItem *root = tree.topLevelItem(0);
  // The virtual nodes map to no path, while Home maps to the HOME set by the fixture.
  for (const char *name : {"My Computer", "Trash"}) {
    QTreeWidgetItem *node = childNamed(root, QString::fromLatin1(name));
    ASSERT_TRUE(node);
    tree.setCurrentItem(node);
    EXPECT_EQ(tree.Selection(), QString()) << name;
    EXPECT_EQ(tree.PathOfNode(node), QString()) << name;
  }
  tree.setCurrentItem(childNamed(root, QStringLiteral("Home")));
  EXPECT_EQ(tree.Selection(), home.path());
}

TEST_F(TreeTest, ExpansionIsLazyAndAnEmptyFolderLosesItsIndicator) {
  ASSERT_TRUE(MakeDir(w() + "/p") && MakeDir(w() + "/p/stale") && MakeDir(w() + "/p/stale/gone"));
  ASSERT_TRUE(MakeDir(w() + "/p/full") && MakeDir(w() + "/p/full/kept"));
  ASSERT_TRUE(MakeDir(w() + "/p/leaf"));
  TSystemTreeView tree;
  tree.SetSelection(QFile::decodeName(w() + "/p"));
  QTreeWidgetItem *p = tree.currentItem();
  ASSERT_TRUE(p);
  tree.expandItem(p);
  QTreeWidgetItem *stale = childNamed(p, QStringLiteral("stale"));
  QTreeWidgetItem *full = childNamed(p, QStringLiteral("full"));
  QTreeWidgetItem *leaf = childNamed(p, QStringLiteral("leaf"));
  ASSERT_TRUE(stale && full && leaf);
  // Listing p does not read its children's contents. A child still gets an expand indicator when
  // it has subfolders, and leaf, having none, gets none.
  EXPECT_EQ(stale->childCount(), 0) << "children are read on expansion only";
  EXPECT_EQ(stale->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  EXPECT_EQ(leaf->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);

  // Removing `gone` after p was listed leaves stale showing an indicator it no longer deserves.
  // Expanding stale reads it, finds nothing and drops the indicator.
  ASSERT_EQ(::rmdir((w() + "/p/stale/gone").constData()), 0);
  tree.expandItem(stale);
  EXPECT_EQ(stale->childCount(), 0);
  EXPECT_EQ(stale->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  tree.expandItem(full);
  EXPECT_EQ(childTexts(full), QStringList{QStringLiteral("kept")});
}

TEST_F(TreeTest, FullExpandDoesNotFollowALinkCycle) {
  ASSERT_TRUE(MakeDir(w() + "/p") && MakeDir(w() + "/p/real") && MakeDir(w() + "/p/real/deep") &&
              MakeDir(w() + "/p/real/deep/deeper"));
  // loop points back at p itself, so a recursive expansion that followed it would never end.
  ASSERT_EQ(::symlink(".", (w() + "/p/loop").constData()), 0);
  TSystemTreeView tree;
  tree.SetSelection(QFile::decodeName(w() + "/p"));
  QTreeWidgetItem *p = tree.currentItem();
  ASSERT_TRUE(p);
  tree.FullExpand(p);
  QTreeWidgetItem *loop = childNamed(p, QStringLiteral("loop"));
  ASSERT_TRUE(loop);
  // FullExpand opens real, deep and deeper but neither opens nor reads the link, so the count is
  // loop, real, deep and deeper.
  EXPECT_FALSE(loop->isExpanded());
  EXPECT_EQ(loop->childCount(), 0);
  QTreeWidgetItem *deep = childNamed(childNamed(p, QStringLiteral("real")), QStringLiteral("deep"));
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->isExpanded());
  EXPECT_EQ(countBelow(p), 4); // loop, real, deep, deeper
  // FullCollapse closes the whole subtree, not just p.
  tree.FullCollapse(p);
  EXPECT_FALSE(p->isExpanded());
  EXPECT_FALSE(deep->isExpanded());
  // The link itself can still be opened by hand, one level at a time.
  tree.expandItem(loop);
  // Expanded by hand, the link shows p's own contents, loop and real included.
  EXPECT_EQ(childTexts(loop), (QStringList{"loop", "real"}));
}

// The 0xE9 byte cannot be decoded by the file name codec, so the label shows a replacement
// character. Byte paths (SetSelectionBytes, PathBytesOfNode) keep the raw name, and the node stays
// editable.
TEST_F(TreeTest, ALatin1NameIsShownSelectableAndRenamable) {
  const QByteArray raw = w() + "/caf\xe9";
  ASSERT_TRUE(MakeDir(raw) && MakeDir(raw + "/sub"));
  TSystemTreeView tree;
  tree.SetSelectionBytes(raw + "/sub");
  ASSERT_EQ(tree.SelectionBytes(), raw + "/sub");
  QTreeWidgetItem *node = tree.currentItem()->parent();
  EXPECT_EQ(node->text(0), QStringLiteral("caf\uFFFD"));
  EXPECT_EQ(tree.PathBytesOfNode(node), raw);
  EXPECT_TRUE(node->flags() & Qt::ItemIsEditable);

  QSignalSpy failed(&tree, &TSystemTreeView::renameFailed);
  // Setting the text renames the folder on disk. Success means no renameFailed signal, the new
  // label, the folder and its contents moved, and the old name gone.
  node->setText(0, QStringLiteral("cafe"));
  EXPECT_EQ(failed.count(), 0);
  EXPECT_EQ(node->text(0), QStringLiteral("cafe"));
  EXPECT_TRUE(IsDir(w() + "/cafe/sub"));
  EXPECT_FALSE(Exists(raw));
  // The current node was sub, below the renamed folder, so its path must reflect the new parent
  // name.
  EXPECT_EQ(tree.Selection(), QFile::decodeName(w() + "/cafe/sub")) << "nodes below follow the rename";
}

TEST_F(TreeTest, RenamingOntoAnExistingNameKeepsTheOldText) {
  ASSERT_TRUE(MakeDir(w() + "/src") && MakeFile(w() + "/src/inner", "inner"));
  ASSERT_TRUE(MakeFile(w() + "/file", "file"));
  ASSERT_TRUE(MakeDir(w() + "/emptydir"));
  TSystemTreeView tree;
  tree.SetSelection(QFile::decodeName(w() + "/src"));
  QTreeWidgetItem *node = tree.currentItem();
  ASSERT_TRUE(node);
  QSignalSpy failed(&tree, &TSystemTreeView::renameFailed);
  // Each target is refused: an existing file, an existing empty folder, "..", and an empty name.
  // Each refusal restores the label "src" and emits renameFailed with a non-empty message.
  for (const char *target : {"file", "emptydir", "..", ""}) {
    node->setText(0, QString::fromLatin1(target));
    EXPECT_EQ(node->text(0), QStringLiteral("src")) << target;
  }
  EXPECT_EQ(failed.count(), 4);
  EXPECT_FALSE(failed.first().first().toString().isEmpty());
  EXPECT_EQ(ReadFile(QFile::decodeName(w() + "/file")), QByteArray("file"));
  // POSIX rename may replace an empty directory, so this checks that the tree refuses before
  // moving src onto emptydir.
  EXPECT_TRUE(IsDir(w() + "/emptydir"));
  EXPECT_TRUE(FindSubfolders(w() + "/emptydir").empty());
  EXPECT_FALSE(Exists(w() + "/emptydir/inner"));
  EXPECT_EQ(ReadFile(QFile::decodeName(w() + "/src/inner")), QByteArray("inner"));
  EXPECT_EQ(tree.Selection(), QFile::decodeName(w() + "/src"));
}

// Drive nodes, My Computer and the Desktop root are not editable.
TEST_F(TreeTest, DrivesAndVirtualNodesCannotBeRenamed) {
  TSystemTreeView tree;
  tree.SetSelection(QStringLiteral("/"));
  QTreeWidgetItem *drive = tree.currentItem();
  ASSERT_TRUE(drive);
  EXPECT_FALSE(drive->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(drive->parent()->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(tree.topLevelItem(0)->flags() & Qt::ItemIsEditable);
}

TEST_F(TreeTest, CreateSubFolderMakesSelectsAndRefuses) {
  ASSERT_TRUE(MakeDir(w() + "/p") && MakeDir(w() + "/p/a"));
  TSystemTreeView tree;
  tree.SetSelection(QFile::decodeName(w() + "/p"));
  QTreeWidgetItem *p = tree.currentItem();
  ASSERT_TRUE(p);
  // With its last argument true, a new folder also becomes the selection. A duplicate name, a name
  // with '/', and a virtual parent each return false.
  EXPECT_TRUE(tree.CreateSubFolder(p, QStringLiteral("New Folder"), true));
  EXPECT_TRUE(IsDir(w() + "/p/New Folder"));
  EXPECT_EQ(tree.Selection(), QFile::decodeName(w() + "/p/New Folder"));
  EXPECT_FALSE(tree.CreateSubFolder(p, QStringLiteral("New Folder"), false));
  EXPECT_FALSE(tree.CreateSubFolder(p, QStringLiteral("a/b"), false));
  EXPECT_FALSE(Exists(w() + "/p/a/b"));
  EXPECT_FALSE(tree.CreateSubFolder(childNamed(tree.topLevelItem(0), QStringLiteral("My Computer")),
                                    QStringLiteral("x"), false));
  // Only the one folder was created; nothing appeared from the refused calls.
  EXPECT_EQ(FindSubfolders(w() + "/p"), (std::set<QByteArray>{"New Folder", "a"}));
}

TEST_F(TreeTest, RefreshNodeSeesANewFolderAndKeepsTheExpansion) {
  ASSERT_TRUE(MakeDir(w() + "/p") && MakeDir(w() + "/p/old"));
  TSystemTreeView tree;
  tree.SetSelection(QFile::decodeName(w() + "/p/old"));
  QTreeWidgetItem *p = tree.currentItem()->parent();
  ASSERT_TRUE(p->isExpanded());
  ASSERT_TRUE(MakeDir(w() + "/p/Newer"));
  // An already expanded node does not notice new folders until it is refreshed.
  EXPECT_EQ(childTexts(p), QStringList{QStringLiteral("old")});
  tree.RefreshNode(p);
  EXPECT_TRUE(p->isExpanded());
  EXPECT_EQ(childTexts(p), (QStringList{"Newer", "old"}));

  // A collapsed node is read again on its next expansion.
  ASSERT_TRUE(MakeDir(w() + "/p/third"));
  tree.collapseItem(p);
  // Refreshing a collapsed node drops its children; they are read again on the next expansion.
  tree.RefreshNode(p);
  EXPECT_EQ(p->childCount(), 0);
  tree.expandItem(p);
  EXPECT_EQ(childTexts(p), (QStringList{"Newer", "old", "third"}));
}

TEST_F(TreeTest, APathOnAMountedDriveIsReachedThroughItsDriveNode) {
  QTemporaryDir scratch;
  LoopMount mount(scratch.path() + QStringLiteral("/disk.img"));
  // Loop mounting needs privileges or tools the test machine may lack, so the test skips and
  // reports why.
  if (!mount.mounted())
    GTEST_SKIP() << mount.why().toStdString();
  const QByteArray target = QFile::encodeName(mount.target());
  ASSERT_TRUE(MakeDir(target + "/inner"));
  {
    TSystemTreeView tree;
    tree.SetSelection(mount.target() + QStringLiteral("/inner"));
    QTreeWidgetItem *inner = tree.currentItem();
    ASSERT_TRUE(inner);
    EXPECT_EQ(tree.Selection(), mount.target() + QStringLiteral("/inner"));
    QTreeWidgetItem *drive = inner->parent();
    ASSERT_TRUE(drive && drive->parent());
    EXPECT_EQ(drive->parent()->text(0), QStringLiteral("My Computer"));
    // The drive label ends with the mount point in parentheses, and the drive node's path is the
    // mount point itself.
    EXPECT_TRUE(drive->text(0).endsWith(QStringLiteral(" (%1)").arg(mount.target()))) << drive->text(0).toStdString();
    EXPECT_EQ(tree.PathOfNode(drive), mount.target());
  }
  ::rmdir((target + "/inner").constData());
}

TEST_F(TreeTest, SelectingANodeFillsTheLinkedList) {
  ASSERT_TRUE(MakeDir(w() + "/p") && MakeDir(w() + "/p/zfolder"));
  struct File {
    const char *name;
    qint64 size;
    const char *kb;
  };
  // Sizes are rounded up to whole KB: 0→0, 1→1, 1024→1, 1025→2, and 3000000/1024 = 2929.7→2930.
  const File files[] = {{"empty.txt", 0, "0 KB"},   {"one.txt", 1, "1 KB"},       {"exact.bin", 1024, "1 KB"},
                        {"over.bin", 1025, "2 KB"}, {"big.dat", 3000000, "2930 KB"}};
  for (const File &f : files)
    ASSERT_TRUE(MakeFile(w() + "/p/" + f.name, QByteArray(f.size, 'x')));

  TSystemTreeView tree;
  auto list = std::make_unique<TSystemListView>();
  // Linking works both ways: the list reports the tree that feeds it.
  tree.SetListView(list.get());
  EXPECT_EQ(tree.ListView(), list.get());
  EXPECT_EQ(list->TreeView(), &tree);

  tree.SetSelection(QFile::decodeName(w() + "/p"));
  EXPECT_EQ(list->ColumnType(), ctFileSystem);
  EXPECT_EQ(headers(*list), (QStringList{"Name", "Size", "Type", "Modified"}));
  const QStringList names = column(*list, 0);
  ASSERT_EQ(names.size(), 6);
  // Folders come before files even though "zfolder" sorts last by name. Folder rows have a
  // trailing slash in their path and no size.
  EXPECT_EQ(names.first(), QStringLiteral("zfolder")) << "folders first";
  EXPECT_EQ(list->PathOfItem(list->topLevelItem(0)), QFile::decodeName(w() + "/p/zfolder/"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QString());
  for (const File &f : files) {
    const int row = names.indexOf(QString::fromLatin1(f.name));
    ASSERT_GE(row, 0) << f.name;
    QTreeWidgetItem *item = list->topLevelItem(row);
    EXPECT_EQ(item->text(1), QString::fromLatin1(f.kb)) << f.name;
    EXPECT_FALSE(item->text(3).isEmpty()) << f.name;
    EXPECT_EQ(list->PathOfItem(item), QFile::decodeName(w() + "/p/" + f.name));
  }

  // My Computer: its drives, name only.
  tree.setCurrentItem(childNamed(tree.topLevelItem(0), QStringLiteral("My Computer")));
  // The virtual My Computer folder lists drives with only a Name column, and the root drive's path
  // is "/".
  EXPECT_EQ(list->ColumnType(), ctUnknown);
  EXPECT_EQ(headers(*list), QStringList{QStringLiteral("Name")});
  ASSERT_GE(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Filesystem root (/)"));
  EXPECT_EQ(list->PathOfItem(list->topLevelItem(0)), QStringLiteral("/"));

  // Destroying the list clears the tree's link to it.
  list.reset();
  EXPECT_EQ(tree.ListView(), nullptr);
}

TEST_F(TreeTest, AHiddenListAskedToWaitListsAFolderWhenShown) {
  ASSERT_TRUE(MakeDir(w() + "/p"));
  for (const char *f : {"a.txt", "b.txt"})
    ASSERT_TRUE(MakeFile(w() + "/p/" + f));
  TSystemTreeView tree;
  TSystemListView list;
  // With this set, a hidden list records the folder type but does not read a real folder until it
  // is shown.
  list.SetFillFoldersWhenShown(true);
  tree.SetListView(&list);
  tree.SetSelection(QFile::decodeName(w() + "/p"));
  EXPECT_EQ(list.topLevelItemCount(), 0) << "hidden: the folder is not read";
  EXPECT_EQ(list.ColumnType(), ctFileSystem);
  // A virtual folder is listed at once, hidden or not.
  tree.setCurrentItem(childNamed(tree.topLevelItem(0), QStringLiteral("My Computer")));
  EXPECT_EQ(list.ColumnType(), ctUnknown);
  EXPECT_GE(list.topLevelItemCount(), 1);
  tree.SetSelection(QFile::decodeName(w() + "/p"));
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  EXPECT_EQ(column(list, 0), (QStringList{"a.txt", "b.txt"}));
  // Shown, it follows the tree at once.
  ASSERT_TRUE(MakeFile(w() + "/p/c.txt"));
  // Once shown, refreshing the tree node also refills the list.
  tree.RefreshNode(tree.currentItem());
  EXPECT_EQ(column(list, 0), (QStringList{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(TreeTest, TheTrashListsTheNamesOfTrashedItems) {
  const QByteArray victim = w() + "/gone 100%.txt";
  ASSERT_TRUE(MakeFile(victim, "x"));
  // The tool is given the private XDG_DATA_HOME so the file goes into the test's own trash.
  if (!RunTool(QStringLiteral("trash-put"), {QFile::decodeName(victim)}, nullptr,
           {QStringLiteral("XDG_DATA_HOME=") + home.path() + QStringLiteral("/data")}))
    GTEST_SKIP() << "trash-put is not available";
  TSystemTreeView tree;
  TSystemListView list;
  tree.SetListView(&list);
  tree.setCurrentItem(childNamed(tree.topLevelItem(0), QStringLiteral("Trash")));
  // The name keeps its space and '%' as typed. Trashed rows have no path and cannot be renamed.
  EXPECT_EQ(column(list, 0), QStringList{QStringLiteral("gone 100%.txt")});
  EXPECT_EQ(list.PathOfItem(list.topLevelItem(0)), QString());
  EXPECT_FALSE(list.topLevelItem(0)->flags() & Qt::ItemIsEditable);
}

TEST_F(TreeTest, SimpleMaskFiltersByExtensionAndRefusesGarbage) {
  ASSERT_TRUE(MakeDir(w() + "/p"));
  for (const char *f : {"a.txt", "b.TXT", "c.doc", "d.png", "noext"})
    ASSERT_TRUE(MakeFile(w() + "/p/" + f));
  TSystemTreeView tree;
  TSystemListView list;
  tree.SetListView(&list);
  QSignalSpy errors(&list, &TSystemListView::errorOccurred);
  // The mask takes comma-separated extensions, bare or as "*.ext". It matches case-insensitively,
  // since b.TXT is kept, and a file without an extension is left out.
  ASSERT_TRUE(list.SetSimpleMask(QStringLiteral("txt, *.doc")));
  tree.SetSelection(QFile::decodeName(w() + "/p"));
  EXPECT_EQ(column(list, 0), (QStringList{"a.txt", "b.TXT", "c.doc"}));
  // Each bad mask is refused: an empty item, a space inside a name, a bare '*', and a '/'. The old
  // mask stays and each refusal emits errorOccurred.
  for (const char *bad : {"txt,,doc", "t xt", "*", "a/b"}) {
    EXPECT_FALSE(list.SetSimpleMask(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(list.SimpleMask(), QStringLiteral("txt, *.doc")) << bad;
  }
  ASSERT_EQ(errors.count(), 4);
  EXPECT_EQ(errors.first().first().toString(), QStringLiteral("Error parsing mask string."));
}

TEST_F(TreeTest, ErrorTexts) {
  TSystemTreeView tree;
  QSignalSpy treeErrors(&tree, &TSystemTreeView::errorOccurred);
  // Asking for the printers root builds no nodes and reports the root error once.
  tree.SetRootFolder(rfPrinters);
  EXPECT_EQ(tree.topLevelItemCount(), 0);
  ASSERT_EQ(treeErrors.count(), 1);
  EXPECT_EQ(treeErrors.first().first().toString(), QStringLiteral("Could not get the root folder."));

  TSystemListView list;
  QSignalSpy listErrors(&list, &TSystemListView::errorOccurred);
  QTreeWidgetItem foreign(QStringList{QStringLiteral("no data")});
  // An item not made by a tree carries no folder data, so Fill reports an error instead of
  // listing.
  list.Fill(&foreign);
  ASSERT_EQ(listErrors.count(), 1);
  EXPECT_EQ(listErrors.first().first().toString(), QStringLiteral("Could not get folder data."));
}

TEST_F(TreeTest, ACustomRootShowsItsCaptionAndSelectsBelowIt) {
  ASSERT_TRUE(MakeDir(w() + "/r") && MakeDir(w() + "/r/x") && MakeDir(w() + "/r/x/y"));
  TSystemTreeView tree;
  tree.SetCustomDir(w() + "/r");
  tree.SetCustomDirCaption(QStringLiteral("Projects"));
  tree.SetRootFolder(rfCustom);
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("Projects"));
  tree.SetSelection(QFile::decodeName(w() + "/r/x/y"));
  EXPECT_EQ(tree.Selection(), QFile::decodeName(w() + "/r/x/y"));
  QTreeWidgetItem *before = tree.currentItem();
  // A path outside the custom root is ignored and the current node stays.
  tree.SetSelection(QStringLiteral("/usr"));
  EXPECT_EQ(tree.currentItem(), before) << "outside the root";
}

namespace {

// Runs `act` on the first popup menu (or modal dialog) that opens within five seconds.
void WhenShown(bool popup, std::function<void(QWidget *)> act) {
  // The timer has no parent and deletes itself once it stops. A popup or dialog blocks the caller
  // inside its own event loop, so only a timer running in that loop can act on it.
  auto *timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, popup, act] {
    QWidget *shown = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
    // Polls every 20 ms. After 5000 ms with nothing shown it stops without calling `act`.
    if (!shown && clock->elapsed() < 5000)
      return;
    timer->stop();
    timer->deleteLater();
    if (shown)
      act(shown);
  });
  timer->start(20);
}

// Right-clicks the row through the window system (which opens context menus) and clicks the
// menu entry `choice`; returns the entries offered, "-" marking a disabled one.
QStringList ChooseFromRowMenu(TSystemListView &list, QTreeWidgetItem *row, const QString &choice) {
  QStringList offered;
  WhenShown(true, [&offered, choice](QWidget *popup) {
    auto *menu = qobject_cast<QMenu *>(popup);
    if (!menu)
      return;
    QAction *wanted = nullptr;
    for (QAction *a : menu->actions()) {
      offered << (a->isEnabled() ? a->text() : QStringLiteral("-") + a->text());
      if (a->text() == choice)
        wanted = a;
    }
    // Clicks the centre of the wanted entry. If the entry is missing, the menu is closed so the
    // test does not hang in its loop.
    if (wanted)
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(wanted).center());
    else
      menu->close();
  });
  // visualItemRect is in viewport coordinates; the click goes to the top-level QWindow, so the
  // point is mapped into window coordinates.
  const QPoint at = list.viewport()->mapTo(list.window(), list.visualItemRect(row).center());
  // Sending the right-click through the window handle lets the platform turn it into a
  // context-menu event, as a real click would.
  QTest::mouseClick(list.window()->windowHandle(), Qt::RightButton, {}, at);
  // Lets the work triggered by the chosen entry finish before the entries are returned.
  QApplication::processEvents();
  return offered;
}

QTreeWidgetItem *rowNamed(const QTreeWidget &list, const QString &text) {
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    if (list.topLevelItem(i)->text(0) == text)
      return list.topLevelItem(i);
  return nullptr;
}

} // namespace

TEST_F(TreeTest, NodesShowWholeNamesInANarrowTree) {
  const QByteArray deep = w() + "/first level/a folder name long enough to need far more room/inner";
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(deep)));
  TSystemTreeView tree;
  tree.resize(160, 300);
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  tree.SetSelection(QFile::decodeName(deep));
  QApplication::processEvents();
  // Middle elision is the mode, but no name may actually be cut: each row must be at least icon
  // width plus text width, and its tooltip is the whole name.
  EXPECT_EQ(tree.textElideMode(), Qt::ElideMiddle);
  for (QTreeWidgetItem *node = tree.currentItem(); node; node = node->parent()) {
    const QRect rect = tree.visualItemRect(node);
    const int needed = tree.iconSize().width() + tree.fontMetrics().horizontalAdvance(node->text(0));
    EXPECT_GE(rect.width(), needed) << node->text(0).toStdString();
    EXPECT_EQ(node->toolTip(0), node->text(0));
  }
  // A 160-pixel tree is narrower than the long name, so the tree must scroll horizontally instead
  // of eliding.
  EXPECT_TRUE(tree.horizontalScrollBar()->maximum() > 0); // narrower than its names: it scrolls
}

TEST_F(TreeTest, TrashMenuRestoresRefusesToReplaceAndEmpties) {
  const QString dataHome = home.path() + QStringLiteral("/data");
  for (const char *name : {"/back.txt", "/clash.txt", "/other.txt"}) {
    ASSERT_TRUE(MakeFile(w() + name, QByteArray("trashed ") + name));
    if (!TrashWithTool(w() + name, dataHome))
      GTEST_SKIP() << "neither gio trash nor trash-put could trash into a private folder";
  }
  // A new file at clash.txt's original place makes its later restore collide.
  ASSERT_TRUE(MakeFile(w() + "/clash.txt", "newer"));
  QWidget window;
  auto *layout = new QHBoxLayout(&window);
  auto *tree = new TSystemTreeView(&window);
  auto *list = new TSystemListView(&window);
  layout->addWidget(tree);
  layout->addWidget(list);
  tree->SetListView(list);
  window.resize(700, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy changed(list, &TSystemListView::trashChanged);
  tree->setCurrentItem(childNamed(tree->topLevelItem(0), QStringLiteral("Trash")));
  ASSERT_TRUE(list->ListsTrash());
  ASSERT_EQ(column(*list, 0), (QStringList{"back.txt", "clash.txt", "other.txt"}));

  // Restore of one item: back where it was, gone from the list.
  EXPECT_EQ(ChooseFromRowMenu(*list, rowNamed(*list, QStringLiteral("back.txt")), QStringLiteral("Restore")),
            (QStringList{"Restore", "Empty Trash"}));
  EXPECT_EQ(ReadAll(w() + "/back.txt"), "trashed /back.txt");
  EXPECT_EQ(column(*list, 0), (QStringList{"clash.txt", "other.txt"}));
  EXPECT_EQ(changed.count(), 1);

  // Restore onto an existing file: refused and said so; both stay.
  QString shownText;
  WhenShown(false, [&shownText](QWidget *modal) {
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (!box)
      return;
    shownText = box->text();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  ChooseFromRowMenu(*list, rowNamed(*list, QStringLiteral("clash.txt")), QStringLiteral("Restore"));
  // The refusal message names the occupied destination. The newer file is untouched, and
  // trashChanged is not emitted again.
  EXPECT_TRUE(shownText.contains(QFile::decodeName(w() + "/clash.txt"))) << shownText.toStdString();
  EXPECT_EQ(ReadAll(w() + "/clash.txt"), "newer");
  EXPECT_EQ(column(*list, 0), (QStringList{"clash.txt", "other.txt"}));
  EXPECT_EQ(changed.count(), 1);

  // Empty Trash asks first; No keeps everything, Yes deletes everything.
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString question;
    WhenShown(false, [&question, answer](QWidget *modal) {
      auto *box = qobject_cast<QMessageBox *>(modal);
      if (!box)
        return;
      question = box->text();
      QTest::mouseClick(box->button(answer), Qt::LeftButton);
    });
    ChooseFromRowMenu(*list, rowNamed(*list, QStringLiteral("other.txt")), QStringLiteral("Empty Trash"));
    EXPECT_FALSE(question.isEmpty());
    // No leaves clash.txt and other.txt in the trash. Yes empties both the trash and the list, and
    // emits trashChanged a second time.
    EXPECT_EQ(TrashEntries().size(), answer == QMessageBox::Yes ? 0u : 2u);
    EXPECT_EQ(list->topLevelItemCount(), answer == QMessageBox::Yes ? 0 : 2);
  }
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(QDir(dataHome + QStringLiteral("/Trash/files")).isEmpty());
  // When a trash listing is available, it no longer mentions any path from the work folder.
  if (const std::optional<QByteArray> listed = TrashListed(dataHome))
    EXPECT_FALSE(listed->contains(w())) << listed->constData();
  EXPECT_EQ(ReadAll(w() + "/clash.txt"), "newer");
}
