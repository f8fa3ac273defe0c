/*
 * Loads and saves the application's settings under the "General", "Show" and "Preview" keys,
 * together with the histories and the filters. Reads go through the ReadSetting helpers. When a
 * key exists but a value is missing, they return FirstRunDefault's value; otherwise they return
 * whatever Registry's functions give, failure values included. Both Load functions call
 * EnsureFirstRun before reading. SaveSettings writes everything inside one RegistryBatch in
 * numbered steps, and writes the window layout only when Save Settings is checked.
 * SaveNormalGeometry separately stores the restored window position and size.
 */
#include "settings/Settings.h"

#include "settings/Registry.h"
#include "settings/SettingsDefaults.h"

#include <algorithm>

namespace tarnwick::settings {

using platform::RegistryValue;

namespace {
const QString kGeneral = QStringLiteral("General");
const QString kShow = QStringLiteral("Show");
const QString kPreview = QStringLiteral("Preview");

// Every writer here passes createKey, so a missing subkey is created rather than the write being
// lost.
void writeInt(const QString &key, const QString &name, int v) { WriteInteger(HKEY_CURRENT_USER, SettingsKey(key), name, true, v); }
void writeBool(const QString &key, const QString &name, bool v) { WriteBool(HKEY_CURRENT_USER, SettingsKey(key), name, true, v); }
void writeStr(const QString &key, const QString &name, const QString &v) { WriteString(HKEY_CURRENT_USER, SettingsKey(key), name, true, v); }

// A default is used only when the key exists and the value does not. When the whole key is
// missing, this gives nullopt, and the caller gets Registry's failure value: -1, false or "".
std::optional<RegistryValue> missingValueDefault(const QString &key, const QString &name) {
  if (!KeyExists(HKEY_CURRENT_USER, SettingsKey(key)) || ValueExists(HKEY_CURRENT_USER, SettingsKey(key), name))
    return std::nullopt;
  return FirstRunDefault(key, name);
}
} // namespace

int ReadSettingInteger(const QString &key, const QString &name) {
  if (const auto d = missingValueDefault(key, name))
    return d->type == RegistryValue::Type::DWord ? int(d->number) : d->text.toInt();
  return ReadInteger(HKEY_CURRENT_USER, SettingsKey(key), name);
}

bool ReadSettingBool(const QString &key, const QString &name) {
  if (const auto d = missingValueDefault(key, name))
    return d->type == RegistryValue::Type::DWord && d->number != 0;
  return ReadBool(HKEY_CURRENT_USER, SettingsKey(key), name);
}

QString ReadSettingString(const QString &key, const QString &name) {
  if (const auto d = missingValueDefault(key, name))
    return d->type == RegistryValue::Type::String ? d->text : QString::number(d->number);
  return ReadString(HKEY_CURRENT_USER, SettingsKey(key), name);
}

// Only 1 to 3 pass through. A missing value (-1) or any other number becomes dfsRegular.
int DocFontStyleCode(int stored) { return stored >= 1 && stored <= 3 ? stored : dfsRegular; }

// Index 0 means kilobytes, 1 megabytes and 2 bytes, so size 5 with index 1 gives 5242880. The
// widening to qint64 comes before the multiply; in int, 4096 MB would overflow. Any other index,
// or the switch being off, gives 0.
qint64 DeriveSkipPreviewBytes(bool skipPreview, int size, int index) {
  if (!skipPreview)
    return 0;
  switch (index) {
  case 0:
    return qint64(size) * 1024;
  case 1:
    return qint64(size) * 1048576;
  case 2:
    return size;
  default:
    return 0;
  }
}

QStringList ReadHistory(const QString &key, const QString &countName, const QString &prefix, int limit) {
  // The clamp turns a missing count (-1) into 0 and cuts a count of 50 down to a limit of 30.
  // Empty items are skipped, so the result can be shorter than the count.
  const int count = std::clamp(ReadInteger(HKEY_CURRENT_USER, SettingsKey(key), countName), 0, limit);
  QStringList out;
  for (int n = 1; n <= count; ++n) {
    const QString item = ReadString(HKEY_CURRENT_USER, SettingsKey(key), prefix + QString::number(n));
    if (!item.isEmpty())
      out << item;
  }
  return out;
}

// An empty prefix gives value names "1", "2" and so on. Values above the new count are left in
// place, and ReadHistory ignores them.
void WriteHistory(const QString &key, const QString &countName, const QString &prefix, const QStringList &items) {
  writeInt(key, countName, int(items.size()));
  for (int n = 1; n <= items.size(); ++n)
    writeStr(key, prefix + QString::number(n), items[n - 1]);
}

TSettings LoadSettings() {
  EnsureFirstRun();
  TSettings s;
  s.LoadOnStartUp = ReadSettingBool(kGeneral, QStringLiteral("LoadOnStartUp"));
  s.MoveIconToSystemTray = ReadSettingBool(kGeneral, QStringLiteral("MoveIconToSystemTray"));
  s.OneInstance = ReadSettingBool(kGeneral, QStringLiteral("OneInstance"));
  s.FlatInterface = ReadSettingBool(kGeneral, QStringLiteral("FlatInterface"));
  s.SkipPreview = ReadSettingBool(kGeneral, QStringLiteral("SkipPreview"));
  s.SkipPreviewSize = ReadSettingInteger(kGeneral, QStringLiteral("SkipPreviewSize"));
  s.SkipPreviewIndex = ReadSettingInteger(kGeneral, QStringLiteral("SkipPreviewIndex"));
  s.MaxPreview = ReadSettingInteger(kGeneral, QStringLiteral("MaxPreview"));
  s.DocFont.Name = ReadSettingString(kGeneral, QStringLiteral("DocFontName"));
  s.DocFont.Style = DocFontStyleCode(ReadSettingInteger(kGeneral, QStringLiteral("DocFontStyle")));
  s.DocFont.Size = ReadSettingInteger(kGeneral, QStringLiteral("DocFontSize"));
  s.TempDir = ReadSettingString(kGeneral, QStringLiteral("TempDir"));
  s.DeleteWhenExit = ReadSettingBool(kGeneral, QStringLiteral("DeleteWhenExit"));
  s.SortColumn = ReadSettingInteger(kGeneral, QStringLiteral("CurrentSort"));
  s.LastSortColumn = ReadSettingInteger(kGeneral, QStringLiteral("PreviousSort"));
  // This is computed only after all three inputs have been read, since it depends on each of them.
  s.SkipPreviewBytes = DeriveSkipPreviewBytes(s.SkipPreview, s.SkipPreviewSize, s.SkipPreviewIndex);
  s.BackFolders = ReadHistory(QStringLiteral("BackFolder"), QStringLiteral("Count"), QString(), MaxBackFolders);
  s.PreviewHistory = ReadHistory(QStringLiteral("PreviewList"), QStringLiteral("Count"), QString(), MaxPreviewHistory);
  const TFilters filters = LoadFilters();
  s.LanguageMasks = filters.masks;
  return s;
}

TMainLayout LoadMainLayout() {
  EnsureFirstRun();
  TMainLayout l;
  // b takes its key as an argument; i always reads from General.
  auto b = [](const QString &key, const char *name) { return ReadSettingBool(key, QLatin1String(name)); };
  auto i = [](const char *name) { return ReadSettingInteger(kGeneral, QLatin1String(name)); };
  l.Panel1Dir = ReadSettingString(kGeneral, QStringLiteral("Panel1Dir"));
  l.Panel2Dir = ReadSettingString(kGeneral, QStringLiteral("Panel2Dir"));
  l.DoublePanel = b(kGeneral, "DoublePanel");
  l.FileIcon = i("FileIcon");
  l.ShowMainToolBar = b(kGeneral, "ShowMainToolBar");
  l.ShowStatusBar = b(kGeneral, "ShowStatusBar");
  l.ShowDocumentToolBar = b(kGeneral, "ShowDocumentToolBar");
  l.ShowHexToolBar = b(kGeneral, "ShowHexToolBar");
  l.ShowImageToolBar = b(kGeneral, "ShowImageToolBar");
  l.ShowInternetToolBar = b(kGeneral, "ShowInternetToolBar");
  l.ShowSourceCodeToolBar = b(kGeneral, "ShowSourceCodeToolBar");
  l.Maximized = b(kGeneral, "Maximized");
  l.Panel1 = i("Panel1");
  l.t = i("t");
  l.t1 = i("t1");
  l.Panel3 = i("Panel3");
  l.MainFormHeight = i("MainFormHeight");
  l.MainFormWidth = i("MainFormWidth");
  l.MainFormTop = i("MainFormTop");
  l.MainFormLeft = i("MainFormLeft");

  // "SourceCode" is not read: the Show item starts unchecked, the Preview switch checked.
  for (const TShowValue &v : ShowValues)
    l.Show.*v.field = QLatin1String(v.name) == QLatin1String("SourceCode") ? false : b(kShow, v.name);
  l.Show.StarDotStarCaption = ReadSettingString(kShow, QStringLiteral("StarDotStarCaption"));
  for (const TPreviewValue &v : PreviewValues)
    l.Preview.*v.field = QLatin1String(v.name) == QLatin1String("SourceCode") ? true : b(kPreview, v.name);
  return l;
}

void SaveSettings(const TSaveState &state) {
  RegistryBatch batch;
  const TMainLayout &l = state.Layout;
  // 1. panels, view, sort, tool bars
  writeStr(kGeneral, QStringLiteral("Panel1Dir"), l.Panel1Dir.isEmpty() ? DefaultDriveFolder() : l.Panel1Dir);
  writeBool(kGeneral, QStringLiteral("DoublePanel"), l.DoublePanel);
  writeStr(kGeneral, QStringLiteral("Panel2Dir"), l.Panel2Dir.isEmpty() ? DefaultDriveFolder() : l.Panel2Dir);
  writeInt(kGeneral, QStringLiteral("FileIcon"), l.FileIcon);
  writeInt(kGeneral, QStringLiteral("CurrentSort"), state.SortColumn);
  writeInt(kGeneral, QStringLiteral("PreviousSort"), state.LastSortColumn);
  writeBool(kGeneral, QStringLiteral("ShowMainToolBar"), l.ShowMainToolBar);
  writeBool(kGeneral, QStringLiteral("ShowStatusBar"), l.ShowStatusBar);
  writeBool(kGeneral, QStringLiteral("ShowDocumentToolBar"), l.ShowDocumentToolBar);
  writeBool(kGeneral, QStringLiteral("ShowHexToolBar"), l.ShowHexToolBar);
  writeBool(kGeneral, QStringLiteral("ShowImageToolBar"), l.ShowImageToolBar);
  writeBool(kGeneral, QStringLiteral("ShowInternetToolBar"), l.ShowInternetToolBar);
  writeBool(kGeneral, QStringLiteral("ShowSourceCodeToolBar"), l.ShowSourceCodeToolBar);
  // 2, 3. histories
  WriteHistory(QStringLiteral("BackFolder"), QStringLiteral("Count"), QString(),
               state.BackFolders.mid(0, MaxBackFolders));
  WriteHistory(QStringLiteral("PreviewList"), QStringLiteral("Count"), QString(),
               state.PreviewHistory.mid(0, MaxPreviewHistory));
  // 4, 5. Show and Preview menus
  for (const TShowValue &v : ShowValues)
    writeBool(kShow, QLatin1String(v.name), l.Show.*v.field);
  writeStr(kShow, QStringLiteral("StarDotStarCaption"), l.Show.StarDotStarCaption);
  for (const TPreviewValue &v : PreviewValues)
    writeBool(kPreview, QLatin1String(v.name), l.Preview.*v.field);
  // 6. layout, only with Save Settings checked
  if (state.SaveSettingsChecked) {
    writeBool(kGeneral, QStringLiteral("Maximized"), l.Maximized);
    writeInt(kGeneral, QStringLiteral("Panel1"), l.Panel1);
    writeInt(kGeneral, QStringLiteral("t"), l.t);
    writeInt(kGeneral, QStringLiteral("t1"), l.t1);
    writeInt(kGeneral, QStringLiteral("Panel3"), l.Panel3);
  }
  // 7. find and replace histories, at most 30 each; an empty one leaves the stored one
  const QString findReplace = QStringLiteral("FindReplace");
  if (!state.FindHistory.isEmpty())
    WriteHistory(findReplace, QStringLiteral("FindCount"), QStringLiteral("F"),
                 state.FindHistory.mid(0, MaxFindReplaceHistory));
  if (!state.ReplaceHistory.isEmpty())
    WriteHistory(findReplace, QStringLiteral("ReplaceCount"), QStringLiteral("R"),
                 state.ReplaceHistory.mid(0, MaxFindReplaceHistory));
  // 8, 9. filter lists and language masks, lower case
  SaveFilters(state.Filters);
}

// Maximized is always cleared. A negative argument leaves its stored value alone, so a window
// placed at left -8 keeps its older MainFormLeft.
void SaveNormalGeometry(int top, int left, int height, int width) {
  RegistryBatch batch;
  writeBool(kGeneral, QStringLiteral("Maximized"), false);
  if (height >= 0)
    writeInt(kGeneral, QStringLiteral("MainFormHeight"), height);
  if (width >= 0)
    writeInt(kGeneral, QStringLiteral("MainFormWidth"), width);
  if (top >= 0)
    writeInt(kGeneral, QStringLiteral("MainFormTop"), top);
  if (left >= 0)
    writeInt(kGeneral, QStringLiteral("MainFormLeft"), left);
}

} // namespace tarnwick::settings
