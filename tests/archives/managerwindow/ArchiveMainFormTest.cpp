// The archive manager window driven as the user drives it, on archives made by the Debian
// tools (zip, jlha, tar, gcab, gzip) and on fixture archives, with those tools as oracles.

#include "archives/dialogs/ArchiveDialogPrompts.h"
#include "archives/dialogs/ArchiveExtractForm.h"
#include "archives/dialogs/ArchiveSmallForms.h"
#include "archives/manager/ArchiveMainForm.h"
#include "settings/Registry.h"
#include "settings/Settings.h"

#include "../ArchiveTestSupport.h"
#include "TestSupport.h"

#if __has_include("archives/engine/SelfExtractor.h")
#include "archives/engine/SelfExtractor.h"
// Defined only when the self-extractor header is present; the two MakeExe tests further down are
// compiled under this macro and are left out of the build without it.
#define TARNWICK_HAS_SELF_EXTRACTOR 1
#endif

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::archives;
using tarnwick::test::HasTool;

namespace {

using Handler = std::function<int(QDialog &)>;

// Runs a program in `workDir`; its standard output, or a null array when it failed.
QByteArray RunTool(const QString &program, const QStringList &args, const QString &workDir = {}) {
  // A fresh process per call, so no output or state carries over between tools run by one test.
  QProcess p;
  if (!workDir.isEmpty())
    p.setWorkingDirectory(workDir);
  p.start(program, args);
  // Waits up to 120 seconds; a timeout, a crash or a non-zero exit code all count as failure, and
  // the caller sees a null array.
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {};
  const QByteArray out = p.readAllStandardOutput();
  // A tool that succeeds but prints nothing may yield a null array, which would read as failure;
  // turning it into an empty, non-null array keeps isNull() meaning failure only.
  return out.isNull() ? QByteArray("") : out;
}

// Splits UTF-8 tool output into lines, drops the empty ones and sorts them, so a listing can be
// compared with StoredPaths no matter which order the tool printed it in.
QStringList Lines(const QByteArray &text) {
  QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  lines.sort();
  return lines;
}

// Looks up a dialog child by object name; a missing child records a non-fatal failure that names
// it, and the pointer is still returned.
template <class T> T *Child(QWidget &w, const char *name) {
  T *child = w.findChild<T *>(QLatin1String(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Fixture that routes every prompt, file picker and modal dialog of the window through recording
// lambdas, so a test answers dialogs by object name and then inspects what was asked and shown.
class ArchiveWindow : public ::testing::Test {
protected:
  // The global prompt tables, hooks and dialog folder are saved before any of them is replaced, so
  // TearDown can put back exactly what the next test expects.
  void SetUp() override {
    m_prompts = previews::PreviewPrompts();
    m_dialogs = ArchiveDialogPrompts();
    m_hooks = ArchiveWindowHooks();
    m_dir = ArchiveDialogsCurrentDir();
    // Dialogs start in the temporary root, with a trailing slash, so folder proposals in each test
    // point inside this test's own directory.
    ArchiveDialogsCurrentDir() = root() + "/";
    auto &p = previews::PreviewPrompts();
    // Every question is recorded and answered with questionAnswer, which is Yes unless a test
    // changes it.
    p.Question = [this](QWidget *, const QString &text, bool) { questions << text; return questionAnswer; };
    p.Information = [this](QWidget *, const QString &text) { messages << text; };
    p.Error = [this](QWidget *, const QString &text) { messages << text; };
    // Each input prompt is recorded as caption|prompt|default text; answers are taken from
    // inputAnswers in order, and once it is empty the prompt acts as cancelled.
    p.Input = [this](QWidget *, const QString &caption, const QString &prompt, const QString &text) -> std::optional<QString> {
      inputs << caption + "|" + prompt + "|" + text;
      if (inputAnswers.isEmpty())
        return std::nullopt;
      return inputAnswers.takeFirst();
    };
    auto &d = ArchiveDialogPrompts();
    // Each multi-file picker takes the next list from openFiles; when none is left it returns an
    // empty list, so a later Add chooses nothing.
    d.OpenFileNames = [this](QWidget *, const QString &, const QString &, const QString &) {
      return openFiles.isEmpty() ? QStringList() : openFiles.takeFirst();
    };
    // The single-file picker records its title and proposed name, then returns openOne every time
    // without consuming it; an empty openOne acts as a cancelled picker.
    d.OpenFileName = [this](QWidget *, const QString &title, const QString &, const QString &, const QString &proposed) {
      titles << title + "|" + proposed;
      return openOne;
    };
    // Password prompts are cancelled unless a test installs its own answer.
    d.Password = [](QWidget *, const QString &, const QString &) -> std::optional<QString> { return std::nullopt; };
    d.Information = [this](QWidget *, const QString &text) { messages << text; };
    d.Error = [this](QWidget *, const QString &text) { messages << text; };
    auto &h = ArchiveWindowHooks();
    // Replaces running a dialog modally: the dialog's object name goes into shown, and the handler
    // registered under that name decides the result; a dialog with no handler is treated as
    // cancelled.
    h.Exec = [this](QDialog &dialog) {
      shown << dialog.objectName();
      auto it = handlers.find(dialog.objectName());
      return it == handlers.end() ? int(QDialog::Rejected) : it->second(dialog);
    };
    // Opening an entry with an outside application only records the path, so no external program
    // is started.
    h.OpenWithApplication = [this](const QString &path) { opened << path; };
    // Error-list forms are always accepted, and their lines are kept in outputs so tests can read
    // the text after the operation ends.
    handlers["ArchiveErrorMsgForm"] = [this](QDialog &dialog) {
      outputs << static_cast<TArchiveErrorMsgForm &>(dialog).Lines();
      return int(QDialog::Accepted);
    };
  }
  // Restores the global state saved in SetUp; without it the recording lambdas, which capture this
  // fixture, would outlive the test.
  void TearDown() override {
    previews::PreviewPrompts() = m_prompts;
    ArchiveDialogPrompts() = m_dialogs;
    ArchiveWindowHooks() = m_hooks;
    ArchiveDialogsCurrentDir() = m_dir;
  }

  QString root() const { return tmp.path(); }
  // Creates the missing parent folders first, so a relative path such as "out/sub/b.txt" can be
  // written in one call; returns the absolute path.
  QString Make(const QString &relative, const QByteArray &bytes) {
    const QString path = root() + "/" + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::WriteFile(path, bytes);
    return path;
  }
  // src/ with a text file, a sub-folder file, a 1,234,567-byte compressible file, a
  // 999,999-byte incompressible one and an empty file.
  void MakeTree() {
    // 24 bytes: four five-letter words, three spaces and a newline.
    Make("src/a.txt", "alpha alpha alpha alpha\n");
    // 23 bytes; the open test adds 24 + 23 + 1234567 + 999999 for the unpacked total, and the
    // empty file adds nothing.
    Make("src/sub/b.txt", "BBBB-unique-bytes-of-b\n");
    QByteArray big;
    // Repeats the 44-character sentence until there are at least 1,234,567 bytes; left() then
    // trims the result to exactly that size.
    while (big.size() < 1234567)
      big += "the quick brown fox jumps over the lazy dog ";
    Make("src/big.txt", big.left(1234567));
    QByteArray noise(999999, '\0');
    // A linear congruential generator with a fixed seed, so the 999,999 bytes are the same on
    // every run and compare equal across the archive, the extractions and the source.
    quint32 x = 12345;
    for (char &c : noise) {
      x = x * 1103515245u + 12345u;
      // The top byte of each state is taken, because the low bits of this kind of generator repeat
      // with short periods.
      c = char(x >> 24);
    }
    Make("src/mid.bin", noise);
    Make("src/empty.txt", QByteArray());
  }
  // A ZIP of src/ made by zip (no folder entries); `store` keeps the data bytes as they are.
  QString MakeZip(const QString &name, bool store = false) {
    // Rewrites src/ each time, so the archive always holds the same five files.
    MakeTree();
    // -q keeps zip quiet, -r recurses, and -D leaves out folder entries, so the archive lists only
    // the five files.
    QStringList args{"-q", "-r", "-D"};
    if (store)
      args << "-0";
    // The archive path is absolute while "." is relative to the working folder src/, so stored
    // names are relative to src/, e.g. "sub/b.txt".
    args << root() + "/" + name << ".";
    // A non-fatal check: on failure the test still runs on and fails later at the missing archive.
    EXPECT_FALSE(RunTool("zip", args, root() + "/src").isNull());
    return root() + "/" + name;
  }
  // A window whose temp folder, temp-file registration, preview and busy callbacks all go into
  // this fixture's recorders; the fixed size leaves room for header and row clicks at computed
  // positions.
  std::unique_ptr<TArchiveMainForm> Window() {
    auto w = std::make_unique<TArchiveMainForm>();
    w->TempDir = [this] { return root() + "/temp"; };
    w->AddTempFile = [this](const QString &path) { temps << path; };
    w->PreviewFile = [this](const QString &path) { previewed << path; };
    w->ArchiveBusy = [this](bool on) { busyCalls << on; };
    w->resize(900, 500);
    return w;
  }
  // Sorted so it can be compared with ZipNames or a sorted file list regardless of the sort column
  // in use.
  static QStringList StoredPaths(const TArchiveMainForm &w) {
    QStringList paths;
    for (int i = 0; i < w.Model()->Count(); ++i)
      paths << w.Model()->Row(i).StoredPath();
    paths.sort();
    return paths;
  }
  // The row index follows the model's current sort and filter; -1 means no row with that stored
  // path is listed.
  static int RowOf(const TArchiveMainForm &w, const QString &storedPath) {
    for (int i = 0; i < w.Model()->Count(); ++i)
      if (w.Model()->Row(i).StoredPath() == storedPath)
        return i;
    return -1;
  }
  // unzip -Z1 prints the bare name of each entry, one per line.
  static QStringList ZipNames(const QString &zip) { return Lines(RunTool("unzip", {"-Z1", zip})); }

  // The temporary directory and everything written below it are deleted when the fixture is
  // destroyed.
  QTemporaryDir tmp;
  test::ScopedHive hive;
  // QMessageBox::Yes unless a test sets another answer before the question comes.
  int questionAnswer = QMessageBox::Yes;
  QStringList questions, messages, inputs, inputAnswers, titles, shown, opened, temps, previewed;
  QList<QStringList> openFiles, outputs;
  QList<bool> busyCalls;
  QString openOne;
  std::map<QString, Handler> handlers;

private:
  previews::TPreviewPrompts m_prompts;
  TArchiveDialogPrompts m_dialogs;
  TArchiveWindowHooks m_hooks;
  QString m_dir;
};

// Skips the current test with a message when the named command-line tool cannot be found.
#define NEED(tool)                                                                                                     \
  if (!HasTool(tool))                                                                                                  \
  GTEST_SKIP() << tool << " absent"

} // namespace

TEST_F(ArchiveWindow, OpensAZipWithEveryEntryTotalsAndMenuStates) {
  NEED("zip");
  NEED("unzip");
  // Needs both tools: zip to make the archive and unzip as the reference for its entry names.
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->OpenArchive(zip);
  EXPECT_EQ(w->windowTitle(), zip);
  EXPECT_EQ(StoredPaths(*w), ZipNames(zip));
  // Every name has an icon, with or without an icon theme.
  for (int row = 0; row < w->Model()->Count(); ++row)
    EXPECT_FALSE(w->Model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << row;
  // The status bar has five panels; index 0 is the archive type, 1 the file count, 2 the packed
  // size and 3 the unpacked size.
  const QStringList panels = w->PanelTexts();
  ASSERT_EQ(panels.size(), 5);
  EXPECT_EQ(panels[0], ArcTypeName(atZip));
  EXPECT_EQ(panels[1], "Files: 5");
  // 24 + 23 + 1,234,567 + 999,999 + 0 = 2,258,613 bytes across the five files.
  EXPECT_EQ(panels[3], "Unpacked: " + ArchiveSizeText(24 + 23 + 1234567 + 999999));
  for (const char *name : {"mnuAdd", "mnuDelete", "mnuExtract", "mnuMakeExe", "mnuCloseArchive"})
    EXPECT_TRUE(w->Action(name)->isEnabled()) << name;
  // With nothing selected, View stays off; the View test turns it on by selecting a row and
  // calling EnableMenus.
  EXPECT_FALSE(w->Action("mnuView")->isEnabled());
  EXPECT_FALSE(w->Action("mnuConvertArchive")->isEnabled());
  // The converter is a drop-down item only; the view styles are in both Show menus.
  QList<QAction *> mainItems;
  // Gathers the items of every top-level menu of the menu bar, to check which commands exist there
  // and which only in the drop-downs.
  for (QAction *top : w->menuBar()->actions())
    mainItems << top->menu()->actions();
  auto *showDrop = w->findChild<QMenu *>("PopupMenu_Show");
  EXPECT_FALSE(mainItems.contains(w->Action("mnuConvertArchive")));
  for (const char *name : {"mnuLargeIcons", "mnuDetails"})
    EXPECT_TRUE(mainItems.contains(w->Action(name))) << name;
  EXPECT_TRUE(mainItems.contains(w->Action("mnuUUEncode")));
  EXPECT_TRUE(w->findChild<QMenu *>("PopupMenu_File")->actions().contains(w->Action("mnuConvertArchive")));
  EXPECT_TRUE(showDrop->actions().contains(w->Action("mnuDetails")));
  // Closing empties the list and turns off every command that needs an open archive.
  w->CloseArchive();
  EXPECT_EQ(w->Model()->Count(), 0);
  for (const char *name : {"mnuAdd", "mnuDelete", "mnuExtract", "mnuView", "mnuCloseArchive"})
    EXPECT_FALSE(w->Action(name)->isEnabled()) << name;
}

TEST_F(ArchiveWindow, FixtureLhaListsLikeLhasaAndCabOffersNoAddOrDelete) {
  // An archive from the fixture set, not made by a tool during the test.
  const QString lzh = test::ArchiveFixture("lha/lha213_subdir.lzh");
  if (!QFileInfo::exists(lzh))
    GTEST_SKIP() << "fixtures absent";
  auto w = Window();
  w->OpenArchive(lzh);
  ASSERT_GT(w->Model()->Count(), 0);
  // With lhasa present, every non-empty name the window lists must appear somewhere in lhasa's
  // listing.
  if (HasTool("lhasa")) {
    const QString listing = QString::fromUtf8(RunTool("lhasa", {"l", lzh}));
    for (int i = 0; i < w->Model()->Count(); ++i) {
      if (!w->Model()->Row(i).Name.isEmpty()) {
        EXPECT_TRUE(listing.contains(w->Model()->Row(i).Name)) << w->Model()->Row(i).Name.toStdString();
      }
    }
  }
  EXPECT_TRUE(w->Action("mnuMakeExe")->isEnabled());
  // The CAB half of the test needs gcab to make the archive.
  if (!HasTool("gcab"))
    return;
  Make("cabsrc/one.txt", "one\n");
  // -c creates the cabinet and -z compresses it; the file is given relative to cabsrc/, so it is
  // stored as "one.txt".
  ASSERT_FALSE(RunTool("gcab", {"-c", "-z", root() + "/t.cab", "one.txt"}, root() + "/cabsrc").isNull());
  w->OpenArchive(root() + "/t.cab");
  EXPECT_EQ(StoredPaths(*w), QStringList{"one.txt"});
  EXPECT_FALSE(w->Action("mnuAdd")->isEnabled());
  EXPECT_FALSE(w->Action("mnuDelete")->isEnabled());
  EXPECT_TRUE(w->Action("mnuExtract")->isEnabled());
  EXPECT_FALSE(w->Action("mnuMakeExe")->isEnabled());
  // The cabinet's bytes are kept so the test can prove the refused drop left the file untouched.
  const QByteArray cab = test::ReadFile(root() + "/t.cab");
  w->DropPaths({root() + "/cabsrc/one.txt"});
  EXPECT_EQ(messages.last(), "Compression not supported for this archive!");
  EXPECT_EQ(test::ReadFile(root() + "/t.cab"), cab);
}

TEST_F(ArchiveWindow, RatioTwiceSortsBothWaysAndRelistKeepsTheDirection) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->OpenArchive(zip);
  auto ratios = [&] {
    QList<int> r;
    for (int i = 0; i < w->Model()->Count(); ++i)
      r << w->Model()->Row(i).Ratio;
    return r;
  };
  auto header = w->ListView()->header();
  // Clicks five pixels inside the Ratio header section; the first click sorts that column in
  // ascending order.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(acRatio) + 5, 5));
  QList<int> up = ratios();
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
  // The first and last ratios differ, so the sorted check cannot pass on a list of equal values;
  // the repeated text and the noise file compress very differently.
  EXPECT_NE(up.first(), up.last());
  // A second click on the same section reverses the order.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(acRatio) + 5, 5));
  QList<int> down = ratios();
  EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
  const QString key = settings::SettingsKey("Archive");
  // The chosen sort column is stored under CurrentSort in the Archive settings.
  EXPECT_EQ(settings::ReadInteger(settings::HKEY_CURRENT_USER, key, "CurrentSort"), int(acRatio));
  // Relisting the same archive must keep the descending order, not fall back to ascending.
  w->RefreshList(zip);
  EXPECT_EQ(ratios(), down);
  // Separators do not decide: 1,234,567 bytes sorts after 999,999.
  w->ColumnClick(acUnpacked);
  // Sorted on Unpacked in ascending order: as text "1,234,567" comes before "999,999", so a string
  // sort would put big.txt first; a numeric sort puts mid.bin (999,999) before big.txt
  // (1,234,567).
  const int big = RowOf(*w, "big.txt"), mid = RowOf(*w, "mid.bin");
  EXPECT_LT(mid, big);
}

TEST_F(ArchiveWindow, ExtractAllWithYesToAllOverExistingFilesMatchesUnzip) {
  NEED("zip");
  NEED("unzip");
  const QString zip = MakeZip("t.zip");
  // Two of the archive's files already exist in the target, so extraction has to ask about
  // overwriting.
  Make("out/a.txt", "old a");
  Make("out/sub/b.txt", "old b");
  int asked = 0;
  handlers["ArchiveExtractForm"] = [this](QDialog &d) {
    Child<QLineEdit>(d, "edExtractTo")->setText(root() + "/out");
    Child<QRadioButton>(d, "rbAllFiles")->click();
    EXPECT_TRUE(Child<QCheckBox>(d, "cbRestoreFolders")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "cbConfirmOverwrites")->isChecked());
    // Runs the extract button's handler directly; since Exec is replaced, the handler returns
    // whatever result that click left on the dialog.
    static_cast<TArchiveExtractForm &>(d).ExtractClicked();
    return d.result();
  };
  handlers["ArchiveOverwriteForm"] = [&asked](QDialog &d) {
    ++asked;
    // Yes to All answers this question and every later one, so the overwrite dialog is expected to
    // show only once even though two files exist.
    Child<QPushButton>(d, "btnYesToAll")->click();
    return d.result();
  };
  auto w = Window();
  w->OpenArchive(zip);
  w->Action("mnuExtract")->trigger();
  EXPECT_EQ(asked, 1);
  // unzip extracts the same archive into ref/ as the reference, and each extracted file is
  // compared byte for byte.
  ASSERT_FALSE(RunTool("unzip", {"-q", "-d", root() + "/ref", zip}).isNull());
  for (const QString &name : ZipNames(zip))
    EXPECT_EQ(test::ReadFile(root() + "/out/" + name), test::ReadFile(root() + "/ref/" + name)) << name.toStdString();
  // The busy callback is called with true at the start of the extraction and false at the end, and
  // with nothing else.
  EXPECT_EQ(busyCalls, (QList<bool>{true, false}));
}

TEST_F(ArchiveWindow, ViewHandsAPrivate0600TempFileToTheOpener) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->OpenArchive(zip);
  // View works on the selection, so the row is selected first and the menus are refreshed to match
  // it.
  w->SelectRows({RowOf(*w, "sub/b.txt")});
  w->EnableMenus();
  ASSERT_TRUE(w->Action("mnuView")->isEnabled());
  w->Action("mnuView")->trigger();
  ASSERT_EQ(opened.size(), 1);
  const QString path = opened.first();
  EXPECT_EQ(QFileInfo(path).fileName(), "b.txt");
  EXPECT_TRUE(path.startsWith(root() + "/temp/"));
  // The file sits in a subfolder of the temp folder, not directly in it, while keeping the entry's
  // own file name.
  EXPECT_NE(QFileInfo(path).absolutePath(), root() + "/temp");
  EXPECT_EQ(test::ReadFile(path), test::ReadFile(root() + "/src/sub/b.txt"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // Only the owner's read and write permission bits may be set on the viewed copy.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The copy is registered as a temp file, so whoever collects temp files can remove it later.
  EXPECT_TRUE(temps.contains(path));
}

TEST_F(ArchiveWindow, ClickingRowsPreviewsThemAndAnEmptyEntrySaysSo) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->OpenArchive(zip);
  QTreeView *list = w->ListView();
  // Scrolls the row into view before clicking its centre, since a row outside the viewport has no
  // usable rectangle; the short wait lets the click's processing finish.
  auto click = [&](const QString &stored) {
    const QModelIndex index = w->Model()->index(RowOf(*w, stored), 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    QTest::qWait(20);
  };
  click("a.txt");
  ASSERT_EQ(previewed.size(), 1);
  EXPECT_EQ(test::ReadFile(previewed.first()), test::ReadFile(root() + "/src/a.txt"));
  // The Files panel now counts the selection, one row, not the whole archive.
  EXPECT_EQ(w->PanelTexts()[1], "Files: 1");
  click("empty.txt");
  // An empty entry is not previewed: the preview count stays at one and a message is shown.
  EXPECT_EQ(previewed.size(), 1);
  EXPECT_TRUE(messages.contains("No Preview!\rEmpty file..")) << messages.join(" / ").toStdString();
}

TEST_F(ArchiveWindow, TestOfACorruptEntryListsItAsFailed) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  QByteArray bytes = test::ReadFile(zip);
  // big.txt's first deflate block gets the reserved block type.
  const qsizetype header = bytes.indexOf("big.txt") - 30;
  ASSERT_GE(header, 0);
  ASSERT_EQ(bytes.mid(header, 4), QByteArray("PK\x03\x04", 4));
  auto le16 = [&](qsizetype at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
  // Bytes 26 and 28 of the local header hold the little-endian lengths of the name and the extra
  // field; the compressed data begins right after both.
  const qsizetype data = header + 30 + le16(header + 26) + le16(header + 28);
  // In a deflate block header bit 0 is the final-block flag and bits 1 and 2 are the block type;
  // setting both type bits gives type 3, which no decoder accepts.
  bytes[data] = char(bytes[data] | 0x06);
  test::WriteFile(root() + "/bad.zip", bytes);
  auto w = Window();
  w->OpenArchive(root() + "/bad.zip");
  w->Action("mnuCheckIntegrity")->trigger();
  ASSERT_FALSE(outputs.isEmpty());
  const QStringList lines = outputs.last();
  // Only the damaged entry fails; the others still test as OK.
  EXPECT_TRUE(lines.contains("big.txt ...Failed")) << lines.join(" / ").toStdString();
  EXPECT_TRUE(lines.contains("a.txt ...OK")) << lines.join(" / ").toStdString();
  ASSERT_FALSE(messages.isEmpty());
  // The message names the failed entry first and then its error number, on lines separated by
  // carriage returns.
  EXPECT_TRUE(messages.last().startsWith("File   : big.txt\rError# : ")) << messages.last().toStdString();
  // After the check has finished, the status light is expected to be green and visible.
  EXPECT_EQ(w->findChild<QLabel *>("pbxLed")->property("ledColor").value<QColor>(), QColor(Qt::green));
  EXPECT_TRUE(w->findChild<QLabel *>("pbxLed")->isVisibleTo(w.get()));
}

TEST_F(ArchiveWindow, NewArchivesAndAddedFoldersOfEachWritableType) {
  NEED("unzip");
  MakeTree();
  struct Case {
    const char *name;
    const char *tool;
    QStringList listArgs;
    bool addFolder;
  };
  // Each archive type the window can write, with the tool that lists it; CAB is made but takes no
  // folders afterwards.
  const Case cases[] = {
      {"n.zip", "unzip", {"-Z1"}, true},
      {"n.jar", "unzip", {"-Z1"}, true},
      {"n.lha", "lhasa", {"l"}, true},
      {"n.tar", "tar", {"-tf"}, true},
      {"n.cab", "cabextract", {"-l"}, false},
  };
  // Accepts the add form with its default settings.
  handlers["ArchiveAddFilesForm"] = [](QDialog &d) {
    d.accept();
    return d.result();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A case whose listing tool is missing is passed over, not failed.
    if (!HasTool(c.tool))
      continue;
    auto w = Window();
    // The file picker returns this name for the new archive, and openFiles gives the files added
    // at once.
    openOne = root() + "/new/" + c.name;
    QDir().mkpath(root() + "/new");
    openFiles = {{root() + "/src/a.txt", root() + "/src/big.txt"}};
    w->Action("mnuNewArchive")->trigger();
    ASSERT_TRUE(QFileInfo::exists(openOne));
    EXPECT_EQ(w->windowTitle(), openOne);
    EXPECT_EQ(w->Model()->Count(), 2);
    QString listing = QString::fromUtf8(RunTool(c.tool, c.listArgs + QStringList{openOne}));
    EXPECT_TRUE(listing.contains("a.txt") && listing.contains("big.txt")) << listing.toStdString();
    // For CAB, Add must be turned off once the archive exists, so the folder steps are left out.
    if (!c.addFolder) {
      EXPECT_FALSE(w->Action("mnuAdd")->isEnabled());
      continue;
    }
    // Dropping the folder adds its file, listed by the tool as "src/sub/b.txt".
    w->DropPaths({root() + "/src/sub"});
    listing = QString::fromUtf8(RunTool(c.tool, c.listArgs + QStringList{openOne}));
    EXPECT_TRUE(listing.contains("src/sub/b.txt")) << listing.toStdString();
    EXPECT_EQ(w->Model()->Count(), 3);
    openFiles = {{root() + "/src/mid.bin"}};
    // Add takes its files from the next openFiles list.
    w->Action("mnuAdd")->trigger();
    listing = QString::fromUtf8(RunTool(c.tool, c.listArgs + QStringList{openOne}));
    EXPECT_TRUE(listing.contains("mid.bin")) << listing.toStdString();
    EXPECT_EQ(w->Model()->Count(), 4);
  }
  // GZIP holds a single file, so it is checked apart from the loop.
  if (!HasTool("gzip"))
    return;
  auto w = Window();
  openOne = root() + "/new/one.gz";
  openFiles = {{root() + "/src/big.txt"}};
  w->Action("mnuNewArchive")->trigger();
  // gzip -dc must give back exactly the added file.
  EXPECT_EQ(RunTool("gzip", {"-dc", openOne}), test::ReadFile(root() + "/src/big.txt"));
  const QByteArray before = test::ReadFile(openOne);
  openFiles = {{root() + "/src/a.txt"}};
  // The number of dialogs run so far, so the test can show that Add opened none.
  const int dialogs = int(shown.size());
  w->Add();
  EXPECT_EQ(shown.size(), dialogs);  // Add on a GZIP archive does nothing
  EXPECT_EQ(test::ReadFile(openOne), before);
}

TEST_F(ArchiveWindow, DeleteSelectedMaskAndFilteredRows) {
  NEED("zip");
  NEED("unzip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->OpenArchive(zip);
  // With rows selected, the delete form must start on Selected Files.
  handlers["ArchiveDeleteForm"] = [](QDialog &d) {
    EXPECT_TRUE(Child<QRadioButton>(d, "rbSelectedFiles")->isChecked());
    d.accept();
    return d.result();
  };
  // Deletes two of the five files; unzip must then list only the other three, and the window must
  // list the same.
  w->SelectRows({RowOf(*w, "a.txt"), RowOf(*w, "big.txt")});
  w->Action("mnuDelete")->trigger();
  EXPECT_EQ(ZipNames(zip), (QStringList{"empty.txt", "mid.bin", "sub/b.txt"}));
  EXPECT_EQ(StoredPaths(*w), ZipNames(zip));

  handlers["ArchiveDeleteForm"] = [](QDialog &d) {
    // Switches to mask mode with "*.*".
    Child<QRadioButton>(d, "rbFiles")->click();
    Child<QLineEdit>(d, "edMask")->setText("*.*");
    d.accept();
    return d.result();
  };
  w->Action("mnuDelete")->trigger();
  ASSERT_FALSE(outputs.isEmpty());
  // The mask gives the two-line "not matched" output, and the archive keeps its three entries.
  EXPECT_EQ(outputs.last(), (QStringList{"Extension not matched:", "*.*"}));
  EXPECT_EQ(ZipNames(zip).size(), 3);

  // Every row under a filter: only those rows go, the archive stays.
  inputAnswers = {"*.txt"};
  // The filter answer comes from inputAnswers and leaves only the .txt rows listed.
  w->FilterArchive();
  EXPECT_EQ(StoredPaths(*w), (QStringList{"empty.txt", "sub/b.txt"}));
  // Every visible row is selected, but under a filter that is not the whole archive, so the file
  // must remain.
  w->SelectAll();
  handlers["ArchiveDeleteForm"] = [](QDialog &d) {
    d.accept();
    return d.result();
  };
  w->Action("mnuDelete")->trigger();
  ASSERT_TRUE(QFileInfo::exists(zip));
  // Only the rows hidden by the filter remain in the archive.
  EXPECT_EQ(ZipNames(zip), QStringList{"mid.bin"});
}

TEST_F(ArchiveWindow, DeletingEveryRowOfTheWholeArchiveTrashesItAndCloses) {
  NEED("zip");
  // The trash of this test's folder (when GIO has not read the variable yet).
  const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
  // GIO puts the trash under XDG_DATA_HOME, so pointing it into this test's folder keeps the
  // deleted archive out of the user's trash.
  qputenv("XDG_DATA_HOME", QFile::encodeName(root() + "/data"));
  // Puts the old value back when the test ends, however it ends.
  const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldDataHome); });
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->show();
  w->OpenArchive(zip);
  // The window is a preview window, so its PreviewClosed signal shows that it closed after the
  // archive went away.
  QSignalSpy closed(w.get(), &previews::TPreviewWindow::PreviewClosed);
  w->SelectAll();
  // All five rows are selected and there is no filter, so the delete covers the whole archive.
  EXPECT_EQ(w->PanelTexts()[1], "Files: 5");
  handlers["ArchiveDeleteForm"] = [](QDialog &d) {
    d.accept();
    return d.result();
  };
  w->Action("mnuDelete")->trigger();
  // The archive is gone from its folder and the window has closed once.
  EXPECT_FALSE(QFileInfo::exists(zip));
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(ArchiveWindow, SelectAllOnElevenThousandEntriesTotalsWithoutTheArchive) {
  NEED("zip");
  NEED("unzip");
  QDir().mkpath(root() + "/many");
  for (int i = 0; i < 11000; ++i)
    test::WriteFile(root() + QStringLiteral("/many/f%1.txt").arg(i), QByteArray(i % 97, 'x'));
  // -D leaves out folder entries, so the archive has exactly 11,000 entries.
  ASSERT_FALSE(RunTool("zip", {"-q", "-r", "-D", root() + "/many.zip", "."}, root() + "/many").isNull());
  auto w = Window();
  w->OpenArchive(root() + "/many.zip");
  ASSERT_EQ(w->Model()->Count(), 11000);
  // The totals come from the listed rows: the archive itself is not read again.
  QFile::rename(root() + "/many.zip", root() + "/moved.zip");
  w->SelectAll();
  const QByteArray listing = RunTool("unzip", {"-Zt", root() + "/moved.zip"});
  const QStringList words = QString::fromUtf8(listing).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // In unzip's summary the words are: count, "files,", unpacked bytes, "bytes", "uncompressed,",
  // packed bytes; indexes 2 and 5 are the two sizes.
  ASSERT_GE(words.size(), 6);  // "11000 files, U bytes uncompressed, P bytes compressed: ..."
  const QStringList panels = w->PanelTexts();
  EXPECT_EQ(panels[1], "Files: 11000");
  EXPECT_EQ(panels[3], "Unpacked: " + ArchiveSizeText(words[2].toLongLong()));
  EXPECT_EQ(panels[2], "Packed: " + ArchiveSizeText(words[5].toLongLong()));
  // Inverting a full selection leaves nothing selected.
  w->InvertSelection();
  EXPECT_TRUE(w->SelectedRows().isEmpty());
  EXPECT_EQ(panels.size(), 5);
}

TEST_F(ArchiveWindow, ToggleCommandsWriteTheArchiveSettings) {
  auto w = Window();
  const QString key = settings::SettingsKey("Archive");
  using settings::HKEY_CURRENT_USER;
  // Each toggle is triggered once: Preview and BlankDirs go from on to off, ElapsedTime from off
  // to on, and List chooses view style 2.
  w->Action("mnuPreview")->trigger();
  w->Action("mnuBlankDirs")->trigger();
  w->Action("mnuElapsedTime")->trigger();
  w->Action("mnuList")->trigger();
  EXPECT_FALSE(settings::ReadBool(HKEY_CURRENT_USER, key, "Preview"));
  EXPECT_FALSE(settings::ReadBool(HKEY_CURRENT_USER, key, "BlankDirs"));
  EXPECT_TRUE(settings::ReadBool(HKEY_CURRENT_USER, key, "ElapsedTime"));
  EXPECT_EQ(settings::ReadInteger(HKEY_CURRENT_USER, key, "ListView"), 2);
  // A second window reads the stored settings back when it is built, so its menu checks and its
  // current view follow them.
  auto again = Window();
  EXPECT_TRUE(again->Action("mnuList")->isChecked());
  EXPECT_FALSE(again->Action("mnuPreview")->isChecked());
  // List style shows a view other than the detail tree.
  EXPECT_NE(again->CurrentView(), static_cast<QAbstractItemView *>(again->ListView()));
}

TEST_F(ArchiveWindow, UUEncodeInVolumesDecodesWithUudecode) {
  NEED("zip");
  NEED("uudecode");
  const QString zip = MakeZip("t.zip");
  handlers["ArchiveUUEncodeForm"] = [this](QDialog &d) {
    // Volumes of at most 200 KB; the archive holds 999,999 bytes of noise that do not shrink, so
    // the encoded text needs more than two volumes.
    Child<QLineEdit>(d, "edKBytes")->setText("200");
    Child<QLineEdit>(d, "edWriteFile")->setText(root() + "/enc/t.uue");
    Child<QPushButton>(d, "btnOK")->click();
    return d.result();
  };
  QDir().mkpath(root() + "/enc");
  auto w = Window();
  w->OpenArchive(zip);
  w->Action("mnuUUEncode")->trigger();
  QStringList volumes = QDir(root() + "/enc").entryList(QDir::Files, QDir::Name);
  ASSERT_GT(volumes.size(), 2);
  // Numbered volumes sort by name before the unnumbered first one, so "t.002.uue" comes first and
  // "t.uue" is moved to the front to restore the order.
  EXPECT_EQ(volumes.first(), "t.002.uue");
  volumes.move(volumes.indexOf("t.uue"), 0);
  QByteArray joined;
  for (const QString &v : volumes) {
    EXPECT_LE(QFileInfo(root() + "/enc/" + v).size(), 200 * 1024);
    joined += test::ReadFile(root() + "/enc/" + v);
  }
  // The volumes joined in order make one uuencoded file, which uudecode must turn back into the
  // exact archive.
  test::WriteFile(root() + "/joined.uue", joined);
  ASSERT_FALSE(RunTool("uudecode", {"-o", root() + "/decoded.zip", root() + "/joined.uue"}).isNull());
  EXPECT_EQ(test::ReadFile(root() + "/decoded.zip"), test::ReadFile(zip));
}

TEST_F(ArchiveWindow, DragOutExtractsTheSelectionAndDropInAddsFiles) {
  NEED("zip");
  NEED("unzip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->OpenArchive(zip);
  w->SelectRows({RowOf(*w, "a.txt"), RowOf(*w, "sub/b.txt")});
  // Extracts the two selected entries to temp files for a drag and returns their paths.
  const QStringList files = w->ExtractSelectionForDrag();
  ASSERT_EQ(files.size(), 2);
  for (const QString &f : files) {
    EXPECT_TRUE(f.startsWith(root() + "/temp/"));
    // Files are matched to their sources by name alone, since the temp layout is not fixed by this
    // test.
    const QString original = QFileInfo(f).fileName() == "a.txt" ? "/src/a.txt" : "/src/sub/b.txt";
    EXPECT_EQ(test::ReadFile(f), test::ReadFile(root() + original));
    EXPECT_TRUE(temps.contains(f));
  }
  // The drop opens the add form, which is accepted as it stands.
  handlers["ArchiveAddFilesForm"] = [](QDialog &d) {
    d.accept();
    return d.result();
  };
  // Files dropped on the list from elsewhere arrive as file URLs.
  const QString extra = Make("drop/extra.dat", "dropped");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(extra)});
  QWidget *viewport = w->ListView()->viewport();
  // The list must accept a drag that carries file URLs before the drop is sent.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &drop);
  // Gives the window time to finish the add that the drop started.
  QTest::qWait(20);
  // Relative to the folder it was dragged from.
  EXPECT_TRUE(ZipNames(zip).contains("extra.dat")) << ZipNames(zip).join(",").toStdString();
  EXPECT_GE(RowOf(*w, "extra.dat"), 0);
}

TEST_F(ArchiveWindow, FilterPromptAndOpenDialogTexts) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->OpenArchive(zip);
  // The filter prompt is answered with "*.bin"; the recorded prompt shows its caption, example
  // text and default mask "*.*".
  inputAnswers = {"*.bin"};
  w->Action("mnuFilterArchive")->trigger();
  EXPECT_EQ(inputs.last(), "Change Archive Filter...|Example: *.*; *.txt; *.exe|*.*");
  EXPECT_EQ(StoredPaths(*w), QStringList{"mid.bin"});
  // Filtering changes only the rows; the title still shows the archive.
  EXPECT_EQ(w->windowTitle(), zip);
  // An empty openOne cancels the new-archive picker, so both pickers only record their titles and
  // proposed names.
  openOne.clear();
  w->Action("mnuNewArchive")->trigger();
  w->Action("mnuOpenArchive")->trigger();
  EXPECT_EQ(titles, (QStringList{"New Archive...|New VUDaz File.zip", "Open Archive...|"}));
}

#ifdef TARNWICK_HAS_SELF_EXTRACTOR
TEST_F(ArchiveWindow, MakeExeOfAZipRunsAndExtracts) {
  NEED("zip");
  // The archive is named Data.zip, so the program made from it is Data.exe in the same folder.
  const QString zip = MakeZip("Data.zip");
  auto w = Window();
  w->OpenArchive(zip);
  w->Action("mnuMakeExe")->trigger();
  const QString exe = root() + "/Data.exe";
  ASSERT_TRUE(QFileInfo::exists(exe)) << messages.join(" / ").toStdString();
  const QByteArray image = test::ReadFile(exe);
  const QByteArray archive = test::ReadFile(zip);
  // The program is a fixed 28,672-byte stub followed by the archive unchanged.
  EXPECT_EQ(image.size(), 28672 + archive.size());
  EXPECT_EQ(image.mid(28672), archive);
  EXPECT_EQ(messages.last(), "File \"Data.exe\" created at folder \"" + root() + "\"");
  QDir().mkpath(root() + "/run");
  // The program, run with -d and a target folder, must extract all five files intact.
  ASSERT_FALSE(RunTool(exe, {"-d", root() + "/run"}, root() + "/run").isNull());
  for (const char *name : {"a.txt", "sub/b.txt", "big.txt", "mid.bin", "empty.txt"})
    EXPECT_EQ(test::ReadFile(root() + "/run/" + name), test::ReadFile(root() + "/src/" + name)) << name;
  // Made again: the existing file is only replaced after the question.
  questionAnswer = QMessageBox::No;
  w->Action("mnuMakeExe")->trigger();
  // The question shows the program's path in lower case; answering No must leave the file exactly
  // as before.
  EXPECT_EQ(questions.last(), "File \"" + exe.toLower() + "\" exist!\r\n\r\nOverwrite it?");
  EXPECT_EQ(test::ReadFile(exe), image);
}

TEST_F(ArchiveWindow, MakeExeOfAnLhaArchiveMadeByJlhaRunsAndExtracts) {
  NEED("jlha");
  MakeTree();
  const QStringList files{"a.txt", "big.txt", "sub/b.txt"};
  // jlha is given the archive path and then the three files, relative to src/.
  ASSERT_FALSE(RunTool("jlha", QStringList{"c", root() + "/Data.lzh"} + files, root() + "/src").isNull());
  auto w = Window();
  w->OpenArchive(root() + "/Data.lzh");
  ASSERT_TRUE(w->Action("mnuMakeExe")->isEnabled());
  w->Action("mnuMakeExe")->trigger();
  const QString exe = root() + "/Data.exe";
  ASSERT_TRUE(QFileInfo::exists(exe)) << messages.join(" / ").toStdString();
  // For LHA the stub is 29,184 bytes, and the archive follows it unchanged.
  EXPECT_EQ(test::ReadFile(exe).mid(29184), test::ReadFile(root() + "/Data.lzh"));
  QDir().mkpath(root() + "/run");
  ASSERT_FALSE(RunTool(exe, {"-d", root() + "/run"}, root() + "/run").isNull());
  for (const QString &f : files)
    EXPECT_EQ(test::ReadFile(root() + "/run/" + f), test::ReadFile(root() + "/src/" + f)) << f.toStdString();
}
#endif

TEST_F(ArchiveWindow, ElapsedTimeShowsAfterExtractingAllFilesButNotSelectedOnes) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->OpenArchive(zip);
  w->Action("mnuElapsedTime")->trigger();
  QString which = "rbAllFiles";
  // The handler reads `which` by reference, so changing it later switches the radio button used by
  // the next extraction.
  handlers["ArchiveExtractForm"] = [this, &which](QDialog &d) {
    Child<QLineEdit>(d, "edExtractTo")->setText(root() + "/out");
    // With confirmation off, no overwrite dialog interrupts the second extraction into the same
    // folder.
    Child<QCheckBox>(d, "cbConfirmOverwrites")->setChecked(false);
    Child<QRadioButton>(d, which.toLatin1().constData())->click();
    static_cast<TArchiveExtractForm &>(d).ExtractClicked();
    return d.result();
  };
  // The extractor's message has its rate; the relisting's (the lister's) has none.
  auto extractorMessages = [this] { return messages.filter("\rbytes/sec: "); };
  messages.clear();
  w->Action("mnuExtract")->trigger();
  // Exactly one message gives a rate, and every message in the run starts with the Elapsed Time
  // heading.
  ASSERT_EQ(extractorMessages().size(), 1) << messages.join(" / ").toStdString();
  EXPECT_TRUE(extractorMessages()[0].startsWith("Elapsed Time:\r\rSeconds: ")) << messages[0].toStdString();
  for (const QString &m : std::as_const(messages))
    EXPECT_TRUE(m.startsWith("Elapsed Time:\r\rSeconds: ")) << m.toStdString();
  EXPECT_TRUE(QFileInfo::exists(root() + "/out/sub/b.txt"));
  // The second run extracts one selected row, and then no timing message with a rate may appear.
  w->SelectRows({RowOf(*w, "a.txt")});
  which = "rbSelectedFiles";
  messages.clear();
  w->Action("mnuExtract")->trigger();
  EXPECT_TRUE(extractorMessages().isEmpty()) << messages.join(" / ").toStdString();
}

TEST_F(ArchiveWindow, EncryptedEntriesExtractWithTheMaskedPasswordPrompt) {
  NEED("zip");
  MakeTree();
  // -P sets the password for both entries, made relative to src/.
  ASSERT_FALSE(RunTool("zip", {"-q", "-P", "secret", root() + "/enc.zip", "a.txt", "sub/b.txt"}, root() + "/src").isNull());
  QStringList asked;
  // This test's password prompt records what it was asked and answers with the right password;
  // TearDown puts back the cancelling prompt.
  ArchiveDialogPrompts().Password = [&asked](QWidget *, const QString &caption, const QString &prompt) -> std::optional<QString> {
    asked << caption + "|" + prompt;
    return QString("secret");
  };
  handlers["ArchiveExtractForm"] = [this](QDialog &d) {
    Child<QLineEdit>(d, "edExtractTo")->setText(root() + "/out");
    // The form is submitted with its defaults except for the target folder.
    static_cast<TArchiveExtractForm &>(d).ExtractClicked();
    return d.result();
  };
  auto w = Window();
  w->OpenArchive(root() + "/enc.zip");
  w->Action("mnuExtract")->trigger();
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked.first(), "Encrypted file...|Enter password");
  EXPECT_EQ(test::ReadFile(root() + "/out/a.txt"), test::ReadFile(root() + "/src/a.txt"));
  EXPECT_EQ(test::ReadFile(root() + "/out/sub/b.txt"), test::ReadFile(root() + "/src/sub/b.txt"));
}

TEST_F(ArchiveWindow, StatusLightClickDuringAnOperationCancelsIt) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  const QStringList names = ZipNames(zip);
  // The archive's first entry exists already: its overwrite question comes mid-operation.
  auto w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->OpenArchive(zip);
  // Sorting by file offset makes row 0 the first entry stored in the archive, so its overwrite
  // question comes before any other entry is written.
  w->ColumnClick(acFileOffset);
  const QString first = w->Model()->Row(0).StoredPath();
  // A file already at the first entry's target path makes the overwrite dialog appear in the
  // middle of the extraction.
  Make("out/" + first, "existing");
  handlers["ArchiveExtractForm"] = [this](QDialog &d) {
    Child<QLineEdit>(d, "edExtractTo")->setText(root() + "/out");
    Child<QRadioButton>(d, "rbAllFiles")->click();
    static_cast<TArchiveExtractForm &>(d).ExtractClicked();
    return d.result();
  };
  QString status;
  // The handler runs while the extraction is in progress: it checks the window is busy, clicks the
  // status light, saves the status text and answers Yes.
  handlers["ArchiveOverwriteForm"] = [&](QDialog &d) {
    EXPECT_TRUE(w->Busy());
    QTest::mouseClick(w->findChild<QLabel *>("pbxLed"), Qt::LeftButton);
    status = w->StatusText();
    Child<QPushButton>(d, "btnYes")->click();
    return d.result();
  };
  w->Action("mnuExtract")->trigger();
  // The click set the status to Aborting..., and once the call returns the window is no longer
  // busy.
  EXPECT_EQ(status, "Aborting...");
  EXPECT_FALSE(w->Busy());
  int extracted = 0;
  for (const QString &name : names)
    extracted += QFileInfo::exists(root() + "/out/" + name) ? 1 : 0;
  // Cancelling stopped the extraction before every entry was written.
  EXPECT_LT(extracted, names.size());
}

TEST_F(ArchiveWindow, AUUEncodedArchiveIsDecodedPrivatelyAndListed) {
  NEED("zip");
  NEED("uuencode");
  const QString zip = MakeZip("t.zip");
  // uuencode writes the archive as text under the name t.zip.
  const QByteArray encoded = RunTool("uuencode", {zip, "t.zip"});
  ASSERT_FALSE(encoded.isEmpty());
  const QString uue = Make("t.uue", encoded);
  auto w = Window();
  w->OpenArchive(uue);
  // Opening the encoded file first asks whether to decode it into the temp folder.
  EXPECT_EQ(questions, QStringList{"Decode archive to temp folder and open it?"});
  EXPECT_EQ(StoredPaths(*w), ZipNames(zip));
  // The title keeps the encoded file while the listed archive is the decoded ZIP.
  EXPECT_EQ(w->windowTitle(), uue);
  EXPECT_EQ(w->ArchiveType(), atZip);
  EXPECT_TRUE(w->ArchiveFile().startsWith(root() + "/temp/"));
  EXPECT_EQ(test::ReadFile(w->ArchiveFile()), test::ReadFile(zip));
  // The decoded copy matches the original byte for byte and is registered as a temp file.
  EXPECT_TRUE(temps.contains(w->ArchiveFile()));
}

TEST_F(ArchiveWindow, ArchivesMadeByOtherToolsListAndExtractTheirFiles) {
  MakeTree();
  struct Case {
    const char *tool;
    const char *archive;
    QStringList args;  // the archive's path goes before the files
  };
  // Each tool makes an archive of the same three files; a tool that is missing is passed over.
  const Case cases[] = {
      {"arj", "t.arj", {"a", "-r"}},
      {"jlha", "t.lzh", {"c"}},
      {"gcab", "t.cab", {"-c", "-z"}},
      {"tar", "t.tar", {"-cf"}},
      {"zip", "t.zip", {"-q"}},
  };
  const QStringList files{"a.txt", "big.txt", "sub/b.txt"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tool);
    if (!HasTool(c.tool))
      continue;
    const QString archive = root() + "/" + c.archive;
    // Run in src/, so the stored names are the relative paths in files.
    ASSERT_FALSE(RunTool(c.tool, c.args + QStringList{archive} + files, root() + "/src").isNull());
    auto w = Window();
    w->OpenArchive(archive);
    // The file list is already in sorted order, so it compares directly with StoredPaths.
    EXPECT_EQ(StoredPaths(*w), files);
    // A separate output folder per tool, so files from one case cannot satisfy the next.
    const QString out = root() + "/out-" + c.tool;
    QDir().mkpath(out);
    handlers["ArchiveExtractForm"] = [out](QDialog &d) {
      Child<QLineEdit>(d, "edExtractTo")->setText(out);
      Child<QRadioButton>(d, "rbAllFiles")->click();
      static_cast<TArchiveExtractForm &>(d).ExtractClicked();
      return d.result();
    };
    w->Action("mnuExtract")->trigger();
    for (const QString &f : files)
      EXPECT_EQ(test::ReadFile(out + "/" + f), test::ReadFile(root() + "/src/" + f)) << f.toStdString();
  }
}

TEST_F(ArchiveWindow, KeysPreviewTheNextRowAndDeleteOpensTheDeleteDialog) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->OpenArchive(zip);
  QTreeView *list = w->ListView();
  list->setFocus();
  // From the row next to a.txt onto it.
  const int target = RowOf(*w, "a.txt");
  // Starts on a row next to a.txt, the one above when there is one, so a single arrow key lands on
  // it.
  const int start = target > 0 ? target - 1 : target + 1;
  list->setCurrentIndex(w->Model()->index(start, 0));
  QTest::keyClick(list, target > 0 ? Qt::Key_Down : Qt::Key_Up);
  QTest::qWait(20);
  // Moving onto a row with the keyboard previews it, the same as a click.
  ASSERT_EQ(previewed.size(), 1);
  EXPECT_EQ(test::ReadFile(previewed.last()), test::ReadFile(root() + "/src/a.txt"));
  EXPECT_EQ(w->PanelTexts()[1], "Files: 1");
  // Delete opens the delete form; with no handler for it, the form counts as cancelled and all
  // five entries stay.
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_TRUE(shown.contains("ArchiveDeleteForm"));
  EXPECT_EQ(ZipNames(zip).size(), 5);  // the dialog was cancelled
}

TEST_F(ArchiveWindow, BlankDirectoriesToggleRelistsFolderEntries) {
  NEED("zip");
  MakeTree();
  QDir().mkpath(root() + "/src/emptydir");
  // Without -D, zip stores folder entries, so "sub/" and "emptydir/" are listed as well as the
  // five files.
  ASSERT_FALSE(RunTool("zip", {"-q", "-r", root() + "/d.zip", "."}, root() + "/src").isNull());
  auto w = Window();
  w->OpenArchive(root() + "/d.zip");
  EXPECT_TRUE(StoredPaths(*w).contains("emptydir/")) << StoredPaths(*w).join(",").toStdString();
  w->Action("mnuBlankDirs")->trigger();
  EXPECT_FALSE(StoredPaths(*w).join(",").contains("emptydir"));
  // After the toggle only the five files are listed, with no folder rows left, and BlankDirs is
  // stored as off.
  EXPECT_EQ(w->Model()->Count(), 5);
  EXPECT_FALSE(settings::ReadBool(settings::HKEY_CURRENT_USER, settings::SettingsKey("Archive"), "BlankDirs"));
}

TEST_F(ArchiveWindow, TestOfAZipWithADamagedLocalHeaderReportsTheCorruptHeaderBlock) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  QByteArray bytes = test::ReadFile(zip);
  ASSERT_EQ(bytes.left(4), QByteArray("PK\x03\x04", 4));
  // Changes the fourth byte of the first local header's signature; the archive still lists, but
  // its first local header no longer reads as valid.
  bytes[3] = 0x05;
  test::WriteFile(root() + "/bad.zip", bytes);
  auto w = Window();
  w->OpenArchive(root() + "/bad.zip");
  ASSERT_GT(w->Model()->Count(), 0);
  w->Action("mnuCheckIntegrity")->trigger();
  ASSERT_FALSE(outputs.isEmpty());
  const QString separator(36, QLatin1Char('='));
  const QStringList expected{separator,
                             "Corrupt Zip Header Event (Begin)",
                             separator,
                             "*Local* header missing or corrupt...",
                             "",
                             "\"Cancel\" parameter set to false, continuing...",
                             separator,
                             "Corrupt Zip Header Event (End)",
                             separator};
  // The output opens with this nine-line block around the corrupt-header message; only those first
  // lines are compared.
  EXPECT_EQ(outputs.last().mid(0, expected.size()), expected) << outputs.last().join(" / ").toStdString();
}

TEST_F(ArchiveWindow, DeleteSelectedRowsFromTarAndLhaArchives) {
  MakeTree();
  struct Case {
    const char *maker;
    const char *archive;
    QStringList makeArgs;
    const char *lister;
    QStringList listArgs;
  };
  // tar both makes and lists its archive; LHA is made by jlha and listed by lhasa.
  const Case cases[] = {
      {"tar", "d.tar", {"-cf"}, "tar", {"-tf"}},
      {"jlha", "d.lzh", {"c"}, "lhasa", {"l"}},
  };
  handlers["ArchiveDeleteForm"] = [](QDialog &d) {
    d.accept();
    return d.result();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.archive);
    if (!HasTool(c.maker) || !HasTool(c.lister))
      continue;
    const QString archive = root() + "/" + c.archive;
    ASSERT_FALSE(RunTool(c.maker, c.makeArgs + QStringList{archive, "a.txt", "big.txt", "sub/b.txt"}, root() + "/src").isNull());
    auto w = Window();
    w->OpenArchive(archive);
    // Two of the three entries are deleted; the lister must then show only big.txt, and so must
    // the window.
    w->SelectRows({RowOf(*w, "a.txt"), RowOf(*w, "sub/b.txt")});
    w->Action("mnuDelete")->trigger();
    const QString listing = QString::fromUtf8(RunTool(c.lister, c.listArgs + QStringList{archive}));
    EXPECT_TRUE(listing.contains("big.txt")) << listing.toStdString();
    EXPECT_FALSE(listing.contains("a.txt")) << listing.toStdString();
    EXPECT_FALSE(listing.contains("b.txt")) << listing.toStdString();
    EXPECT_EQ(StoredPaths(*w), QStringList{"big.txt"});
  }
}

TEST_F(ArchiveWindow, ListingErrorsShowTheOutputListAtTheEnd) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  // The start of the archive without its central directory.
  const QString cut = Make("cut.zip", test::ReadFile(zip).left(5000));
  auto w = Window();
  w->OpenArchive(cut);
  // Exactly one error form is shown, with a single line.
  ASSERT_EQ(outputs.size(), 1);
  ASSERT_EQ(outputs[0].size(), 1);
  // The archive path in lower case, three blanks, the entry, three blanks, then the code.
  EXPECT_TRUE(outputs[0][0].startsWith(cut.toLower() + ":   ")) << outputs[0][0].toStdString();
  EXPECT_TRUE(outputs[0][0].contains("   Error#: 25108   : Bad file header")) << outputs[0][0].toStdString();
  // Nothing is listed and the type panel is left empty.
  EXPECT_EQ(w->Model()->Count(), 0);
  EXPECT_EQ(w->PanelTexts()[0], "");
}

TEST_F(ArchiveWindow, NewArchiveKeepsANewNameAndTheFirstAddWritesIt) {
  NEED("unzip");
  MakeTree();
  QDir().mkpath(root() + "/new");
  openOne = root() + "/new/brand.zip";
  bool accept = false;
  // `accept` decides whether the add form is accepted, so the first run can cancel it and the
  // later ones accept it.
  handlers["ArchiveAddFilesForm"] = [&accept](QDialog &d) {
    accept ? d.accept() : d.reject();
    return d.result();
  };
  auto w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  QTreeView *list = w->ListView();
  list->setFocus();
  // Ctrl+N, then Add Files cancelled: nothing is written, the name stays for Add.
  QTest::keyClick(list, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(titles, QStringList{"New Archive...|New VUDaz File.zip"});
  EXPECT_FALSE(QFileInfo::exists(openOne));
  EXPECT_EQ(w->windowTitle(), openOne);
  ASSERT_TRUE(w->Action("mnuAdd")->isEnabled());
  accept = true;
  openFiles = {{root() + "/src/a.txt"}};
  // Ctrl+A adds to the kept name; this first add is the one that creates the archive.
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  ASSERT_TRUE(QFileInfo::exists(openOne));
  EXPECT_EQ(ZipNames(openOne), QStringList{"a.txt"});
  EXPECT_EQ(w->ArchiveFile(), openOne);
  EXPECT_EQ(w->Model()->Count(), 1);
  // Later Adds add to it.
  openFiles = {{root() + "/src/big.txt"}};
  // A second Ctrl+A adds to the existing archive, not over it.
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(ZipNames(openOne), (QStringList{"a.txt", "big.txt"}));
}

TEST_F(ArchiveWindow, ZipCryptoIsTheNamedCompatibleChoiceAndAesStaysTheDefault) {
  NEED("unzip");
  MakeTree();
  QDir().mkpath(root() + "/new");
  // Every password prompt returns "pass".
  ArchiveDialogPrompts().Password = [](QWidget *, const QString &, const QString &) -> std::optional<QString> {
    return QStringLiteral("pass");
  };
  QList<int> offered;
  bool compatible = false;
  handlers["ArchiveAddFilesForm"] = [&](QDialog &d) {
    auto *box = Child<QComboBox>(d, "cbEncryption");
    offered << box->currentIndex();
    EXPECT_TRUE(box->isEnabled());
    // Item 1 of the encryption box is the ZipCrypto choice; its index is recorded each time the
    // add form opens.
    EXPECT_EQ(box->itemText(1), "ZipCrypto (compatible, weak)");
    // When compatible encryption is wanted and not already chosen, the dialog is shown and Down
    // moves the box from item 0 to item 1.
    if (compatible && box->currentIndex() != 1) {
      d.show();
      box->setFocus();
      QTest::keyClick(box, Qt::Key_Down);
    }
    // Setting the password changes the button text to Protected!
    Child<QPushButton>(d, "btnPassword")->click();
    EXPECT_EQ(Child<QPushButton>(d, "btnPassword")->text(), "Protected!");
    d.accept();
    return d.result();
  };
  auto make = [&](const QString &name) {
    auto w = Window();
    openOne = root() + "/new/" + name;
    openFiles = {{root() + "/src/a.txt"}};
    w->Action("mnuNewArchive")->trigger();
    return openOne;
  };
  const QString aes = make("aes.zip");
  compatible = true;
  const QString classic = make("classic.zip");
  compatible = false;
  const QString again = make("again.zip");
  // The first two forms open on item 0, the third on item 1: the choice made for classic.zip is
  // stored in the settings and offered again.
  EXPECT_EQ(offered, (QList<int>{0, 0, 1}));  // the choice is kept in the settings
  EXPECT_EQ(settings::ReadString(settings::HKEY_CURRENT_USER, settings::SettingsKey("Archive"), "ZipEncryption"), "ZipCrypto");
  // A separate process so the exit code can be checked directly; unzip -t with the password tests
  // every entry.
  auto unzipTest = [](const QString &zip) {
    QProcess p;
    p.start("unzip", {"-P", "pass", "-t", zip});
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  };
  EXPECT_TRUE(unzipTest(classic));
  EXPECT_TRUE(unzipTest(again));
  // aes.zip was made with item 0, so unzip cannot read it, while the two ZipCrypto archives test
  // cleanly.
  EXPECT_FALSE(unzipTest(aes));  // AES-256, which unzip cannot read
  // With 7zz present, its technical listing must name the method of each archive.
  if (HasTool("7zz")) {
    EXPECT_TRUE(RunTool("7zz", {"l", "-slt", aes}).contains("AES-256")) << RunTool("7zz", {"l", "-slt", aes}).toStdString();
    EXPECT_TRUE(RunTool("7zz", {"l", "-slt", classic}).contains("ZipCrypto"));
  }
}

TEST_F(ArchiveWindow, RelativeNamesStartAtTheFolderTheFilesWereAddedFrom) {
  NEED("unzip");
  Make("x/data/texts/notes.txt", "notes\n");
  Make("x/data/more.txt", "more\n");
  QDir().mkpath(root() + "/new");
  handlers["ArchiveAddFilesForm"] = [](QDialog &d) {
    // The add form offers Relative for stored folders.
    EXPECT_EQ(Child<QComboBox>(d, "cbStoredDirs")->currentText(), "Relative");
    d.accept();
    return d.result();
  };
  auto w = Window();
  openOne = root() + "/new/rel.zip";
  openFiles = {{root() + "/x/data/texts/notes.txt"}};
  w->Action("mnuNewArchive")->trigger();
  openFiles = {{root() + "/x/data/more.txt"}};
  w->Action("mnuAdd")->trigger();
  // Each file is stored under its name alone, relative to the folder it was added from, not to a
  // common parent folder.
  EXPECT_EQ(ZipNames(openOne), (QStringList{"more.txt", "notes.txt"}));
}

TEST_F(ArchiveWindow, FolderRowsShowTheFoldersOwnName) {
  NEED("zip");
  MakeTree();
  Make("src/sub/deeper/c.txt", "c\n");
  // Without -D, zip also stores sub/ and sub/deeper/ as folder entries.
  ASSERT_FALSE(RunTool("zip", {"-q", "-r", root() + "/d.zip", "."}, root() + "/src").isNull());
  auto w = Window();
  w->OpenArchive(root() + "/d.zip");
  const struct {
    const char *stored, *shown;
  } cases[] = {{"sub/", "sub"}, {"sub/deeper/", "deeper"}, {"sub/b.txt", "b.txt"}};
  for (const auto &c : cases) {
    const int row = RowOf(*w, c.stored);
    ASSERT_GE(row, 0) << c.stored;
    // The Name column shows the last part of the stored path, without the trailing slash and
    // without the parent folders.
    EXPECT_EQ(w->ListView()->model()->index(row, acName).data().toString(), c.shown) << c.stored;
  }
}

TEST_F(ArchiveWindow, ExtractProposesTheArchivesFolderThenTheFolderLastChosenForIt) {
  NEED("zip");
  MakeZip("t.zip");
  QDir().mkpath(root() + "/arc");
  // The archive is moved to arc/, so the first proposed target is the archive's own folder.
  ASSERT_TRUE(QFile::rename(root() + "/t.zip", root() + "/arc/t.zip"));
  const QString zip = root() + "/arc/t.zip";
  QStringList proposed;
  QString destination;
  handlers["ArchiveExtractForm"] = [&](QDialog &d) {
    auto *edit = Child<QLineEdit>(d, "edExtractTo");
    proposed << edit->text();
    // An empty destination cancels the form, after its proposal has been recorded.
    if (destination.isEmpty())
      return int(QDialog::Rejected);
    edit->setText(destination);
    Child<QRadioButton>(d, "rbAllFiles")->click();
    Child<QCheckBox>(d, "cbConfirmOverwrites")->setChecked(false);
    static_cast<TArchiveExtractForm &>(d).ExtractClicked();
    return d.result();
  };
  auto w = Window();
  w->OpenArchive(zip);
  w->Action("mnuExtract")->trigger();  // cancelled
  destination = root() + "/out1";
  w->Action("mnuExtract")->trigger();
  EXPECT_TRUE(QFileInfo::exists(root() + "/out1/a.txt"));
  destination.clear();
  w->Action("mnuExtract")->trigger();
  // The first two runs propose arc/, the first being cancelled; the third proposes out1/, the
  // folder last extracted to for this archive.
  EXPECT_EQ(proposed, (QStringList{root() + "/arc/", root() + "/arc/", root() + "/out1/"}));
  // Another archive starts again at its own folder.
  ASSERT_TRUE(QFile::copy(zip, root() + "/other.zip"));
  w->OpenArchive(root() + "/other.zip");
  w->Action("mnuExtract")->trigger();
  // For another archive the proposal is again that archive's own folder, here the root.
  EXPECT_EQ(proposed.last(), root() + "/");
}

TEST_F(ArchiveWindow, CtrlWViewsTheSelectedEntryAfterItsPreviewOpened) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  // The preview window opens and becomes the active window, as the main window's does.
  QWidget preview;
  preview.resize(200, 100);
  w->PreviewFile = [&](const QString &path) {
    previewed << path;
    preview.show();
    preview.activateWindow();
    QApplication::setActiveWindow(&preview);
  };
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->OpenArchive(zip);
  QTreeView *list = w->ListView();
  const QModelIndex index = w->Model()->index(RowOf(*w, "sub/b.txt"), 0);
  list->scrollTo(index);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
  QTest::qWait(50);
  ASSERT_EQ(previewed.size(), 1);
  // The click previews the entry but does not view it.
  ASSERT_TRUE(opened.isEmpty());
  // The keys go where the focus is.
  for (int i = 0; i < 50 && !QApplication::focusWidget(); ++i)
    QTest::qWait(20);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // Ctrl+W is sent where the focus is, and must still view the selected entry in the main window.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(test::ReadFile(opened.first()), test::ReadFile(root() + "/src/sub/b.txt"));
}

TEST_F(ArchiveWindow, ShowMenuCarriesTheViewStylesOfTheDropDown) {
  NEED("zip");
  const QString zip = MakeZip("t.zip");
  auto w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->OpenArchive(zip);
  QMenu *show = nullptr;
  // Finds the Show menu on the menu bar by its text, including the accelerator marker.
  for (QAction *top : w->menuBar()->actions())
    if (top->text() == "&Show")
      show = top->menu();
  ASSERT_NE(show, nullptr);
  const char *styles[] = {"mnuLargeIcons", "mnuSmallIcons", "mnuList", "mnuDetails"};
  auto *drop = w->findChild<QMenu *>("PopupMenu_Show");
  for (const char *name : styles) {
    EXPECT_TRUE(show->actions().contains(w->Action(name))) << name;
    EXPECT_TRUE(drop->actions().contains(w->Action(name))) << name;
  }
  // Details is the style in use when the window opens.
  EXPECT_TRUE(w->Action("mnuDetails")->isChecked());
  // Open the Show menu from the menu bar and choose Small Icons with the mouse.
  QMenuBar *bar = w->menuBar();
  // Opens the Show menu with a click on its title, then chooses Small Icons inside it by its item
  // position.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(show->menuAction()).center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(show));
  QTest::mouseClick(show, Qt::LeftButton, {}, show->actionGeometry(w->Action("mnuSmallIcons")).center());
  QTest::qWait(20);
  EXPECT_NE(w->CurrentView(), static_cast<QAbstractItemView *>(w->ListView()));
  for (const char *name : styles)
    EXPECT_EQ(w->Action(name)->isChecked(), QByteArray(name) == "mnuSmallIcons") << name;
  EXPECT_EQ(settings::ReadInteger(settings::HKEY_CURRENT_USER, settings::SettingsKey("Archive"), "ListView"), 1);
  // The drop-down shows the same choice.
  for (QAction *a : drop->actions()) {
    if (a->isCheckable() && a->actionGroup()) {
      EXPECT_EQ(a->isChecked(), a == w->Action("mnuSmallIcons")) << a->objectName().toStdString();
    }
  }
}
