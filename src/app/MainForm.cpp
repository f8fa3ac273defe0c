/*
 * Builds and runs the main window: two tree-and-list explorer panels stacked in a vertical
 * splitter beside an MDI area for previews, with a tool bar, menus, a status bar and a tray icon.
 * FormCreate builds the widgets first, then loads settings, applies them to menu checks and
 * panels, and picks the start folder; FormShow sizes the splitters once the window has been laid
 * out. Selecting a tree node runs ListFolder, which fills the matching file list (or the shell
 * list for a virtual folder), updates the folder history and re-aims that panel's folder watcher.
 * Closing collects widget state into one save record, once, guarded by m_closing.
 */
#include "app/MainForm.h"
#include "app/core/MdiLayout.h"

#include "explorer/AddFilter.h"
#include "explorer/FileListView.h"
#include "explorer/SystemTreeView.h"
#include "explorer/core/FolderWatcher.h"
#include "explorer/core/Categories.h"
#include "platform/Mounts.h"
#include "settings/Registry.h"
#include "settings/SettingsDefaults.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace tarnwick::app {

using explorer::TSystemListView;
using explorer::TSystemTreeView;

namespace {

// An hourglass that is restored whatever happens.
struct WaitCursor {
  // Override cursors stack, so each constructor's push is paired with the destructor's restore,
  // even when the scope is left early.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// An empty folder stays empty, so an empty selection never becomes "/".
QString folderWithSlash(const QString &folder) {
  if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
    return folder;
  return folder + QLatin1Char('/');
}

// Strips every trailing slash but keeps a lone root: "/home//" gives "/home", and "/" stays "/".
QString withoutSlash(QString folder) {
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
    folder.chop(1);
  return folder;
}

bool folderExists(const QString &path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The mount root that holds `path`, without its trailing "/" ("" for "/").
QString drivePart(const QString &path) {
  // The longest mount path that starts the path followed by "/" wins, so a nested mount beats "/";
  // the added slash lets a path equal to its mount root match as well.
  QString best;
  for (const platform::MountPoint &m : platform::ListMountPoints()) {
    const QString root = m.path;
    if ((path + QLatin1Char('/')).startsWith(root) && root.size() > best.size())
      best = root;
  }
  // A root of "/" yields an empty string, so a caller comparing sizes against it counts only the
  // path's leading slash.
  return withoutSlash(best) == QLatin1String("/") ? QString() : withoutSlash(best);
}

// The Show menu items and Preview menu switches behind each stored value.
struct ShowItem {
  const char *action;
  bool settings::TShowState::*field;
};
// ShowMenuFromState walks this table to set each Show action's check from the matching member of
// m_layout.Show.
constexpr ShowItem kShowItems[] = {
    {"mnuAllFiles", &settings::TShowState::AllFiles},       {"mnuStarDotStar", &settings::TShowState::StarDotStar},
    {"mnuShowHex", &settings::TShowState::Hex},             {"mnuShowZIP", &settings::TShowState::Zip},
    {"mnuShowImage", &settings::TShowState::Image},         {"mnuShowInternet", &settings::TShowState::Internet},
    {"mnuShowDocument", &settings::TShowState::Document},   {"mnuShowMultimedia", &settings::TShowState::Multimedia},
    {"mnuShowSpreadsheet", &settings::TShowState::SpreadSheet}, {"mnuShowSourceCode", &settings::TShowState::SourceCode},
};
// Ties a command tag to the TPreviewState member that holds that command's check.
struct PreviewSwitch {
  int tag;
  bool settings::TPreviewState::*field;
};
// FormCreate sets the checks from this table (skipping tag 60, which it runs as a command) and
// CollectSaveState reads every row back into the layout.
constexpr PreviewSwitch kPreviewSwitches[] = {
    {60, &settings::TPreviewState::NoPreview},   {601, &settings::TPreviewState::Hex},
    {602, &settings::TPreviewState::Zip},        {603, &settings::TPreviewState::Image},
    {604, &settings::TPreviewState::Internet},   {605, &settings::TPreviewState::Document},
    {606, &settings::TPreviewState::Multimedia}, {607, &settings::TPreviewState::SpreadSheet},
    {608, &settings::TPreviewState::SourceCode}, {65, &settings::TPreviewState::MultipleInstances},
};

} // namespace

// ---- creation ------------------------------------------------------------------------

TMainForm::TMainForm(const TStartOptions &options, QWidget *parent) : QMainWindow(parent), m_options(options) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Tarnwick"));
  // Widgets, settings and the start folder are all set up during construction; splitter sizes wait
  // for FormShow.
  FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate() {
  WaitCursor hourglass;
  // The first run is detected by a missing General key, tested before LoadSettings runs, because
  // the first load writes every default.
  m_firstRun = !settings::KeyExists(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")));

  m_timerRestore = new QTimer(this);
  m_timerRestore->setInterval(10);
  m_timerRestore->setSingleShot(true);
  // When this timer fires it minimises the window again and clears the tray-launch flag.
  connect(m_timerRestore, &QTimer::timeout, this, [this] {
    showMinimized();
    m_trayLaunch = false;
  });
  // Debounces resize and move: FormResize restarts it on each event, so geometry is stored 400 ms
  // after the last change.
  m_geometryTimer = new QTimer(this);
  m_geometryTimer->setInterval(400);
  m_geometryTimer->setSingleShot(true);
  connect(m_geometryTimer, &QTimer::timeout, this, &TMainForm::StoreNormalGeometry);

  // One watcher per panel; ListFolder points the matching watcher at each folder it lists.
  m_dirNotify1 = new explorer::FolderWatcher(this);
  m_dirNotify2 = new explorer::FolderWatcher(this);
  // Widgets come before settings because applying settings checks actions and buttons that these
  // calls create.
  BuildPanels();
  BuildToolBar();
  BuildMenus();
  BuildStatusBar();

  // Settings (the first run writes every default before anything reads them).
  m_settings = settings::LoadSettings();
  m_layout = settings::LoadMainLayout();
  m_filters = settings::LoadFilters();
  UseFilterLists();
  // SetBack keeps at most MaxEntries of the stored back folders.
  m_history.SetBack(m_settings.BackFolders);
  RebuildHistoryMenus();
  BuildTray();

  // Tag 60 is the NoPreview switch; it is run as a command rather than only checked, and a first
  // run leaves it off whatever the layout holds.
  if (!m_firstRun && m_layout.Preview.NoPreview)
    MenuItemClick(60);

  // View style, tool bar and preview checks, panels, Show menu.
  ArrangeFileListView(m_layout.FileIcon >= 1 && m_layout.FileIcon <= 4 ? m_layout.FileIcon : 3);
  Command(16)->setChecked(m_layout.ShowDocumentToolBar);
  Command(17)->setChecked(m_layout.ShowInternetToolBar);
  Command(18)->setChecked(m_layout.ShowImageToolBar);
  Command(19)->setChecked(m_layout.ShowHexToolBar);
  Command(20)->setChecked(m_layout.ShowSourceCodeToolBar);
  for (const PreviewSwitch &sw : kPreviewSwitches)
    if (sw.tag != 60) // NoPreview runs its command above
      Command(sw.tag)->setChecked(m_layout.Preview.*sw.field);
  const settings::TPreviewState &p = m_layout.Preview;
  m_multipleInstances = p.MultipleInstances;
  m_toolBar->setVisible(m_layout.ShowMainToolBar);
  Command(11)->setChecked(m_layout.ShowMainToolBar);
  // The tool bar height depends on the flat-interface setting: 30 pixels when flat, 33 otherwise.
  m_toolBar->setFixedHeight(m_settings.FlatInterface ? 26 + 4 : 29 + 4);
  // Double panel runs the tag-15 command; single panel is applied directly.
  if (m_layout.DoublePanel)
    MenuItemClick(15);
  else
    ApplySinglePanel();
  statusBar()->setVisible(m_layout.ShowStatusBar);
  Command(12)->setChecked(m_layout.ShowStatusBar);
  ShowMenuFromState();
  UpdateStatusPanelWidth();

  // Start folder.
  m_activeTree = m_t;
  m_activeList = m_l;
  // With a start parameter no start folder is selected here; without one, a stored Panel1Dir that
  // no longer exists falls back to the default drive folder.
  if (!m_options.HasParameter) {
    const QString start = folderExists(m_layout.Panel1Dir) ? m_layout.Panel1Dir : settings::DefaultDriveFolder();
    SelectStartFolder(m_t, start);
  }

  // Histories of the find dialog; slide show interval.
  m_findHistory = settings::ReadHistory(QStringLiteral("FindReplace"), QStringLiteral("FindCount"), QStringLiteral("F"),
                                        settings::MaxFindReplaceHistory);
  m_replaceHistory = settings::ReadHistory(QStringLiteral("FindReplace"), QStringLiteral("ReplaceCount"),
                                           QStringLiteral("R"), settings::MaxFindReplaceHistory);
  m_slideShowTimerValue = settings::ReadSettingInteger(QStringLiteral("General"), QStringLiteral("SlideShowTimerValue"));

  // Private temporary folder.
  m_settings.TempDir = withoutSlash(m_settings.TempDir);
  // Only the parent path is made by mkpath, so that mkdir can create the temporary folder itself
  // with mode 0700.
  if (!m_settings.TempDir.isEmpty() && !QFileInfo::exists(m_settings.TempDir)) {
    QDir().mkpath(QFileInfo(m_settings.TempDir).path());
    ::mkdir(QFile::encodeName(m_settings.TempDir).constData(), 0700);
  }

  if (m_l)
    m_l->setFocus();
}

void TMainForm::BuildPanels() {
  m_mdi = new QMdiArea(this);
  m_mdi->setObjectName(QStringLiteral("MdiArea"));
  m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // Splitter1 holds Panel1 (the explorer) beside the MDI area; Panel1 holds Splitter4, which
  // stacks the first panel (Splitter2) over the second (Splitter3).
  m_splitter1 = new QSplitter(Qt::Horizontal, this);
  m_splitter1->setObjectName(QStringLiteral("Splitter1"));
  m_panel1 = new QWidget(m_splitter1);
  m_panel1->setObjectName(QStringLiteral("Panel1"));
  auto *panel1Layout = new QVBoxLayout(m_panel1);
  panel1Layout->setContentsMargins(0, 0, 0, 0);
  m_splitter4 = new QSplitter(Qt::Vertical, m_panel1);
  m_splitter4->setObjectName(QStringLiteral("Splitter4"));
  m_splitter4->setChildrenCollapsible(false);
  panel1Layout->addWidget(m_splitter4);

  // Builds one panel: a tree beside a stack that holds the file list and the shell list. The
  // tree's list view is the shell list, and the file list's Tag (1000 or 2000) tells the two
  // panels apart.
  auto makePanel = [this](const QString &treeName, const QString &listName, const QString &shellName, int tag,
                          TSystemTreeView *&tree, explorer::TFileListView *&list, TSystemListView *&shell,
                          QStackedWidget *&stack) {
    auto *split = new QSplitter(Qt::Horizontal, m_splitter4);
    split->setChildrenCollapsible(false);
    tree = new TSystemTreeView(split);
    tree->setObjectName(treeName);
    stack = new QStackedWidget(split);
    list = new explorer::TFileListView(stack);
    list->setObjectName(listName);
    list->setProperty("Tag", tag);
    shell = new TSystemListView(stack);
    shell->setObjectName(shellName);
    shell->SetFillFoldersWhenShown(true); // file-system folders are shown in `list`
    stack->addWidget(list);
    stack->addWidget(shell);
    tree->SetListView(shell);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // Each selection change records the folder that was left as a path (empty when there was no
    // previous node) before ListFolder hands it to the history.
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this, tree](QTreeWidgetItem *, QTreeWidgetItem *previous) {
              m_activeTree = tree;
              m_previousFolder = previous ? tree->PathOfNode(previous) : QString();
              ListFolder(tree);
            });
    // A click also runs tClick, which refreshes the trees when the selected folder has vanished.
    connect(tree, &QTreeWidget::itemClicked, this, [this, tree] { tClick(tree); });
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this, tree](const QPoint &pos) { ShowTreeMenu(tree, tree->viewport()->mapToGlobal(pos)); });
    connect(tree, &TSystemTreeView::renameFailed, this,
            [this](const QString &message) { ShowWarning(message); });
    return split;
  };
  m_splitter2 = makePanel(QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("sl"), 1000, m_t, m_l, m_sl, m_listStack);
  m_splitter2->setObjectName(QStringLiteral("Splitter2"));
  m_splitter3 = makePanel(QStringLiteral("t1"), QStringLiteral("l1"), QStringLiteral("sl1"), 2000, m_t1, m_l1, m_sl1,
                          m_listStack1);
  m_splitter3->setObjectName(QStringLiteral("Splitter3"));
  // m_panel3 is the second panel's splitter, and its visibility is what DoublePanel reports.
  m_panel3 = m_splitter3;
  ConnectFileList(m_l, m_t);
  ConnectFileList(m_l1, m_t1);
  // A trash change updates the object count only while that shell list is the active list.
  for (TSystemListView *shell : {m_sl, m_sl1})
    connect(shell, &TSystemListView::trashChanged, this, [this, shell] {
      if (m_activeList == shell)
        ShowStatus(QString::number(shell->topLevelItemCount()) + QStringLiteral(" object(s)"), QString());
    });
  // The first status panel follows a tree's width, so moving either inner splitter resizes it;
  // moving Splitter1 re-arranges the preview windows.
  connect(m_splitter2, &QSplitter::splitterMoved, this, [this] { UpdateStatusPanelWidth(); });
  connect(m_splitter3, &QSplitter::splitterMoved, this, [this] { UpdateStatusPanelWidth(); });
  connect(m_splitter1, &QSplitter::splitterMoved, this, [this] { TileOrCascade(); });

  m_splitter1->addWidget(m_panel1);
  m_splitter1->addWidget(m_mdi);
  // Stretch factors give any extra width to the MDI area, so the explorer keeps its width when the
  // window is resized.
  m_splitter1->setStretchFactor(0, 0);
  m_splitter1->setStretchFactor(1, 1);
  setCentralWidget(m_splitter1);
}

void TMainForm::BuildStatusBar() {
  m_statusPanel0 = new QLabel(QStringLiteral("Ready"), this);
  m_statusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
  m_statusPanel0->setFixedWidth(190);
  m_statusPanel1 = new QLabel(this);
  m_statusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
  m_statusPanel1->setMinimumWidth(167); // grows to its text: sizes are never cut
  for (QLabel *panel : {m_statusPanel0, m_statusPanel1})
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Non-permanent widgets: a status tip (the long hint) hides both, as the simple mode did.
  statusBar()->addWidget(m_statusPanel0);
  statusBar()->addWidget(m_statusPanel1);
}

void TMainForm::BuildTray() {
  // Falls back to a standard folder icon when the window has none.
  m_tray = new QSystemTrayIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DirHomeIcon) : windowIcon(),
                               this);
  m_tray->setToolTip(QStringLiteral("Tarnwick"));
  // Only a plain click restores the window; other activation reasons are left to the context menu.
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
      showNormal();
      raise();
      activateWindow();
    }
  });
  m_trayMenu = new QMenu(this);
  m_trayMenu->setObjectName(QStringLiteral("PopupMenu_TrayIcon"));
  auto restore = [this] {
    showNormal();
    raise();
    activateWindow();
  };
  m_trayMenu->addAction(QStringLiteral("Restore"), this, restore);
  m_trayMenu->addAction(QStringLiteral("Close"), this, [this] { close(); });
  m_trayMenu->addSeparator();
  // Tools: set the tray-launch flag, then run the main-menu command of the same name.
  const std::pair<const char *, const char *> tools[] = {
      {"Find Files", "mnuFindFiles"},           {"Search Text", "SearchText1"},
      {"Replace Text", "mnuReplaceText"},       {nullptr, nullptr},
      {"Disk Copy", "DiskCopy1"},               {"Directory Size", "mnuDirectorySize"},
      {"Directory Printer", "mnuDirectoryPrinter"}, {"Directory Compare", "DirectoryCompare1"},
      {nullptr, nullptr},                       {"Web Color", "mnuColorManipulation"},
      {"Screen Ruler", "mnuScreenRuler"},
  };
  // A null caption marks a separator. Each tool item sets m_trayLaunch before it triggers the
  // main-menu action of the same name.
  for (const auto &[caption, command] : tools) {
    if (!caption) {
      m_trayMenu->addSeparator();
      continue;
    }
    QAction *target = NamedAction(QLatin1String(command));
    QAction *a = m_trayMenu->addAction(QLatin1String(caption), this, [this, target] {
      m_trayLaunch = true;
      target->trigger();
    });
    // Enabled only when the action exists and carries a true built property.
    a->setEnabled(target && target->property("built").toBool());
  }
  QMenu *capture = m_trayMenu->addMenu(QStringLiteral("Screen Capture"));
  // "Window" maps to the Window2 action and "Desktop" to Desktop1; these trigger directly, without
  // setting the tray-launch flag.
  for (const char *name : {"Window", "Desktop"}) {
    QAction *target = NamedAction(QLatin1String(name) == QLatin1String("Window") ? QStringLiteral("Window2")
                                                                                  : QStringLiteral("Desktop1"));
    QAction *a = capture->addAction(QLatin1String(name), target, &QAction::trigger);
    a->setEnabled(target->property("built").toBool());
  }
  m_trayMenu->addSeparator();
  const std::pair<const char *, const char *> more[] = {
      {"Calendar", "Calendar1"},       {"Calculator", "Calculator2"},
      {"Ascii List", "ASCIIList1"},    {"System Information", "mnuSystemInformation"},
  };
  for (const auto &[caption, command] : more) {
    QAction *target = NamedAction(QLatin1String(command));
    QAction *a = m_trayMenu->addAction(QLatin1String(caption), this, [this, target] {
      m_trayLaunch = true;
      target->trigger();
    });
    a->setEnabled(target->property("built").toBool());
  }
  m_trayMenu->addSeparator();
  QAction *about = NamedAction(QStringLiteral("mnuAbout"));
  m_trayMenu->addAction(QStringLiteral("About"), this, [this, about] {
    m_trayLaunch = true;
    about->trigger();
  })->setEnabled(about->property("built").toBool());
  QAction *help = NamedAction(QStringLiteral("mnuHelpIndex"));
  // Help runs without the tray-launch flag and then restores the window.
  m_trayMenu->addAction(QStringLiteral("Help"), this, [help, restore] {
    help->trigger();
    restore();
  })->setEnabled(help->property("built").toBool());
  m_tray->setContextMenu(m_trayMenu);
}

// ---- Show menu -----------------------------------------------------------------------

void TMainForm::ShowMenuFromState() {
  for (const ShowItem &item : kShowItems)
    NamedAction(QLatin1String(item.action))->setChecked(m_layout.Show.*item.field);
  // The caption is the user's mask: an "&" in it is shown, not taken as a shortcut mark.
  QString caption = m_layout.Show.StarDotStarCaption;
  // A mask caption "a&b" becomes "a&&b", which the menu displays as a&b.
  NamedAction(QStringLiteral("mnuStarDotStar"))->setText(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

// The custom tag first asks for a mask and does nothing if the dialog is cancelled. Otherwise the
// state and checks are updated, and both panels (the second only when shown) are listed again when
// ApplyShowMenuClick asks for a refresh.
void TMainForm::mnuAllFilesClick(int tag) {
  std::optional<QString> answer;
  if (tag == explorer::tagCustom && !(answer = explorer::AskCustomFileDisplay(this)))
    return;
  const bool refresh = explorer::ApplyShowMenuClick(m_layout.Show, tag, answer);
  ShowMenuFromState();
  if (!refresh)
    return;
  ListFolder(m_t);
  if (DoublePanel())
    ListFolder(m_t1);
}

// Built afresh on each call from the current Show state and filter lists, so each listing uses the
// rules in force at that moment.
explorer::TShowFilter TMainForm::ShowFilter() const { return explorer::TShowFilter(m_layout.Show, m_filters); }

// ---- layout --------------------------------------------------------------------------

bool TMainForm::DoublePanel() const { return !m_panel3->isHidden(); }

// Tag 74 is the save-settings command; its check decides whether splitter sizes and geometry are
// written.
bool TMainForm::SaveSettingsChecked() const { return Command(74)->isChecked(); }

// The first status panel is one pixel wider than the tree of the lower visible panel: a tree 200
// pixels wide gives a 201-pixel panel.
void TMainForm::UpdateStatusPanelWidth() {
  const int treeWidth = DoublePanel() ? m_t1->width() : m_t->width();
  m_statusPanel0->setFixedWidth(std::max(treeWidth + 1, 1));
}

void TMainForm::ApplyDoublePanel() {
  // A hidden status bar is shown while the panel is laid out and hidden again at the end, so its
  // visibility is left as it was.
  const bool statusHidden = statusBar()->isHidden();
  if (statusHidden)
    statusBar()->setVisible(true);
  const bool wasHidden = m_panel3->isHidden();
  m_panel3->show();
  if (wasHidden) {
    // Heights below a few rows (the first-run value, or one kept while hidden) split evenly.
    const int height = m_splitter4->height();
    // A stored height is kept only if it leaves at least kMinPanelHeight above and below;
    // otherwise a 600-pixel splitter gives each part 300.
    const int lower = m_layout.Panel3 >= kMinPanelHeight && m_layout.Panel3 <= height - kMinPanelHeight
                          ? m_layout.Panel3
                          : height / 2;
    m_splitter4->setSizes({height - lower, lower});
  }
  // The second tree gets a start folder only when it has neither a selection nor a current node.
  if (m_t1->Selection().isEmpty() && !m_t1->currentItem()) {
    const QString dir = folderExists(m_layout.Panel2Dir) ? m_layout.Panel2Dir : settings::DefaultDriveFolder();
    SelectStartFolder(m_t1, dir);
  }
  if (statusHidden)
    statusBar()->setVisible(false);
  Command(15)->setChecked(true);
  if (SaveSettingsChecked() && isVisible()) { // sizes are real only once laid out
    settings::RegistryBatch batch;
    settings::WriteInteger(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")),
                           QStringLiteral("t1"), true, m_t1->width());
    settings::WriteInteger(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")),
                           QStringLiteral("Panel3"), true, m_panel3->height());
  }
  UpdateStatusPanelWidth();
}

void TMainForm::ApplySinglePanel() {
  m_panel3->hide();
  Command(14)->setChecked(true);
  UpdateStatusPanelWidth();
}

void TMainForm::ApplyMaximizeFileList() {
  // The button's state drives the tag-72 menu check.
  const bool down = Button(QStringLiteral("btnMaximizeFileListView"))->isChecked();
  Command(72)->setChecked(down);
  const int total = m_splitter1->width();
  if (down) {
    // The sizes before maximising are remembered so that releasing the button restores them; while
    // maximised, the explorer takes all but 5 pixels of the window width.
    m_explorerSizesBeforeMaximize = m_splitter1->sizes();
    const int width = this->width() - 5;
    m_splitter1->setSizes({width, std::max(total - width, 0)});
  } else if (m_explorerSizesBeforeMaximize.size() == 2) {
    m_splitter1->setSizes(m_explorerSizesBeforeMaximize); // back to where the user had it
  } else {
    // With no remembered sizes, the explorer ends 5 pixels right of m_toolButton8's tool bar
    // widget, or at 361 when the tool bar has no widget for it.
    const QWidget *sep = m_toolBar->widgetForAction(m_toolButton8);
    const int width = (sep ? sep->x() : 356) + 5;
    m_splitter1->setSizes({width, std::max(total - width, 0)});
  }
}

void TMainForm::ApplyFullWindow() {
  const bool down = Button(QStringLiteral("btnFullWindow"))->isChecked();
  m_panel1->setVisible(!down);
  Command(73)->setChecked(down);
  // Events are processed so that the space freed by the hidden panel reaches the MDI area before
  // the windows are arranged.
  QCoreApplication::processEvents();
  TileOrCascade();
}

void TMainForm::TileOrCascade() {
  QMdiSubWindow *active = m_mdi->activeSubWindow();
  // Nothing is arranged without an active normal window, so a maximised or minimised active window
  // keeps its state.
  if (m_mdi->subWindowList().isEmpty() || !active || active->isMaximized() || active->isMinimized())
    return;
  // The last arrangement chosen decides between tiling and cascading.
  if (m_lastArrangeTile)
    TileSubWindows();
  else
    m_mdi->cascadeSubWindows();
}

void TMainForm::TileSubWindows() {
  QList<QMdiSubWindow *> windows;
  // Only visible, non-minimised windows get a tile.
  for (QMdiSubWindow *w : m_mdi->subWindowList())
    if (w->isVisible() && !w->isMinimized())
      windows << w;
  // The viewport without scroll bars: tiled windows fit, so none will show.
  const QList<QRect> rects = TileRects(int(windows.size()), m_mdi->contentsRect().translated(-m_mdi->contentsRect().topLeft()));
  for (int i = 0; i < windows.size(); ++i) {
    // A maximised window is restored first so that it takes its tile as a normal window.
    if (windows[i]->isMaximized())
      windows[i]->showNormal();
    windows[i]->setGeometry(rects[i]);
  }
}

// Style n (1 to 4) checks the nth menu item and button and unchecks the others; both file lists
// switch to that style.
void TMainForm::ArrangeFileListView(int style) {
  m_viewStyle = style;
  static const char *const items[] = {"mnuLargeIcons", "mnuSmallIcons", "mnuListIcons", "mnuDetailsIcons"};
  static const char *const buttons[] = {"btnLargeIcon", "btnSmallIcon", "btnListIcon", "btnDetailsIcon"};
  for (int i = 0; i < 4; ++i) {
    NamedAction(QLatin1String(items[i]))->setChecked(i + 1 == style);
    Button(QLatin1String(buttons[i]))->setChecked(i + 1 == style);
  }
  for (explorer::TFileListView *list : {m_l, m_l1})
    list->SetViewStyle(style);
}

void TMainForm::FormShow() {
  if (m_layout.Maximized) {
    // Without a window manager a maximise request does nothing: start with the full screen.
    if (const QScreen *screen = this->screen())
      setGeometry(screen->availableGeometry());
    showMaximized();
  } else {
    setGeometry(m_layout.MainFormLeft, m_layout.MainFormTop, m_layout.MainFormWidth, m_layout.MainFormHeight);
    showNormal();
  }
  QCoreApplication::processEvents(); // lay out before sizing the splitters
  // Stored sizes are applied with floors of 100 pixels for the MDI area and 50 for each list: a
  // 1024-wide window with Panel1 at 400 splits 400 and 624.
  m_splitter1->setSizes({m_layout.Panel1, std::max(width() - m_layout.Panel1, 100)});
  m_splitter2->setSizes({m_layout.t, std::max(m_layout.Panel1 - m_layout.t, 50)});
  m_splitter3->setSizes({m_layout.t1, std::max(m_layout.Panel1 - m_layout.t1, 50)});
  const int h = m_splitter4->height();
  // The lower panel keeps its stored height, and the upper one gets the rest, but at least 50
  // pixels.
  m_splitter4->setSizes({std::max(h - m_layout.Panel3, 50), m_layout.Panel3});
  UpdateStatusPanelWidth();
  for (TSystemTreeView *tree : {m_t, m_t1}) // the selected folder in sight once laid out
    if (tree->currentItem())
      tree->scrollToItem(tree->currentItem());
  // startupFinished is emitted only once, from the event loop after the first show rather than
  // from inside FormShow.
  if (!m_startupDone) {
    m_startupDone = true;
    QTimer::singleShot(0, this, [this] { Q_EMIT startupFinished(); });
  }
}

// The file combo box takes the window width less 438 pixels, never below zero: a 1000-pixel window
// gives 562.
void TMainForm::FormResize() {
  if (m_fileComboBox)
    m_fileComboBox->setFixedWidth(std::max(width() - 438, 0));
  // The tray icon shows only while the window is minimised, tray mode is on and a system tray is
  // present.
  if (m_tray)
    m_tray->setVisible(m_settings.MoveIconToSystemTray && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable());
  // Only normal-state geometry is stored, and never while closing; restarting the timer folds a
  // burst of resize and move events into one write.
  if (windowState() == Qt::WindowNoState && isVisible() && SaveSettingsChecked() && !m_closing)
    m_geometryTimer->start();
}

void TMainForm::StoreNormalGeometry() {
  // The state is checked again when the timer fires, because the window may have been maximised in
  // the meantime.
  if (windowState() != Qt::WindowNoState || !SaveSettingsChecked())
    return;
  const QRect g = geometry();
  settings::SaveNormalGeometry(g.top(), g.left(), g.height(), g.width());
}

void TMainForm::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TMainForm::moveEvent(QMoveEvent *event) {
  QMainWindow::moveEvent(event);
  FormResize();
}

void TMainForm::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange)
    return;
  // Minimising in tray mode hides the window on the next turn of the event loop, but only if it is
  // still minimised by then.
  const bool toTray = isMinimized() && m_settings.MoveIconToSystemTray && QSystemTrayIcon::isSystemTrayAvailable();
  if (m_tray)
    m_tray->setVisible(toTray);
  if (toTray)
    QTimer::singleShot(0, this, [this] {
      if (isMinimized())
        hide();
    });
}

// ---- navigation ----------------------------------------------------------------------

void TMainForm::SelectStartFolder(TSystemTreeView *tree, const QString &folder) {
  // Trailing slashes are dropped before the folder is selected, and the selected node is expanded
  // so its subfolders show.
  tree->SetSelection(withoutSlash(folder));
  if (QTreeWidgetItem *node = tree->currentItem())
    node->setExpanded(true);
}

// A file parameter selects the file's folder and previews the file maximised; a folder parameter
// is selected as given.
void TMainForm::OpenParameter(const QString &path) {
  const QFileInfo info(path);
  SelectStartFolder(m_t, info.isFile() ? info.absolutePath() : path);
  if (m_t->currentItem())
    tClick(m_t);
  if (!info.isFile())
    return;
  // A file is previewed, maximised.
  OpenPreview(info.absoluteFilePath());
  if (QMdiSubWindow *window = m_mdi->activeSubWindow())
    window->showMaximized();
}

void TMainForm::ListFolder(TSystemTreeView *tree) {
  m_activeTree = tree;
  const bool right = tree == m_t1;
  explorer::TFileListView *list = right ? m_l1 : m_l;
  m_activeList = list;
  QStackedWidget *stack = right ? m_listStack1 : m_listStack;
  // While the left list shows find results, a left-tree selection returns at once and leaves the
  // results in place.
  if (!right && list->Model()->FindResultsMode()) // the find results stay
    return;
  const QString selection = tree->Selection();
  if (!selection.isEmpty())
    setWindowTitle(QStringLiteral("Tarnwick - ") + selection);
  // m_currentFolder ends in a slash, or is empty for a virtual folder.
  m_currentFolder = folderWithSlash(selection);

  if (selection.isEmpty()) { // a virtual folder: its shell list shows it
    setWindowTitle(QStringLiteral("Tarnwick"));
    TSystemListView *shell = right ? m_sl1 : m_sl;
    shell->Fill(tree->currentItem());
    stack->setCurrentWidget(shell);
    ShowStatus(QString::number(shell->topLevelItemCount()) + QStringLiteral(" object(s)"), QString());
    m_activeList = shell;
    UpdateFolderCommands();
    return;
  }
  stack->setCurrentWidget(list);
  list->SetFindResultsMode(false);
  ShowStatus(QStringLiteral("0 file(s)"), QString());
  // The history always records the left tree's selection as the current folder, even when the
  // right tree moved.
  m_history.FolderSelected(m_previousFolder, m_t->Selection());
  RebuildHistoryMenus();
  m_selectionSize = 0;

  explorer::TFileListModel *model = list->Model();
  // The filter is captured by value, so a later Show change takes effect only through a new
  // listing.
  model->SetAcceptFunction([filter = ShowFilter()](const QString &name) { return filter.Accepts(name, false); });
  model->SortColumn = m_settings.SortColumn;
  model->LastSortColumn = explorer::TFileListModel::kNoPendingSort;
  // The folder goes as bytes both to the list and to that panel's watcher, which follows each
  // listing.
  const QByteArray folder = tree->SelectionBytes();
  list->ListFolder(folder);
  explorer::FolderWatcher *watcher = right ? m_dirNotify2 : m_dirNotify1;
  watcher->SetFolder(folder);
  UpdateFolderCommands();
}

void TMainForm::tClick(TSystemTreeView *tree) {
  m_activeTree = tree;
  const QString selection = tree->Selection();
  m_currentFolder = folderWithSlash(selection);
  setWindowTitle(selection.isEmpty() ? QStringLiteral("Tarnwick") : QStringLiteral("Tarnwick - ") + selection);
  m_activeList = tree == m_t1 ? m_l1 : m_l;
  // A current node with an empty selection is a virtual folder, which the shell list shows.
  if (tree->currentItem() && selection.isEmpty())
    m_activeList = tree == m_t1 ? static_cast<QWidget *>(m_sl1) : m_sl;
  // When the selected folder no longer exists, the trees are updated twice, with pending events
  // processed in between.
  if (!selection.isEmpty() && !QFileInfo::exists(selection)) {
    UpdateTreeView(selection);
    QCoreApplication::processEvents();
    UpdateTreeView(selection);
  }
  UpdateFolderCommands();
}

void TMainForm::btnUpClick() {
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  QTreeWidgetItem *node = tree->currentItem();
  // Neither the first node nor a top-level node has a parent to step up to.
  if (node && !tree->IsFirstNode(node) && node->parent())
    tree->setCurrentItem(node->parent());
  UpdateFolderCommands();
}

void TMainForm::UpdateTreeView(const QString &path) {
  const QString target = withoutSlash(path);
  for (TSystemTreeView *tree : {m_t, m_t1}) {
    // The second tree is skipped while hidden, and only trees that show the given folder are
    // touched.
    if (tree == m_t1 && !DoublePanel())
      continue;
    if (tree->Selection() != target)
      continue;
    if (target.isEmpty()) { // a virtual folder (My Computer, Trash) is read again in place
      if (QTreeWidgetItem *node = tree->currentItem()) {
        tree->RefreshNode(node);
        if (tree == m_activeTree)
          ListFolder(tree);
      }
      continue;
    }
    // An existing folder rebuilds the tree and selects the folder again; a vanished one moves the
    // selection to its parent after re-reading that parent.
    if (folderExists(target)) {
      tree->Rebuild();
      SelectStartFolder(tree, target);
      tree->setFocus();
    } else if (QTreeWidgetItem *node = tree->currentItem()) {
      if (QTreeWidgetItem *parent = node->parent()) {
        tree->RefreshNode(parent);
        tree->setCurrentItem(parent);
      }
    }
  }
}

void TMainForm::BackPopUpMenuClick(int index) {
  // Order matters: BeginBack sets NavigatingBack and pushes the current folder onto Forward. If
  // SetSelection changes the current node, ListFolder's FolderSelected call sees the flag and does
  // not record the move. Only then is the entry removed, and the flag is cleared in case no
  // selection change happened.
  const QString folder = m_history.BeginBack(index, m_t->Selection());
  if (folder.isEmpty())
    return;
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  tree->SetSelection(folder);
  m_history.RemoveBackEntry(folder);
  m_history.NavigatingBack = false;
  RebuildHistoryMenus();
}

void TMainForm::ForwardPopUpMenuClick(int index) {
  // NavigatingForward still lets FolderSelected add the folder left to Back, but keeps it from
  // emptying Forward.
  const QString folder = m_history.BeginForward(index);
  if (folder.isEmpty())
    return;
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  tree->SetSelection(folder);
  m_history.RemoveForwardEntry(folder);
  m_history.NavigatingForward = false;
  RebuildHistoryMenus();
}

void TMainForm::RebuildHistoryMenus() {
  auto fill = [this](QMenu *menu, const QStringList &entries, bool back) {
    menu->clear();
    for (int i = 0; i < entries.size(); ++i)
      menu->addAction(entries[i], this, [this, i, back] {
        if (back)
          BackPopUpMenuClick(i);
        else
          ForwardPopUpMenuClick(i);
      });
  };
  fill(m_backMenu, m_history.Back(), true);
  fill(m_forwardMenu, m_history.Forward(), false);
  UpdateHistoryButtons();
}

void TMainForm::UpdateHistoryButtons() {
  Button(QStringLiteral("btnBack"))->setEnabled(!m_history.Back().isEmpty());
  Button(QStringLiteral("btnForward"))->setEnabled(!m_history.Forward().isEmpty());
}

void TMainForm::UpdateFolderCommands() {
  QTreeWidgetItem *node = m_t->currentItem();
  // Up and Properties need a left-tree node other than the first.
  const bool notFirst = node && !m_t->IsFirstNode(node);
  Button(QStringLiteral("btnUp"))->setEnabled(notFirst);
  setEnabledIfBuilt(Button(QStringLiteral("btnProperties")), notFirst);
  TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
  const QString path = tree->Selection();
  // Cut, Copy and Delete need a path below its mount root: with root "/" the drive part is empty,
  // so "/home" qualifies (5 > 0 + 1) while "/" does not.
  const bool belowDrive = !path.isEmpty() && path.size() > drivePart(path).size() + 1;
  QTreeWidgetItem *selected = tree->currentItem();
  EnableItemCommands(belowDrive && selected && !selected->text(0).isEmpty());
}

void TMainForm::EnableItemCommands(bool enabled) {
  for (const char *name : {"btnCut", "btnCopy", "btnDelete"})
    setEnabledIfBuilt(Button(QLatin1String(name)), enabled);
}

void TMainForm::setEnabledIfBuilt(QAction *action, bool enabled) {
  // An action or button is enabled only when it carries a true built property; a null pointer is
  // ignored.
  if (action)
    action->setEnabled(enabled && action->property("built").toBool());
}

void TMainForm::setEnabledIfBuilt(QToolButton *button, bool enabled) {
  if (button)
    button->setEnabled(enabled && button->property("built").toBool());
}

// ---- closing -------------------------------------------------------------------------

settings::TSaveState TMainForm::CollectSaveState() const {
  settings::TSaveState s;
  settings::TMainLayout &l = s.Layout;
  l = m_layout;
  // Folders are saved with a trailing slash, or empty for a virtual folder.
  l.Panel1Dir = m_t->Selection().isEmpty() ? QString() : folderWithSlash(m_t->Selection());
  l.Panel2Dir = m_t1->Selection().isEmpty() ? QString() : folderWithSlash(m_t1->Selection());
  l.DoublePanel = DoublePanel();
  l.FileIcon = m_viewStyle;
  l.ShowMainToolBar = Command(11)->isChecked();
  l.ShowStatusBar = Command(12)->isChecked();
  l.ShowDocumentToolBar = Command(16)->isChecked();
  l.ShowInternetToolBar = Command(17)->isChecked();
  l.ShowImageToolBar = Command(18)->isChecked();
  l.ShowHexToolBar = Command(19)->isChecked();
  l.ShowSourceCodeToolBar = Command(20)->isChecked();
  for (const PreviewSwitch &sw : kPreviewSwitches)
    l.Preview.*sw.field = Command(sw.tag)->isChecked();
  l.Maximized = isMaximized();
  // Hidden parts keep their stored sizes rather than the sizes of hidden widgets.
  l.Panel1 = m_panel1->isVisible() ? m_panel1->width() : m_layout.Panel1;
  l.t = m_t->width();
  l.t1 = DoublePanel() ? m_t1->width() : m_layout.t1;
  l.Panel3 = DoublePanel() ? m_panel3->height() : m_layout.Panel3;
  s.SaveSettingsChecked = SaveSettingsChecked();
  // Sort state is taken from the left list only.
  s.SortColumn = m_l->Model()->SortColumn;
  s.LastSortColumn = m_l->Model()->LastSortColumn;
  s.BackFolders = m_history.Back();
  s.PreviewHistory = m_settings.PreviewHistory;
  s.FindHistory = m_findHistory;
  s.ReplaceHistory = m_replaceHistory;
  s.Filters = m_filters;
  return s;
}

void TMainForm::FormClose() {
  // The pending geometry timer is stopped so that it cannot fire after the save; the normal
  // geometry is then stored directly.
  m_geometryTimer->stop();
  settings::SaveSettings(CollectSaveState());
  StoreNormalGeometry();
}

void TMainForm::closeEvent(QCloseEvent *event) {
  // m_closing makes the save happen only once even if close events repeat, and it stops FormResize
  // from restarting the geometry timer.
  if (!m_closing) {
    m_closing = true;
    FormClose();
  }
  if (m_tray)
    m_tray->hide();
  // The close is always accepted, after the tray icon has been hidden.
  event->accept();
}

} // namespace tarnwick::app
