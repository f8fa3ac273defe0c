/*
 * Checks first-run defaults and the save and load paths of the application settings against a
 * fresh ScopedHive per test. LoadSettings on an empty hive writes every default, and later loads
 * read them back. A missing value falls back to its default. Counts that limit history and filter
 * lists are clamped. Most tests call LoadSettings first, so the defaults exist before they change
 * or delete values.
 */
#include "TestSupport.h"
#include "settings/Filters.h"
#include "settings/Registry.h"
#include "settings/Settings.h"
#include "settings/SettingsDefaults.h"
#include "settings/SettingsDump.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace tarnwick::settings;
using tarnwick::test::ReadFile;
using tarnwick::test::ScopedHive;

namespace {

// Fills the fixture's placeholders with this machine's home folder, per-user temporary folder and
// default removable drive, so the dump comparison can be exact. The user name comes from the
// effective user id.
QString expectedFirstRunDump() {
  QString text = QString::fromUtf8(ReadFile(QStringLiteral(TARNWICK_TEST_DATA "/first_run_dump.txt")));
  const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
  text.replace(QStringLiteral("@HOME@/"), QDir::homePath() + QLatin1Char('/'));
  text.replace(QStringLiteral("@TEMPDIR@"),
               QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/tarnwick-") + user);
  text.replace(QStringLiteral("@REMOVABLE@"), DefaultRemovableDrive());
  return text;
}

// Built during static initialisation, before any hive exists.
const QString kGeneral = SettingsKey(QStringLiteral("General"));

} // namespace

TEST(Settings, FirstRunWritesEveryDefaultInOrder) {
  ScopedHive h;
  ASSERT_FALSE(QStringLiteral(TARNWICK_TEST_DATA).isEmpty());
  // On an empty hive LoadSettings writes every default. The dump must match the fixture line for
  // line, which also fixes the order of writing.
  const TSettings s = LoadSettings();
  EXPECT_EQ(DumpRegistry().toStdString(), expectedFirstRunDump().toStdString());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Filter"))));

  // The same start uses the values it just wrote.
  EXPECT_EQ(s.MaxPreview, 30);
  EXPECT_TRUE(s.MoveIconToSystemTray);
  EXPECT_TRUE(s.DeleteWhenExit);
  EXPECT_EQ(s.DocFont.Name, QStringLiteral("Monospace"));
  EXPECT_EQ(s.DocFont.Size, 9);
  EXPECT_EQ(s.LastSortColumn, 32767);
  EXPECT_EQ(s.SkipPreviewBytes, 0);
  EXPECT_EQ(s.LanguageMasks[lgPerl], QStringLiteral("*.pl"));
  EXPECT_TRUE(s.TempDir.startsWith(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1Char('/')));
  // TempDir lies under the system temporary location and has no trailing slash.
  EXPECT_FALSE(s.TempDir.endsWith(QLatin1Char('/')));

  // A second start finds "General" and writes nothing new.
  const QByteArray before = ReadFile(h.path());
  h.reopen();
  LoadSettings();
  EXPECT_EQ(ReadFile(h.path()), before);
}

TEST(Settings, MainLayoutDefaultsAndTheSourceCodeItems) {
  ScopedHive h;
  LoadSettings();
  // These stored values are the opposite of what LoadMainLayout reports, so both SourceCode items
  // take their start states whatever is stored here.
  WriteBool(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Show")), QStringLiteral("SourceCode"), true, true);
  WriteBool(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Preview")), QStringLiteral("SourceCode"), true, false);
  const TMainLayout l = LoadMainLayout();
  EXPECT_EQ(l.Panel1Dir, QDir::homePath() + QLatin1Char('/'));
  EXPECT_EQ(l.FileIcon, 3);
  EXPECT_TRUE(l.Maximized);
  EXPECT_EQ(l.MainFormWidth, 560);
  EXPECT_TRUE(l.Show.AllFiles);
  EXPECT_EQ(l.Show.StarDotStarCaption, QStringLiteral("*.*"));
  EXPECT_FALSE(l.Show.SourceCode) << "the Show item starts unchecked";
  EXPECT_TRUE(l.Preview.SourceCode) << "the Preview switch starts checked";
  EXPECT_TRUE(l.Preview.MultipleInstances);
}

TEST(Settings, AMissingValueReadsAsItsFirstRunDefault) {
  ScopedHive h;
  LoadSettings();
  // Writing 7 and then deleting shows that the default 30 returns, not the last stored value or
  // -1.
  WriteInteger(HKEY_CURRENT_USER, kGeneral, QStringLiteral("MaxPreview"), true, 7);
  DeleteValue(HKEY_CURRENT_USER, kGeneral, QStringLiteral("MaxPreview"));
  DeleteValue(HKEY_CURRENT_USER, kGeneral, QStringLiteral("MoveIconToSystemTray"));
  DeleteValue(HKEY_CURRENT_USER, kGeneral, QStringLiteral("DocFontName"));
  DeleteValue(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Filter\\SourceCode")), QStringLiteral("Visual Basic"));
  h.reopen();
  const TSettings s = LoadSettings();
  EXPECT_EQ(s.MaxPreview, 30);
  EXPECT_TRUE(s.MoveIconToSystemTray);
  EXPECT_EQ(s.DocFont.Name, QStringLiteral("Monospace"));
  EXPECT_EQ(s.LanguageMasks[lgVisualBasic], QStringLiteral("*.bas;*.cls;*.dob;*.frm;*.vbp;*.vbs"));
  // ReadSettingInteger falls back to the first-run default 395 when the value is gone, and to -1
  // for a name that has no default.
  EXPECT_EQ(ReadSettingInteger(QStringLiteral("Thumbview"), QStringLiteral("Height")), 395);
  DeleteValue(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Thumbview")), QStringLiteral("Height"));
  EXPECT_EQ(ReadSettingInteger(QStringLiteral("Thumbview"), QStringLiteral("Height")), 395);
  EXPECT_EQ(ReadSettingInteger(QStringLiteral("Thumbview"), QStringLiteral("NoSuchValue")), -1);
}

TEST(Settings, DerivedValues) {
  // Index 0 counts KiB, 1 counts MiB and 2 counts plain bytes, and skip false gives 0. 4096 MiB is
  // 4294967296 bytes, past the 32-bit range, so the result must be 64-bit.
  struct Case { bool skip; int size, index; qint64 bytes; } cases[] = {
      {false, 5, 1, 0}, {true, 5, 0, 5 * 1024}, {true, 5, 1, 5 * 1048576}, {true, 5, 2, 5},
      {true, 4096, 1, 4096LL * 1048576}, // past 2 GB: no overflow
  };
  for (const Case &c : cases)
    EXPECT_EQ(DeriveSkipPreviewBytes(c.skip, c.size, c.index), c.bytes) << c.size << " " << c.index;
  // Stored styles 0 to 3 pass through, and anything outside that range gives 0.
  const std::pair<int, int> styles[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}, {99, 0}};
  for (auto [stored, code] : styles)
    EXPECT_EQ(DocFontStyleCode(stored), code) << stored;
}

TEST(Settings, HistoriesSurviveARestartInOrder) {
  ScopedHive h;
  LoadSettings();
  TSaveState state;
  state.Filters = LoadFilters();
  // 25 previews and 20 back folders come back whole and in order. Of the 40 find and replace
  // entries only the first 30 are written, so no R31 exists.
  for (int i = 1; i <= 25; ++i)
    state.PreviewHistory << QStringLiteral("/data/file %1.txt").arg(i);
  for (int i = 1; i <= 20; ++i)
    state.BackFolders << QStringLiteral("/data/folder%1/").arg(i);
  for (int i = 1; i <= 40; ++i) {
    state.FindHistory << QStringLiteral("find %1").arg(i);
    state.ReplaceHistory << QStringLiteral("replace %1").arg(i);
  }
  SaveSettings(state);
  h.reopen();
  const TSettings s = LoadSettings();
  EXPECT_EQ(s.PreviewHistory, state.PreviewHistory);
  EXPECT_EQ(s.BackFolders, state.BackFolders);
  // The limit of 1000 is above any stored count, so the 30 comes from the saved count.
  const QStringList finds = ReadHistory(QStringLiteral("FindReplace"), QStringLiteral("FindCount"), QStringLiteral("F"), 1000);
  EXPECT_EQ(finds, state.FindHistory.mid(0, 30)) << "at most 30 are stored";
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("FindReplace")), QStringLiteral("R31")));
}

TEST(Settings, HandEditedCountsAreClampedToTheListLimits) {
  ScopedHive h;
  LoadSettings();
  const QString back = SettingsKey(QStringLiteral("BackFolder"));
  for (int i = 1; i <= 30; ++i)
    WriteString(HKEY_CURRENT_USER, back, QString::number(i), true, QStringLiteral("/f%1/").arg(i));
  // A Count of 200 over 30 stored entries is clamped to MaxBackFolders, starting from the first
  // entry. A negative count gives an empty list.
  WriteInteger(HKEY_CURRENT_USER, back, QStringLiteral("Count"), true, 200);
  WriteInteger(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("PreviewList")), QStringLiteral("Count"), true, -5);
  const TSettings s = LoadSettings();
  EXPECT_EQ(s.BackFolders.size(), MaxBackFolders);
  EXPECT_EQ(s.BackFolders.first(), QStringLiteral("/f1/"));
  EXPECT_TRUE(s.PreviewHistory.isEmpty());
}

// With SaveSettingsChecked false, the window state and panel sizes keep their defaults of 356,
// 189, 189 and 101. DoublePanel and the folders are still saved.
TEST(Settings, SaveWithoutSaveSettingsLeavesTheLayout) {
  ScopedHive h;
  LoadSettings();
  TSaveState state;
  state.Filters = LoadFilters();
  state.Layout.Maximized = false;
  state.Layout.Panel1 = 11;
  state.Layout.t = 12;
  state.Layout.t1 = 13;
  state.Layout.Panel3 = 14;
  state.Layout.DoublePanel = true;
  state.Layout.Panel1Dir = QStringLiteral("/srv/");
  state.SaveSettingsChecked = false;
  SaveSettings(state);
  TMainLayout l = LoadMainLayout();
  EXPECT_TRUE(l.Maximized);
  EXPECT_EQ(l.Panel1, 356);
  EXPECT_EQ(l.t, 189);
  EXPECT_EQ(l.t1, 189);
  EXPECT_EQ(l.Panel3, 101);
  EXPECT_TRUE(l.DoublePanel) << "the rest is saved";
  EXPECT_EQ(l.Panel1Dir, QStringLiteral("/srv/"));
  EXPECT_EQ(l.Panel2Dir, QDir::homePath() + QLatin1Char('/')) << "no selection saves the home folder";

  state.SaveSettingsChecked = true;
  SaveSettings(state);
  l = LoadMainLayout();
  EXPECT_FALSE(l.Maximized);
  EXPECT_EQ(l.Panel1, 11);
  EXPECT_EQ(l.Panel3, 14);

  // The first three arguments set top, left and height. The -1 top is not written, so the default
  // 30 stays.
  SaveNormalGeometry(-1, 40, 500, 700);
  l = LoadMainLayout();
  EXPECT_EQ(l.MainFormTop, 30) << "negative values are not written";
  EXPECT_EQ(l.MainFormLeft, 40);
  EXPECT_EQ(l.MainFormHeight, 500);
}

TEST(Settings, FilterListsSaveInLowerCaseAndCountLimitsTheRead) {
  ScopedHive h;
  LoadSettings();
  TFilters f = LoadFilters();
  // The first run fills 36 document extensions and 11 image extensions.
  EXPECT_EQ(f.lists[flDocument].size(), 36);
  EXPECT_EQ(f.lists[flZip][7], QStringLiteral(".gZip")) << "the first run keeps the capital";
  EXPECT_EQ(f.lists[flImage].size(), 11);
  f.lists[flSourceCode] = QStringList{QStringLiteral(".C"), QStringLiteral(".Hpp")};
  f.masks[lgC] = QStringLiteral("*.C;*.HPP");
  f.lists[flWord].clear();
  TSaveState state;
  state.Filters = f;
  // Saving writes lower case and a new count. Values past the new count stay in the hive, but
  // loading reads only up to the count, so c3 is never seen.
  SaveSettings(state);
  h.reopen();
  const QString sourceKey = SettingsKey(QStringLiteral("Filter\\SourceCode"));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, sourceKey, QStringLiteral("c3")), QStringLiteral(".bas"))
      << "stale values beyond the new count stay";
  const TFilters back = LoadFilters();
  EXPECT_EQ(back.lists[flSourceCode], (QStringList{QStringLiteral(".c"), QStringLiteral(".hpp")}));
  EXPECT_EQ(back.lists[flZip][7], QStringLiteral(".gzip"));
  EXPECT_TRUE(back.lists[flWord].isEmpty());
  EXPECT_EQ(back.masks[lgC], QStringLiteral("*.c;*.hpp"));
}

TEST(Settings, AMissingFilterKeyLoadsAsAnEmptyList) {
  ScopedHive h;
  LoadSettings();
  DeleteKey(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Filter\\Image")));
  // A Count of 1000000000 over the 7 stored entries gives 7, so the loader stops at what exists.
  WriteInteger(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Filter\\Internet")), QStringLiteral("Count"), true, 1000000000);
  const TFilters f = LoadFilters();
  EXPECT_TRUE(f.lists[flImage].isEmpty());
  EXPECT_EQ(f.lists[flInternet].size(), 7) << "a huge Count reads what is there";
}
