/*
 * Builds the view-only Word preview window: a read-only QTextEdit as the central widget, three
 * status-bar labels and a custom context menu whose actions are kept by object name in m_actions.
 * ConvertWithTextConverter runs ConvertWordFile and loads either RTF (parsed by ReadRtf into a
 * fresh QTextDocument) or plain text into the editor. Only a successful load records m_fileName,
 * which the Open, Print and Save As actions then use. Caret moves refresh panel 0, and panel 2
 * shows the block count after a load. FindAndSelect serves the find dialog by searching the
 * document's raw text and selecting the match.
 */
#include "previews/word/MsConvForm.h"

#include "previews/document/RichEditForm.h"
#include "previews/document/core/RtfReader.h"
#include "previews/find/FindFormDlg.h"
#include "previews/word/core/WordImport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace tarnwick::word {

using previews::PreviewPrompts;

namespace {

constexpr int kWordCategory = 3; // pcWord

// Looks for the last dot only in the file-name part, so a dot in a directory name is ignored. No
// dot, or a dot at position 0, gives an empty string: "a/b.c/report" gives "" and "report.rtf"
// gives ".rtf".
QString ExtensionOf(const QString &name) {
  const QString base = QFileInfo(name).fileName();
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? QString() : base.mid(dot);
}

} // namespace

TMsConvForm::TMsConvForm(QWidget *parent) : TPreviewWindow(kWordCategory, parent) {
  setObjectName(QStringLiteral("TMsConvForm"));
  setWindowTitle(QStringLiteral("Document"));
  // The editor, panels and menu are all created before the signals below are connected, because
  // both lambdas dereference them.
  m_editor = new QTextEdit(this);
  m_editor->setObjectName(QStringLiteral("Editor"));
  m_editor->setReadOnly(true);
  m_editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_editor->setLineWrapMode(QTextEdit::NoWrap);
  m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(m_editor);
  // Minimum widths for panel 0 (caret position), panel 1 (only centred here) and panel 2 (line
  // count), in that order.
  const int widths[3] = {130, 70, 50};
  for (int i = 0; i < 3; ++i) {
    m_panels[i] = new QLabel(this);
    m_panels[i]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(m_panels[i]);
  }
  m_panels[1]->setAlignment(Qt::AlignCenter);
  BuildContextMenu();
  connect(m_editor, &QTextEdit::cursorPositionChanged, this, [this] { UpdateCaretPanel(); });
  connect(m_editor, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { m_popup->popup(m_editor->viewport()->mapToGlobal(at)); });
  find::FindFormDlg().ResetSearch();
}

// The action is owned by this window and registered under its object name so Action(name) can find
// it. A second action with the same name replaces the earlier one in the hash, though not in the
// menu. The callable is moved into the slot.
QAction *TMsConvForm::addAction(const QString &name, const QString &caption, std::function<void()> run) {
  auto *a = new QAction(caption, this);
  a->setObjectName(name);
  connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
  m_actions.insert(name, a);
  return a;
}

void TMsConvForm::BuildContextMenu() {
  m_popup = new QMenu(this);
  // The disabled first entry only tells the user that the view is read-only. Its empty callable
  // cannot run while the entry is disabled.
  QAction *viewOnly = addAction(QStringLiteral("mnuViewOnly"), QStringLiteral("(View only)"), [] {});
  viewOnly->setEnabled(false);
  viewOnly->setStatusTip(QStringLiteral("Can not edit Word document; view only."));
  viewOnly->setToolTip(QStringLiteral("Can not edit Word document; view only."));
  m_popup->addAction(viewOnly);
  m_popup->addSeparator();
  m_popup->addAction(addAction(QStringLiteral("mnuOpen"), QStringLiteral("&Open"), [this] {
    // Open and Print hand the file to programs found on PATH. A missing program and a failed start
    // give the same error message.
    const QString path = QFileInfo(m_fileName).absoluteFilePath();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || !document::DocumentPrompts().StartProgram(opener, {path}, QFileInfo(path).absolutePath()))
      PreviewPrompts().Error(this, QStringLiteral("Cannot open ") + path);
  }));
  m_popup->addAction(addAction(QStringLiteral("mnuSaveAs"), QStringLiteral("Save &As"), [this] { SaveAs(); }));
  m_popup->addAction(addAction(QStringLiteral("mnuPrint"), QStringLiteral("&Print"), [this] {
    const QString path = QFileInfo(m_fileName).absoluteFilePath();
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    // "--" ends lp's options, so a path that begins with '-' is still taken as a file.
    if (lp.isEmpty() || !document::DocumentPrompts().StartProgram(lp, {QStringLiteral("--"), path}, QFileInfo(path).absolutePath()))
      PreviewPrompts().Error(this, QStringLiteral("Cannot print ") + path);
  }));
  m_popup->addSeparator();
  m_popup->addAction(addAction(QStringLiteral("mnuCopy"), QStringLiteral("&Copy"), [this] { m_editor->copy(); }));
  m_popup->addAction(addAction(QStringLiteral("mnuSelectAll"), QStringLiteral("Select A&ll   "), [this] { m_editor->selectAll(); }));
  m_popup->addAction(addAction(QStringLiteral("mnuFind"), QStringLiteral("&Find"), [this] { find::FindFormDlg().ShowFor(this); }));
}

void TMsConvForm::UpdateCaretPanel() {
  const QTextCursor c = m_editor->textCursor();
  // blockNumber and positionInBlock are 0-based, so the caret at the very start reads "Line:   1
  // Col:   1".
  m_panels[0]->setText(QString::asprintf("Line: %3d   Col: %3d", c.blockNumber() + 1, c.positionInBlock() + 1));
}

bool TMsConvForm::ConvertWithTextConverter(const QString &path) {
  // The wait cursor is always restored, because no path between here and restoreOverrideCursor
  // leaves early.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TWordConversion conversion = ConvertWordFile(path);
  bool ok = false;
  if (conversion.kind == TWordConversion::Rtf) {
    // Read into a document without a layout, then show it: laying out per insertion is slow.
    auto *doc = new QTextDocument(m_editor);
    // The new document is parented to the editor. On failure it is deleted, so the editor keeps
    // its previous content.
    ok = document::ReadRtf(conversion.rtf, doc);
    if (ok)
      m_editor->setDocument(doc);
    else
      delete doc;
  }
  else if (conversion.kind == TWordConversion::Text) {
    m_editor->setPlainText(conversion.text);
    ok = true;
  }
  QApplication::restoreOverrideCursor();
  // A conversion error, unreadable RTF or any other kind returns false, leaving m_fileName, the
  // title and the panels unchanged.
  if (!ok)
    return false;
  m_fileName = path;
  setWindowTitle(path);
  // The block count is shown as the line count, one per paragraph.
  m_panels[2]->setText(QString::number(m_editor->document()->blockCount()) + QStringLiteral(" Lines"));
  m_editor->moveCursor(QTextCursor::Start);
  UpdateCaretPanel();
  m_editor->setFocus();
  return true;
}

bool TMsConvForm::SaveAs() {
  int filterIndex = 1;
  QString name = document::DocumentPrompts().SaveAs(this, m_fileName, {QStringLiteral("*.doc")}, &filterIndex);
  if (name.isEmpty())
    return false;
  // A name like "copy" becomes "copy.doc", while "copy.txt" keeps its own extension.
  if (ExtensionOf(name).isEmpty())
    name += QStringLiteral(".doc");
  // The same file: nothing to copy, and the source is never touched.
  if (QFileInfo(name).canonicalFilePath() == QFileInfo(m_fileName).canonicalFilePath())
    return true;
  QFile source(m_fileName);
  if (!source.open(QIODevice::ReadOnly)) {
    PreviewPrompts().Error(this, source.errorString());
    return false;
  }
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
  // short write leaves any existing file at that name unchanged.
  QSaveFile target(name);
  const QByteArray bytes = source.readAll();
  // The whole source is held in memory. A short write counts as a failure.
  if (!(target.open(QIODevice::WriteOnly) && target.write(bytes) == bytes.size() && target.commit())) {
    PreviewPrompts().Error(this, QStringLiteral("Cannot save ") + name + QStringLiteral(":\r") + target.errorString());
    return false;
  }
  return true;
}

qint64 TMsConvForm::FindAndSelect(const QString &pattern, const find::TSearchOptions &options, qint64 start) {
  // toRawText keeps the document's paragraph separators as single characters, so match offsets
  // line up with QTextCursor positions. The selection spans pattern.size() characters starting at
  // the match.
  const QString text = m_editor->document()->toRawText();
  const qint64 at = find::FindNextMatch(text, pattern, start, options);
  // When there is no match, the current selection is left as it was.
  if (at < 0)
    return -1;
  QTextCursor c(m_editor->document());
  c.setPosition(int(at));
  c.setPosition(int(at + pattern.size()), QTextCursor::KeepAnchor);
  m_editor->setTextCursor(c);
  m_editor->ensureCursorVisible();
  return at;
}

} // namespace tarnwick::word
