/*
 * Tests the item context menu, the properties dialog and the default open action. Each test
 * creates files in a ScratchDir, passes their encoded paths to BuildItemMenu, ShowItemMenu,
 * TItemPropertiesForm or RunDefaultAction, and then looks up entries by object name or triggers
 * them. Effects leave through TItemMenuHooks lambdas that record what they receive, so the tests
 * can check what each entry hands to its hook. InstallTestApplication registers the application
 * that Open and Open With are expected to offer.
 */
#include "explorer/ItemProp.h"
#include "explorer/core/ShellNamespace.h"

#include "ExplorerTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarnwick::test {
// Its return value is compared with the Open With entry's data, so the string identifies the
// registered application.
QString InstallTestApplication();  // ItemFactsTest.cpp
}

namespace {

using namespace tarnwick::explorer;
using namespace tarnwick::test;

// QTemporaryDir cannot remove names that are not UTF-8: rm(1) does.
class ScratchDir : public QTemporaryDir {
public:
  // The derived destructor body runs before QTemporaryDir's own, so rm clears the tree first. "--"
  // stops a path that begins with a dash from being read as an option.
  ~ScratchDir() { RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), path()}); }
};

// Converts the path to the local 8-bit file name encoding, the QByteArray form every function
// under test here takes.
QByteArray Encoded(const QTemporaryDir &dir) { return QFile::encodeName(dir.path()); }

// Searches only the top-level actions, by object name rather than visible text, and returns
// nullptr when none matches.
QAction *Entry(QMenu &menu, const QString &objectName) {
  for (QAction *action : menu.actions())
    if (action->objectName() == objectName)
      return action;
  return nullptr;
}

// Flattens the menu into one list with each separator written as "-", so the whole layout can be
// compared in a single assertion.
QStringList EntryTexts(const QMenu &menu) {
  QStringList texts;
  for (const QAction *action : menu.actions())
    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return texts;
}

TEST(ItemPropMenu, EntriesOfAFile) {
  InstallTestApplication();
  ScratchDir dir;
  const QByteArray file = Encoded(dir) + "/notes.txt";
  ASSERT_TRUE(MakeFile(file, "words\n"));
  const auto menu = BuildItemMenu({file}, nullptr);
  ASSERT_TRUE(menu);
  EXPECT_EQ(EntryTexts(*menu),
            QStringList({"Open", "Open With", "-", "Cut", "Copy", "Paste", "-", "Delete", "Rename", "Create Shortcut",
                         "-", "Properties"}));
  // Open is the menu's default action, which Qt shows in bold.
  EXPECT_EQ(menu->defaultAction(), Entry(*menu, QStringLiteral("open")));
  // No hooks are passed here, so these entries are expected to be disabled, while the ones checked
  // below stay enabled.
  for (const char *name : {"cut", "copy", "paste", "delete", "createShortcut"})
    EXPECT_FALSE(Entry(*menu, QLatin1String(name))->isEnabled()) << name;
  for (const char *name : {"open", "openWith", "rename", "properties"})
    EXPECT_TRUE(Entry(*menu, QLatin1String(name))->isEnabled()) << name;
}

TEST(ItemPropMenu, HooksReceiveTheItems) {
  ScratchDir dir;
  const QByteArray folder = Encoded(dir) + "/folder";
  const QByteArray file = Encoded(dir) + "/a*b";  // a literal name, not a pattern
  ASSERT_TRUE(MakeDir(folder));
  ASSERT_TRUE(MakeFile(file));
  // "axb" would match the pattern "a?b", so it is what lets the final check prove that names are
  // taken literally.
  ASSERT_TRUE(MakeFile(Encoded(dir) + "/axb"));
  QList<QByteArray> got;
  QString called;
  // Makes one recorder per entry. name is captured by value because record returns before the hook
  // runs; called and got are captured by reference so the test can read them afterwards.
  const auto record = [&](const char *name) {
    return [&, name](const QList<QByteArray> &paths) {
      called = QLatin1String(name);
      got = paths;
    };
  };
  TItemMenuHooks hooks;
  hooks.cut = record("cut");
  hooks.copy = record("copy");
  hooks.remove = record("delete");
  hooks.createShortcut = record("createShortcut");
  hooks.paste = [&](const QByteArray &target) {
    called = QStringLiteral("paste");
    got = {target};
  };
  hooks.openFolder = [&](const QByteArray &target) {
    called = QStringLiteral("open");
    got = {target};
  };
  struct Case {
    QList<QByteArray> items;
    const char *entry;
  };
  // Copy gets two items to show that a multi-selection reaches its hook whole and in order.
  const Case cases[] = {
      {{file}, "cut"},          {{file, folder}, "copy"}, {{file}, "delete"},
      {{file}, "createShortcut"}, {{folder}, "paste"},  {{folder}, "open"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    const auto menu = BuildItemMenu(c.items, nullptr, hooks);
    ASSERT_TRUE(menu);
    // Cleared each round so that a name left over from the previous case cannot satisfy the check.
    called.clear();
    Entry(*menu, QLatin1String(c.entry))->trigger();
    EXPECT_EQ(called, QLatin1String(c.entry));
    EXPECT_EQ(got, c.items);
  }
  // Paste goes into a folder only; Open on a folder needs the caller.
  EXPECT_FALSE(Entry(*BuildItemMenu({file}, nullptr, hooks), QStringLiteral("paste"))->isEnabled());
  EXPECT_FALSE(Entry(*BuildItemMenu({folder}, nullptr), QStringLiteral("open"))->isEnabled());
  // Names are never patterns: "a?b" names no file, though "axb" exists.
  EXPECT_FALSE(BuildItemMenu({Encoded(dir) + "/a?b"}, nullptr));
}

TEST(ItemPropMenu, OpenWithListsTheRegisteredApplication) {
  const QString app = InstallTestApplication();
  ScratchDir dir;
  // The apostrophe and the double quotes check that the path reaches the launcher byte for byte.
  const QByteArray file = Encoded(dir) + "/it's a \"note\".txt";
  ASSERT_TRUE(MakeFile(file, "words\n"));
  std::vector<TLaunchRequest> launched;
  TItemMenuHooks hooks;
  // Returns true and never writes the error, so both launches count as successful.
  hooks.launcher = [&](const TLaunchRequest &request, QString *) {
    launched.push_back(request);
    return true;
  };
  const auto menu = BuildItemMenu({file}, nullptr, hooks);
  ASSERT_TRUE(menu);
  QMenu *openWith = Entry(*menu, QStringLiteral("openWith"))->menu();
  ASSERT_TRUE(openWith);
  ASSERT_FALSE(openWith->actions().isEmpty());
  QAction *first = openWith->actions().front();
  EXPECT_EQ(first->text(), QStringLiteral("Tarnwick Recorder"));
  EXPECT_EQ(first->data().toString(), app);
  // The first Open With entry and plain Open are both expected to produce the same OpenWithApp
  // request for the single file.
  first->trigger();
  Entry(*menu, QStringLiteral("open"))->trigger();
  const TLaunchRequest expected{TLaunchKind::OpenWithApp, {file}, app, {}};
  EXPECT_EQ(launched, std::vector<TLaunchRequest>({expected, expected}));
}

// Runs ShowItemMenu and answers the pop-up with `key` on the entry `entry` (none: Escape).
TMenuResult AnswerMenu(const QByteArray &path, const QString &entry) {
  // A zero timeout fires only once ShowItemMenu's menu is running its event loop, so by then the
  // pop-up is the active popup widget.
  QTimer::singleShot(0, [entry] {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
      return;
    if (entry.isEmpty()) {
      QTest::keyClick(menu, Qt::Key_Escape);
      return;
    }
    // Selecting the entry and pressing Return picks it the way a user would, instead of calling
    // trigger() directly.
    menu->setActiveAction(Entry(*menu, entry));
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTimer::singleShot(10000, [] {  // never leave a test hanging in the menu
    if (QWidget *popup = QApplication::activePopupWidget())
      popup->close();
  });
  return ShowItemMenu(path, nullptr, QPoint(10, 10));
}

TEST(ItemPropMenu, RenameIsReportedNotPerformed) {
  ScratchDir dir;
  const QByteArray file = Encoded(dir) + "/name.txt";
  ASSERT_TRUE(MakeFile(file));
  const TMenuResult renamed = AnswerMenu(file, QStringLiteral("rename"));
  EXPECT_TRUE(renamed.shown);
  EXPECT_TRUE(renamed.renameChosen);
  // The file is still there after Rename, so the rename is left to the caller.
  EXPECT_TRUE(Exists(file));
  const TMenuResult dismissed = AnswerMenu(file, {});
  EXPECT_TRUE(dismissed.shown);
  EXPECT_FALSE(dismissed.renameChosen);
  // A name that is not in the folder gives shown == false rather than an empty menu.
  const TMenuResult missing = ShowItemsMenu(Encoded(dir), {"gone"}, nullptr, QPoint(10, 10));
  EXPECT_FALSE(missing.shown);
}

// Covers blanks, quotes, glob characters, a newline, a byte that is not valid UTF-8, and
// markup-like text that the fields are expected to return verbatim.
const QList<QByteArray> kUnusualNames = {
    "with blanks.txt", "quote\"s'.txt", "star*.txt", "what?.txt", "new\nline.txt", "caf\xe9.txt", "<b>bold<b>",
};

TEST(ItemPropDialog, ShowsNameAndSizeOfUnusualNames) {
  ScratchDir dir;
  qint64 size = 1;
  for (const QByteArray &name : kUnusualNames) {
    SCOPED_TRACE(name.toStdString());
    // Sizes are powers of seven, 7, 49 and so on up to 823543 for the seventh name, so every file
    // differs in size and the larger ones show locale digit grouping.
    size *= 7;
    const QByteArray path = JoinPath(Encoded(dir), name);
    ASSERT_TRUE(MakeFile(path, QByteArray(size, 'x')));
    TItemPropertiesForm form({path});
    ASSERT_TRUE(form.HasItems());
    EXPECT_EQ(form.windowTitle(), QFile::decodeName(name) + QStringLiteral(" Properties"));
    EXPECT_EQ(form.FieldText(QStringLiteral("Name:")), QFile::decodeName(name));
    // contains rather than equality, because the field may hold more text than the byte count.
    EXPECT_TRUE(form.FieldText(QStringLiteral("Size:")).contains(QLocale().toString(size) + QStringLiteral(" bytes")));
    EXPECT_EQ(form.FieldText(QStringLiteral("Location:")), dir.path());
  }
}

TEST(ItemPropDialog, FolderTotalsArriveFromTheWalk) {
  ScratchDir dir;
  const QByteArray root = Encoded(dir);
  ASSERT_TRUE(MakeDir(root + "/sub"));
  ASSERT_TRUE(MakeFile(root + "/sub/one", QByteArray(3000, 'a')));
  ASSERT_TRUE(MakeFile(root + "/two", "22"));
  TItemPropertiesForm form({root});
  // The spy is attached before show(), so a count that finishes quickly is not missed.
  QSignalSpy finished(&form, &TItemPropertiesForm::CountFinished);
  form.show();
  ASSERT_TRUE(finished.wait(30000));
  // The root itself is not counted: sub is one folder, and sub/one and two are the two files.
  EXPECT_EQ(form.FieldText(QStringLiteral("Contains:")), QStringLiteral("2 Files, 1 Folders"));
  // The reference is du's apparent size in bytes, which also counts the folders' own sizes, not
  // just the 3002 bytes of file data. du prints the size, a tab, then the path.
  QByteArray du;
  ASSERT_TRUE(RunTool(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("--apparent-size"), QStringLiteral("-B1"),
                                             dir.path()}, &du));
  EXPECT_TRUE(form.FieldText(QStringLiteral("Size:")).contains(
      QLocale().toString(du.split('\t').front().toLongLong()) + QStringLiteral(" bytes")));
  EXPECT_EQ(form.FieldText(QStringLiteral("Type:")), QStringLiteral("Folder"));
}

TEST(ItemPropDialog, SeveralItemsInOneDialog) {
  ScratchDir dir;
  const QByteArray root = Encoded(dir);
  ASSERT_TRUE(MakeFile(root + "/a.txt", "1"));
  ASSERT_TRUE(MakeFile(root + "/b.txt", "22"));
  ASSERT_TRUE(MakeFile(root + "/c.txt", "333"));
  TItemPropertiesForm form({root + "/a.txt", root + "/b.txt", root + "/c.txt", root + "/missing"});
  // Several items show the first name followed by ", ...".
  EXPECT_EQ(form.windowTitle(), QStringLiteral("a.txt, ... Properties"));
  // The missing path is dropped, leaving three files of 1 + 2 + 3 = 6 bytes.
  EXPECT_EQ(form.FieldText(QStringLiteral("Name:")), QStringLiteral("3 Files, 0 Folders"));
  EXPECT_EQ(form.FieldText(QStringLiteral("Size:")), QStringLiteral("6 bytes"));
  EXPECT_EQ(form.FieldText(QStringLiteral("Location:")), dir.path());
  // A list made only of missing paths leaves the form with nothing to show.
  EXPECT_FALSE(TItemPropertiesForm({root + "/missing"}).HasItems());
}

TEST(ItemPropDialog, ClosesWhileCounting) {
  QElapsedTimer clock;
  clock.start();
  {
    // Counting from / is expected to take long, so the 5 s bound checks that closing and
    // destroying the form do not wait for the walk to end.
    TItemPropertiesForm form({QByteArray("/")});
    form.show();
    QTest::qWait(50);
    form.close();
  }
  EXPECT_LT(clock.elapsed(), 5000);
}

TEST(ItemPropDefault, ProblemsGoToTheErrorHook) {
  InstallTestApplication();
  ScratchDir dir;
  const QByteArray fifo = Encoded(dir) + "/pipe";
  // A named pipe is expected to get NoApplication, with an error message that names it.
  ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
  QStringList errors;
  TItemMenuHooks hooks;
  hooks.showError = [&](const QString &message) { errors << message; };
  // This launcher always fails with "refused", which must reach showError as part of the message.
  hooks.launcher = [](const TLaunchRequest &, QString *error) {
    *error = QStringLiteral("refused");
    return false;
  };
  QWidget owner;
  EXPECT_EQ(RunDefaultAction(fifo, &owner, hooks).outcome, TOpenOutcome::NoApplication);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.front().contains(QStringLiteral("pipe")));
  ASSERT_TRUE(MakeFile(Encoded(dir) + "/notes.txt", "x"));
  EXPECT_EQ(RunDefaultAction(Encoded(dir) + "/notes.txt", &owner, hooks).outcome, TOpenOutcome::Failed);
  ASSERT_EQ(errors.size(), 2);
  EXPECT_TRUE(errors.back().contains(QStringLiteral("refused")));
  // Opening a folder reports Folder and adds no error.
  EXPECT_EQ(RunDefaultAction(Encoded(dir), &owner, hooks).outcome, TOpenOutcome::Folder);
  EXPECT_EQ(errors.size(), 2);
}

} // namespace
