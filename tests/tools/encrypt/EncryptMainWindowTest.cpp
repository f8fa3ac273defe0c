// Tools > Encrypt/Decrypt on the real main window.
#include "MainFormTestSupport.h"
#include "TestSupport.h"
#include "app/MainForm.h"
#include "tools/encrypt/EncryptDecryptForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Only two of the three files are selected. The test can then check that just those are encrypted,
// that the third keeps its name, and that the selection moves to the renamed files.
TEST(EncryptMainWindow, SelectedFilesAreEncryptedAndTheListFollows) {
  QTemporaryDir dir;
  test::ScopedHive hive;
  test::WriteFile(dir.filePath("a.txt"), "alpha");
  test::WriteFile(dir.filePath("b.txt"), "beta");
  test::WriteFile(dir.filePath("c.txt"), "gamma");
  app::TMainForm form;
  ASSERT_TRUE(test::ListAndWait(form, dir.path()));
  QAction *command = form.NamedAction("mnuEncryptDecrypt");
  ASSERT_TRUE(command);
  const auto *model = form.List(0)->Model();
  form.List(0)->SelectRows({model->RowOfName("a.txt"), model->RowOfName("b.txt")});
  // The click on list 0 and the explicit UpdateMenuItems come before the isEnabled check, so the
  // command's state is read after the selection is made.
  form.lClick(form.List(0));
  form.UpdateMenuItems();
  ASSERT_TRUE(command->isEnabled());
  command->trigger();
  QPointer<encrypt::TEncryptDecryptForm> window = form.findChild<encrypt::TEncryptDecryptForm *>();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->windowTitle(), "Encrypt File(s)");
  ASSERT_EQ(window->List()->topLevelItemCount(), 2);
  EXPECT_EQ(window->List()->topLevelItem(0)->text(0), "a.txt");

  window->Password()->setText("pw");
  window->ActionButton()->click();
  // Flushing deferred deletions destroys a window that has scheduled its own deletion, which lets
  // the QPointer below turn null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(test::ListedNames(form), (QStringList{"a.txt.encr", "b.txt.encr", "c.txt"}));
  QStringList selected;
  for (int row : form.List(0)->SelectedRows())
    selected << model->Entry(row).displayName;
  selected.sort();
  EXPECT_EQ(selected, (QStringList{"a.txt.encr", "b.txt.encr"}));
  // The panel shows 2, the selected files, while three names are listed.
  EXPECT_EQ(form.StatusPanel(0)->text(), "2 file(s)");
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.txt")));
}

} // namespace
