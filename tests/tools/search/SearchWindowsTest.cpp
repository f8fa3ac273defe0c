// The Find Files and Search Text windows driven offscreen over the real main window.
#include "../../app/MainFormTestSupport.h"
#include "SearchTree.h"
#include "TestSupport.h"
#include "app/MainForm.h"
#include "explorer/FileListView.h"
#include "settings/Registry.h"
#include "previews/document/RichEditForm.h"
#include "previews/find/FindFormDlg.h"
#include "previews/document/ScintillaInclude.h"
#include "previews/hex/HexEditor.h"
#include "previews/hex/HexEditorForm.h"
#include "previews/source/SourceCodeEditorForm.h"
#include "tools/search/FindFileForm.h"
#include "tools/search/SearchTextForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tarnwick;
using app::TMainForm;
using tools::TFindFileForm;

namespace {

// Gives each test its own HOME in a fresh temporary folder and a test::ScopedHive, so settings and
// history written by the windows land in throwaway places and start out empty; the destructor puts
// HOME back.
struct Fixture {
  QTemporaryDir home;
  test::ScopedHive hive;
  QByteArray oldHome = qgetenv("HOME");
  Fixture() { qputenv("HOME", home.path().toLocal8Bit()); }
  ~Fixture() { qputenv("HOME", oldHome); }
};

// Collects the raw path bytes of every row in the first list, as a set, so row order does not
// matter when compared with find's output lines.
std::set<QByteArray> ListedPaths(TMainForm &form) {
  std::set<QByteArray> paths;
  const explorer::TFileListModel *model = form.List(0)->Model();
  for (int row = 0; row < model->rowCount(); ++row)
    paths.insert(model->PathBytes(row));
  return paths;
}

// The menu action creates the window as a child of the main form; findChild gives nullptr when no
// window was created.
TFindFileForm *OpenFindFiles(TMainForm &form) {
  form.NamedAction(QStringLiteral("mnuFindFiles"))->trigger();
  return form.findChild<TFindFileForm *>();
}

// For each criteria string, the main list's rows must equal what find prints with matching
// arguments. "*.*" maps to "! -type d", so dotless names such as Makefile, empty and pipe also
// count, while folders do not. The base arguments exclude the root itself (-mindepth 1) and links
// that resolve to folders, such as loop/up.
TEST(FindFilesWindow, ResultsFillTheMainListLikeFind) {
  const QString find = test::Tool("find");
  if (find.isEmpty())
    GTEST_SKIP() << "find is not installed";
  Fixture f;
  test::SearchTree t;
  TMainForm form;
  form.FormShow();
  ASSERT_TRUE(test::ListAndWait(form, QFile::decodeName(t.root)));
  TFindFileForm *window = OpenFindFiles(form);
  ASSERT_TRUE(window);
  // With no criteria typed yet, Find Now starts disabled.
  EXPECT_FALSE(window->btnFindNow->isEnabled());
  const struct {
    const char *criteria;
    QStringList findArgs;
  } cases[] = {
      {"*.txt", {QStringLiteral("-iname"), QStringLiteral("*.txt")}},
      {"*.*", {QStringLiteral("!"), QStringLiteral("-type"), QStringLiteral("d")}}, // files only
      {"name", {QStringLiteral("-iname"), QStringLiteral("*name*")}},
      {"blanks", {QStringLiteral("-iname"), QStringLiteral("*blanks*")}}, // a folder
  };
  // The folder is typed again each round; only the criteria change between cases.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.criteria);
    window->cboCriteria->setEditText(QString::fromLatin1(c.criteria));
    window->cboDir->setEditText(QFile::decodeName(t.root));
    ASSERT_TRUE(window->btnFindNow->isEnabled());
    // The checks follow the click directly, so the click returns only once the walk has ended.
    window->btnFindNow->click();
    EXPECT_TRUE(form.List(0)->Model()->FindResultsMode());
    // find prints raw bytes, so the non-UTF-8 name compares byte for byte with the model's
    // PathBytes. Lines drops the empty string after the last newline.
    const auto expected = test::Lines(test::RunTool( // links to folders are not listed
        find, QStringList{QFile::decodeName(t.root), QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("!"),
                          QStringLiteral("("), QStringLiteral("-type"), QStringLiteral("l"), QStringLiteral("-xtype"),
                          QStringLiteral("d"), QStringLiteral(")")} + c.findArgs));
    EXPECT_EQ(ListedPaths(form), expected);
    const int n = int(expected.size());
    EXPECT_EQ(window->ResultCount(), n);
    EXPECT_EQ(form.StatusPanel(0)->text(), QString::number(n) + QStringLiteral(" file(s)"));
    // The caption is singular below two, for example "0 file (" or "1 file (", and plural
    // otherwise, as in "5 files (".
    EXPECT_TRUE(window->windowTitle().startsWith(QString::number(n) + (n < 2 ? QStringLiteral(" file (") : QStringLiteral(" files ("))))
        << window->windowTitle().toStdString();
    // A finished search minimises the window. showNormal restores it so the next case starts from
    // the same state.
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(window->btnFindNow->isEnabled());
    window->showNormal();
  }
  // The left tree lists nothing while the results are shown.
  form.Tree(0)->SetSelection(QFile::decodeName(t.p("sub")));
  EXPECT_TRUE(form.List(0)->Model()->FindResultsMode());

  window->close();
  // Lets the close reach the main list, which then drops back out of results mode.
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.List(0)->Model()->FindResultsMode());
  using namespace settings;
  // Four distinct criteria were entered, so the history holds four, with the last one, "blanks",
  // stored under entry "1". The folder history's entry "1" holds the root that was typed each
  // round.
  EXPECT_EQ(ReadInteger(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("FindFile\\Criteria")), QStringLiteral("Count")), 4);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("FindFile\\Criteria")), QStringLiteral("1")),
            QStringLiteral("blanks"));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("FindFile\\Folder")), QStringLiteral("1")),
            QFile::decodeName(t.root));
}

// 40 folders of 400 files give 16000 matches, enough that the walk is still running when the
// caption hook fires on the third folder change.
TEST(FindFilesWindow, StopAndCloseDuringTheWalk) {
  Fixture f;
  QTemporaryDir dir;
  for (int d = 0; d < 40; ++d) {
    const QString sub = dir.path() + QStringLiteral("/d%1").arg(d);
    QDir().mkpath(sub);
    for (int i = 0; i < 400; ++i)
      test::WriteRaw(QFile::encodeName(sub + QStringLiteral("/f%1.txt").arg(i)), "x");
  }
  TMainForm form;
  form.FormShow();
  QPointer<TFindFileForm> window = OpenFindFiles(form);
  ASSERT_TRUE(window);
  window->cboCriteria->setEditText(QStringLiteral("*.txt"));
  window->cboDir->setEditText(dir.path());
  // Folder changes set the caption inside the walk: act from there, as a user between entries.
  int folders = 0;
  // The hook is held in a std::function, so one connection serves both phases of the test. Each
  // phase resets the counter so that it fires exactly once.
  std::function<void()> inside;
  QObject::connect(window, &QWidget::windowTitleChanged, window, [&] {
    if (++folders == 3 && inside)
      inside();
  });
  inside = [&] { window->btnStop->click(); };
  window->btnFindNow->click();
  EXPECT_GT(window->ResultCount(), 0);
  // Stopping at the third folder leaves at least one result but fewer than all 16000.
  EXPECT_LT(window->ResultCount(), 16000);
  EXPECT_TRUE(window->btnFindNow->isEnabled());
  EXPECT_FALSE(window->btnStop->isEnabled());
  EXPECT_TRUE(window->windowTitle().contains(QStringLiteral(" file"))) << window->windowTitle().toStdString();

  // Closing during a walk stops it; the window goes only after the walk has returned.
  window->showNormal();
  folders = 0;
  bool stillThere = false;
  inside = [&] {
    window->close();
    // Read right after close: the window must still exist and still be searching, because its
    // removal is put off until the walk returns.
    stillThere = window && window->Searching();
  };
  window->btnFindNow->click();
  EXPECT_TRUE(stillThere);
  // Runs the pending deferred deletes, after which the QPointer reads null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window);
  EXPECT_FALSE(form.List(0)->Model()->FindResultsMode());
}

} // namespace

namespace {

using tools::TSearchTextForm;

// The spy is attached before the click, so no ProcessDone emitted afterwards is missed. Returns
// false if none arrives within 30 seconds.
bool RunSearch(TSearchTextForm &form) {
  QSignalSpy done(&form.Scanner, &tools::TContextScanner::ProcessDone);
  form.btnSearch->click();
  return done.wait(30000);
}

// Opens Search Text from the main window and searches `dir` for "needle"; nullptr when the
// search did not finish.
TSearchTextForm *SearchFromMain(TMainForm &main, const QString &dir) {
  // Triggering the action creates the Search Text window as a child of the main form.
  main.NamedAction(QStringLiteral("SearchText1"))->trigger();
  auto *form = main.findChild<TSearchTextForm *>();
  if (!form)
    return nullptr;
  form->txtLocation->setEditText(dir);
  form->txtString->setEditText(QStringLiteral("needle"));
  return RunSearch(*form) ? form : nullptr;
}

// Opens the match of grid row `row` and returns the preview window of type T it opened.
template <class T> T *OpenMatch(TMainForm &main, TSearchTextForm &form, int row) {
  // Selects the row, then calls the click handler directly. Among the open preview windows, the
  // last one of type T is returned, or nullptr if there is none.
  form.SGrid1->setCurrentIndex(form.Matches.index(row, 0));
  form.SGrid1Click();
  T *found = nullptr;
  for (previews::TPreviewWindow *w : main.PreviewWindows())
    if (auto *t = qobject_cast<T *>(w))
      found = t;
  return found;
}

// Types `typed` into an editable history box that holds `entry`, then presses Return and
// leaves the box with Tab, as the keyboard does.
QString TypeOverHistory(QWidget &window, QComboBox *box, const QString &entry, const QString &typed) {
  // The entry goes to the top of the history and the edit text is cleared, so every typed
  // character may trigger completion against that entry.
  box->insertItem(0, entry);
  box->setEditText(QString());
  QApplication::setActiveWindow(&window);
  box->setFocus();
  QWidget *focused = QApplication::focusWidget();
  // Key events only work on the focused widget, which can be the box or its line edit. The marker
  // string never equals the typed text, so the test fails visibly when focus is missing.
  if (focused != box && focused != box->lineEdit())
    return QStringLiteral("<not focused>");
  QTest::keyClicks(focused, typed);
  QTest::keyClick(focused, Qt::Key_Return);
  QTest::keyClick(focused, Qt::Key_Tab);
  return box->currentText();
}

// Completion must not replace "quag" with "Quagga", nor "ZEBRAFISH" with the stored "zebrafish".
TEST(SearchWindows, HistoryCompletionNeverChangesTheCaseOfWhatWasTyped) {
  Fixture f;
  TSearchTextForm search;
  search.show();
  TFindFileForm findFiles(tools::TFindResultsTarget{});
  findFiles.show();
  const struct {
    QWidget *window;
    QComboBox *box;
    const char *entry, *typed;
  } cases[] = {
      {&search, search.txtString, "zebrafish", "ZEBRAFISH"},
      {&search, search.txtString, "Quagga", "quag"},
      {&search, search.txtFiles, "*.txt", "*.TXT"},
      {&findFiles, findFiles.cboCriteria, "*.txt", "*.TXT"},
      {&findFiles, findFiles.cboDir, "/tmp/Data/", "/tmp/data/"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TypeOverHistory(*c.window, c.box, QLatin1String(c.entry), QLatin1String(c.typed)), QLatin1String(c.typed))
        << c.entry;
}

// The search is checked against grep -r -b -o -a -F -i -D skip. grep reads binary files as text,
// skips the FIFO and does not follow the links inside the tree, so the grid must do the same to
// match.
TEST(SearchTextWindow, ListsAndGridAgreeWithGrepAndTheStatusLineCounts) {
  if (test::Tool("grep").isEmpty())
    GTEST_SKIP() << "grep is not installed";
  Fixture f;
  test::SearchTree t;
  TSearchTextForm form;
  form.show();
  form.txtLocation->setEditText(QFile::decodeName(t.root));
  form.txtString->setEditText(QStringLiteral("kernel"));
  ASSERT_TRUE(form.btnSearch->isEnabled());
  // A file's grid rows come at once; its list row only when the next file is reported.
  int early = 0, batches = 0;
  // For each batch, the reported file must not already be in the file list, and every sighting
  // adds to early.
  QObject::connect(&form.Scanner, &tools::TContextScanner::ContextsFound, &form, [&](const QByteArray &file) {
    ++batches;
    EXPECT_GT(form.Matches.rowCount(), 0);
    for (int row = 0; row < form.Files.rowCount(); ++row)
      early += form.Files.File(row).folder + form.Files.File(row).name == file;
  });
  ASSERT_TRUE(RunSearch(form));
  EXPECT_GT(batches, 0);
  EXPECT_EQ(early, 0);
  const test::TPathOffsets grep = test::GrepOffsets(t.root, "kernel", true);
  test::TPathOffsets grid;
  for (int row = 0; row < form.Matches.rowCount(); ++row)
    grid.insert({form.Matches.Path(row), form.Matches.Offset(row)});
  EXPECT_EQ(grid, grep);
  // Match counts per path, derived from grep's offsets, for comparison with each list row's own
  // count.
  std::map<QByteArray, quint64> perFile;
  for (const auto &[path, offset] : grep)
    ++perFile[path];
  ASSERT_EQ(form.Files.rowCount(), int(perFile.size()));
  for (int row = 0; row < form.Files.rowCount(); ++row) {
    const tools::TMatchFile &file = form.Files.File(row);
    EXPECT_EQ(file.matches, perFile[file.folder + file.name]) << file.name.constData();
    // The grid rows of a file carry its list index.
    const int first = form.Matches.FirstRowOf(file.listIndex);
    ASSERT_GE(first, 0);
    EXPECT_EQ(form.Matches.Path(first), file.folder + file.name);
  }
  const QString status = form.StatusBar1->text();
  EXPECT_TRUE(status.endsWith(QStringLiteral(" file(s) searched; found %1 match(es) in %2 file(s)")
                                  .arg(grep.size())
                                  .arg(perFile.size())))
      << status.toStdString();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Search Text"));
  EXPECT_TRUE(form.SGrid1->isVisible());

  // A mask: the first number counts only the files read.
  form.txtFiles->setEditText(QStringLiteral("*.txt"));
  ASSERT_TRUE(RunSearch(form));
  EXPECT_EQ(form.txtFiles->currentText(), QStringLiteral("*.txt;"));
  EXPECT_TRUE(form.StatusBar1->text().startsWith(QStringLiteral("3 out of "))) << form.StatusBar1->text().toStdString();
  form.close();
  // Closing the window stores the mask history, with the latest entry under "1".
  EXPECT_EQ(settings::ReadString(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("SearchText\\Mask")),
                                 QStringLiteral("1")),
            QStringLiteral("*.txt;"));
}

// One million 'e' bytes give one match per byte. With the cap lowered to 5000, the grid stops at
// 5000 rows while the file still counts all 1000000, and the status adds "list truncated".
TEST(SearchTextWindow, ManyMatchesAreCappedAndSaidSo) {
  Fixture f;
  QTemporaryDir dir;
  test::WriteRaw(QFile::encodeName(dir.path()) + "/many", QByteArray(1000000, 'e'));
  TSearchTextForm form;
  form.show();
  form.Scanner.MaxStoredMatches = 5000;
  form.txtLocation->setEditText(dir.path());
  form.txtString->setEditText(QStringLiteral("e"));
  ASSERT_TRUE(RunSearch(form));
  EXPECT_EQ(form.Matches.rowCount(), 5000);
  ASSERT_EQ(form.Files.rowCount(), 1);
  EXPECT_EQ(form.Files.File(0).matches, 1000000u);
  EXPECT_TRUE(form.StatusBar1->text().contains(QStringLiteral("found 1000000 match(es) in 1 file(s); list truncated")))
      << form.StatusBar1->text().toStdString();
}

TEST(SearchTextWindow, CloseIsRefusedWhileRunningAndStopEndsIt) {
  Fixture f;
  QTemporaryDir dir;
  // 256 << 20 is 268435456 bytes of 'x', so the scan is still running when close is tried.
  test::WriteRaw(QFile::encodeName(dir.path()) + "/large", QByteArray(256 << 20, 'x'));
  TSearchTextForm form;
  form.show();
  form.txtLocation->setEditText(dir.path());
  form.txtString->setEditText(QStringLiteral("needle"));
  QSignalSpy done(&form.Scanner, &tools::TContextScanner::ProcessDone);
  form.btnSearch->click();
  EXPECT_TRUE(form.btnStop->isVisibleTo(&form));
  // Closing is refused while running and the window stays shown; after Stop and ProcessDone, the
  // Search button is back and close is accepted.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  form.btnStop->click();
  ASSERT_TRUE(done.wait(10000));
  EXPECT_TRUE(form.StatusBar1->text().contains(QStringLiteral(" file(s) searched; found 0 match(es)")));
  EXPECT_TRUE(form.btnSearch->isVisibleTo(&form));
  EXPECT_TRUE(form.close());
}

TEST(SearchTextWindow, AMatchOpensTheHexWindowWithItsBytesSelected) {
  Fixture f;
  QTemporaryDir dir;
  // "needle" starts at byte 5000. SelEnd 5005 is the last selected byte, since 5000 + 6 - 1 =
  // 5005.
  test::WriteRaw(QFile::encodeName(dir.path()) + "/data.bin", QByteArray(5000, '.') + "needle" + QByteArray(100, '.'));
  TMainForm main;
  main.FormShow();
  TSearchTextForm *form = SearchFromMain(main, dir.path());
  ASSERT_TRUE(form);
  ASSERT_EQ(form->Matches.rowCount(), 1);
  form->ListView1->setCurrentIndex(form->Files.index(0, 0));
  // With the binary file selected in the list, Mark All stays disabled.
  EXPECT_FALSE(form->btnMarkAll->isEnabled()) << "the hex window does not mark";
  auto *hex = OpenMatch<previews::THexEditorForm_M>(main, *form, 0);
  ASSERT_TRUE(hex);
  EXPECT_EQ(hex->HexEditor1->SelStart(), 5000);
  EXPECT_EQ(hex->HexEditor1->SelEnd(), 5005);
  form->close();
}

TEST(SearchTextWindow, ADocumentMatchIsSelectedInTheDocumentWindow) {
  Fixture f;
  QTemporaryDir dir;
  // UTF-8 and CR LF before the match: the byte offset is not the text position.
  test::WriteRaw(QFile::encodeName(dir.path()) + "/notes.txt", "caf\xc3\xa9 needle\r\nline two NEEDLE\r\n");
  TMainForm main;
  main.FormShow();
  TSearchTextForm *form = SearchFromMain(main, dir.path());
  ASSERT_TRUE(form);
  ASSERT_EQ(form->Matches.rowCount(), 2);
  auto *doc = OpenMatch<document::TRichEditForm_M>(main, *form, 1);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->PlainEditor());
  int lineFrom = -1, indexFrom = -1, lineTo = -1, indexTo = -1;
  doc->PlainEditor()->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
  EXPECT_EQ(doc->PlainEditor()->selectedText(), QStringLiteral("NEEDLE"));
  // The selection starts on the second line, counted from zero.
  EXPECT_EQ(lineFrom, 1);

  // Mark All drives the find dialog over the document and comes back.
  form->ListView1->setCurrentIndex(form->Files.index(0, 0));
  EXPECT_TRUE(form->btnMarkAll->isEnabled());
  form->btnMarkAll->click();
  // After Mark All returns, the find dialog is no longer driven and has no last found position.
  EXPECT_FALSE(find::FindFormDlg().Driven.has_value());
  EXPECT_EQ(find::FindFormDlg().LastFoundPosition(), -1);
  form->close();
}

TEST(SearchTextWindow, ASourceMatchIsSelectedByItsByteOffset) {
  Fixture f;
  QTemporaryDir dir;
  // Not UTF-8, CR LF: the source window holds the bytes, so the offset is the position.
  test::WriteRaw(QFile::encodeName(dir.path()) + "/prog.c", "/* caf\xe9 */\r\nint needle = 1;\r\n");
  TMainForm main;
  main.FormShow();
  TSearchTextForm *form = SearchFromMain(main, dir.path());
  ASSERT_TRUE(form);
  ASSERT_EQ(form->Matches.rowCount(), 1);
  auto *src = OpenMatch<source::TSourceCodeEditorForm>(main, *form, 0);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->RAHLEditor1()->selectedText(), QStringLiteral("needle"));
  form->close();
}

} // namespace
