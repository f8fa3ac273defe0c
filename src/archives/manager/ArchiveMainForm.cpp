// The archive manager window: building the window, its commands and states, the entry list
// with its clicks, sorting and totals, and listing an archive.

#include "archives/manager/ArchiveMainForm.h"

#include "archives/dialogs/ArchiveDialogPrompts.h"
#include "archives/dialogs/ArchiveSmallForms.h"
#include "archives/manager/ArchiveViews.h"
#include "archives/manager/core/ArchiveListing.h"
#include "archives/manager/core/ArchiveSettings.h"
#include "explorer/core/Categories.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace tarnwick::archives {

using previews::PreviewPrompts;

namespace {

// Title used before an archive is opened and restored when the opened file is not a recognised
// type.
const QString kCaption = QStringLiteral("Archive Manager");
// Fixed pixel widths of the five status panels, by index, matching the panels built in
// BuildStatusBar.
const int kPanelWidths[] = {90, 90, 125, 150, 70};

// Defaults: Exec runs the dialog modally, and OpenWithApplication hands the local file to the
// desktop's associated application.
TArchiveWindowHooks defaultHooks() {
  TArchiveWindowHooks h;
  h.Exec = [](QDialog &dialog) { return dialog.exec(); };
  h.OpenWithApplication = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  return h;
}

} // namespace

// One process-wide instance, built on first call; replacing its members changes how every archive
// window shows dialogs and opens files.
TArchiveWindowHooks &ArchiveWindowHooks() {
  static TArchiveWindowHooks hooks = defaultHooks();
  return hooks;
}

// Order matters here. The model exists before BuildList attaches the views to it. BuildMenus
// creates the named actions that ReadSettings checks and the loop below disables. BuildStatusBar
// creates the LED and labels that SetLedColor and SetSinglePanel use.
TArchiveMainForm::TArchiveMainForm(QWidget *parent)
    : TPreviewWindow(explorer::pcArchive, parent), m_lister(std::make_unique<TDarOZ>()) {
  setObjectName(QStringLiteral("ArchiveMainForm"));
  setWindowTitle(kCaption);
  m_currentDir = ArchiveDialogsCurrentDir();
  m_model = new TArchiveListModel(this);
  m_model->SetFallbackIcons(style()->standardIcon(QStyle::SP_FileIcon), style()->standardIcon(QStyle::SP_DirIcon));
  m_output = new TArchiveErrorMsgForm(this);
  m_overwrite = new TArchiveOverwriteForm(this);
  BuildList();
  BuildMenus();
  BuildStatusBar();
  ReadSettings();
  // Commands that need an open archive start disabled; EnableMenus turns them on after listing.
  for (const char *name : {"mnuAdd", "mnuDelete", "mnuExtract", "mnuView", "mnuCloseArchive", "mnuMakeExe"})
    Action(QLatin1String(name))->setEnabled(false);
  SetLedColor(Qt::green);
  SetSinglePanel(QString());
}

TArchiveMainForm::~TArchiveMainForm() = default;

// Empty while no archive is open, which the menu checks rely on.
QString TArchiveMainForm::ArchiveFile() const { return m_lister->ArchiveFile; }
TArcType TArchiveMainForm::ArchiveType() const { return m_lister->ArcType; }

// ---- building ----------------------------------------------------------------------

void TArchiveMainForm::BuildList() {
  auto *details = new TArchiveTreeView(this);
  details->setObjectName(QStringLiteral("ListView1"));
  details->setModel(m_model);
  details->setRootIsDecorated(false);
  details->setUniformRowHeights(true);
  details->setAllColumnsShowFocus(true);
  // The view never sorts itself: header clicks go to ColumnClick, which sorts the model and stores
  // the choice.
  details->setSortingEnabled(false);
  details->header()->setSectionsClickable(true);
  details->header()->setSortIndicatorShown(false);
  for (int c = 0; c < acColumnCount; ++c)
    if (ArchiveColumn(c).Width > 0)
      details->setColumnWidth(c, ArchiveColumn(c).Width);
  connect(details->header(), &QHeaderView::sectionClicked, this, &TArchiveMainForm::ColumnClick);
  // Both views start drags through StartDragOut, so the drag-out path is the same in every view
  // style.
  details->StartDrag = [this] { StartDragOut(); };
  m_details = details;

  auto *icons = new TArchiveIconView(this);
  icons->setObjectName(QStringLiteral("ListView1Icons"));
  icons->setModel(m_model);
  // Sharing one selection model keeps the selection when the view style switches between details
  // and icons.
  icons->setSelectionModel(details->selectionModel());
  icons->StartDrag = [this] { StartDragOut(); };
  m_icons = icons;
  m_selection = details->selectionModel();

  for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_details), static_cast<QAbstractItemView *>(m_icons)})
    WireView(view);
  // Keeps View enabled only with a selection and an open archive; SelectionCommand suspends this
  // while it changes many rows at once.
  connect(m_selection, &QItemSelectionModel::selectionChanged, this, [this] {
    if (!m_selectionSuspended)
      Action(QStringLiteral("mnuView"))->setEnabled(!SelectedRows().isEmpty() && !ArchiveFile().isEmpty());
  });

  // Details and icon views sit in one stack; UpdateViewAction chooses the visible one.
  m_views = new QStackedWidget(this);
  m_views->addWidget(m_details);
  m_views->addWidget(m_icons);
  setCentralWidget(m_views);
}

// Sets up either view the same way; the event filter on both view and viewport lets eventFilter
// see keys, clicks and drops.
void TArchiveMainForm::WireView(QAbstractItemView *view) {
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setDragEnabled(true);
  view->setDragDropMode(QAbstractItemView::DragOnly);
  view->setAcceptDrops(true);
  view->viewport()->setAcceptDrops(true);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
  // Commands wait while the window is busy, so a double click during an operation does nothing.
  connect(view, &QAbstractItemView::doubleClicked, this, [this] {
    if (!Busy())
      PreviewEntry(true);
  });
  // m_popup is built later in BuildMenus; the lambda reads it only when a menu is requested.
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](const QPoint &pos) { m_popup->popup(view->viewport()->mapToGlobal(pos)); });
}

namespace {

// One command of the window: object name, caption, shortcut, status hint.
struct TCommandSpec {
  // Empty strings mean no shortcut or no hint.
  const char *Name, *Caption, *Shortcut, *Hint;
};

// Object names are how Action finds each command, so they must be unique within the window.
const TCommandSpec kCommands[] = {
    {"mnuNewArchive", "&New Archive...", "Ctrl+N", "Create new archive."},
    {"mnuOpenArchive", "&Open Archive...", "Ctrl+O", "Open an existing archive."},
    {"mnuCloseArchive", "&Close Archive", "", ""},
    {"mnuConvertArchive", "&Convert Archive        ", "", "Convert current archive to another archive format."},
    {"mnuUUEncode", "&UUEncode", "", "Encode current archive."},
    {"mnuFilterArchive", "&Filter Archive", "", "Filter archive to view only specific files."},
    {"mnuClose", "&Close", "", "Close archive window."},
    {"mnuAdd", "&Add...", "Ctrl+A", "Add files to archive."},
    {"mnuDelete", "&Delete...", "Ctrl+D", "Delete selected file(s) from archive."},
    {"mnuExtract", "&Extract...", "Ctrl+E", "Extract copressed files to designated drive/directory."},
    {"mnuView", "&View...", "Ctrl+W", "View selected file through it's native application."},
    {"mnuSelectAll", "Select All", "", ""},
    {"mnuSelectNone", "Select None", "", ""},
    {"mnuInvertSelection", "Invert Selection", "", ""},
    {"mnuMakeExe", "Make .EXE File      ", "Ctrl+M", "Create a self-extracting executable file from the current archive."},
    {"mnuCheckIntegrity", "Check &Integrity", "Ctrl+T", "Test current archive."},
    {"mnuRefresh", "&Refresh", "", "Refresh the file list view."},
    {"mnuPreview", " Preview", "", "Toggle to display or not to display selected file when clicked."},
    {"mnuBlankDirs", " Blank Directories", "", "Toggle to show or not to show empty directories in archive."},
    {"mnuElapsedTime", " Elapsed Time", "", "Display the elasped time of every action."},
    {"mnuLastOutput", " Last Output", "", "Display the Output window."},
    {"mnuLargeIcons", "Large Icons", "", ""},
    {"mnuSmallIcons", "Small Icons", "", ""},
    {"mnuList", "List", "", ""},
    {"mnuDetails", "Details", "", ""},
};

// The items of each drop-down ("" is a separator).
const QStringList kFileItems{"mnuNewArchive", "mnuOpenArchive", "mnuConvertArchive", "mnuUUEncode", "mnuFilterArchive", "", "mnuClose"};
// Action drop-down and Action menu share these items, and therefore the same QAction objects.
const QStringList kActionItems{"mnuAdd",      "mnuDelete",     "mnuExtract",        "mnuView",           "",
                               "mnuSelectAll", "mnuSelectNone", "mnuInvertSelection", "",                  "mnuMakeExe",
                               "mnuCheckIntegrity", "",         "mnuRefresh"};
// The four view styles here form one exclusive group, built in BuildActions.
const QStringList kShowItems{"mnuPreview", "mnuBlankDirs", "mnuElapsedTime", "mnuLastOutput", "",
                             "mnuLargeIcons", "mnuSmallIcons", "mnuList", "mnuDetails"};
// The main menu lacks the converter, which only the File drop-down carries.
const QStringList kMainFileItems{"mnuNewArchive", "mnuOpenArchive", "mnuUUEncode", "mnuFilterArchive", "", "mnuClose"};
// Context menu of the list, with Last Output in place of the separator before Refresh.
const QStringList kPopupItems{"mnuAdd",       "mnuDelete",      "mnuExtract",        "mnuView",           "",
                              "mnuSelectAll", "mnuSelectNone",  "mnuInvertSelection", "",                  "mnuMakeExe",
                              "mnuCheckIntegrity", "mnuRefresh", "mnuLastOutput"};

} // namespace

// Actions are added to the window so their shortcuts work while focus is anywhere inside it.
void TArchiveMainForm::BuildActions() {
  for (const TCommandSpec &c : kCommands) {
    auto *a = new QAction(QLatin1String(c.Caption), this);
    a->setObjectName(QLatin1String(c.Name));
    if (*c.Shortcut) {
      a->setShortcut(QKeySequence(QLatin1String(c.Shortcut)));
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    a->setStatusTip(QLatin1String(c.Hint));
    a->setToolTip(QLatin1String(c.Hint));
    addAction(a);
  }
  using S = TArchiveMainForm;
  // Plain commands whose handler takes no argument, wired by object name below.
  const std::pair<const char *, void (S::*)()> handlers[] = {
      {"mnuNewArchive", &S::NewArchive},     {"mnuOpenArchive", &S::OpenArchiveClick},
      {"mnuCloseArchive", &S::CloseArchive}, {"mnuUUEncode", &S::UUEncode},
      {"mnuFilterArchive", &S::FilterArchive}, {"mnuAdd", &S::Add},
      {"mnuDelete", &S::Delete},             {"mnuExtract", &S::Extract},
      {"mnuView", &S::ViewEntry},            {"mnuSelectAll", &S::SelectAll},
      {"mnuSelectNone", &S::SelectNone},     {"mnuInvertSelection", &S::InvertSelection},
      {"mnuMakeExe", &S::MakeSelfExtractor}, {"mnuCheckIntegrity", &S::CheckIntegrity},
      {"mnuRefresh", &S::Refresh},           {"mnuLastOutput", &S::ShowLastOutput},
  };
  // The member pointer is copied into each lambda, so every action calls its own handler.
  for (const auto &[name, slot] : handlers)
    connect(Action(QLatin1String(name)), &QAction::triggered, this, [this, slot = slot] {
      // Commands wait while an operation pumps events.
      if (!Busy())
        (this->*slot)();
    });
  connect(Action(QStringLiteral("mnuClose")), &QAction::triggered, this, &QWidget::close);
  Action(QStringLiteral("mnuConvertArchive"))->setEnabled(false); // the converter window is not part of this program yet
  // Checkable options report through toggled, so ReadSettings blocks signals while it sets them.
  const std::pair<const char *, void (S::*)(bool)> toggles[] = {
      {"mnuPreview", &S::SetPreview}, {"mnuBlankDirs", &S::SetBlankDirs}, {"mnuElapsedTime", &S::SetElapsedTime}};
  for (const auto &[name, slot] : toggles) {
    Action(QLatin1String(name))->setCheckable(true);
    connect(Action(QLatin1String(name)), &QAction::toggled, this, slot);
  }
  m_viewGroup = new QActionGroup(this);
  const char *styles[] = {"mnuLargeIcons", "mnuSmallIcons", "mnuList", "mnuDetails"};
  for (int i = 0; i < 4; ++i) {
    QAction *a = Action(QLatin1String(styles[i]));
    a->setCheckable(true);
    m_viewGroup->addAction(a);
    // triggered fires only on user picks, not on setChecked, so UpdateViewAction can check an
    // action without re-entering SetViewStyle.
    connect(a, &QAction::triggered, this, [this, i] { SetViewStyle(i); });
  }
}

// Adds the named actions in order; an empty name becomes a separator.
QMenu *TArchiveMainForm::FillMenu(QMenu *menu, const QStringList &items) {
  for (const QString &name : items) {
    if (name.isEmpty())
      menu->addSeparator();
    else
      menu->addAction(Action(name));
  }
  menu->setToolTipsVisible(true);
  return menu;
}

// Tool buttons whose main part also opens their menu, so a click anywhere on the button shows it.
QToolButton *TArchiveMainForm::DropDown(const char *name, const QString &caption, QMenu *menu) {
  auto *button = new QToolButton(m_toolBar);
  button->setObjectName(QLatin1String(name));
  button->setText(caption);
  button->setMenu(menu);
  button->setPopupMode(QToolButton::MenuButtonPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(button, &QToolButton::clicked, button, &QToolButton::showMenu);
  m_toolBar->addWidget(button);
  return button;
}

QMenu *TArchiveMainForm::NamedMenu(const char *name) {
  auto *menu = new QMenu(this);
  menu->setObjectName(QLatin1String(name));
  return menu;
}

void TArchiveMainForm::BuildMenus() {
  BuildActions();
  // The window's own menu bar appears in the main window's frame while the window is active.
  FillMenu(menuBar()->addMenu(QStringLiteral("&File")), kMainFileItems);
  // The Action menu is kept so its aboutToShow can refresh View below.
  QMenu *action = FillMenu(menuBar()->addMenu(QStringLiteral("&Action")), kActionItems);
  // The view styles here and in the Show drop-down are the same actions in one group.
  FillMenu(menuBar()->addMenu(QStringLiteral("&Show")), kShowItems);

  m_toolBar = addToolBar(QStringLiteral("Archive"));
  m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
  m_toolBar->setMovable(false);
  DropDown("tbFile", QStringLiteral("File"), FillMenu(NamedMenu("PopupMenu_File"), kFileItems));
  QMenu *popAction = FillMenu(NamedMenu("PopupMenu_Action"), kActionItems);
  DropDown("tbAction", QStringLiteral("Action"), popAction);
  QToolButton *show = DropDown("tbShow", QStringLiteral("Show"), FillMenu(NamedMenu("PopupMenu_Show"), kShowItems));
  // A click on Show also shows the selection's totals in the panels, unless an operation runs.
  connect(show, &QToolButton::clicked, this, [this] {
    if (!Busy())
      DisplayTotals(true);
  });
  // Context menu shown by the views' customContextMenuRequested.
  m_popup = FillMenu(NamedMenu("PopupMenu1"), kPopupItems);
  // View follows the selection each time a menu holding it opens.
  for (QMenu *menu : {action, popAction, m_popup})
    connect(menu, &QMenu::aboutToShow, this,
            [this] { Action(QStringLiteral("mnuView"))->setEnabled(!SelectedRows().isEmpty() && !ArchiveFile().isEmpty()); });
}

// One stretching label and five fixed panels share the bar; SetSinglePanel and ShowPanels switch
// between them.
void TArchiveMainForm::BuildStatusBar() {
  QStatusBar *bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  // The light ends the bar; the window's frame is resized, not the bar.
  bar->setSizeGripEnabled(false);
  m_single = new QLabel(bar);
  m_single->setObjectName(QStringLiteral("StatusText"));
  bar->addWidget(m_single, 1);
  for (int i = 0; i < 5; ++i) {
    auto *panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFixedWidth(kPanelWidths[i]);
    bar->addWidget(panel);
    m_panels << panel;
  }
  // Progress gauge, hidden until ShowGauge; ListClick tests its visibility to skip clicks during a
  // preview.
  m_gauge = new QProgressBar(bar);
  m_gauge->setObjectName(QStringLiteral("Gauge2"));
  m_gauge->setRange(0, 100);
  m_gauge->setTextVisible(false);
  m_gauge->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: blue; }"));
  m_gauge->setMaximumWidth(200);
  m_gauge->hide();
  bar->addPermanentWidget(m_gauge);
  // The LED shows busy (red) or idle (green); a press on it goes through eventFilter to LedClick,
  // which cancels.
  m_led = new QLabel(bar);
  m_led->setObjectName(QStringLiteral("pbxLed"));
  m_led->setFixedSize(17, 17);
  m_led->setAlignment(Qt::AlignCenter);
  m_led->installEventFilter(this);
  bar->addPermanentWidget(m_led);
}

// Re-read on each open, so settings changed elsewhere take effect; the code page is applied before
// any names are decoded.
void TArchiveMainForm::ReadSettings() {
  const TArchiveSettings s = TArchiveSettings::Read();
  s.ApplyZipCodePage();
  m_sort.Current = s.CurrentSort;
  m_sort.Previous = s.PreviousSort;
  m_previewOn = s.Preview;
  m_blankDirs = s.BlankDirs;
  m_elapsedOn = s.ElapsedTime;
  // Blocking each action's signals keeps setChecked from calling SetPreview and the like, which
  // would write the same settings back.
  for (auto [name, on] : {std::pair{"mnuPreview", s.Preview}, {"mnuBlankDirs", s.BlankDirs}, {"mnuElapsedTime", s.ElapsedTime}}) {
    const QSignalBlocker block(Action(QLatin1String(name)));
    Action(QLatin1String(name))->setChecked(on);
  }
  m_lister->ShowBlankDirs = m_blankDirs;
  m_viewStyle = s.ListView;
  UpdateViewAction();
}

// ---- state -------------------------------------------------------------------------

QAction *TArchiveMainForm::Action(const QString &name) const { return findChild<QAction *>(name); }

// Style 3 is details; styles 0 to 2 all use the icon view.
QAbstractItemView *TArchiveMainForm::CurrentView() const {
  return m_viewStyle == 3 ? static_cast<QAbstractItemView *>(m_details) : static_cast<QAbstractItemView *>(m_icons);
}

// Uses only column 0 indexes, so each selected row is counted once; rows are returned in ascending
// order.
QList<int> TArchiveMainForm::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex &index : m_selection->selectedRows(0))
    rows << index.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Selects each row across every column and replaces the old selection; the current index moves
// without changing the selection.
void TArchiveMainForm::SelectRows(const QList<int> &rows) {
  QItemSelection selection;
  for (int row : rows)
    selection.select(m_model->index(row, 0), m_model->index(row, acColumnCount - 1));
  m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
  if (!rows.isEmpty())
    m_selection->setCurrentIndex(m_model->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

QStringList TArchiveMainForm::PanelTexts() const {
  QStringList texts;
  for (QLabel *panel : m_panels)
    texts << panel->text();
  return texts;
}

QString TArchiveMainForm::StatusText() const { return m_single->text(); }

// The single label and the five panels are shown alternately, never together.
void TArchiveMainForm::SetSinglePanel(const QString &text) {
  for (QLabel *panel : std::as_const(m_panels))
    panel->hide();
  m_single->setText(text);
  m_single->show();
}

void TArchiveMainForm::ShowPanels() {
  m_single->hide();
  for (QLabel *panel : std::as_const(m_panels))
    panel->show();
}

void TArchiveMainForm::ShowGauge(int max) {
  // A range of at least one, so a zero max still gives a valid gauge.
  m_gauge->setRange(0, std::max(1, max));
  m_gauge->setValue(0);
  m_gauge->show();
}

void TArchiveMainForm::HideGauge() {
  m_gauge->setValue(0);
  m_gauge->hide();
}

// Draws a 13-pixel antialiased disc with a darker rim into the 17-pixel label; the colour is also
// stored as the ledColor property.
void TArchiveMainForm::SetLedColor(const QColor &color) {
  QPixmap pixmap(13, 13);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(color.darker(160));
  painter.setBrush(color);
  painter.drawEllipse(QRectF(0.5, 0.5, 12, 12));
  painter.end();
  m_led->setPixmap(pixmap);
  m_led->setProperty("ledColor", color);
}

// Must be balanced with ApplicationWaiting, because override cursors stack and view updates stay
// off until then.
void TArchiveMainForm::ApplicationBusy() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SetLedColor(Qt::red);
  CurrentView()->setUpdatesEnabled(false);
}

void TArchiveMainForm::ApplicationWaiting() {
  CurrentView()->setUpdatesEnabled(true);
  SetLedColor(Qt::green);
  QApplication::restoreOverrideCursor();
}

void TArchiveMainForm::Pump() { QCoreApplication::processEvents(); }

// CAB archives can be listed and extracted but are not offered Add or Delete; a pending new
// archive enables Add alone.
void TArchiveMainForm::EnableMenus() {
  const TArcType type = ArchiveType();
  const bool open = !ArchiveFile().isEmpty();
  // A new archive's name before its first Add takes the Add that writes it.
  Action(QStringLiteral("mnuAdd"))->setEnabled((open && IsWritableType(type) && type != atCab) || !m_pendingArchive.isEmpty());
  Action(QStringLiteral("mnuDelete"))->setEnabled(open && IsWritableType(type) && type != atCab);
  Action(QStringLiteral("mnuExtract"))->setEnabled(open && IsExtractableType(type));
  // Self-extractors are offered only for BH, LHA, LZH and ZIP archives.
  Action(QStringLiteral("mnuMakeExe"))->setEnabled(open && (type == atBh || type == atLha || type == atLzh || type == atZip));
  Action(QStringLiteral("mnuView"))->setEnabled(open && !SelectedRows().isEmpty());
}

// Called before closing; while busy it requests a cancel and refuses the close.
bool TArchiveMainForm::CanClose() {
  if (!Busy())
    return true;
  // Closing while the engine runs would free it under its own events: cancel first.
  LedClick();
  return false;
}

// ---- opening and listing -----------------------------------------------------------

void TArchiveMainForm::OpenArchive(const QString &path) {
  // Clearing FileSpec makes RefreshList list everything with its default pattern.
  m_pendingArchive.clear();
  setWindowTitle(path);
  m_currentDir = QFileInfo(path).absolutePath() + QLatin1Char('/');
  m_lister->FileSpec.clear();
  ReadSettings();
  RefreshList(path);
  EnableMenus();
  Action(QStringLiteral("mnuCloseArchive"))->setEnabled(true);
  // A UUE file is listed first and then handed to the decoder.
  if (ArchiveType() == atUue)
    DoUueDecode();
  if (!IsRecognisedType(m_lister->ArcType))
    setWindowTitle(kCaption);
}

void TArchiveMainForm::RefreshList(const QString &path) {
  // m_busy makes Busy true, so commands and clicks wait while listing pumps events.
  ApplicationBusy();
  ++m_busy;
  if (m_lister->FileSpec.isEmpty())
    m_lister->FileSpec = QStringList{QStringLiteral("*.*")};
  m_model->Clear();
  // Anything that is not an existing file just leaves the list cleared.
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    m_lister->SetArchiveFile(path);
    m_lister->ShowBlankDirs = m_blankDirs;
    m_lister->EntryTotals = {};
    // The lister's callbacks are rebound on every refresh, so each points at this window's current
    // state.
    m_lister->OnError = [this](TZipCommon &, const QString &fn, const QString &msgEx, const QString &, int code) {
      OutputError(fn, code, msgEx);
    };
    m_lister->OnReadBegin = [this](TDarOZ &) { m_output->Clear(); };
    m_lister->OnReadEnd = nullptr;
    m_lister->OnDeactivate = [this](TZipCommon &) { m_single->clear(); };
    // Each clear bit adds its line; for example, flag 0x18 reports only the ending header. Lines
    // end in \r, as the prompts expect.
    m_lister->OnCorruptZipHeader = [this](TDarOZ &, uint8_t flag, bool &cancel) {
      QString text = QStringLiteral("Bad zip header found: \r");
      if (!(flag & 0x10))
        text += QStringLiteral("Local header missing or corrupt\r");
      if (!(flag & 0x08))
        text += QStringLiteral("Central header missing or corrupt\r");
      if (!(flag & 0x01))
        text += QStringLiteral("Ending header missing or corrupt\r");
      text += QStringLiteral("\rContinue?");
      // The listing continues only on an explicit Yes; any other answer sets cancel.
      cancel = PreviewPrompts().Question(this, text, false) != QMessageBox::Yes;
    };
    m_lister->OnElapsedTime = [this](TZipCommon &sender, float seconds) { ElapsedTime(sender, seconds, -1); };
    SetSinglePanel(QString());
    // Selection signals stay blocked while the model is refilled, so View is not toggled row by
    // row.
    const QSignalBlocker block(m_selection);
    TListingEvents events;
    // Progress text shown in the single label while entries are read.
    events.FileRead = [this](int rows, int total) {
      m_single->setText(QStringLiteral("%1 file(s) of %2").arg(rows).arg(total));
    };
    ListArchive(*m_lister, *m_model, events);
    // The stored pair sorts as if its column had been clicked: the direction survives.
    const TArchiveSettings s = TArchiveSettings::Read();
    m_sort.Current = s.CurrentSort;
    m_sort.Previous = s.PreviousSort;
    // A stored column out of range falls back to the nearest valid one.
    const int column = std::clamp(s.CurrentSort, 0, int(acColumnCount) - 1);
    m_model->Sort(column, m_sort.Click(column));
    m_single->clear();
    // Busy ends before the output dialog and totals, so they are not themselves held back.
    --m_busy;
    ApplicationWaiting();
    if (!m_output->Lines().isEmpty())
      ShowOutputModal();
    DisplayTotals(false);
    CurrentView()->setFocus();
    return;
  }
  --m_busy;
  ApplicationWaiting();
}

void TArchiveMainForm::DisplayTotals(bool selectedOnly) {
  // With selectedOnly and a selection, the model sums the chosen rows; otherwise the lister's
  // totals for the whole archive are used.
  const QList<int> rows = SelectedRows();
  TArchiveTotals totals;
  if (selectedOnly && !rows.isEmpty()) {
    totals = m_model->Totals(rows, ArchiveType());
  } else {
    totals.TypeName = ArcTypeName(ArchiveType());
    totals.Files = m_model->Count();
    totals.Packed = m_lister->EntryTotals.Packed;
    totals.Unpacked = m_lister->EntryTotals.Unpacked;
    totals.Ratio = Ratio(totals.Packed, totals.Unpacked);
  }
  const QStringList texts = totals.PanelTexts();
  for (int i = 0; i < m_panels.size() && i < texts.size(); ++i)
    m_panels[i]->setText(texts.at(i));
  HideGauge();
  ShowPanels();
}

void TArchiveMainForm::ColumnClick(int column) {
  if (Busy())
    return;
  // Previous is read before Click changes the sort state, so the stored pair is the one before
  // this click.
  const int previous = m_sort.Previous;
  const bool descending = m_sort.Click(column);
  TArchiveSettings s = TArchiveSettings::Read();
  s.CurrentSort = column;
  s.PreviousSort = previous;
  s.WriteSort();
  const QList<int> selected = SelectedRows();
  m_model->Sort(column, descending);
  // Sorting moves rows, so a selection would no longer point at the same entries and is cleared.
  if (!selected.isEmpty())
    m_selection->clearSelection();
}

// ---- list clicks and selection commands ---------------------------------------------

QAction *TArchiveMainForm::OwnShortcut(QEvent *event) const {
  // Looks for an enabled action whose shortcut equals the pressed key combination.
  if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
    return nullptr;
  const QKeySequence key(static_cast<QKeyEvent *>(event)->keyCombination());
  for (QAction *action : actions())
    if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == key)
      return action;
  return nullptr;
}

bool TArchiveMainForm::HandleOwnShortcut(QEvent *event) {
  QAction *action = OwnShortcut(event);
  if (!action)
    return false;
  // Accepting the override turns the key into a key press that reaches this window.
  event->accept();
  // Only the key press runs the action; the override alone just claims the key.
  if (event->type() == QEvent::KeyPress)
    action->trigger();
  return true;
}

// Lets the window's own shortcuts win over child widgets that would otherwise take the key.
bool TArchiveMainForm::event(QEvent *event) {
  if (HandleOwnShortcut(event))
    return true;
  return TPreviewWindow::event(event);
}

bool TArchiveMainForm::eventFilter(QObject *watched, QEvent *event) {
  // LED presses are reported but never consumed.
  if (watched == m_led) {
    if (event->type() == QEvent::MouseButtonPress)
      LedClick();
    return false;
  }
  // Views get key events; their viewports get mouse and drag events.
  const bool viewport = watched == m_details->viewport() || watched == m_icons->viewport();
  const bool view = watched == m_details || watched == m_icons;
  if (view && HandleOwnShortcut(event))
    return true;
  switch (event->type()) {
  case QEvent::MouseButtonPress:
    // Remembers where the left button went down, to tell a click from a drag on release.
    if (viewport && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
      m_pressPoint = static_cast<QMouseEvent *>(event)->position().toPoint();
    break;
  case QEvent::MouseButtonRelease:
    if (viewport && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
      const QPoint delta = static_cast<QMouseEvent *>(event)->position().toPoint() - m_pressPoint;
      // A release within 4 pixels on each axis is a click; a press at (10,10) released at (13,15)
      // moved 5 down and is not one. The reset point keeps a release without a press from
      // counting.
      const bool click = m_pressPoint.x() >= 0 && std::abs(delta.x()) <= 4 && std::abs(delta.y()) <= 4;
      m_pressPoint = {-1, -1};
      // After the view has applied the release to its selection.
      QTimer::singleShot(0, this, [this, click] {
        if (click)
          ListClick();
        if (!Busy())
          DisplayTotals(true);
      });
    }
    break;
  case QEvent::KeyRelease:
    if (view) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      // Arrow keys act on release, and auto-repeat is ignored, so holding a key does not preview
      // every row it passes.
      if ((key == Qt::Key_Up || key == Qt::Key_Down) && !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
        ListClick();
        if (!Busy())
          DisplayTotals(true);
      }
    }
    break;
  case QEvent::KeyPress:
    if (view && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
      if (!Busy() && Action(QStringLiteral("mnuDelete"))->isEnabled())
        Delete();
      // The Delete key is consumed here even when Delete is disabled.
      return true;
    }
    break;
  case QEvent::DragEnter:
  case QEvent::DragMove:
    if (viewport) {
      auto *drag = static_cast<QDropEvent *>(event);
      // Drags started by this window are refused, so entries dragged out cannot be dropped back
      // in.
      const bool own = drag->source() == m_details || drag->source() == m_icons;
      const QList<QUrl> urls = drag->mimeData()->urls();
      // Only drags whose URLs are all local files are accepted.
      const bool local = !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl &u) { return u.isLocalFile(); });
      if (!own && local && !Busy()) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    break;
  case QEvent::Drop:
    if (viewport) {
      auto *drop = static_cast<QDropEvent *>(event);
      QStringList paths;
      for (const QUrl &url : drop->mimeData()->urls())
        if (url.isLocalFile())
          paths << url.toLocalFile();
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // Deferred so the drop finishes before DropPaths runs its operation.
      QTimer::singleShot(0, this, [this, paths] { DropPaths(paths); });
      return true;
    }
    break;
  default:
    break;
  }
  return TPreviewWindow::eventFilter(watched, event);
}

void TArchiveMainForm::ListClick() {
  // A visible gauge means a preview is already running, so the click is ignored.
  if (Busy() || m_gauge->isVisible())
    return;
  const QList<int> rows = SelectedRows();
  // Only a single selected row with a name is previewed.
  if (rows.size() != 1 || m_model->Row(rows.first()).Name.isEmpty())
    return;
  EnableMenus();
  if (!m_previewOn)
    return;
  SetSinglePanel(QString());
  // The gauge and red LED show the preview running and keep further clicks out until it ends.
  ShowGauge(100);
  SetLedColor(Qt::red);
  try {
    PreviewEntry(false);
  } catch (...) {
    // A failing preview leaves the list usable; the totals follow.
  }
  SetLedColor(Qt::green);
  HideGauge();
  ShowPanels();
  // The preview window opens (later, by the main window) without taking the keys: the list
  // keeps them for the arrows and the window's shortcuts.
  QTimer::singleShot(0, this, [this] { TakeFocusBack(); });
}

// Brings this window back to front after a preview: through its MDI area when it is a subwindow,
// else directly.
void TArchiveMainForm::TakeFocusBack() {
  if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()); sub && sub->mdiArea())
    sub->mdiArea()->setActiveSubWindow(sub);
  else if (isVisible())
    activateWindow();
  CurrentView()->setFocus();
}

void TArchiveMainForm::SelectionCommand(const std::function<void()> &change) {
  // The counter and the signal blocker together keep the handler from running for each changed
  // row; totals and menus update once afterwards.
  ++m_selectionSuspended;
  {
    const QSignalBlocker block(m_selection);
    change();
  }
  --m_selectionSuspended;
  CurrentView()->viewport()->update();
  DisplayTotals(true);
  EnableMenus();
  CurrentView()->setFocus();
}

void TArchiveMainForm::SelectAll() {
  SelectionCommand([this] {
    // Selecting from the first row to the last in one range avoids a change per row.
    if (m_model->Count() > 0)
      m_selection->select(QItemSelection(m_model->index(0, 0), m_model->index(m_model->Count() - 1, acColumnCount - 1)),
                          QItemSelectionModel::ClearAndSelect);
  });
}

void TArchiveMainForm::SelectNone() {
  SelectionCommand([this] { m_selection->clearSelection(); });
}

void TArchiveMainForm::InvertSelection() {
  SelectionCommand([this] {
    // Toggle over every row flips each row's state in one step.
    if (m_model->Count() > 0)
      m_selection->select(QItemSelection(m_model->index(0, 0), m_model->index(m_model->Count() - 1, acColumnCount - 1)),
                          QItemSelectionModel::Toggle);
  });
}

// ---- Show menu ---------------------------------------------------------------------

void TArchiveMainForm::SetPreview(bool on) {
  // Settings are read, changed and written whole, so other stored values are kept.
  m_previewOn = on;
  TArchiveSettings s = TArchiveSettings::Read();
  s.Preview = on;
  s.Write();
}

void TArchiveMainForm::SetBlankDirs(bool on) {
  m_blankDirs = on;
  m_lister->ShowBlankDirs = on;
  TArchiveSettings s = TArchiveSettings::Read();
  s.BlankDirs = on;
  s.Write();
  // Blank directories change the listing itself, so an open archive is listed again.
  if (!Busy() && !ArchiveFile().isEmpty())
    RefreshList(ArchiveFile());
}

void TArchiveMainForm::SetElapsedTime(bool on) {
  m_elapsedOn = on;
  TArchiveSettings s = TArchiveSettings::Read();
  s.ElapsedTime = on;
  s.Write();
}

void TArchiveMainForm::SetViewStyle(int style) {
  // Styles outside 0 to 3 are clamped before being stored.
  m_viewStyle = std::clamp(style, 0, 3);
  TArchiveSettings s = TArchiveSettings::Read();
  s.ListView = m_viewStyle;
  s.Write();
  UpdateViewAction();
}

void TArchiveMainForm::UpdateViewAction() {
  // An invalid stored style falls back to details.
  if (m_viewStyle < 0 || m_viewStyle > 3)
    m_viewStyle = 3;
  const char *names[] = {"mnuLargeIcons", "mnuSmallIcons", "mnuList", "mnuDetails"};
  Action(QLatin1String(names[m_viewStyle]))->setChecked(true);
  if (m_viewStyle == 3) {
    m_views->setCurrentWidget(m_details);
    return;
  }
  // Large icons are 32 pixels, small icons and list 16.
  const int extent = m_viewStyle == 0 ? 32 : 16;
  m_icons->setViewMode(m_viewStyle == 0 ? QListView::IconMode : QListView::ListMode);
  m_icons->setMovement(QListView::Static);
  // Icons run across the window in rows; the list runs down in columns.
  m_icons->setFlow(m_viewStyle == 2 ? QListView::TopToBottom : QListView::LeftToRight);
  m_icons->setSpacing(m_viewStyle == 0 ? 0 : 2);
  m_icons->setWrapping(true);
  m_icons->setResizeMode(QListView::Adjust);
  m_icons->setIconSize(QSize(extent, extent));
  // Only large icons use a fixed 96 by 64 grid; the other styles size items to fit.
  m_icons->setGridSize(m_viewStyle == 0 ? QSize(96, 64) : QSize());
  m_views->setCurrentWidget(m_icons);
}

void TArchiveMainForm::ShowLastOutput() { ShowOutputModal(); }

void TArchiveMainForm::ViewEntry() { PreviewEntry(true); }

void TArchiveMainForm::Refresh() { RefreshList(ArchiveFile()); }

// Shown through the hooks, so the modal run can be replaced.
void TArchiveMainForm::ShowOutputModal() { ArchiveWindowHooks().Exec(*m_output); }

// Errors collect in the output form; RefreshList shows it once listing ends.
void TArchiveMainForm::OutputError(const QString &fn, int code, const QString &msgEx) {
  m_output->AddError(ArchiveFile(), fn, code, msgEx);
}

void TArchiveMainForm::ElapsedTime(TZipCommon &sender, float seconds, int64_t bytes) {
  // Nothing is shown unless Elapsed Time is switched on.
  if (!m_elapsedOn)
    return;
  QString text = QStringLiteral("Elapsed Time:\r\rSeconds: ") + QString::number(double(seconds), 'g', 15);
  // A rate appears only for senders other than the lister, with a byte count and a positive time;
  // 5000000 bytes in 2.5 seconds show 2000000 bytes/sec, in local grouping.
  if (&sender != m_lister.get() && bytes >= 0 && seconds > 0)
    text += QStringLiteral("\rbytes/sec: ") + QLocale().toString(qint64(double(bytes) / double(seconds)));
  // The text is cut to 255 characters.
  PreviewPrompts().Information(this, text.left(255));
}

void TArchiveMainForm::LedClick() {
  // Only a running operation can be cancelled; an idle click does nothing.
  if (!Busy())
    return;
  // The engine is asked to stop when one is running, and the flag lets pumping code see the
  // request too.
  if (m_running)
    m_running->RequestCancel();
  m_cancelRequested = true;
  SetSinglePanel(QStringLiteral("Aborting..."));
}

} // namespace tarnwick::archives
