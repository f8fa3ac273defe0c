#pragma once
// The Search Text window: every file below a folder whose bytes hold a text, one row per
// file and one per match; a match opens its file at the offset.

#include "tools/search/core/ContextScanner.h"
#include "tools/search/core/SearchTextModels.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTreeView;

namespace tarnwick::tools {

class TSearchTextForm : public QWidget {
  Q_OBJECT
public:
  explicit TSearchTextForm(bool trayLaunch = false, QWidget *parent = nullptr);
  ~TSearchTextForm() override;

  QTabWidget *Pages = nullptr;
  QComboBox *txtLocation = nullptr, *txtString = nullptr, *txtFiles = nullptr;
  QCheckBox *chkRecurseSubFolders = nullptr, *chkIncludeAllHardDrives = nullptr, *chkFirstEntryOnly = nullptr,
            *chkCaseSensitive = nullptr, *chkWholeWord = nullptr;
  QPushButton *btnBrowse = nullptr, *btnSearch = nullptr, *btnStop = nullptr, *btnMarkAll = nullptr;
  QTreeView *ListView1 = nullptr;
  QTableView *SGrid1 = nullptr;
  QSplitter *Splitter = nullptr;
  QLabel *StatusBar1 = nullptr;
  TContextScanner Scanner;
  TSearchFileModel Files;
  TMatchModel Matches;

  // Opens `path` with the bytes [offset, offset + length) selected (offset 0: open only).
  std::function<void(const QString &path, qint64 offset, qint64 length)> OpenAtMatch;
  std::function<QString(QWidget *parent)> BrowseFolder;
  // Mark All: whether the file's window can mark, and marking every occurrence of the text
  // in it (unset: Mark All stays disabled).
  std::function<bool(const QString &path)> CanMarkAll;
  std::function<void(const QString &path, const QByteArray &text, bool caseSensitive)> MarkAll;

  void btnSearchClick();
  void btnStopClick();
  void ListView1Click();
  void SGrid1Click();
  void btnMarkAllClick();
  quint64 FilesSearched() const { return m_filesSearched; }

Q_SIGNALS:
  void MarkColorChanged(const QColor &color);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  QWidget *buildGeneralPage();
  QWidget *buildOptionsPage();
  void updateSearch();
  void fileFound(const QByteArray &name, const QByteArray &path, int attr, qint64 size, const QDateTime &lastWrite);
  void contextsFound(const QByteArray &fileName, const QList<qint64> &positions);
  void processDone(quint64 count, quint64 size);
  void flushPending();
  void loadSettings();
  void saveSettings();
  int rememberedLocationsStart() const;

  QStringList m_drives;
  TMatchFile m_pending;
  bool m_hasPending = false;
  bool m_allFiles = true;
  int m_nextListIndex = 0;
  quint64 m_filesWithMatches = 0, m_totalMatches = 0, m_filesSearched = 0;
  qint64 m_textLength = 0;
  bool m_selectingFromList = false;
};

} // namespace tarnwick::tools
