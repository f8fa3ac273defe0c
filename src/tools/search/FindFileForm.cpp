/*
 * Implements a search window: four tabs collect a name pattern, folder, date range, size and
 * attributes, and Find Now turns them into a TFindCriteria and TFindFilter. Button1Click then runs
 * m_search once for the folder, or once per drive. The search callbacks test each entry, buffer
 * matches in m_pending and hand them to m_target in batches, and finish() flushes the rest and
 * reports the count. Pattern and folder histories are loaded from the settings on each
 * programmatic show and saved on close. A close during a walk is deferred through m_closeAfterWalk
 * until Button1Click returns.
 */
#include "tools/search/FindFileForm.h"

#include "settings/NameHelpers.h"
#include "settings/Registry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <dirent.h>
#include <sys/stat.h>

namespace tarnwick::tools {

using namespace tarnwick::settings;

namespace {

// Each history keeps at most this many entries when saved. Later entries are dropped.
constexpr int kHistoryMax = 15;
// During a walk, found rows go to the target at most once per 50 ms. finish() sends whatever is
// left.
constexpr qint64 kFlushMs = 50;

// Reads the value "Count", then the values named "1" through "Count", in that order.
QStringList ReadHistory(const QString &key) {
  QStringList items;
  const int count = ReadInteger(HKEY_CURRENT_USER, SettingsKey(key), QStringLiteral("Count"));
  for (int i = 1; i <= count; ++i)
    items << ReadString(HKEY_CURRENT_USER, SettingsKey(key), QString::number(i));
  return items;
}

// Writes the kept count and then items 1..count. Higher-numbered values from an earlier, longer
// list are not removed here, but ReadHistory stops at Count.
void WriteHistory(const QString &key, const QStringList &items) {
  const int count = int(std::min<qsizetype>(items.size(), kHistoryMax));
  WriteInteger(HKEY_CURRENT_USER, SettingsKey(key), QStringLiteral("Count"), true, count);
  for (int i = 0; i < count; ++i)
    WriteString(HKEY_CURRENT_USER, SettingsKey(key), QString::number(i + 1), true, items[i]);
}

// An editable history box; an entry that differs only in case never replaces what was typed
// (names and folders are case-sensitive).
QComboBox *HistoryBox(QWidget *parent) {
  auto *box = new QComboBox(parent);
  box->setEditable(true);
  // Typed text is never added on Enter. Button1Click adds entries itself, at chosen positions.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->completer()->setCaseSensitivity(Qt::CaseSensitive);
  return box;
}

// Spin box limited to minimum..99999, starting at 1.
QSpinBox *CountBox(QWidget *parent, int minimum) {
  auto *box = new QSpinBox(parent);
  box->setRange(minimum, 99999);
  box->setValue(1);
  return box;
}

} // namespace

TFindFileForm::TFindFileForm(TFindResultsTarget target, bool trayLaunch, QWidget *parent)
    : QWidget(parent, Qt::Window), m_target(std::move(target)) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Without a tray launch, the window also stays on top of others.
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 (trayLaunch ? Qt::WindowFlags() : Qt::WindowStaysOnTopHint));
  setWindowTitle(QStringLiteral("Find Files"));
  // The folder dialog is a replaceable member. btnBrowseClick does nothing when it is empty or
  // returns an empty string.
  BrowseFolder = [](QWidget *owner) {
    return QFileDialog::getExistingDirectory(owner, QStringLiteral("Select the folder"), QString(),
                                             QFileDialog::ShowDirsOnly);
  };
  Pages = new QTabWidget(this);
  Pages->addTab(buildLocationPage(), QStringLiteral("Location"));
  Pages->addTab(buildDatePage(), QStringLiteral("Date"));
  Pages->addTab(buildSizePage(), QStringLiteral("Size"));
  Pages->addTab(buildAttributesPage(), QStringLiteral("Attributes"));

  btnFindNow = new QPushButton(QStringLiteral("Find Now"), this);
  btnFindNow->setDefault(true);
  // Starts disabled; updateFindNow enables it once the folder exists and a pattern is typed.
  btnFindNow->setEnabled(false);
  btnStop = new QPushButton(QStringLiteral("Stop"), this);
  btnStop->setEnabled(false);
  Animation = new QProgressBar(this);
  // A 0..1 range shows an idle bar. Button1Click sets 0..0, which turns it into a busy indicator
  // during a walk.
  Animation->setRange(0, 1);
  Animation->setTextVisible(false);
  Animation->setMaximumHeight(12);
  auto *side = new QVBoxLayout;
  side->addWidget(btnFindNow);
  side->addWidget(btnStop);
  side->addStretch();
  side->addWidget(Animation);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(Pages, 1);
  layout->addLayout(side);

  connect(btnFindNow, &QPushButton::clicked, this, &TFindFileForm::Button1Click);
  connect(btnStop, &QPushButton::clicked, this, &TFindFileForm::btnStopClick);
  // The drive list must exist before loadHistories, which puts the drives first in the folder box.
  ListLogicalDrives(m_drives);
  const QDate today = QDate::currentDate();
  // Changing the date here emits dateChanged, which checks "between". showEvent sets "All files"
  // back.
  DateTimePicker1->setDate(today);
  DateTimePicker2->setDate(today);
  cboDir->setEditText(QDir::homePath() + QLatin1Char('/'));
}

TFindFileForm::~TFindFileForm() = default;

QWidget *TFindFileForm::buildLocationPage() {
  auto *page = new QWidget;
  cboCriteria = HistoryBox(page);
  cboDir = HistoryBox(page);
  cboDir->setMinimumContentsLength(28);
  btnBrowse = new QPushButton(QStringLiteral("Browse"), page);
  chkIncludeSF = new QCheckBox(QStringLiteral("Recurse subfolders"), page);
  chkIncludeSF->setChecked(true);
  chkIncludeAHDD = new QCheckBox(QStringLiteral("Include all drives"), page);
  auto *grid = new QGridLayout(page);
  grid->addWidget(new QLabel(QStringLiteral("Criteria:"), page), 0, 0);
  grid->addWidget(cboCriteria, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Look in:"), page), 1, 0);
  grid->addWidget(cboDir, 1, 1);
  grid->addWidget(btnBrowse, 1, 2);
  grid->addWidget(chkIncludeSF, 2, 1);
  grid->addWidget(chkIncludeAHDD, 3, 1);
  connect(cboCriteria, &QComboBox::editTextChanged, this, &TFindFileForm::updateFindNow);
  connect(cboDir, &QComboBox::editTextChanged, this, &TFindFileForm::updateFindNow);
  // With all drives searched, the folder box does not apply and is disabled.
  connect(chkIncludeAHDD, &QCheckBox::toggled, cboDir, [this](bool on) { cboDir->setEnabled(!on); });
  connect(btnBrowse, &QPushButton::clicked, this, &TFindFileForm::btnBrowseClick);
  return page;
}

QWidget *TFindFileForm::buildDatePage() {
  auto *page = new QWidget;
  optAllFiles = new QRadioButton(QStringLiteral("All files"), page);
  optAllFiles->setChecked(true);
  optBetween = new QRadioButton(QStringLiteral("between"), page);
  optMonth = new QRadioButton(QStringLiteral("during the previous"), page);
  optDay = new QRadioButton(QStringLiteral("during the previous"), page);
  DateTimePicker1 = new QDateEdit(page);
  DateTimePicker2 = new QDateEdit(page);
  for (QDateEdit *picker : {DateTimePicker1, DateTimePicker2}) {
    picker->setCalendarPopup(true);
    // Changing either date, by the user or by code, selects the "between" option.
    connect(picker, &QDateEdit::dateChanged, optBetween, [this] { optBetween->setChecked(true); });
  }
  txtMonth = CountBox(page, 1);
  txtDay = CountBox(page, 1);
  // Changing a count likewise selects its own option.
  connect(txtMonth, &QSpinBox::valueChanged, optMonth, [this] { optMonth->setChecked(true); });
  connect(txtDay, &QSpinBox::valueChanged, optDay, [this] { optDay->setChecked(true); });
  auto *grid = new QGridLayout(page);
  grid->addWidget(optAllFiles, 0, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Find all files created or modified:"), page), 1, 0, 1, 4);
  grid->addWidget(optBetween, 2, 0);
  grid->addWidget(DateTimePicker1, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("and"), page), 2, 2);
  grid->addWidget(DateTimePicker2, 2, 3);
  grid->addWidget(optMonth, 3, 0);
  grid->addWidget(txtMonth, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("month(s)"), page), 3, 2);
  grid->addWidget(optDay, 4, 0);
  grid->addWidget(txtDay, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("day(s)"), page), 4, 2);
  return page;
}

QWidget *TFindFileForm::buildSizePage() {
  auto *page = new QWidget;
  chkSize = new QCheckBox(QStringLiteral("  Size is:"), page);
  txtSize = CountBox(page, 0);
  txtSize->setEnabled(false);
  // The size value can only be edited while the size check box is ticked. Filter ignores it
  // otherwise.
  connect(chkSize, &QCheckBox::toggled, txtSize, &QWidget::setEnabled);
  auto *group = new QGroupBox(QStringLiteral("Compare:"), page);
  rbEqual = new QRadioButton(QStringLiteral("Equal       (=)"), group);
  rbGreater = new QRadioButton(QStringLiteral("Greater    (>)"), group);
  rbSmaller = new QRadioButton(QStringLiteral("Smaller    (<)"), group);
  rbGreater->setChecked(true);
  auto *groupLayout = new QVBoxLayout(group);
  for (QRadioButton *b : {rbEqual, rbGreater, rbSmaller})
    groupLayout->addWidget(b);
  auto *grid = new QGridLayout(page);
  grid->addWidget(chkSize, 0, 0);
  grid->addWidget(txtSize, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("KB"), page), 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("(1 KB=1024 Bytes)"), page), 1, 1, 1, 2);
  grid->addWidget(group, 0, 3, 3, 1);
  return page;
}

QWidget *TFindFileForm::buildAttributesPage() {
  auto *page = new QWidget;
  optAnyAttributes = new QRadioButton(QStringLiteral("Any attributes"), page);
  optAnyAttributes->setChecked(true);
  optSelectedAttributes = new QRadioButton(QStringLiteral("Selected attributes"), page);
  chkArchive = new QCheckBox(QStringLiteral("Archive"), page);
  chkReadOnly = new QCheckBox(QStringLiteral("Read Only"), page);
  chkSystem = new QCheckBox(QStringLiteral("System"), page);
  chkHidden = new QCheckBox(QStringLiteral("Hidden"), page);
  auto *grid = new QGridLayout(page);
  grid->addWidget(optAnyAttributes, 0, 0);
  grid->addWidget(optSelectedAttributes, 1, 0);
  int row = 0;
  for (QCheckBox *box : {chkArchive, chkReadOnly, chkSystem, chkHidden}) {
    grid->addWidget(box, row++, 1);
    // Uses clicked rather than toggled, so only user clicks switch between "any" and "selected".
    connect(box, &QCheckBox::clicked, this, &TFindFileForm::attributeClicked);
  }
  return page;
}

// Ticking any box selects "Selected attributes", and clearing the last one returns to "Any
// attributes". Choosing "Any" by hand leaves the boxes ticked, but Filter then ignores them.
void TFindFileForm::attributeClicked() {
  const bool any = chkArchive->isChecked() || chkReadOnly->isChecked() || chkSystem->isChecked() || chkHidden->isChecked();
  (any ? optSelectedAttributes : optAnyAttributes)->setChecked(true);
}

void TFindFileForm::updateFindNow() {
  // Find Now stays disabled for the whole walk. finish() re-enables it.
  if (m_search.Running())
    return;
  // The folder must name an existing directory, even when all drives are chosen and the box is
  // disabled.
  btnFindNow->setEnabled(QFileInfo(cboDir->currentText()).isDir() && !cboCriteria->currentText().isEmpty());
}

void TFindFileForm::btnBrowseClick() {
  const QString folder = BrowseFolder ? BrowseFolder(this) : QString();
  if (folder.isEmpty())
    return;
  cboDir->setEditText(folder);
  updateFindNow();
}

// The folder box lists the drives, one empty item, then the remembered folders. With 3 drives,
// indexes 0–2 are drives, 3 is empty and folders start at 4.
int TFindFileForm::rememberedFoldersStart() const { return int(m_drives.size()) + 1; }

TFindFilter TFindFileForm::Filter(const QDate &today) const {
  TFindFilter filter;
  // The date options exclude each other. "All files" leaves both days unset.
  if (optBetween->isChecked()) {
    filter.firstDay = DateTimePicker1->date();
    filter.lastDay = DateTimePicker2->date();
  } else if (optMonth->isChecked()) {
    // Ranges are counted back from the `today` argument, so a run uses one fixed day.
    filter.SetPreviousMonths(txtMonth->value(), today);
  } else if (optDay->isChecked()) {
    filter.SetPreviousDays(txtDay->value(), today);
  }
  if (chkSize->isChecked()) {
    filter.sizeKb = txtSize->value();
    // Greater is chosen whenever neither Equal nor Smaller is checked.
    filter.sizeCompare = rbEqual->isChecked() ? TSizeCompare::Equal
                         : rbSmaller->isChecked() ? TSizeCompare::Smaller
                                                  : TSizeCompare::Greater;
  }
  if (optSelectedAttributes->isChecked())
    filter.attributes = (chkArchive->isChecked() ? faArchive : 0) | (chkReadOnly->isChecked() ? faReadOnly : 0) |
                        (chkSystem->isChecked() ? faSysFile : 0) | (chkHidden->isChecked() ? faHidden : 0);
  return filter;
}

void TFindFileForm::Button1Click() {
  // Also refuses while any other TFileSearch runs, since RunningCount covers all instances.
  if (m_search.Running() || TFileSearch::RunningCount() > 0)
    return;
  // Records for the target's Leave call on close that a search was started.
  m_searchRun = true;
  const QString criteria = cboCriteria->currentText();
  const QString folderText = cboDir->currentText();
  // An exact, case-sensitive match avoids duplicates. New patterns go to the top of the list.
  if (cboCriteria->findText(criteria, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
    cboCriteria->insertItem(0, criteria);
  cboCriteria->setEditText(criteria);
  if (cboDir->findText(folderText, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
    cboDir->insertItem(rememberedFoldersStart(), folderText);
  // Restores the typed text in case the insert changed the current item.
  cboDir->setEditText(folderText);

  m_filter = Filter(QDate::currentDate());
  m_criteria = TFindCriteria(criteria);
  btnFindNow->setEnabled(false);
  btnStop->setEnabled(true);
  m_stopRequest = false;
  Animation->setRange(0, 0);
  // The target is told of the run before counters reset and before any row arrives.
  if (m_target.Begin)
    m_target.Begin();
  m_count = 0;
  m_pending.clear();
  m_search.RecurseSubFolders = chkIncludeSF->isChecked();
  // The callbacks capture this. closeEvent defers destruction until the walk returns.
  m_search.OnFileFind = [this](const QByteArray &folder, const TFindRecord &e) { fileFound(folder, e); };
  m_search.OnChangeFolder = [this](const QByteArray &folder, const TFindRecord &) {
    setWindowTitle(QFile::decodeName(folder));
  };
  m_search.OnFinish = [this] { finish(); };
  // Each drive is walked by its own Execute call. Between drives, a Stop or a deferred close ends
  // the loop.
  if (chkIncludeAHDD->isChecked()) {
    m_search.SameDevice = true;
    for (const QString &drive : m_drives) {
      if (m_stopRequest || m_closeAfterWalk)
        break;
      raise();
      // Puts the busy bar and buttons back in case finish() ran at the end of the previous drive.
      Animation->setRange(0, 0);
      btnFindNow->setEnabled(false);
      btnStop->setEnabled(true);
      m_search.SearchFile = QFile::encodeName(drive) + "*.*";
      m_search.Execute();
    }
    Animation->setRange(0, 1);
    // In all-drives mode, minimizing waits until every drive is done, which is why finish() skips
    // it.
    if (m_count > 0 && !m_closeAfterWalk)
      showMinimized();
  } else {
    m_search.SameDevice = false;
    m_search.SearchFile = WithSlash(QFile::encodeName(folderText)) + "*.*";
    m_search.Execute();
  }
  // A close asked for during the walk was ignored. It is carried out now that Execute has
  // returned.
  if (m_closeAfterWalk)
    close();
}

void TFindFileForm::fileFound(const QByteArray &folder, const TFindRecord &e) {
  // The name is tested against the pattern first, then against the date, size and attribute
  // filter.
  if (!m_criteria.Matches(QFile::decodeName(e.name), e.IsFolder()) || !m_filter.Accepts(e))
    return;
  const QByteArray path = folder + e.name;
  struct stat target {};
  // stat follows the link, so links that resolve to folders are dropped. Links whose target cannot
  // be read are kept.
  if (e.type == DT_LNK && ::stat(path.constData(), &target) == 0 && S_ISDIR(target.st_mode))
    return;
  m_pending << path;
  ++m_count;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Rows are batched so the target is updated at most every kFlushMs rather than once per match.
  if (now - m_lastFlush >= kFlushMs) {
    flushRows();
    m_lastFlush = now;
  }
}

void TFindFileForm::flushRows() {
  // The count is shown even when no rows are pending.
  if (!m_pending.isEmpty() && m_target.AddRows)
    m_target.AddRows(m_pending);
  m_pending.clear();
  if (m_target.ShowCount)
    m_target.ShowCount(m_count);
}

void TFindFileForm::finish() {
  flushRows();
  Animation->setRange(0, 1);
  btnFindNow->setEnabled(true);
  btnStop->setEnabled(false);
  const QString panel = m_target.Finish ? m_target.Finish() : QString();
  // Fewer than two matches use the singular: 0 gives "0 file (…)", 1 gives "1 file (…)" and 5
  // gives "5 files (…)". The target's Finish text goes in the brackets.
  setWindowTitle(QString::number(m_count) + (m_count < 2 ? QStringLiteral(" file (") : QStringLiteral(" files (")) +
                 panel + QLatin1Char(')'));
  if (m_count > 0 && !chkIncludeAHDD->isChecked() && !m_closeAfterWalk)
    showMinimized();
}

void TFindFileForm::btnStopClick() {
  // The flag ends the all-drives loop between drives, and SetStop asks the current walk to end.
  m_stopRequest = true;
  m_search.SetStop(true);
  btnFindNow->setEnabled(true);
}

void TFindFileForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Showing from the window system, such as a restore from minimized, keeps the previous results
  // and settings. Only a programmatic show resets the form.
  if (event->spontaneous())
    return;
  setWindowTitle(QStringLiteral("Find Files"));
  m_stopRequest = false;
  chkIncludeAHDD->setChecked(false);
  Pages->setCurrentIndex(0);
  loadHistories();
  cboCriteria->setFocus();
  optAllFiles->setChecked(true);
  updateFindNow();
  raise();
}

void TFindFileForm::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    raise();
}

// The typed texts are saved first and put back after the boxes are cleared and refilled.
void TFindFileForm::loadHistories() {
  const QString criteria = cboCriteria->currentText(), folder = cboDir->currentText();
  cboDir->clear();
  cboDir->addItems(m_drives);
  cboDir->addItem(QString());
  cboDir->addItems(ReadHistory(QStringLiteral("FindFile\\Folder")));
  cboDir->setEditText(folder);
  cboCriteria->clear();
  cboCriteria->addItems(ReadHistory(QStringLiteral("FindFile\\Criteria")));
  cboCriteria->setEditText(criteria);
}

void TFindFileForm::saveHistories() {
  QStringList criteria, folders;
  for (int i = 0; i < cboCriteria->count(); ++i)
    criteria << cboCriteria->itemText(i);
  // Drives and the empty item are not saved. An empty folder list leaves the stored folder history
  // unchanged.
  for (int i = rememberedFoldersStart(); i < cboDir->count(); ++i)
    folders << cboDir->itemText(i);
  RegistryBatch batch;
  WriteHistory(QStringLiteral("FindFile\\Criteria"), criteria);
  if (!folders.isEmpty())
    WriteHistory(QStringLiteral("FindFile\\Folder"), folders);
}

void TFindFileForm::closeEvent(QCloseEvent *event) {
  // Closing during a walk stops it and ignores the event. Button1Click calls close() again once
  // Execute returns.
  if (m_search.Running()) { // the walk returns first; the window closes after it
    m_closeAfterWalk = true;
    btnStopClick();
    event->ignore();
    return;
  }
  // Tells the target whether this window ever started a search.
  if (m_target.Leave)
    m_target.Leave(m_searchRun);
  m_count = 0;
  saveHistories();
  event->accept();
}

} // namespace tarnwick::tools
