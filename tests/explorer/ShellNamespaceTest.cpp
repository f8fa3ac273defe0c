/*
 * Tests the shell namespace model: folder children, subfolder checks, the Desktop and My Computer
 * roots, path resolution, rename, folder creation and the trash. Where it can, each test compares
 * results with a second source, such as FindSubfolders, ListLogicalDrives, outside trash tools or
 * TrashListed, instead of fixed lists. HOME and XDG_DATA_HOME are pointed at temporary folders
 * through ScopedEnv, so the desktop and trash in use are private to the test. TrashTest sets both
 * in SetUp and keeps the ScopedEnv and the folders alive for the whole test.
 */
#include "ExplorerTestSupport.h"
#include "TestSupport.h"
#include "explorer/core/FileOperation.h"
#include "explorer/core/ShellNamespace.h"
#include "settings/NameHelpers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick::explorer;
using namespace tarnwick::test;

namespace {

// The byte form of the temporary path, matching the QByteArray paths that ShellItem carries.
QByteArray bytes(const QTemporaryDir &d) { return QFile::encodeName(d.path()); }

QByteArray ParentFolderOf(const QByteArray &path) { return path.left(path.lastIndexOf('/')); }

// Display names in the order Children returned them, for the order checks.
QStringList names(const std::vector<ShellItem> &items) {
  QStringList out;
  for (const ShellItem &i : items)
    out << i.displayName;
  return out;
}

} // namespace

TEST(ShellNamespace, FolderChildrenAreTheSubfoldersFindSeesInCaseInsensitiveOrder) {
  QTemporaryDir dir;
  const QByteArray p = bytes(dir);
  // The mixed case exercises sorting; the dot folder, the blank and the backslash cover hidden and
  // awkward names.
  for (const char *d : {"beta", "Alpha", "charlie", ".hidden", "with space", "back\\slash"})
    ASSERT_TRUE(MakeDir(p + '/' + d));
  // A byte that is not valid UTF-8, which must survive as raw bytes in the path.
  ASSERT_TRUE(MakeDir(p + "/caf\xe9"));
  ASSERT_TRUE(MakeFile(p + "/file.txt"));
  // zlink points to a folder and must count as one; filelink points to a file and must show up
  // only when files are listed.
  ASSERT_EQ(::symlink("Alpha", (p + "/zlink").constData()), 0);
  ASSERT_EQ(::symlink("file.txt", (p + "/filelink").constData()), 0);

  const std::optional<ShellItem> folder = FileSystemItem(p);
  ASSERT_TRUE(folder);
  const std::vector<ShellItem> children = Children(*folder);
  std::set<QByteArray> got;
  for (const ShellItem &c : children) {
    got.insert(c.Name());
    // The path is the parent plus the raw name bytes, so a non-UTF-8 name keeps its bytes even
    // though its display name cannot.
    EXPECT_EQ(c.path, p + '/' + c.Name());
    EXPECT_TRUE(c.Has(saFolder));
    EXPECT_EQ(c.Has(saLink), c.Name() == "zlink");
    EXPECT_EQ(c.Has(saHidden), c.Name() == ".hidden");
  }
  // Compared as sets, so only membership is checked here; the order is checked separately.
  EXPECT_EQ(got, FindSubfolders(p));
  const QStringList shown = names(children);
  EXPECT_LT(shown.indexOf(QStringLiteral("Alpha")), shown.indexOf(QStringLiteral("beta")));
  EXPECT_LT(shown.indexOf(QStringLiteral("beta")), shown.indexOf(QStringLiteral("charlie")));
  // The undecodable byte shows as U+FFFD in the display name; on failure the names are printed
  // joined by '|'.
  EXPECT_TRUE(shown.contains(QStringLiteral("caf\uFFFD"))) << shown.join(QLatin1Char('|')).toStdString();

  // Files are added and hidden items dropped; filelink is expected even though it points to a
  // file.
  EnumOptions withFiles;
  withFiles.includeFiles = true;
  withFiles.includeHidden = false;
  const QStringList all = names(Children(*folder, withFiles));
  EXPECT_TRUE(all.contains(QStringLiteral("file.txt")));
  EXPECT_TRUE(all.contains(QStringLiteral("filelink")));
  EXPECT_FALSE(all.contains(QStringLiteral(".hidden")));
  ::rmdir((p + "/caf\xe9").constData()); // QTemporaryDir cannot see this name to remove it
}

TEST(ShellNamespace, HasSubfolderStopsAtTheFirstFolder) {
  struct Case {
    const char *what;
    std::vector<const char *> dirs, files;
    bool includeHidden, expected;
  };
  // includeHidden is false only in the dot-folder case, where it turns the answer to false.
  const Case cases[] = {
      {"empty", {}, {}, true, false},
      {"files only", {}, {"a", "b"}, true, false},
      {"one folder", {"x"}, {"a"}, true, true},
      {"hidden folder shown", {".x"}, {}, true, true},
      {"hidden folder not shown", {".x"}, {}, false, false},
  };
  for (const Case &c : cases) {
    QTemporaryDir dir;
    for (const char *d : c.dirs)
      ASSERT_TRUE(MakeDir(bytes(dir) + '/' + d));
    for (const char *f : c.files)
      ASSERT_TRUE(MakeFile(bytes(dir) + '/' + f));
    EXPECT_EQ(HasSubfolder(bytes(dir), c.includeHidden), c.expected) << c.what;
    // The one-argument form is expected to agree with FindSubfolders in the cases that include
    // hidden folders.
    if (c.includeHidden) {
      EXPECT_EQ(HasSubfolder(bytes(dir)), !FindSubfolders(bytes(dir)).empty()) << c.what;
    }
  }
  QTemporaryDir dir;
  ASSERT_EQ(::symlink("/", (bytes(dir) + "/root").constData()), 0);
  EXPECT_TRUE(HasSubfolder(bytes(dir))) << "a link to a folder is a folder";
}

TEST(ShellNamespace, DesktopHoldsHomeMyComputerTrashThenTheDesktopFolders) {
  QTemporaryDir home;
  ScopedEnv env;
  env.set("HOME", bytes(home));
  {
    // With no Desktop folder under HOME, only the three fixed items appear and the desktop item
    // has an empty path.
    const std::vector<ShellItem> noDesktop = Children(DesktopItem());
    EXPECT_EQ(names(noDesktop), (QStringList{"Home", "My Computer", "Trash"}));
    EXPECT_TRUE(DesktopItem().path.isEmpty());
  }
  ASSERT_TRUE(MakeDir(bytes(home) + "/Desktop"));
  for (const char *d : {"zeta", "Alpha", "mid"})
    ASSERT_TRUE(MakeDir(bytes(home) + "/Desktop/" + d));
  const ShellItem desktop = DesktopItem();
  EXPECT_EQ(desktop.path, bytes(home) + "/Desktop");
  const std::vector<ShellItem> children = Children(desktop);
  // The fixed items come first in this order, followed by the Desktop subfolders sorted
  // case-insensitively: Alpha, mid, zeta.
  EXPECT_EQ(names(children), (QStringList{"Home", "My Computer", "Trash", "Alpha", "mid", "zeta"}));
  EXPECT_EQ(children[0].path, bytes(home));
  // Home cannot be renamed, but an ordinary Desktop folder can.
  EXPECT_FALSE(children[0].Has(saCanRename));
  EXPECT_EQ(children[1].kind, ShellKind::MyComputer);
  EXPECT_EQ(children[2].kind, ShellKind::Trash);
  EXPECT_TRUE(children[3].Has(saCanRename));
}

TEST(ShellNamespace, MyComputerListsTheDrivesRootFirst) {
  QStringList drives;
  // The drive list is the reference, in the same order as the items, with the root first.
  tarnwick::settings::ListLogicalDrives(drives);
  const std::vector<ShellItem> items = Children(MyComputerItem());
  ASSERT_EQ(items.size(), size_t(drives.size()));
  EXPECT_EQ(items[0].displayName, QStringLiteral("Filesystem root (/)"));
  for (size_t i = 0; i < items.size(); ++i) {
    // Drop the trailing separator except on a single character: "/mnt/data/" becomes "/mnt/data",
    // while "/" stays "/".
    const QString mount = drives[int(i)].size() > 1 ? drives[int(i)].chopped(1) : drives[int(i)];
    EXPECT_EQ(QFile::decodeName(items[i].path), mount);
    EXPECT_TRUE(items[i].displayName.endsWith(QStringLiteral(" (%1)").arg(mount)))
        << items[i].displayName.toStdString();
    EXPECT_TRUE(items[i].Has(saDriveRoot));
    EXPECT_FALSE(items[i].Has(saCanRename));
  }
}

TEST(ShellNamespace, ResolvePathWalksFromMyComputerThroughTheDriveToTheDeepestFolder) {
  QTemporaryDir dir;
  const QByteArray p = bytes(dir);
  ASSERT_TRUE(MakeDir(p + "/a") && MakeDir(p + "/a/b") && MakeFile(p + "/a/file"));
  struct Case {
    QByteArray path;
    std::optional<QByteArray> last; // nullopt: no chain at all
  };
  // The chain ends at the deepest existing folder, so a missing tail or a file ends at p/a.
  // Doubled slashes, "." and a trailing slash are normalised, while "..", a relative path, an
  // empty path and an embedded NUL, here the 6 bytes "/tmp", 0, "x", give no chain.
  const Case cases[] = {
      {"/", QByteArray("/")},
      {p + "/a/b", p + "/a/b"},
      {p + "//a/./b/", p + "/a/b"},
      {p + "/a/missing/deeper", p + "/a"},
      {p + "/a/file", p + "/a"},
      {"relative/path", std::nullopt},
      {"", std::nullopt},
      {p + "/a/../a", std::nullopt},
      {QByteArray("/tmp\0x", 6), std::nullopt},
  };
  for (const Case &c : cases) {
    const auto chain = ResolvePath(c.path, DesktopItem());
    ASSERT_EQ(chain.has_value(), c.last.has_value()) << c.path.constData();
    if (!chain)
      continue;
    // A chain always starts at My Computer and then a drive root; for "/" those two can be the
    // whole chain.
    ASSERT_GE(chain->size(), size_t(2)) << c.path.constData();
    EXPECT_EQ(chain->front().kind, ShellKind::MyComputer);
    EXPECT_TRUE((*chain)[1].Has(saDriveRoot));
    EXPECT_EQ(chain->back().path, *c.last) << c.path.constData();
  }
  // Below a folder root the chain is relative to it; outside it there is none.
  const auto inside = ResolvePath(p + "/a/b", *FileSystemItem(p));
  ASSERT_TRUE(inside);
  ASSERT_EQ(inside->size(), size_t(2));
  EXPECT_EQ((*inside)[0].path, p + "/a");
  EXPECT_FALSE(ResolvePath("/usr", *FileSystemItem(p)));
  EXPECT_TRUE(ResolvePath(p, *FileSystemItem(p))->empty());
}

TEST(ShellNamespace, RenameNeverReplacesAndRefusesBadNames) {
  QTemporaryDir dir;
  const QByteArray p = bytes(dir);
  ASSERT_TRUE(MakeDir(p + "/src") && MakeFile(p + "/src/inner", "keep"));
  ASSERT_TRUE(MakeFile(p + "/file", "existing"));
  ASSERT_TRUE(MakeDir(p + "/emptydir"));
  const ShellItem src = *FileSystemItem(p + "/src");
  // Two names already exist: a file and an empty folder. rename(2) would replace the empty folder
  // when the source is a folder, but the rename must still be refused. The other names are empty,
  // dot names, a slash and an embedded NUL.
  const QByteArray refused[] = {"file", "emptydir", "", ".", "..", "a/b", QByteArray("a\0b", 3)};
  for (const QByteArray &name : refused) {
    ShellItem renamed;
    QString error;
    EXPECT_FALSE(RenameItem(src, name, renamed, error)) << name.constData();
    EXPECT_FALSE(error.isEmpty());
  }
  // After every refusal nothing has changed: the file keeps its content, the empty folder is still
  // empty and src still holds its file.
  EXPECT_EQ(ReadFile(QFile::decodeName(p + "/file")), QByteArray("existing"));
  EXPECT_TRUE(IsDir(p + "/emptydir"));
  EXPECT_EQ(FindSubfolders(p + "/emptydir").size(), size_t(0));
  EXPECT_EQ(ReadFile(QFile::decodeName(p + "/src/inner")), QByteArray("keep"));

  ShellItem renamed;
  QString error;
  // Renaming to a non-UTF-8 name and back shows that names are handled as bytes in both
  // directions.
  ASSERT_TRUE(RenameItem(src, "caf\xe9", renamed, error)) << error.toStdString();
  EXPECT_EQ(renamed.path, p + "/caf\xe9");
  EXPECT_TRUE(IsDir(p + "/caf\xe9"));
  EXPECT_FALSE(Exists(p + "/src"));
  ShellItem back;
  ASSERT_TRUE(RenameItem(renamed, "plain", back, error)) << error.toStdString();
  EXPECT_TRUE(IsDir(p + "/plain"));
  EXPECT_FALSE(Exists(p + "/caf\xe9"));
}

TEST(ShellNamespace, CreateFolderMakesOneFolderAndRefusesPaths) {
  QTemporaryDir dir;
  const QByteArray p = bytes(dir);
  ASSERT_TRUE(MakeDir(p + "/a"));
  QString error;
  EXPECT_TRUE(CreateFolder(p, "new", error));
  EXPECT_TRUE(IsDir(p + "/new"));
  // Creating the same name again fails, and "a/b" fails even though a exists, so only a single
  // name component is accepted.
  EXPECT_FALSE(CreateFolder(p, "new", error));
  EXPECT_FALSE(CreateFolder(p, "a/b", error));
  EXPECT_FALSE(Exists(p + "/a/b"));
  EXPECT_FALSE(CreateFolder(p, "..", error));
}

TEST(ShellNamespace, TrashEntriesNameWhatTrashCliTrashed) {
  QTemporaryDir data, files;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", bytes(data));
  const QByteArray odd = bytes(files) + "/50% off & more.txt";
  ASSERT_TRUE(MakeFile(odd, "x"));
  // trash-put runs with the redirected XDG_DATA_HOME; if it cannot run, the test is skipped rather
  // than failed.
  if (!RunTool(QStringLiteral("trash-put"), {QFile::decodeName(odd)}, nullptr,
           {QStringLiteral("XDG_DATA_HOME=") + data.path()}))
    GTEST_SKIP() << "trash-put is not available";
  ASSERT_FALSE(Exists(odd));
  const std::vector<ShellItem> entries = TrashEntries();
  // The display name is the original base name with "%" and "&" intact, however the trash stores
  // the path.
  EXPECT_EQ(names(entries), QStringList{QStringLiteral("50% off & more.txt")});
  ASSERT_FALSE(entries.empty());
  // A trash entry has no path; later tests find its files through trashName and TrashOriginalPath.
  EXPECT_TRUE(entries[0].path.isEmpty());
}

namespace {

// A private trash (XDG_DATA_HOME and HOME) and a work folder for one test.
class TrashTest : public ::testing::Test {
protected:
  // Both variables are redirected so that the tool trashes into the private folder whichever one
  // it reads.
  void SetUp() override {
    env.set("HOME", bytes(home));
    env.set("XDG_DATA_HOME", data());
  }
  // The data folder sits inside the temporary home, so the trash goes away with it.
  QByteArray data() const { return bytes(home) + "/data"; }
  QString dataHome() const { return QFile::decodeName(data()); }
  QByteArray w() const { return bytes(work); }
  // Trashes `path` with an outside tool; the entry the trash then lists for it.
  std::optional<ShellItem> trash(const QByteArray &path) {
    // Gives nullopt if the tool failed or the item is still in place. The entry is matched by its
    // recorded original path, since the display name alone can repeat.
    if (!TrashWithTool(path, dataHome()) || Exists(path))
      return std::nullopt;
    for (const ShellItem &e : TrashEntries())
      if (TrashOriginalPath(e) == path)
        return e;
    return std::nullopt;
  }
  QTemporaryDir home, work;
  ScopedEnv env;
};

} // namespace

TEST_F(TrashTest, RestoreMovesItemsBackToWhereTheyWere) {
  struct Case {
    QByteArray relative;
    bool folder;
    bool removeParent; // the folder it came from is gone meanwhile
  };
  // "sub/inner.txt" has its parent removed after trashing, so restore has to recreate the missing
  // folder.
  const Case cases[] = {
      {"plain.txt", false, false},
      {"50% off & more.txt", false, false},
      {"sub/inner.txt", false, true},
      {"a folder", true, false},
  };
  for (const Case &c : cases) {
    const QByteArray path = w() + '/' + c.relative;
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(ParentFolderOf(path))));
    if (c.folder)
      ASSERT_TRUE(MakeDir(path) && MakeFile(path + "/inside", "in"));
    else
      ASSERT_TRUE(MakeFile(path, "content of " + c.relative));
    const std::optional<ShellItem> entry = trash(path);
    // GTEST_SKIP returns from the test, so a tool that cannot trash here ends the whole loop.
    if (!entry)
      GTEST_SKIP() << "neither gio trash nor trash-put could trash into a private folder";
    EXPECT_EQ(entry->displayName, QFile::decodeName(c.relative.mid(c.relative.lastIndexOf('/') + 1)));
    if (c.removeParent)
      ASSERT_EQ(::rmdir(ParentFolderOf(path).constData()), 0);

    QString error;
    EXPECT_TRUE(RestoreFromTrash(*entry, error)) << c.relative.constData() << ": " << error.toStdString();
    if (c.folder)
      EXPECT_EQ(ReadAll(path + "/inside"), "in");
    else
      EXPECT_EQ(ReadAll(path), "content of " + c.relative);
    EXPECT_TRUE(TrashEntries().empty()) << c.relative.constData();
    // Restore also removes the entry's info file, named trashName plus ".trashinfo".
    EXPECT_FALSE(Exists(data() + "/Trash/info/" + entry->trashName + ".trashinfo"));
    // When the outside tool can list the trash, it must agree that the item is gone.
    if (const std::optional<QByteArray> listed = TrashListed(dataHome()))
      EXPECT_FALSE(listed->contains(path)) << listed->constData();
  }
}

TEST_F(TrashTest, RestoreNeverReplacesAnExistingItem) {
  const QByteArray path = w() + "/report.txt";
  ASSERT_TRUE(MakeFile(path, "trashed"));
  const std::optional<ShellItem> entry = trash(path);
  if (!entry)
    GTEST_SKIP() << "neither gio trash nor trash-put could trash into a private folder";
  // A new file at the original path must block the restore.
  ASSERT_TRUE(MakeFile(path, "newer"));

  QString error;
  // The refusal names the path and leaves the newer file, the trashed copy and its entry
  // untouched.
  EXPECT_FALSE(RestoreFromTrash(*entry, error));
  EXPECT_TRUE(error.contains(QFile::decodeName(path))) << error.toStdString();
  EXPECT_EQ(ReadAll(path), "newer");
  ASSERT_EQ(TrashEntries().size(), 1u);
  EXPECT_EQ(ReadAll(data() + "/Trash/files/" + entry->trashName), "trashed");
  if (const std::optional<QByteArray> listed = TrashListed(dataHome()))
    EXPECT_TRUE(listed->contains(path)) << listed->constData();

  // Once the newer file is out of the way the item comes back.
  ASSERT_EQ(::unlink(path.constData()), 0);
  // The same entry still works after the refused attempt.
  EXPECT_TRUE(RestoreFromTrash(*entry, error)) << error.toStdString();
  EXPECT_EQ(ReadAll(path), "trashed");
}

TEST_F(TrashTest, EmptyTrashDeletesEveryItem) {
  ASSERT_TRUE(MakeFile(w() + "/one.txt", "1") && MakeDir(w() + "/two") && MakeFile(w() + "/two/three", "3"));
  // Skips if either item cannot be trashed.
  for (const char *name : {"/one.txt", "/two"})
    if (!trash(w() + name))
      GTEST_SKIP() << "neither gio trash nor trash-put could trash into a private folder";
  ASSERT_EQ(TrashEntries().size(), 2u);

  QString error;
  EXPECT_TRUE(EmptyTrash(error)) << error.toStdString();
  EXPECT_TRUE(TrashEntries().empty());
  // Both trash subfolders must be left empty.
  for (const char *sub : {"/Trash/files", "/Trash/info"})
    EXPECT_TRUE(QDir(QFile::decodeName(data() + sub)).isEmpty()) << sub;
  if (const std::optional<QByteArray> listed = TrashListed(dataHome())) {
    EXPECT_FALSE(listed->contains(w() + "/one.txt")) << listed->constData();
    EXPECT_FALSE(listed->contains(w() + "/two")) << listed->constData();
  }
  // An empty or missing trash empties without complaint.
  EXPECT_TRUE(EmptyTrash(error));
  EXPECT_EQ(RemoveTree(data() + "/Trash"), 0);
  EXPECT_TRUE(EmptyTrash(error));
}
