#pragma once
// The Find Files window: name criteria, dates, sizes and attributes below one folder or on
// every drive; the results go to the main window's file list in find-results mode.

#include "tools/search/core/FileSearch.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace tarnwick::tools {

// What the main window does for Find Files.
struct TFindResultsTarget {
  std::function<void()> Begin;                              // "0 file", empty list, find-results mode
  std::function<void(const QList<QByteArray> &paths)> AddRows; // a batch of found paths
  std::function<void(int count)> ShowCount;                 // status: count + " file(s)"
  std::function<QString()> Finish;                          // click handling; the size panel's text
  std::function<void(bool searchRun)> Leave;                // leave find-results mode (relist when run)
};

class TFindFileForm : public QWidget {
  Q_OBJECT
public:
  explicit TFindFileForm(TFindResultsTarget target, bool trayLaunch = false, QWidget *parent = nullptr);
  ~TFindFileForm() override;

  // Controls, named as in the window.
  QTabWidget *Pages = nullptr;
  QComboBox *cboCriteria = nullptr, *cboDir = nullptr;
  QPushButton *btnBrowse = nullptr, *btnFindNow = nullptr, *btnStop = nullptr;
  QCheckBox *chkIncludeSF = nullptr, *chkIncludeAHDD = nullptr;
  QRadioButton *optAllFiles = nullptr, *optBetween = nullptr, *optMonth = nullptr, *optDay = nullptr;
  QDateEdit *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr;
  QSpinBox *txtMonth = nullptr, *txtDay = nullptr, *txtSize = nullptr;
  QCheckBox *chkSize = nullptr;
  QRadioButton *rbEqual = nullptr, *rbGreater = nullptr, *rbSmaller = nullptr;
  QRadioButton *optAnyAttributes = nullptr, *optSelectedAttributes = nullptr;
  QCheckBox *chkArchive = nullptr, *chkReadOnly = nullptr, *chkSystem = nullptr, *chkHidden = nullptr;
  QProgressBar *Animation = nullptr;

  // The folder browser (replaceable by tests); returns "" when cancelled.
  std::function<QString(QWidget *parent)> BrowseFolder;

  void Button1Click(); // Find Now
  void btnStopClick();
  void btnBrowseClick();
  int ResultCount() const { return m_count; }
  bool Searching() const { return m_search.Running(); }
  // Every test but the name, from the Date, Size and Attributes pages.
  TFindFilter Filter(const QDate &today) const;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  QWidget *buildLocationPage();
  QWidget *buildDatePage();
  QWidget *buildSizePage();
  QWidget *buildAttributesPage();
  void updateFindNow();
  void attributeClicked();
  void fileFound(const QByteArray &folder, const TFindRecord &entry);
  void flushRows();
  void finish();
  void loadHistories();
  void saveHistories();
  int rememberedFoldersStart() const;

  TFindResultsTarget m_target;
  TFileSearch m_search;
  QStringList m_drives;
  TFindCriteria m_criteria;
  TFindFilter m_filter;
  QList<QByteArray> m_pending;
  qint64 m_lastFlush = 0;
  int m_count = 0;
  bool m_searchRun = false;
  bool m_stopRequest = false;
  bool m_closeAfterWalk = false;
};

} // namespace tarnwick::tools
