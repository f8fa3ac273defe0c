/*
 * Runs the copy, move, rename, trash and undo functions of the explorer core against real folders,
 * with command-line tools such as find, diff and trash-cli judging the result. Each test builds a
 * scratch tree under a temporary folder and runs one operation. It then compares snapshots or
 * contents from before and after. Conflict and delete prompts are answered by callback structs
 * built in helpers, so nobody has to respond. Tests that need a small or separate file system
 * mount a tmpfs for their scope, and they skip themselves when the process is not root.
 */
#include "ExplorerTestSupport.h"
#include "explorer/core/FileOperation.h"
#include "explorer/core/UndoRecord.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ex = tarnwick::explorer;
using namespace tarnwick::test;

namespace {

// The name holds one byte above 0x7F, which is not valid UTF-8 on its own, and a literal percent
// sequence; both must reach the disk and come back byte for byte.
const QByteArray kLatin1Name = "caf\xe9 %41.txt";

// Paths are kept as raw bytes throughout, so the temporary folder's path is encoded with the
// file-name encoding instead of being passed around as a QString.
QByteArray Bytes(const QTemporaryDir &dir) { return QFile::encodeName(dir.path()); }

// A tree with contents, odd names, a link, an old time and a private mode.
void MakeTree(const QByteArray &root) {
  // An ASSERT_* here returns only from MakeTree, so the calling test keeps running and a failed
  // setup shows up as later mismatches.
  ASSERT_TRUE(MakeDir(root));
  ASSERT_TRUE(MakeDir(root + "/sub dir"));
  ASSERT_TRUE(MakeFile(root + "/a.txt", "alpha"));
  ASSERT_TRUE(MakeFile(root + "/" + kLatin1Name, "latin"));
  // 3 << 20 is 3,145,728 bytes, which is more than the 1M tmpfs used in the full-volume test can
  // hold.
  ASSERT_TRUE(MakeFile(root + "/sub dir/big.bin", QByteArray(3 << 20, 'x')));
  // The link target is relative, so a copy that rewrote it would differ in the %l field of
  // Snapshot.
  ASSERT_EQ(::symlink("a.txt", (root + "/link").constData()), 0);
  // This non-default mode must be carried over by any copy or move.
  ASSERT_EQ(::chmod((root + "/a.txt").constData(), 0600), 0);
  // -h sets the link's own time instead of its target's, so the file and the link both carry an
  // old timestamp that a copy has to keep.
  ASSERT_TRUE(RunTool(QStringLiteral("touch"), {QStringLiteral("-h"), QStringLiteral("-d"), QStringLiteral("2001-02-03 04:05:06"),
                                                QFile::decodeName(root + "/a.txt"), QFile::decodeName(root + "/link")}));
}

// Names, types, modes, sizes, times and link targets of a tree, from find(1). Folder times
// change whenever an entry comes or goes, so they are left out unless asked for.
QByteArray Snapshot(const QByteArray &root, bool folderTimes = false) {
  // %T@ is the modification time in seconds with a fraction, so sub-second loss shows up; folder
  // lines carry it only when asked.
  const QString folderFormat = folderTimes ? QStringLiteral("%P d %m %T@\\n") : QStringLiteral("%P d %m\\n");
  QByteArray out;
  // Folders print path, type and mode; other entries also print size, time and link target (%l is
  // empty for non-links). %P makes paths relative, so trees under different roots compare equal.
  RunTool(QStringLiteral("find"), {QFile::decodeName(root), QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("("),
                                   QStringLiteral("-type"), QStringLiteral("d"), QStringLiteral("-printf"), folderFormat, QStringLiteral(")"),
                                   QStringLiteral("-o"), QStringLiteral("-printf"), QStringLiteral("%P %y %m %s %T@ %l\\n")},
          &out);
  // find lists entries in directory order, which can differ between two copies; sorting makes the
  // snapshot independent of that order.
  QList<QByteArray> lines = out.split('\n');
  std::sort(lines.begin(), lines.end());
  return lines.join('\n');
}

bool SameTree(const QByteArray &a, const QByteArray &b) {
  // -r compares recursively and --no-dereference compares links by their targets instead of
  // following them; a zero exit status means the trees match.
  return RunTool(QStringLiteral("diff"), {QStringLiteral("-r"), QStringLiteral("--no-dereference"), QFile::decodeName(a), QFile::decodeName(b)});
}

QByteArray Content(const QByteArray &path) {
  QFile f(QFile::decodeName(path));
  // A missing file reads as a marker that no test content equals, so its absence fails equality
  // checks visibly.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The conflict prompt always returns `choice` and, when `asked` is given, counts how often it was
// consulted.
ex::TFileOpCallbacks Answer(ex::TConflictChoice choice, int *asked = nullptr) {
  ex::TFileOpCallbacks cb;
  cb.askConflict = [choice, asked](const QByteArray &, const QByteArray &) {
    if (asked)
      ++*asked;
    return choice;
  };
  return cb;
}

// A tmpfs of `size` mounted for one scope (root only).
class TmpfsMount {
public:
  explicit TmpfsMount(const QByteArray &target, const QString &size) : m_target(target) {
    // Mounting is tried only as effective root and only after the mount point could be made;
    // otherwise mounted() stays false and the test skips.
    if (::geteuid() != 0 || !MakeDir(target))
      return;
    m_mounted = RunTool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=") + size, QStringLiteral("tmpfs"), QFile::decodeName(target)});
  }
  // The tests declare their QTemporaryDir before this object, so the unmount runs before the
  // folder is removed.
  ~TmpfsMount() {
    if (m_mounted)
      RunTool(QStringLiteral("umount"), {QFile::decodeName(m_target)});
  }
  bool mounted() const { return m_mounted; }

private:
  QByteArray m_target;
  bool m_mounted = false;
};

// The FIFO is reported as skipped, not failed, and nothing is created for it; once it is removed
// from the source, the rest of the tree must match exactly.
TEST(FileOperation, CopyKeepsContentsModesTimesLinksAndRawNames) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  MakeTree(root + "/src");
  ASSERT_EQ(::mkfifo((root + "/src/pipe").constData(), 0644), 0);
  ASSERT_TRUE(MakeDir(root + "/dest"));

  const ex::TFileOpResult r = ex::CopyItems({root + "/src"}, root + "/dest");
  EXPECT_FALSE(r.AnyFailed());
  // A single top-level source gives a single written entry, the folder itself, not one entry per
  // file inside it.
  ASSERT_EQ(r.written.size(), 1u);
  EXPECT_EQ(r.written[0].destination, root + "/dest/src");
  EXPECT_FALSE(Exists(root + "/dest/src/pipe"));
  const auto skipped = std::find_if(r.items.begin(), r.items.end(), [](const ex::TItemResult &i) { return i.outcome == ex::TItemOutcome::Skipped; });
  ASSERT_NE(skipped, r.items.end());
  EXPECT_EQ(skipped->source, root + "/src/pipe");
  // The source FIFO is removed so that diff and Snapshot see the same entries on both sides.
  ASSERT_EQ(::unlink((root + "/src/pipe").constData()), 0);
  EXPECT_TRUE(SameTree(root + "/src", root + "/dest/src"));
  // With folder times included, this also checks that folder modification times survive the copy.
  EXPECT_EQ(Snapshot(root + "/src", true), Snapshot(root + "/dest/src", true));
}

// Pasting into the item's own folder picks new names instead of overwriting, and the second paste
// of the same file gets the numbered form.
TEST(FileOperation, CopyOntoItselfGetsCopyOfNamesAndUndoTrashesOnlyThose) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  ASSERT_TRUE(MakeFile(root + "/x.txt", "x"));
  const QByteArray before = Snapshot(root);
  ex::TUndoRecord record;
  for (const char *expected : {"Copy of x.txt", "Copy (2) of x.txt"}) {
    // The destination is the source's own folder, written with a trailing slash.
    const ex::TFileOpResult r = ex::CopyItems({root + "/x.txt"}, root + "/");
    ASSERT_EQ(r.written.size(), 1u);
    EXPECT_EQ(r.written[0].destination, root + "/" + expected);
    EXPECT_EQ(Content(root + "/" + expected), "x");
    // Both pastes go into one record; the assertions after the loop show that the second replaces
    // the first.
    ASSERT_TRUE(ex::RecordTransfer(record, ex::TTransfer::Copy, r));
  }
  EXPECT_EQ(record.UndoKind, ex::ukCopy);
  const ex::TFileOpResult undo = ex::RunUndo(record);
  EXPECT_TRUE(undo.AllDone());
  EXPECT_EQ(record.UndoKind, ex::ukNothing);
  EXPECT_FALSE(Exists(root + "/Copy (2) of x.txt"));
  EXPECT_TRUE(Exists(root + "/Copy of x.txt")); // only the last paste is undone
  ASSERT_EQ(::unlink((root + "/Copy of x.txt").constData()), 0);
  EXPECT_EQ(Snapshot(root), before);
}

// For both copy and move, each conflict answer is checked for how often it was asked, what ends up
// in the destination, whether the batch aborted and how many items were written.
TEST(FileOperation, ConflictsAskAndNeverReplaceSilently) {
  struct Case {
    ex::TConflictChoice choice;
    QByteArray expectA, expectB;
    bool aborted;
    size_t written;
  } cases[] = {
      {ex::TConflictChoice::Skip, "old a", "old b", false, 0},
      {ex::TConflictChoice::SkipAll, "old a", "old b", false, 0},
      {ex::TConflictChoice::Overwrite, "new a", "new b", false, 2},
      {ex::TConflictChoice::Cancel, "old a", "old b", true, 0},
  };
  for (const ex::TTransfer kind : {ex::TTransfer::Copy, ex::TTransfer::Move}) {
    for (const Case &c : cases) {
      QTemporaryDir dir;
      const QByteArray root = Bytes(dir);
      ASSERT_TRUE(MakeDir(root + "/s") && MakeDir(root + "/d"));
      for (const char *n : {"a", "b"}) {
        ASSERT_TRUE(MakeFile(root + "/s/" + n, QByteArray("new ") + n));
        ASSERT_TRUE(MakeFile(root + "/d/" + n, QByteArray("old ") + n));
      }
      int asked = 0;
      const ex::TFileOpResult r = ex::TransferItems(kind, {root + "/s/a", root + "/s/b"}, root + "/d", Answer(c.choice, &asked));
      SCOPED_TRACE(int(c.choice));
      // Skip and Overwrite answer one item at a time, so both conflicts ask; SkipAll covers the
      // rest and Cancel stops the batch, so those ask once.
      const bool each = c.choice == ex::TConflictChoice::Overwrite || c.choice == ex::TConflictChoice::Skip;
      EXPECT_EQ(asked, each ? 2 : 1);
      EXPECT_EQ(Content(root + "/d/a"), c.expectA);
      EXPECT_EQ(Content(root + "/d/b"), c.expectB);
      EXPECT_EQ(r.aborted, c.aborted);
      EXPECT_EQ(r.written.size(), c.written);
      // A moved source disappears only when it was written; a copied source always stays.
      EXPECT_EQ(Exists(root + "/s/a"), kind == ex::TTransfer::Copy || c.written == 0);
    }
  }
}

TEST(FileOperation, RenameNoReplaceAndNameRules) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  ASSERT_TRUE(MakeFile(root + "/a", "a") && MakeFile(root + "/b", "b"));
  // RenameNoReplace returns an errno value, 0 on success, and refuses an existing target with
  // EEXIST, leaving both files as they were.
  EXPECT_EQ(ex::RenameNoReplace(root + "/a", root + "/b"), EEXIST);
  EXPECT_EQ(Content(root + "/a"), "a");
  EXPECT_EQ(Content(root + "/b"), "b");
  EXPECT_EQ(ex::RenameNoReplace(root + "/a", root + "/c"), 0);
  for (const char *bad : {"", ".", "..", "a/b"})
    EXPECT_FALSE(ex::IsValidFileName(bad)) << bad;
  // The length is passed explicitly so the embedded NUL is part of the name and does not end it.
  EXPECT_FALSE(ex::IsValidFileName(QByteArray("a\0b", 3)));
  // "\xff" is not UTF-8, yet it is accepted as a name.
  for (const char *good : {"...", "a b", "\xff", ".hidden"})
    EXPECT_TRUE(ex::IsValidFileName(good)) << good;
}

// Copying or moving a folder onto itself or into its own subfolder fails without writing anything,
// including when the target has a trailing slash.
TEST(FileOperation, FolderIntoItselfIsRefused) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  ASSERT_TRUE(MakeDir(root + "/f") && MakeDir(root + "/f/inner"));
  for (const ex::TTransfer kind : {ex::TTransfer::Copy, ex::TTransfer::Move})
    for (const QByteArray &into : {root + "/f", root + "/f/inner/"}) {
      const ex::TFileOpResult r = ex::TransferItems(kind, {root + "/f"}, into);
      EXPECT_TRUE(r.AnyFailed());
      EXPECT_TRUE(r.written.empty());
      EXPECT_FALSE(Exists(root + "/f/f") || Exists(root + "/f/inner/f"));
    }
}

TEST(FileOperation, MoveAndRenameUndoRestoreTheTree) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  MakeTree(root + "/src");
  ASSERT_TRUE(MakeDir(root + "/other"));
  const QByteArray before = Snapshot(root);
  ex::TUndoRecord record;
  const std::vector<QByteArray> items = {root + "/src/a.txt", root + "/src/" + kLatin1Name, root + "/src/sub dir"};
  // The move covers a file with a raw-byte name and a whole subfolder; undo must put the tree back
  // exactly as the snapshot recorded it.
  ASSERT_TRUE(ex::RecordTransfer(record, ex::TTransfer::Move, ex::MoveItems(items, root + "/other")));
  EXPECT_TRUE(Exists(root + "/other/sub dir/big.bin"));
  EXPECT_TRUE(ex::RunUndo(record).AllDone());
  EXPECT_EQ(Snapshot(root), before);

  ASSERT_EQ(ex::RenameNoReplace(root + "/src/a.txt", root + "/src/b.txt"), 0);
  // The record is filled by hand to describe the rename just done.
  record.UndoKind = ex::ukRename;
  record.UndoFrom = root + "/src/a.txt";
  record.UndoTo = root + "/src/b.txt";
  ASSERT_TRUE(MakeFile(root + "/src/a.txt", "squatter"));
  // Undo does not replace the file now holding the old name, and the record keeps ukRename so the
  // undo can be tried again.
  EXPECT_TRUE(ex::RunUndo(record).AnyFailed()); // the name is taken: nothing replaced
  EXPECT_EQ(Content(root + "/src/a.txt"), "squatter");
  EXPECT_EQ(record.UndoKind, ex::ukRename);
  ASSERT_EQ(::unlink((root + "/src/a.txt").constData()), 0);
  EXPECT_TRUE(ex::RunUndo(record).AllDone());
  EXPECT_EQ(Snapshot(root), before);
}

// The first progress report sets the cancel flag, so the copy stops early and must remove whatever
// it had started writing.
TEST(FileOperation, CancelLeavesSourcesAndNoPartialCopy) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  MakeTree(root + "/src");
  ASSERT_TRUE(MakeDir(root + "/dest"));
  const QByteArray before = Snapshot(root + "/src");
  std::atomic_bool cancel = false;
  ex::TFileOpCallbacks cb;
  cb.cancel = &cancel;
  // The operation reads the flag through cb.cancel, and this callback sets it from inside the
  // copy.
  cb.progress = [&](qint64, qint64, const QByteArray &) { cancel = true; };
  const ex::TFileOpResult r = ex::CopyItems({root + "/src"}, root + "/dest", cb);
  EXPECT_TRUE(r.aborted);
  EXPECT_TRUE(r.written.empty());
  EXPECT_EQ(Snapshot(root + "/src"), before);
  EXPECT_TRUE(FindSubfolders(root + "/dest").empty());
}

// The 1M tmpfs takes the small loose file but not the 3 MiB tree, so the first item moves and the
// second fails without losing its source or leaving a partial copy.
TEST(FileOperation, CrossFileSystemMoveOntoFullTmpfsKeepsEverySource) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  TmpfsMount small(root + "/small", QStringLiteral("1M"));
  if (!small.mounted())
    GTEST_SKIP() << "mounting a tmpfs needs root";
  MakeTree(root + "/src");
  ASSERT_TRUE(MakeFile(root + "/loose.txt", "loose"));
  const QByteArray before = Snapshot(root + "/src");
  const ex::TFileOpResult r = ex::MoveItems({root + "/loose.txt", root + "/src"}, root + "/small");
  EXPECT_TRUE(r.AnyFailed());
  EXPECT_EQ(Snapshot(root + "/src"), before);
  EXPECT_FALSE(Exists(root + "/loose.txt")); // the first item fitted and moved
  EXPECT_EQ(Content(root + "/small/loose.txt"), "loose");
  EXPECT_FALSE(Exists(root + "/small/src")); // no partial tree
  ASSERT_EQ(r.written.size(), 1u);
}

TEST(FileOperation, CrossFileSystemMoveAndUndoAreExact) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  TmpfsMount big(root + "/mnt", QStringLiteral("64M"));
  if (!big.mounted())
    GTEST_SKIP() << "mounting a tmpfs needs root";
  MakeTree(root + "/src");
  // cp -a makes a reference copy, which is compared with both the moved tree and the tree that
  // undo restores, folder times included.
  ASSERT_TRUE(RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), QFile::decodeName(root + "/src"), QFile::decodeName(root + "/ref")}));
  const QByteArray before = Snapshot(root + "/src");
  ex::TUndoRecord record;
  ASSERT_TRUE(ex::RecordTransfer(record, ex::TTransfer::Move, ex::MoveItems({root + "/src"}, root + "/mnt")));
  EXPECT_FALSE(Exists(root + "/src"));
  EXPECT_TRUE(SameTree(root + "/ref", root + "/mnt/src"));
  EXPECT_EQ(Snapshot(root + "/mnt/src", true), Snapshot(root + "/ref", true));
  EXPECT_TRUE(ex::RunUndo(record).AllDone());
  EXPECT_EQ(Snapshot(root + "/src"), before);
  EXPECT_TRUE(SameTree(root + "/ref", root + "/src"));
  // Undo brings the tree back across file systems and leaves no folder behind on the mount.
  EXPECT_TRUE(FindSubfolders(root + "/mnt").empty());
}

TEST(FileOperation, NoTrashVolumeAsksBeforeDeletingForGood) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  TmpfsMount mnt(root + "/mnt", QStringLiteral("1M"));
  if (!mnt.mounted())
    GTEST_SKIP() << "mounting a tmpfs needs root";
  // Each round asks once: declining keeps the file and counts as not done, while accepting deletes
  // it for good.
  for (const bool answer : {false, true}) {
    ASSERT_TRUE(MakeFile(root + "/mnt/f", "f"));
    int asked = 0;
    ex::TFileOpCallbacks cb;
    // The comma operator counts the prompt and then returns this round's answer.
    cb.askDeletePermanently = [&](const QByteArray &, const QString &) { return ++asked, answer; };
    const ex::TFileOpResult r = ex::TrashItems({root + "/mnt/f"}, cb);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Exists(root + "/mnt/f"), !answer);
    EXPECT_EQ(r.AllDone(), answer);
  }
}

// Trashed names with blanks, a percent sequence and a non-UTF-8 byte must appear in trash-list
// under their original paths and be restorable with trash-restore.
TEST(FileOperation, TrashCliSeesOriginalPathsAndRestores) {
  QTemporaryDir dir;
  const QByteArray root = Bytes(dir);
  // The tools get the same XDG_DATA_HOME as this process, so they look at the same trash.
  const QStringList env = {QStringLiteral("XDG_DATA_HOME=") + qEnvironmentVariable("XDG_DATA_HOME")};
  QByteArray list;
  // If trash-list cannot run, trash-cli is taken to be absent.
  if (!RunTool(QStringLiteral("trash-list"), {}, &list, env))
    GTEST_SKIP() << "trash-cli is not installed";
  const std::vector<QByteArray> names = {"plain.txt", "with blank.txt", "q%41.txt", "caf\xe9.txt"};
  std::vector<QByteArray> paths;
  for (const QByteArray &n : names) {
    paths.push_back(root + "/" + n);
    ASSERT_TRUE(MakeFile(paths.back(), n));
  }
  const ex::TFileOpResult r = ex::TrashItems(paths);
  ASSERT_TRUE(r.AllDone()) << (r.items.empty() ? QString() : r.items.front().message).toStdString();
  ASSERT_TRUE(RunTool(QStringLiteral("trash-list"), {}, &list, env));
  for (const QByteArray &p : paths) {
    EXPECT_FALSE(Exists(p));
    // A leading space and a trailing newline around the path make it match a whole listed path,
    // not a substring.
    EXPECT_TRUE(QString::fromUtf8(list).contains(QStringLiteral(" ") + QString::fromUtf8(p) + QStringLiteral("\n")))
        << p.toStdString() << "\n" << list.toStdString();
  }
  QProcess restore;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Each run answers 0 on stdin to restore one listed item under root, so one run per path
    // restores them all.
    restore.start(QStringLiteral("trash-restore"), {QFile::decodeName(root)});
    restore.write("0\n");
    restore.closeWriteChannel();
    ASSERT_TRUE(restore.waitForFinished(60000));
  }
  for (size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(Content(paths[i]), names[i]) << paths[i].toStdString();
}

} // namespace
