// The find/replace dialog: its histories, and searching the hex window and a window it
// cannot search.

#include "TestSupport.h"
#include "previews/find/FindFormDlg.h"
#include "previews/hex/HexEditorForm.h"
#include "settings/Registry.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwick;
using find::TFindFormDlg;

namespace {

// Records information and error prompts while alive and restores the previous prompt table on
// destruction.
struct Messages {
  previews::TPreviewPrompts old = previews::PreviewPrompts();
  QStringList shown;
  Messages() {
    auto &p = previews::PreviewPrompts();
    p.Information = [this](QWidget *, const QString &text) { shown << text; };
    p.Error = [this](QWidget *, const QString &text) { shown << text; };
  }
  ~Messages() { previews::PreviewPrompts() = old; }
};

// Replace is clicked 35 times against a window the dialog cannot search, yet each click still adds
// both texts to their histories. The cap keeps the 30 newest, newest first, so "find 35" leads and
// "find 6" (35 − 30 + 1) is last.
TEST(FindFormDlg, HistoriesKeepThirtyNewestFirstAndAreStored) {
  test::ScopedHive hive;
  Messages messages;
  QStringList findHistory, replaceHistory;
  TFindFormDlg dlg;
  dlg.BindHistories(&findHistory, &replaceHistory);
  QWidget plain;
  plain.setWindowTitle(QStringLiteral("/x/a.bin"));
  dlg.ActiveWindow = [&plain] { return &plain; };
  for (int i = 1; i <= 35; ++i) {
    dlg.FindBox()->setEditText(QStringLiteral("find %1").arg(i));
    dlg.ReplaceBox()->setEditText(QStringLiteral("repl %1").arg(i));
    dlg.ReplaceClick();
  }
  dlg.FindBox()->setEditText(QStringLiteral("find 35")); // already there: not added twice
  dlg.FindNextClick();
  ASSERT_EQ(findHistory.size(), 30);
  EXPECT_EQ(findHistory.first(), QStringLiteral("find 35"));
  EXPECT_EQ(findHistory.last(), QStringLiteral("find 6"));
  EXPECT_EQ(replaceHistory.size(), 30);
  EXPECT_EQ(replaceHistory.first(), QStringLiteral("repl 35"));
  // StoreHistories writes both lists, and reopening the hive makes the reads below come from
  // storage. A limit of 100 still returns the 30 stored entries.
  dlg.StoreHistories();
  hive.reopen();
  EXPECT_EQ(settings::ReadHistory(QStringLiteral("FindReplace"), QStringLiteral("FindCount"), QStringLiteral("F"), 100),
            findHistory);
  EXPECT_EQ(settings::ReadHistory(QStringLiteral("FindReplace"), QStringLiteral("ReplaceCount"), QStringLiteral("R"), 100),
            replaceHistory);
  // The window searched cannot be: it is named.
  EXPECT_EQ(messages.shown.value(0), QStringLiteral("Unable to search file \"/x/a.bin\""));
}

TEST(FindFormDlg, HexWindowFindsCharactersFromZeroOnwardsWithoutReplace) {
  test::ScopedHive hive;
  Messages messages;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.bin"));
  test::WriteFile(path, QByteArray("aAa\0xa", 6));
  previews::THexEditorForm_M hex;
  hex.OpenFile(path);
  TFindFormDlg dlg;
  dlg.ShowFor(&hex);
  // For the hex window, Mark All and Whole Word are hidden, and the replace tab cannot be
  // selected: choosing index 1 falls back to 0.
  EXPECT_TRUE(dlg.Button(QStringLiteral("btnMarkAll"))->isHidden());
  EXPECT_TRUE(dlg.WholeWordBox()->isHidden());
  dlg.Tabs()->setCurrentIndex(1);
  EXPECT_EQ(dlg.Tabs()->currentIndex(), 0);
  EXPECT_TRUE(dlg.ReplaceBox()->isHidden());

  dlg.FindBox()->setEditText(QStringLiteral("a"));
  QList<qint64> hits;
  for (int i = 0; i < 4; ++i) {
    dlg.FindNextClick();
    hits << dlg.LastFoundPosition();
    if (hits.last() >= 0) {
      // Each hit also sets the hex editor's selection start to the found offset.
      EXPECT_EQ(hex.HexEditor1->SelStart(), hits.last());
    }
  }
  // In "aAa\0xa" a case-insensitive "a" occurs at 0, 1, 2 and 5.
  EXPECT_EQ(hits, (QList<qint64>{0, 1, 2, 5})); // ignoring case; a hit at 0 is not repeated
  // A fifth search past the last hit returns -1 and reports not found.
  dlg.FindNextClick();
  EXPECT_EQ(dlg.LastFoundPosition(), -1);
  EXPECT_EQ(messages.shown, QStringList{QStringLiteral("Search string \"a\" not found!")});
  dlg.MatchCaseBox()->setChecked(true);
  hits.clear();
  // After the -1 the search starts again from 0; with Match Case the "A" at 1 is skipped, giving
  // 0, 2 and 5.
  for (int i = 0; i < 3; ++i) {
    dlg.FindNextClick();
    hits << dlg.LastFoundPosition();
  }
  EXPECT_EQ(hits, (QList<qint64>{0, 2, 5}));
  dlg.close();
}

// Typing goes to the focused widget, as the keyboard does.
void Type(const QString &text) {
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClicks(QApplication::focusWidget(), text);
}

// Sends one key to the focused widget, as the keyboard would.
void Press(Qt::Key key) {
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), key);
}

// The find combo box counts as focused whether the focus is on the box itself or on its line edit.
bool FindBoxHasFocus(const TFindFormDlg &dlg) {
  QWidget *focused = QApplication::focusWidget();
  return focused && (focused == dlg.FindBox() || focused == dlg.FindBox()->lineEdit());
}

// Return runs Find Next and Escape hides the dialog. When the dialog is shown again the find box
// has focus with its text selected, so typing replaces "first" instead of adding to it.
TEST(FindFormDlg, ReopeningSelectsTheFindTextSoTypingReplacesIt) {
  test::ScopedHive hive;
  Messages messages;
  QWidget plain;
  plain.setWindowTitle(QStringLiteral("/x/a.bin"));
  TFindFormDlg dlg;
  dlg.ActiveWindow = [&plain] { return &plain; };
  dlg.ShowFor(&plain);
  QApplication::setActiveWindow(&dlg);
  EXPECT_TRUE(FindBoxHasFocus(dlg));
  Type(QStringLiteral("first"));
  Press(Qt::Key_Return); // Find Next
  Press(Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  dlg.ShowFor(&plain);
  QApplication::setActiveWindow(&dlg);
  EXPECT_TRUE(FindBoxHasFocus(dlg));
  Type(QStringLiteral("second"));
  EXPECT_EQ(dlg.FindBox()->currentText(), QStringLiteral("second"));
  // A history entry differing only in case does not replace the typed text.
  dlg.ShowFor(&plain);
  Type(QStringLiteral("FIRST"));
  Press(Qt::Key_Return);
  // The typed casing stays in the box and becomes the newest history entry.
  EXPECT_EQ(dlg.FindBox()->currentText(), QStringLiteral("FIRST"));
  EXPECT_EQ(dlg.FindHistory().value(0), QStringLiteral("FIRST"));
  dlg.close();
}

} // namespace
