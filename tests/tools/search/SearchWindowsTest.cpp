// The Find Files and Search Text windows driven offscreen over the real main window.
#include "../../app/MainFormTestSupport.h"
#include "SearchTree.h"
#include "TestSupport.h"
#include "app/MainForm.h"
#include "explorer/FileListView.h"
#include "settings/Registry.h"
#include "tools/search/FindFileForm.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tarnwick;
using app::TMainForm;
using tools::TFindFileForm;

namespace {

struct Fixture {
  QTemporaryDir home;
  test::ScopedHive hive;
  QByteArray oldHome = qgetenv("HOME");
  Fixture() { qputenv("HOME", home.path().toLocal8Bit()); }
  ~Fixture() { qputenv("HOME", oldHome); }
};

std::set<QByteArray> ListedPaths(TMainForm &form) {
  std::set<QByteArray> paths;
  const explorer::TFileListModel *model = form.List(0)->Model();
  for (int row = 0; row < model->rowCount(); ++row)
    paths.insert(model->PathBytes(row));
  return paths;
}

TFindFileForm *OpenFindFiles(TMainForm &form) {
  form.NamedAction(QStringLiteral("mnuFindFiles"))->trigger();
  return form.findChild<TFindFileForm *>();
}

TEST(FindFilesWindow, ResultsFillTheMainListLikeFind) {
  const QString find = test::Tool("find");
  if (find.isEmpty())
    GTEST_SKIP() << "find is not installed";
  Fixture f;
  test::SearchTree t;
  TMainForm form;
  form.FormShow();
  ASSERT_TRUE(test::ListAndWait(form, QFile::decodeName(t.root)));
  TFindFileForm *window = OpenFindFiles(form);
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->btnFindNow->isEnabled());
  const struct {
    const char *criteria;
    QStringList findArgs;
  } cases[] = {
      {"*.txt", {QStringLiteral("-iname"), QStringLiteral("*.txt")}},
      {"*.*", {}},
      {"name", {QStringLiteral("-iname"), QStringLiteral("*name*")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.criteria);
    window->cboCriteria->setEditText(QString::fromLatin1(c.criteria));
    window->cboDir->setEditText(QFile::decodeName(t.root));
    ASSERT_TRUE(window->btnFindNow->isEnabled());
    window->btnFindNow->click();
    EXPECT_TRUE(form.List(0)->Model()->FindResultsMode());
    const auto expected = test::Lines(test::RunTool( // files and links to files; no folders
        find, QStringList{QFile::decodeName(t.root), QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("!"),
                          QStringLiteral("-xtype"), QStringLiteral("d")} + c.findArgs));
    EXPECT_EQ(ListedPaths(form), expected);
    const int n = int(expected.size());
    EXPECT_EQ(window->ResultCount(), n);
    EXPECT_EQ(form.StatusPanel(0)->text(), QString::number(n) + QStringLiteral(" file(s)"));
    EXPECT_TRUE(window->windowTitle().startsWith(QString::number(n) + (n < 2 ? QStringLiteral(" file (") : QStringLiteral(" files ("))))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(window->btnFindNow->isEnabled());
    window->showNormal();
  }
  // The left tree lists nothing while the results are shown.
  form.Tree(0)->SetSelection(QFile::decodeName(t.p("sub")));
  EXPECT_TRUE(form.List(0)->Model()->FindResultsMode());

  window->close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.List(0)->Model()->FindResultsMode());
  using namespace settings;
  EXPECT_EQ(ReadInteger(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("FindFile\\Criteria")), QStringLiteral("Count")), 3);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("FindFile\\Criteria")), QStringLiteral("1")),
            QStringLiteral("name"));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("FindFile\\Folder")), QStringLiteral("1")),
            QFile::decodeName(t.root));
}

TEST(FindFilesWindow, StopAndCloseDuringTheWalk) {
  Fixture f;
  QTemporaryDir dir;
  for (int d = 0; d < 40; ++d) {
    const QString sub = dir.path() + QStringLiteral("/d%1").arg(d);
    QDir().mkpath(sub);
    for (int i = 0; i < 400; ++i)
      test::WriteRaw(QFile::encodeName(sub + QStringLiteral("/f%1.txt").arg(i)), "x");
  }
  TMainForm form;
  form.FormShow();
  QPointer<TFindFileForm> window = OpenFindFiles(form);
  ASSERT_TRUE(window);
  window->cboCriteria->setEditText(QStringLiteral("*.txt"));
  window->cboDir->setEditText(dir.path());
  // Folder changes set the caption inside the walk: act from there, as a user between entries.
  int folders = 0;
  std::function<void()> inside;
  QObject::connect(window, &QWidget::windowTitleChanged, window, [&] {
    if (++folders == 3 && inside)
      inside();
  });
  inside = [&] { window->btnStop->click(); };
  window->btnFindNow->click();
  EXPECT_GT(window->ResultCount(), 0);
  EXPECT_LT(window->ResultCount(), 16000);
  EXPECT_TRUE(window->btnFindNow->isEnabled());
  EXPECT_FALSE(window->btnStop->isEnabled());
  EXPECT_TRUE(window->windowTitle().contains(QStringLiteral(" file"))) << window->windowTitle().toStdString();

  // Closing during a walk stops it; the window goes only after the walk has returned.
  window->showNormal();
  folders = 0;
  bool stillThere = false;
  inside = [&] {
    window->close();
    stillThere = window && window->Searching();
  };
  window->btnFindNow->click();
  EXPECT_TRUE(stillThere);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window);
  EXPECT_FALSE(form.List(0)->Model()->FindResultsMode());
}

} // namespace
