/*
 * Drives the filter-editing form TAddFilterForm with simulated mouse clicks and key presses, then
 * checks both its widgets and the filter settings it edits. The fixture builds the form from its
 * own default TFilters, and tests read that same object afterwards to see each change. ShowMessage
 * and Confirm are replaced by lambdas that record their texts, so no modal box opens; answerYes
 * decides Confirm's reply. Extension tabs show one sorted column with Add and Remove. The Source
 * Code tab shows language and mask pairs, and its Add button edits the selected mask.
 */
#include "explorer/AddFilter.h"
#include "explorer/core/Categories.h"

#include <QApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick;
using namespace tarnwick::explorer;

namespace {

// Texts of column c for every top-level row, in display order.
QStringList column(const QTreeWidget &list, int c) {
  QStringList out;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    out << list.topLevelItem(i)->text(c);
  return out;
}

// Reference order the form's list must match; the case-insensitive compare puts ".gz" before
// ".gzip" because the shorter prefix sorts first, and stable_sort keeps entries that differ only
// in case in their input order.
QStringList sortedIgnoringCase(QStringList list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return list;
}

class AddFilterTest : public ::testing::Test {
protected:
  // The hooks are replaced before show(), so any message or question the form raises is recorded,
  // not shown.
  void SetUp() override {
    form.ShowMessage = [this](const QString &text) { messages << text; };
    form.Confirm = [this](const QString &question) {
      questions << question;
      // answerYes is read at call time, so a test can set it just before each click.
      return answerYes;
    };
    // The form must be shown for isVisible checks to pass and for clicks on the viewport to reach
    // rows.
    form.show();
  }

  void selectTab(TFilterTab tab) { form.TabControl1->setCurrentIndex(tab); }

  void clickRow(const QString &text) {
    // findItems searches column 0; the text must match exactly one row, or the click target would
    // be ambiguous.
    const QList<QTreeWidgetItem *> rows = form.ListView1->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1) << text.toStdString();
    // An off-screen row's rect lies outside the viewport, so scrolling first keeps the click from
    // missing.
    form.ListView1->scrollToItem(rows.first());
    const QRect r = form.ListView1->visualItemRect(rows.first());
    // A click at the row's centre in viewport coordinates selects it as a user would, so the
    // form's selection handling runs.
    QTest::mouseClick(form.ListView1->viewport(), Qt::LeftButton, {}, r.center());
  }

  void type(const QString &text) {
    // Clearing first makes the edit hold exactly the typed text.
    form.txtExtension->clear();
    QTest::keyClicks(form.txtExtension, text);
  }

  // Text of the first selected row, or an empty string when nothing is selected.
  QString selectedText() const {
    const QList<QTreeWidgetItem *> s = form.ListView1->selectedItems();
    return s.isEmpty() ? QString() : s.first()->text(0);
  }

  settings::TFilters filters = settings::DefaultFilters();
  TAddFilterForm form{filters};
  // Texts passed to ShowMessage and Confirm, in call order.
  QStringList messages, questions;
  bool answerYes = true;
};

} // namespace

TEST_F(AddFilterTest, OpensOnTheDocumentTab) {
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Filters"));
  QStringList tabs;
  for (int i = 0; i < form.TabControl1->count(); ++i)
    tabs << form.TabControl1->tabText(i);
  EXPECT_EQ(tabs, (QStringList{"Document", "Image", "Internet", "Multimedia", "Archive", "Spreadsheet", "Source Code"}));
  EXPECT_EQ(form.TabControl1->currentIndex(), ftDocument);
  EXPECT_EQ(column(*form.ListView1, 0),
            sortedIgnoringCase(filters.lists[settings::flDocument] + filters.lists[settings::flWord]));
  EXPECT_TRUE(form.ListView1->isHeaderHidden());
  EXPECT_EQ(form.Label1->text(), QStringLiteral("New Extension:"));
  EXPECT_EQ(form.Label1->x(), 88);
  EXPECT_EQ(form.txtExtension->geometry().x(), 192);
  EXPECT_EQ(form.txtExtension->width(), 65);
  EXPECT_EQ(form.btnAdd->text(), QStringLiteral("Add"));
  // Add and Remove start disabled because the edit is empty and no row is selected.
  EXPECT_FALSE(form.btnAdd->isEnabled());
  EXPECT_EQ(form.btnRemove->text(), QStringLiteral("Remove"));
  EXPECT_FALSE(form.btnRemove->isEnabled());
  EXPECT_TRUE(form.btnRemove->isVisible());
  EXPECT_TRUE(form.txtExtension->text().isEmpty());
}

TEST_F(AddFilterTest, ExtensionTabsShowTheirListsSorted) {
  const struct {
    TFilterTab tab;
    settings::TFilterList list;
  } cases[] = {{ftImage, settings::flImage},           {ftInternet, settings::flInternet},
               {ftMultimedia, settings::flMultimedia}, {ftArchive, settings::flZip},
               {ftSpreadsheet, settings::flSpreadSheet}};
  for (const auto &c : cases) {
    selectTab(c.tab);
    EXPECT_EQ(column(*form.ListView1, 0), sortedIgnoringCase(filters.lists[c.list])) << c.tab;
  }
  selectTab(ftArchive);
  const QStringList rows = column(*form.ListView1, 0);
  // Case-insensitive order puts ".gZip" right after ".gz".
  EXPECT_EQ(rows.indexOf(QStringLiteral(".gZip")), rows.indexOf(QStringLiteral(".gz")) + 1);
}

TEST_F(AddFilterTest, ClickIntoEmptyEditStartsAnExtension) {
  // A click into the empty edit inserts "." with the cursor after it; "." alone leaves Add
  // disabled, and typing "x" enables it.
  QTest::mouseClick(form.txtExtension, Qt::LeftButton);
  EXPECT_EQ(form.txtExtension->text(), QStringLiteral("."));
  EXPECT_EQ(form.txtExtension->cursorPosition(), 1);
  EXPECT_FALSE(form.btnAdd->isEnabled());
  QTest::keyClicks(form.txtExtension, QStringLiteral("x"));
  EXPECT_EQ(form.txtExtension->text(), QStringLiteral(".x"));
  EXPECT_TRUE(form.btnAdd->isEnabled());
  QTest::mouseClick(form.txtExtension, Qt::LeftButton);
  EXPECT_EQ(form.txtExtension->text(), QStringLiteral(".x")); // only an empty edit is started
}

TEST_F(AddFilterTest, AddGoesToTheTabsListInLowerCase) {
  const struct {
    TFilterTab tab;
    const char *typed, *added;
    settings::TFilterList list;
  } cases[] = {{ftDocument, ".XYZ", ".xyz", settings::flDocument},
               {ftImage, ".WebP", ".webp", settings::flImage},
               {ftArchive, ".7z", ".7z", settings::flZip},
               {ftSpreadsheet, ".ods", ".ods", settings::flSpreadSheet}};
  for (const auto &c : cases) {
    selectTab(c.tab);
    // Row count before the add, to prove exactly one row is added.
    const int rows = form.ListView1->topLevelItemCount();
    type(QString::fromLatin1(c.typed));
    QTest::mouseClick(form.btnAdd, Qt::LeftButton);
    const QString added = QString::fromLatin1(c.added);
    EXPECT_TRUE(filters.lists[c.list].contains(added)) << c.added;
    EXPECT_EQ(form.ListView1->topLevelItemCount(), rows + 1);
    EXPECT_EQ(column(*form.ListView1, 0), sortedIgnoringCase(column(*form.ListView1, 0)));
    EXPECT_EQ(selectedText(), added);
    // After an add, the new row is selected and the list has focus; the edit is cleared, so Add is
    // disabled and Remove names the new row.
    EXPECT_EQ(form.focusWidget(), form.ListView1);
    EXPECT_TRUE(form.txtExtension->text().isEmpty());
    EXPECT_FALSE(form.btnAdd->isEnabled());
    EXPECT_TRUE(form.btnRemove->isEnabled());
    EXPECT_EQ(form.btnRemove->text(), QStringLiteral("Remove ") + added);
  }
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddFilterTest, DuplicateIsReportedAndNotAdded) {
  const struct {
    TFilterTab tab;
    const char *typed, *text;
  } cases[] = {{ftDocument, ".TXT", ".txt"}, {ftDocument, ".doc", ".doc"}, {ftArchive, ".GZIP", ".gzip"}};
  for (const auto &c : cases) {
    selectTab(c.tab);
    const settings::TFilters before = filters;
    const int rows = form.ListView1->topLevelItemCount();
    messages.clear();
    type(QString::fromLatin1(c.typed));
    QTest::mouseClick(form.btnAdd, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Duplicate value!\nExtension '") + QLatin1String(c.text) +
                                    QStringLiteral("' already exist.")});
    // Comparing every list shows nothing was added anywhere; the edit is cleared even when the add
    // is refused.
    EXPECT_EQ(filters.lists, before.lists) << c.typed;
    EXPECT_EQ(form.ListView1->topLevelItemCount(), rows);
    EXPECT_TRUE(form.txtExtension->text().isEmpty());
  }
}

TEST_F(AddFilterTest, RemoveAsksAndDeletesOnYes) {
  const struct {
    TFilterTab tab;
    const char *row, *tabCaption;
    settings::TFilterList list;
    bool yes;
  } cases[] = {{ftDocument, ".txt", "Document", settings::flDocument, false},
               {ftDocument, ".txt", "Document", settings::flDocument, true},
               {ftDocument, ".doc", "Document", settings::flWord, true},
               {ftArchive, ".gZip", "Archive", settings::flZip, true},
               {ftImage, ".png", "Image", settings::flImage, false}};
  for (const auto &c : cases) {
    selectTab(c.tab);
    const QString row = QString::fromLatin1(c.row);
    clickRow(row);
    ASSERT_EQ(form.btnRemove->text(), QStringLiteral("Remove ") + row);
    const int rows = form.ListView1->topLevelItemCount();
    const qsizetype entries = filters.lists[c.list].size();
    questions.clear();
    answerYes = c.yes;
    QTest::mouseClick(form.btnRemove, Qt::LeftButton);
    EXPECT_EQ(questions, QStringList{QStringLiteral("Are you sure to remove '") + row + QStringLiteral("' from '") +
                                     QLatin1String(c.tabCaption) + QStringLiteral("'?")});
    EXPECT_EQ(filters.lists[c.list].contains(row), !c.yes) << c.row;
    EXPECT_EQ(filters.lists[c.list].size(), entries - (c.yes ? 1 : 0));
    EXPECT_EQ(column(*form.ListView1, 0).contains(row), !c.yes);
    EXPECT_EQ(form.ListView1->topLevelItemCount(), rows - (c.yes ? 1 : 0));
    // After a removal no row is selected, so Remove is disabled and its caption is back to plain
    // "Remove".
    EXPECT_EQ(form.btnRemove->isEnabled(), !c.yes);
    EXPECT_EQ(form.btnRemove->text(), c.yes ? QStringLiteral("Remove") : QStringLiteral("Remove ") + row);
  }
  EXPECT_TRUE(filters.lists[settings::flWord].isEmpty());
  // With ".doc" in no list, the lookup falls back to pcHex.
  EXPECT_EQ(CategoryOf(QStringLiteral(".doc"), filters), pcHex);
  // Added again, ".doc" goes back to the Word list.
  selectTab(ftDocument);
  type(QStringLiteral(".DOC"));
  // Typed in upper case, ".doc" is stored lower case and lands in flWord, not flDocument.
  QTest::mouseClick(form.btnAdd, Qt::LeftButton);
  EXPECT_EQ(filters.lists[settings::flWord], QStringList{QStringLiteral(".doc")});
  EXPECT_FALSE(filters.lists[settings::flDocument].contains(QStringLiteral(".doc")));
}

TEST_F(AddFilterTest, SourceCodeTabEditsMasks) {
  selectTab(ftSourceCode);
  // Column 0 lists the languages; column 1 holds each language's mask, so row 1 (HTML) shows
  // lgHTML.
  EXPECT_EQ(column(*form.ListView1, 0),
            (QStringList{"C", "HTML", "Java", "Pascal", "Perl", "Python", "SQL", "Visual Basic"}));
  EXPECT_EQ(column(*form.ListView1, 1)[1], filters.masks[settings::lgHTML]);
  EXPECT_FALSE(form.ListView1->isHeaderHidden());
  EXPECT_EQ(form.ListView1->headerItem()->text(0), QStringLiteral("Language"));
  EXPECT_EQ(form.ListView1->headerItem()->text(1), QStringLiteral("Extension"));
  EXPECT_EQ(form.ListView1->columnWidth(0), 100);
  EXPECT_EQ(form.ListView1->columnWidth(1), 230);
  // On this tab Remove is hidden, the label and edit are moved and widened, and Add reads "Edit".
  // It is already enabled because the first row is selected and its mask shown.
  EXPECT_FALSE(form.btnRemove->isVisible());
  EXPECT_EQ(form.Label1->text(), QStringLiteral("Edit Extension:"));
  EXPECT_EQ(form.Label1->x(), 16);
  EXPECT_EQ(form.txtExtension->x(), 104);
  EXPECT_EQ(form.txtExtension->width(), 153);
  EXPECT_EQ(form.btnAdd->text(), QStringLiteral("Edit"));
  EXPECT_TRUE(form.btnAdd->isEnabled());
  EXPECT_EQ(selectedText(), QStringLiteral("C"));
  EXPECT_EQ(form.txtExtension->text(), filters.masks[settings::lgC]);

  clickRow(QStringLiteral("Perl"));
  EXPECT_EQ(form.txtExtension->text(), filters.masks[settings::lgPerl]);
  clickRow(QStringLiteral("C"));
  // Editing the C mask to "*.c" rebuilds flSourceCode from all masks; ".cpp", ".h" and ".hpp" came
  // only from the C mask and now resolve to pcHex, while other masks stay at their defaults.
  type(QStringLiteral("*.c"));
  QTest::mouseClick(form.btnAdd, Qt::LeftButton);
  EXPECT_EQ(filters.masks[settings::lgC], QStringLiteral("*.c"));
  EXPECT_EQ(form.ListView1->topLevelItem(0)->text(1), QStringLiteral("*.c"));
  EXPECT_EQ(selectedText(), QStringLiteral("C"));
  EXPECT_EQ(form.focusWidget(), form.ListView1);
  EXPECT_EQ(filters.lists[settings::flSourceCode], SourceCodeListFromMasks(filters.masks));
  for (const char *gone : {".cpp", ".h", ".hpp"}) {
    EXPECT_FALSE(filters.lists[settings::flSourceCode].contains(QLatin1String(gone))) << gone;
    EXPECT_EQ(CategoryOf(QLatin1String(gone), filters), pcHex) << gone;
  }
  EXPECT_EQ(filters.masks[settings::lgPerl], settings::DefaultFilters().masks[settings::lgPerl]);
}

// Back on the tab, the first row shown in the edit is the one an Edit changes.
TEST_F(AddFilterTest, SourceCodeTabRemembersTheRowItShows) {
  selectTab(ftSourceCode);
  clickRow(QStringLiteral("HTML"));
  selectTab(ftImage);
  selectTab(ftSourceCode);
  // Even though HTML was clicked before leaving, returning to the tab shows the C mask, and Edit
  // then changes C.
  EXPECT_EQ(form.txtExtension->text(), filters.masks[settings::lgC]);
  type(QStringLiteral("*.cc;*.c"));
  QTest::mouseClick(form.btnAdd, Qt::LeftButton);
  EXPECT_EQ(filters.masks[settings::lgC], QStringLiteral("*.cc;*.c"));
  EXPECT_EQ(filters.masks[settings::lgHTML], settings::DefaultFilters().masks[settings::lgHTML]);
}

TEST(AddFilterCustom, AskCustomFileDisplay) {
  const struct {
    bool accept;
    const char *typed;
    std::optional<QString> expected;
  } cases[] = {{true, "*.txt;*.log", QStringLiteral("*.txt;*.log")}, {false, "*.txt", std::nullopt}};
  for (const auto &c : cases) {
    QString title, label, initial;
    // AskCustomFileDisplay blocks in a modal dialog; a zero-delay timer fires inside that dialog's
    // event loop, finds it as the active modal widget, records its texts, types and closes it.
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      label = dialog->labelText();
      initial = dialog->textValue();
      dialog->setTextValue(QString::fromLatin1(c.typed));
      c.accept ? dialog->accept() : dialog->reject();
    });
    // Accepting returns the typed text; rejecting returns std::nullopt.
    EXPECT_EQ(AskCustomFileDisplay(nullptr), c.expected);
    EXPECT_EQ(title, QStringLiteral("Custom File Display"));
    EXPECT_EQ(label, QStringLiteral("Enter file extension separated by semicolon:"));
    EXPECT_TRUE(initial.isEmpty());
  }
}
