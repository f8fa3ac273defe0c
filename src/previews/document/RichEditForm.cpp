/*
 * Opens a file into the Document preview. OpenFile picks a rich QTextEdit for .rtf, .wri or the
 * open-as-text flag and a Scintilla editor otherwise, builds the view-only or editing menus, reads
 * the file and passes its bytes to LoadInto. LoadInto tries RTF, then unchanged UTF-8, then the
 * text codec, and records the detected format in m_format. After CreateEditor exactly one of
 * m_plain and m_rich exists, and every accessor branches on which one. Text() is cached in
 * m_cache; loading, SetText and CreateEditor clear m_cacheValid.
 */
#include "previews/document/RichEditForm.h"

#include "previews/document/core/RtfReader.h"
#include "settings/Settings.h"

#include "previews/document/ScintillaInclude.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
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

using previews::PreviewPrompts;

namespace {

// Blank space between the editor's edge and the text, used by both editors (QTextEdit document
// margin, Scintilla left and right margins) so the two look alike.
constexpr int kTextMargin = 6;
// The Scintilla indicator slot that CreateEditor sets to INDIC_TEXTFORE, which colours marked
// characters in place.
constexpr int kMarkIndicator = 8;

TDocumentPrompts defaultPrompts() {
  TDocumentPrompts p;
  // The dialog starts on the first filter. The chosen filter's position is made 1-based, so a
  // filter missing from the list (indexOf gives -1) yields 0.
  p.SaveAs = [](QWidget *parent, const QString &start, const QStringList &filters, int *filterIndex) {
    QString selected = filters.value(0);
    const QString name = QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), start, filters.join(QStringLiteral(";;")),
                                                      &selected);
    if (filterIndex)
      *filterIndex = int(filters.indexOf(selected)) + 1;
    return name;
  };
  // Started detached with an argument list, so the program outlives this window and no shell
  // parses the arguments.
  p.StartProgram = [](const QString &program, const QStringList &arguments, const QString &folder) {
    return QProcess::startDetached(program, arguments, folder);
  };
  return p;
}

// Stored font names of the Windows era resolve to the monospace family.
QFont fontFor(const QString &name, int pointSize, int style) {
  QFont font(name);
  static const QStringList fixed{QStringLiteral("Fixedsys"), QStringLiteral("Terminal"), QStringLiteral("Courier"),
                                 QStringLiteral("Courier New"), QStringLiteral("Monospace")};
  // The name check ignores case, so "courier new" also maps to the system fixed font; the
  // TypeWriter hint steers any fallback to a monospace face.
  if (fixed.contains(name, Qt::CaseInsensitive)) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
  }
  // A size of zero or less keeps the font's own size.
  if (pointSize > 0)
    font.setPointSize(pointSize);
  // Any style code that is not one of the bold or italic codes, such as 0, gives an upright,
  // normal-weight font.
  font.setBold(style == settings::dfsBold || style == settings::dfsBoldItalic);
  font.setItalic(style == settings::dfsItalic || style == settings::dfsBoldItalic);
  return font;
}

QString extensionOf(const QString &path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Requiring dot > 0 skips a leading dot, so ".profile" and "README" have no extension, while
  // "Notes.RTF" gives ".rtf".
  return dot > 0 ? name.mid(dot).toLower() : QString();
}

// The raw text keeps non-breaking spaces; paragraph separators become "\n".
QString rawText(const QTextDocument &doc) {
  QString text = doc.toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

// UTF-8 without a BOM, with "\n" line ends only, and no binary bytes: the editor takes the
// bytes as they are, and the codec would find the default format.
bool isPlainUtf8(const QByteArray &bytes) {
  const bool bom = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
  // If any test fails, LoadInto sends the bytes through the text codec instead.
  return !bom && !bytes.contains('\r') && !LooksBinary(bytes) && bytes.isValidUtf8();
}

// Shows the busy cursor for the object's lifetime, so an early return still restores it.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Function-local statics hold one value for the whole program, created on first use.
bool &SaveWithoutAsking() {
  static bool value = false;
  return value;
}

bool &DocumentSaved() {
  static bool value = false;
  return value;
}

TDocumentPrompts &DocumentPrompts() {
  static TDocumentPrompts prompts = defaultPrompts();
  return prompts;
}


// Each new window resets SaveWithoutAsking, so a value set for an earlier window does not carry
// over. No editor exists until OpenFile calls CreateEditor.
TRichEditForm_M::TRichEditForm_M(QWidget *parent) : TPreviewWindow(6 /* pcDocument */, parent) {
  setObjectName(QStringLiteral("RichEditForm_M"));
  SaveWithoutAsking() = false;
  BuildActions();
  BuildStatusBar();
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TRichEditForm_M::UpdateClipboardState);
}

TRichEditForm_M::~TRichEditForm_M() = default;

// ---- editor --------------------------------------------------------------------------

void TRichEditForm_M::CreateEditor(bool rich) {
  // Both old editors go, so reopening or switching kinds never leaves two widgets; deleting a null
  // pointer does nothing.
  delete m_plain;
  delete m_rich;
  m_plain = nullptr;
  m_rich = nullptr;
  // The cached text belonged to the old widget.
  m_cacheValid = false;
  if (rich) {
    m_rich = new QTextEdit(this);
    m_rich->setObjectName(QStringLiteral("Editor"));
    m_rich->setAcceptRichText(true);
    m_rich->setLineWrapMode(m_wordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    m_rich->document()->setDocumentMargin(kTextMargin);
    m_rich->setContextMenuPolicy(Qt::CustomContextMenu);
  } else {
    m_plain = new QsciScintilla(this);
    m_plain->setObjectName(QStringLiteral("Editor"));
    m_plain->setUtf8(true);
    // Zeroing margins 0 to 2 hides the line-number, symbol and fold margins, so only kTextMargin
    // separates the text from the edge.
    m_plain->setMarginWidth(0, 0);
    m_plain->setMarginWidth(1, 0);
    m_plain->setMarginWidth(2, 0);
    m_plain->SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0, long(kTextMargin));
    m_plain->SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0, long(kTextMargin));
    m_plain->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, kMarkIndicator, long(QsciScintillaBase::INDIC_TEXTFORE));
    m_plain->setWrapMode(m_wordWrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    m_plain->setContextMenuPolicy(Qt::CustomContextMenu);
  }
  // A fixed-width default; view-only windows keep it because OpenFile only calls ApplyDocFont for
  // editable ones.
  Editor()->setFont(fontFor(QStringLiteral("Fixedsys"), 9, 0));
  setCentralWidget(Editor());
  ConnectEditor();
  UpdateClipboardState();
}

void TRichEditForm_M::ConnectEditor() {
  QWidget *editor = Editor();
  connect(editor, &QWidget::customContextMenuRequested, this, [this, editor](const QPoint &at) {
    UpdateContextMenu();
    m_popup->popup(editor->mapToGlobal(at));
  });
  if (m_rich) {
    connect(m_rich, &QTextEdit::cursorPositionChanged, this, &TRichEditForm_M::SelectionChanged);
    connect(m_rich, &QTextEdit::selectionChanged, this, &TRichEditForm_M::SelectionChanged);
    connect(m_rich, &QTextEdit::textChanged, this, &TRichEditForm_M::TextChanged);
    // Changes in modification state, such as SetModified(false), raise no textChanged, so they are
    // listened to separately. This connection is tied to the current document, which is why
    // LoadInto connects again after swapping one in.
    connect(m_rich->document(), &QTextDocument::modificationChanged, this, &TRichEditForm_M::TextChanged);
  } else {
    connect(m_plain, &QsciScintilla::cursorPositionChanged, this, &TRichEditForm_M::SelectionChanged);
    connect(m_plain, &QsciScintilla::selectionChanged, this, &TRichEditForm_M::SelectionChanged);
    connect(m_plain, &QsciScintilla::textChanged, this, &TRichEditForm_M::TextChanged);
    connect(m_plain, &QsciScintilla::modificationChanged, this, &TRichEditForm_M::TextChanged);
  }
}

QWidget *TRichEditForm_M::Editor() const {
  if (m_rich)
    return m_rich;
  return m_plain;
}

QString TRichEditForm_M::Text() const {
  if (m_rich)
    return rawText(*m_rich->document());
  if (!m_plain)
    return {};
  // Reads Scintilla's buffer directly: GETCHARACTERPOINTER gives the contiguous UTF-8 bytes, and
  // GETLENGTH counts bytes, not characters.
  const long length = m_plain->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
  const char *bytes = reinterpret_cast<const char *>(m_plain->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  return QString::fromUtf8(bytes, length);
}

// The returned reference stays valid until the cache is rebuilt, which overwrites the string it
// refers to.
const QString &TRichEditForm_M::CachedText() {
  if (!m_cacheValid) {
    m_cache = Text();
    m_cacheValid = true;
  }
  return m_cache;
}

void TRichEditForm_M::SetText(const QString &text) {
  m_cacheValid = false;
  if (m_rich) {
    m_rich->setPlainText(text);
    return;
  }
  if (!m_plain)
    return;
  SetPlainBytes(text.toUtf8());
}

// Loading is no edit: no undo record and no change notifications per line.
void TRichEditForm_M::SetPlainBytes(const QByteArray &utf8) {
  m_cacheValid = false;
  // A read-only (view-only) editor ignores text changes: lift it while the text goes in.
  const bool readOnly = m_plain->isReadOnly();
  m_plain->setReadOnly(false);
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
  m_plain->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
  // Reserves the full length, plus one for the terminating byte, so the append does not grow the
  // buffer in steps.
  m_plain->SendScintilla(QsciScintillaBase::SCI_ALLOCATE, static_cast<unsigned long>(utf8.size() + 1));
  m_plain->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, utf8.size(), utf8.constData());
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
  // Collection was off during the insert; emptying the buffer also drops steps recorded before, so
  // undo cannot reach past the load.
  m_plain->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, long(QsciScintillaBase::SC_MODEVENTMASKALL));
  m_plain->setReadOnly(readOnly);
}

bool TRichEditForm_M::Modified() const {
  if (m_rich)
    return m_rich->document()->isModified();
  return m_plain && m_plain->isModified();
}

void TRichEditForm_M::SetModified(bool modified) {
  if (m_rich)
    m_rich->document()->setModified(modified);
  else if (m_plain)
    m_plain->setModified(modified);
  // Called directly because setting an unchanged flag emits no modificationChanged, yet the window
  // state still has to refresh.
  TextChanged();
}

int TRichEditForm_M::LineCount() const {
  if (m_plain) {
    const long length = m_plain->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    if (length == 0)
      return 0;
    const long lines = m_plain->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    // Scintilla counts the empty line after a final newline, so it is dropped here: "a\nb\n" is 3
    // lines to Scintilla and 2 here.
    return int(lines) - (m_plain->SendScintilla(QsciScintillaBase::SCI_GETCHARAT, length - 1) == '\n' ? 1 : 0);
  }
  const QString text = Text();
  if (text.isEmpty())
    return 0;
  // The same rule for the rich editor: "a\nb" has one newline plus an unterminated last line,
  // giving 2; "a\nb\n" has two newlines and no extra line, also 2.
  return int(text.count(QLatin1Char('\n'))) + (text.endsWith(QLatin1Char('\n')) ? 0 : 1);
}

// ---- opening -------------------------------------------------------------------------

bool TRichEditForm_M::OpenFile(const QString &path, bool openAsText, bool viewOnly) {
  const WaitCursor wait;
  m_viewOnly = viewOnly;
  const QString ext = extensionOf(path);
  // "letter.WRI" gives rich because the extension is lowercased, and "notes.txt" gives plain
  // unless openAsText is set. With the flag, non-RTF bytes still land in the QTextEdit as plain
  // text.
  const bool rich = openAsText || ext == QLatin1String(".rtf") || ext == QLatin1String(".wri");
  CreateEditor(rich);
  BuildToolBar();
  if (viewOnly) {
    BuildViewOnlyMenu();
    m_toolBar->hide();
    if (m_rich)
      m_rich->setReadOnly(true);
    else
      m_plain->setReadOnly(true);
  } else {
    BuildContextMenu();
    // Only the editing variant applies DocFont; the view-only variant keeps CreateEditor's
    // Fixedsys default.
    ApplyDocFont();
  }
  m_fileName = path;
  setWindowTitle(path);
  QFile file(path);
  bool ok = file.open(QIODevice::ReadOnly);
  QByteArray bytes;
  if (ok) {
    // Mapped while loading: a large file is not copied once more on its way to the editor.
    const qint64 size = file.size();
    // An empty file cannot be mapped, so both size 0 and a failed map fall back to readAll.
    // fromRawData does not copy, so the bytes are valid only while the file is open, and LoadInto
    // runs before it closes.
    if (uchar *mapped = size > 0 ? file.map(0, size) : nullptr)
      bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size);
    else
      bytes = file.readAll();
    // Checking the error after reading means a failed readAll also counts as a failure.
    ok = file.error() == QFileDevice::NoError;
  }
  // On failure the error is shown and the editor stays empty, but setup still finishes and
  // OpenFile returns false.
  if (!ok)
    PreviewPrompts().Error(this, file.errorString());
  else
    LoadInto(bytes, rich);
  {
    // The blocker stops the box's signals, so showing the stored name triggers no handler.
    const QSignalBlocker block(m_fontName);
    m_fontName->setCurrentText(settings::ReadSettingString(QStringLiteral("General"), QStringLiteral("DocFontName")));
  }
  Editor()->setFocus();
  // Clears whatever loading recorded: the window opens unmodified and nothing can be undone.
  SetModified(false);
  if (m_rich)
    m_rich->document()->clearUndoRedoStacks();
  else
    m_plain->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  m_panels[2]->setText(QString::number(LineCount()) + QStringLiteral(" Lines"));
  UpdateStatusPosition();
  return ok;
}

bool TRichEditForm_M::LoadInto(const QByteArray &bytes, bool rich) {
  m_cacheValid = false;
  // RTF is read only into the rich editor. Bytes that are not RTF, or that ReadRtf rejects, fall
  // through to the plain paths.
  if (rich && LooksLikeRtf(bytes)) {
    m_format = TTextFormat();
    // Read into a document without a layout, then show it: the editor's own document would
    // be laid out again after every insertion (seconds for a long file).
    auto *doc = new QTextDocument(m_rich);
    // The new document gets the editor's margin and default font; parenting it to m_rich deletes
    // it with the editor.
    doc->setDocumentMargin(m_rich->document()->documentMargin());
    doc->setDefaultFont(m_rich->document()->defaultFont());
    QString error;
    if (ReadRtf(bytes, doc, &error)) {
      m_rich->setDocument(doc);
      // The new document carries no connections, so modificationChanged is wired again for it.
      connect(doc, &QTextDocument::modificationChanged, this, &TRichEditForm_M::TextChanged);
      return true;
    }
    // The partly filled document is discarded, and the rich editor keeps the one it already had.
    delete doc;
  }
  // m_plain is null in rich mode, so a rich editor whose RTF failed always goes through the codec
  // below.
  if (m_plain && isPlainUtf8(bytes)) {
    m_format = TTextFormat();
    SetPlainBytes(bytes);
    return true;
  }
  // The codec decodes everything else, and the format it detected replaces m_format.
  TDecodedText decoded = DecodeTextFile(bytes);
  m_format = decoded.format;
  SetText(decoded.text);
  return true;
}

void TRichEditForm_M::ApplyDocFont() {
  const QString general = QStringLiteral("General");
  const QString name = settings::ReadSettingString(general, QStringLiteral("DocFontName"));
  // The stored style number goes through DocFontStyleCode before fontFor compares it with the dfs
  // codes.
  const int style = settings::DocFontStyleCode(settings::ReadSettingInteger(general, QStringLiteral("DocFontStyle")));
  const int size = settings::ReadSettingInteger(general, QStringLiteral("DocFontSize"));
  // An empty name or a size of zero or less falls back to Fixedsys at 9 points, the same as
  // CreateEditor's default.
  const QFont font = fontFor(name.isEmpty() ? QStringLiteral("Fixedsys") : name, size > 0 ? size : 9, style);
  if (m_rich) {
    m_rich->document()->setDefaultFont(font);
    m_rich->setFont(font);
  } else {
    m_plain->setFont(font);
  }
}

} // namespace tarnwick::document
