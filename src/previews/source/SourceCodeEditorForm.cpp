/*
 * Shows one source file in a QScintilla editor inside a preview window, with editing, saving,
 * searching, printing and macros. LoadFile hands the raw bytes to Scintilla, notes whether they
 * are valid UTF-8, and picks highlighter and colours from the file name and filters. Commands are
 * named QActions kept in one table, so BuildActions must run before the toolbar and menu look them
 * up. UpdateStatus runs on cursor, text, selection and clipboard changes, refreshing the panels
 * and enabled actions. The find-dialog methods convert between character offsets in the decoded
 * text and Scintilla byte offsets.
 */
#include "previews/source/SourceCodeEditorForm.h"

#include "previews/document/RichEditForm.h"
#include "previews/document/ScintillaInclude.h"
#include "previews/find/FindFormDlg.h"
#include "previews/print/Printing.h"
#include "previews/source/ParamsForm.h"
#include "previews/source/SourceLexers.h"

// Qt keyword macros mapped for the QScintilla headers only, then undefined again.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexer.h>
#include <Qsci/qscimacro.h>
#undef signals
#undef slots

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringDecoder>
#include <QToolBar>
#include <QToolButton>

namespace tarnwick::source {

using previews::PreviewPrompts;
using previews::TWritingFlag;
using S = QsciScintillaBase;

namespace {

// Scintilla indicator number used for colour marks by MarkSelection and ClearMarks.
constexpr int kMarkIndicator = 8;
// Scintilla code page for UTF-8. Code page 0 keeps the buffer as single bytes.
constexpr int kUtf8CodePage = 65001;

// Decodes the whole buffer once and reports whether any invalid UTF-8 was met. Empty or pure-ASCII
// input counts as UTF-8. Anything else is treated as Latin-1 by the callers.
bool IsUtf8(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)decoder.decode(bytes);
  return !decoder.hasError();
}

// The file's lines, whatever their line ends, decoded as the window shows them.
QStringList DiskLines(const QString &path, bool utf8) {
  // Reads the file as saved on disk, not the editor's buffer. An unreadable file gives an empty
  // list.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = file.readAll();
  QStringList lines;
  qsizetype start = 0;
  // CR, LF and CRLF each end one line, so a CR LF b CR c LF gives a, b and c. Two line ends in a
  // row give an empty line between them.
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n' && bytes[i] != '\r')
      continue;
    const QByteArray line = bytes.mid(start, i - start);
    lines << (utf8 ? QString::fromUtf8(line) : QString::fromLatin1(line));
    // A CR directly followed by LF is a single line end, so the LF is skipped.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  // Text after the last line end forms a final line. A trailing line end adds none.
  if (start < bytes.size())
    lines << (utf8 ? QString::fromUtf8(bytes.mid(start)) : QString::fromLatin1(bytes.mid(start)));
  return lines;
}

} // namespace

TSourceCodeEditorForm::TSourceCodeEditorForm(const settings::TFilters &filters, QWidget *parent)
    : TPreviewWindow(9 /* pcSourceCode */, parent), m_filters(filters) {
  setObjectName(QStringLiteral("TSouceCodeEditor"));
  setWindowTitle(QStringLiteral("Source Code Editor"));
  // The editor starts with margin 0 hidden, a narrow margin 1, tab width 2 and no edge line.
  // Colours stay at the defaults until LoadFile picks a highlighter.
  m_editor = new QsciScintilla(this);
  m_editor->setObjectName(QStringLiteral("RAHLEditor1"));
  m_editor->setUtf8(true);
  m_editor->setMarginWidth(0, 0);
  m_editor->setMarginWidth(1, 5);
  m_editor->setTabWidth(2);
  m_editor->setEdgeMode(QsciScintilla::EdgeNone);
  m_editor->setEdgeColumn(80);
  m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(m_editor);
  m_macro = new QsciMacro(m_editor);
  m_colors = DefaultEditorColors();
  // Actions come first, because the toolbar, menu and status update all look them up by name.
  BuildActions();
  BuildToolBar();
  BuildContextMenu();
  BuildStatusBar();
  // The default Options hook runs the dialog on the current highlighter and reports whether OK was
  // pressed.
  RunOptions = [](TSourceCodeEditorForm *form) { return TParamsForm::Execute(form, form->Highlighter()); };
  connect(m_editor, &QsciScintilla::cursorPositionChanged, this, [this] { UpdateStatus(); });
  connect(m_editor, &QsciScintilla::modificationChanged, this, [this] { UpdateStatus(); });
  connect(m_editor, &QsciScintilla::selectionChanged, this, [this] { UpdateStatus(); });
  // Any text change, including the load itself, marks the buffer as edited for the Undo button.
  // LoadFile clears this afterwards.
  connect(m_editor, &QsciScintilla::textChanged, this, [this] {
    m_everModified = true;
    UpdateStatus();
  });
  // Before the menu shows, each mnu action copies the enabled state of its btn twin, kept current
  // by UpdateStatus. For example, mnuCut takes btnCut's state.
  connect(m_editor, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    for (const char *name : {"mnuUndo", "mnuCut", "mnuCopy", "mnuPaste", "mnuSave"}) {
      const QString n = QLatin1String(name);
      Action(n)->setEnabled(Action(QStringLiteral("btn") + n.mid(3))->isEnabled());
    }
    m_popup->popup(m_editor->mapToGlobal(at));
  });
  // A clipboard change from any application re-checks whether Paste can be enabled.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateStatus(); });
  find::FindFormDlg().ResetSearch();
  UpdateStatus();
}

TSourceCodeEditorForm::~TSourceCodeEditorForm() = default;

// Creates a named action, registers it in m_actions for Action() lookups and runs the callback
// when triggered. Only actions with a key are added to the window, with a widget-with-children
// context, so the shortcut works while the editor has focus.
QAction *TSourceCodeEditorForm::addAction(const QString &name, const QString &caption, const QKeySequence &key,
                                          std::function<void()> run) {
  auto *a = new QAction(caption, this);
  a->setObjectName(name);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QWidget::addAction(a);
  }
  connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
  m_actions.insert(name, a);
  return a;
}

// btn actions feed the toolbar and have no shortcuts. mnu actions feed the context menu and carry
// the keyboard shortcuts.
void TSourceCodeEditorForm::BuildActions() {
  addAction(QStringLiteral("btnSave"), QStringLiteral("&Save"), {}, [this] { Save(); });
  addAction(QStringLiteral("btnSaveAs"), QStringLiteral("Save &As..."), {}, [this] { SaveAs(); });
  addAction(QStringLiteral("btnCut"), QStringLiteral("Cut"), {}, [this] { m_editor->cut(); });
  addAction(QStringLiteral("btnCopy"), QStringLiteral("Copy"), {}, [this] { Copy(); });
  addAction(QStringLiteral("btnPaste"), QStringLiteral("Paste"), {}, [this] { m_editor->paste(); });
  addAction(QStringLiteral("btnUndo"), QStringLiteral("Undo"), {}, [this] { m_editor->undo(); });
  addAction(QStringLiteral("btnFind"), QStringLiteral("Find/Replace"), {}, [this] { ShowFindDialog(); });
  addAction(QStringLiteral("btnPrint"), QStringLiteral("Print"), {}, [this] { Print(); });
  addAction(QStringLiteral("btnPrintApp"), QStringLiteral("Print through Application"), {}, [this] { PrintThroughApplication(); });
  addAction(QStringLiteral("btnPrintPreview"), QStringLiteral("Print Preview"), {}, [this] { PrintPreview(); });
  addAction(QStringLiteral("btnOpenDefault"), QStringLiteral("Open Default Application"), {}, [this] { OpenDefaultApplication(); });
  // Context menu.
  addAction(QStringLiteral("mnuUndo"), QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z")), [this] { m_editor->undo(); });
  addAction(QStringLiteral("mnuCut"), QStringLiteral("Cu&t"), QKeySequence(QStringLiteral("Ctrl+X")), [this] { m_editor->cut(); });
  addAction(QStringLiteral("mnuCopy"), QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")), [this] { Copy(); });
  addAction(QStringLiteral("mnuPaste"), QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")), [this] { m_editor->paste(); });
  addAction(QStringLiteral("mnuSelectAll"), QStringLiteral("Select A&ll"), QKeySequence(QStringLiteral("Ctrl+A")), [this] { SelectAll(); });
  addAction(QStringLiteral("mnuOptions"), QStringLiteral("Options..."), {}, [this] { ShowOptions(); })->setStatusTip(QStringLiteral("Edit setting."));
  addAction(QStringLiteral("mnuFind"), QStringLiteral("Find/&Replace "), {}, [this] { ShowFindDialog(); });
  addAction(QStringLiteral("mnuSave"), QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S")), [this] { Save(); });
  addAction(QStringLiteral("mnuSaveAs"), QStringLiteral("Save &As..."), {}, [this] { SaveAs(); });
  addAction(QStringLiteral("mnuOpenInTextEditor"), QStringLiteral("Open in Text Editor"), {}, [this] {
    if (OpenInTextEditor)
      OpenInTextEditor(FileName());
  });
  addAction(QStringLiteral("mnuRecordMacro"), QStringLiteral("Record Macro"), QKeySequence(QStringLiteral("Ctrl+Shift+R")),
            [this] { ToggleMacroRecording(); });
  addAction(QStringLiteral("mnuPlayMacro"), QStringLiteral("Play Macro"), QKeySequence(QStringLiteral("Ctrl+Shift+P")),
            [this] { PlayMacro(); });
}

void TSourceCodeEditorForm::BuildToolBar() {
  m_toolBar = addToolBar(QStringLiteral("ToolBar1"));
  m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
  m_toolBar->setMovable(false);
  // Makes a split tool button: clicking it runs the first named action, and the arrow opens a menu
  // of all of them.
  auto dropDown = [this](const QString &caption, std::initializer_list<const char *> names) {
    auto *menu = new QMenu(this);
    for (const char *n : names)
      menu->addAction(Action(QLatin1String(n)));
    auto *b = new QToolButton(m_toolBar);
    b->setText(caption);
    b->setDefaultAction(Action(QLatin1String(*names.begin())));
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    m_toolBar->addWidget(b);
  };
  dropDown(QStringLiteral("Save/Save As..."), {"btnSave", "btnSaveAs"});
  m_toolBar->addSeparator();
  for (const char *n : {"btnCut", "btnCopy", "btnPaste", "btnUndo", "btnFind"})
    m_toolBar->addAction(Action(QLatin1String(n)));
  m_toolBar->addSeparator();
  dropDown(QStringLiteral("Print"), {"btnPrint", "btnPrintApp", "btnPrintPreview"});
  m_toolBar->addAction(Action(QStringLiteral("btnOpenDefault")));
}

void TSourceCodeEditorForm::BuildContextMenu() {
  m_popup = new QMenu(this);
  m_popup->setObjectName(QStringLiteral("PopupMenu1"));
  // Null entries stand for separators.
  for (const char *n : std::initializer_list<const char *>{"mnuUndo", nullptr, "mnuCut", "mnuCopy", "mnuPaste", "mnuSelectAll", nullptr, "mnuOptions",
                        "mnuFind"}) {
    if (n)
      m_popup->addAction(Action(QLatin1String(n)));
    else
      m_popup->addSeparator();
  }
  QMenu *print = m_popup->addMenu(QStringLiteral("Print"));
  for (const char *n : {"btnPrint", "btnPrintApp", "btnPrintPreview"})
    print->addAction(Action(QLatin1String(n)));
  m_popup->addSeparator();
  for (const char *n : {"mnuSave", "mnuSaveAs", "mnuOpenInTextEditor"})
    m_popup->addAction(Action(QLatin1String(n)));
}

void TSourceCodeEditorForm::BuildStatusBar() {
  // Four panels, in order: cursor line:column, modified flag, edit mode and line count.
  const int widths[4] = {70, 65, 65, 50};
  for (int i = 0; i < 4; ++i) {
    m_panels[i] = new QLabel(this);
    m_panels[i]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(m_panels[i]);
  }
  m_panels[0]->setText(QStringLiteral("1:1"));
}

void TSourceCodeEditorForm::UpdateStatus() {
  int line = 0, col = 0;
  m_editor->getCursorPosition(&line, &col);
  m_panels[0]->setText(QStringLiteral("%1:%2").arg(line + 1).arg(col + 1));
  const bool modified = Modified();
  m_panels[1]->setText(modified ? QStringLiteral("Modified") : QString());
  // The first match wins: ReadOnly, then Recording, then Overwrite, else Insert.
  m_panels[2]->setText(m_editor->isReadOnly() ? QStringLiteral("ReadOnly")
                       : m_recording          ? QStringLiteral("Recording")
                       : m_editor->overwriteMode() ? QStringLiteral("Overwrite")
                                                   : QStringLiteral("Insert"));
  // Any cursor, selection or text change ends the Select All state, so Copy goes back to copying
  // the editor selection.
  m_selectAllFlag = false;
  const bool selection = m_editor->hasSelectedText();
  Action(QStringLiteral("btnCut"))->setEnabled(selection);
  Action(QStringLiteral("btnCopy"))->setEnabled(selection);
  Action(QStringLiteral("btnSave"))->setEnabled(modified);
  // Undo is enabled once any text change has happened since the load, not from Scintilla's undo
  // stack.
  Action(QStringLiteral("btnUndo"))->setEnabled(m_everModified);
  const QMimeData *clip = QApplication::clipboard()->mimeData();
  Action(QStringLiteral("btnPaste"))->setEnabled(clip && clip->hasText());
}

// ---- loading and saving ----------------------------------------------------------------

bool TSourceCodeEditorForm::LoadFile(const QString &path) {
  // The title is set before opening, so it shows the path even when the open fails.
  setWindowTitle(path);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    PreviewPrompts().Error(this, file.errorString());
    return false;
  }
  const QByteArray bytes = file.readAll();
  m_utf8 = IsUtf8(bytes);
  m_editor->setUpdatesEnabled(false);
  // Undo collection is off while the text goes in, so loading cannot be undone. The code page is
  // set before appending so the bytes are read as UTF-8 or as single bytes.
  m_editor->SendScintilla(S::SCI_SETUNDOCOLLECTION, 0UL);
  m_editor->SendScintilla(S::SCI_SETCODEPAGE, m_utf8 ? kUtf8CodePage : 0);
  m_editor->SendScintilla(S::SCI_CLEARALL);
  // The file bytes go in unchanged, so Bytes later returns them as loaded plus any edits.
  m_editor->SendScintilla(S::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
  m_editor->SendScintilla(S::SCI_SETUNDOCOLLECTION, 1UL);
  // An empty undo history and a save point make the freshly loaded text count as unmodified.
  m_editor->SendScintilla(S::SCI_EMPTYUNDOBUFFER);
  m_editor->SendScintilla(S::SCI_SETSAVEPOINT);
  m_editor->SendScintilla(S::SCI_GOTOPOS, 0UL);
  // New lines take the file's own line end.
  const qsizetype lf = bytes.indexOf('\n');
  // The first LF decides: a CR before it gives CRLF, otherwise LF. With no LF, any CR gives CR,
  // else LF. For example, a LF b CR LF gives LF. The lf > 0 test keeps a leading LF from reading
  // before the first byte.
  const int eol = lf > 0 && bytes.at(lf - 1) == '\r' ? S::SC_EOL_CRLF : lf >= 0 ? S::SC_EOL_LF
                  : bytes.contains('\r')                                      ? S::SC_EOL_CR
                                                                              : S::SC_EOL_LF;
  m_editor->SendScintilla(S::SCI_SETEOLMODE, eol);
  m_editor->setUpdatesEnabled(true);
  // Cleared here because appending the text raised textChanged.
  m_everModified = false;
  ApplyLanguage();
  // Counted as a list of lines counts them: a final line end adds no line.
  const int lines = m_editor->lines() - (bytes.endsWith('\n') || bytes.endsWith('\r') ? 1 : 0);
  m_panels[3]->setText(QString::number(lines) + QStringLiteral(" Lines"));
  UpdateStatus();
  return true;
}

QByteArray TSourceCodeEditorForm::Bytes() const {
  // Copies length bytes from Scintilla's own buffer through its character pointer, before any
  // further edit can move it.
  const long length = m_editor->SendScintilla(S::SCI_GETLENGTH);
  const auto *data = reinterpret_cast<const char *>(m_editor->SendScintilla(S::SCI_GETCHARACTERPOINTER));
  return QByteArray(data, length);
}

bool TSourceCodeEditorForm::Modified() const { return m_editor->SendScintilla(S::SCI_GETMODIFY) != 0; }

void TSourceCodeEditorForm::ApplyLanguage() {
  const TParams params; // the defaults are always in force
  // The highlighter comes from the file name and the filters. Its section's colours are read on
  // every call, so colours stored by Options apply on the next one.
  m_highlighter = ChooseHighlighter(FileName(), m_filters, params.SytaxHighlighting);
  m_colors = ReadEditorColors(HighlighterSection(m_highlighter));
  // The new lexer is set before the old one is deleted, so the editor never points at a freed
  // lexer.
  QsciLexer *old = m_lexer;
  m_lexer = CreateLexer(m_highlighter, this);
  ApplyColors(m_lexer, m_colors);
  m_editor->setLexer(m_lexer);
  delete old;
  // Without a lexer nothing styles the text, so font, paper and plain-text colour are set on the
  // editor from the same colours.
  if (!m_lexer) {
    QFont font(m_colors.fontName, m_colors.fontSize);
    font.setStyleHint(QFont::TypeWriter);
    m_editor->setFont(font);
    m_editor->setPaper(ScreenColor(m_colors.backColor));
    m_editor->setColor(ScreenColor(m_colors.elements[cePlainText].foreground));
  }
  m_editor->setEdgeColor(ScreenColor(m_colors.rightMarginColor));
  m_editor->setSelectionBackgroundColor(palette().color(QPalette::Highlight));
  m_editor->setSelectionForegroundColor(palette().color(QPalette::HighlightedText));
}

bool TSourceCodeEditorForm::WriteTo(const QString &path) {
  // Writes Bytes() through QSaveFile, which replaces the target only when commit succeeds, so a
  // failed write leaves the old file in place. The writing flag is held for the whole write.
  const TWritingFlag writing(IgnoreFolderChanges);
  const QByteArray bytes = Bytes();
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
    return true;
  PreviewPrompts().Error(this, QStringLiteral("Cannot save ") + path + QStringLiteral(":\r") + file.errorString());
  return false;
}

bool TSourceCodeEditorForm::Save() {
  // The wait cursor is restored in both outcomes. Only a successful write sets the save point that
  // clears the modified state.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = WriteTo(FileName());
  QApplication::restoreOverrideCursor();
  if (!ok)
    return false;
  m_editor->SendScintilla(S::SCI_SETSAVEPOINT);
  UpdateStatus();
  return true;
}

bool TSourceCodeEditorForm::SaveAs() {
  int filterIndex = 1;
  const QString name = document::DocumentPrompts().SaveAs(this, FileName(), {QStringLiteral("All Files (*)")}, &filterIndex);
  // An empty name means the dialog was cancelled, and the window keeps its file and modified
  // state.
  if (name.isEmpty() || !WriteTo(name))
    return false;
  setWindowTitle(name);
  m_editor->SendScintilla(S::SCI_SETSAVEPOINT);
  UpdateStatus();
  // Emitted only after the write and the save point.
  Q_EMIT SavedAs(name);
  return true;
}

bool TSourceCodeEditorForm::CanClose() {
  // Yes returns whether saving worked, No allows closing with the changes dropped, and any other
  // answer keeps the window open.
  if (!Modified())
    return true;
  const int answer = PreviewPrompts().Question(this, QStringLiteral("Save changes to %1?").arg(FileName()), true);
  if (answer == QMessageBox::Yes)
    return Save();
  return answer == QMessageBox::No;
}

// ---- commands ------------------------------------------------------------------------

void TSourceCodeEditorForm::SelectAll() {
  // Selects the whole buffer. The flag is set after SCI_SETSEL because that selection change runs
  // UpdateStatus, which clears it.
  m_editor->SendScintilla(S::SCI_SETSEL, 0UL, m_editor->SendScintilla(S::SCI_GETLENGTH));
  m_selectAllFlag = true;
  Action(QStringLiteral("btnCopy"))->setEnabled(true);
  Action(QStringLiteral("btnCut"))->setEnabled(true);
}

void TSourceCodeEditorForm::Copy() {
  if (!m_selectAllFlag) {
    m_editor->copy();
    return;
  }
  // After Select All the file as saved is copied, not unsaved edits.
  const QStringList lines = DiskLines(FileName(), m_utf8);
  if (lines.isEmpty())
    return;
  // Lines are joined with CRLF and one more CRLF is appended. An unreadable or empty file leaves
  // the clipboard untouched.
  QApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void TSourceCodeEditorForm::Print() {
  // Prints the lines as saved on disk, so unsaved edits are not printed. PrintPreview does the
  // same.
  print::PrintTextLines(this, DiskLines(FileName(), m_utf8), QFileInfo(FileName()).fileName(), FileName());
}

void TSourceCodeEditorForm::PrintPreview() {
  print::PreviewTextLines(this, DiskLines(FileName(), m_utf8), QFileInfo(FileName()).fileName(), FileName());
}

void TSourceCodeEditorForm::PrintThroughApplication() {
  const QString path = QFileInfo(FileName()).absoluteFilePath();
  const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
  // lp gets -- before the path, so a file name starting with a dash is not read as an option. A
  // missing lp and a failed start both report the error.
  if (lp.isEmpty() || !document::DocumentPrompts().StartProgram(lp, {QStringLiteral("--"), path}, QFileInfo(path).absolutePath()))
    PreviewPrompts().Error(this, QStringLiteral("Cannot print ") + path);
}

void TSourceCodeEditorForm::OpenDefaultApplication() {
  const QString path = QFileInfo(FileName()).absoluteFilePath();
  // xdg-open receives the absolute path and is started in the file's folder.
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty() || !document::DocumentPrompts().StartProgram(opener, {path}, QFileInfo(path).absolutePath()))
    PreviewPrompts().Error(this, QStringLiteral("Cannot open ") + path);
}

void TSourceCodeEditorForm::ShowFindDialog() { find::FindFormDlg().ShowFor(this); }

void TSourceCodeEditorForm::ShowOptions() {
  // Colours are reapplied only when the hook reports OK.
  if (RunOptions && RunOptions(this)) {
    ApplyLanguage();
    m_editor->update();
  }
}

void TSourceCodeEditorForm::ToggleMacroRecording() {
  if (m_recording)
    m_macro->endRecording();
  else
    m_macro->startRecording();
  // The flag flips after the macro call, and UpdateStatus then shows or drops Recording.
  m_recording = !m_recording;
  UpdateStatus();
}

void TSourceCodeEditorForm::PlayMacro() {
  // While recording, Play does nothing.
  if (!m_recording)
    m_macro->play();
}

// ---- find dialog side ------------------------------------------------------------------

QString TSourceCodeEditorForm::Text() const {
  // Decodes the buffer with the encoding chosen at load, so its indices are the character
  // positions the find code works with.
  const QByteArray bytes = Bytes();
  return m_utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

QByteArray TSourceCodeEditorForm::Encode(const QString &text) const { return m_utf8 ? text.toUtf8() : text.toLatin1(); }

qint64 TSourceCodeEditorForm::BytePosition(qint64 charPosition) const {
  // Walks charPosition UTF-16 code units forward from the start and returns the byte position
  // reached. For example, é and a in UTF-8 end at byte 3.
  return m_editor->SendScintilla(S::SCI_POSITIONRELATIVECODEUNITS, 0UL, long(charPosition));
}

qint64 TSourceCodeEditorForm::CharPosition(qint64 bytePosition) const {
  // Counts the UTF-16 code units between byte 0 and bytePosition, the inverse of BytePosition.
  return m_editor->SendScintilla(S::SCI_COUNTCODEUNITS, 0UL, long(bytePosition));
}

void TSourceCodeEditorForm::SelectChars(qint64 start, qint64 length) {
  // Both ends are converted separately, so a selection spanning multibyte characters gets its real
  // byte length.
  SelectBytes(BytePosition(start), BytePosition(start + length) - BytePosition(start));
}

void TSourceCodeEditorForm::SelectBytes(qint64 offset, qint64 length) {
  // Selects the range and scrolls the caret into view.
  m_editor->SendScintilla(S::SCI_SETSEL, long(offset), long(offset + length));
  m_editor->SendScintilla(S::SCI_SCROLLCARET);
}

qint64 TSourceCodeEditorForm::FindAndSelect(const QString &pattern, const find::TSearchOptions &options, qint64 start) {
  // Searches the decoded text from character start. A negative result means no match and leaves
  // the selection alone.
  const qint64 at = find::FindNextMatch(Text(), pattern, start, options);
  if (at >= 0)
    SelectChars(at, pattern.size());
  return at;
}

qint64 TSourceCodeEditorForm::ReplaceSelection(const QString &replacement) {
  // The start is read before replacing, because REPLACESEL moves the selection. The replacement is
  // then selected by its character length.
  const long from = long(m_editor->SendScintilla(S::SCI_GETSELECTIONSTART));
  const qint64 start = CharPosition(from);
  const QByteArray bytes = Encode(replacement);
  m_editor->SendScintilla(S::SCI_REPLACESEL, 0UL, bytes.constData());
  SelectChars(start, replacement.size());
  return replacement.size();
}

int TSourceCodeEditorForm::ReplaceAllFrom(const QString &pattern, const QString &replacement,
                                          const find::TSearchOptions &options, qint64 start) {
  const QString text = Text();
  const find::TReplaceAllResult result = find::ReplaceAllMatches(text, pattern, replacement, start, options);
  const int count = int(result.positions.size());
  if (count == 0)
    return 0;
  // Each hit is replaced in place, front to back, as one undo step and without a
  // notification per hit; byte offsets come from one walk over the text.
  const QByteArray with = Encode(replacement);
  const qint64 patternBytes = Encode(pattern).size();
  // Growth per hit in bytes and in characters. For example, ab to xyz grows by 1 in both when all
  // the text is ASCII.
  const qint64 growth = with.size() - patternBytes;
  const qint64 charGrowth = replacement.size() - pattern.size();
  // bytes counts original-text bytes up to the current hit and chars its character index. lastByte
  // adds the growth from hits already replaced.
  qint64 bytes = 0, chars = 0, lastByte = 0;
  // Qt signals and Scintilla modification events are off for the loop and the mask is restored
  // after, so status and m_everModified are set by hand below.
  const QSignalBlocker block(m_editor);
  m_editor->SendScintilla(S::SCI_SETMODEVENTMASK, 0UL);
  m_editor->beginUndoAction();
  for (int i = 0; i < count; ++i) {
    // For example, ab-ab with ab to xyz gives positions 0 and 4. The second becomes 4-1 = 3 in the
    // original, at byte 3, and after the first replacement it sits at 3+1 = 4.
    const qint64 at = result.positions[i] - charGrowth * i; // in the original text
    bytes += m_utf8 ? find::Utf8Length(QStringView(text).mid(chars, at - chars)) : at - chars;
    chars = at;
    lastByte = bytes + growth * i;
    m_editor->SendScintilla(S::SCI_SETTARGETRANGE, long(lastByte), long(lastByte + patternBytes));
    m_editor->SendScintilla(S::SCI_REPLACETARGET, static_cast<unsigned long>(with.size()), with.constData());
  }
  m_editor->endUndoAction();
  m_editor->SendScintilla(S::SCI_SETMODEVENTMASK, long(S::SC_MODEVENTMASKALL));
  // The last replacement is left selected and scrolled to.
  SelectBytes(lastByte, with.size());
  m_everModified = true;
  UpdateStatus();
  return count;
}

// Colours the text of the selected byte range with the given colour through the mark indicator.
// The marks stay until ClearMarks.
void TSourceCodeEditorForm::MarkSelection(const QColor &color) {
  const long from = long(m_editor->SendScintilla(S::SCI_GETSELECTIONSTART));
  const long to = long(m_editor->SendScintilla(S::SCI_GETSELECTIONEND));
  m_editor->SendScintilla(S::SCI_INDICSETSTYLE, kMarkIndicator, S::INDIC_TEXTFORE);
  m_editor->SendScintilla(S::SCI_INDICSETFORE, kMarkIndicator, color);
  m_editor->SendScintilla(S::SCI_SETINDICATORCURRENT, kMarkIndicator);
  m_editor->SendScintilla(S::SCI_INDICATORFILLRANGE, from, to - from);
}

// Removes the mark indicator from the whole buffer, leaving the text and any other indicators
// alone.
void TSourceCodeEditorForm::ClearMarks() {
  m_editor->SendScintilla(S::SCI_SETINDICATORCURRENT, kMarkIndicator);
  m_editor->SendScintilla(S::SCI_INDICATORCLEARRANGE, 0UL, m_editor->SendScintilla(S::SCI_GETLENGTH));
}

} // namespace tarnwick::source
