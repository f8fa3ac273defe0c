/*
 * Hosts one THexEditor in a preview window and drives it from a menu bar, a context menu, a hidden
 * toolbar and a five-panel status bar. Every action is registered by name in m_actions.
 * UpdateState looks actions up by name to enable and caption them, and it runs on the editor's
 * StateChanged, on clipboard changes and whenever a menu opens. The popup copies main-menu actions
 * and the toolbar reuses the popup, so the Build calls must run in the order the constructor uses.
 * Copy and paste carry raw bytes in a private MIME format next to a text form. Searches run as a
 * THexSearchJob, and one function-local find state is shared by all hex windows.
 */
#include "previews/hex/HexEditorForm.h"

#include "previews/hex/HexPrintPages.h"
#include "previews/hex/core/HexCodePage.h"
#include "previews/print/Printing.h"
#include "previews/print/PrintingViewer.h"
#include "previews/print/core/PageSource.h"
#include "settings/Registry.h"

#include <QActionGroup>
#include <QApplication>
#include <QEventLoop>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>

namespace tarnwick::previews {

using settings::HKEY_CURRENT_USER;

// Raw bytes go under this format so a paste inside the program gives back exactly the copied
// bytes. The text form is added beside it for other programs.
const char *const HexBytesMimeType = "application/x-tarnwick-hexbytes";

namespace {

// 256 MiB, that is 268,435,456 bytes, is the largest selection Copy and Cut will place on the
// clipboard.
constexpr qint64 kMaxClipboardBytes = qint64(256) << 20;

// Registry key under which ApplySettings reads and FormClose writes the view options.
QString hexKey() { return settings::SettingsKey(QStringLiteral("Hex")); }

// The program-level current directory of the save dialogs.
QString &currentDirectory() {
  // Function-local static shared by every hex form. Save seeds it from CurrentFolder and SaveAs
  // stores the folder the user picked.
  static QString dir;
  return dir;
}

// Zero bytes are dropped, bytes below 32 become the character with the same code, and the rest go
// through DisplayChar without OEM translation. For example, the bytes 0x00 0x0A give the single
// character U+000A.
QString textOfBytes(const QByteArray &bytes) {
  QString text;
  text.reserve(bytes.size());
  for (char b : bytes)
    if (b != 0)
      text += uchar(b) < 32 ? QChar(uchar(b)) : DisplayChar(uchar(b), false);
  return text;
}

// Inverse of textOfBytes for pasted text, and the output always has as many bytes as the text has
// characters. Characters below 32 keep their code, and a character EncodeChar cannot map (a
// negative result) becomes '?'.
QByteArray bytesOfText(const QString &text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text) {
    const int b = c.unicode() < 32 ? int(c.unicode()) : EncodeChar(c, false);
    out.append(char(b >= 0 ? b : '?'));
  }
  return out;
}

// An event filter that runs the window's commands for the keys of its menus while the
// editor has focus (the main window's own shortcuts would otherwise take them).
class KeyDispatcher : public QObject {
public:
  KeyDispatcher(QObject *parent, std::function<QAction *(const QKeySequence &)> find)
      : QObject(parent), m_find(std::move(find)) {}
  // A ShortcutOverride for a known key is accepted, which makes Qt deliver it to the editor as a
  // KeyPress instead of firing a window shortcut. That KeyPress then comes back through this
  // filter, where the action runs.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
      auto *key = static_cast<QKeyEvent *>(event);
      QAction *action = m_find(QKeySequence(key->keyCombination()));
      if (action) {
        event->accept();
        // A disabled action still swallows its key, so the editor never sees, for example, Ctrl+C
        // when nothing is selected.
        if (event->type() == QEvent::KeyPress && action->isEnabled())
          action->trigger();
        // A KeyPress is consumed by returning true. A ShortcutOverride is passed on so that the
        // KeyPress follows.
        return event->type() == QEvent::KeyPress || QObject::eventFilter(watched, event);
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<QAction *(const QKeySequence &)> m_find;
};

} // namespace

// Static state, so the pattern, last match and jump amount carry over between hex windows for the
// whole program run.
THexFindState &HexFindState() {
  static THexFindState state;
  return state;
}

// The Build calls depend on each other: BuildPopupMenu copies actions that BuildMenus registered,
// BuildToolBar reuses m_popup, and UpdateState dereferences named actions without checks. The
// editor settings below are starting values that ApplySettings partly replaces in OpenFile.
THexEditorForm_M::THexEditorForm_M(QWidget *parent) : TPreviewWindow(7, parent) {
  setWindowTitle(QStringLiteral("HexEditor"));
  HexEditor1 = new THexEditor(this);
  setCentralWidget(HexEditor1);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setBold(true);
  font.setPixelSize(13);
  HexEditor1->SetEditorFont(font);
  HexEditor1->SetShowMarkerColumn(false);
  HexEditor1->SetBytesPerColumn(2);
  HexEditor1->SetBytesPerLine(16);
  HexEditor1->SetOffsetDisplay(odHex);
  HexEditor1->SetCaretStyle(csBottomLine);
  HexEditor1->SetOEMTranslate(false);
  HexEditor1->SetBackupExtension(QStringLiteral(".bak"));
  HexEditor1->SetFocusFrame(true);
  HexEditor1->SetOffsetSeparator(QLatin1Char(':'));
  TColors colors;
  colors.Background = Qt::white;
  colors.PositionBackground = QColor(0x80, 0, 0);
  colors.PositionText = Qt::red;
  colors.ChangedBackground = QColor(0xFF, 0xFF, 0xA8);
  colors.ChangedText = QColor(0x80, 0, 0);
  colors.CursorFrame = Qt::black;
  colors.Offset = QColor(0, 0x80, 0x80);
  // Odd and even columns get the same colour, so columns do not alternate in this window.
  colors.OddColumn = colors.EvenColumn = QColor(0, 0, 0x80);
  HexEditor1->SetColors(colors);
  HexToCanvas1.SetHexEditor(HexEditor1);
  HexToCanvas1.ShrinkToFit = false;
  BuildMenus();
  BuildPopupMenu();
  BuildToolBar();
  BuildStatusBar();
  // The lookup covers every named action that has a shortcut, including popup-only keys such as
  // Ctrl+A on popSelectAll and Ctrl+S on popmnuSave.
  HexEditor1->installEventFilter(new KeyDispatcher(this, [this](const QKeySequence &key) -> QAction * {
    for (QAction *a : std::as_const(m_actions))
      if (!a->shortcut().isEmpty() && a->shortcut() == key)
        return a;
    return nullptr;
  }));
  connect(HexEditor1, &THexEditor::StateChanged, this, &THexEditorForm_M::UpdateState);
  // Clipboard changes from any program re-evaluate whether Paste is enabled.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &THexEditorForm_M::UpdateState);
  UpdateState();
}

// Exceptions derived from std::exception that a command throws become an error box instead of
// leaving through the Qt event loop. The return value tells whether the command finished without
// one.
bool THexEditorForm_M::guarded(const std::function<void()> &work) {
  try {
    work();
    return true;
  } catch (const std::exception &e) {
    PreviewPrompts().Error(this, QString::fromUtf8(e.what()));
    return false;
  }
}

// The action is registered in m_actions under its name, and a second action with the same name
// replaces the first. A null menu registers the action without showing it, and an empty handler
// leaves it unconnected. WidgetShortcut keeps the key from acting window-wide; KeyDispatcher
// delivers it while the editor has focus.
QAction *THexEditorForm_M::addAction(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key,
                                     std::function<void()> handler) {
  auto *action = new QAction(caption, this);
  action->setObjectName(name);
  if (!key.isEmpty()) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetShortcut);
  }
  if (handler)
    connect(action, &QAction::triggered, this, [this, handler] { guarded(handler); });
  if (menu)
    menu->addAction(action);
  m_actions.insert(name, action);
  return action;
}

// Actions are named prefix plus value, so "mnuLine" with 32 gives "mnuLine32". The value is also
// stored as data, which CheckValueItems and ApplySettings compare against the editor. QActionGroup
// is exclusive by default, so only one item stays checked.
QActionGroup *THexEditorForm_M::radioGroup(QMenu *menu, const QString &prefix, const QList<QPair<QString, int>> &items,
                                           std::function<void(int)> apply) {
  auto *group = new QActionGroup(this);
  for (const auto &[caption, value] : items) {
    QAction *a = addAction(menu, prefix + QString::number(value), caption, {}, [apply, value] { apply(value); });
    a->setCheckable(true);
    a->setData(value);
    group->addAction(a);
  }
  return group;
}

void THexEditorForm_M::BuildMenus() {
  QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
  addAction(file, QStringLiteral("mnuSave"), QStringLiteral("&Save"), {}, [this] { Save(); });
  addAction(file, QStringLiteral("mnuSaveAs"), QStringLiteral("Save &As..."), {}, [this] { SaveAs(); });
  file->addSeparator();
  // Print Setup has no action here (the print dialog chooses the printer): it stays disabled.
  addAction(file, QStringLiteral("mnuPrintSetup"), QStringLiteral("Print Setup"), {}, {})->setEnabled(false);
  addAction(file, QStringLiteral("mnuPrint"), QStringLiteral("Print"), {}, [this] { PrintClick(); });
  file->addSeparator();
  addAction(file, QStringLiteral("mnuExit"), QStringLiteral("E&xit"), {}, [this] { close(); });

  QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  addAction(edit, QStringLiteral("mnuUndo"), QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z")), [this] { HexEditor1->Undo(); });
  edit->addSeparator();
  addAction(edit, QStringLiteral("mnuCut"), QStringLiteral("Cu&t"), QKeySequence(QStringLiteral("Ctrl+X")), [this] { Cut(); });
  addAction(edit, QStringLiteral("mnuCopy"), QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")), [this] { Copy(); });
  addAction(edit, QStringLiteral("mnuPaste"), QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")), [this] { Paste(); });
  edit->addSeparator();
  addAction(edit, QStringLiteral("mnuGoto"), QStringLiteral("&Goto..."), {}, [this] { GotoClick(); });
  QMenu *jump = edit->addMenu(QStringLiteral("&Jump"));
  // "1000" is only the first caption. UpdateJumpMenus rewrites it from the shared jump amount each
  // time a jump menu opens.
  addAction(jump, QStringLiteral("mnuJumpAmount"), QStringLiteral("Amount : 1000"), {}, [this] { JumpAmountClick(); });
  addAction(jump, QStringLiteral("mnuJumpForward"), QStringLiteral("Jump forward"), {}, [this] { Jump(true); });
  addAction(jump, QStringLiteral("mnuJumpBackward"), QStringLiteral("Jump backward"), {}, [this] { Jump(false); });
  m_jumpMenus << jump;

  QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
  QMenu *line = view->addMenu(QStringLiteral("&Line Size"));
  m_lineGroup = radioGroup(line, QStringLiteral("mnuLine"),
                           {{QStringLiteral("16 Bytes per line"), 16}, {QStringLiteral("32 Bytes per line"), 32}, {QStringLiteral("64 Bytes per line"), 64}},
                           [this](int v) { HexEditor1->SetBytesPerLine(v); });
  QMenu *column = view->addMenu(QStringLiteral("Column &Width"));
  m_columnGroup = radioGroup(column, QStringLiteral("mnuColumn"),
                             {{QStringLiteral("1 Byte per column"), 1}, {QStringLiteral("2 Bytes per column"), 2}, {QStringLiteral("4 Bytes per column"), 4}},
                             [this](int v) { HexEditor1->SetBytesPerColumn(v); });
  QMenu *caret = view->addMenu(QStringLiteral("Caret &Style"));
  m_caretGroup = radioGroup(caret, QStringLiteral("mnuCaret"),
                            {{QStringLiteral("&Full Block"), 0}, {QStringLiteral("&Left Line"), 1}, {QStringLiteral("&Bottom Line"), 2}},
                            [this](int v) { HexEditor1->SetCaretStyle(TCaretStyle(v)); });
  QMenu *offset = view->addMenu(QStringLiteral("&Offset Display"));
  m_offsetGroup = radioGroup(offset, QStringLiteral("mnuOffset"), {{QStringLiteral("&Hex"), 0}, {QStringLiteral("&Dec"), 1}, {QStringLiteral("&None"), 2}},
                             [this](int v) { HexEditor1->SetOffsetDisplay(TOffsetDisplayStyle(v)); });
  // The toolbar, popup or settings can change these values, so the checkmarks are recomputed each
  // time a menu opens rather than kept in step.
  for (QMenu *m : {line, column, caret, offset})
    connect(m, &QMenu::aboutToShow, this, &THexEditorForm_M::CheckValueItems);
  addAction(view, QStringLiteral("mnuAsciiToAnsi"), QStringLiteral("ASCII to &ANSI"), {}, [this] { ToggleOem(); })->setCheckable(true);
  addAction(view, QStringLiteral("mnuGrid"), QStringLiteral("&Grid"), {}, [this] {
    HexEditor1->SetGridLineWidth(HexEditor1->GridLineWidth() ? 0 : 1);
  })->setCheckable(true);
  addAction(view, QStringLiteral("mnuShowMarkers"), QStringLiteral("Show &Markers"), {}, [this] {
    HexEditor1->SetShowMarkerColumn(!HexEditor1->ShowMarkerColumn());
  })->setCheckable(true);
  connect(view, &QMenu::aboutToShow, this, &THexEditorForm_M::CheckValueItems);

  QMenu *search = menuBar()->addMenu(QStringLiteral("&Search"));
  addAction(search, QStringLiteral("mnuFind"), QStringLiteral("&Find..."), QKeySequence(QStringLiteral("Ctrl+F")), [this] { FindData(); });
  addAction(search, QStringLiteral("mnuFindNext"), QStringLiteral("Find &Next"), QKeySequence(QStringLiteral("F3")), [this] { FindNext(); });
  // Enabling and Undo captions are refreshed just before these menus appear.
  for (QMenu *m : {file, edit, view})
    connect(m, &QMenu::aboutToShow, this, &THexEditorForm_M::UpdateState);
  connect(jump, &QMenu::aboutToShow, this, &THexEditorForm_M::UpdateJumpMenus);
}

void THexEditorForm_M::BuildPopupMenu() {
  m_popup = new QMenu(this);
  // Each copy is named "pop" plus the main name (for example popmnuUndo) and triggers the main
  // action, so both share one handler. The main action must already exist, or the lambda captures
  // null.
  auto same = [this](const QString &name, const QString &caption, const QKeySequence &key) {
    QAction *main = m_actions.value(name);
    return addAction(m_popup, QStringLiteral("pop") + name, caption, key, [main] { main->trigger(); });
  };
  same(QStringLiteral("mnuUndo"), QStringLiteral("&Undo"), {});
  same(QStringLiteral("mnuCut"), QStringLiteral("Cu&t"), {});
  same(QStringLiteral("mnuCopy"), QStringLiteral("&Copy"), {});
  same(QStringLiteral("mnuPaste"), QStringLiteral("&Paste"), {});
  addAction(m_popup, QStringLiteral("popSelectAll"), QStringLiteral("Select A&ll"), QKeySequence(QStringLiteral("Ctrl+A")), [this] { SelectAll(); });
  m_popup->addSeparator();
  // This has its own checkable state. ToggleOem keeps it in step with the menu and toolbar items,
  // and FormClose saves its checked state.
  addAction(m_popup, QStringLiteral("popAsciiToAnsi"), QStringLiteral("ASCII --> ANSI"), {}, [this] { ToggleOem(); })->setCheckable(true);
  same(QStringLiteral("mnuGoto"), QStringLiteral("Go..."), {});
  QMenu *jump = m_popup->addMenu(QStringLiteral("Jump"));
  addAction(jump, QStringLiteral("popJumpAmount"), QStringLiteral("Amount : 1000"), {}, [this] { JumpAmountClick(); });
  addAction(jump, QStringLiteral("popJumpForward"), QStringLiteral("Jump Forward"), {}, [this] { Jump(true); });
  addAction(jump, QStringLiteral("popJumpBackward"), QStringLiteral("Jump Backward"), {}, [this] { Jump(false); });
  m_jumpMenus << jump;
  connect(jump, &QMenu::aboutToShow, this, &THexEditorForm_M::UpdateJumpMenus);
  QMenu *line = m_popup->addMenu(QStringLiteral("Line Size"));
  // The popup sizes go through SetLineSize and its siblings, which also check the matching toolbar
  // button.
  radioGroup(line, QStringLiteral("popLine"), {{QStringLiteral(" 16"), 16}, {QStringLiteral(" 32"), 32}, {QStringLiteral(" 64"), 64}},
             [this](int v) { SetLineSize(v); });
  QMenu *column = m_popup->addMenu(QStringLiteral("Column Width"));
  radioGroup(column, QStringLiteral("popColumn"), {{QStringLiteral(" 1"), 1}, {QStringLiteral(" 2"), 2}, {QStringLiteral(" 4"), 4}},
             [this](int v) { SetColumnWidth(v); });
  QMenu *offset = m_popup->addMenu(QStringLiteral("Offset Display"));
  radioGroup(offset, QStringLiteral("popOffset"), {{QStringLiteral("Hex"), 0}, {QStringLiteral("Decimal"), 1}, {QStringLiteral("None"), 2}},
             [this](int v) { SetOffset(v); });
  m_popup->addSeparator();
  // Named popmnuFind, so UpdateState's "popmnuFind" entry enables it with the other find items.
  addAction(m_popup, QStringLiteral("popmnuFind"), QStringLiteral("Find"), {}, [this] { FindClick(); });
  addAction(m_popup, QStringLiteral("popPrint"), QStringLiteral("Print"), {}, [this] { PrintClick(); });
  m_popup->addSeparator();
  same(QStringLiteral("mnuSave"), QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S")));
  same(QStringLiteral("mnuSaveAs"), QStringLiteral("Save &As..."), {});
  addAction(m_popup, QStringLiteral("popOpenInTextEditor"), QStringLiteral("Open in Text Editor"), {}, [this] {
    if (OpenInTextEditor)
      OpenInTextEditor(windowTitle());
  });
  // The text-editor item depends on an optional callback, so it is re-enabled each time the popup
  // opens.
  connect(m_popup, &QMenu::aboutToShow, this, [this] {
    UpdateState();
    Action(QStringLiteral("popOpenInTextEditor"))->setEnabled(bool(OpenInTextEditor));
  });
  HexEditor1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(HexEditor1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { m_popup->popup(HexEditor1->mapToGlobal(at)); });
}

void THexEditorForm_M::BuildToolBar() {
  m_toolBar = addToolBar(QStringLiteral("Hex"));
  m_toolBar->setObjectName(QStringLiteral("HexToolBar"));
  // MenuButtonPopup runs the button's click and opens the menu from its arrow, while InstantPopup
  // opens the menu on any press.
  auto dropDown = [this](const QString &caption, const QString &hint, QMenu *menu, QToolButton::ToolButtonPopupMode mode) {
    auto *button = new QToolButton(m_toolBar);
    button->setText(caption);
    button->setToolTip(hint);
    button->setMenu(menu);
    button->setPopupMode(mode);
    m_toolBar->addWidget(button);
    return button;
  };
  auto *saveMenu = new QMenu(this);
  saveMenu->addAction(Action(QStringLiteral("mnuSave")));
  saveMenu->addAction(Action(QStringLiteral("mnuSaveAs")));
  QToolButton *save = dropDown(QStringLiteral("Save"), QStringLiteral("Save/Save As..."), saveMenu, QToolButton::MenuButtonPopup);
  connect(save, &QToolButton::clicked, this, [this] { Action(QStringLiteral("mnuSave"))->trigger(); });
  m_toolBar->addSeparator();
  auto button = [this](const QString &name, const QString &caption, const QString &hint, std::function<void()> handler) {
    QAction *a = addAction(nullptr, name, caption, {}, std::move(handler));
    a->setToolTip(hint);
    m_toolBar->addAction(a);
    return a;
  };
  button(QStringLiteral("btnCut"), QStringLiteral("Cut"), QStringLiteral("Cut"), [this] { Cut(); });
  button(QStringLiteral("btnCopy"), QStringLiteral("Copy"), QStringLiteral("Copy"), [this] { Copy(); });
  button(QStringLiteral("btnPaste"), QStringLiteral("Paste"), QStringLiteral("Paste"), [this] { Paste(); });
  // Starts disabled; UpdateState enables it whenever the editor can undo.
  button(QStringLiteral("btnUndo"), QStringLiteral("Undo"), QStringLiteral("Undo"), [this] { HexEditor1->Undo(); })->setEnabled(false);
  dropDown(QStringLiteral("Edit"), QStringLiteral("Edit Items"), m_popup, QToolButton::InstantPopup);
  m_toolBar->addSeparator();
  button(QStringLiteral("btnGrid"), QStringLiteral("Grid"), QStringLiteral("Grid View"), [this] {
    HexEditor1->SetGridLineWidth(HexEditor1->GridLineWidth() ? 0 : 1);
  })->setCheckable(true);
  button(QStringLiteral("btnAsciiToAnsi"), QStringLiteral("ANSI"), QStringLiteral("ASCII --> ANSI"), [this] { ToggleOem(); })->setCheckable(true);
  auto *jump = new QMenu(this);
  addAction(jump, QStringLiteral("btnJumpAmount"), QStringLiteral("Amount : 1000"), {}, [this] { JumpAmountClick(); });
  addAction(jump, QStringLiteral("btnJumpForward"), QStringLiteral("Jump Forward"), {}, [this] { Jump(true); });
  addAction(jump, QStringLiteral("btnJumpBackward"), QStringLiteral("Jump Backward"), {}, [this] { Jump(false); });
  m_jumpMenus << jump;
  connect(jump, &QMenu::aboutToShow, this, &THexEditorForm_M::UpdateJumpMenus);
  dropDown(QStringLiteral("Jump"), QStringLiteral("Jump..."), jump, QToolButton::InstantPopup);
  button(QStringLiteral("btnGo"), QStringLiteral("Go"), QStringLiteral("Go..."), [this] { GotoClick(); });
  m_toolBar->addSeparator();
  // Each button is named prefix plus tag, with the number as its text and the hint as its tooltip;
  // for example "btnLine32" shows "32". A separator follows every group.
  auto grouped = [&](const QString &prefix, const QList<QPair<QString, int>> &items, std::function<void(int)> apply) {
    auto *group = new QActionGroup(this);
    for (const auto &[hint, tag] : items) {
      QAction *a = button(prefix + QString::number(tag), QString::number(tag), hint, [apply, tag] { apply(tag); });
      a->setCheckable(true);
      a->setData(tag);
      group->addAction(a);
    }
    m_toolBar->addSeparator();
    return group;
  };
  m_lineButtons = grouped(QStringLiteral("btnLine"),
                          {{QStringLiteral("Line Size: 16 bytes"), 16}, {QStringLiteral("32 bytes"), 32}, {QStringLiteral("64 bytes"), 64}},
                          [this](int v) { HexEditor1->SetBytesPerLine(v); });
  m_columnButtons = grouped(QStringLiteral("btnColumn"),
                            {{QStringLiteral("Column Width: 1 byte"), 1}, {QStringLiteral("2 bytes"), 2}, {QStringLiteral("4 bytes"), 4}},
                            [this](int v) { HexEditor1->SetBytesPerColumn(v); });
  m_offsetButtons = grouped(QStringLiteral("btnOffset"),
                            {{QStringLiteral("Offset Display: Hex"), 0}, {QStringLiteral("Decimal"), 1}, {QStringLiteral("None"), 2}},
                            [this](int v) { HexEditor1->SetOffsetDisplay(TOffsetDisplayStyle(v)); });
  // The offset buttons would otherwise show "0", "1" and "2".
  Action(QStringLiteral("btnOffset0"))->setText(QStringLiteral("Hex"));
  Action(QStringLiteral("btnOffset1"))->setText(QStringLiteral("Dec"));
  Action(QStringLiteral("btnOffset2"))->setText(QStringLiteral("None"));
  // These first checks match the constructor's 16 bytes per line, 2 bytes per column and hex
  // offsets. ApplySettings rechecks them after a file opens.
  Action(QStringLiteral("btnLine16"))->setChecked(true);
  Action(QStringLiteral("btnColumn2"))->setChecked(true);
  Action(QStringLiteral("btnOffset0"))->setChecked(true);
  button(QStringLiteral("btnFind"), QStringLiteral("Find"), QStringLiteral("Find"), [this] { FindClick(); });
  auto *print = new QMenu(this);
  print->addAction(Action(QStringLiteral("mnuPrint")));
  dropDown(QStringLiteral("Print"), QStringLiteral("Print."), print, QToolButton::InstantPopup);
  // Built in full, but the toolbar starts hidden.
  m_toolBar->hide();
}

void THexEditorForm_M::BuildStatusBar() {
  // Minimum widths for Pos, Sel, modified, read-only and Size. UpdateState widens them later.
  const int widths[5] = {120, 150, 30, 30, 100};
  for (int i = 0; i < 5; ++i) {
    m_panels[i] = new QLabel(this);
    m_panels[i]->setMinimumWidth(widths[i]);
    m_panels[i]->setFrameShape(QFrame::Panel);
    m_panels[i]->setFrameShadow(QFrame::Sunken);
    statusBar()->addWidget(m_panels[i]);
  }
}

// ---- state ---------------------------------------------------------------------------

void THexEditorForm_M::UpdateState() {
  // Names not found in m_actions are skipped by enable, but the three Undo lookups below
  // dereference their actions directly.
  const THexEditor *e = HexEditor1;
  const bool hasData = e->DataSize() > 0;
  const bool selected = e->SelCount() > 0;
  const QMimeData *mime = QApplication::clipboard()->mimeData();
  // Paste is offered for the private byte format or for any text, which bytesOfText converts.
  const bool canPaste = mime && (mime->hasFormat(QLatin1String(HexBytesMimeType)) || mime->hasText());
  const QString undo = e->UndoDescription();
  auto enable = [this](std::initializer_list<const char *> names, bool on) {
    for (const char *name : names)
      if (QAction *a = Action(QLatin1String(name)))
        a->setEnabled(on);
  };
  // Save needs unsaved changes on a writable file. Save As needs only some data.
  enable({"mnuSave", "popmnuSave"}, e->Modified() && !e->ReadOnlyFile());
  enable({"mnuSaveAs", "popmnuSaveAs"}, hasData);
  enable({"mnuPrint", "popPrint"}, hasData);
  enable({"mnuUndo", "btnUndo", "popmnuUndo"}, e->CanUndo());
  enable({"mnuCut", "mnuCopy", "btnCut", "btnCopy", "popmnuCut", "popmnuCopy"}, selected);
  enable({"mnuPaste", "btnPaste", "popmnuPaste"}, canPaste);
  enable({"mnuGoto", "btnGo", "popmnuGoto", "mnuFind", "mnuFindNext", "btnFind", "popmnuFind"}, hasData);
  Action(QStringLiteral("mnuUndo"))->setText(QStringLiteral("&Undo : ") + undo);
  Action(QStringLiteral("btnUndo"))->setToolTip(QStringLiteral("Undo: ") + undo);
  Action(QStringLiteral("popmnuUndo"))->setText(QStringLiteral("Undo: ") + undo);
  m_panels[0]->setText(QStringLiteral("Pos : ") + QString::number(e->CursorPosition()));
  if (selected) {
    const qint64 a = e->SelStart(), b = e->SelEnd();
    // Ends are printed low to high because searchFrom leaves SelStart above SelEnd. Start 20 with
    // end 10 shows "Sel : 10 - 20".
    m_panels[1]->setText(QStringLiteral("Sel : ") + QString::number(std::min(a, b)) + QStringLiteral(" - ") + QString::number(std::max(a, b)));
  } else {
    m_panels[1]->clear();
  }
  m_panels[2]->setText(e->Modified() ? QStringLiteral("*") : QString());
  m_panels[3]->setText(e->ReadOnlyFile() ? QStringLiteral("R") : QString());
  m_panels[4]->setText(QStringLiteral("Size : ") + QString::number(e->DataSize()));
  // A panel never gets narrower than its text, so numbers are never cut.
  for (QLabel *panel : m_panels)
    panel->setMinimumWidth(std::max(panel->minimumWidth(), panel->sizeHint().width()));
}

// Grid counts as checked only for a line width of exactly 1, the width its toggles set.
void THexEditorForm_M::CheckValueItems() {
  auto check = [](QActionGroup *group, int value) {
    for (QAction *a : group->actions())
      a->setChecked(a->data().toInt() == value);
  };
  check(m_lineGroup, HexEditor1->BytesPerLine());
  check(m_columnGroup, HexEditor1->BytesPerColumn());
  check(m_caretGroup, HexEditor1->CaretStyle());
  check(m_offsetGroup, HexEditor1->OffsetDisplay());
  Action(QStringLiteral("mnuGrid"))->setChecked(HexEditor1->GridLineWidth() == 1);
  Action(QStringLiteral("mnuShowMarkers"))->setChecked(HexEditor1->ShowMarkerColumn());
}

// All nine named actions must exist because each lookup is dereferenced; BuildMenus,
// BuildPopupMenu and BuildToolBar register three each.
void THexEditorForm_M::UpdateJumpMenus() {
  const QString caption = QStringLiteral("Amount : ") + QString::number(HexFindState().jumpAmount);
  for (const char *name : {"mnuJumpAmount", "popJumpAmount", "btnJumpAmount"})
    Action(QLatin1String(name))->setText(caption);
  const bool hasData = HexEditor1->DataSize() > 0;
  for (const char *name : {"mnuJumpForward", "mnuJumpBackward", "popJumpForward", "popJumpBackward", "btnJumpForward", "btnJumpBackward"})
    Action(QLatin1String(name))->setEnabled(hasData);
}

// These popup helpers are called only with 16/32/64, 1/2/4 or 0..2, so the toolbar button they
// look up always exists.
void THexEditorForm_M::SetLineSize(int value) {
  HexEditor1->SetBytesPerLine(value);
  Action(QStringLiteral("btnLine") + QString::number(value))->setChecked(true);
}

void THexEditorForm_M::SetColumnWidth(int value) {
  HexEditor1->SetBytesPerColumn(value);
  Action(QStringLiteral("btnColumn") + QString::number(value))->setChecked(true);
}

void THexEditorForm_M::SetOffset(int value) {
  HexEditor1->SetOffsetDisplay(TOffsetDisplayStyle(value));
  Action(QStringLiteral("btnOffset") + QString::number(value))->setChecked(true);
}

// Flips the editor and sets the three related checkmarks to the new state, so menu, popup and
// toolbar always agree.
void THexEditorForm_M::ToggleOem() {
  const bool on = !HexEditor1->OEMTranslate();
  HexEditor1->SetOEMTranslate(on);
  for (const char *name : {"mnuAsciiToAnsi", "popAsciiToAnsi", "btnAsciiToAnsi"})
    Action(QLatin1String(name))->setChecked(on);
}

// ---- opening, settings, closing ------------------------------------------------------

void THexEditorForm_M::OpenFile(const QString &path) {
  HexEditor1->LoadFromFile(path);
  // Settings are applied after loading and override the constructor's defaults for each file
  // opened.
  ApplySettings();
  UpdateState();
}

void THexEditorForm_M::ApplySettings() {
  const QString key = hexKey();
  // ToggleOem flips the state, so it runs only when the stored flag and the editor disagree.
  if (settings::ReadBool(HKEY_CURRENT_USER, key, QStringLiteral("ASCIItoANSI")) != HexEditor1->OEMTranslate())
    ToggleOem();
  // Stored values out of range fall back to the defaults.
  const int line = settings::ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("LineSize"));
  const int column = settings::ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("ColumnWidth"));
  const int offset = settings::ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("OffsetDisplay"));
  // A stored 0 or 300 gives 16. A value in range that has no button, such as 8, is still applied
  // but leaves no line button checked.
  HexEditor1->SetBytesPerLine(line >= 1 && line <= 256 ? line : 16);
  HexEditor1->SetBytesPerColumn(column >= 1 && column <= 256 ? column : 2);
  HexEditor1->SetOffsetDisplay(offset >= 0 && offset <= 2 ? TOffsetDisplayStyle(offset) : odHex);
  for (auto [group, value] : {std::pair{m_lineButtons, HexEditor1->BytesPerLine()}, std::pair{m_columnButtons, HexEditor1->BytesPerColumn()},
                              std::pair{m_offsetButtons, int(HexEditor1->OffsetDisplay())}}) {
    for (QAction *a : group->actions())
      a->setChecked(a->data().toInt() == value);
  }
}

void THexEditorForm_M::FormClose() {
  const QString key = hexKey();
  settings::RegistryBatch batch;
  // The OEM flag is read from the popup item, which ToggleOem keeps equal to the editor's state.
  settings::WriteBool(HKEY_CURRENT_USER, key, QStringLiteral("ASCIItoANSI"), true, Action(QStringLiteral("popAsciiToAnsi"))->isChecked());
  settings::WriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("LineSize"), true, HexEditor1->BytesPerLine());
  settings::WriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("ColumnWidth"), true, HexEditor1->BytesPerColumn());
  settings::WriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("OffsetDisplay"), true, int(HexEditor1->OffsetDisplay()));
}

// Yes returns Save's result, so a failed or cancelled save keeps the window open. No discards the
// changes, and any other answer cancels the close.
bool THexEditorForm_M::CanClose() {
  if (!HexEditor1->Modified())
    return true;
  // A path that does not exist on disk is shown as "Unnamed File" in the prompt.
  const QString name = QFileInfo::exists(HexEditor1->FileName()) ? HexEditor1->FileName() : QStringLiteral("Unnamed File");
  switch (PreviewPrompts().Question(this, QStringLiteral("Save changes to\r") + name + QStringLiteral(" ?"), true)) {
  case QMessageBox::Yes: return Save();
  case QMessageBox::No: return true;
  default: return false;
  }
}

// ---- saving --------------------------------------------------------------------------

bool THexEditorForm_M::saveChecked(const QString &name) {
  // Every save path funnels through here so a failure always gets the same error box.
  if (!HexEditor1->SaveToFile(name)) {
    PreviewPrompts().Error(this, QStringLiteral("Cannot save file\r") + name);
    return false;
  }
  return true;
}

bool THexEditorForm_M::Save() {
  const QString name = HexEditor1->FileName();
  // A file that is not on disk, or one that is read-only, is saved through Save As instead. The
  // dialog starts in CurrentFolder when the host supplies it.
  if (!QFileInfo::exists(name) || HexEditor1->ReadOnlyFile()) {
    if (CurrentFolder)
      currentDirectory() = CurrentFolder();
    return SaveAs();
  }
  // Only an explicit Yes continues; No or closing the prompt aborts the save.
  if (HexEditor1->Model().ChangedOnDisk() &&
      PreviewPrompts().Question(this, QStringLiteral("The file was changed on disk by another program:\r") + name +
                                          QStringLiteral("\rSave anyway?"), false) != QMessageBox::Yes)
    return false;
  const bool ok = saveChecked(name);
  UpdateState();
  return ok;
}

bool THexEditorForm_M::SaveAs() {
  // The dialog starts in the remembered folder with the current file's name. Folder "/tmp" and
  // file "/data/a.bin" give "/tmp/a.bin".
  const QString start = QDir(currentDirectory()).filePath(QFileInfo(HexEditor1->FileName()).fileName());
  const QString name = PreviewPrompts().SaveFileName(this, QStringLiteral("Save as"), start, QStringLiteral("All Files (*)"));
  if (name.isEmpty())
    return false;
  // The chosen folder is remembered even if the save is then aborted at the next prompt.
  currentDirectory() = QFileInfo(name).absolutePath();
  if (HexEditor1->Model().SourceChanged() &&
      PreviewPrompts().Question(this, QStringLiteral("The file was changed on disk by another program:\r") + HexEditor1->FileName() +
                                          QStringLiteral("\rSave anyway?"), false) != QMessageBox::Yes)
    return false;
  if (!saveChecked(name))
    return false;
  // Only a successful save retitles the window and tells listeners the new name.
  setWindowTitle(name);
  Q_EMIT SavedAs(name);
  UpdateState();
  return true;
}

// ---- clipboard -----------------------------------------------------------------------

void THexEditorForm_M::Copy() {
  const qint64 count = HexEditor1->SelCount();
  if (count <= 0)
    return;
  // Anything above kMaxClipboardBytes is refused with a message before any bytes are read.
  if (count > kMaxClipboardBytes) {
    PreviewPrompts().Error(this, QStringLiteral("The selection is too large for the clipboard."));
    return;
  }
  // Reads count bytes from the model's selection start, with the same count SelCount reports.
  const QByteArray bytes = HexEditor1->Model().BufferFromFile(HexEditor1->Model().SelectionStart(), count);
  auto *mime = new QMimeData;
  mime->setData(QLatin1String(HexBytesMimeType), bytes);
  mime->setText(textOfBytes(bytes));
  // The clipboard takes ownership of the MIME data object.
  QApplication::clipboard()->setMimeData(mime);
}

void THexEditorForm_M::Cut() {
  // When nothing is selected or the selection is too large, Copy returns or reports the problem
  // and nothing is deleted, so bytes are removed only after a copy was attempted.
  if (HexEditor1->SelCount() <= 0 || HexEditor1->SelCount() > kMaxClipboardBytes) {
    Copy();
    return;
  }
  Copy();
  HexEditor1->DeleteSelection();
}

void THexEditorForm_M::Paste() {
  const QMimeData *mime = QApplication::clipboard()->mimeData();
  if (!mime)
    return;
  // The raw byte format wins when both are present, so bytes copied here survive unchanged, zeros
  // included.
  const QByteArray bytes = mime->hasFormat(QLatin1String(HexBytesMimeType)) ? mime->data(QLatin1String(HexBytesMimeType))
                                                                              : bytesOfText(mime->text());
  HexEditor1->ReplaceSelection(bytes);
}

void THexEditorForm_M::SelectAll() {
  // Selects offsets 0 to DataSize - 1 inclusive, so 100 bytes give 0..99.
  HexEditor1->SetSelStart(0);
  HexEditor1->SetSelEnd(HexEditor1->DataSize() - 1);
}

// ---- go to, jump, find ---------------------------------------------------------------

void THexEditorForm_M::GotoClick() {
  if (HexEditor1->DataSize() <= 0)
    return;
  // The prompt is pre-filled with the cursor offset. A cancelled prompt returns no value, and
  // ParseGotoPosition reads the answer as an absolute offset.
  const auto answer = PreviewPrompts().Input(this, QStringLiteral("Goto File Position..."), QStringLiteral("(prefix \"0x\" or \"$\" means hex)"),
                                             QString::number(HexEditor1->CursorPosition()));
  if (!answer)
    return;
  if (!HexEditor1->GotoPosition(ParseGotoPosition(*answer), 0, true))
    PreviewPrompts().Error(this, QStringLiteral("Invalid position"));
}

void THexEditorForm_M::JumpAmountClick() {
  THexFindState &state = HexFindState();
  const auto answer = PreviewPrompts().Input(this, QStringLiteral("Jump amount"), QStringLiteral("Enter new value:"),
                                             QString::number(state.jumpAmount));
  // The current amount is passed as the fallback for unparsable input. The captions are refreshed
  // even after a cancel.
  if (answer)
    state.jumpAmount = ParseJumpAmount(*answer, state.jumpAmount);
  UpdateJumpMenus();
}

void THexEditorForm_M::Jump(bool forward) {
  const qint64 amount = HexFindState().jumpAmount;
  // Relative move (origin 1) that is not strict, with the amount negated for backward, so 1000
  // becomes -1000.
  HexEditor1->GotoPosition(forward ? amount : -amount, 1, false);
}

std::optional<qint64> THexEditorForm_M::runSearch(const QByteArray &pattern, bool toOem, bool ignoreCase, qint64 start) {
  constexpr int kQuietMs = 300; // shorter searches show no progress box
  constexpr int kSteps = 1000;
  const THexModel &model = HexEditor1->Model();
  const qint64 last = HexEditor1->DataSize() - 1;
  const bool oem = HexEditor1->OEMTranslate();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The job runs model.Find away from this call and holds the model by reference, so the editor
  // must not change until the job ends. The nested event loop below blocks only this function.
  THexSearchJob job([&model, pattern, toOem, oem, ignoreCase, last, start](const THexSearchControl &control) {
    return model.Find(pattern, toOem, oem, ignoreCase, last, start, control);
  });
  // A search that finishes within 300 ms shows no dialog. Otherwise a modal progress box is driven
  // by a 30 ms timer.
  if (!job.WaitFor(kQuietMs)) {
    QProgressDialog progress(QStringLiteral("Searching..."), QStringLiteral("Cancel"), 0, kSteps, this);
    progress.setObjectName(QStringLiteral("SearchProgress"));
    progress.setWindowTitle(QStringLiteral("Find"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // With auto reset and auto close off, reaching the maximum neither hides nor resets the box.
    // Only the timer ends the loop.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    QEventLoop loop;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &loop, [&] {
      // The loop quits only once the job has finished, so after Cancel it keeps waiting until the
      // job stops.
      if (job.Finished())
        loop.quit();
      else if (!progress.wasCanceled())
        progress.setValue(int(double(job.Reached() - start) * kSteps / double(std::max<qint64>(last + 1 - start, 1))));
    });
    connect(&progress, &QProgressDialog::canceled, &loop, [&job] { job.Cancel(); });
    tick.start(30);
    progress.show();
    loop.exec();
  }
  // The wait cursor is restored on both the quick and the dialog path. job.Result() is empty when
  // the search was cancelled.
  QApplication::restoreOverrideCursor();
  return job.Result();
}

void THexEditorForm_M::searchFrom(qint64 start) {
  THexFindState &state = HexFindState();
  const std::optional<qint64> found = runSearch(state.pattern, state.characters, state.ignoreCase, start);
  if (!found) // cancelled: the selection and the remembered match stay
    return;
  const qint64 m = *found;
  // A negative match means not found. It is still stored, so FindNext restarts from 0 after a
  // miss.
  state.hasMatch = m >= 0;
  state.lastMatch = m;
  if (m < 0) {
    PreviewPrompts().Information(this, QStringLiteral("Data not found."));
    return;
  }
  // The selection is set backwards, ending on the match start. A 4-byte pattern found at 100 gives
  // start 103 and end 100, and FindNext relies on SelEnd equalling lastMatch.
  HexEditor1->SetSelStart(m + state.pattern.size() - 1);
  HexEditor1->SetSelEnd(m);
}

void THexEditorForm_M::FindData() {
  if (HexEditor1->DataSize() <= 0)
    return;
  THexFindState &state = HexFindState();
  // The previous match is forgotten before the prompt appears, so even a cancelled Find makes the
  // next FindNext start from 0.
  state.lastMatch = -1;
  state.hasMatch = false;
  state.ignoreCase = false;
  const auto answer = PreviewPrompts().Input(this, QStringLiteral("Find Data"),
                                             QStringLiteral("\"t..\" ascii, \"T..\" + ignore case, else search hex"), state.text);
  if (!answer || answer->isEmpty())
    return;
  state.text = *answer;
  // Per the prompt, a "t" prefix searches characters, "T" adds ignore case and anything else is
  // read as hex. An empty decoded pattern searches nothing.
  const THexFindData data = DecodeFindData(*answer);
  if (data.pattern.isEmpty())
    return;
  state.pattern = data.pattern;
  state.ignoreCase = data.ignoreCase;
  state.characters = data.characters;
  searchFrom(HexEditor1->CursorPosition());
}

void THexEditorForm_M::FindNext() {
  THexFindState &state = HexFindState();
  if (state.pattern.isEmpty()) {
    FindData();
    return;
  }
  if (HexEditor1->DataSize() <= 0)
    return;
  // A remembered match (offset 0 included) that is still selected continues after itself.
  const qint64 start = !state.hasMatch ? 0 : HexEditor1->SelEnd() == state.lastMatch ? state.lastMatch + 1 : state.lastMatch;
  searchFrom(start);
}

void THexEditorForm_M::FindClick() {
  // A host-supplied find dialog takes over when present; otherwise the simple prompt is used.
  if (HexFindState().showFindDialog)
    HexFindState().showFindDialog(this);
  else
    FindData();
}

qint64 THexEditorForm_M::FindAndSelect(const QString &pattern, const find::TSearchOptions &options, qint64 start) {
  QByteArray bytes;
  // The pattern is encoded character by character, with '?' for anything EncodeChar cannot map.
  for (QChar c : pattern) {
    const int b = EncodeChar(c, false);
    bytes.append(char(b >= 0 ? b : '?'));
  }
  m_searchCancelled = false;
  if (bytes.isEmpty() || HexEditor1->DataSize() <= 0)
    return -1;
  const std::optional<qint64> found = runSearch(bytes, true, !options.matchCase, start);
  // A return of -1 can mean either not found or cancelled, and this flag tells them apart. An
  // empty pattern or no data returns -1 with the flag cleared.
  m_searchCancelled = !found;
  const qint64 m = found.value_or(-1);
  if (m >= 0) {
    // Unlike searchFrom, this selects forwards: a 4-byte match at 100 spans 100..103.
    HexEditor1->SetSelStart(m);
    HexEditor1->SetSelEnd(m + bytes.size() - 1);
  }
  return m;
}

// ---- printing ------------------------------------------------------------------------

void THexEditorForm_M::PrintClick() {
  if (HexEditor1->DataSize() <= 0)
    return;
  // The printer copies the editor's current font and format first, so the pages match what is on
  // screen.
  HexToCanvas1.SyncFromEditor();
  const QString path = HexEditor1->FileName();
  const QString header = QFileInfo(path).fileName();
  print::SetPrintedFileName(path);
  QPointer<THexEditorForm_M> self(this);
  // The page factory holds the form through a QPointer and returns nullptr once the form is gone.
  // The viewer may call it again later, for example with another page format.
  print::PrintingViewer().LoadPages(
      [self, header](const print::TPageFormat &format) -> std::unique_ptr<print::TPageSource> {
        if (!self)
          return nullptr;
        return std::make_unique<THexPrintPages>(self->HexToCanvas1, self->HexEditor1->DataSize(), header, format);
      },
      header);
  print::PrintingViewer().Print(this, path);
}

} // namespace tarnwick::previews
