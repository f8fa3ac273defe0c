/*
 * Drives the main window through its settings, history, panels, menus and list views, on a
 * temporary HOME with folders a, b, c, d and a/inner and a fresh settings hive. Most tests build a
 * TMainForm in-process and check titles, tree selection, button states and stored values read back
 * with general(). Several tests close the window and build a second one to show that stored values
 * are read at the next start. Others start the built program as a separate process, either
 * offscreen or under xvfb-run, to check screenshots and the single-instance handoff.
 */
#include "MainFormTestSupport.h"
#include "TestSupport.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "app/core/OneInstance.h"
#include "explorer/SystemTreeView.h"
#include "settings/Registry.h"
#include "settings/Settings.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include "explorer/FileListView.h"
#include "explorer/ItemProp.h"

#include <QApplication>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace tarnwick;
using app::TMainForm;
using test::ScopedHive;

namespace {

// A home folder with a few subfolders, and a fresh settings hive.
struct Fixture {
  // Temporary folder used as HOME. The folders a, b, c, d and a/inner give the navigation tests
  // places to go.
  QTemporaryDir home;
  ScopedHive hive;
  // Captured before the constructor body changes HOME, so the destructor can put it back.
  QByteArray oldHome = qgetenv("HOME");
  Fixture() {
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char *d : {"a", "b", "c", "d", "a/inner"})
      QDir(home.path()).mkpath(QLatin1String(d));
  }
  ~Fixture() { qputenv("HOME", oldHome); }
  QString dir(const char *name) const { return home.path() + QLatin1Char('/') + QLatin1String(name); }
};

// Moves the first panel's tree to a folder the way a user selection would, which also feeds the
// Back history.
void select(TMainForm &form, const QString &path) { form.Tree(0)->SetSelection(path); }

// Reads one string value from the General settings key, which is where the form stores its layout
// and window values.
QString general(const char *name) {
  return settings::ReadString(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")),
                              QLatin1String(name));
}

} // namespace

// On a fresh hive, the General key appears only once the form has been constructed. At that point
// the tree selects the home folder, the title shows it, and the current folder carries a trailing
// slash.
TEST(MainForm, FirstRunWritesDefaultsAndListsTheHomeFolder) {
  Fixture f;
  ASSERT_FALSE(settings::KeyExists(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General"))));
  TMainForm form;
  EXPECT_TRUE(settings::KeyExists(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General"))));
  EXPECT_EQ(form.Settings().MaxPreview, 30);
  EXPECT_EQ(form.Tree(0)->Selection(), f.home.path());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwick - ") + f.home.path());
  EXPECT_EQ(form.CurrentFolder(), f.home.path() + QLatin1Char('/'));
  EXPECT_FALSE(form.DoublePanel());
  EXPECT_EQ(form.StatusPanel(0)->width() > 0, true);
}

TEST(MainForm, ToolBarButtonsInOrderWithTheirHints) {
  Fixture f;
  TMainForm form;
  // Only direct children of the toolbar are collected, and only those whose object name starts
  // with "btn". This keeps out separators and other helper widgets while keeping the on-screen
  // order.
  const QList<QToolButton *> buttons = form.findChild<QToolBar *>(QStringLiteral("ToolBar1"))->findChildren<QToolButton *>(
      QString(), Qt::FindDirectChildrenOnly);
  QStringList names;
  for (QToolButton *b : buttons)
    if (b->objectName().startsWith(QLatin1String("btn")))
      names << b->objectName();
  EXPECT_EQ(names, (QStringList{"btnBack", "btnForward", "btnUp", "btnCut", "btnCopy", "btnPaste", "btnUndo", "btnDelete",
                                "btnProperties", "btnLargeIcon", "btnSmallIcon", "btnListIcon", "btnDetailsIcon",
                                "btnMaximizeFileListView", "btnFullWindow", "btnPreview"}));
  EXPECT_EQ(form.Button(QStringLiteral("btnUp"))->toolTip(), QStringLiteral("Up"));
  EXPECT_EQ(form.Button(QStringLiteral("btnUp"))->statusTip(), QStringLiteral("Go one level up."));
  EXPECT_EQ(form.Button(QStringLiteral("btnPaste"))->statusTip(),
            QStringLiteral("Insert any item(s) currently in clipboard into the selected drive/folder."));
  EXPECT_TRUE(form.Button(QStringLiteral("btnListIcon"))->isChecked());
  EXPECT_FALSE(form.Button(QStringLiteral("btnBack"))->isEnabled());
}

// Back is kept newest first. Starting from home and visiting a, b and c gives Back = [b, a, home].
// Going back moves the current folder onto Forward, and choosing a folder yourself clears Forward.
TEST(MainForm, BackAndForwardFollowTheHistoryRules) {
  Fixture f;
  TMainForm form;
  select(form, f.dir("a"));
  select(form, f.dir("b"));
  select(form, f.dir("c"));
  EXPECT_EQ(form.History().Back(), (QStringList{f.dir("b"), f.dir("a"), f.home.path()}));
  EXPECT_TRUE(form.Button(QStringLiteral("btnBack"))->isEnabled());
  EXPECT_FALSE(form.Button(QStringLiteral("btnForward"))->isEnabled());

  form.MenuItemClick(42); // Back: to b; c goes to Forward
  EXPECT_EQ(form.Tree(0)->Selection(), f.dir("b"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwick - ") + f.dir("b"));
  EXPECT_EQ(form.History().Forward(), QStringList{f.dir("c")});
  EXPECT_EQ(form.History().Back(), (QStringList{f.dir("a"), f.home.path()}));

  // Entry 0 of the Back popup is a. Moving there pushes b onto the front of Forward, giving [b,
  // c].
  form.BackPopUpMenuClick(0); // to a; b on top of Forward
  EXPECT_EQ(form.History().Forward(), (QStringList{f.dir("b"), f.dir("c")}));
  form.MenuItemClick(43); // Forward: to b
  EXPECT_EQ(form.Tree(0)->Selection(), f.dir("b"));
  EXPECT_EQ(form.History().Forward(), QStringList{f.dir("c")});
  EXPECT_EQ(form.History().Back().first(), f.dir("a"));

  // Going back to b again from a: b already in Forward would be replaced, not doubled.
  form.BackPopUpMenuClick(0);
  form.ForwardPopUpMenuClick(0);
  EXPECT_EQ(form.History().Forward().count(f.dir("c")), 1);

  select(form, f.dir("d")); // a manual move empties Forward
  EXPECT_TRUE(form.History().Forward().isEmpty());
  EXPECT_FALSE(form.Button(QStringLiteral("btnForward"))->isEnabled());
}

// Creates n0 to n29 and visits them in that order. visited is filled by prepending, so visited[0]
// is n29, the current folder. Back then holds n28 down to n9, which are visited[1] to visited[20].
// Home and n0 to n8 are dropped.
TEST(MainForm, BackHoldsAtMostTwentyFoldersNewestFirst) {
  Fixture f;
  TMainForm form;
  QStringList visited;
  for (int i = 0; i < 30; ++i) {
    const QString d = f.home.path() + QStringLiteral("/n%1").arg(i);
    QDir().mkpath(d);
    visited.prepend(d);
  }
  // The tree node is refreshed so that it knows about the folders just created before they are
  // selected.
  form.Tree(0)->RefreshNode(form.Tree(0)->currentItem());
  for (auto it = visited.rbegin(); it != visited.rend(); ++it)
    select(form, *it);
  EXPECT_EQ(form.History().Back().size(), 20);
  EXPECT_EQ(form.History().Back().first(), visited[1]) << "the folder left last is on top";
  EXPECT_EQ(form.History().Back().last(), visited[20]) << "the oldest entries made room";
  // Closing stores the Back list, and the second form reads it back at start.
  form.close();
  // The Back history survives a restart in order.
  TMainForm again;
  EXPECT_EQ(again.History().Back(), form.History().Back());
}

TEST(MainForm, UpGoesToTheParentAndStopsAtTheFirstNode) {
  Fixture f;
  TMainForm form;
  select(form, f.dir("a/inner"));
  form.btnUpClick();
  EXPECT_EQ(form.Tree(0)->Selection(), f.dir("a"));
  EXPECT_TRUE(form.Button(QStringLiteral("btnUp"))->isEnabled());
  // Climb to the root node: Desktop, a virtual folder.
  for (int i = 0; i < 64 && form.Button(QStringLiteral("btnUp"))->isEnabled(); ++i)
    form.MenuItemClick(44);
  EXPECT_TRUE(form.Tree(0)->IsFirstNode(form.Tree(0)->currentItem()));
  EXPECT_FALSE(form.Button(QStringLiteral("btnUp"))->isEnabled());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwick"));
  // The top node has no folder path, so the title has no suffix and the current folder is empty.
  EXPECT_TRUE(form.CurrentFolder().isEmpty());
}

TEST(MainForm, CaptionOnAClickInATree) {
  Fixture f;
  TMainForm form;
  // Command 15 turns on the second panel, which makes Tree(1) exist.
  form.MenuItemClick(15);
  form.Tree(1)->SetSelection(f.dir("c"));
  // The click makes Tree(1) the active tree, and the title and current folder now follow it.
  form.tClick(form.Tree(1));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwick - ") + f.dir("c"));
  EXPECT_EQ(form.CurrentFolder(), f.dir("c") + QLatin1Char('/'));
  EXPECT_EQ(form.ActiveTree(), form.Tree(1));
}

TEST(MainForm, DoublePanelWithAHiddenStatusBarKeepsItHidden) {
  Fixture f;
  TMainForm form;
  form.FormShow();
  // Command 12 hides the status bar. Switching to two panels with command 15 must not show it
  // again, and command 14 goes back to one panel.
  form.MenuItemClick(12);
  ASSERT_TRUE(form.statusBar()->isHidden());
  form.MenuItemClick(15);
  EXPECT_TRUE(form.DoublePanel());
  EXPECT_TRUE(form.statusBar()->isHidden());
  EXPECT_EQ(form.Tree(1)->Selection(), f.home.path()) << "Panel2Dir is the home folder on the first run";
  form.MenuItemClick(14);
  EXPECT_FALSE(form.DoublePanel());
}

// Maximized is stored as true beforehand. Width, height and Maximized=0 are written only while
// Save Settings is checked and the window is not maximised. Closing a maximised window writes
// Maximized=1. The file box is 438 pixels narrower than the window at every size tested.
TEST(MainForm, GeometryIsStoredOnlyForANormalWindowWithSaveSettings) {
  Fixture f;
  settings::LoadSettings();
  settings::WriteBool(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")),
                      QStringLiteral("Maximized"), true, false);
  {
    TMainForm form;
    form.FormShow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.FileComboBox()->width(), form.width() - 438);
    form.NamedAction(QStringLiteral("mnuSaveSettings"))->setChecked(false);
    form.resize(700, 500);
    // Gives the resize handling time to store its values before they are read.
    QTest::qWait(600);
    // "560" is the width already stored, and it is unchanged because Save Settings is off.
    EXPECT_EQ(general("MainFormWidth"), QStringLiteral("560")) << "Save Settings unchecked stores nothing";
    form.NamedAction(QStringLiteral("mnuSaveSettings"))->setChecked(true);
    form.resize(720, 510);
    QTest::qWait(600);
    EXPECT_EQ(general("MainFormWidth"), QString::number(form.width()));
    EXPECT_EQ(general("MainFormHeight"), QString::number(form.height()));
    EXPECT_EQ(general("Maximized"), QStringLiteral("0"));
    EXPECT_EQ(form.FileComboBox()->width(), form.width() - 438);
    form.showMaximized();
    QTest::qWait(600);
    EXPECT_EQ(general("MainFormWidth"), QString::number(720)) << "a maximised window stores nothing";
    form.close();
  }
  EXPECT_EQ(general("Maximized"), QStringLiteral("1")) << "closing a maximised window with Save Settings";
}

// Even with Save Settings off, closing still writes the panel layout values, the DoublePanel flag
// and the first panel's folder with its trailing slash.
TEST(MainForm, ClosingWithoutSaveSettingsLeavesTheLayoutValues) {
  Fixture f;
  TMainForm form;
  form.FormShow();
  form.NamedAction(QStringLiteral("mnuSaveSettings"))->setChecked(false);
  form.MenuItemClick(15);
  select(form, f.dir("b"));
  form.close();
  EXPECT_EQ(general("Panel1"), QStringLiteral("356"));
  EXPECT_EQ(general("t1"), QStringLiteral("189"));
  EXPECT_EQ(general("DoublePanel"), QStringLiteral("1"));
  EXPECT_EQ(general("Panel1Dir"), f.dir("b") + QLatin1Char('/'));
}

// After UpdateMenuItems, the window commands stay off while no preview window exists. Up, Refresh
// and Back are on after one move, Forward is off, and the listed tool commands are always off.
TEST(MainForm, EnablingRules) {
  Fixture f;
  TMainForm form;
  select(form, f.dir("a"));
  form.UpdateMenuItems();
  // No preview window: the window commands are off.
  for (const char *name : {"mnuFileClose", "mnuFileCloseAll", "mnuWindowCascade", "mnuWindowTile", "mnuWindowMinimize",
                           "mnuWindowRestore", "mnuWindowArrange"})
    EXPECT_FALSE(form.NamedAction(QLatin1String(name))->isEnabled()) << name;
  EXPECT_TRUE(form.NamedAction(QStringLiteral("mnuGoUpOneLevel"))->isEnabled());
  EXPECT_TRUE(form.NamedAction(QStringLiteral("mnuRefresh"))->isEnabled());
  EXPECT_TRUE(form.NamedAction(QStringLiteral("mnuBack"))->isEnabled());
  EXPECT_FALSE(form.NamedAction(QStringLiteral("mnuForward"))->isEnabled());
  // Commands whose windows do not exist yet never come on.
  for (const char *name : {"mnuArchiveConverter", "mnuAbout", "mnuHexWindow"})
    EXPECT_FALSE(form.NamedAction(QLatin1String(name))->isEnabled()) << name;
  // At the root of a drive there is no item to cut or copy.
  select(form, QStringLiteral("/"));
  form.UpdateMenuItems();
  EXPECT_FALSE(form.Button(QStringLiteral("btnCopy"))->isEnabled());
}

// Command 60 and the btnPreview button stay in step whichever one is used. The tooltip names the
// state a click would switch to. The final checked state is stored on close and applied by the
// next form.
TEST(MainForm, PreviewToggleSwapsTheButtonHint) {
  Fixture f;
  TMainForm form;
  QToolButton *b = form.Button(QStringLiteral("btnPreview"));
  form.MenuItemClick(60);
  EXPECT_TRUE(form.Command(60)->isChecked());
  EXPECT_EQ(b->toolTip(), QStringLiteral("Preview OFF"));
  EXPECT_TRUE(b->isChecked());
  b->click();
  EXPECT_FALSE(form.Command(60)->isChecked());
  EXPECT_EQ(b->toolTip(), QStringLiteral("Preview ON"));
  EXPECT_FALSE(b->isChecked());
  form.MenuItemClick(60);
  form.close();
  // Stored NoPreview is applied at the next start.
  TMainForm again;
  EXPECT_TRUE(again.Command(60)->isChecked());
  EXPECT_EQ(again.Button(QStringLiteral("btnPreview"))->toolTip(), QStringLiteral("Preview OFF"));
}

// Panel1Dir is stored as a, yet the form lists d, the folder passed as the argument. A file
// argument instead lists the file's folder and opens the file in a maximised preview window titled
// with its path.
TEST(MainForm, AFolderArgumentIsListedAndPanel1DirIsNotRead) {
  Fixture f;
  settings::LoadSettings();
  settings::WriteString(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")),
                        QStringLiteral("Panel1Dir"), true, f.dir("a"));
  app::TStartOptions options{true, f.dir("d")};
  TMainForm form(options);
  form.OpenParameter(options.Parameter);
  EXPECT_EQ(form.Tree(0)->Selection(), f.dir("d"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwick - ") + f.dir("d"));
  // A file argument lists its folder.
  test::WriteFile(f.dir("b") + QStringLiteral("/x.txt"), "x");
  form.OpenParameter(f.dir("b") + QStringLiteral("/x.txt"));
  EXPECT_EQ(form.Tree(0)->Selection(), f.dir("b"));
  // ... and opens the file in its preview window, maximised.
  ASSERT_NE(form.MdiArea()->activeSubWindow(), nullptr);
  EXPECT_TRUE(form.MdiArea()->activeSubWindow()->isMaximized());
  EXPECT_EQ(form.MdiArea()->activeSubWindow()->widget()->windowTitle(), f.dir("b") + QStringLiteral("/x.txt"));
}

TEST(MainForm, ASecondCopyHandsItsFolderToTheFirst) {
  Fixture f;
  // A private runtime folder, so the guard and the second process meet there and not in the user's
  // real one.
  QTemporaryDir runtime;
  const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  settings::LoadSettings();
  settings::WriteBool(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")),
                      QStringLiteral("OneInstance"), true, true);
  TMainForm form;
  // This process becomes the first instance, and ConnectOneInstance passes any folder received
  // from a later copy to the form.
  app::TOneInstance guard(QStringLiteral("tarnwick"));
  ASSERT_TRUE(guard.TryBecomeFirst(QString()));
  app::ConnectOneInstance(guard, form);

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), f.hive.dir());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  env.insert(QStringLiteral("HOME"), f.home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  second.setProcessEnvironment(env);
  // The second copy runs with the same hive, HOME and runtime folder, and passes folder c. It must
  // exit normally with code 0, after which the first form shows c.
  second.start(test::BuiltProgram(QStringLiteral("src/app/tarnwick")), {f.dir("c")});
  QElapsedTimer timer;
  timer.start();
  // Waits up to 20 seconds for the second copy to finish, handling events meanwhile so the first
  // instance can receive the handoff.
  while (second.state() != QProcess::NotRunning && timer.elapsed() < 20000)
    QTest::qWait(20);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
  QTest::qWait(50);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwick - ") + f.dir("c"));
  // Puts the runtime folder back for later tests.
  qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST(MainForm, ScreenshotOptionSavesAPictureOfTheWindow) {
  Fixture f;
  const QString png = f.home.path() + QStringLiteral("/shot.png");
  QProcessEnvironment env;
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), f.home.path() + QStringLiteral("/.config"));
  env.insert(QStringLiteral("HOME"), f.home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Runs the built program offscreen with --screenshot, which must write the PNG and exit with
  // code 0.
  const test::ProcessResult r =
      test::RunProgram(test::BuiltProgram(QStringLiteral("src/app/tarnwick")), {QStringLiteral("--screenshot"), png, f.dir("a")}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  const QImage image(png);
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 400);
  // Not a blank picture: the menu bar text and the tree draw many colours.
  QSet<QRgb> colours;
  // Samples every third pixel in both directions. More than 20 distinct colours rules out an empty
  // or single-colour image.
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 20);
  // The defaults were written by that start.
  EXPECT_TRUE(QFileInfo::exists(f.home.path() + QStringLiteral("/.config/tarnwick/registry.json")));
}

// Move-to-tray is on by default, but the offscreen platform reports no tray. Minimising must
// therefore leave the window visible and keep the tray icon hidden.
TEST(MainForm, MinimisingWithoutATrayKeepsTheWindowReachable) {
  Fixture f;
  TMainForm form;
  ASSERT_TRUE(form.Settings().MoveIconToSystemTray);
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has no tray";
  form.FormShow();
  form.showMinimized();
  QTest::qWait(50);
  EXPECT_TRUE(form.isVisible()) << "hidden to a tray that does not exist, the window would be lost";
  EXPECT_FALSE(form.TrayIcon()->isVisible());
  // The tray menu names the Part's entries; tools whose windows are missing are disabled.
  QStringList entries;
  // Collects the tray menu entries, skipping separators, in menu order.
  for (QAction *a : form.TrayIcon()->contextMenu()->actions())
    if (!a->isSeparator())
      entries << a->text();
  EXPECT_EQ(entries, (QStringList{"Restore", "Close", "Find Files", "Search Text", "Replace Text", "Disk Copy",
                                  "Directory Size", "Directory Printer", "Directory Compare", "Web Color",
                                  "Screen Ruler", "Screen Capture", "Calendar", "Calculator", "Ascii List",
                                  "System Information", "About", "Help"}));
}

// Under xvfb-run on a 1024x768 screen, a window stored with two panels is shot maximised. The
// image matches the screen size, and its lower-left area shows the second panel's tree.
TEST(MainForm, ScreenshotUnderXvfbShowsBothPanelsAndTheStatusBar) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
  if (xvfb.isEmpty())
    GTEST_SKIP() << "xvfb-run is not installed";
  Fixture f;
  const QString config = f.home.path() + QStringLiteral("/.config");
  QProcessEnvironment env;
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
  env.insert(QStringLiteral("HOME"), f.home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString()); // the program picks xcb itself
  // Double panel on a fresh home: the first run writes the defaults, the value is changed after.
  ASSERT_EQ(test::RunProgram(test::BuiltProgram(QStringLiteral("src/cli/tarnwick-cli")),
                             {QStringLiteral("registry"), QStringLiteral("set"), QStringLiteral("General"),
                              QStringLiteral("DoublePanel"), QStringLiteral("dword"), QStringLiteral("1")},
                             env).exitCode,
            0);
  const QString png = f.home.path() + QStringLiteral("/x.png");
  const test::ProcessResult r = test::RunProgram(
      xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
             test::BuiltProgram(QStringLiteral("src/app/tarnwick")), QStringLiteral("--screenshot"), png, f.dir("a")},
      env);
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  const QImage image(png);
  ASSERT_EQ(image.size(), QSize(1024, 768)) << "the maximised window fills the screen";
  // The tree of the second panel sits in the lower half: many colours there, not a blank area.
  QSet<QRgb> lower;
  // Checks the left 180 columns from the middle of the image down to 30 rows above the bottom,
  // every second pixel. More than 10 colours rules out a blank area.
  for (int y = image.height() / 2; y < image.height() - 30; y += 2)
    for (int x = 0; x < 180; x += 2)
      lower.insert(image.pixel(x, y));
  EXPECT_GT(lower.size(), 10);
}

// All Files and the single categories exclude each other. Checking a category unchecks All Files,
// and checking All Files unchecks every category. The checked set survives a close and restart.
TEST(MainForm, ShowMenuClicksFollowTheRulesAndSurviveARestart) {
  Fixture f;
  {
    TMainForm form;
    QAction *all = form.NamedAction(QStringLiteral("mnuAllFiles"));
    QAction *hex = form.NamedAction(QStringLiteral("mnuShowHex"));
    ASSERT_TRUE(all->isChecked());
    hex->trigger();
    EXPECT_TRUE(hex->isChecked());
    EXPECT_FALSE(all->isChecked()) << "checking a category unchecks All Files";
    form.NamedAction(QStringLiteral("mnuShowImage"))->trigger();
    form.close();
  }
  TMainForm form;
  EXPECT_FALSE(form.NamedAction(QStringLiteral("mnuAllFiles"))->isChecked());
  EXPECT_TRUE(form.NamedAction(QStringLiteral("mnuShowHex"))->isChecked());
  EXPECT_TRUE(form.NamedAction(QStringLiteral("mnuShowImage"))->isChecked());
  form.NamedAction(QStringLiteral("mnuAllFiles"))->trigger();
  EXPECT_TRUE(form.NamedAction(QStringLiteral("mnuAllFiles"))->isChecked());
  EXPECT_FALSE(form.NamedAction(QStringLiteral("mnuShowHex"))->isChecked()) << "All Files unchecks the rest";
  EXPECT_FALSE(form.NamedAction(QStringLiteral("mnuShowImage"))->isChecked());
}

namespace {

using test::ListAndWait;
// The same list helpers used by the file command tests.
const auto listAndWait = ListAndWait;
const auto listedNames = test::ListedNames;

} // namespace

// Only files are listed, hidden ones included, sorted by name. The status bar counts them.
// Choosing a category in the show filter relists the folder at once.
TEST(MainForm, ListsTheFilesOfAFolderThroughTheShowFilter) {
  Fixture f;
  for (const char *name : {"a/notes.txt", "a/photo.png", "a/Makefile", "a/.hidden"})
    test::WriteFile(f.dir(name), "12345");
  TMainForm form;
  ASSERT_TRUE(listAndWait(form, f.dir("a")));
  EXPECT_EQ(listedNames(form), (QStringList{".hidden", "Makefile", "notes.txt", "photo.png"})) << "folders are not listed";
  EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral("4 file(s)"));
  EXPECT_FALSE(form.StatusPanel(1)->text().isEmpty());

  // Show: Image only. The list follows at once.
  QSignalSpy relisted(form.List(0), &explorer::TFileListView::listingFinished);
  // Argument 85 is the Image category, and only photo.png stays.
  form.mnuAllFilesClick(85);
  ASSERT_TRUE(relisted.wait(10000));
  EXPECT_EQ(listedNames(form), QStringList{"photo.png"});
  // Hex: files no category claims (the dotless one and the hidden one).
  form.mnuAllFilesClick(85);
  form.mnuAllFilesClick(83);
  ASSERT_TRUE(relisted.wait(10000));
  QTest::qWait(50);
  EXPECT_EQ(listedNames(form), (QStringList{".hidden", "Makefile"}));
}

// Selecting one 2048-byte file shows "1 file(s) selected", and its size reads "2.0 KB", since 2048
// / 1024 = 2.0. Command 24 leaves that selection and text as they were.
TEST(MainForm, ClickingAListRowShowsItsSizeAndEnablesNothingUnbuilt) {
  Fixture f;
  test::WriteFile(f.dir("a/one.txt"), QByteArray(2048, 'x'));
  TMainForm form;
  ASSERT_TRUE(listAndWait(form, f.dir("a")));
  explorer::TFileListView *list = form.List(0);
  list->SelectRows({0});
  form.lClick(list);
  EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral("1 file(s) selected"));
  EXPECT_TRUE(form.StatusPanel(1)->text().startsWith(QStringLiteral("2.0 KB"))) << form.StatusPanel(1)->text().toStdString();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwick - ") + f.dir("a"));
  form.MenuItemClick(24);
  EXPECT_EQ(list->SelectedCount(), 1);
  EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral("1 file(s) selected"));
}

TEST(MainForm, TheItemMenuOfAListRowStartsTheRenameInPlace) {
  Fixture f;
  // Quotes, a space, "*" and "?" in the name check that the rename editor starts with the name
  // unchanged.
  test::WriteFile(f.dir("a/we \"ird\" *?.txt"), "x");
  TMainForm form;
  form.FormShow();
  ASSERT_TRUE(listAndWait(form, f.dir("a")));
  explorer::TFileListView *list = form.List(0);
  list->SelectRows({0});
  QStringList entries;
  // Emitting the signal below opens the menu in its own event loop. This timer runs inside that
  // loop: it records the entries without "&" mnemonics, makes the Rename action active by its
  // object name and triggers it with Return.
  QTimer::singleShot(200, [&entries] {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
      return;
    for (QAction *a : menu->actions())
      if (!a->isSeparator())
        entries << a->text().remove(QLatin1Char('&'));
    for (QAction *a : menu->actions())
      if (a->objectName() == QLatin1String(explorer::kRenameActionName))
        menu->setActiveAction(a);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  Q_EMIT list->contextMenuRequested(list->mapToGlobal(QPoint(10, 10)));
  EXPECT_TRUE(entries.contains(QStringLiteral("Open"))) << entries.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(entries.contains(QStringLiteral("Properties")));
  EXPECT_TRUE(entries.contains(QStringLiteral("Rename")));
  const auto editors = list->CurrentView()->viewport()->findChildren<QLineEdit *>();
  ASSERT_EQ(editors.size(), 1) << "an in-place editor is open";
  EXPECT_TRUE(editors.first()->text().startsWith(QStringLiteral("we \"ird\"")));
}

TEST(MainForm, PropertiesOfAListRowWithAnUnusualName) {
  Fixture f;
  // The name contains byte 0xE9 alone, which is not valid UTF-8.
  const QByteArray name = "odd \"name\" *?\xe9.txt"; // not UTF-8
  const QByteArray path = QFile::encodeName(f.dir("a")) + '/' + name;
  QFile file(QString::fromLocal8Bit(path));
  {
    // The file is created with open() on the raw bytes, so no conversion through QString can
    // change its name on disk.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    ::close(fd);
  }
  TMainForm form;
  form.FormShow();
  ASSERT_TRUE(listAndWait(form, f.dir("a")));
  explorer::TFileListView *list = form.List(0);
  ASSERT_EQ(list->Model()->rowCount(), 1);
  // The model keeps the name as the bytes read from disk.
  EXPECT_EQ(list->Model()->Entry(0).name, name) << "the stored bytes are kept";
  list->SelectRows({0});
  list->CurrentView()->setFocus();
  QString caption, size;
  // Command 34 opens the properties dialog and blocks. This timer, firing inside that wait, finds
  // the visible dialog among the top-level widgets, reads its title and Size field, and rejects it
  // so the command returns.
  QTimer::singleShot(300, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *dialog = qobject_cast<explorer::TItemPropertiesForm *>(w); dialog && dialog->isVisible()) {
        caption = dialog->windowTitle();
        size = dialog->FieldText(QStringLiteral("Size:"));
        dialog->reject();
      }
  });
  form.MenuItemClick(34);
  EXPECT_TRUE(caption.contains(QStringLiteral("odd \"name\" *?"))) << caption.toStdString();
  EXPECT_TRUE(size.contains(QStringLiteral("5 bytes"))) << "size field: " << size.toStdString();
  ::unlink(path.constData());
}

// A file created by touch outside the form must show up in the list without a manual refresh. The
// test polls for up to 6 seconds, and the new row must not be selected.
TEST(MainForm, AFileMadeByAnotherProgramAppearsInTheList) {
  Fixture f;
  TMainForm form;
  ASSERT_TRUE(listAndWait(form, f.dir("b")));
  ASSERT_EQ(form.List(0)->Model()->rowCount(), 0);
  QProcess::execute(QStringLiteral("touch"), {f.dir("b/new.txt")});
  QElapsedTimer t;
  t.start();
  while (form.List(0)->Model()->rowCount() == 0 && t.elapsed() < 6000)
    QTest::qWait(50);
  EXPECT_EQ(listedNames(form), QStringList{"new.txt"});
  EXPECT_EQ(form.List(0)->SelectedCount(), 0) << "the folder sync leaves nothing selected";
}
