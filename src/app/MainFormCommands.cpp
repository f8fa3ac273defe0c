// The command table of the main window: tool bar, menus, MenuItemClick, enabling rules.

#include "app/MainForm.h"

#include "explorer/AddFilter.h"
#include "explorer/FileListView.h"
#include "explorer/ItemProp.h"
#include "explorer/SystemTreeView.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace tarnwick::app {

using explorer::TSystemListView;
using explorer::TSystemTreeView;

namespace {

// One tool bar button, in the order it appears. The name serves both as the object name and as the
// key in m_buttons. The theme icon is tried first, with the style icon as fallback, and the hint
// is split at '|' by setHint.
struct ButtonDef {
  const char *name;
  const char *themeIcon; // freedesktop icon name
  QStyle::StandardPixmap icon; // when the theme has none
  const char *hint; // "short|long"
  // False leaves the button disabled when the tool bar is built.
  bool built;
  bool checkable;
  // The view style that ArrangeFileListView receives for the four view buttons (1 Large, 2 Small,
  // 3 List, 4 Details); it is 0 for every other button.
  int tag;
  // Adds a tool bar separator right after this button.
  bool separatorAfter;
};

// In tool bar order. Commands whose windows do not exist yet stay disabled.
constexpr ButtonDef kButtons[] = {
    {"btnBack", "go-previous", QStyle::SP_ArrowBack, "Back|Go back to the previous folder.", true, false, 0, false},
    {"btnForward", "go-next", QStyle::SP_ArrowForward, "Next|Go to the next folder.", true, false, 0, false},
    {"btnUp", "go-up", QStyle::SP_FileDialogToParent, "Up|Go one level up.", true, false, 0, true},
    {"btnCut", "edit-cut", QStyle::SP_DialogResetButton, "Cut|Cut the currently selected item(s) and place in clipboard.", true, false, 0, false},
    {"btnCopy", "edit-copy", QStyle::SP_DialogSaveButton, "Copy|Copy the currently selected item(s) and place in clipboard.", true, false, 0, false},
    {"btnPaste", "edit-paste", QStyle::SP_DialogOpenButton, "Paste|Insert any item(s) currently in clipboard into the selected drive/folder.", true, false, 0, false},
    {"btnUndo", "edit-undo", QStyle::SP_ArrowLeft, "Undo|Undo the previously performed action.", true, false, 0, true},
    {"btnDelete", "edit-delete", QStyle::SP_TrashIcon, "Delete|Send the selected item(s) to the recycle bin.", true, false, 0, false},
    {"btnProperties", "document-properties", QStyle::SP_FileDialogInfoView, "Properties|Display the properties of the selected item(s).", true, false, 0, true},
    {"btnLargeIcon", "view-list-icons", QStyle::SP_FileDialogContentsView, "Large Icons|Display items using large icons.", true, true, 1, false},
    {"btnSmallIcon", "view-list-compact", QStyle::SP_FileDialogListView, "Small Icons|Display items using small icons.", true, true, 2, false},
    {"btnListIcon", "view-list-text", QStyle::SP_FileDialogListView, "List|Display items in a list.", true, true, 3, false},
    {"btnDetailsIcon", "view-list-details", QStyle::SP_FileDialogDetailedView, "Details|Display information about each item in the window.", true, true, 4, true},
    {"btnMaximizeFileListView", "view-fullscreen", QStyle::SP_TitleBarMaxButton, "Maximize File List View|Toggle the File Manager window to full screen.", true, true, 0, false},
    {"btnFullWindow", "window-maximize", QStyle::SP_TitleBarNormalButton, "Maximize Preview|Toggle the Preview window to full screen.", true, true, 0, false},
    {"btnPreview", "document-preview", QStyle::SP_DesktopIcon, "Preview ON|Toggle the File previews ON and OFF.", true, true, 0, false},
};

// Splits at the first bar: the tooltip gets the text before it and the status tip the text after
// it. Without a bar, both get the whole text. For example, "Up|Go one level up." gives the tooltip
// "Up" and the status tip "Go one level up.".
void setHint(QWidget *w, const QString &hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  w->setToolTip(bar < 0 ? hint : hint.left(bar));
  w->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

} // namespace

// Unbuilt commands are stored too, so a non-null result may be a disabled action. MenuItemClick
// checks the "built" property before acting.
QAction *TMainForm::Command(int tag) const {
  const auto it = m_commands.find(tag);
  return it == m_commands.end() ? nullptr : it->second;
}

// Finds every action addCommand made, tag 0 ones included, and also the File > New submenu action.
QAction *TMainForm::NamedAction(const QString &name) const {
  const auto it = m_named.find(name);
  return it == m_named.end() ? nullptr : it->second;
}

// Returns null for a name not in kButtons. The callers in this file dereference the result at
// once, so the names they pass must match the table exactly.
QToolButton *TMainForm::Button(const QString &name) const {
  const auto it = m_buttons.find(name);
  return it == m_buttons.end() ? nullptr : it->second;
}

// Builds the buttons from kButtons, then turns Back and Forward into history drop-downs, wires the
// clicks and appends the history combo box. InitPreviewDispatch runs last, once all of these
// exist.
void TMainForm::BuildToolBar() {
  m_toolBar = addToolBar(QStringLiteral("ToolBar1"));
  m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
  m_toolBar->setMovable(false);
  m_toolBar->setIconSize(QSize(16, 16));
  // Compact, so that the buttons end before x = 438, where the history box starts.
  m_toolBar->layout()->setSpacing(0);
  // Together with spacing 0 and the 25-pixel buttons, zero margins keep the buttons packed
  // tightly.
  m_toolBar->layout()->setContentsMargins(0, 0, 0, 0);
  m_backMenu = new QMenu(this);
  m_backMenu->setObjectName(QStringLiteral("BackPopupMenu"));
  m_forwardMenu = new QMenu(this);
  m_forwardMenu->setObjectName(QStringLiteral("ForwardPopupMenu"));
  for (const ButtonDef &d : kButtons) {
    auto *b = new QToolButton(m_toolBar);
    b->setObjectName(QLatin1String(d.name));
    // QIcon::fromTheme returns the style's standard icon when the theme has no icon of that name.
    b->setIcon(QIcon::fromTheme(QLatin1String(d.themeIcon), style()->standardIcon(d.icon)));
    b->setAutoRaise(true);
    b->setFixedWidth(25);
    b->setCheckable(d.checkable);
    b->setProperty("built", d.built);
    b->setProperty("Tag", d.tag);
    setHint(b, QLatin1String(d.hint));
    m_toolBar->addWidget(b);
    m_buttons[QLatin1String(d.name)] = b;
    if (!d.built)
      b->setEnabled(false);
    if (d.separatorAfter) {
      QAction *sep = m_toolBar->addSeparator();
      // Of the separators, only the one after btnDetailsIcon is kept, in m_toolButton8.
      if (QLatin1String(d.name) == QLatin1String("btnDetailsIcon"))
        m_toolButton8 = sep;
    }
  }
  // Back and Forward become split buttons: the arrow opens the history menu and the body sends a
  // click. They are 31 pixels wide instead of 25 to make room for the arrow, and they start
  // disabled.
  QToolButton *back = Button(QStringLiteral("btnBack"));
  back->setMenu(m_backMenu);
  back->setPopupMode(QToolButton::MenuButtonPopup);
  back->setFixedWidth(31);
  back->setEnabled(false);
  QToolButton *forward = Button(QStringLiteral("btnForward"));
  forward->setMenu(m_forwardMenu);
  forward->setPopupMode(QToolButton::MenuButtonPopup);
  forward->setFixedWidth(31);
  forward->setEnabled(false);
  Button(QStringLiteral("btnListIcon"))->setChecked(true);
  // The body of a drop-down button follows its newest entry, as its menu command does.
  connect(back, &QToolButton::clicked, this, [this] { BackPopUpMenuClick(0); });
  connect(forward, &QToolButton::clicked, this, [this] { ForwardPopUpMenuClick(0); });

  connect(Button(QStringLiteral("btnUp")), &QToolButton::clicked, this, [this] { btnUpClick(); });
  connect(Button(QStringLiteral("btnProperties")), &QToolButton::clicked, this, [this] { btnPropertiesClick(); });
  // Each view button passes its stored Tag to ArrangeFileListView. The View menu's style actions
  // use the same numbers 1 to 4.
  for (const char *name : {"btnLargeIcon", "btnSmallIcon", "btnListIcon", "btnDetailsIcon"}) {
    QToolButton *b = Button(QLatin1String(name));
    connect(b, &QToolButton::clicked, this, [this, b] { ArrangeFileListView(b->property("Tag").toInt()); });
  }
  connect(Button(QStringLiteral("btnMaximizeFileListView")), &QToolButton::clicked, this,
          [this] { ApplyMaximizeFileList(); });
  connect(Button(QStringLiteral("btnFullWindow")), &QToolButton::clicked, this, [this] { ApplyFullWindow(); });
  connect(Button(QStringLiteral("btnPreview")), &QToolButton::clicked, this, [this] {
    // The button's own click toggles its state; the command sets it from the image.
    QToolButton *b = Button(QStringLiteral("btnPreview"));
    b->setChecked(!b->isChecked());
    // m_inMenuTrigger is false here, so MenuItemClick also flips the checkable No Preview action,
    // which keeps the menu and the button in step.
    MenuItemClick(60);
  });

  // Added after the buttons, so it sits to their right. It shows at most 25 entries when opened
  // and cannot be typed into.
  m_fileComboBox = new QComboBox(m_toolBar);
  m_fileComboBox->setObjectName(QStringLiteral("FileComboBox"));
  m_fileComboBox->setMaxVisibleItems(25);
  m_fileComboBox->setEditable(false);
  m_toolBar->addWidget(m_fileComboBox);
  InitPreviewDispatch();
}

// Adds a menu action, registers it by name and stores the tag as its data. A built action with a
// positive tag gets its triggered signal routed to MenuItemClick. An unbuilt one with a positive
// tag is registered but stays disabled. An action with tag 0 is reached by name only, and the
// caller connects its handler.
QAction *TMainForm::addCommand(QMenu *menu, int tag, const char *name, const QString &caption, const QKeySequence &key,
                               bool built, bool checkable) {
  QAction *a = menu->addAction(caption);
  a->setObjectName(QLatin1String(name));
  a->setShortcut(key);
  a->setCheckable(checkable);
  a->setData(tag);
  a->setProperty("built", built);
  a->setEnabled(built);
  m_named[QLatin1String(name)] = a;
  // operator[] lets a built command replace an earlier entry for the same tag, while emplace below
  // keeps whatever is already stored.
  if (tag > 0 && built) {
    m_commands[tag] = a;
    connect(a, &QAction::triggered, this, [this, tag] {
      m_inMenuTrigger = true; // the action has toggled its own check
      MenuItemClick(tag);
      m_inMenuTrigger = false;
    });
  } else if (tag > 0) {
    m_commands.emplace(tag, a);
  }
  return a;
}

void TMainForm::BuildMenus() {
  QMenuBar *bar = menuBar();
  auto menu = [bar](const char *name, const QString &caption) {
    QMenu *m = bar->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    return m;
  };
  const QKeySequence none;
  auto key = [](const char *k) { return QKeySequence(QLatin1String(k)); };

  // File
  QMenu *file = menu("mnuFile", QStringLiteral("&File"));
  QMenu *fileNew = file->addMenu(QStringLiteral("&New"));
  fileNew->setObjectName(QStringLiteral("mnuFileNew"));
  // The submenu's own action is registered by name so that UpdateMenuItems can enable it. It is
  // marked built here because it does not pass through addCommand.
  m_named[QStringLiteral("mnuFileNew")] = fileNew->menuAction();
  fileNew->menuAction()->setProperty("built", true);
  addCommand(fileNew, 311, "mnuFileNew_File", QStringLiteral("F&ile"), key("Shift+F1"), true);
  addCommand(fileNew, 312, "mnuFileNew_Folder", QStringLiteral("&Folder     "), key("Shift+F2"), true);
  file->addSeparator();
  addCommand(file, 32, "mnuFileDelete", QStringLiteral("&Delete"), none, true);
  addCommand(file, 33, "mnuFileRename", QStringLiteral("Rena&me"), none, true);
  addCommand(file, 34, "mnuFileProperties", QStringLiteral("P&roperties"), none, true);
  addCommand(file, 35, "mnuFileCreateShortcut", QStringLiteral("Create &Shortcut"), none, true);
  file->addSeparator();
  addCommand(file, 61, "mnuFileClose", QStringLiteral("&Close"), key("F11"), true);
  addCommand(file, 62, "mnuFileCloseAll", QStringLiteral("Close &All"), key("F12"), true);
  file->addSeparator();
  addCommand(file, 36, "mnuRunDOS", QStringLiteral("&Run Terminal"), key("Ctrl+R"), true);
  file->addSeparator();
  addCommand(file, 38, "mnuApplicationExit", QStringLiteral("E&xit"), key("Alt+X"), true);

  // Edit
  QMenu *edit = menu("mnuEdit", QStringLiteral("&Edit"));
  // The caption comes from UndoCaption for the "nothing to undo" state, and no shortcut is set on
  // the action.
  addCommand(edit, 21, "mnuUndo", explorer::UndoCaption(explorer::ukNothing), none, true); // Ctrl+Z: the panels' key rules
  edit->addSeparator();
  addCommand(edit, 27, "mnuCut", QStringLiteral("Cu&t"), key("Ctrl+X"), true);
  addCommand(edit, 22, "mnuCopy", QStringLiteral("&Copy"), key("Ctrl+C"), true);
  addCommand(edit, 23, "mnuPaste", QStringLiteral("&Paste"), key("Ctrl+V"), true);
  addCommand(edit, 26, "mnuPasteShortcut", QStringLiteral("Paste &Shortcut"), none, true);
  // Tag 0 keeps this action out of MenuItemClick; it can only be reached through NamedAction.
  addCommand(edit, 0, "CopyPathasText1", QStringLiteral("Copy Path as Text"), none, true);
  edit->addSeparator();
  addCommand(edit, 24, "mnuSelectAll", QStringLiteral("Select &All"), key("Ctrl+A"), true);
  addCommand(edit, 25, "mnuInvertSelection", QStringLiteral("&Invert Selection"), key("Ctrl+I"), true);

  // View
  QMenu *view = menu("mnuView", QStringLiteral("&View"));
  addCommand(view, 11, "mnuShowToolbar", QStringLiteral("Main &Toolbar"), none, true, true);
  addCommand(view, 12, "mnuShowStatusbar", QStringLiteral("Status &Bar"), none, true, true);
  QMenu *toolbars = view->addMenu(QStringLiteral("Tool&bars"));
  addCommand(toolbars, 16, "mnuDocToolbar", QStringLiteral("&Document"), none, true, true);
  addCommand(toolbars, 17, "mnuInternetToolbar", QStringLiteral("I&nternet"), none, true, true);
  addCommand(toolbars, 18, "mnuImageToolbar", QStringLiteral("I&mage"), none, true, true);
  addCommand(toolbars, 19, "mnuHexToolbar", QStringLiteral("&Hex "), none, true, true);
  addCommand(toolbars, 20, "mnuSourceCodeToolbar", QStringLiteral("&Source Code"), none, true, true);
  view->addSeparator();
  // A QActionGroup is exclusive by default, so only one of Single and Double Panel is checked.
  // Tags 14 and 15 are excluded from the automatic toggle in MenuItemClick.
  auto *panels = new QActionGroup(this);
  panels->addAction(addCommand(view, 14, "mnuSinglePanel", QStringLiteral("&Single Panel"), key("Ctrl+1"), true, true));
  panels->addAction(
      addCommand(view, 15, "mnuDoublePanel", QStringLiteral("&Double Panel         "), key("Ctrl+2"), true, true));
  view->addSeparator();
  m_viewGroup = new QActionGroup(this);
  // The view styles get tag 0, so they bypass MenuItemClick and call ArrangeFileListView directly.
  // The exclusive group keeps one of them checked.
  const std::pair<const char *, const char *> styles[] = {{"mnuLargeIcons", "Lar&ge Icons"},
                                                          {"mnuSmallIcons", "S&mall Icons"},
                                                          {"mnuListIcons", "&List"},
                                                          {"mnuDetailsIcons", "&Details"}};
  for (int i = 0; i < 4; ++i) {
    QAction *a = addCommand(view, 0, styles[i].first, QLatin1String(styles[i].second), none, true, true);
    // Replaces the 0 that addCommand stored with the style number, e.g. 4 for Details.
    a->setData(i + 1);
    m_viewGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, i] { ArrangeFileListView(i + 1); });
  }
  QMenu *arrange = view->addMenu(QStringLiteral("Arrange &Icons"));
  const std::pair<const char *, const char *> orders[] = {{"mnuArrangeIcons_byName", "by &Name"},
                                                          {"mnuArrangeIcons_byType", "by &Type"},
                                                          {"mnuArrangeIcons_bySize", "by &Size"},
                                                          {"mnuArrangeIcons_byDate", "by &Date"}};
  // ArrangeIcon receives 1 for name, 2 for type, 3 for size and 4 for date. These actions are
  // neither grouped nor checkable.
  for (int i = 0; i < 4; ++i) {
    QAction *a = addCommand(arrange, 0, orders[i].first, QLatin1String(orders[i].second), none, true);
    a->setData(i + 1);
    connect(a, &QAction::triggered, this, [this, i] { ArrangeIcon(i + 1); });
  }
  view->addSeparator();
  // Tags 72 and 73 do not toggle their own check in MenuItemClick. Instead, the case flips the
  // matching tool bar button and applies the change from that button.
  addCommand(view, 72, "mnuMaximizeFileList", QStringLiteral("Maximize File &List"), key("F8"), true, true);
  addCommand(view, 73, "mnuMaximizePreview", QStringLiteral("Maximize &Preview"), key("F9"), true, true);
  view->addSeparator();
  addCommand(view, 13, "mnuRefresh", QStringLiteral("&Refresh"), key("F5"), true);

  // Show
  QMenu *show = menu("mnuShow", QStringLiteral("&Show"));
  // Each tag is passed to mnuAllFilesClick rather than to MenuItemClick. Source Code uses 871,
  // which places it between 88 and 89 without renumbering.
  const std::tuple<const char *, const char *, int> showItems[] = {
      {"mnuAllFiles", "&All Files", 80},       {"mnuCustom", "Custom...", 81},
      {"mnuStarDotStar", "*.*", 82},           {"mnuShowHex", "Hex", 83},
      {"mnuShowZIP", "Archive", 84},           {"mnuShowImage", "Image", 85},
      {"mnuShowInternet", "Internet", 86},     {"mnuShowDocument", "Document", 87},
      {"mnuShowMultimedia", "Multimedia      ", 88}, {"mnuShowSourceCode", "Source Code", 871},
      {"mnuShowSpreadsheet", "Spreadsheet    ", 89},
  };
  for (const auto &[name, caption, tag] : showItems) {
    // Every entry except Custom... (81) is checkable. Tag 0 keeps them out of m_commands, and the
    // real tag goes into the data below.
    QAction *a = addCommand(show, 0, name, QLatin1String(caption), none, true, tag != 81);
    a->setData(tag);
    // The init-capture copies the value, because a structured binding cannot be captured directly
    // before C++20.
    connect(a, &QAction::triggered, this, [this, tag = tag] { mnuAllFilesClick(tag); });
    if (tag == 82)
      show->addSeparator();
  }

  // Go
  QMenu *go = menu("mnuGo", QStringLiteral("&Go"));
  addCommand(go, 42, "mnuBack", QStringLiteral("&Back"), key("F2"), true);
  addCommand(go, 43, "mnuForward", QStringLiteral("&Forward"), key("F3"), true);
  addCommand(go, 44, "mnuGoUpOneLevel", QStringLiteral("Go &Up"), key("F4"), true);
  addCommand(go, 41, "GoTo1", QStringLiteral("&Go to..."), none, true);
  go->addSeparator();
  addCommand(go, 45, "mnuFullExpand", QStringLiteral("Full &Expand"), key("F6"), true);
  addCommand(go, 46, "mnuFullCollapse", QStringLiteral("Full &Collapse     "), key("F7"), true);

  // Tools
  QMenu *tools = menu("mnuTools", QStringLiteral("&Tools"));
  // Null entries mark separators. Every tool here is added unbuilt, so it stays disabled until
  // BuildToolCommand enables and connects it by name.
  const std::tuple<const char *, const char *, const char *> toolItems[] = {
      {"mnuFindFiles", "&Find Files     ", "Alt+F"},
      {"SearchText1", "&Search Text", "Alt+S"},
      {"mnuReplaceText", "&Replace Text", "Alt+R"},
      {"CompareText1", "&Compare Text", "Alt+C"},
      {nullptr, nullptr, nullptr},
      {"mnuSplitFile", "Split Fil&e", "Alt+E"},
      {"DiskCopy1", "Dis&k Copy", "Alt+Q"},
      {"mnuEncryptDecrypt", "Encr&ypt/Decrypt", "Alt+Y"},
      {nullptr, nullptr, nullptr},
      {"mnuDirectorySize", "Directory Si&ze", "Alt+Z"},
      {"mnuDirectoryPrinter", "&Directory Printer", "Alt+D"},
      {"DirectoryCompare1", "D&irectory Compare", "Alt+J"},
      {"mnuSetFileAttributes", "Set &Properties", "Alt+P"},
      {"mnuBatchRename", "&Batch Rename", "Alt+B"},
      {nullptr, nullptr, nullptr},
      {"mnuSlideShow", "Slide Sho&w", "Alt+W"},
      {"mnuThumbView", "Thumb&view", "Alt+V"},
      {nullptr, nullptr, nullptr},
      {"mnuColorManipulation", "Web Co&lor", "Alt+L"},
      {"mnuScreenRuler", "Screen R&uler", "Alt+U"},
  };
  for (const auto &[name, caption, shortcut] : toolItems) {
    if (!name)
      tools->addSeparator();
    else
      addCommand(tools, 0, name, QLatin1String(caption), key(shortcut), false);
  }
  QMenu *capture = tools->addMenu(QStringLiteral("Screen &Capture"));
  addCommand(capture, 0, "Window2", QStringLiteral("Wi&ndow"), key("Alt+N"), false);
  addCommand(capture, 0, "Desktop1", QStringLiteral("Deskt&op"), key("Alt+O"), false);
  addCommand(tools, 0, "Calendar1", QStringLiteral("Calendar"), key("Alt+G"), false);
  addCommand(tools, 0, "Calculator2", QStringLiteral("Calculator"), key("Alt+A"), false);
  addCommand(tools, 0, "ASCIIList1", QStringLiteral("Ascii List"), none, false);
  addCommand(tools, 0, "mnuSystemInformation", QStringLiteral("System Information      "), none, false);

  // Archive
  QMenu *archive = menu("mnuArchive", QStringLiteral("&Archive"));
  // Added unbuilt; InitArchive later enables it and attaches the handler through BuildToolCommand.
  addCommand(archive, 0, "mnuArchiveManager", QStringLiteral("&Manager"), key("Alt+M"), false);
  addCommand(archive, 0, "mnuArchiveConverter", QStringLiteral("&Converter"), key("Alt+T"), false);
  addCommand(archive, 0, "mnuArchiveFindFiles", QStringLiteral("&Find Files"), key("Alt+I"), false);
  addCommand(archive, 0, "mnuArchiveSearchText", QStringLiteral("&Search Text       "), key("Alt+K"), false);

  // Preview
  QMenu *preview = menu("mnuPreview", QStringLiteral("&Preview"));
  // No Preview is routed to TogglePreview through MenuItemClick.
  addCommand(preview, 60, "mnuNoPreview", QStringLiteral("&No Preview"), key("F10"), true, true);
  preview->addSeparator();
  const std::tuple<int, const char *, const char *> switches[] = {
      {601, "mnuHex", " Hex"},         {602, "mnuZip", " Archive"},          {603, "mnuImage", " Image"},
      {604, "mnuInternet", " Internet"}, {605, "mnuDocument", " Document"},  {606, "mnuMultimedia", " Multimedia"},
      {607, "mnuSpreadsheet", " Spreadsheet"}, {608, "mnuSourceCode", " Source Code"},
  };
  // Tags 601 to 608 reach MenuItemClick, but only their checked state changes; their cases do
  // nothing else.
  for (const auto &[tag, name, caption] : switches)
    addCommand(preview, tag, name, QLatin1String(caption), none, true, true);
  preview->addSeparator();
  // MenuItemClick copies this check into m_multipleInstances, which decides whether opening an
  // archive closes the other archive windows.
  addCommand(preview, 65, "mnuMultipleInstances", QStringLiteral("Multiple &Instances"), none, true, true);
  connect(addCommand(preview, 0, "mnuHexWindow", QStringLiteral("New &Hex Window"), key("Alt+H"), true), &QAction::triggered, this,
          [this] { mnuHexWindowClick(); });

  // Options
  QMenu *options = menu("mnuOptions", QStringLiteral("&Options"));
  addCommand(options, 0, "Configuration1", QStringLiteral("&Configuration..."), none, false);
  // UseFilterLists runs after the dialog closes, whatever button closed it.
  connect(addCommand(options, 0, "AddFilters1", QStringLiteral("&Filters..."), none, true), &QAction::triggered, this,
          [this] {
            explorer::TAddFilterForm dialog(m_filters, this);
            dialog.exec();
            UseFilterLists();
          });
  connect(addCommand(options, 0, "CleanPreviewHistory1", QStringLiteral("Clean &History"), none, true), &QAction::triggered,
          this, [this] { CleanPreviewHistory1Click(); });
  options->addSeparator();
  // Starts checked. The check itself is the setting, since case 74 does nothing.
  addCommand(options, 74, "mnuSaveSettings", QStringLiteral("&Save Settings"), none, true, true)->setChecked(true);

  // Window
  QMenu *window = menu("mnuWindow", QStringLiteral("&Window"));
  addCommand(window, 1, "mnuWindowCascade", QStringLiteral("&Cascade"), none, true);
  addCommand(window, 2, "mnuWindowTile", QStringLiteral("&Tile"), none, true);
  addCommand(window, 3, "mnuWindowArrange", QStringLiteral("&Arrange Icons"), none, true);
  addCommand(window, 63, "mnuWindowMinimize", QStringLiteral("&Minimize All"), none, true);
  addCommand(window, 64, "mnuWindowRestore", QStringLiteral("&Restore All"), none, true);

  // Help
  QMenu *help = menu("mnuHelp", QStringLiteral("&Help"));
  // The help commands have tags but are unbuilt, so they are stored with emplace and MenuItemClick
  // ignores them.
  addCommand(help, 51, "mnuHelpIndex", QStringLiteral("&Index"), key("F1"), false);
  addCommand(help, 52, "mnuOnlineHelp", QStringLiteral("&Online Help"), none, false);
  addCommand(help, 53, "mnuTechSupport", QStringLiteral("&Tech Support"), none, false);
  addCommand(help, 54, "mnuHomePage", QStringLiteral("Home &Page"), none, false);
  help->addSeparator();
  addCommand(help, 58, "mnuAbout", QStringLiteral("&About"), none, false);

  // Menu states are recomputed just before each of these menus opens. Show, Archive, Options and
  // Help are not refreshed.
  for (QMenu *m : {file, edit, view, go, tools, preview, window})
    connect(m, &QMenu::aboutToShow, this, &TMainForm::UpdateMenuItems);
  InitFileOps(); // File operations
  InitToolCommands();
}

// Enables an action made by addCommand and connects the handler to it. An unknown name returns
// null and changes nothing. The action is not added to m_commands, so it is reached only through
// its own signal. Calling this twice for one name connects two handlers.
QAction *TMainForm::BuildToolCommand(const char *name, std::function<void()> handler) {
  QAction *a = NamedAction(QLatin1String(name));
  if (!a)
    return nullptr;
  a->setProperty("built", true);
  a->setEnabled(true);
  connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
  return a;
}

// Each area hook finds its actions by name, so this must run after every addCommand call in
// BuildMenus.
void TMainForm::InitToolCommands() {
  // Area hooks (one call each):
  InitImage();
  InitSearch();
  InitDocument();
  InitEncrypt();
  InitArchive();
}

// Derives menu states mostly from the tool bar buttons, so those buttons must already be current
// when a menu opens.
void TMainForm::UpdateMenuItems() {
  const bool up = Button(QStringLiteral("btnUp"))->isEnabled();
  const bool copy = Button(QStringLiteral("btnCopy"))->isEnabled();
  // Find results from m_l's model turn off the commands that create items in a folder: New, Create
  // Shortcut, Paste and Paste Shortcut.
  const bool findResults = m_l->Model()->FindResultsMode();
  const bool previews = !m_mdi->subWindowList().isEmpty();
  // Handles both list view kinds. Any other active widget counts as having no selection. The
  // lambda is evaluated again at each use.
  auto listHasSelection = [this] {
    if (auto *list = qobject_cast<explorer::TFileListView *>(m_activeList))
      return list->SelectedCount() > 0;
    if (auto *shell = qobject_cast<TSystemListView *>(m_activeList))
      return !shell->selectedItems().isEmpty();
    return false;
  };
  // setEnabledIfBuilt is used throughout, so a computed true does not enable an unbuilt action.
  setEnabledIfBuilt(NamedAction(QStringLiteral("mnuFileNew")), up && !findResults);
  for (const char *name : {"mnuFileDelete", "mnuFileRename", "mnuCopy"})
    setEnabledIfBuilt(NamedAction(QLatin1String(name)), copy);
  for (const char *name : {"mnuFileProperties", "mnuGoUpOneLevel", "mnuDirectoryPrinter"})
    setEnabledIfBuilt(NamedAction(QLatin1String(name)), up);
  setEnabledIfBuilt(NamedAction(QStringLiteral("mnuFileCreateShortcut")), copy && !findResults);
  setEnabledIfBuilt(NamedAction(QStringLiteral("mnuUndo")), Button(QStringLiteral("btnUndo"))->isEnabled());
  setEnabledIfBuilt(NamedAction(QStringLiteral("mnuCut")), Button(QStringLiteral("btnCut"))->isEnabled());
  const bool paste = Button(QStringLiteral("btnPaste"))->isEnabled() && !findResults;
  setEnabledIfBuilt(NamedAction(QStringLiteral("mnuPaste")), paste);
  setEnabledIfBuilt(NamedAction(QStringLiteral("mnuPasteShortcut")), paste);
  QTreeWidgetItem *node = m_t->currentItem();
  // Refresh needs a current tree node that is not the first node.
  setEnabledIfBuilt(Command(13), node && !m_t->IsFirstNode(node));
  setEnabledIfBuilt(Command(42), Button(QStringLiteral("btnBack"))->isEnabled());
  setEnabledIfBuilt(Command(43), Button(QStringLiteral("btnForward"))->isEnabled());
  // These tools need a selection in the active list. They are added unbuilt, so they stay disabled
  // until BuildToolCommand marks them built.
  for (const char *name : {"mnuBatchRename", "mnuSplitFile", "mnuEncryptDecrypt", "mnuSetFileAttributes"})
    setEnabledIfBuilt(NamedAction(QLatin1String(name)), listHasSelection());
  setEnabledIfBuilt(NamedAction(QStringLiteral("mnuHexWindow")), previews || listHasSelection());
  // The window commands and Close/Close All need at least one MDI subwindow.
  for (int tag : {61, 62, 63, 64, 1, 2, 3})
    setEnabledIfBuilt(Command(tag), previews);
}

// Runs the command for a tag, whether it comes from a menu, a shortcut or code.
void TMainForm::MenuItemClick(int tag) {
  QAction *a = Command(tag);
  // Unknown and unbuilt tags do nothing, so the help tags have no effect even when called from
  // code.
  if (!a || !a->property("built").toBool())
    return;
  // Toggle commands toggle their check when run from code, as a menu click does.
  const bool ownLogic = tag == 14 || tag == 15 || tag == 72 || tag == 73;
  // For example, calling MenuItemClick(11) from code flips the Main Toolbar check first, and case
  // 11 then shows or hides the tool bar to match it. Tags 14 and 15 are left alone because of the
  // exclusive group, and 72 and 73 because they follow their tool bar buttons.
  if (a->isCheckable() && !m_inMenuTrigger && !ownLogic)
    a->setChecked(!a->isChecked());
  switch (tag) {
  case 1:
    m_mdi->cascadeSubWindows();
    // Records whether the last arrangement was a tile or a cascade.
    m_lastArrangeTile = false;
    break;
  case 2:
    TileSubWindows();
    m_lastArrangeTile = true;
    break;
  case 3: { // arrange the icons of minimised windows along the bottom
    // Minimised windows are placed left to right along the bottom edge of the viewport, with x
    // advancing by each width; two 160-pixel icons land at x 0 and 160. Windows that are not
    // minimised do not move.
    int x = 0;
    for (QMdiSubWindow *w : m_mdi->subWindowList())
      if (w->isMinimized()) {
        w->move(x, m_mdi->viewport()->height() - w->height());
        x += w->width();
      }
    break;
  }
  case 11:
    m_toolBar->setVisible(a->isChecked());
    break;
  case 12:
    statusBar()->setVisible(a->isChecked());
    break;
  case 13:
    // Reloads the folder selected in the active tree, or in m_t when there is no active tree.
    UpdateTreeView((m_activeTree ? m_activeTree : m_t)->Selection());
    break;
  case 14:
    ApplySinglePanel();
    break;
  case 15:
    ApplyDoublePanel();
    break;
  case 24:
  case 25:
    // Both tags share one handler, which is told which one was chosen.
    SelectAllOrInvert(tag);
    break;
  // File operations
  case 21:
    UndoClick();
    break;
  case 22:
    CopyClick();
    break;
  case 23:
    PasteClick();
    break;
  case 26:
    PasteShortcutClick();
    break;
  case 27:
    CutClick();
    break;
  case 311:
    NewFileClick();
    break;
  case 312:
    NewFolderClick();
    break;
  case 32:
    DeleteClick();
    break;
  case 33:
    RenameClick();
    break;
  case 35:
    CreateShortcutClick();
    break;
  case 34:
    btnPropertiesClick();
    break;
  case 36:
    RunTerminal();
    break;
  case 38:
    close();
    break;
  case 41:
    GoToFolder();
    break;
  case 42:
    BackPopUpMenuClick(0);
    break;
  case 43:
    ForwardPopUpMenuClick(0);
    break;
  case 44: {
    TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
    QTreeWidgetItem *node = tree->currentItem();
    // Nothing moves at the first node or at a top-level node without a parent.
    if (node && !tree->IsFirstNode(node) && node->parent())
      tree->setCurrentItem(node->parent());
    QTreeWidgetItem *now = tree->currentItem();
    // btnUp is recomputed from the node now current, so reaching the top disables it.
    Button(QStringLiteral("btnUp"))->setEnabled(now && !tree->IsFirstNode(now));
    break;
  }
  // Expands or collapses the whole branch under the current node, showing a wait cursor meanwhile.
  // Nothing happens without a current node.
  case 45:
  case 46: {
    TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
    if (QTreeWidgetItem *node = tree->currentItem()) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      if (tag == 45)
        tree->FullExpand(node);
      else
        tree->FullCollapse(node);
      QApplication::restoreOverrideCursor();
    }
    break;
  }
  case 60:
    TogglePreview();
    break;
  case 61:
    // Close acts on the active subwindow only.
    if (QMdiSubWindow *w = m_mdi->activeSubWindow())
      w->close();
    break;
  case 62: {
    // Windows are closed newest first, since subWindowList defaults to creation order.
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      (*it)->close();
    // Unchecking the button and reapplying keeps the preview area from staying maximised with no
    // windows left.
    Button(QStringLiteral("btnFullWindow"))->setChecked(false);
    ApplyFullWindow();
    break;
  }
  case 63: {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Minimises windows newest first.
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      (*it)->showMinimized();
    QApplication::restoreOverrideCursor();
    break;
  }
  case 64: {
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList();
    // An empty list returns before the wait cursor is set.
    if (windows.isEmpty())
      break;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QMdiSubWindow *w : windows)
      w->showNormal();
    // Lets the restores take effect before the most recently created window is maximised.
    QCoreApplication::processEvents();
    windows.last()->showMaximized();
    QApplication::restoreOverrideCursor();
    break;
  }
  case 65:
    // OpenArchiveWindow reads this flag to decide whether other archive windows stay open.
    m_multipleInstances = a->isChecked();
    break;
  case 72: {
    // Works like a click on the tool bar button: the button's check is flipped, then the change is
    // applied from it.
    QToolButton *b = Button(QStringLiteral("btnMaximizeFileListView"));
    b->setChecked(!b->isChecked());
    ApplyMaximizeFileList();
    break;
  }
  case 73: {
    QToolButton *b = Button(QStringLiteral("btnFullWindow"));
    b->setChecked(!b->isChecked());
    ApplyFullWindow();
    break;
  }
  // For these tags the action's check is the whole state, so nothing more is done.
  case 16: case 17: case 18: case 19: case 20: // the check is the state
  case 74:
  case 601: case 602: case 603: case 604: case 605: case 606: case 607: case 608:
  default:
    break;
  }
}

// Shows item properties only when the active list is a TFileListView that has a selection and
// contains the focus widget. A single row shows one item and several rows show a group. Otherwise
// it shows the properties of the active tree's folder, or nothing if the tree has no folder
// selected.
void TMainForm::btnPropertiesClick() {
  auto *list = qobject_cast<explorer::TFileListView *>(m_activeList);
  const QList<int> rows = list ? list->SelectedRows() : QList<int>();
  // With focus in the tree, Properties describes the folder even if the list still has a
  // selection.
  if (!list || rows.isEmpty() || !list->isAncestorOf(QApplication::focusWidget())) {
    TSystemTreeView *tree = m_activeTree ? m_activeTree : m_t;
    const QByteArray folder = tree->SelectionBytes();
    if (!folder.isEmpty())
      explorer::ShowFolderProperties(folder, this);
    return;
  }
  const explorer::TFileListModel *model = list->Model();
  if (rows.size() == 1) {
    explorer::ShowItemProperties(model->PathBytes(rows.first()), this);
    return;
  }
  // Names are passed relative to the model's folder for a multiple selection.
  QList<QByteArray> names;
  for (int row : rows)
    names << model->Entry(row).name;
  explorer::ShowItemsProperties(model->Folder(), names, this);
}

// The position is global and is mapped into the tree viewport. A right-click also makes the
// clicked node current before the menu opens.
void TMainForm::ShowTreeMenu(TSystemTreeView *tree, const QPoint &position) {
  QTreeWidgetItem *node = tree->itemAt(tree->viewport()->mapFromGlobal(position));
  if (!node)
    return;
  tree->setCurrentItem(node);
  const QByteArray path = tree->PathBytesOfNode(node);
  if (path.isEmpty())
    return; // virtual folders have no item menu
  explorer::TItemMenuHooks hooks;
  // Opening a folder from the menu selects it in the same tree. Errors go to ShowWarning.
  hooks.openFolder = [tree](const QByteArray &folder) { tree->SetSelectionBytes(folder); };
  hooks.showError = [this](const QString &message) { ShowWarning(message); };
  SetFileOpHooks(hooks); // File operations
  // SetFileOpHooks adds the file-operation callbacks to hooks before the menu is shown.
  const explorer::TMenuResult result = explorer::ShowItemMenu(path, this, position, hooks);
  // Choosing Rename starts inline editing on the clicked node.
  if (result.renameChosen)
    tree->editItem(node);
}

// m_previewImage alternates between 15 and 16. At 16 the button is checked and its tooltip reads
// "Preview OFF". Any value other than 16 moves it to 16, and 16 moves it back to 15.
void TMainForm::TogglePreview() {
  QToolButton *b = Button(QStringLiteral("btnPreview"));
  if (m_previewImage == 16) {
    b->setToolTip(QStringLiteral("Preview ON"));
    b->setStatusTip(QStringLiteral("Toggle the File previews ON and OFF."));
    m_previewImage = 15;
    b->setChecked(false);
  } else {
    b->setToolTip(QStringLiteral("Preview OFF"));
    b->setStatusTip(QStringLiteral("Toggle the File previews ON and OFF."));
    m_previewImage = 16;
    b->setChecked(true);
  }
  // Stores the current image number on the button for later readers.
  b->setProperty("ImageIndex", m_previewImage);
}

void TMainForm::GoToFolder() {
  bool ok = false;
  QString path = QInputDialog::getText(this, QStringLiteral("Go To Folder"),
                                       QStringLiteral("Type the path of the folder you want to open"),
                                       QLineEdit::Normal, QString(), &ok);
  // Cancelling the dialog leaves the selection unchanged.
  if (!ok)
    return;
  path = path.trimmed();
  // A leading "~" expands to the home folder: "~/docs" becomes homePath() + "/docs". Text like
  // "~user" is not expanded.
  if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
    path = QDir::homePath() + path.mid(1);
  // Relative paths and paths that are not folders are ignored without any message.
  if (QFileInfo(path).isAbsolute() && QFileInfo(path).isDir())
    (m_activeTree ? m_activeTree : m_t)->SetSelection(QDir::cleanPath(path));
}

void TMainForm::RunTerminal() {
  // A terminal in the current folder; the folder is passed as the working directory only.
  QStringList candidates;
  // The candidates are tried in order: $TERMINAL if set, then x-terminal-emulator, then xterm.
  if (const QString t = qEnvironmentVariable("TERMINAL"); !t.isEmpty())
    candidates << t;
  candidates << QStringLiteral("x-terminal-emulator") << QStringLiteral("xterm");
  // Falls back to the home folder when no current folder is known.
  const QString folder = m_currentFolder.isEmpty() ? QDir::homePath() : m_currentFolder;
  for (const QString &c : candidates) {
    const QString program = QStandardPaths::findExecutable(c);
    // The first candidate that findExecutable locates and that starts detached wins; a candidate
    // that fails to start moves on to the next one.
    if (!program.isEmpty() && QProcess::startDetached(program, {}, folder))
      return;
  }
  // Reached only when every candidate is missing or fails to start.
  ShowWarning(QStringLiteral("No terminal program was found. Set TERMINAL to the one you use."));
}

} // namespace tarnwick::app
