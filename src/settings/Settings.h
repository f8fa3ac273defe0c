#pragma once
// Loading the settings at start-up and saving them at exit.

#include "settings/Filters.h"

#include <QString>
#include <QStringList>
#include <array>

namespace tarnwick::settings {

// Document font style codes as stored in "DocFontStyle".
enum TDocFontStyle { dfsRegular = 0, dfsBold = 1, dfsItalic = 2, dfsBoldItalic = 3 };

struct TDocFont {
  QString Name;
  int Style = dfsRegular; // a TDocFontStyle code
  int Size = 9;
};

// 1, 2, 3 stay; anything else is regular.
int DocFontStyleCode(int stored);
// Index 0 KB, 1 MB, 2 bytes; 0 when skipping is off. 64-bit: no overflow past 2 GB.
qint64 DeriveSkipPreviewBytes(bool skipPreview, int size, int index);

// The settings mirrored in memory while the program runs.
struct TSettings {
  bool LoadOnStartUp = false;
  bool MoveIconToSystemTray = true;
  bool OneInstance = false;
  bool FlatInterface = true;
  bool SkipPreview = false;
  int SkipPreviewSize = 0;
  int SkipPreviewIndex = 0;
  int MaxPreview = 30;
  qint64 SkipPreviewBytes = 0;
  QString TempDir;
  bool DeleteWhenExit = true;
  TDocFont DocFont;
  int SortColumn = 0;
  int LastSortColumn = 32767;
  QStringList BackFolders;    // newest first, at most MaxBackFolders
  QStringList PreviewHistory; // newest first, at most MaxPreviewHistory; not yet checked for existence
  std::array<QString, LanguageCount> LanguageMasks;
};

constexpr int MaxBackFolders = 20;
constexpr int MaxPreviewHistory = 25;
constexpr int MaxFindReplaceHistory = 30;

struct TShowState {
  bool AllFiles = true, StarDotStar = false, Hex = false, Zip = false, Image = false, Internet = false,
       Document = false, Multimedia = false, SourceCode = false, SpreadSheet = false;
  QString StarDotStarCaption = QStringLiteral("*.*");
};

struct TPreviewState {
  bool NoPreview = false, Hex = true, Zip = true, Image = true, Internet = true, Document = true,
       Multimedia = true, SourceCode = true, SpreadSheet = true, MultipleInstances = true;
};

// The value names of the Show and Preview keys, in the order SaveSettings writes them.
struct TShowValue {
  const char *name;
  bool TShowState::*field;
};
inline constexpr TShowValue ShowValues[] = {
    {"AllFiles", &TShowState::AllFiles},     {"StarDotStar", &TShowState::StarDotStar},
    {"Hex", &TShowState::Hex},               {"Zip", &TShowState::Zip},
    {"Image", &TShowState::Image},           {"Internet", &TShowState::Internet},
    {"Document", &TShowState::Document},     {"Multimedia", &TShowState::Multimedia},
    {"SpreadSheet", &TShowState::SpreadSheet}, {"SourceCode", &TShowState::SourceCode},
};
struct TPreviewValue {
  const char *name;
  bool TPreviewState::*field;
};
inline constexpr TPreviewValue PreviewValues[] = {
    {"NoPreview", &TPreviewState::NoPreview},   {"Hex", &TPreviewState::Hex},
    {"Zip", &TPreviewState::Zip},               {"Image", &TPreviewState::Image},
    {"Internet", &TPreviewState::Internet},     {"Document", &TPreviewState::Document},
    {"Multimedia", &TPreviewState::Multimedia}, {"SpreadSheet", &TPreviewState::SpreadSheet},
    {"SourceCode", &TPreviewState::SourceCode}, {"MultipleInstances", &TPreviewState::MultipleInstances},
};

// Main window state read at start-up and written by SaveSettings.
struct TMainLayout {
  QString Panel1Dir, Panel2Dir;
  bool DoublePanel = false;
  int FileIcon = 3; // 1 Large Icons, 2 Small Icons, 3 List, 4 Details
  bool ShowMainToolBar = true, ShowStatusBar = true;
  bool ShowDocumentToolBar = true, ShowHexToolBar = true, ShowImageToolBar = true,
       ShowInternetToolBar = true, ShowSourceCodeToolBar = true;
  TShowState Show;
  TPreviewState Preview;
  // Written only with Save Settings checked.
  bool Maximized = true;
  int Panel1 = 356, t = 189, t1 = 189, Panel3 = 101;
  // Normal-state geometry, written on resizes of a normal window.
  int MainFormHeight = 430, MainFormWidth = 560, MainFormTop = 30, MainFormLeft = 30;
};

// Everything SaveSettings writes.
struct TSaveState {
  TMainLayout Layout;
  bool SaveSettingsChecked = false;
  int SortColumn = 0;
  int LastSortColumn = 32767;
  QStringList BackFolders;    // first entry first
  QStringList PreviewHistory; // newest first
  QStringList FindHistory, ReplaceHistory;
  TFilters Filters;
};

// Writes the first-run tree when "General" is missing, then reads the mirrors, the sort
// state, the Back and preview histories and the language masks. A value missing from an
// existing key reads as its first-run default.
TSettings LoadSettings();
// The start-up reads of the main window's layout (Show and Preview "SourceCode" are not
// read: the Show item starts unchecked, the Preview switch checked).
TMainLayout LoadMainLayout();
void SaveSettings(const TSaveState &state);
// Resize of a normal main window: "Maximized" false and the geometry (negative values are
// not written).
void SaveNormalGeometry(int top, int left, int height, int width);

// A history stored as countName plus prefix + 1 .. prefix + count, newest first; the count
// is clamped to 0..limit.
QStringList ReadHistory(const QString &key, const QString &countName, const QString &prefix, int limit);
void WriteHistory(const QString &key, const QString &countName, const QString &prefix, const QStringList &items);

// Integer, boolean and string reads of SettingsRoot\key\name that fall back to the
// first-run default when the value is missing (and the key exists).
int ReadSettingInteger(const QString &key, const QString &name);
bool ReadSettingBool(const QString &key, const QString &name);
QString ReadSettingString(const QString &key, const QString &name);

} // namespace tarnwick::settings
