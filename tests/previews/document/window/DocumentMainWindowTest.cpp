// The document window and the find dialog inside the real main window: a text file opens in
// TRichEditForm_M, the dialog searches the active preview window, and its history is stored
// when the main window closes.

#include "TestSupport.h"
#include "app/MainForm.h"
#include "previews/document/RichEditForm.h"
#include "previews/find/FindFormDlg.h"
#include "settings/Settings.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace tarnwick;

// Runs the real main window with HOME moved to a temporary folder, so settings and first-run files
// stay out of the user's home; HOME is restored at the end.
TEST(DocumentMainWindow, TextFileOpensInTheDocumentWindowAndIsSearched) {
  QTemporaryDir home;
  test::ScopedHive hive;
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.path().toLocal8Bit());
  const previews::TPreviewPrompts oldPrompts = previews::PreviewPrompts();
  QStringList shown;
  // Information prompts are recorded instead of shown, and a successful search must raise none.
  previews::PreviewPrompts().Information = [&shown](QWidget *, const QString &text) { shown << text; };
  { app::TMainForm firstRun; }
  const QString path = home.filePath(QStringLiteral("notes.txt"));
  test::WriteFile(path, "the cat the\n");
  {
    app::TMainForm form;
    form.FormShow();
    form.OpenPreview(path);
    const auto windows = form.PreviewWindows();
    ASSERT_EQ(windows.size(), 1);
    auto *doc = qobject_cast<document::TRichEditForm_M *>(windows.first());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->Text(), QStringLiteral("the cat the\n"));
    // The document toolbar's visibility follows the check state of the main window's command 16.
    EXPECT_EQ(doc->ToolBar()->isVisibleTo(doc), form.Command(16)->isChecked());
    find::TFindFormDlg &dlg = find::FindFormDlg();
    dlg.FindBox()->setEditText(QStringLiteral("cat"));
    dlg.FindNextClick();
    // "cat" starts at offset 4 in "the cat the".
    EXPECT_EQ(dlg.LastFoundPosition(), 4);
    EXPECT_TRUE(shown.isEmpty());
    // Cleared so closing does not ask to save; closing the main window stores the find history
    // checked below.
    doc->SetModified(false);
    form.close();
  }
  EXPECT_EQ(settings::ReadHistory(QStringLiteral("FindReplace"), QStringLiteral("FindCount"), QStringLiteral("F"), 30),
            QStringList{QStringLiteral("cat")});
  previews::PreviewPrompts() = oldPrompts;
  qputenv("HOME", oldHome);
}
