// The file list widget driven with QTest: styles, clicks, keys, header, in-place rename.

#include "explorer/FileListView.h"
#include "explorer/ThemeIcons.h"
#include "ExplorerTestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QMap>
#include <QMimeDatabase>
#include <QPalette>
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

// Shows a 600x400 file list of 2048-byte files in a private folder and waits up to 5 s for the
// listing. dir is declared before view, so the folder exists before the view is built and outlives
// it.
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
    // The spy is made before ListFolder so that a listing finishing fast is not missed.
    QSignalSpy done(&view, &TFileListView::listingFinished);
    view.ListFolder(folder());
    EXPECT_TRUE(done.wait(5000));
  }
  // The centre of a row's name cell, in the details view's viewport coordinates, where mouse
  // events are sent.
  QPoint center(int row) const {
    return view.DetailsView()->visualRect(view.DetailsView()->model()->index(row, 0)).center();
  }
  QWidget *viewport() const { return view.DetailsView()->viewport(); }
};

} // namespace

// The table gives the expected mode for each style. Large icons is IconMode flowing left to right,
// small icons is ListMode left to right, List is ListMode top to bottom, and Details is the tree
// view. Every style must show the one shared selection.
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
  // These are the default widths of the four details columns. The size column is right-aligned.
  const QList<int> widths{160, 80, 90, 100};
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(l.view.DetailsView()->columnWidth(c), widths[c]);
  EXPECT_EQ(l.view.Model()->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
}

// The table gives the click rule. The first release after start counts whatever the move. After
// that, a release 0 to 3 pixels from the press is a click and 4 or more is not. The last summary
// reports one selected row of 2048 bytes.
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
  // Down moves the selection from row 0 to row 1 and reports it as one itemClicked. Return then
  // activates the full path bytes of that row.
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

  // Three clicks on the Name header alternate the order: "a" first, then "c" first, then "a" first
  // again.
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
  // Each case builds a fresh list, so the second starts with "name" untouched. Typing "other"
  // targets an existing file, so the rename fails and the row keeps its name. Either way there are
  // still two rows.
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

namespace {

// Whether the List style gives a row room for its icon and its whole name.
bool ListRowShowsWholeName(const TFileListView &view, int row) {
  // The needed width counts only icon and text, not margins or spacing, so it is a lower bound.
  const QListView *list = view.IconsView();
  const QModelIndex index = list->model()->index(row, 0);
  const QString name = index.data(Qt::DisplayRole).toString();
  const int needed = list->iconSize().width() + list->fontMetrics().horizontalAdvance(name);
  return list->visualRect(index).width() >= needed;
}

QByteArray FileName(const TFileListView &view, int row) { return view.Model()->Entry(row).name; }

// Icons come from the freedesktop theme; a machine without a desktop gets breeze.
bool UseIconTheme() {
  // When no usable fallback theme is set, breeze is used. Tests skip unless both probe icons
  // exist.
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    UseFallbackIconTheme(QStringLiteral("breeze"));
  return QIcon::hasThemeIcon(QStringLiteral("text-plain")) && QIcon::hasThemeIcon(QStringLiteral("image-png"));
}

} // namespace

// In List style the column must fit the longest name, with middle elision set on both views. Four
// relistings check that the width survives a refresh. The tooltip must hold the full decoded name.
TEST(FileListView, ListStyleColumnsFitTheLongestNameAndStayAfterRefresh) {
  ShownList l({"sample.cpp", "sample.py", "a rather long name for a file in the list.txt", "b.c"});
  l.view.SetViewStyle(TFileListView::vsList);
  QApplication::processEvents();
  EXPECT_EQ(l.view.IconsView()->textElideMode(), Qt::ElideMiddle);
  EXPECT_EQ(l.view.DetailsView()->textElideMode(), Qt::ElideMiddle);
  for (int refresh = 0; refresh < 4; ++refresh) {
    QSignalSpy done(&l.view, &TFileListView::listingFinished);
    l.view.ListFolder(l.folder());
    ASSERT_TRUE(done.wait(5000));
    QApplication::processEvents();
    for (int row = 0; row < l.view.Model()->rowCount(); ++row) {
      EXPECT_TRUE(ListRowShowsWholeName(l.view, row)) << FileName(l.view, row).constData() << " refresh " << refresh;
      const QModelIndex index = l.view.IconsView()->model()->index(row, 0);
      EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), QFile::decodeName(FileName(l.view, row)));
    }
  }
}

// 240 'w' characters plus ".txt" is wider than the 600-pixel view. The List item width must be
// positive and no wider than the viewport, so this name is cut. Its tooltip keeps it whole, and
// since it is ASCII, Latin-1 decoding gives the same text.
TEST(FileListView, ListStyleCutsNamesWiderThanTheViewInTheMiddle) {
  const QByteArray longName = QByteArray(240, 'w') + ".txt";
  ShownList l({"short.txt", longName.constData()});
  l.view.SetViewStyle(TFileListView::vsList);
  QApplication::processEvents();
  QListView *list = l.view.IconsView();
  EXPECT_GT(l.view.ListItemWidth(), 0);
  EXPECT_LE(l.view.ListItemWidth(), list->viewport()->width());
  const int row = l.view.Model()->RowOfName(longName);
  ASSERT_GE(row, 0);
  EXPECT_FALSE(ListRowShowsWholeName(l.view, row));
  EXPECT_EQ(list->model()->index(row, 0).data(Qt::ToolTipRole).toString(), QString::fromLatin1(longName));
  // The view grows: the column follows up to the name's width.
  l.view.resize(3000, 400);
  QApplication::processEvents();
  EXPECT_TRUE(ListRowShowsWholeName(l.view, row));
  // Other styles size their items themselves.
  l.view.SetViewStyle(TFileListView::vsSmallIcons);
  EXPECT_EQ(l.view.ListItemWidth(), 0);
}

TEST(FileListView, IconsComeFromTheThemeByMimeTypeAlsoForFilesAddedLater) {
  if (!UseIconTheme())
    GTEST_SKIP() << "no freedesktop icon theme with text-plain and image-png installed";
  ShownList l({"notes.txt", "picture.png"});
  // The automatic refresh adds rows without listing again, one of a type not seen before.
  ASSERT_TRUE(MakeFile(l.folder() + "drawing.xcf", "x"));
  ASSERT_TRUE(MakeFile(l.folder() + "more.txt", "x"));
  l.view.Model()->SyncWithFolder();
  const QMimeDatabase db;
  const QAbstractItemModel *shown = l.view.IconsView()->model();
  QMap<QByteArray, QIcon> icons;
  for (int row = 0; row < shown->rowCount(); ++row) {
    const QByteArray name = FileName(l.view, row);
    const QIcon icon = shown->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
    const QString expected = db.mimeTypeForFile(QString::fromLatin1(name), QMimeDatabase::MatchExtension).iconName();
    EXPECT_FALSE(icon.isNull()) << name.constData();
    EXPECT_EQ(icon.name(), QIcon::fromTheme(expected).name()) << name.constData();
    icons[name] = icon;
  }
  ASSERT_EQ(icons.size(), 4);
  EXPECT_NE(icons["notes.txt"].name(), icons["picture.png"].name());
  EXPECT_NE(icons["drawing.xcf"].name(), icons["notes.txt"].name());
  EXPECT_EQ(icons["notes.txt"].name(), icons["more.txt"].name());
}

// 3000 dot-less names plus Makefile, which sorts first because 'm' comes before 'n' ignoring case.
// Each row's type is pending, so only the rows the view paints should be looked up. That gives
// more than zero but fewer than 400 in both List and Details style.
TEST(FileListView, TypesOfNamesWithoutExtensionAreLookedUpForPaintedRowsOnly) {
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path()) + '/';
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i)
    ASSERT_TRUE(MakeFile(folder + "name" + QByteArray::number(10000 + i)));
  ASSERT_TRUE(MakeFile(folder + "Makefile"));
  const QMimeDatabase db;
  for (const int style : {int(TFileListView::vsList), int(TFileListView::vsDetails)}) {
    TFileListView view;
    view.SetViewStyle(style);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy done(&view, &TFileListView::listingFinished);
    view.ListFolder(folder);
    ASSERT_TRUE(done.wait(5000));
    const TFileListModel &model = *view.Model();
    ASSERT_EQ(model.rowCount(), kFiles + 1);
    // The first row is on the screen, with its own type, once the view has painted.
    const int makefile = model.RowOfName("Makefile");
    ASSERT_EQ(makefile, 0);
    // qWaitFor polls until painting has typed the first row.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.Entry(makefile).extIndex != kTypePending; }, 5000)) << style;
    EXPECT_EQ(view.DetailsView()->model()->index(makefile, 2).data().toString(),
              db.mimeTypeForFile(QStringLiteral("Makefile"), QMimeDatabase::MatchExtension).comment());
    int typed = 0;
    for (int r = 0; r < model.rowCount(); ++r)
      typed += model.Entry(r).extIndex != kTypePending;
    EXPECT_GT(typed, 0) << style;
    EXPECT_LT(typed, 400) << style << ": only rows on the screen";
  }
}

// SetCutPaths fades the cut row. Its text turns to the disabled text colour, its icon changes and
// CutRole is true, while keep.txt has no foreground. The loop checks this before and after a
// relist.
TEST(FileListView, CutRowsAreFadedUntilClearedAlsoAfterRelisting) {
  if (!UseIconTheme())
    GTEST_SKIP() << "no freedesktop icon theme with text-plain and image-png installed";
  ShownList l({"keep.txt", "cut.txt"});
  l.view.SetViewStyle(TFileListView::vsList);
  const QAbstractItemModel *shown = l.view.IconsView()->model();
  auto rowOf = [&](const char *name) { return l.view.Model()->RowOfName(name); };
  auto foreground = [&](const char *name) { return shown->index(rowOf(name), 0).data(Qt::ForegroundRole); };
  auto iconKey = [&](const char *name) {
    return shown->index(rowOf(name), 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
  };
  const qint64 plainIcon = iconKey("cut.txt");
  const QColor disabled = QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);

  l.view.SetCutPaths({l.folder() + "cut.txt"});
  for (int relist = 0; relist < 2; ++relist) {
    EXPECT_EQ(foreground("cut.txt").value<QBrush>().color(), disabled) << relist;
    EXPECT_FALSE(foreground("keep.txt").isValid()) << relist;
    EXPECT_NE(iconKey("cut.txt"), plainIcon) << relist;
    EXPECT_TRUE(shown->index(rowOf("cut.txt"), 0).data(TFileListModel::CutRole).toBool());
    QSignalSpy done(&l.view, &TFileListView::listingFinished);
    l.view.ListFolder(l.folder());
    ASSERT_TRUE(done.wait(5000));
  }
  // The faded icon is the same picture at lower opacity.
  const QIcon faded = shown->index(rowOf("cut.txt"), 0).data(Qt::DecorationRole).value<QIcon>();
  // keep.txt has the same type, so its icon is the unfaded picture. The faded one must have no
  // fully opaque pixel, and valid() guards a pixmap of another size.
  const QImage before = shown->index(rowOf("keep.txt"), 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
  const QImage after = faded.pixmap(16).toImage();
  int opaqueBefore = 0, opaqueAfter = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      opaqueBefore += qAlpha(before.pixel(x, y)) == 255;
      opaqueAfter += after.valid(x, y) && qAlpha(after.pixel(x, y)) == 255;
    }
  EXPECT_GT(opaqueBefore, 0);
  EXPECT_EQ(opaqueAfter, 0);

  // An empty cut list restores the plain icon, cache key included, and drops the foreground.
  l.view.SetCutPaths({});
  EXPECT_FALSE(foreground("cut.txt").isValid());
  EXPECT_EQ(iconKey("cut.txt"), plainIcon);
}

// A folder added among find results must show the inode/directory type and, when a theme is
// present, the "folder" icon. Type is column 3 because the Folder column is inserted at 1.
TEST(FileListView, AFolderAmongFindResultsShowsAsAFolder) {
  ShownList l({"notes.txt"});
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(l.folder() + "hits")));
  l.view.SetFindResultsMode(true);
  l.view.Model()->AddFindResults({l.folder() + "hits", l.folder() + "notes.txt"}); // as Find Files adds them
  const QAbstractItemModel *shown = l.view.DetailsView()->model();
  const QMimeDatabase db;
  int folderRow = -1, fileRow = -1;
  for (int row = 0; row < shown->rowCount(); ++row)
    (FileName(l.view, row) == "hits" ? folderRow : fileRow) = row;
  ASSERT_GE(folderRow, 0);
  ASSERT_GE(fileRow, 0);
  const int typeColumn = 3;
  EXPECT_EQ(shown->index(folderRow, typeColumn).data().toString(),
            db.mimeTypeForName(QStringLiteral("inode/directory")).comment());
  EXPECT_NE(shown->index(fileRow, typeColumn).data().toString(), shown->index(folderRow, typeColumn).data().toString());
  if (UseIconTheme())
    EXPECT_EQ(shown->index(folderRow, 0).data(Qt::DecorationRole).value<QIcon>().name(), QStringLiteral("folder"));
}
