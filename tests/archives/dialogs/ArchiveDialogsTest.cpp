/*
 * Drives the archive dialogs (add files, extract, delete, overwrite, UU-encode and the output
 * list) by clicking their child widgets, found by object name. The fixture swaps every prompt hook
 * in ArchiveDialogPrompts for a lambda that answers from a queue or field. A test fills
 * openAnswers, openOne, folderAnswer, passwords or addFolder before the click that opens a prompt.
 * It then checks widget state, the compressor set or options, and the texts collected in messages.
 * SetUp saves the hooks and ArchiveDialogsCurrentDir and TearDown restores both, so no test sees
 * another's answers; the last test instead drives the real file chooser from a timer.
 */
#include "archives/dialogs/ArchiveAddFilesForm.h"
#include "archives/dialogs/ArchiveDialogPrompts.h"
#include "archives/dialogs/ArchiveExtractForm.h"
#include "archives/dialogs/ArchiveSmallForms.h"

#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tarnwick::archives;
using tarnwick::test::WriteFile;

namespace {

// Replaces the dialogs' prompts and folder for one test; records the messages shown.
class ArchiveDialogs : public ::testing::Test {
protected:
  // The whole prompt set is copied before any hook is replaced, so TearDown can put back exactly
  // what was there; the current folder gets a trailing slash, the form later tests compare
  // against.
  void SetUp() override {
    m_saved = ArchiveDialogPrompts();
    m_savedDir = ArchiveDialogsCurrentDir();
    ArchiveDialogsCurrentDir() = dir.path() + "/";
    auto &p = ArchiveDialogPrompts();
    // Each call takes the next queued list, so a test queues one list per expected prompt; once
    // the queue is empty the hook returns an empty list. Example: {{a,b},{b,c}} answers {a,b},
    // then {b,c}, then {}.
    p.OpenFileNames = [this](QWidget *, const QString &, const QString &, const QString &) {
      return openAnswers.isEmpty() ? QStringList() : openAnswers.takeFirst();
    };
    p.OpenFileName = [this](QWidget *, const QString &, const QString &, const QString &, const QString &) {
      return openOne;
    };
    p.ExistingDirectory = [this](QWidget *, const QString &) { return folderAnswer; };
    // An empty queue yields nullopt, the same answer as a dismissed prompt; otherwise answers are
    // consumed in order, one per password prompt.
    p.Password = [this](QWidget *, const QString &, const QString &) -> std::optional<QString> {
      if (passwords.isEmpty()) return std::nullopt;
      return passwords.takeFirst();
    };
    p.AddFolder = [this](QWidget *, const QString &) { return addFolder; };
    // Information and Error both append to the same list, so tests check only the texts and their
    // order, not which kind of box was shown.
    p.Information = [this](QWidget *, const QString &text) { messages << text; };
    p.Error = [this](QWidget *, const QString &text) { messages << text; };
  }
  void TearDown() override {
    ArchiveDialogPrompts() = m_saved;
    ArchiveDialogsCurrentDir() = m_savedDir;
  }
  // A missing child is recorded as a non-fatal failure that names it, and the null pointer is
  // still returned to the caller.
  template <class T> static T *Child(QWidget &w, const char *name) {
    T *child = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  static QStringList Items(QComboBox *box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
  // setCurrentIndex alone does not emit activated, which Qt sends only for user picks, so the
  // signal is emitted by hand to run the form's handlers as a real choice would.
  static void Choose(QComboBox *box, const QString &text) {
    box->setCurrentIndex(box->findText(text));
    Q_EMIT box->activated(box->currentIndex());
  }
  // Every action whose text matches is triggered, in menu order; with no match nothing happens.
  static void Trigger(QWidget &w, const char *menu, const QString &text) {
    for (QAction *a : Child<QMenu>(w, menu)->actions())
      if (a->text() == text) a->trigger();
  }
  // The file's content is its own relative path; parent folders are created first so nested names
  // such as "tree/sub/b.txt" work.
  QString Make(const QString &relative) {
    const QString path = dir.path() + "/" + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFile(path, relative.toUtf8());
    return path;
  }

  QTemporaryDir dir;
  tarnwick::test::ScopedHive hive;
  // Queued answers for the open-files hook, one list per call.
  QList<QStringList> openAnswers;
  QString openOne, folderAnswer;
  QStringList passwords, messages;
  // Answer for the add-folder prompt: nullopt until a test sets a folder and flag; the folder test
  // sets the flag true and then sees RecurseDirs set.
  std::optional<std::pair<QString, bool>> addFolder;

private:
  // Hooks and current folder as they were before SetUp, put back by TearDown.
  TArchiveDialogPrompts m_saved;
  QString m_savedDir;
};

} // namespace

TEST_F(ArchiveDialogs, AddFilesForNewArchiveChoosesCompressorByName) {
  // For each new archive name, the extension decides the method list and the default method. Only
  // zip enables the password button, the deflate group is enabled only when Deflate is shown, and
  // tag receives the compressor type.
  struct Case { const char *name; QStringList methods; const char *shown; bool password; int tag; };
  const Case cases[] = {
      {"Data.gz", {"Deflate"}, "Deflate", false, ctGZip},
      {"Data.cab", {"Store", "MsZip", "Quantum", "Lzx"}, "MsZip", false, ctCab},
      {"Data.tar", {"Tarred", "GzipTar"}, "Tarred", false, ctTar},
      {"Data.lzh", {"Store", "Frozen1", "Frozen5"}, "Frozen5", false, ctLha},
      {"Data.zip", {"Store", "Deflate"}, "Deflate", true, ctZip},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TArchiveAddFilesForm form;
    TCompressorSet set;
    int tag = 0;
    // The second field is false and the type atNA, so the choice comes from the extension alone;
    // the next test shows that a given type wins over the extension.
    form.Activate(set, {dir.path() + "/" + c.name, false, atNA, false, {}}, tag);
    auto *method = Child<QComboBox>(form, "cbMethod");
    EXPECT_EQ(Items(method), c.methods);
    EXPECT_EQ(method->currentText(), QLatin1String(c.shown));
    EXPECT_EQ(Child<QPushButton>(form, "btnPassword")->isEnabled(), c.password);
    EXPECT_EQ(Child<QGroupBox>(form, "rgDeflateType")->isEnabled(), QLatin1String(c.shown) == "Deflate");
    EXPECT_EQ(tag, c.tag);
    EXPECT_EQ(form.windowTitle(), "Add File");
    // OK stays disabled because no file has been listed yet.
    EXPECT_FALSE(Child<QPushButton>(form, "btnOK")->isEnabled());
  }
}

TEST_F(ArchiveDialogs, AddFilesForExistingArchiveUsesItsType) {
  TArchiveAddFilesForm form;
  TCompressorSet set;
  int tag = ctZip;
  // The archive is named .zip and tag comes in as ctZip, yet the given atLzh type makes it LHA
  // with Frozen5.
  form.Activate(set, {dir.path() + "/old.zip", true, atLzh, false, {}}, tag);
  EXPECT_EQ(tag, ctLha);
  EXPECT_EQ(Child<QComboBox>(form, "cbMethod")->currentText(), "Frozen5");
  EXPECT_FALSE(Child<QRadioButton>(form, "rbTag8")->isEnabled());
}

TEST_F(ArchiveDialogs, AddFilesListsEachFileOnceAndOkFillsTheCompressor) {
  const QString a = Make("a.txt"), b = Make("b.txt"), c = Make("c.txt");
  // The second pick repeats b, so only c is added. New files go to the top, giving c, a, b with
  // row 0 current.
  openAnswers = {{a, b}, {b, c}};
  TArchiveAddFilesForm form;
  TCompressorSet set;
  int tag = 0;
  form.Activate(set, {dir.path() + "/new.zip", false, atNA, false, {}}, tag);
  Child<QPushButton>(form, "btnAddFiles")->click();
  EXPECT_EQ(form.Lines(), (QStringList{c, a, b}));
  EXPECT_EQ(Child<QListWidget>(form, "lstFileSpec")->currentRow(), 0);
  EXPECT_EQ(ArchiveDialogsCurrentDir(), dir.path() + "/");
  // Method and action choices are written to set.Current() at once, before OK is pressed.
  Choose(Child<QComboBox>(form, "cbMethod"), "Store");
  EXPECT_EQ(set.Current()->CompressMethod, cmStore);
  EXPECT_FALSE(Child<QGroupBox>(form, "rgDeflateType")->isEnabled());
  Choose(Child<QComboBox>(form, "cbAction"), "Move Files");
  EXPECT_EQ(set.Current()->Switch, swMove);
  Choose(Child<QComboBox>(form, "cbMethod"), "Deflate");
  for (QRadioButton *r : Child<QGroupBox>(form, "rgDeflateType")->findChildren<QRadioButton *>())
    if (r->text() == "Extra") r->click();
  auto *ok = Child<QPushButton>(form, "btnOK");
  // OK is enabled only while the list has lines; Remove All below disables it again.
  ASSERT_TRUE(ok->isEnabled());
  ok->click();
  EXPECT_EQ(set.Current()->DeflateType, dtDeflateX);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(set.Current()->FileSpec, (QStringList{c, a, b}));
  Trigger(form, "FileSpecMenu", "Remove All");
  EXPECT_FALSE(ok->isEnabled());
}

TEST_F(ArchiveDialogs, AddFolderRecursesAndForcesAbsoluteNoDrv) {
  const QString listed = Make("tree/a.txt");
  const QString deep = Make("tree/sub/b.txt");
  // The link under sub points back at tree, making a cycle; the expected lines hold each real file
  // once, so the scan neither loops nor lists files through the link.
  ASSERT_TRUE(QFile::link(dir.path() + "/tree", dir.path() + "/tree/sub/loop"));
  openAnswers = {{listed}};
  addFolder = std::make_pair(dir.path() + "/tree", true);
  TArchiveAddFilesForm form;
  TCompressorSet set;
  int tag = 0;
  form.Activate(set, {dir.path() + "/new.zip", false, atNA, false, {}}, tag);
  // Relative is picked first so the check can show that adding a folder switches the stored-names
  // choice to AbsoluteNoDrv.
  Choose(Child<QComboBox>(form, "cbStoredDirs"), "Relative");
  Child<QPushButton>(form, "btnAddFolder")->click();
  EXPECT_EQ(Child<QComboBox>(form, "cbStoredDirs")->currentText(), "AbsoluteNoDrv");
  TCompBase &comp = *set.Current();
  EXPECT_EQ(comp.StoredDirNames, sdAbsoluteNoDrv);
  EXPECT_TRUE(comp.RecurseDirs);
  EXPECT_EQ(comp.DefaultDir, dir.path() + "/tree/");
  QStringList lines = form.Lines();
  lines.sort();
  EXPECT_EQ(lines, (QStringList{listed, deep}));
  EXPECT_EQ(form.windowTitle(), "Add File");
  EXPECT_EQ(Child<QPushButton>(form, "btnCancel")->text(), "Cancel");
}

TEST_F(ArchiveDialogs, PasswordIsAskedTwiceMaskedAndVerified) {
  TArchiveAddFilesForm form;
  TCompressorSet set;
  int tag = 0;
  form.Activate(set, {dir.path() + "/new.zip", false, atNA, false, {}}, tag);
  auto *button = Child<QPushButton>(form, "btnPassword");
  // The empty first answer is consumed without any message; the next two match, so the password is
  // kept and the button reads "Protected!".
  passwords = {"", "Secret", "Secret"};
  button->click();
  EXPECT_EQ(button->text(), "Protected!");
  EXPECT_EQ(set.Current()->Password, "Secret");
  EXPECT_TRUE(messages.isEmpty());
  // Two different answers give the retry message, put the button text back and clear the password.
  passwords = {"Secret", "secret"};
  button->click();
  EXPECT_EQ(messages, QStringList{"Password verification failed.\r\rPlease retry..."});
  EXPECT_EQ(button->text(), "Password");
  EXPECT_TRUE(set.Current()->Password.isEmpty());

  // A password kept on the compressor shows on the next opening.
  passwords = {"Secret", "Secret"};
  button->click();
  // Activating again reads the password kept on the compressor, so the button starts as
  // "Protected!".
  form.Activate(set, {dir.path() + "/new.zip", false, atNA, false, {}}, tag);
  EXPECT_EQ(button->text(), "Protected!");
  // Only one answer is queued, so the check prompt gets nullopt; the password is then cleared as
  // on a mismatch.
  passwords = {"Secret"};
  button->click();
  EXPECT_EQ(button->text(), "Password");
  EXPECT_TRUE(set.Current()->Password.isEmpty());
}

TEST_F(ArchiveDialogs, ExtractStartsOnAllFilesAndCreatesTheDestination) {
  // The stored mask fills edMask, but Activate(false) still starts on All Files.
  WriteArchiveMask(ExtractMaskValue, "*.doc");
  TArchiveExtractForm form;
  form.Activate(false);
  EXPECT_TRUE(Child<QRadioButton>(form, "rbAllFiles")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(form, "edMask")->text(), "*.doc");
  // With Activate(false), clicking Selected Files leaves All Files checked.
  Child<QRadioButton>(form, "rbSelectedFiles")->click();
  EXPECT_TRUE(Child<QRadioButton>(form, "rbAllFiles")->isChecked());
  // Clicking in the mask edit checks the Files choice.
  QTest::mouseClick(Child<QLineEdit>(form, "edMask"), Qt::LeftButton);
  EXPECT_TRUE(Child<QRadioButton>(form, "rbFiles")->isChecked());
  Child<QLineEdit>(form, "edMask")->setText("*.txt");
  const QString target = dir.path() + "/out/deep";
  Child<QLineEdit>(form, "edExtractTo")->setText(target);
  // Extract creates the missing nested destination, adds a trailing slash to it, makes it the
  // current folder and stores the mask.
  Child<QPushButton>(form, "btnExtract")->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(QFileInfo(target).isDir());
  const TExtractOptions o = form.Options();
  EXPECT_EQ(o.Destination, target + "/");
  EXPECT_EQ(o.Which, ewMask);
  EXPECT_TRUE(o.UseStoredDirs);
  EXPECT_TRUE(o.ConfirmOverwrites);
  EXPECT_EQ(ArchiveDialogsCurrentDir(), target + "/");
  EXPECT_EQ(ReadArchiveMask(ExtractMaskValue), "*.txt");

  // Activate(true) starts on Selected Files.
  form.Activate(true);
  EXPECT_TRUE(Child<QRadioButton>(form, "rbSelectedFiles")->isChecked());

  QDir().mkpath(dir.path() + "/chosen");
  folderAnswer = dir.path() + "/chosen";
  // The folder comes from the ExistingDirectory hook, and a trailing slash is added both in the
  // edit and in the current folder.
  Child<QPushButton>(form, "btnNewFolder")->click();
  EXPECT_EQ(Child<QLineEdit>(form, "edExtractTo")->text(), dir.path() + "/chosen/");
  EXPECT_EQ(ArchiveDialogsCurrentDir(), dir.path() + "/chosen/");
}

TEST_F(ArchiveDialogs, ExtractToAnImpossibleFolderReportsAndStaysOpen) {
  Make("file");
  TArchiveExtractForm form;
  form.Activate(false);
  // -1 is a marker: if Extract accepted or rejected the dialog, the result would no longer read
  // -1.
  form.setResult(-1);
  // The path runs through a regular file, so the folder cannot be created; the message shows the
  // path with a trailing slash and the dialog stays open.
  Child<QLineEdit>(form, "edExtractTo")->setText(dir.path() + "/file/sub");
  Child<QPushButton>(form, "btnExtract")->click();
  EXPECT_EQ(messages, QStringList{dir.path() + "/file/sub/\r\r ...not found."});
  EXPECT_EQ(form.result(), -1);
}

TEST_F(ArchiveDialogs, DeleteKeepsItsMaskAndChecksFilesOnClick) {
  WriteArchiveMask(DeleteMaskValue, "*.bak");
  TArchiveDeleteForm form;
  form.Activate();
  auto *mask = Child<QLineEdit>(form, "edMask");
  EXPECT_EQ(mask->text(), "*.bak");
  QTest::mouseClick(mask, Qt::LeftButton);
  EXPECT_TRUE(Child<QRadioButton>(form, "rbFiles")->isChecked());
  mask->setText("*.tmp");
  Child<QPushButton>(form, "btnDelete")->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Options().Which, dwMask);
  EXPECT_EQ(ReadArchiveMask(DeleteMaskValue), "*.tmp");
}

TEST_F(ArchiveDialogs, OverwritePromptAnswers) {
  TArchiveOverwriteForm form;
  EXPECT_EQ(form.windowTitle(), "Confirm File Overwrite");
  struct Case { const char *button; TOverwriteAnswer answer; };
  // Prepare runs before each button so every answer is read from a fresh prompt.
  for (const Case &c : {Case{"btnYes", oaYes}, Case{"btnYesToAll", oaYesToAll}, Case{"btnNo", oaNo},
                        Case{"btnCancel", oaCancel}}) {
    form.Prepare("/x/name.txt");
    Child<QPushButton>(form, c.button)->click();
    EXPECT_EQ(form.Finished(), c.answer) << c.button;
  }
  EXPECT_EQ(Child<QPushButton>(form, "btnYesToAll")->text(), "Yes to  All");
  EXPECT_TRUE(Child<QPushButton>(form, "btnYes")->isDefault());
}

// Reading Data.zip proposes Data.ENC beside it. XXencode switches the extension to .xxe, both in
// the edit and in DefaultExt. Choosing a write folder keeps the file name and stores the folder,
// without slash, as DefaultDir.
TEST_F(ArchiveDialogs, UUEncodeProposesNamesAndEncodes) {
  const QString zip = Make("Data.zip");
  TUUEncode encoder;
  TArchiveUUEncodeForm form(encoder);
  auto *ok = Child<QPushButton>(form, "btnOK");
  EXPECT_FALSE(ok->isEnabled());
  openOne = zip;
  Child<QPushButton>(form, "btnReadFile")->click();
  EXPECT_EQ(Child<QLineEdit>(form, "edReadFile")->text(), zip);
  EXPECT_EQ(Child<QLineEdit>(form, "edWriteFile")->text(), dir.path() + "/Data.ENC");
  EXPECT_TRUE(ok->isEnabled());
  Child<QRadioButton>(form, "rbXXencode")->click();
  EXPECT_EQ(Child<QLineEdit>(form, "edWriteFile")->text(), dir.path() + "/Data.xxe");
  EXPECT_EQ(encoder.DefaultExt, ".xxe");
  folderAnswer = dir.path() + "/out";
  Child<QPushButton>(form, "btnWriteFile")->click();
  EXPECT_EQ(Child<QLineEdit>(form, "edWriteFile")->text(), dir.path() + "/out/Data.xxe");
  EXPECT_EQ(encoder.DefaultDir, dir.path() + "/out");
  // The output goes back beside the input so the later existence checks look in dir.
  folderAnswer = dir.path();
  Child<QPushButton>(form, "btnWriteFile")->click();

  // A non-number in edKBytes gives the integer message and no output file is written.
  Child<QLineEdit>(form, "edKBytes")->setText("abc");
  ok->click();
  EXPECT_EQ(messages, QStringList{"'abc' is not a valid integer value"});
  EXPECT_FALSE(QFile::exists(dir.path() + "/Data.xxe"));

  // With "0" the dialog accepts, the method becomes cmXXEncode, and the file is written with a
  // "begin" line first.
  Child<QLineEdit>(form, "edKBytes")->setText("0");
  ok->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(encoder.CompressMethod, cmXXEncode);
  EXPECT_TRUE(tarnwick::test::ReadFile(dir.path() + "/Data.xxe").startsWith("begin"));
}

TEST_F(ArchiveDialogs, UUEncodeRefusesTheSameFile) {
  const QString enc = Make("Data.ENC");
  TUUEncode encoder;
  TArchiveUUEncodeForm form(encoder);
  // The proposed output for Data.ENC is Data.ENC itself, so the input is refused, the edit is
  // cleared and OK stays disabled.
  openOne = enc;
  Child<QPushButton>(form, "btnReadFile")->click();
  EXPECT_EQ(messages, QStringList{"Error: input file and output file are the same"});
  EXPECT_TRUE(Child<QLineEdit>(form, "edReadFile")->text().isEmpty());
  EXPECT_FALSE(Child<QPushButton>(form, "btnOK")->isEnabled());
}

TEST_F(ArchiveDialogs, OutputListDeletesLinesAndCopies) {
  TArchiveErrorMsgForm form;
  // Append adds at the bottom and InsertTop at the top, giving error a, test b, test c.
  form.Append("test b");
  form.InsertTop("error a");
  form.Append("test c");
  EXPECT_EQ(form.Lines(), (QStringList{"error a", "test b", "test c"}));
  auto *list = Child<QListWidget>(form, "lstOutput");
  list->setCurrentRow(2);
  // Delete removes the current last row, and the current row moves to the new last row, 1.
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(form.Lines(), (QStringList{"error a", "test b"}));
  EXPECT_EQ(list->currentRow(), 1);
  Trigger(form, "OutputMenu", "Copy to Clipboard");
  // The copy ends every line with a newline, the last one included.
  EXPECT_EQ(QApplication::clipboard()->text(), "error a\ntest b\n");
  Trigger(form, "OutputMenu", "Remove All");
  EXPECT_TRUE(form.Lines().isEmpty());
}

TEST_F(ArchiveDialogs, OutputListPutsShownEngineErrorsOnTop) {
  TArchiveErrorMsgForm form;
  form.Append("test line");
  // Code 26800 adds no line. Each shown error is inserted above the earlier lines, so the last one
  // added is first. Paths and names are lower-cased, and the text after the final colon is the
  // extra argument.
  form.AddError("/Arc/Data.ZIP", "Dir/A.TXT", 26800, "");
  form.AddError("/Arc/Data.ZIP", "Dir/A.TXT", 25151, "x");
  form.AddError("/Arc/Data.ZIP", "B", 26517, "");
  EXPECT_EQ(form.Lines(), (QStringList{"/arc/data.zip:   b   Message#: 26517   : Invalid password   ",
                                       "/arc/data.zip:   dir/a.txt   Error#: 25151   : File fails CRC check   x",
                                       "test line"}));
}

TEST_F(ArchiveDialogs, FolderScanStopsOnStopScanAndListsEveryFile) {
  // 110 folders of 100 files give 11000 files, enough for the scan to still be running when the
  // timer fires.
  for (int d = 0; d < 110; ++d) {
    QDir().mkpath(dir.path() + QStringLiteral("/big/d%1").arg(d));
    for (int f = 0; f < 100; ++f) WriteFile(dir.path() + QStringLiteral("/big/d%1/f%2").arg(d).arg(f), "x");
  }
  TArchiveAddFilesForm form;
  TCompressorSet set;
  int tag = 0;
  form.Activate(set, {dir.path() + "/new.zip", false, atNA, false, {}}, tag);
  auto *cancel = Child<QPushButton>(form, "btnCancel");
  QString duringScan;
  // A zero-delay shot runs only once events are processed, that is, inside ScanFolder. It records
  // the button and title shown during the scan, then clicks Cancel.
  QTimer::singleShot(0, &form, [&] {
    duringScan = cancel->text() + "|" + form.windowTitle().left(11);
    cancel->click();
  });
  // -1 is a marker: a result still at -1 shows that Cancel stopped the scan without closing the
  // dialog.
  form.setResult(-1);
  form.ScanFolder(dir.path() + "/big", true);
  EXPECT_EQ(duringScan, "Stop Scan|Scanning - ");
  EXPECT_EQ(form.result(), -1);
  // The stopped scan kept fewer than all files, and the button text and title were restored.
  EXPECT_LT(form.Lines().size(), 11000);
  EXPECT_EQ(cancel->text(), "Cancel");
  EXPECT_EQ(form.windowTitle(), "Add File");

  // Nothing cancels this second scan, so it lists all 11000 files in both Lines and the list
  // widget.
  form.ScanFolder(dir.path() + "/big", true);
  EXPECT_EQ(form.Lines().size(), 11000);
  EXPECT_EQ(Child<QListWidget>(form, "lstFileSpec")->count(), 11000);
}

// The chooser behind New Archive, as the user types into it.
TEST(ArchiveDialogPromptsTest, ANewArchivesNameNeedNotExist) {
  // Runs the real OpenFileName hook, with no fixture. A timer polls the modal widget every 50 ms:
  // it records and rejects any message box, and when the file dialog first shows, it records the
  // folder and proposed name and types a new one. The name "Brand New.zip" does not exist, so
  // acceptance proves the chooser takes names that are not there yet.
  QTemporaryDir tmp;
  QStringList refusals, proposals;
  bool typed = false;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
      refusals << box->text();
      box->reject();
      return;
    }
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    if (!dialog)
      return;
    // If the chooser is still open after the name was entered, it refused the name; rejecting it
    // ends the modal loop so the checks fail instead of the test hanging.
    if (typed) {  // the name was refused: give up
      dialog->reject();
      return;
    }
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    proposals << dialog->directory().absolutePath() + "|" + edit->text();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Brand New.zip"));
    QTest::keyClick(edit, Qt::Key_Return);
    typed = true;
  });
  timer.start();
  // The chooser runs a modal loop until closed, and the timer fires inside that loop.
  const QString chosen = ArchiveDialogPrompts().OpenFileName(
      nullptr, QStringLiteral("New Archive..."), tmp.path() + "/",
      QStringLiteral("bh, cab, gz, jar, lha, lzh, tar, zip, zoo|*.bh;*.cab;*.gz;*.jar;*.lha;*.lzh;*.tar;*.zip;*.zoo"),
      QStringLiteral("New VUDaz File.zip"));
  timer.stop();
  EXPECT_EQ(proposals, QStringList{QDir(tmp.path()).absolutePath() + "|New VUDaz File.zip"});
  EXPECT_TRUE(refusals.isEmpty()) << refusals.join(" / ").toStdString();
  EXPECT_EQ(QFileInfo(chosen).absoluteFilePath(), QDir(tmp.path()).absoluteFilePath("Brand New.zip"));
}
