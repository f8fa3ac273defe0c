/*
 * Tests the spreadsheet preview form: its grid and context menu before anything loads, one tab per
 * sheet after loading, formula cells, the message for an encrypted workbook, and Save As. The form
 * reports through replaceable function members (showError, savedAs, askSaveName), which the tests
 * set to capture messages and paths in place of dialogs. A test that needs a fixture workbook
 * skips itself when that file is not under the fixture root.
 */
#include "previews/spreadsheet/XLSForm.h"

#include <QFile>
#include <QMenu>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tarnwick::spreadsheet::TXLSForm;

namespace {
// The fixture root comes from the TARNWICK_FIXTURES macro given to the build.
const QString kFixtures = QStringLiteral(TARNWICK_FIXTURES "/spreadsheets");

// Returns an empty string when the file is absent; callers turn that into GTEST_SKIP.
QString Fixture(const char *name) {
  const QString path = kFixtures + QLatin1Char('/') + QLatin1String(name);
  return QFile::exists(path) ? path : QString();
}
} // namespace

// The grid is fixed at 63 columns and 255 rows. Column index 62 is the 63rd column: after A–Z (26)
// and AA–AZ (52), it falls at BK. Row headers count from 1, so row index 254 shows "255". The
// first menu entry is a disabled label.
TEST(XLSForm, CaptionMenuAndGridGeometry) {
  TXLSForm form;
  EXPECT_EQ(form.windowTitle().toStdString(), "XLS");
  EXPECT_EQ(form.Grid()->columnCount(), 63);
  EXPECT_EQ(form.Grid()->rowCount(), 255);
  EXPECT_EQ(form.Grid()->horizontalHeaderItem(62)->text().toStdString(), "BK");
  EXPECT_EQ(form.Grid()->verticalHeaderItem(254)->text().toStdString(), "255");
  QStringList texts;
  for (QAction *a : form.ContextMenu()->actions())
    texts << a->text();
  EXPECT_EQ(texts, (QStringList{"(View only)", "&Open", "Save &As", "&Print"}));
  EXPECT_FALSE(form.ContextMenu()->actions()[0]->isEnabled());
}

TEST(XLSForm, TabsPerSheetAndAnotherSheetKeepsTheTabs) {
  const QString file = Fixture("poi/testEXCEL_5.xls");
  if (file.isEmpty())
    GTEST_SKIP();
  TXLSForm form;
  // Any error message shown while loading fails the test.
  form.showError = [](const QString &m) { ADD_FAILURE() << m.toStdString(); };
  form.LoadFile(file);
  EXPECT_EQ(form.windowTitle(), file);
  ASSERT_EQ(form.Tabs()->count(), 3);
  const QString first = form.CellText(0, 0);
  EXPECT_FALSE(first.isEmpty());
  // Picking the third sheet keeps all three tabs and leaves that tab current.
  form.Tabs()->setCurrentIndex(2);
  EXPECT_EQ(form.Tabs()->count(), 3);
  EXPECT_EQ(form.Tabs()->currentIndex(), 2);
}

// Scans the first ten columns of every grid row and counts the cells whose text starts with "=";
// CellText takes the column first, then the row.
TEST(XLSForm, FormulaCellsShowTheirFormula) {
  const QString file = Fixture("xlrd/formula_test_sjmachin.xls");
  if (file.isEmpty())
    GTEST_SKIP();
  TXLSForm form;
  form.LoadFile(file);
  int formulas = 0;
  for (int r = 0; r < form.Grid()->rowCount(); ++r)
    for (int c = 0; c < 10; ++c)
      formulas += form.CellText(c, r).startsWith(QLatin1Char('='));
  EXPECT_GT(formulas, 0);
}

// The message must match exactly, and the first 20 by 20 cells must stay empty.
TEST(XLSForm, EncryptedWorkbookShowsTheErrorAndAnEmptyGrid) {
  const QString file = Fixture("poi/password.xls");
  if (file.isEmpty())
    GTEST_SKIP();
  TXLSForm form;
  QString shown;
  form.showError = [&](const QString &m) { shown = m; };
  form.LoadFile(file);
  EXPECT_EQ(shown.toStdString(), "Can not read, file is encrypted");
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c)
      EXPECT_TRUE(form.CellText(c, r).isEmpty());
}

// Works on a copy in a temporary directory. Asking for "copy" gives "copy.xls", a byte-for-byte
// copy that savedAs reports once. Asking for "book" gives, after the suffix, the loaded file
// itself. That save must show an error, report nothing and leave the source bytes unchanged.
TEST(XLSForm, SaveAsAddsTheSuffixAndNeverCopiesOntoItself) {
  const QString file = Fixture("freexl/simple2003.xls");
  if (file.isEmpty())
    GTEST_SKIP();
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("book.xls"));
  ASSERT_TRUE(QFile::copy(file, source));
  QFile in(source);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  // The source bytes read before any save are the reference for both the copy and the refused
  // save.
  const QByteArray original = in.readAll();
  in.close();
  TXLSForm form;
  QString error;
  form.showError = [&](const QString &m) { error = m; };
  QStringList saved;
  form.savedAs = [&](const QString &path) { saved << path; };
  form.LoadFile(source);
  // askSaveName is set after LoadFile because only SaveAs asks for a name.
  form.askSaveName = [&](const QString &) { return dir.filePath(QStringLiteral("copy")); };
  form.SaveAs();
  EXPECT_EQ(saved, QStringList{dir.filePath(QStringLiteral("copy.xls"))}) << "the new file is reported for the history";
  QFile copy(dir.filePath(QStringLiteral("copy.xls")));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), original);
  form.askSaveName = [&](const QString &) { return dir.filePath(QStringLiteral("book")); };
  form.SaveAs();
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(saved.size(), 1) << "a refused save reports nothing";
  QFile again(source);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), original);
}
