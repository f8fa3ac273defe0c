// Preview dispatch from the real main window: a click opens the file's window, the rules of
// Multiple Instances, MaxPreview and SkipPreview, the history box and Clean History.

#include "MainFormTestSupport.h"
#include "TestSupport.h"
#include "app/MainForm.h"
#include "explorer/FileListView.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/FileListModel.h"
#include "explorer/core/PreviewDispatch.h"
#include "explorer/core/PreviewHistory.h"
#include "previews/hex/HexEditorForm.h"
#include "previews/spreadsheet/XLSForm.h"
#include "previews/spreadsheet/XLSPreviewWindow.h"
#include "settings/Registry.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using app::TMainForm;
using explorer::TPreviewHistory;

namespace {

// Gives each test a private HOME with an empty folder "a" and its own settings hive, and swaps the
// preview prompts for recorders. The destructor puts the prompts and HOME back. Question always
// answers Yes, so any confirmation the code asks for goes ahead.
struct Fixture {
  QTemporaryDir home;
  test::ScopedHive hive;
  // Member initializers run before the constructor body, so this reads the caller's HOME before
  // the body replaces it.
  QByteArray oldHome = qgetenv("HOME");
  // Copied before the body overwrites the prompts, so the destructor can restore the originals.
  previews::TPreviewPrompts oldPrompts = previews::PreviewPrompts();
  QStringList asked, informed, errors;
  Fixture() {
    qputenv("HOME", home.path().toLocal8Bit());
    // file() writes here and the listing tests select this folder, so it must exist before any
    // form is built.
    QDir(home.path()).mkpath(QStringLiteral("a"));
    { TMainForm firstRun; } // writes the first-run defaults
    auto &p = previews::PreviewPrompts();
    // Records the question text and answers Yes, so flows such as Clean History run to the end
    // without a dialog.
    p.Question = [this](QWidget *, const QString &text, bool) { asked << text; return int(QMessageBox::Yes); };
    p.Information = [this](QWidget *, const QString &text) { informed << text; };
    p.Error = [this](QWidget *, const QString &text) { errors << text; };
  }
  ~Fixture() {
    previews::PreviewPrompts() = oldPrompts;
    qputenv("HOME", oldHome);
  }
  // Writes the bytes into home/a and returns the full path, which is what window titles and
  // history entries are compared against.
  QString file(const QString &name, const QByteArray &bytes) const {
    const QString path = home.path() + QStringLiteral("/a/") + name;
    test::WriteFile(path, bytes);
    return path;
  }
  // Stores an integer under the General settings key. The tests call it before they build the form
  // under test.
  static void general(const char *name, int value) {
    settings::WriteInteger(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")), QLatin1String(name), true, value);
  }
};

// The spy is made before SetSelection, so a listing that finishes inside that call is still
// counted. Otherwise it waits up to ten seconds and returns false on timeout.
bool listAndWait(TMainForm &form, const QString &folder) {
  QSignalSpy done(form.List(0), &explorer::TFileListView::listingFinished);
  form.Tree(0)->SetSelection(folder);
  return done.count() > 0 || done.wait(10000);
}

// Uses panel 0 and the left button, through the shared helper.
bool clickRow(TMainForm &form, const QString &name) { return test::ClickRow(form, name); }

// Returns null when fewer than i+1 windows are open, or when window i is not a hex window, since
// qobject_cast yields null on a type mismatch.
previews::THexEditorForm_M *hexWindow(TMainForm &form, int i = 0) {
  const auto windows = form.PreviewWindows();
  return i < windows.size() ? qobject_cast<previews::THexEditorForm_M *>(windows[i]) : nullptr;
}

} // namespace

TEST(PreviewDispatch, ARealClickOpensTheFileInItsWindow) {
  Fixture f;
  // The explicit length of 7 keeps the leading zero byte, so DataSize reports all 7 bytes.
  const QString data = f.file(QStringLiteral("data.bin"), QByteArray("\x00\x01hello", 7));
  const QString text = f.file(QStringLiteral("notes.txt"), QByteArray("text"));
  TMainForm form;
  // Shown, so the real clicks below land on rows that have on-screen rectangles.
  form.FormShow();
  ASSERT_TRUE(listAndWait(form, f.home.path() + QStringLiteral("/a")));
  ASSERT_TRUE(clickRow(form, QStringLiteral("data.bin")));
  auto *hex = hexWindow(form);
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(hex->windowTitle(), data);
  EXPECT_EQ(hex->Category(), int(explorer::pcHex));
  EXPECT_EQ(hex->HexEditor1->DataSize(), 7);
  // Index 0 of the history is the newest entry.
  EXPECT_EQ(form.PreviewHistory().value(0), data);
  EXPECT_EQ(form.FileComboBox()->currentText(), data);
  // A text file opens in the document window, beside the hex window.
  ASSERT_TRUE(clickRow(form, QStringLiteral("notes.txt")));
  ASSERT_EQ(form.PreviewWindows().size(), 2);
  EXPECT_EQ(form.PreviewWindows().at(1)->Category(), int(explorer::pcDocument));
  // Newest first: the text file now leads and the earlier binary follows it.
  EXPECT_EQ(form.PreviewHistory().mid(0, 2), (QStringList{text, data}));
  // Clicking the first file again brings its window to the front instead of opening it again.
  ASSERT_TRUE(clickRow(form, QStringLiteral("data.bin")));
  EXPECT_EQ(form.PreviewWindows().size(), 2);
  EXPECT_EQ(form.MdiArea()->activeSubWindow()->widget()->windowTitle(), data);
  EXPECT_TRUE(f.errors.isEmpty());
}

TEST(PreviewDispatch, MultipleInstancesOffClosesTheWindowOfTheSameCategory) {
  Fixture f;
  const QString one = f.file(QStringLiteral("one.bin"), "1");
  const QString two = f.file(QStringLiteral("two.bin"), "2");
  TMainForm form;
  // MenuItemClick toggles the command, so it is clicked only when Multiple Instances starts out
  // checked. The assert proves it ended off.
  if (form.Command(65)->isChecked())
    form.MenuItemClick(65);
  ASSERT_FALSE(form.Command(65)->isChecked());
  form.OpenPreview(one);
  form.OpenPreview(two);
  // Lets the replaced window finish closing before the count is taken.
  QTest::qWait(20);
  // Both files are .bin and so share one category, which is why the second replaced the first.
  ASSERT_EQ(form.PreviewWindows().size(), 1);
  EXPECT_EQ(form.PreviewWindows().first()->windowTitle(), two);
}

TEST(PreviewDispatch, SelectionRulesSkipPreviewAndMaxPreview) {
  Fixture f;
  // A size limit of 100 puts the boundary at 102400 bytes: small.bin, at exactly 102400, previews,
  // and large.bin, at 102401, does not.
  Fixture::general("SkipPreview", 1);
  Fixture::general("SkipPreviewSize", 100);
  Fixture::general("SkipPreviewIndex", 0);
  Fixture::general("MaxPreview", 2);
  const QString small = f.file(QStringLiteral("small.bin"), QByteArray(102400, 's'));
  const QString large = f.file(QStringLiteral("large.bin"), QByteArray(102401, 'l'));
  const QString third = f.file(QStringLiteral("third.bin"), "3");
  const QString fourth = f.file(QStringLiteral("fourth.bin"), "4");
  TMainForm form;
  form.PreviewOnSelection(large, 102401);
  EXPECT_EQ(form.PreviewWindows().size(), 0) << "larger than SkipPreview";
  form.PreviewOnSelection(small, 102400);
  EXPECT_EQ(form.PreviewWindows().size(), 1);
  // This window reaches MaxPreview 2, so fourth.bin is refused next.
  form.PreviewOnSelection(third, 1);
  EXPECT_EQ(form.PreviewWindows().size(), 2);
  form.PreviewOnSelection(fourth, 1);
  EXPECT_EQ(form.PreviewWindows().size(), 2) << "MaxPreview 2 reached";
  form.MenuItemClick(60); // No Preview
  // With Multiple Instances on, opening fourth.bin could only add a window. With it off, a
  // replacement would also leave one window and would hide whether No Preview took effect.
  form.Command(65)->setChecked(true);
  // Closes the sub-window that hosts the first preview, which drops the count to one.
  form.PreviewWindows().first()->parentWidget()->close();
  QTest::qWait(20);
  form.PreviewOnSelection(fourth, 1);
  EXPECT_EQ(form.PreviewWindows().size(), 1) << "No Preview";
}

// In each gate, the first flag alone refuses every file. The second flag with the third value
// refuses sizes above that value. The fourth value caps the fifth, the open-window count: 2 or 3
// open against a cap of 2 are refused, 1 open passes, and a cap of 0 with 99 open passes, so 0
// means no cap. 3LL << 30 is 3221225472 bytes, above the 32-bit range, and it passes only when the
// size flag is off.
TEST(PreviewDispatch, GateRules) {
  const struct {
    explorer::TPreviewGate gate;
    qint64 size;
    bool previews;
  } cases[] = {
      {{false, true, 102400, 0, 0}, 102400, true}, {{false, true, 102400, 0, 0}, 102401, false},
      {{false, false, 0, 0, 0}, 3LL << 30, true},  {{false, true, 102400, 0, 0}, 3LL << 30, false},
      {{false, false, 0, 2, 2}, 1, false},          {{false, false, 0, 2, 3}, 1, false},
      {{false, false, 0, 2, 1}, 1, true},           {{true, false, 0, 0, 0}, 1, false},
      {{false, false, 0, 0, 99}, 1, true},
  };
  // The message prints the size and the open count, so failing rows can be told apart.
  for (const auto &c : cases)
    EXPECT_EQ(explorer::ShouldPreview(c.gate, c.size), c.previews) << c.size << " " << c.gate.openWindows;
}

TEST(PreviewDispatch, HistoryKeepsTwentyFiveExistingFilesOutsideTrash) {
  QTemporaryDir dir;
  TPreviewHistory history;
  QStringList paths;
  // 26 files go into a 25-entry history, so f0, the oldest, must fall out and f25 sits first.
  for (int i = 0; i < 26; ++i) {
    paths << dir.filePath(QStringLiteral("f%1").arg(i));
    test::WriteFile(paths.last(), "x");
    EXPECT_TRUE(history.Add(paths.last()));
  }
  EXPECT_EQ(history.Items().size(), 25);
  EXPECT_EQ(history.Items().first(), paths[25]);
  EXPECT_FALSE(history.Contains(paths[0]));
  // Re-adding an existing entry moves it to the front without growing the list.
  history.Add(paths[5]);
  EXPECT_EQ(history.Items().first(), paths[5]);
  EXPECT_EQ(history.Items().size(), 25);
  // "A.txt" and "a.txt" are two entries
  test::WriteFile(dir.filePath(QStringLiteral("A.txt")), "x");
  test::WriteFile(dir.filePath(QStringLiteral("a.txt")), "x");
  history.Add(dir.filePath(QStringLiteral("A.txt")));
  history.Add(dir.filePath(QStringLiteral("a.txt")));
  EXPECT_TRUE(history.Contains(dir.filePath(QStringLiteral("A.txt"))));
  // Paths under three trash layouts are refused even though the files exist.
  for (const char *trash : {"/.local/share/Trash/files/x", "/RECYCLED/x", "/.Trash-0/files/x"}) {
    const QString path = dir.path() + QLatin1String(trash);
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::WriteFile(path, "x");
    EXPECT_FALSE(history.Add(path)) << trash;
  }
  EXPECT_FALSE(history.Add(dir.filePath(QStringLiteral("missing"))));
  EXPECT_FALSE(history.Add(dir.path())) << "folders never enter";
  // Deleting f5 and loading the list into a fresh history shows that Load drops entries whose
  // files are gone, leaving one fewer here.
  QFile::remove(paths[5]);
  TPreviewHistory loaded;
  loaded.Load(history.Items());
  EXPECT_FALSE(loaded.Contains(paths[5]));
  EXPECT_EQ(loaded.Items().size(), history.Items().size() - 1);
}

TEST(PreviewDispatch, HistoryBoxChoosesAndReportsMissingFiles) {
  Fixture f;
  const QString one = f.file(QStringLiteral("one.bin"), "1");
  const QString gone = f.file(QStringLiteral("gone.bin"), "2");
  TMainForm form;
  form.AddToPreviewHistory(gone);
  form.AddToPreviewHistory(one);
  // Removed after it entered the history, so the box still lists it and choosing it must report
  // the missing file.
  QFile::remove(gone);
  QComboBox *box = form.FileComboBox();
  box->setCurrentIndex(box->findText(gone));
  form.FileComboBoxChange();
  // The message is "File not exist:" followed by the path, with a carriage return between them.
  EXPECT_EQ(f.informed, QStringList{QStringLiteral("File not exist:\r") + gone});
  box->setCurrentIndex(box->findText(one));
  form.FileComboBoxChange();
  ASSERT_EQ(form.PreviewWindows().size(), 1);
  EXPECT_EQ(form.PreviewWindows().first()->windowTitle(), one);
  // Closes the sub-window that hosts the preview, not only the preview widget.
  form.PreviewWindows().first()->parentWidget()->close();
  QTest::qWait(20);
  EXPECT_TRUE(box->currentText().isEmpty()) << "closing empties the box's text";
}

TEST(PreviewDispatch, CleanHistoryEmptiesTheListsAndTheStoredCounts) {
  Fixture f;
  const QString one = f.file(QStringLiteral("one.bin"), "1");
  TMainForm form;
  form.AddToPreviewHistory(one);
  ASSERT_TRUE(form.NamedAction(QStringLiteral("CleanPreviewHistory1"))->isEnabled());
  form.NamedAction(QStringLiteral("CleanPreviewHistory1"))->trigger();
  // The fixture answers this question Yes, so the clean goes ahead and reports success.
  EXPECT_EQ(f.asked, QStringList{QStringLiteral("Are you sure to clean history completely?")});
  EXPECT_EQ(f.informed, QStringList{QStringLiteral("Successfully Cleaned!")});
  EXPECT_TRUE(form.PreviewHistory().isEmpty());
  EXPECT_EQ(form.FileComboBox()->count(), 0);
  EXPECT_FALSE(form.Button(QStringLiteral("btnBack"))->isEnabled());
  using settings::HKEY_CURRENT_USER;
  // Reads an integer value under a key below the settings root.
  auto integer = [](const char *key, const char *name) {
    return settings::ReadInteger(HKEY_CURRENT_USER, settings::SettingsKey(QLatin1String(key)), QLatin1String(name));
  };
  // Each stored history count is reset to 0, while the Calculator count ends at -1.
  const struct {
    const char *key, *name;
    int value;
  } counts[] = {{"FindReplace", "FindCount", 0},      {"FindReplace", "ReplaceCount", 0},   {"FindFile\\Folder", "Count", 0},
                {"SearchText\\Text", "Count", 0},      {"ArchiveSearchText\\Mask", "Count", 0}, {"Calculator", "Count", -1}};
  for (const auto &c : counts)
    EXPECT_EQ(integer(c.key, c.name), c.value) << c.key;
  // The slide-show filter goes back to *.* and the extract mask is emptied.
  EXPECT_EQ(settings::ReadString(HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")), QStringLiteral("SlideShowLastFilter")),
            QStringLiteral("*.*"));
  EXPECT_TRUE(settings::ReadString(HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("Archive")), QStringLiteral("ExtractFilesMask")).isEmpty());
}

TEST(PreviewDispatch, NewHexWindowOpensTheSelectedFileWhateverItsCategory) {
  Fixture f;
  const QString text = f.file(QStringLiteral("notes.txt"), "text");
  TMainForm form;
  ASSERT_TRUE(listAndWait(form, f.home.path() + QStringLiteral("/a")));
  form.List(0)->SelectRows({0});
  form.lClick(form.List(0));
  // Clearing the box and closing every sub-window leaves no preview open, so the single window
  // afterwards comes from the menu action.
  form.FileComboBox()->setCurrentIndex(-1);
  for (QMdiSubWindow *w : form.MdiArea()->subWindowList())
    w->close();
  QTest::qWait(20);
  ASSERT_TRUE(form.NamedAction(QStringLiteral("mnuHexWindow"))->isEnabled());
  // The action opens the selected text file, which a click sends to the document window instead.
  form.NamedAction(QStringLiteral("mnuHexWindow"))->trigger();
  ASSERT_EQ(form.PreviewWindows().size(), 1);
  EXPECT_EQ(form.PreviewWindows().first()->windowTitle(), text);
}

TEST(PreviewDispatch, AClickOnAWorkbookOpensTheSpreadsheetWindow) {
  // canonicalFilePath returns an empty string when the path does not exist, so a missing fixture
  // folder ends in a skip rather than a failure.
  const QString folder = QFileInfo(QStringLiteral(TARNWICK_FIXTURES "/spreadsheets/freexl")).canonicalFilePath();
  const QString book = folder + QStringLiteral("/simple2003.xls");
  if (folder.isEmpty() || !QFileInfo::exists(book))
    GTEST_SKIP() << "no spreadsheet fixtures";
  // Built after the skip check, so a skipped test creates no temporary home.
  Fixture f;
  TMainForm form;
  form.FormShow();
  ASSERT_TRUE(listAndWait(form, folder));
  ASSERT_TRUE(clickRow(form, QStringLiteral("simple2003.xls")));
  ASSERT_EQ(form.PreviewWindows().size(), 1);
  auto *window = qobject_cast<spreadsheet::TXLSPreviewWindow *>(form.PreviewWindows().first());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), book);
  EXPECT_EQ(window->Category(), int(explorer::pcSpreadsheet));
  // the values python3-xlrd reads from the file, and one tab per worksheet
  EXPECT_EQ(window->Form()->CellText(0, 0), QStringLiteral("Column 1"));
  EXPECT_EQ(window->Form()->CellText(2, 0), QStringLiteral("Third Column"));
  EXPECT_EQ(window->Form()->Tabs()->count(), 2);
  EXPECT_EQ(form.PreviewHistory().value(0), book);
  EXPECT_TRUE(f.errors.isEmpty());
}
