// The document window's tool bar, menus and status bar, and their state.

#include "previews/document/RichEditForm.h"

#include "previews/document/ScintillaInclude.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>

namespace tarnwick::document {

// Creates an action owned by the form and files it in m_actions under `name` for Action() lookups.
// A shortcut is attached only for a non-empty key. The action is also added to the widget so the
// shortcut fires whenever focus is inside the form. The handler is optional; `check` passes none
// and connects `toggled` itself.
QAction *TRichEditForm_M::addAction(const QString &name, const QString &caption, const QKeySequence &key,
                                    std::function<void()> handler) {
  auto *a = new QAction(caption, this);
  a->setObjectName(name);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QWidget::addAction(a);
  }
  if (handler)
    connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
  m_actions.insert(name, a);
  return a;
}

void TRichEditForm_M::BuildActions() {
  // Makes a handler that calls the matching member on whichever editor exists, preferring the rich
  // one.
  auto editor = [this](void (QTextEdit::*rich)(), void (QsciScintilla::*plain)()) {
    return [this, rich, plain] {
      if (m_rich)
        (m_rich->*rich)();
      else if (m_plain)
        (m_plain->*plain)();
    };
  };
  addAction(QStringLiteral("mnuUndo"), QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z")),
            editor(&QTextEdit::undo, &QsciScintilla::undo));
  addAction(QStringLiteral("mnuCut"), QStringLiteral("Cu&t"), QKeySequence(QStringLiteral("Ctrl+X")),
            editor(&QTextEdit::cut, &QsciScintilla::cut));
  addAction(QStringLiteral("mnuCopy"), QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")),
            editor(&QTextEdit::copy, &QsciScintilla::copy));
  addAction(QStringLiteral("mnuPaste"), QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")),
            editor(&QTextEdit::paste, &QsciScintilla::paste));
  addAction(QStringLiteral("mnuSelectAll"), QStringLiteral("Select A&ll"), QKeySequence(QStringLiteral("Ctrl+A")), [this] {
    if (m_rich)
      m_rich->selectAll();
    else if (m_plain)
      m_plain->selectAll(true);
  });
  addAction(QStringLiteral("mnuFont"), QStringLiteral("&Font..."), {}, [this] { ChooseFont(); });
  addAction(QStringLiteral("mnuColor"), QStringLiteral("Colo&r..."), {}, [this] { ChooseColor(); });
  addAction(QStringLiteral("mnuWordWrap"), QStringLiteral("&Word Wrap"), {}, [this] { ToggleWordWrap(); })->setCheckable(true);
  addAction(QStringLiteral("mnuFindReplace"), QStringLiteral("Find/&Replace "), {}, [this] { ShowFindDialog(); });
  addAction(QStringLiteral("mnuPrint"), QStringLiteral("Print"), {}, [this] { Print(); });
  addAction(QStringLiteral("mnuPrintApp"), QStringLiteral("Print through Application"), {}, [this] { PrintThroughApplication(); });
  addAction(QStringLiteral("mnuPrintPreview"), QStringLiteral("Print Preview"), {}, [this] { PrintPreview(); });
  addAction(QStringLiteral("mnuSave"), QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S")), [this] { Save(); });
  addAction(QStringLiteral("mnuSaveAs"), QStringLiteral("Save &As..."), {}, [this] { SaveAs(); });
  addAction(QStringLiteral("btnSave"), QStringLiteral("&Save"), {}, [this] { Save(); });
  addAction(QStringLiteral("btnSaveAs"), QStringLiteral("Save &As..."), {}, [this] { SaveAs(); });
  // Creates a checkable action whose `toggled` handler is skipped while m_updating is set.
  // SelectionChanged sets that flag while it syncs check states, so syncing never reapplies a
  // format to the text.
  auto check = [this](const char *name, const QString &caption, std::function<void(bool)> apply) {
    QAction *a = addAction(QLatin1String(name), caption, {}, {});
    a->setCheckable(true);
    connect(a, &QAction::toggled, this, [this, apply = std::move(apply)](bool on) {
      if (!m_updating)
        apply(on);
    });
    return a;
  };
  check("btnBold", QStringLiteral("Bold"), [this](bool on) {
    ApplyCharFormat([on](QTextCharFormat &f) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
  });
  check("btnItalic", QStringLiteral("Italic"), [this](bool on) { ApplyCharFormat([on](QTextCharFormat &f) { f.setFontItalic(on); }); });
  check("btnUnderline", QStringLiteral("Underline"),
        [this](bool on) { ApplyCharFormat([on](QTextCharFormat &f) { f.setFontUnderline(on); }); });
  // The group makes the alignment actions exclusive. Each handler acts only for the action being
  // turned on and ignores the one being turned off.
  auto *align = new QActionGroup(this);
  const std::pair<const char *, std::pair<QString, Qt::Alignment>> alignments[] = {
      {"btnAlignLeft", {QStringLiteral("Align Left"), Qt::AlignLeft}},
      {"btnCenter", {QStringLiteral("Center"), Qt::AlignHCenter}},
      {"btnAlignRight", {QStringLiteral("Align Right"), Qt::AlignRight}}};
  for (const auto &[name, entry] : alignments) {
    const Qt::Alignment alignment = entry.second;
    QAction *a = check(name, entry.first, [this, alignment](bool on) {
      if (on)
        SetAlignment(alignment);
    });
    align->addAction(a);
  }
  check("btnBullets", QStringLiteral("Bullets"), [this](bool on) { ToggleBullets(on); });
  addAction(QStringLiteral("btnColor"), QStringLiteral("Color"), {}, [this] { ChooseColor(); });
  addAction(QStringLiteral("btnFont"), QStringLiteral("Font"), {}, [this] { ChooseFont(); });
  addAction(QStringLiteral("btnFind"), QStringLiteral("Find/Replace"), {}, [this] { ShowFindDialog(); });
  addAction(QStringLiteral("btnOpenDefault"), QStringLiteral("Open Default Application"), {}, [this] { OpenDefaultApplication(); });
  // These start disabled. TextChanged and SelectionChanged enable them once there is something to
  // undo, copy or save.
  for (const char *name : {"mnuUndo", "mnuCut", "mnuCopy", "mnuSave", "btnSave"})
    Action(QLatin1String(name))->setEnabled(false);
}

// Runs once, guarded by m_toolBar. It looks up actions by name, so BuildActions must run first. It
// also creates m_popup, which BuildContextMenu and BuildViewOnlyMenu later clear and fill.
void TRichEditForm_M::BuildToolBar() {
  if (m_toolBar)
    return;
  m_toolBar = addToolBar(QStringLiteral("Document"));
  m_toolBar->setObjectName(QStringLiteral("ToolBar"));
  m_toolBar->setMovable(false);
  m_fontName = new QComboBox(m_toolBar);
  m_fontName->setObjectName(QStringLiteral("cbFontName"));
  m_fontName->setToolTip(QStringLiteral("Font Name"));
  QStringList families = QFontDatabase::families();
  families.sort(Qt::CaseInsensitive);
  m_fontName->addItems(families);
  m_fontName->setEditable(true);
  // A typed font name is applied through textActivated but is not added to the list.
  m_fontName->setInsertPolicy(QComboBox::NoInsert);
  connect(m_fontName, &QComboBox::textActivated, this, &TRichEditForm_M::SetFontName);
  m_toolBar->addWidget(m_fontName);
  m_fontSize = new QSpinBox(m_toolBar);
  m_fontSize->setObjectName(QStringLiteral("edFontSize"));
  m_fontSize->setToolTip(QStringLiteral("Font Size"));
  m_fontSize->setRange(1, 1638);
  m_fontSize->setValue(9);
  // SelectionChanged sets this value while m_updating is true; the guard keeps that from resizing
  // the text.
  connect(m_fontSize, &QSpinBox::valueChanged, this, [this](int size) {
    if (!m_updating)
      SetFontSize(size);
  });
  m_toolBar->addWidget(m_fontSize);
  auto dropDown = [this](const char *name, const QString &hint, QMenu *menu, QAction *main) {
    auto *button = new QToolButton(m_toolBar);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setText(hint);
    button->setMenu(menu);
    // With a main action, a click on the button triggers it and the arrow opens the menu. Without
    // one, any click opens the menu.
    button->setPopupMode(main ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    if (main)
      connect(button, &QToolButton::clicked, main, &QAction::trigger);
    m_toolBar->addWidget(button);
    return button;
  };
  auto *saveMenu = new QMenu(this);
  saveMenu->addAction(Action(QStringLiteral("btnSave")));
  saveMenu->addAction(Action(QStringLiteral("btnSaveAs")));
  // btnSave's enabled state is refreshed from Modified() each time this menu opens.
  connect(saveMenu, &QMenu::aboutToShow, this, [this] { Action(QStringLiteral("btnSave"))->setEnabled(Modified()); });
  dropDown("btnSaveMenu", QStringLiteral("Save/Save As..."), saveMenu, nullptr);
  m_toolBar->addSeparator();
  for (const char *name : {"mnuCut", "mnuCopy", "mnuPaste", "mnuUndo"})
    m_toolBar->addAction(Action(QLatin1String(name)));
  m_toolBar->addSeparator();
  for (const char *name : {"btnBold", "btnItalic", "btnUnderline"})
    m_toolBar->addAction(Action(QLatin1String(name)));
  m_toolBar->addSeparator();
  for (const char *name : {"btnAlignLeft", "btnCenter", "btnAlignRight"})
    m_toolBar->addAction(Action(QLatin1String(name)));
  m_toolBar->addSeparator();
  m_popup = new QMenu(this);
  dropDown("btnEditItems", QStringLiteral("Edit Items"), m_popup, nullptr);
  for (const char *name : {"btnBullets", "btnColor", "btnFont", "btnFind"})
    m_toolBar->addAction(Action(QLatin1String(name)));
  auto *printMenu = new QMenu(this);
  for (const char *name : {"mnuPrint", "mnuPrintApp", "mnuPrintPreview"})
    printMenu->addAction(Action(QLatin1String(name)));
  dropDown("btnPrint", QStringLiteral("Print"), printMenu, Action(QStringLiteral("mnuPrint")));
  m_toolBar->addAction(Action(QStringLiteral("btnOpenDefault")));
  // Actions without their own tool tip show their caption as the tip.
  for (QAction *a : m_toolBar->actions())
    if (a->toolTip().isEmpty())
      a->setToolTip(a->text());
  // Character and paragraph formats exist in rich text only.
  for (const char *name : {"btnBold", "btnItalic", "btnUnderline", "btnAlignLeft", "btnCenter", "btnAlignRight", "btnBullets",
                           "btnColor", "mnuColor"})
    Action(QLatin1String(name))->setEnabled(m_rich != nullptr);
}

// Rebuilds m_popup from the shared actions. UniqueConnection keeps repeated calls from connecting
// UpdateContextMenu more than once.
void TRichEditForm_M::BuildContextMenu() {
  m_popup->clear();
  for (const char *name : {"mnuUndo", "mnuCut", "mnuCopy", "mnuPaste", "mnuSelectAll"})
    m_popup->addAction(Action(QLatin1String(name)));
  m_popup->addSeparator();
  for (const char *name : {"mnuFont", "mnuColor", "mnuWordWrap", "mnuFindReplace"})
    m_popup->addAction(Action(QLatin1String(name)));
  QMenu *print = m_popup->addMenu(QStringLiteral("Print"));
  for (const char *name : {"mnuPrint", "mnuPrintApp", "mnuPrintPreview"})
    print->addAction(Action(QLatin1String(name)));
  m_popup->addSeparator();
  m_popup->addAction(Action(QStringLiteral("mnuSave")));
  m_popup->addAction(Action(QStringLiteral("mnuSaveAs")));
  connect(m_popup, &QMenu::aboutToShow, this, &TRichEditForm_M::UpdateContextMenu, Qt::UniqueConnection);
}

void TRichEditForm_M::BuildViewOnlyMenu() {
  m_popup->clear();
  // A disabled caption entry that only tells the user the document cannot be edited.
  QAction *viewOnly = m_popup->addAction(QStringLiteral("(View only)"));
  viewOnly->setEnabled(false);
  viewOnly->setToolTip(QStringLiteral("Can not edit Word document; view only."));
  viewOnly->setStatusTip(viewOnly->toolTip());
  m_popup->addAction(addAction(QStringLiteral("vmnuOpen"), QStringLiteral("&Open"), {}, [this] { OpenDefaultApplication(); }));
  m_popup->addAction(addAction(QStringLiteral("vmnuSaveAs"), QStringLiteral("Save &As"), {}, [this] { ViewOnlySaveAs(); }));
  m_popup->addAction(addAction(QStringLiteral("vmnuPrint"), QStringLiteral("&Print"), {}, [this] { PrintThroughApplication(); }));
  m_popup->addAction(Action(QStringLiteral("mnuCopy")));
  m_popup->addAction(addAction(QStringLiteral("vmnuSelectAll"), QStringLiteral("Select A&ll   "), {},
                               [this] { Action(QStringLiteral("mnuSelectAll"))->trigger(); }));
  m_popup->addAction(addAction(QStringLiteral("vmnuFind"), QStringLiteral("&Find"), {}, [this] { ShowFindDialog(); }));
}

void TRichEditForm_M::BuildStatusBar() {
  const int widths[] = {130, 70, 50};
  // Three label panels with minimum widths 130, 70 and 50. Panel 0 shows the cursor position and
  // panel 1 the modified state.
  for (int i = 0; i < 3; ++i) {
    m_panels[i] = new QLabel(this);
    m_panels[i]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(m_panels[i], i == 0 ? 0 : 0);
  }
  m_panels[1]->setAlignment(Qt::AlignCenter);
}

// ---- state ---------------------------------------------------------------------------

void TRichEditForm_M::UpdateContextMenu() {
  bool selected = false;
  if (m_rich)
    selected = m_rich->textCursor().hasSelection();
  else if (m_plain)
    selected = m_plain->hasSelectedText();
  Action(QStringLiteral("mnuFont"))->setEnabled(selected);
  Action(QStringLiteral("mnuColor"))->setEnabled(selected && m_rich);
  Action(QStringLiteral("mnuSave"))->setEnabled(Modified());
}

void TRichEditForm_M::UpdateClipboardState() {
  const QMimeData *data = QApplication::clipboard()->mimeData();
  // Paste is allowed only in an editable document and only when the clipboard offers text.
  Action(QStringLiteral("mnuPaste"))->setEnabled(!m_viewOnly && data && data->hasText());
}

void TRichEditForm_M::UpdateStatusPosition() {
  int line = 0, column = 0;
  if (m_rich) {
    const QTextCursor c = m_rich->textCursor();
    line = c.blockNumber();
    column = c.positionInBlock();
  } else if (m_plain) {
    m_plain->getCursorPosition(&line, &column);
  }
  // Both editors report zero-based line and column; they are shown one-based and padded to three
  // digits.
  m_panels[0]->setText(QString::asprintf("Line: %3d   Col: %3d", line + 1, column + 1));
}

void TRichEditForm_M::SelectionChanged() {
  UpdateStatusPosition();
  bool selected = false;
  if (m_rich) {
    selected = m_rich->textCursor().hasSelection();
    // While m_updating is true, setting check states, size and family triggers none of the format
    // handlers.
    m_updating = true;
    const QTextCharFormat f = m_rich->currentCharFormat();
    Action(QStringLiteral("btnBold"))->setChecked(f.fontWeight() >= QFont::Bold);
    Action(QStringLiteral("btnItalic"))->setChecked(f.fontItalic());
    Action(QStringLiteral("btnUnderline"))->setChecked(f.fontUnderline());
    Action(QStringLiteral("btnBullets"))->setChecked(m_rich->textCursor().currentList() != nullptr);
    const Qt::Alignment a = m_rich->alignment();
    Action(QStringLiteral("btnCenter"))->setChecked(a & Qt::AlignHCenter);
    Action(QStringLiteral("btnAlignRight"))->setChecked(a & Qt::AlignRight);
    // Left is checked whenever neither centre nor right is set, so a justified paragraph also
    // shows as left.
    Action(QStringLiteral("btnAlignLeft"))->setChecked(!(a & (Qt::AlignHCenter | Qt::AlignRight)));
    const QFont font = f.font();
    // A font sized in pixels reports a point size of -1, so the spin box keeps its old value.
    if (font.pointSize() > 0)
      m_fontSize->setValue(font.pointSize());
    if (!f.fontFamilies().toStringList().isEmpty())
      m_fontName->setCurrentText(f.fontFamilies().toStringList().first());
    m_updating = false;
  } else if (m_plain) {
    selected = m_plain->hasSelectedText();
  }
  // Cut also needs an editable document; Copy needs only a selection.
  Action(QStringLiteral("mnuCut"))->setEnabled(selected && !m_viewOnly);
  Action(QStringLiteral("mnuCopy"))->setEnabled(selected);
}

void TRichEditForm_M::TextChanged() {
  // Every edit invalidates the cached text. The "Modified" label, Undo and both Save actions then
  // follow the editor's state.
  m_cacheValid = false;
  const bool modified = Modified();
  m_panels[1]->setText(modified ? QStringLiteral("Modified") : QString());
  bool canUndo = false;
  if (m_rich)
    canUndo = m_rich->document()->isUndoAvailable();
  else if (m_plain)
    canUndo = m_plain->isUndoAvailable();
  Action(QStringLiteral("mnuUndo"))->setEnabled(canUndo && !m_viewOnly);
  Action(QStringLiteral("mnuSave"))->setEnabled(modified);
  Action(QStringLiteral("btnSave"))->setEnabled(modified);
}

// ---- formats -------------------------------------------------------------------------

void TRichEditForm_M::ApplyCharFormat(const std::function<void(QTextCharFormat &)> &change) {
  // Formats exist only in the rich editor. The format starts blank with just the changed property
  // set, and merging it keeps all other properties of the selection.
  if (!m_rich)
    return;
  QTextCharFormat f;
  change(f);
  m_rich->mergeCurrentCharFormat(f);
}

void TRichEditForm_M::SetFontName(const QString &name) {
  if (m_updating || name.isEmpty())
    return;
  // In rich text the family applies to the selection or the typing format. In the plain editor it
  // changes the font of the whole editor.
  if (m_rich)
    ApplyCharFormat([&name](QTextCharFormat &f) { f.setFontFamilies({name}); });
  else if (m_plain) {
    QFont font = m_plain->font();
    font.setFamily(name);
    m_plain->setFont(font);
  }
}

void TRichEditForm_M::SetFontSize(int size) {
  // There is no m_updating check here; the spin box's handler performs it.
  if (size <= 0)
    return;
  if (m_rich)
    ApplyCharFormat([size](QTextCharFormat &f) { f.setFontPointSize(size); });
  else if (m_plain) {
    QFont font = m_plain->font();
    font.setPointSize(size);
    m_plain->setFont(font);
  }
}

void TRichEditForm_M::SetAlignment(Qt::Alignment alignment) {
  if (m_rich)
    m_rich->setAlignment(alignment);
}

void TRichEditForm_M::ToggleBullets(bool on) {
  if (!m_rich)
    return;
  QTextCursor c = m_rich->textCursor();
  // Turning bullets on makes a disc list from the cursor's paragraphs. Turning them off takes only
  // the cursor's block out of its list and resets its indent to 0.
  if (on) {
    c.createList(QTextListFormat::ListDisc);
  } else if (QTextList *list = c.currentList()) {
    list->remove(c.block());
    QTextBlockFormat f = c.blockFormat();
    f.setIndent(0);
    c.setBlockFormat(f);
  }
}

void TRichEditForm_M::ChooseColor() {
  if (!m_rich)
    return;
  const QColor color = QColorDialog::getColor(m_rich->textColor(), this, QStringLiteral("Color"));
  // A cancelled dialog returns an invalid colour, which leaves the text unchanged.
  if (color.isValid())
    ApplyCharFormat([&color](QTextCharFormat &f) { f.setForeground(color); });
}

void TRichEditForm_M::ChooseFont() {
  bool ok = false;
  const QFont initial = m_rich ? m_rich->currentFont() : Editor()->font();
  const QFont font = QFontDialog::getFont(&ok, initial, this);
  if (!ok)
    return;
  if (m_rich)
    ApplyCharFormat([&font](QTextCharFormat &f) { f.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly); });
  else if (m_plain)
    m_plain->setFont(font);
}

void TRichEditForm_M::ToggleWordWrap() {
  // The check mark follows m_wordWrap. The rich editor wraps at the widget width and the plain
  // editor at word boundaries.
  m_wordWrap = !m_wordWrap;
  Action(QStringLiteral("mnuWordWrap"))->setChecked(m_wordWrap);
  if (m_rich)
    m_rich->setLineWrapMode(m_wordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  else if (m_plain)
    m_plain->setWrapMode(m_wordWrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

} // namespace tarnwick::document
