// Saving, the close query, printing and the shell actions of the document window.

#include "previews/document/RichEditForm.h"

#include "previews/document/core/RtfReader.h"
#include "previews/document/core/RtfWriter.h"
#include "previews/find/FindFormDlg.h"
#include "previews/print/Printing.h"

#include "previews/document/ScintillaInclude.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

namespace tarnwick::document {

using previews::PreviewPrompts;

namespace {

// Returns the last dot-suffix of the file name in lower case, dot included, so "notes.RTF" gives
// ".rtf". The folder part is dropped first, so a dot in a directory name never counts. A name with
// no dot, or whose only dot is its first character (".profile"), gives an empty string.
QString extensionOf(const QString &path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.mid(dot).toLower() : QString();
}

// Rich text is written for these extensions of the document's name.
bool savesRich(const QString &path) {
  const QString ext = extensionOf(path);
  return ext == QLatin1String(".rtf") || ext == QLatin1String(".doc") || ext == QLatin1String(".wri");
}

// Scoped guard for the override cursor. The destructor restores the cursor on every return path,
// including the early returns in WriteFile.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed open, a
// short write or a failed commit leaves any existing file at `path` as it was. `error` must point
// to a string; it receives the file's error message on failure.
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
    return true;
  *error = file.errorString();
  // Discards the temporary file so that a failed save leaves nothing behind.
  file.cancelWriting();
  return false;
}

} // namespace

using previews::TWritingFlag;

// Encodes the current text with the format the document was loaded in (m_format), asking first for
// binary files and again when encoding loses characters. A declined prompt sets `*refused` and
// returns an empty array. Callers must test `*refused` rather than emptiness, because an empty
// document also encodes to no bytes.
QByteArray TRichEditForm_M::PlainBytes(bool *refused) {
  *refused = false;
  if (m_format.binary &&
      PreviewPrompts().Question(this, QStringLiteral("This file is not a text file; saving it as text changes its bytes.\rSave anyway?"),
                                false) != QMessageBox::Yes) {
    *refused = true;
    return {};
  }
  bool lossy = false;
  QByteArray bytes = EncodeTextFile(Text(), m_format, &lossy);
  if (lossy && PreviewPrompts().Question(this,
                                         QStringLiteral("Some characters have no place in the file's encoding and will be "
                                                        "saved as substitutes.\rSave anyway?"),
                                         false) != QMessageBox::Yes) {
    *refused = true;
    return {};
  }
  return bytes;
}

// Builds the bytes and writes them in one step. Rich output comes from the rich editor's document.
// When the plain editor is showing, its text is wrapped in a temporary QTextDocument so the same
// RTF writer can be used. Returns false silently when the user declines a prompt, and after an
// error message when the write fails.
bool TRichEditForm_M::WriteFile(const QString &path, bool rich) {
  const WaitCursor wait;
  QByteArray bytes;
  if (rich) {
    if (m_rich) {
      bytes = WriteRtf(*m_rich->document());
    } else {
      QTextDocument doc;
      doc.setPlainText(Text());
      bytes = WriteRtf(doc);
    }
  } else {
    bool refused = false;
    bytes = PlainBytes(&refused);
    if (refused)
      return false;
  }
  const TWritingFlag writing(IgnoreFolderChanges);
  QString error;
  if (!writeAtomically(path, bytes, &error)) {
    PreviewPrompts().Error(this, QStringLiteral("Cannot save ") + path + QStringLiteral(":\r") + error);
    return false;
  }
  return true;
}

// Saves under the current name, choosing rich or plain from that name's extension. The modified
// flag is cleared only after a successful write. View-only and unnamed documents return false
// without any prompt.
bool TRichEditForm_M::Save() {
  if (m_viewOnly || m_fileName.isEmpty())
    return false;
  if (!WriteFile(m_fileName, savesRich(m_fileName)))
    return false;
  SetModified(false);
  return true;
}

bool TRichEditForm_M::SaveAs() {
  if (m_viewOnly)
    return ViewOnlySaveAs();
  // The output format comes from the current name's extension and is fixed before the dialog
  // opens.
  const bool rich = savesRich(m_fileName);
  int filterIndex = 1;
  const QStringList filters{QStringLiteral("Text Files (*.txt *.TXT)"), QStringLiteral("Rich Text Files (*.rtf *.RTF)"),
                            QStringLiteral("All Files (*)")};
  QString name = DocumentPrompts().SaveAs(this, m_fileName, filters, &filterIndex);
  if (name.isEmpty())
    return false;
  // An extension is added only when the chosen name has none and a specific filter was picked. For
  // example, "notes" with filter 2 becomes "notes.rtf", while "notes" with "All Files" (3) stays
  // as typed.
  if (extensionOf(name).isEmpty() && (filterIndex == 1 || filterIndex == 2))
    name += filterIndex == 1 ? QStringLiteral(".txt") : QStringLiteral(".rtf");
  if (!WriteFile(name, rich))
    return false;
  // The name, title, modified flag and SavedAs signal change only after the write succeeded.
  m_fileName = name;
  setWindowTitle(name);
  SetModified(false);
  Q_EMIT SavedAs(name);
  return true;
}

// Copies the file's bytes from disk unchanged to the chosen name, adding ".doc" when the name has
// no extension. m_fileName and the window title keep the original file.
bool TRichEditForm_M::ViewOnlySaveAs() {
  int filterIndex = 1;
  QString name = DocumentPrompts().SaveAs(this, m_fileName, {QStringLiteral("*.doc")}, &filterIndex);
  if (name.isEmpty())
    return false;
  if (extensionOf(name).isEmpty())
    name += QStringLiteral(".doc");
  QFile source(m_fileName);
  QString error;
  if (!source.open(QIODevice::ReadOnly)) {
    PreviewPrompts().Error(this, source.errorString());
    return false;
  }
  const TWritingFlag writing(IgnoreFolderChanges);
  if (!writeAtomically(name, source.readAll(), &error)) {
    PreviewPrompts().Error(this, QStringLiteral("Cannot save ") + name + QStringLiteral(":\r") + error);
    return false;
  }
  return true;
}

// Returns whether the window may close. DocumentSaved() records whether the document ends up
// saved. A view-only or unmodified document closes as saved. With SaveWithoutAsking, it closes
// only if Save succeeds. Otherwise Yes saves, No closes without saving, and any other answer keeps
// the window open.
bool TRichEditForm_M::CanClose() {
  DocumentSaved() = true;
  if (m_viewOnly || !Modified())
    return true;
  if (SaveWithoutAsking()) {
    DocumentSaved() = Save();
    return DocumentSaved();
  }
  const int answer = PreviewPrompts().Question(this, QStringLiteral("Save changes to %1?").arg(m_fileName), true);
  if (answer == QMessageBox::Yes) {
    DocumentSaved() = Save();
    return DocumentSaved();
  }
  DocumentSaved() = false;
  return answer == QMessageBox::No;
}

// ---- printing and the shell ----------------------------------------------------------

// The file as it is on disk (not the edited text), formatted when it is RTF.
QTextDocument *TRichEditForm_M::DiskDocument() const {
  // The caller owns the returned document; Print and PrintPreview hold it in a unique_ptr. An
  // unreadable file yields an empty document.
  auto *doc = new QTextDocument;
  QFile file(m_fileName);
  if (!file.open(QIODevice::ReadOnly))
    return doc;
  const QByteArray bytes = file.readAll();
  // Bytes that do not look like RTF, or that ReadRtf rejects, are decoded and shown as plain text
  // instead.
  if (!(LooksLikeRtf(bytes) && ReadRtf(bytes, doc)))
    doc->setPlainText(DecodeTextFile(bytes).text);
  doc->setDefaultFont(Editor() ? Editor()->font() : QFont());
  return doc;
}

void TRichEditForm_M::Print() {
  const std::unique_ptr<QTextDocument> doc(DiskDocument());
  print::PrintTextDocument(this, *doc, QFileInfo(m_fileName).fileName(), m_fileName);
}

void TRichEditForm_M::PrintPreview() {
  const std::unique_ptr<QTextDocument> doc(DiskDocument());
  print::PreviewTextDocument(this, *doc, QFileInfo(m_fileName).fileName(), m_fileName);
}

void TRichEditForm_M::PrintThroughApplication() {
  const QString path = QFileInfo(m_fileName).absoluteFilePath();
  const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
  // "--" ends lp's options, so a path beginning with '-' is still taken as a file. The error is
  // shown both when lp is not found and when it fails to start.
  if (lp.isEmpty() || !DocumentPrompts().StartProgram(lp, {QStringLiteral("--"), path}, QFileInfo(path).absolutePath()))
    PreviewPrompts().Error(this, QStringLiteral("Cannot print ") + path);
}

void TRichEditForm_M::OpenDefaultApplication() {
  const QString path = QFileInfo(m_fileName).absoluteFilePath();
  // Hands the absolute path to xdg-open, started in the file's own folder. The error covers both a
  // missing opener and a failed start.
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty() || !DocumentPrompts().StartProgram(opener, {path}, QFileInfo(path).absolutePath()))
    PreviewPrompts().Error(this, QStringLiteral("Cannot open ") + path);
}

void TRichEditForm_M::ShowFindDialog() { find::FindFormDlg().ShowFor(this); }

} // namespace tarnwick::document
