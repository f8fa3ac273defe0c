// The archive window from the real main window: an archive click opens it, an entry click
// opens the entry's own preview window, Archive > Manager starts a new archive.

#include "TestSupport.h"
#include "app/MainForm.h"
#include "archives/dialogs/ArchiveDialogPrompts.h"
#include "archives/dialogs/ArchiveExtractForm.h"
#include "archives/manager/ArchiveMainForm.h"
#include "explorer/core/Categories.h"
#include "explorer/core/FolderWatcher.h"
#include "MainFormTestSupport.h"

#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwick;
using app::TMainForm;

namespace {

// Each test gets its own HOME and hive. HOME and both prompt tables are saved as members are
// initialised and restored in the destructor, so replaced prompts do not reach later tests.
// oldHome is read before the constructor body changes HOME.
struct Fixture {
  QTemporaryDir home;
  test::ScopedHive hive;
  QByteArray oldHome = qgetenv("HOME");
  previews::TPreviewPrompts oldPrompts = previews::PreviewPrompts();
  archives::TArchiveDialogPrompts oldDialogs = archives::ArchiveDialogPrompts();
  QStringList messages, titles;
  Fixture() {
    qputenv("HOME", home.path().toLocal8Bit());
    // This folder is where the tests create their files and archives.
    QDir(home.path()).mkpath(QStringLiteral("a"));
    { TMainForm firstRun; }
    // The prompts are replaced only after a main form has been built and destroyed once in the new
    // HOME.
    auto &p = previews::PreviewPrompts();
    // Questions always answer Yes. Information and error texts are collected in messages, so a
    // test can check that none appeared.
    p.Question = [](QWidget *, const QString &, bool) { return int(QMessageBox::Yes); };
    p.Information = [this](QWidget *, const QString &text) { messages << text; };
    p.Error = [this](QWidget *, const QString &text) { messages << text; };
    // The open-file dialog records its title and returns no file name.
    archives::ArchiveDialogPrompts().OpenFileName = [this](QWidget *, const QString &title, const QString &, const QString &,
                                                           const QString &) {
      titles << title;
      return QString();
    };
  }
  ~Fixture() {
    previews::PreviewPrompts() = oldPrompts;
    archives::ArchiveDialogPrompts() = oldDialogs;
    qputenv("HOME", oldHome);
  }
};

// Returns the first preview window that is an archive window, or nullptr when there is none.
archives::TArchiveMainForm *archiveWindow(TMainForm &form) {
  for (previews::TPreviewWindow *w : form.PreviewWindows())
    if (auto *archive = qobject_cast<archives::TArchiveMainForm *>(w))
      return archive;
  return nullptr;
}

} // namespace

// The test is skipped where no zip program is found, since the archive is built with it.
TEST(ArchiveDispatch, AnArchiveOpensInItsWindowAndAnEntryInItsPreviewWindow) {
  if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
    GTEST_SKIP() << "zip absent";
  Fixture f;
  const QString folder = f.home.path() + QStringLiteral("/a");
  test::WriteFile(folder + QStringLiteral("/notes.txt"), "notes inside the archive\n");
  QProcess zip;
  zip.setWorkingDirectory(folder);
  zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("t.zip"), QStringLiteral("notes.txt")});
  ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
  // The source file is removed, so notes.txt can later be found only by extracting it from the
  // archive.
  QFile::remove(folder + QStringLiteral("/notes.txt"));
  const QString archive = folder + QStringLiteral("/t.zip");

  TMainForm form;
  form.FormShow();
  // Opening the archive path must create an archive window titled with the path and classed as an
  // archive. The window must list the archive's one entry, and the path must be first in the
  // preview history.
  form.OpenPreview(archive);
  auto *window = archiveWindow(form);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), archive);
  EXPECT_EQ(window->Category(), int(explorer::pcArchive));
  ASSERT_EQ(window->Model()->Count(), 1);
  EXPECT_EQ(form.PreviewHistory().value(0), archive);

  // The window's own shortcuts reach it inside the main window (Ctrl+A is Add there).
  {
    // The hooks are saved and restored around this block, so the rejecting Exec applies only to
    // these two key presses. OpenFileNames is stubbed to return no files.
    const archives::TArchiveWindowHooks saved = archives::ArchiveWindowHooks();
    QStringList dialogs;
    archives::ArchiveDialogPrompts().OpenFileNames = [](QWidget *, const QString &, const QString &, const QString &) {
      return QStringList();
    };
    archives::ArchiveWindowHooks().Exec = [&dialogs](QDialog &d) {
      dialogs << d.objectName();
      return int(QDialog::Rejected);
    };
    form.activateWindow();
    window->ListView()->setFocus();
    // Ctrl+A and Ctrl+E must each reach the archive window inside the main window and open their
    // dialog, seen in that order by the object names Exec records.
    QTest::keyClick(window->ListView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->ListView(), Qt::Key_E, Qt::ControlModifier);
    archives::ArchiveWindowHooks() = saved;
    EXPECT_EQ(dialogs, (QStringList{QStringLiteral("ArchiveAddFilesForm"), QStringLiteral("ArchiveExtractForm")}));
  }

  // Previewing the selected entry must open a separate document window whose file lies under the
  // program's temporary folder and holds the entry's bytes. qWait lets that window appear.
  window->SelectRows({0});
  window->PreviewEntry(false);
  QTest::qWait(50);
  previews::TPreviewWindow *entry = nullptr;
  // The entry window is the preview window other than the archive window.
  for (previews::TPreviewWindow *w : form.PreviewWindows())
    if (w != window)
      entry = w;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Category(), int(explorer::pcDocument));
  EXPECT_EQ(QFileInfo(entry->windowTitle()).fileName(), QStringLiteral("notes.txt"));
  EXPECT_TRUE(entry->windowTitle().startsWith(form.Settings().TempDir + QLatin1Char('/')));
  EXPECT_EQ(test::ReadFile(entry->windowTitle()), QByteArray("notes inside the archive\n"));
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join(QStringLiteral(" / ")).toStdString();

  // Extracting into the folder the explorer shows lists the new file there.
  ASSERT_TRUE(test::ListAndWait(form, folder));
  // notes.txt must be absent from the listing before extraction, so its later presence proves the
  // listing followed the extraction.
  ASSERT_FALSE(test::ListedNames(form).contains(QStringLiteral("notes.txt")));
  // Exec now fills in the target folder and clicks Extract on the extract form, then returns the
  // dialog's own result, so the extraction really runs into the listed folder.
  const archives::TArchiveWindowHooks oldHooks = archives::ArchiveWindowHooks();
  archives::ArchiveWindowHooks().Exec = [folder](QDialog &d) {
    if (auto *extract = qobject_cast<archives::TArchiveExtractForm *>(&d)) {
      d.findChild<QLineEdit *>(QStringLiteral("edExtractTo"))->setText(folder);
      extract->ExtractClicked();
    }
    return d.result();
  };
  window->Extract();
  archives::ArchiveWindowHooks() = oldHooks;
  EXPECT_EQ(test::ReadFile(folder + QStringLiteral("/notes.txt")), QByteArray("notes inside the archive\n"));
  EXPECT_TRUE(test::ListedNames(form).contains(QStringLiteral("notes.txt")));

  // The window's writes are hidden from the explorer's folder watchers.
  const QList<explorer::FolderWatcher *> watchers = form.findChildren<explorer::FolderWatcher *>();
  ASSERT_FALSE(watchers.isEmpty());
  // While the archive is busy every folder watcher in the main form must ignore folder changes,
  // and it must stop ignoring them once the archive is no longer busy.
  window->ArchiveBusy(true);
  for (explorer::FolderWatcher *watcher : watchers)
    EXPECT_TRUE(watcher->IgnoreFolderChanges());
  window->ArchiveBusy(false);
  for (explorer::FolderWatcher *watcher : watchers)
    EXPECT_FALSE(watcher->IgnoreFolderChanges());

  // The entry's private temporary folder outlives the window and goes when the program ends.
  const QString tempFile = entry->windowTitle();
  const QString tempFolder = QFileInfo(tempFile).absolutePath();
  ASSERT_TRUE(tempFolder.startsWith(form.Settings().TempDir + QLatin1Char('/')));
  // An extra file in the entry's temporary folder checks that the whole folder is removed at quit,
  // not just the extracted file.
  test::WriteFile(tempFolder + QStringLiteral("/left-over"), "x");
  // Closing both windows must leave the temporary file in place.
  window->close();
  entry->close();
  QTest::qWait(20);
  EXPECT_TRUE(QFileInfo::exists(tempFile));
  // aboutToQuit is invoked directly on the application, so the cleanup runs without ending the
  // test process. Afterwards the file and its folder must be gone and the archive untouched.
  ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
  EXPECT_FALSE(QFileInfo::exists(tempFile));
  EXPECT_FALSE(QFileInfo::exists(tempFolder));
  EXPECT_TRUE(QFileInfo::exists(archive));
}

// The first half needs no zip. Triggering Archive Manager must open an empty window titled Archive
// Manager that has asked once for a file under the title New Archive..., and with nothing loaded,
// Add is disabled.
TEST(ArchiveDispatch, ManagerCommandOpensAnEmptyWindowAndAsksForANewArchive) {
  Fixture f;
  TMainForm form;
  form.FormShow();
  QAction *manager = form.NamedAction(QStringLiteral("mnuArchiveManager"));
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->isEnabled());
  manager->trigger();
  auto *window = archiveWindow(form);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Archive Manager"));
  EXPECT_EQ(f.titles, QStringList{QStringLiteral("New Archive...")});
  EXPECT_EQ(window->Model()->Count(), 0);
  EXPECT_FALSE(window->Action(QStringLiteral("mnuAdd"))->isEnabled());

  // Without multiple instances another Manager window joins the first; an opened archive
  // closes only windows that show archives.
  QAction *multiple = form.NamedAction(QStringLiteral("mnuMultipleInstances"));
  ASSERT_NE(multiple, nullptr);
  // Multiple instances is switched off when checked, so the checks below run with single-instance
  // behaviour.
  if (multiple->isChecked())
    multiple->trigger();
  manager->trigger();
  QTest::qWait(20);
  int managers = 0;
  for (previews::TPreviewWindow *w : form.PreviewWindows())
    managers += qobject_cast<archives::TArchiveMainForm *>(w) != nullptr;
  // Even without multiple instances, the second trigger adds a second manager window.
  EXPECT_EQ(managers, 2);
  // The rest needs zip; without it the test ends here.
  if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
    return;
  const QString folder = f.home.path() + QStringLiteral("/a");
  test::WriteFile(folder + QStringLiteral("/n.txt"), "n\n");
  QProcess zip;
  zip.setWorkingDirectory(folder);
  zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("t.zip"), QStringLiteral("n.txt")});
  ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
  // The archive is opened twice. Pending deferred deletes are then flushed, so windows closed by
  // the opening are really gone before the captions are collected.
  form.OpenPreview(folder + QStringLiteral("/t.zip"));
  form.OpenPreview(folder + QStringLiteral("/t.zip"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QStringList captions;
  for (previews::TPreviewWindow *w : form.PreviewWindows())
    captions << w->windowTitle();
  captions.sort();
  // Exactly one window for the archive remains, and both manager windows survive.
  EXPECT_EQ(captions, (QStringList{folder + QStringLiteral("/t.zip"), QStringLiteral("Archive Manager"), QStringLiteral("Archive Manager")}));
}
