// The file list widget driven with QTest: styles, clicks, keys, header, in-place rename.

#include "explorer/FileListView.h"
#include "ExplorerTestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace tarnwick::explorer;
using tarnwick::test::MakeFile;

namespace {

struct ShownList {
  QTemporaryDir dir;
  TFileListView view;
  QByteArray folder() const { return QFile::encodeName(dir.path()) + '/'; }
  explicit ShownList(std::initializer_list<const char *> names) {
    for (const char *n : names)
      EXPECT_TRUE(MakeFile(folder() + n, QByteArray(2048, 'x')));
    view.resize(600, 400);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy done(&view, &TFileListView::listingFinished);
    view.ListFolder(folder());
    EXPECT_TRUE(done.wait(5000));
  }
  QPoint center(int row) const {
    return view.DetailsView()->visualRect(view.DetailsView()->model()->index(row, 0)).center();
  }
  QWidget *viewport() const { return view.DetailsView()->viewport(); }
};

} // namespace

TEST(FileListView, FourStylesShareOneSelection) {
  ShownList l({"a", "b"});
  l.view.SelectRows({1});
  const struct { int style; bool details; QListView::ViewMode mode; QListView::Flow flow; } styles[] = {
      {TFileListView::vsLargeIcons, false, QListView::IconMode, QListView::LeftToRight},
      {TFileListView::vsSmallIcons, false, QListView::ListMode, QListView::LeftToRight},
      {TFileListView::vsList, false, QListView::ListMode, QListView::TopToBottom},
      {TFileListView::vsDetails, true, QListView::ListMode, QListView::TopToBottom},
  };
  for (const auto &s : styles) {
    l.view.SetViewStyle(s.style);
    EXPECT_EQ(l.view.CurrentView() == l.view.DetailsView(), s.details) << s.style;
    if (!s.details) {
      EXPECT_EQ(l.view.IconsView()->viewMode(), s.mode) << s.style;
      EXPECT_EQ(l.view.IconsView()->flow(), s.flow) << s.style;
    }
    EXPECT_EQ(l.view.CurrentView()->selectionModel()->selectedRows(), l.view.SelectionModel()->selectedRows());
    EXPECT_EQ(l.view.SelectedRows(), QList<int>{1});
  }
  const QList<int> widths{160, 80, 90, 100};
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(l.view.DetailsView()->columnWidth(c), widths[c]);
  EXPECT_EQ(l.view.Model()->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
}

TEST(FileListView, ClickRulesFirstMouseUpAndFourPixels) {
  ShownList l({"a", "b", "c"});
  QSignalSpy clicked(&l.view, &TFileListView::itemClicked);
  QSignalSpy summary(&l.view, &TFileListView::selectionChangedSummary);
  const struct { int dx; bool clicks; } presses[] = {
      {8, true},  // the first mouse-up after start counts whatever moved
      {0, true}, {3, true}, {4, false}, {8, false},
  };
  for (const auto &p : presses) {
    clicked.clear();
    const QPoint at = l.center(1);
    QTest::mousePress(l.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(l.viewport(), Qt::LeftButton, {}, at + QPoint(p.dx, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked.size(), p.clicks ? 1 : 0) << p.dx;
  }
  ASSERT_FALSE(summary.isEmpty());
  EXPECT_EQ(summary.last().at(0).toInt(), 1);
  EXPECT_EQ(summary.last().at(1).toLongLong(), 2048);
}

TEST(FileListView, ArrowKeysEnterAndHeader) {
  ShownList l({"a", "b", "c"});
  QSignalSpy clicked(&l.view, &TFileListView::itemClicked);
  QSignalSpy activated(&l.view, &TFileListView::activated);
  l.view.SelectRows({0});
  l.view.DetailsView()->setFocus();
  QTest::keyClick(l.view.DetailsView(), Qt::Key_Down);
  EXPECT_EQ(clicked.size(), 1);
  EXPECT_EQ(l.view.SelectedRows(), QList<int>{1});
  QTest::keyClick(l.view.DetailsView(), Qt::Key_Return);
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated.first().first().toByteArray(), l.folder() + "b");

  l.view.SelectListItems(smSelectAll);
  clicked.clear();
  QTest::keyClick(l.view.DetailsView(), Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(clicked.size(), 0); // several rows selected

  QHeaderView *header = l.view.DetailsView()->header();
  const QPoint nameHeader(header->sectionViewportPosition(0) + 10, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader); // listed ascending: now descending
  EXPECT_EQ(l.view.Model()->Entry(0).name, QByteArray("a"));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
  EXPECT_EQ(l.view.Model()->Entry(0).name, QByteArray("c"));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
  EXPECT_EQ(l.view.Model()->Entry(0).name, QByteArray("a"));
}

TEST(FileListView, RenameInPlace) {
  const struct { const char *typed; bool renamed; } cases[] = {{"fresh", true}, {"other", false}};
  for (const auto &c : cases) {
    ShownList l({"name", "other"});
    QSignalSpy failed(&l.view, &TFileListView::renameFailed);
    const int row = l.view.Model()->RowOfName("name");
    l.view.StartRename(row);
    EXPECT_TRUE(l.view.EditingInPlace());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QLatin1String(c.typed));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(l.view.EditingInPlace());
    EXPECT_EQ(tarnwick::test::Exists(l.folder() + "name"), !c.renamed) << c.typed;
    EXPECT_EQ(failed.size(), c.renamed ? 0 : 1) << c.typed;
    EXPECT_EQ(l.view.Model()->Entry(row).name, c.renamed ? QByteArray(c.typed) : QByteArray("name"));
    EXPECT_EQ(l.view.Model()->Names().size(), 2);
  }
}
