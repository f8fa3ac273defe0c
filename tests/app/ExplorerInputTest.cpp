// The explorer driven as a user drives it: mouse clicks on tree nodes and list rows at their
// rectangles, keys sent to the focused widget, and the dialogs answered by clicking them.

#include "MainFormTestSupport.h"
#include "TestSupport.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "explorer/FileListView.h"
#include "explorer/FileOperationDialogs.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/FileListModel.h"
#include "previews/PreviewWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

using namespace tarnwick;
using app::TMainForm;

namespace {

// Builds on MainFormHome, whose home and dir are used here. It makes top with subfolders alpha and
// beta, plus an empty other, and puts one file each in top, alpha and beta. Information prompts
// are collected in informed instead of being shown.
struct Fixture : test::MainFormHome {
  QStringList informed;
  Fixture() {
    for (const char *d : {"top/alpha", "top/beta", "other"})
      QDir(home.path()).mkpath(QLatin1String(d));
    test::WriteFile(dir("top/in-top.txt"), "t");
    test::WriteFile(dir("top/alpha/in-alpha.txt"), "a");
    test::WriteFile(dir("top/beta/in-beta.txt"), "b");
    QDir().mkpath(QFile::decodeName(g_get_home_dir())); // GLib's trash looks at the first HOME
    previews::PreviewPrompts().Information = [this](QWidget *, const QString &text) { informed << text; };
  }
};

// Answers every file-operation question with yes; the conflict question is left to the box.
void AnswerYes(TMainForm &form) {
  // The prompts are replaced on this form's own table, so other forms keep theirs. message
  // swallows every notice.
  explorer::TFileOpPrompts &p = form.FileOpPrompts();
  p.confirm = [](const QString &) { return true; };
  p.deleteForGood = [](const QByteArray &, const QString &) { return true; };
  p.message = [](explorer::TMessageKind, const QString &) {};
}

// Polls done every 20 ms while processing events, for up to ms milliseconds. done() is evaluated
// once more after the loop, so a condition met right at the deadline still counts.
bool WaitFor(const std::function<bool()> &done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms)
    QTest::qWait(20);
  return done();
}

// The list's current view is the widget that receives the simulated key presses.
QWidget *FocusedView(TMainForm &form) { return form.List(0)->CurrentView(); }

// Returns the title of the widget in the active MDI subwindow, or an empty string when no
// subwindow is active.
QString ActiveCaption(TMainForm &form) {
  QMdiSubWindow *sub = form.MdiArea()->activeSubWindow();
  return sub && sub->widget() ? sub->widget()->windowTitle() : QString();
}

} // namespace

// For each of alpha and beta the tree is first set back to top, so the click on the child is a
// real change of selection. The spy is created before the click.
TEST(ExplorerInput, AClickOnATreeNodeListsThatNodesFolder) {
  Fixture f;
  TMainForm form;
  form.FormShow();
  ASSERT_TRUE(test::ListAndWait(form, f.dir("top")));
  explorer::TSystemTreeView *tree = form.Tree(0);
  for (const char *name : {"alpha", "beta"}) {
    tree->SetSelection(f.dir("top")); // back to the parent, then a click on the child
    QTest::qWait(50);
    QTreeWidgetItem *node = test::ChildNode(tree, QLatin1String(name));
    ASSERT_NE(node, nullptr) << name;
    QSignalSpy listed(form.List(0), &explorer::TFileListView::listingFinished);
    test::ClickNode(tree, node);
    // listed.count() > 0 covers a listing that finished before wait() could start.
    ASSERT_TRUE(listed.count() > 0 || listed.wait(5000));
    QTest::qWait(50);
    const QString folder = f.dir("top/") + QLatin1String(name);
    // The model's folder, the form's current folder and the window title must all follow the
    // clicked node. The folders carry a trailing slash; the title does not.
    EXPECT_EQ(QFile::decodeName(form.List(0)->Model()->Folder()), folder + QLatin1Char('/')) << name;
    EXPECT_EQ(test::ListedNames(form), QStringList{QStringLiteral("in-") + QLatin1String(name) + QStringLiteral(".txt")});
    EXPECT_EQ(form.CurrentFolder(), folder + QLatin1Char('/')) << "New and Paste go where the list shows";
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwick - ") + folder);
  }
  // A right click lists the node it hits too (its menu is closed unanswered).
  tree->SetSelection(f.dir("top"));
  QTest::qWait(50);
  QTreeWidgetItem *alpha = test::ChildNode(tree, QStringLiteral("alpha"));
  ASSERT_NE(alpha, nullptr);
  // The right click opens a context menu that runs its own loop. The single-shot timer closes
  // whatever popup is active after 300 ms so the test can go on.
  QTimer::singleShot(300, [] {
    if (QWidget *menu = QApplication::activePopupWidget())
      menu->close();
  });
  QSignalSpy listed(form.List(0), &explorer::TFileListView::listingFinished);
  // The point is 24 pixels right of the row's top-left corner, at half the row's height.
  const QPoint at = tree->visualItemRect(alpha).topLeft() + QPoint(24, tree->visualItemRect(alpha).height() / 2);
  QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
  // A context-menu event is sent explicitly between the press and the release.
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &menuEvent);
  QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
  ASSERT_TRUE(listed.count() > 0 || listed.wait(5000));
  QTest::qWait(50);
  EXPECT_EQ(test::ListedNames(form), QStringList{"in-alpha.txt"});
}

// Copying in-top.txt from other into top, where a file of that name exists, must raise the Confirm
// Replace question.
TEST(ExplorerInput, TheReplaceQuestionTakesClicksWhileTheCopyWaits) {
  Fixture f;
  test::WriteFile(f.dir("other/in-top.txt"), "replacement");
  TMainForm form;
  form.FormShow();
  AnswerYes(form);
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  ASSERT_TRUE(test::ClickRow(form, QStringLiteral("in-top.txt")));
  QTest::keyClick(FocusedView(form), Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(test::ListAndWait(form, f.dir("top")));
  FocusedView(form)->setFocus();

  // Polled without blocking: the question runs its own event loop under whatever is running.
  bool blocked = true, progressOverQuestion = true, clicked = false;
  // A QPointer reads as null once the box is destroyed, so the poll never touches a deleted box.
  QPointer<QMessageBox> box;
  QElapsedTimer sinceShown;
  QTimer poll;
  // The checks run from a timer because the Ctrl+V below returns only when the copy ends. Timer
  // events are still delivered inside the nested event loops the copy and the question run.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!box) {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->windowTitle() == QLatin1String("Confirm Replace"))
          box = b;
      if (box)
        sinceShown.start();
      return;
    }
    // The checks wait 900 ms after the box is seen and run only once. clicked guards against a
    // second click while the box closes.
    if (clicked || sinceShown.elapsed() < 900) // past the moment the progress dialog shows itself
      return;
    // blocked stays true unless the question is the active modal widget; progressOverQuestion is
    // true if any visible progress dialog exists.
    blocked = QApplication::activeModalWidget() != box;
    progressOverQuestion = false;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (qobject_cast<QProgressDialog *>(w) && w->isVisible())
        progressOverQuestion = true;
    clicked = true;
    for (QAbstractButton *b : box->buttons())
      if (b->text() == QLatin1String("&Overwrite")) {
        QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
    // Rejecting when no Overwrite button is found still ends the copy, so the test fails on its
    // expectations instead of waiting for ever.
    box->reject();
  });
  poll.start(50);
  // The key click returns only after the copy, so every check below sees its outcome; the final
  // read confirms the overwrite.
  QTest::keyClick(FocusedView(form), Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(blocked) << "the question is the active modal window";
  EXPECT_FALSE(progressOverQuestion) << "no progress dialog stands over the question";
  EXPECT_EQ(test::ReadFile(f.dir("top/in-top.txt")), QByteArray("replacement"));
}

// Clicking a row opens a preview; the keyboard focus must stay inside the list.
TEST(ExplorerInput, KeysGoToTheListAfterAPreviewOpens) {
  Fixture f;
  test::WriteFile(f.dir("other/notes.txt"), "some text");
  test::WriteFile(f.dir("other/keep.txt"), "kept");
  TMainForm form;
  form.FormShow();
  AnswerYes(form);
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  ASSERT_TRUE(test::ClickRow(form, QStringLiteral("notes.txt")));
  ASSERT_TRUE(WaitFor([&] { return form.PreviewWindows().size() == 1; }));
  QTest::qWait(100);
  QWidget *focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(form.List(0)->isAncestorOf(focus)) << "focus went to " << focus->metaObject()->className();
  // Delete acts on the file, not on the preview's text.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  // The deleted file is gone and the other file is kept. No preview of notes.txt may be marked
  // modified, which would mean the key had edited its text.
  EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(f.dir("other/notes.txt")); }));
  EXPECT_EQ(test::ReadFile(f.dir("other/keep.txt")), QByteArray("kept"));
  for (previews::TPreviewWindow *w : form.PreviewWindows())
    EXPECT_FALSE(w->windowTitle().endsWith(QLatin1String("notes.txt")) && w->isWindowModified());
  // A click into a preview gives it the keyboard.
  ASSERT_TRUE(test::ClickRow(form, QStringLiteral("keep.txt")));
  ASSERT_TRUE(WaitFor([&] { return ActiveCaption(form) == f.dir("other/keep.txt"); }));
  // The click target is the child under the centre of the widget in the active subwindow.
  QWidget *preview = form.MdiArea()->activeSubWindow()->widget();
  QWidget *target = preview->childAt(preview->rect().center());
  ASSERT_NE(target, nullptr);
  QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
  EXPECT_TRUE(preview->isAncestorOf(QApplication::focusWidget()));
}

// The name ends in a byte that is not valid UTF-8, so the file is made with POSIX calls that take
// the bytes unchanged.
TEST(ExplorerInput, AFileWhoseNameIsNotUtf8IsPreviewed) {
  Fixture f;
  const QByteArray path = QFile::encodeName(f.dir("other")) + "/caf\xe9.txt";
  {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "bytes of the file", 17), 17);
    ::close(fd);
  }
  TMainForm form;
  form.FormShow();
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  ASSERT_EQ(form.List(0)->Model()->rowCount(), 1);
  QAbstractItemView *view = form.List(0)->CurrentView();
  // A single click on the only row must open a preview whose file reads back the same bytes, with
  // no information prompt.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  ASSERT_TRUE(WaitFor([&] { return form.PreviewWindows().size() == 1; })) << "a preview opens";
  const QString opened = form.PreviewWindows().first()->windowTitle();
  EXPECT_EQ(test::ReadFile(opened), QByteArray("bytes of the file")) << opened.toStdString();
  EXPECT_TRUE(f.informed.isEmpty());
  ::unlink(path.constData());
}

// touch creates the file from outside the program. The folder watcher must list it within 8
// seconds.
TEST(ExplorerInput, AFileMadeElsewhereAppearsUnselectedAndOpensNothing) {
  Fixture f;
  TMainForm form;
  form.FormShow();
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  QProcess::execute(QStringLiteral("touch"), {f.dir("other/new.txt")});
  EXPECT_TRUE(WaitFor([&] { return test::ListedNames(form) == QStringList{"new.txt"}; }, 8000));
  // The extra wait gives any delayed selection or preview time to appear before asserting that
  // none did.
  QTest::qWait(300);
  EXPECT_EQ(form.List(0)->SelectedCount(), 0);
  EXPECT_TRUE(form.PreviewWindows().isEmpty()) << "nothing opens by itself";
  EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral("1 file(s)"));
}

// Three files are clicked in turn, and at least two previews must exist before the history box is
// used.
TEST(ExplorerInput, TheHistoryBoxBringsTheChosenWindowToTheFront) {
  Fixture f;
  test::WriteFile(f.dir("other/first.txt"), "1");
  test::WriteFile(f.dir("other/second.bin"), "2");
  test::WriteFile(f.dir("other/third.txt"), "3");
  TMainForm form;
  form.FormShow();
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  for (const char *name : {"first.txt", "second.bin", "third.txt"})
    ASSERT_TRUE(test::ClickRow(form, QLatin1String(name)));
  ASSERT_TRUE(WaitFor([&] { return form.PreviewWindows().size() >= 2; }));
  const QString chosen = f.dir("other/second.bin");
  QComboBox *box = form.FileComboBox();
  // The row index is found before the popup opens. The click lands on that row's rectangle in the
  // popup view, and the window with that caption must become active within 2 seconds.
  const int index = box->findText(chosen);
  ASSERT_GE(index, 0);
  box->showPopup();
  QAbstractItemView *popup = box->view();
  ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); }));
  QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(popup->model()->index(index, 0)).center());
  EXPECT_TRUE(WaitFor([&] { return ActiveCaption(form) == chosen; }, 2000)) << ActiveCaption(form).toStdString();
}

TEST(ExplorerInput, StatusTextsFollowTheRows) {
  Fixture f;
  test::WriteFile(f.dir("other/a.txt"), "aaaa");
  test::WriteFile(f.dir("other/b.txt"), "bbbbbbbbbbbbbb");
  test::WriteFile(f.dir("top/alpha/keep.txt"), "fourteen bytes");
  TMainForm form;
  form.FormShow();
  AnswerYes(form);
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  // Copy two files into a folder of two rows, then undo: the text follows the two rows left.
  form.List(0)->SelectRows({0, 1});
  QTest::keyClick(FocusedView(form), Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(test::ListAndWait(form, f.dir("top/alpha")));
  FocusedView(form)->setFocus();
  QTest::keyClick(FocusedView(form), Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(form.List(0)->Model()->rowCount(), 4);
  QTest::keyClick(FocusedView(form), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return form.List(0)->Model()->rowCount() == 2; }));
  QTest::qWait(50);
  EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral("2 file(s)"));

  // Delete the selected row: nothing is selected, so no selection size stays behind.
  ASSERT_TRUE(test::ClickRow(form, QStringLiteral("keep.txt")));
  // keep.txt holds 14 bytes ("fourteen bytes"), so "(14 Bytes)" in the second panel after the
  // delete would be a leftover selection size.
  EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral("1 file(s) selected"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  ASSERT_TRUE(WaitFor([&] { return form.List(0)->Model()->rowCount() == 1; }));
  QTest::qWait(50);
  EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral("1 file(s)"));
  EXPECT_FALSE(form.StatusPanel(1)->text().contains(QLatin1String("(14 Bytes)"))) << "the deleted row's size is gone";
}

TEST(ExplorerInput, PanelsAndPreviewWindowsStayOnScreen) {
  Fixture f;
  for (const char *name : {"one.txt", "two.bin", "three.txt"})
    test::WriteFile(f.dir("other/") + QLatin1String(name), "x");
  TMainForm form;
  // The form is sized both before and after FormShow, so it is 1100 by 700 once shown.
  form.resize(1100, 700);
  form.FormShow();
  form.resize(1100, 700);
  QTest::qWait(50);
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  if (!form.Command(65)->isChecked())
    form.MenuItemClick(65); // several windows at once
  for (const char *name : {"one.txt", "two.bin", "three.txt"})
    ASSERT_TRUE(test::ClickRow(form, QLatin1String(name)));
  ASSERT_TRUE(WaitFor([&] { return form.PreviewWindows().size() == 3; }));
  QMdiArea *mdi = form.MdiArea();
  const QRect area = mdi->viewport()->rect();
  // Every subwindow must lie wholly inside the MDI viewport.
  for (QMdiSubWindow *sub : mdi->subWindowList())
    EXPECT_TRUE(area.contains(sub->geometry())) << "a new window keeps its close button on screen";
  form.MenuItemClick(2); // Window > Tile
  QTest::qWait(50);
  QRect covered;
  for (QMdiSubWindow *sub : mdi->subWindowList()) {
    EXPECT_TRUE(mdi->viewport()->rect().contains(sub->geometry())) << "tiled inside the area";
    // The union of the tiled geometries must equal the viewport exactly, so tiling leaves no gap.
    covered |= sub->geometry();
  }
  EXPECT_EQ(covered, mdi->viewport()->rect());

  // F8 twice gives the explorer back the width the user gave it.
  auto *splitter = form.findChild<QSplitter *>(QStringLiteral("Splitter1"));
  ASSERT_NE(splitter, nullptr);
  // The explorer side is set to 520 pixels. The first F8 must widen it, and the second must
  // restore exactly these sizes.
  splitter->setSizes({520, splitter->width() - 520});
  const QList<int> before = splitter->sizes();
  form.List(0)->CurrentView()->setFocus();
  QTest::keyClick(form.List(0)->CurrentView(), Qt::Key_F8);
  EXPECT_GT(splitter->sizes().value(0), before.value(0));
  QTest::keyClick(form.List(0)->CurrentView(), Qt::Key_F8);
  EXPECT_EQ(splitter->sizes(), before);

  // The double panel opens with room for its rows.
  form.MenuItemClick(15);
  QTest::qWait(50);
  auto *panels = form.findChild<QSplitter *>(QStringLiteral("Splitter4"));
  ASSERT_NE(panels, nullptr);
  // The second pane of Splitter4 must get at least 150 pixels.
  EXPECT_GE(panels->sizes().value(1), 150);

  // A long size text is shown whole.
  form.List(0)->setFocus();
  // The big file appears after relisting through top and back to other. Its size must show with
  // thousands separators, and the panel must be wide enough for the whole text.
  test::WriteFile(f.dir("other/big.bin"), QByteArray(52571405, 'b'));
  QProcess::execute(QStringLiteral("true"), {});
  ASSERT_TRUE(test::ListAndWait(form, f.dir("top")));
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  ASSERT_TRUE(test::ClickRow(form, QStringLiteral("big.bin")));
  QLabel *sizePanel = form.StatusPanel(1);
  ASSERT_TRUE(sizePanel->text().contains(QLatin1String("52,571,405 Bytes)"))) << sizePanel->text().toStdString();
  QTest::qWait(50);
  EXPECT_GE(sizePanel->contentsRect().width(), sizePanel->fontMetrics().horizontalAdvance(sizePanel->text()));
}

// The test is skipped when no edit-cut icon can be found even with the icon theme fallback.
TEST(ExplorerInput, ToolBarIconsCaptionAndTheBackButtonsBody) {
  Fixture f;
  app::UseIconThemeFallback();
  if (QIcon::fromTheme(QStringLiteral("edit-cut")).isNull())
    GTEST_SKIP() << "no freedesktop icon theme is installed";
  TMainForm form;
  form.FormShow();
  EXPECT_EQ(form.Button(QStringLiteral("btnCut"))->icon().name(), QStringLiteral("edit-cut"));
  EXPECT_EQ(form.Button(QStringLiteral("btnCopy"))->icon().name(), QStringLiteral("edit-copy"));
  EXPECT_EQ(form.Button(QStringLiteral("btnBack"))->icon().name(), QStringLiteral("go-previous"));

  ASSERT_TRUE(test::ListAndWait(form, f.dir("top")));
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  QToolButton *back = form.Button(QStringLiteral("btnBack"));
  ASSERT_TRUE(back->isEnabled());
  QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(6, back->height() / 2)); // the body, not the arrow
  QTest::qWait(50);
  // Going Back after top then other must return the tree selection to top.
  EXPECT_EQ(form.Tree(0)->Selection(), f.dir("top"));
}

// The trash node is found among the root's children by its ShellKind. After F5 the current item
// must still be the trash, and the status panel must count objects.
TEST(ExplorerInput, RefreshOnTheTrashKeepsItSelected) {
  Fixture f;
  TMainForm form;
  form.FormShow();
  explorer::TSystemTreeView *tree = form.Tree(0);
  QTreeWidgetItem *root = tree->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  QTreeWidgetItem *trash = nullptr;
  for (int i = 0; i < root->childCount(); ++i)
    if (const explorer::ShellItem *item = tree->ItemOfNode(root->child(i)); item && item->kind == explorer::ShellKind::Trash)
      trash = root->child(i);
  ASSERT_NE(trash, nullptr);
  tree->scrollToItem(trash);
  test::ClickNode(tree, trash);
  ASSERT_EQ(tree->currentItem(), trash);
  QTest::keyClick(tree, Qt::Key_F5);
  QTest::qWait(50);
  ASSERT_NE(tree->currentItem(), nullptr);
  EXPECT_EQ(tree->ItemOfNode(tree->currentItem())->kind, explorer::ShellKind::Trash);
  EXPECT_TRUE(form.StatusPanel(0)->text().endsWith(QLatin1String("object(s)"))) << form.StatusPanel(0)->text().toStdString();
}

// resize extends the new file without writing its contents. The hex window's size label must show
// the full byte count and be wide enough for its text.
TEST(ExplorerInput, TheHexWindowShowsTheWholeSizeOfABigFile) {
  Fixture f;
  const QString path = f.dir("other/big.img");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(209715200)); // sparse
  }
  TMainForm form;
  form.FormShow();
  form.OpenHexWindow(path);
  QTest::qWait(50);
  QLabel *size = nullptr;
  for (QLabel *label : form.PreviewWindows().value(0)->findChildren<QLabel *>())
    if (label->text().startsWith(QLatin1String("Size : ")))
      size = label;
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->text(), QStringLiteral("Size : 209715200"));
  EXPECT_GE(size->contentsRect().width(), size->fontMetrics().horizontalAdvance(size->text()));
}

TEST(ExplorerInput, CutRowsStayFadedUntilPasted) {
  Fixture f;
  test::WriteFile(f.dir("other/moved.txt"), "m");
  test::WriteFile(f.dir("other/stays.txt"), "s");
  TMainForm form;
  form.FormShow();
  AnswerYes(form);
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  const explorer::TFileListModel *model = form.List(0)->Model();
  ASSERT_TRUE(test::ClickRow(form, QStringLiteral("moved.txt")));
  QTest::keyClick(FocusedView(form), Qt::Key_X, Qt::ControlModifier);
  // Ctrl+X marks only the selected row as cut, and a following Ctrl+C clears the mark. Cutting
  // again and then listing top and other again must keep the mark.
  EXPECT_TRUE(model->IsCut(model->RowOfName("moved.txt")));
  EXPECT_FALSE(model->IsCut(model->RowOfName("stays.txt")));
  // Copy instead: no longer marked.
  QTest::keyClick(FocusedView(form), Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(model->IsCut(model->RowOfName("moved.txt")));
  QTest::keyClick(FocusedView(form), Qt::Key_X, Qt::ControlModifier);
  ASSERT_TRUE(test::ListAndWait(form, f.dir("top")));
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  EXPECT_TRUE(model->IsCut(model->RowOfName("moved.txt"))) << "the mark outlives a relisting";
  ASSERT_TRUE(test::ListAndWait(form, f.dir("top/beta")));
  FocusedView(form)->setFocus();
  QTest::keyClick(FocusedView(form), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(f.dir("top/beta/moved.txt")); }));
  // After the paste into beta the file has moved, and its row in the beta listing is not marked as
  // cut.
  EXPECT_FALSE(model->IsCut(model->RowOfName("moved.txt")));
}

// The test is skipped unless zip works and xdg-mime reports no default program for
// application/zip.
TEST(ExplorerInput, ADoubleClickOnAnArchiveNoProgramOpensShowsItInOurWindowOnly) {
  Fixture f;
  const QString archive = f.dir("other/pack.zip");
  if (QProcess::execute(QStringLiteral("zip"), {QStringLiteral("-jq"), archive, f.dir("top/in-top.txt")}) != 0)
    GTEST_SKIP() << "zip is not installed";
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/zip")});
  if (!query.waitForFinished() || !query.readAllStandardOutput().trimmed().isEmpty())
    GTEST_SKIP() << "a program is set for ZIP archives here";
  TMainForm form;
  form.FormShow();
  QStringList messages;
  // Messages are collected, so any notice raised while opening the archive appears in the failure
  // text.
  form.FileOpPrompts().message = [&messages](explorer::TMessageKind, const QString &text) { messages << text; };
  ASSERT_TRUE(test::ListAndWait(form, f.dir("other")));
  QAbstractItemView *view = form.List(0)->CurrentView();
  const QModelIndex row = view->model()->index(0, 0);
  // A single click, then a double click on the same row. Afterwards exactly one preview window
  // must exist, titled with the archive path, and no message may have appeared.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
  QTest::qWait(200);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
  ASSERT_EQ(form.PreviewWindows().size(), 1);
  EXPECT_EQ(form.PreviewWindows().first()->windowTitle(), archive);
}
