// The main window's file commands on real folders, checked with diff, find and xclip.

#include "MainFormTestSupport.h"
#include "TestSupport.h"
#include "app/MainForm.h"
#include "explorer/FileListView.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/FileClipboard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <glib.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using app::TMainForm;
using explorer::TMessageKind;

namespace {

// Gives each test a throwaway HOME with src (a.txt, b.bin, sub/c) and dst (old.txt). Members are
// built in declaration order, so oldHome reads the caller's HOME before the constructor body
// replaces it.
struct Fixture {
  // Becomes HOME for the test. Every path the tests check is built under it by dir().
  QTemporaryDir home;
  test::ScopedHive hive;
  QByteArray oldHome = qgetenv("HOME");
  Fixture() {
    // HOME is switched before any form exists, so the form sees this folder as its home from the
    // start.
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char *d : {"src", "src/sub", "dst"})
      QDir(home.path()).mkpath(QLatin1String(d));
    test::WriteFile(dir("src/a.txt"), "alpha");
    // 70000 bytes gives the copy, move and "never replaced" checks a file whose size is easy to
    // tell apart from the short text files.
    test::WriteFile(dir("src/b.bin"), QByteArray(70000, 'b'));
    test::WriteFile(dir("src/sub/c"), "gamma");
    test::WriteFile(dir("dst/old.txt"), "kept");
    ::chmod(QFile::encodeName(dir("src/b.bin")).constData(), 0640);
    // GLib keeps the first HOME it saw, and the trash looks at it: it must exist.
    QDir().mkpath(QFile::decodeName(g_get_home_dir()));
  }
  // Restores the caller's HOME so the next test starts from the same environment.
  ~Fixture() { qputenv("HOME", oldHome); }
  // Joins a name relative to the temporary home, for example dir("src/a.txt") gives
  // "<home>/src/a.txt".
  QString dir(const char *name) const { return home.path() + QLatin1Char('/') + QLatin1String(name); }
};

// Every question answered, every message kept.
struct Prompts {
  // Every text passed to the message callback, in order. Several tests expect it to stay empty, or
  // to hold exactly one entry.
  QStringList messages;
  // Every confirmation question asked, in order, so a test can check the wording of the last one.
  QStringList questions;
  // The answer each confirm call returns. Tests flip it to false to check that No leaves the file
  // in place.
  bool yes = true;
  // Replaces the form's prompt callbacks with recorders. The lambdas capture this, so the Prompts
  // object must stay alive as long as the form can still prompt.
  void install(TMainForm &form) {
    explorer::TFileOpPrompts &p = form.FileOpPrompts();
    p.confirm = [this](const QString &text) {
      questions << text;
      return yes;
    };
    p.message = [this](TMessageKind, const QString &text) { messages << text; };
    // Always agrees to a permanent delete, so no dialog can block a test.
    p.deleteForGood = [](const QByteArray &, const QString &) { return true; };
    // A name conflict is always answered with Skip, so an existing target is never overwritten
    // during a paste.
    p.conflict = [](const QByteArray &, const QByteArray &) { return explorer::TConflictChoice::Skip; };
  }
};

const auto listAndWait = test::ListAndWait;

// Row index of a listed name in the first panel's list model.
int rowOf(TMainForm &form, const char *name) { return form.List(0)->Model()->RowOfName(name); }

// Selects the named rows in the first panel, then sends a list click so the form updates its
// buttons and status just as it would for a user click.
void selectNames(TMainForm &form, std::initializer_list<const char *> names) {
  QList<int> rows;
  for (const char *n : names)
    rows << rowOf(form, n);
  form.List(0)->SelectRows(rows);
  form.lClick(form.List(0));
}

// Names, modes, sizes and modification times (of files; a folder's own time follows its
// entries) of the test folders, by find.
QByteArray Snapshot(const QString &root) {
  // The root goes in as $1 and "sh" as $0, so a path with spaces is never spliced into the script
  // text. Folders print only path, mode and type, while other entries also print size and
  // modification time. The output is sorted so two snapshots compare byte for byte.
  const test::ProcessResult r = test::RunProgram(
      QStringLiteral("sh"),
      {QStringLiteral("-c"),
       QStringLiteral("cd \"$1\" && find src dst \\( -type d -printf '%p %m %y\\n' \\) -o -printf '%p %m %s %T@ %y\\n' | sort"),
       QStringLiteral("sh"), root});
  return r.out;
}

// `diff -r` exits with 0 only when both files, or both trees, match in content.
bool SameTree(const QString &a, const QString &b) {
  return test::RunProgram(QStringLiteral("diff"), {QStringLiteral("-r"), a, b}).exitCode == 0;
}

const auto Names = test::ListedNames;

} // namespace

// Copy followed by paste must reproduce the files exactly, including mode and modification time.
// Undo must then bring the whole tree back to its snapshot and reset the Undo caption.
TEST(FileOps, CopyPasteAndUndoRestoreTheTreeExactly) {
  Fixture f;
  TMainForm form;
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("src")));
  const QByteArray before = Snapshot(f.home.path());
  // Command 22 is checked here as Copy: it enables Paste and leaves no cut pending.
  selectNames(form, {"a.txt", "b.bin"});
  ASSERT_TRUE(form.Button(QStringLiteral("btnCopy"))->isEnabled());
  form.MenuItemClick(22);
  EXPECT_TRUE(form.Button(QStringLiteral("btnPaste"))->isEnabled());
  EXPECT_FALSE(form.CutPending());
  ASSERT_TRUE(listAndWait(form, f.dir("dst")));
  // Command 23 is the paste into the folder now listed.
  form.MenuItemClick(23);
  EXPECT_TRUE(SameTree(f.dir("src/a.txt"), f.dir("dst/a.txt")));
  EXPECT_TRUE(SameTree(f.dir("src/b.bin"), f.dir("dst/b.bin")));
  EXPECT_EQ(QFileInfo(f.dir("dst/b.bin")).permissions(), QFileInfo(f.dir("src/b.bin")).permissions());
  EXPECT_EQ(QFileInfo(f.dir("dst/b.bin")).lastModified(), QFileInfo(f.dir("src/b.bin")).lastModified());
  EXPECT_EQ(Names(form), (QStringList{"a.txt", "b.bin", "old.txt"})) << "the pasted rows are added";
  EXPECT_TRUE(form.Button(QStringLiteral("btnUndo"))->isEnabled());
  // Once an action can be undone, the Undo menu text carries the action's name, followed by
  // padding spaces and the shortcut.
  EXPECT_EQ(form.Command(21)->text(), QStringLiteral("&Undo Copy") + QString(18, QLatin1Char(' ')) + QStringLiteral("Ctrl+Z"));
  EXPECT_EQ(form.Button(QStringLiteral("btnUndo"))->toolTip(), QStringLiteral("Undo Copy"));

  // Command 21 is Undo. After it runs, no pasted file may remain and the dst listing must drop the
  // pasted rows.
  form.MenuItemClick(21);
  EXPECT_EQ(Snapshot(f.home.path()), before);
  EXPECT_EQ(Names(form), QStringList{"old.txt"});
  EXPECT_FALSE(form.Button(QStringLiteral("btnUndo"))->isEnabled());
  // With nothing left to undo, the caption goes back to the bare "&Undo" with its own padding.
  EXPECT_EQ(form.Command(21)->text(), QStringLiteral("&Undo") + QString(27, QLatin1Char(' ')) + QStringLiteral("Ctrl+Z"));
  EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
}

// Pasting into the source folder must pick a free name. The first paste makes "Copy of a.txt" and
// the second "Copy (2) of a.txt". Undo then removes only the most recent copy.
TEST(FileOps, PasteIntoTheSameFolderMakesCopyOfAndUndoKeepsTheOriginal) {
  Fixture f;
  TMainForm form;
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("src")));
  const QByteArray before = Snapshot(f.home.path());
  selectNames(form, {"a.txt"});
  form.MenuItemClick(22);
  form.MenuItemClick(23);
  form.MenuItemClick(23);
  EXPECT_EQ(test::ReadFile(f.dir("src/Copy of a.txt")), "alpha");
  EXPECT_EQ(test::ReadFile(f.dir("src/Copy (2) of a.txt")), "alpha");
  form.MenuItemClick(21); // only the last paste is undone
  EXPECT_FALSE(QFileInfo::exists(f.dir("src/Copy (2) of a.txt")));
  ASSERT_TRUE(QFileInfo::exists(f.dir("src/Copy of a.txt")));
  // The first copy is removed by hand, since undo handles only the last paste. The snapshot then
  // has to match the original tree.
  QFile::remove(f.dir("src/Copy of a.txt"));
  EXPECT_EQ(Snapshot(f.home.path()), before) << "the original stays";
  EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
}

// With no row selected, Copy puts the listed folder itself on the clipboard. Pasting it into that
// same folder must be refused with a single message and no change on disk.
TEST(FileOps, CopyWithNothingSelectedCannotPasteAFolderIntoItself) {
  Fixture f;
  TMainForm form;
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("src")));
  const QByteArray before = Snapshot(f.home.path());
  form.List(0)->SelectRows({});
  form.MenuItemClick(22);
  EXPECT_EQ(form.FileClipboard(), QList<QByteArray>{QFile::encodeName(f.dir("src"))});
  form.MenuItemClick(23); // src into src: refused
  EXPECT_EQ(Snapshot(f.home.path()), before);
  ASSERT_EQ(prompts.messages.size(), 1);
  EXPECT_TRUE(prompts.messages.first().contains(QStringLiteral("itself")));
}

// Cut publishes the file in both the GNOME and the KDE clipboard formats. The paste that follows
// moves the file and ends the pending cut, and Undo moves it back with its time and mode intact.
TEST(FileOps, CutPasteAndUndoMoveBackWithTimesAndModes) {
  Fixture f;
  TMainForm form;
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("src")));
  const QByteArray before = Snapshot(f.home.path());
  selectNames(form, {"b.bin"});
  form.MenuItemClick(27);
  EXPECT_TRUE(form.CutPending());
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  // GNOME format: the first line is the operation ("cut" or "copy"), followed by one file URI per
  // line.
  EXPECT_EQ(data->data(QLatin1String(explorer::kGnomeCopiedFormat)),
            "cut\n" + explorer::FileUri(QFile::encodeName(f.dir("src/b.bin"))));
  // The KDE cut marker is the single byte "1".
  EXPECT_EQ(data->data(QLatin1String(explorer::kKdeCutFormat)), "1");
  ASSERT_TRUE(listAndWait(form, f.dir("dst")));
  form.MenuItemClick(23);
  EXPECT_FALSE(QFileInfo::exists(f.dir("src/b.bin")));
  EXPECT_TRUE(QFileInfo::exists(f.dir("dst/b.bin")));
  EXPECT_FALSE(form.CutPending());
  // After a cut has been pasted, Paste turns off, because the source file no longer exists.
  EXPECT_FALSE(form.Button(QStringLiteral("btnPaste"))->isEnabled());
  EXPECT_EQ(form.Command(21)->text(), QStringLiteral("&Undo Move") + QString(17, QLatin1Char(' ')) + QStringLiteral("Ctrl+Z"));
  form.MenuItemClick(21);
  EXPECT_EQ(Snapshot(f.home.path()), before);
}

// Renames a row in place twice. The first attempt types an existing name and must be refused,
// leaving b.bin whole and Undo off. The second attempt succeeds, and Undo reverses it.
TEST(FileOps, ARowRenameIsUndoneAndNeverReplaces) {
  Fixture f;
  TMainForm form;
  form.FormShow();
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("src")));
  const QByteArray before = Snapshot(f.home.path());
  explorer::TFileListView *list = form.List(0);
  struct Case {
    const char *typed;
    bool renamed;
  } cases[] = {{"b.bin", false}, {"renamed.txt", true}};
  for (const Case &c : cases) {
    selectNames(form, {"a.txt"});
    // Command 33 opens an in-place editor on the selected row, and the test finds it among the
    // viewport's QLineEdit children.
    form.MenuItemClick(33);
    auto editors = list->CurrentView()->viewport()->findChildren<QLineEdit *>();
    ASSERT_EQ(editors.size(), 1);
    editors.first()->setText(QLatin1String(c.typed));
    // The refusal opens a modal box whose own event loop would block the key press below. This
    // timer closes that box after 100 ms. The successful case shows no box, so the timer then
    // finds nothing to close.
    QTimer::singleShot(100, [] { // the refusal's message box
      if (QWidget *box = QApplication::activeModalWidget())
        box->close();
    });
    QTest::keyClick(editors.first(), Qt::Key_Return);
    // Gives the commit and any follow-up events a moment to run before the file system is checked.
    QTest::qWait(20);
    EXPECT_EQ(QFileInfo::exists(f.dir("src/renamed.txt")), c.renamed) << c.typed;
    EXPECT_EQ(test::ReadFile(f.dir("src/b.bin")).size(), 70000) << "never replaced";
    EXPECT_EQ(form.Button(QStringLiteral("btnUndo"))->isEnabled(), c.renamed) << c.typed;
  }
  EXPECT_EQ(form.Command(21)->text(), QStringLiteral("&Undo Rename") + QString(13, QLatin1Char(' ')) + QStringLiteral("Ctrl+Z"));
  form.MenuItemClick(21);
  EXPECT_EQ(Snapshot(f.home.path()), before);
  // After the undo, the list row is named a.txt again.
  EXPECT_TRUE(Names(form).contains(QStringLiteral("a.txt"))) << "the row follows";
}

// With File 1 to File 3 already present, New File must create an empty "File 4" and open a rename
// editor on it. Once File 5 to File 100 exist as well, the command fails and reports one message.
TEST(FileOps, NewFileTakesTheFirstFreeNumberAndStartsItsRename) {
  Fixture f;
  for (const char *n : {"dst/File 1", "dst/File 2", "dst/File 3"})
    test::WriteFile(f.dir(n), "");
  TMainForm form;
  form.FormShow();
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("dst")));
  // Command 311 is New File, checked through the file it creates.
  form.MenuItemClick(311);
  EXPECT_TRUE(QFileInfo(f.dir("dst/File 4")).isFile());
  EXPECT_EQ(QFileInfo(f.dir("dst/File 4")).size(), 0);
  const auto editors = form.List(0)->CurrentView()->viewport()->findChildren<QLineEdit *>();
  ASSERT_EQ(editors.size(), 1);
  EXPECT_EQ(editors.first()->text(), QStringLiteral("File 4"));
  for (int i = 5; i <= 100; ++i)
    test::WriteFile(f.dir("dst/File ") + QString::number(i), "");
  // Takes focus away from the still-open rename editor before the second New File command.
  editors.first()->clearFocus();
  form.MenuItemClick(311);
  EXPECT_EQ(prompts.messages, QStringList{"Unable to create new file!"});
}

// Command 312 makes "New Folder" and selects it in the tree. A second run from dst gets "New
// Folder 1". Command 32 deletes only after the user confirms, and the root folder never reaches
// that question.
TEST(FileOps, NewFolderAndDeleteToTheTrashAfterAsking) {
  Fixture f;
  TMainForm form;
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("dst")));
  form.MenuItemClick(312);
  EXPECT_TRUE(QFileInfo(f.dir("dst/New Folder")).isDir());
  EXPECT_EQ(form.Tree(0)->Selection(), f.dir("dst/New Folder"));
  // The new folder is selected in the tree, so dst is selected again to make the second folder a
  // sibling of the first.
  form.Tree(0)->SetSelection(f.dir("dst"));
  form.MenuItemClick(312);
  EXPECT_TRUE(QFileInfo(f.dir("dst/New Folder 1")).isDir());

  ASSERT_TRUE(listAndWait(form, f.dir("src")));
  selectNames(form, {"a.txt"});
  prompts.yes = false;
  // The prompt answers No, so the command must leave the file in place.
  form.MenuItemClick(32);
  EXPECT_TRUE(QFileInfo::exists(f.dir("src/a.txt"))) << "No keeps the file";
  prompts.yes = true;
  form.MenuItemClick(32);
  EXPECT_FALSE(QFileInfo::exists(f.dir("src/a.txt")));
  EXPECT_EQ(prompts.questions.last(), QStringLiteral("Are you sure you want to send \"a.txt\" to the Trash?"));
  EXPECT_FALSE(Names(form).contains(QStringLiteral("a.txt")));
  // The root of a file system is never deleted.
  form.Tree(0)->SetSelection(QStringLiteral("/"));
  // The number of questions so far. If it grows, the form asked about deleting "/".
  const int asked = int(prompts.questions.size());
  form.DeleteClick();
  EXPECT_EQ(prompts.questions.size(), asked);
}

// A shortcut is a symbolic link named "Shortcut to <name>" that holds the absolute target path. An
// existing file with that name is left untouched. Command 26 pastes the copied file as a link into
// dst.
TEST(FileOps, ShortcutsAreLinksAndAnExistingNameIsLeftAlone) {
  Fixture f;
  test::WriteFile(f.dir("src/Shortcut to b.bin"), "mine");
  TMainForm form;
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("src")));
  selectNames(form, {"a.txt", "b.bin"});
  form.MenuItemClick(35);
  EXPECT_EQ(QFileInfo(f.dir("src/Shortcut to a.txt")).symLinkTarget(), f.dir("src/a.txt"));
  EXPECT_EQ(test::ReadFile(f.dir("src/Shortcut to b.bin")), "mine");
  selectNames(form, {"a.txt"});
  form.MenuItemClick(22);
  ASSERT_TRUE(listAndWait(form, f.dir("dst")));
  form.MenuItemClick(26);
  EXPECT_EQ(QFileInfo(f.dir("dst/Shortcut to a.txt")).symLinkTarget(), f.dir("src/a.txt"));
  EXPECT_TRUE(Names(form).contains(QStringLiteral("Shortcut to a.txt")));
}

// The clipboard and drag formats are filled in by hand, the way another program would fill them,
// to check that paste and drop both copy into our folders and leave the sources in place.
TEST(FileOps, FilesOfAnotherProgramPasteAndDropIntoOurFolders) {
  Fixture f;
  TMainForm form;
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("dst")));
  // Another file manager copied a file (GNOME format only).
  auto *data = new QMimeData;
  data->setData(QLatin1String(explorer::kGnomeCopiedFormat), "copy\n" + explorer::FileUri(QFile::encodeName(f.dir("src/a.txt"))));
  QGuiApplication::clipboard()->setMimeData(data);
  // Paste turns on from the foreign clipboard content alone, without a copy inside the form.
  EXPECT_TRUE(form.Button(QStringLiteral("btnPaste"))->isEnabled());
  form.MenuItemClick(23);
  EXPECT_EQ(test::ReadFile(f.dir("dst/a.txt")), "alpha");
  EXPECT_TRUE(QFileInfo::exists(f.dir("src/a.txt")));

  // A drop from another program onto a tree node, offering copy only, after the question.
  QMimeData dropped;
  dropped.setData(QLatin1String(explorer::kUriListFormat), explorer::EncodeUriList({QFile::encodeName(f.dir("src/b.bin"))}));
  // Drops onto the tree's current node, which is dst after the listing above.
  QTreeWidgetItem *node = form.Tree(0)->currentItem();
  const QPoint at = form.Tree(0)->visualItemRect(node).center();
  QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.Tree(0)->viewport(), &enter);
  // The drag is accepted on entry, otherwise the drop would never be delivered.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.Tree(0)->viewport(), &drop);
  // The drop's question and copy may finish after sendEvent returns, so the test waits briefly
  // before checking.
  QTest::qWait(50);
  ASSERT_FALSE(prompts.questions.isEmpty());
  EXPECT_EQ(prompts.questions.last(), QStringLiteral("Drop to folder: \"") + f.dir("dst") + QStringLiteral("\"?"));
  EXPECT_TRUE(SameTree(f.dir("src/b.bin"), f.dir("dst/b.bin")));
  EXPECT_TRUE(QFileInfo::exists(f.dir("src/b.bin"))) << "copy only was offered";
}

TEST(FileOps, CopyPathAsTextPutsTheFolderOnTheClipboard) {
  Fixture f;
  TMainForm form;
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("src")));
  // The path is copied with a trailing slash, and the confirmation message separates the label
  // from the path with two "\r" characters.
  form.NamedAction(QStringLiteral("CopyPathasText1"))->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), f.dir("src") + QLatin1Char('/'));
  EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Current dir path is copied to clipboard.\r\r") + f.dir("src/")});
}

// Under X: xclip reads our copied files, and a GNOME list put there by xclip pastes.
TEST(FileOps, XclipSeesOurFilesAndGivesUsItsOwn) {
  // The outer run starts this same test binary under xvfb-run with the marker variable set and a
  // real X platform, and only checks that the inner run passed. The inner run, below, does the
  // actual clipboard work against xclip.
  if (qEnvironmentVariableIsEmpty("TARNWICK_XCLIP_INNER")) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
      GTEST_SKIP() << "xvfb-run or xclip is not installed";
    QProcessEnvironment env;
    env.insert(QStringLiteral("TARNWICK_XCLIP_INNER"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const test::ProcessResult r = test::RunProgram(
        xvfb, {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
               QStringLiteral("--gtest_filter=FileOps.XclipSeesOurFilesAndGivesUsItsOwn")},
        env);
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.constData();
    return;
  }
  Fixture f;
  TMainForm form;
  form.FormShow();
  Prompts prompts;
  prompts.install(form);
  ASSERT_TRUE(listAndWait(form, f.dir("src")));
  selectNames(form, {"a.txt", "b.bin"});
  form.MenuItemClick(22);
  // Asks xclip to print the clipboard as text/uri-list.
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                        QStringLiteral("text/uri-list"), QStringLiteral("-o")});
  // Waits in short slices and handles events between them, so xclip is not left waiting until the
  // full process timeout.
  while (!xclip.waitForFinished(20)) // the clipboard is served by our event loop
    QCoreApplication::processEvents();
  const QList<QByteArray> read = explorer::DecodeUriList(xclip.readAllStandardOutput());
  EXPECT_EQ(read, (QList<QByteArray>{QFile::encodeName(f.dir("src/a.txt")), QFile::encodeName(f.dir("src/b.bin"))}));

  // xclip owns the clipboard with a GNOME list; we paste it.
  QProcess put;
  // In input mode xclip takes ownership of the clipboard with the given format and text.
  put.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                      QLatin1String(explorer::kGnomeCopiedFormat), QStringLiteral("-i")});
  put.write("copy\n" + explorer::FileUri(QFile::encodeName(f.dir("src/sub/c"))));
  put.closeWriteChannel();
  // The parent xclip process exits once it has read its input, while a background copy keeps
  // serving the clipboard.
  ASSERT_TRUE(put.waitForFinished(10000));
  // Gives the form time to notice that the clipboard has a new owner.
  QTest::qWait(300);
  ASSERT_TRUE(listAndWait(form, f.dir("dst")));
  QElapsedTimer t;
  t.start();
  // Polls for up to 5 seconds until the foreign content turns Paste on, then pastes into dst.
  while (!form.Button(QStringLiteral("btnPaste"))->isEnabled() && t.elapsed() < 5000)
    QTest::qWait(50);
  form.MenuItemClick(23);
  EXPECT_EQ(test::ReadFile(f.dir("dst/c")), "gamma");
}
