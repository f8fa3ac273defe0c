/*
 * Runs the Search Text window. It turns the Location, Text and Mask boxes and the option boxes
 * into scanner settings, then starts a background TContextScanner. The scanner's signals arrive in
 * the order the worker found things. FileFound opens a pending file record, ContextsFound adds
 * that file's match offsets to the match grid, and FileSearched sets its exact count. The pending
 * record joins the file list only when the next file arrives or the scan ends. Clicking a file
 * selects its first match in the grid, and clicking a match hands its path and offset to
 * OpenAtMatch. The three boxes' histories are loaded when the program shows the window and saved
 * when it closes.
 */
#include "tools/search/SearchTextForm.h"

#include "explorer/core/FileListing.h"
#include "settings/NameHelpers.h"
#include "settings/Registry.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick::tools {

using namespace tarnwick::settings;

namespace {

// Only the first 15 items of a box are written back, so each stored history holds at most this
// many entries.
constexpr int kHistoryMax = 15;

// Reads values 1..Count under the key; a Count of zero or less gives an empty list.
QStringList ReadHistory(const QString &key) {
  QStringList items;
  const int count = ReadInteger(HKEY_CURRENT_USER, SettingsKey(key), QStringLiteral("Count"));
  for (int i = 1; i <= count; ++i)
    items << ReadString(HKEY_CURRENT_USER, SettingsKey(key), QString::number(i));
  return items;
}

// An empty list leaves the stored history untouched instead of clearing it. Otherwise values
// 1..count are rewritten and Count is set, so older higher-numbered values past Count are ignored
// by ReadHistory.
void WriteHistory(const QString &key, const QStringList &items) {
  if (items.isEmpty())
    return;
  const int count = int(std::min<qsizetype>(items.size(), kHistoryMax));
  WriteInteger(HKEY_CURRENT_USER, SettingsKey(key), QStringLiteral("Count"), true, count);
  for (int i = 0; i < count; ++i)
    WriteString(HKEY_CURRENT_USER, SettingsKey(key), QString::number(i + 1), true, items[i]);
}

// With NoInsert the box never adds typed text by itself; RememberAt adds it when a search starts.
QComboBox *HistoryBox(QWidget *parent) {
  auto *box = new QComboBox(parent);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMinimumContentsLength(30);
  // A history entry that differs only in case must not replace what was typed.
  box->completer()->setCaseSensitivity(Qt::CaseSensitive);
  return box;
}

// Collects item texts from index `from` onward; for the Location box this skips the drive entries
// and the separator above the remembered folders.
QStringList Items(const QComboBox *box, int from = 0) {
  QStringList items;
  for (int i = from; i < box->count(); ++i)
    items << box->itemText(i);
  return items;
}

// Inserts only when no item equals the text exactly, case included, so 'Foo' and 'foo' can both be
// kept. The text is then set as the edit text again.
void RememberAt(QComboBox *box, int position, const QString &text) {
  if (box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
    box->insertItem(position, text);
  box->setEditText(text);
}

} // namespace

// A tray launch gets an ordinary window; any other launch keeps the window above others.
// BrowseFolder defaults to a folder dialog and can be replaced by the caller.
TSearchTextForm::TSearchTextForm(bool trayLaunch, QWidget *parent) : QWidget(parent, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  if (!trayLaunch)
    setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowTitle(QStringLiteral("Search Text"));
  BrowseFolder = [](QWidget *owner) {
    return QFileDialog::getExistingDirectory(owner, QStringLiteral("Select the folder"), QString(),
                                             QFileDialog::ShowDirsOnly);
  };
  // The drive list fills the top of the Location box on every load and fixes where remembered
  // locations begin.
  ListLogicalDrives(m_drives);

  Pages = new QTabWidget(this);
  Pages->addTab(buildGeneralPage(), QStringLiteral("General"));
  Pages->addTab(buildOptionsPage(), QStringLiteral("Options"));
  btnBrowse = new QPushButton(QStringLiteral("Browse"), this);
  btnSearch = new QPushButton(QStringLiteral("       Search               "), this);
  btnSearch->setDefault(true);
  btnStop = new QPushButton(QStringLiteral(" Stop"), this);
  // Search and Stop share one place in the button column: while a scan runs Stop is shown and
  // Search hidden, and processDone swaps them back.
  btnStop->hide();
  btnMarkAll = new QPushButton(QStringLiteral("Mark All"), this);
  btnMarkAll->setStyleSheet(QStringLiteral("color: blue"));
  btnMarkAll->setToolTip(QStringLiteral("Right-click to change mark color..."));
  // Only ListView1Click enables Mark All, and only for a file whose window CanMarkAll accepts.
  btnMarkAll->setEnabled(false);
  btnMarkAll->setContextMenuPolicy(Qt::CustomContextMenu);
  // Right-click picks the mark colour. A valid choice recolours the button text and is announced
  // through MarkColorChanged; cancelling the dialog changes nothing.
  connect(btnMarkAll, &QWidget::customContextMenuRequested, this, [this] {
    const QColor color = QColorDialog::getColor(btnMarkAll->palette().color(QPalette::ButtonText), this);
    if (color.isValid()) {
      btnMarkAll->setStyleSheet(QStringLiteral("color: %1").arg(color.name()));
      Q_EMIT MarkColorChanged(color);
    }
  });
  connect(btnMarkAll, &QPushButton::clicked, this, &TSearchTextForm::btnMarkAllClick);
  auto *buttons = new QVBoxLayout;
  for (QPushButton *b : {btnBrowse, btnSearch, btnStop, btnMarkAll})
    buttons->addWidget(b);
  buttons->addStretch();
  auto *top = new QHBoxLayout;
  top->addWidget(Pages, 1);
  top->addLayout(buttons);

  ListView1 = new QTreeView(this);
  ListView1->setRootIsDecorated(false);
  ListView1->setModel(&Files);
  ListView1->setUniformRowHeights(true);
  ListView1->header()->setSectionsClickable(true);
  const int widths[] = {120, 120, 60, 80, 80, 80};
  for (int i = 0; i < 6; ++i)
    ListView1->setColumnWidth(i, widths[i]);
  SGrid1 = new QTableView(this);
  SGrid1->setModel(&Matches);
  SGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  SGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  SGrid1->verticalHeader()->hide();
  // Match rows are one font line plus 4 pixels high.
  SGrid1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  SGrid1->setColumnWidth(0, 232);
  SGrid1->setColumnWidth(1, 94);
  Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->addWidget(ListView1);
  Splitter->addWidget(SGrid1);
  // The match grid stays hidden until a search finishes.
  SGrid1->hide();
  StatusBar1 = new QLabel(this);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Splitter, 1);
  layout->addWidget(StatusBar1);

  connect(btnSearch, &QPushButton::clicked, this, &TSearchTextForm::btnSearchClick);
  connect(btnStop, &QPushButton::clicked, this, &TSearchTextForm::btnStopClick);
  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    // An empty result, from a cancelled dialog or no browser, keeps the typed location; the Search
    // button state is rechecked either way.
    const QString folder = BrowseFolder ? BrowseFolder(this) : QString();
    if (!folder.isEmpty())
      txtLocation->setEditText(folder);
    updateSearch();
  });
  // The three boxes already exist because the pages were built above; any edit in them
  // re-evaluates whether Search can be enabled.
  for (QComboBox *box : {txtLocation, txtString, txtFiles})
    connect(box, &QComboBox::editTextChanged, this, &TSearchTextForm::updateSearch);
  connect(ListView1, &QAbstractItemView::clicked, this, &TSearchTextForm::ListView1Click);
  // Both a mouse click and keyboard movement of the current row end up in ListView1Click.
  connect(ListView1->selectionModel(), &QItemSelectionModel::currentChanged, this, &TSearchTextForm::ListView1Click);
  connect(ListView1->header(), &QHeaderView::sectionClicked, &Files, &TSearchFileModel::ColumnClick);
  // Double-click opens, with the desktop's default handler, the file of the match grid's current
  // row, once no scan is running.
  connect(ListView1, &QAbstractItemView::doubleClicked, this, [this] {
    const int row = SGrid1->currentIndex().row();
    if (!Scanner.Running() && row >= 0) // opening is the job: no arguments
      QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(Matches.Path(row))));
  });
  connect(SGrid1, &QAbstractItemView::clicked, this, &TSearchTextForm::SGrid1Click);
  connect(&Scanner, &TContextScanner::FileFound, this, &TSearchTextForm::fileFound);
  // The file size argument is dropped; only the name and the offsets reach contextsFound.
  connect(&Scanner, &TContextScanner::ContextsFound, this,
          [this](const QByteArray &file, qint64, const QList<qint64> &positions) { contextsFound(file, positions); });
  // A Searched event is raised only for files with matches, after that file's contexts and before
  // the next FileFound, so the count lands on the pending record before flushPending reads it.
  connect(&Scanner, &TContextScanner::FileSearched, this, [this](const QByteArray &, quint64 matches) {
    m_pending.matches = matches; // exact, also beyond the stored matches
  });
  connect(&Scanner, &TContextScanner::ProcessDone, this, &TSearchTextForm::processDone);
}

TSearchTextForm::~TSearchTextForm() = default;

QWidget *TSearchTextForm::buildGeneralPage() {
  auto *page = new QWidget;
  txtLocation = HistoryBox(page);
  txtString = HistoryBox(page);
  txtFiles = HistoryBox(page);
  // Mask starts as '*.*', which btnSearchClick treats as every file.
  txtFiles->setEditText(QStringLiteral("*.*"));
  auto *grid = new QGridLayout(page);
  grid->addWidget(new QLabel(QStringLiteral("Location:"), page), 0, 0);
  grid->addWidget(txtLocation, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Text:"), page), 1, 0);
  grid->addWidget(txtString, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Mask:"), page), 2, 0);
  grid->addWidget(txtFiles, 2, 1);
  return page;
}

QWidget *TSearchTextForm::buildOptionsPage() {
  auto *page = new QWidget;
  chkRecurseSubFolders = new QCheckBox(QStringLiteral("Recurse Subfolders"), page);
  chkRecurseSubFolders->setChecked(true);
  chkIncludeAllHardDrives = new QCheckBox(QStringLiteral("Include All Drives"), page);
  chkFirstEntryOnly = new QCheckBox(QStringLiteral("First Entry Only"), page);
  chkCaseSensitive = new QCheckBox(QStringLiteral("Case Sensitive"), page);
  chkWholeWord = new QCheckBox(QStringLiteral("Whole Word"), page);
  auto *grid = new QGridLayout(page);
  grid->addWidget(chkRecurseSubFolders, 0, 0);
  grid->addWidget(chkIncludeAllHardDrives, 1, 0);
  grid->addWidget(chkFirstEntryOnly, 0, 1);
  grid->addWidget(chkCaseSensitive, 1, 1);
  grid->addWidget(chkWholeWord, 2, 1);
  return page;
}

// Location items 0..drives-1 are the drives, then one empty separator item, then the remembered
// folders. Example: with 3 drives, history starts at index 4.
int TSearchTextForm::rememberedLocationsStart() const { return int(m_drives.size()) + 1; }

// Search needs a mask, a text, and a location that is an existing folder.
void TSearchTextForm::updateSearch() {
  btnSearch->setEnabled(!txtFiles->currentText().isEmpty() && !txtString->currentText().isEmpty() &&
                        QFileInfo(txtLocation->currentText()).isDir());
}

void TSearchTextForm::btnSearchClick() {
  // Also guards presses that bypass the button's enabled state, such as the default-button Enter
  // key.
  if (Scanner.Running() || !btnSearch->isEnabled())
    return;
  btnBrowse->setEnabled(false);
  StatusBar1->clear();
  SGrid1->hide();
  Files.Clear();
  Matches.Clear();
  // Counters and the pending file are reset so that list indices in both models start again at 0.
  m_nextListIndex = 0;
  m_filesWithMatches = m_totalMatches = m_filesSearched = 0;
  m_hasPending = false;

  QString mask = txtFiles->currentText();
  // Only '*.*' exactly means every file. Any other mask gets a trailing ';', which is shown back
  // in the box; for example '*.txt' becomes '*.txt;'.
  m_allFiles = mask == QLatin1String("*.*");
  if (!m_allFiles && !mask.endsWith(QLatin1Char(';'))) {
    mask += QLatin1Char(';');
    txtFiles->setEditText(mask);
  }
  TScanSettings &s = Scanner.Settings;
  // Settings start from defaults on each run so nothing carries over. The name mask is always
  // '*.*' because file types are filtered through Extensions before a file's contents are read.
  s = TScanSettings();
  s.Files = QStringLiteral("*.*");
  s.Directory = QFile::encodeName(txtLocation->currentText());
  s.Recursive = chkRecurseSubFolders->isChecked();
  s.ScanStrategy = ssSpecifiedDir;
  // Include All Drives scans every mounted drive of the kinds in kAllScanDrives; the Location
  // folder is then not used by the job.
  if (chkIncludeAllHardDrives->isChecked()) {
    s.ScanStrategy = ssGlobal;
    s.ScanDrives = kAllScanDrives;
  }
  s.AllFiles = m_allFiles;
  ParseMaskExtensions(mask, s.Extensions);
  const QByteArray text = txtString->currentText().toUtf8();
  // Byte length of the UTF-8 text, passed to OpenAtMatch so the whole match can be selected.
  m_textLength = text.size();
  s.Context.SetContextAsString(text);
  // SetBufferSizeKb throws when the size is out of range or the context is locked.
  s.Context.SetBufferSizeKb(2048);
  s.Context.SetFirstEntryOnly(chkFirstEntryOnly->isChecked());
  s.Context.SetCaseSensitive(chkCaseSensitive->isChecked());
  s.Context.SetWholeWord(chkWholeWord->isChecked());

  btnSearch->setEnabled(false);
  btnSearch->hide();
  btnMarkAll->setEnabled(false);
  btnStop->show();
  btnStop->setEnabled(true);
  // Current entries are remembered before the scan starts: the location just below the drive
  // block, the text and the mask at the top.
  RememberAt(txtLocation, rememberedLocationsStart(), txtLocation->currentText());
  RememberAt(txtString, 0, txtString->currentText());
  RememberAt(txtFiles, 0, txtFiles->currentText());
  setCursor(Qt::WaitCursor);
  // Results come back asynchronously through the scanner's signals; processDone restores the
  // buttons.
  Scanner.Start();
}

void TSearchTextForm::btnStopClick() {
  if (Scanner.Running())
    Scanner.Stop();
}

void TSearchTextForm::flushPending() {
  // FileFound is raised for every file that passes the name and attribute tests, so files without
  // matches are dropped here and never listed.
  if (!m_hasPending || m_pending.matches == 0)
    return;
  setWindowTitle(QFile::decodeName(m_pending.folder + m_pending.name));
  auto &cache = explorer::TExtensionCache::Shared();
  // The type column comes from the shared extension cache, looked up by the file name.
  m_pending.typeName = cache.TypeName(cache.IndexOf(QFile::decodeName(m_pending.name)));
  // listIndex ties this file to the match rows that contextsFound tagged with the same
  // m_nextListIndex, which is why the index advances only here, after its matches were added.
  m_pending.listIndex = m_nextListIndex++;
  ++m_filesWithMatches;
  m_totalMatches += m_pending.matches;
  Files.Add(m_pending);
  m_hasPending = false;
}

void TSearchTextForm::fileFound(const QByteArray &name, const QByteArray &path, int, qint64 size,
                                const QDateTime &lastWrite) {
  setWindowTitle(QFile::decodeName(path));
  // A new FileFound means the previous file's events are complete, so it is flushed before the
  // pending record is replaced.
  flushPending();
  m_pending = TMatchFile();
  m_pending.name = name;
  m_pending.folder = path;
  m_pending.size = size;
  m_pending.lastWrite = lastWrite;
  m_hasPending = true;
  // The count shown covers files already flushed, not the file just started.
  StatusBar1->setText(QStringLiteral("Match(es): ") + QString::number(m_totalMatches));
}

void TSearchTextForm::contextsFound(const QByteArray &fileName, const QList<qint64> &positions) {
  Matches.Add(fileName, m_nextListIndex, positions);
  // Selecting the newest match row keeps the grid following the scan.
  SGrid1->selectRow(Matches.rowCount() - 1);
}

// Runs once per scan, after the Done event. The last pending file is flushed first so its matches
// enter the totals.
void TSearchTextForm::processDone(quint64 count, quint64) {
  unsetCursor();
  Splitter->show();
  SGrid1->show();
  btnBrowse->setEnabled(true);
  flushPending();
  const TScanTotals totals = Scanner.Totals();
  m_filesSearched = totals.filesSearched;
  // With a mask other than '*.*', n counts only files whose contents were read. For example, 120
  // listed and 45 searched gives '45 out of 120 file(s) searched'.
  const quint64 n = m_allFiles ? count : m_filesSearched;
  QString status = QString::number(n) + QStringLiteral(" out of ") + QString::number(count) +
                   QStringLiteral(" file(s) searched; ") + QStringLiteral("found ") + QString::number(m_totalMatches) +
                   QStringLiteral(" match(es) in ") + QString::number(m_filesWithMatches) + QStringLiteral(" file(s)");
  // Past MaxStoredMatches the scanner only counts matches, so the grid can hold fewer rows than
  // the total shown.
  if (Scanner.DroppedMatches() > 0)
    status += QStringLiteral("; list truncated: the first %1 match(es) are shown").arg(Matches.rowCount());
  StatusBar1->setText(status);
  setWindowTitle(QStringLiteral("Search Text"));
  btnStop->setEnabled(false);
  btnStop->hide();
  btnSearch->show();
  // Search is re-enabled only if the inputs are still valid.
  updateSearch();
}

void TSearchTextForm::ListView1Click() {
  // Mark All is disabled first and re-enabled only for a valid row. This also needs no scan
  // running, both callbacks set, and CanMarkAll accepting the file's full path.
  btnMarkAll->setEnabled(false);
  const QModelIndex current = ListView1->currentIndex();
  if (!current.isValid())
    return;
  const TMatchFile &file = Files.File(current.row());
  btnMarkAll->setEnabled(!Scanner.Running() && MarkAll && CanMarkAll &&
                         CanMarkAll(QFile::decodeName(file.folder + file.name)));
  // FirstRowOf finds the first match row tagged with the file's listIndex; a negative row leaves
  // the grid as it was.
  const int row = Matches.FirstRowOf(Files.File(current.row()).listIndex);
  if (row < 0)
    return;
  // m_selectingFromList keeps SGrid1Click from opening a file during this programmatic selection.
  m_selectingFromList = true;
  SGrid1->selectRow(row);
  SGrid1->scrollTo(Matches.index(row, 0));
  m_selectingFromList = false;
}

void TSearchTextForm::btnMarkAllClick() {
  const int row = SGrid1->currentIndex().row();
  // Focus returns to the file list even when nothing gets marked.
  ListView1->setFocus();
  if (Scanner.Running() || row < 0 || !MarkAll)
    return;
  // The pattern passed is the one the scanner searched for, not the Text box's current contents.
  MarkAll(QFile::decodeName(Matches.Path(row)), Scanner.Settings.Context.Pattern(),
          Scanner.Settings.Context.CaseSensitive());
}

void TSearchTextForm::SGrid1Click() {
  const int row = SGrid1->currentIndex().row();
  if (Scanner.Running() || m_selectingFromList || row < 0 || !OpenAtMatch)
    return;
  // The searched text's byte length lets the opened window select the whole match.
  OpenAtMatch(QFile::decodeName(Matches.Path(row)), Matches.Offset(row), m_textLength);
}

void TSearchTextForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example on restore. Skipping them
  // means the boxes and position are reloaded only when the program shows the window.
  if (event->spontaneous())
    return;
  loadSettings();
  setWindowTitle(QStringLiteral("Search Text"));
  btnMarkAll->setEnabled(false);
  Pages->setCurrentIndex(0);
  txtLocation->setFocus();
  updateSearch();
}

// Width becomes at least 560 and height falls back to 436 when none is stored. Position is applied
// only when both stored coordinates are non-negative.
void TSearchTextForm::loadSettings() {
  const QString key = SettingsKey(QStringLiteral("SearchText"));
  const int left = ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("Left"));
  const int top = ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("Top"));
  const int height = ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("Height"));
  if (left >= 0 && top >= 0)
    move(left, top);
  resize(std::max(width(), 560), height > 0 ? height : 436);
  // Current edit texts are kept across clearing the boxes, so what was typed survives a reload.
  const QString location = txtLocation->currentText(), text = txtString->currentText(), mask = txtFiles->currentText();
  txtLocation->clear();
  txtLocation->addItems(m_drives);
  // The empty item separates the drives from remembered folders; rememberedLocationsStart counts
  // on it being exactly one item.
  txtLocation->addItem(QString());
  txtLocation->addItems(ReadHistory(QStringLiteral("SearchText\\Location")));
  txtLocation->setEditText(location);
  txtString->clear();
  txtString->addItems(ReadHistory(QStringLiteral("SearchText\\Text")));
  txtString->setEditText(text);
  txtFiles->clear();
  txtFiles->addItems(ReadHistory(QStringLiteral("SearchText\\Mask")));
  txtFiles->setEditText(mask);
}

void TSearchTextForm::saveSettings() {
  RegistryBatch batch;
  const QString key = SettingsKey(QStringLiteral("SearchText"));
  // Negative coordinates or height are not written, matching loadSettings, which ignores a
  // negative position.
  const std::pair<const char *, int> bounds[] = {{"Height", height()}, {"Left", x()}, {"Top", y()}};
  for (const auto &[name, value] : bounds)
    if (value >= 0)
      WriteInteger(HKEY_CURRENT_USER, key, QLatin1String(name), true, value);
  // The Location history skips the drives and the separator so they are not stored as remembered
  // folders.
  WriteHistory(QStringLiteral("SearchText\\Location"), Items(txtLocation, rememberedLocationsStart()));
  WriteHistory(QStringLiteral("SearchText\\Text"), Items(txtString));
  WriteHistory(QStringLiteral("SearchText\\Mask"), Items(txtFiles));
}

void TSearchTextForm::closeEvent(QCloseEvent *event) {
  // Closing is refused while a scan runs. That keeps the window alive until processDone, and with
  // WA_DeleteOnClose also the scanner it owns.
  if (Scanner.Running()) {
    event->ignore();
    return;
  }
  saveSettings();
  event->accept();
}

} // namespace tarnwick::tools
