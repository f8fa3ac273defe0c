/*
 * Supplies the default Qt dialogs behind the archive dialogs' prompt table and the folder those
 * dialogs share. DefaultPrompts builds the table once into a function-local static, and
 * ArchiveDialogPrompts hands out that same object by reference, so replacing an entry changes it
 * for every later caller. The current folder is a single static string as well, starting at the
 * home path with a trailing slash.
 */
#include "archives/dialogs/ArchiveDialogPrompts.h"
#include "archives/dialogs/ArchiveAddFilesForm.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace tarnwick::archives {

static QString QtFilter(const QString &filter) {
  // "Text|*.a;*.b" -> "Text (*.a *.b)"
  const QStringList parts = filter.split(QLatin1Char('|'));
  // Without a "|" the filter is passed on unchanged. Anything after a second "|" is dropped. For
  // example, "Archives|*.zip;*.jar" becomes "Archives (*.zip *.jar)".
  if (parts.size() < 2) return filter;
  return parts.at(0) + QStringLiteral(" (") + QString(parts.at(1)).replace(QLatin1Char(';'), QLatin1Char(' ')) +
         QLatin1Char(')');
}

static TArchiveDialogPrompts DefaultPrompts() {
  TArchiveDialogPrompts p;
  p.OpenFileNames = [](QWidget *parent, const QString &title, const QString &dir, const QString &filter) {
    return QFileDialog::getOpenFileNames(parent, title, dir, QtFilter(filter));
  };
  p.OpenFileName = [](QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                      const QString &proposed) {
    if (proposed.isEmpty())
      return QFileDialog::getOpenFileName(parent, title, dir, QtFilter(filter));
    // A proposed name need not exist yet: the dialog takes new names and existing files alike.
    return QFileDialog::getSaveFileName(parent, title, QDir(dir).filePath(proposed), QtFilter(filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  };
  p.ExistingDirectory = [](QWidget *parent, const QString &dir) {
    return QFileDialog::getExistingDirectory(parent, QString(), dir);
  };
  p.Password = [](QWidget *parent, const QString &caption, const QString &prompt) -> std::optional<QString> {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Password, QString(), &ok);
    // Cancel gives nullopt; OK on an empty field gives an empty string, which AskPassword
    // re-prompts on.
    if (!ok) return std::nullopt;
    return text;
  };
  p.AddFolder = [](QWidget *parent, const QString &dir) -> std::optional<std::pair<QString, bool>> {
    TArchiveAddFolderForm form(parent);
    if (!form.Execute(dir)) return std::nullopt;
    // The folder and the recurse box are read only after OK, while the form still exists.
    return std::make_pair(form.Folder(), form.Recurse());
  };
  p.Information = [](QWidget *parent, const QString &text) {
    QMessageBox::information(parent, QString(), MessageText(text));
  };
  p.Error = [](QWidget *parent, const QString &text) { QMessageBox::critical(parent, QString(), MessageText(text)); };
  return p;
}

TArchiveDialogPrompts &ArchiveDialogPrompts() {
  static TArchiveDialogPrompts prompts = DefaultPrompts();
  return prompts;
}

QString &ArchiveDialogsCurrentDir() {
  static QString dir = QDir::homePath() + QLatin1Char('/');
  return dir;
}

// Every "\r" becomes "\n", so "failed.\r\rPlease" shows a blank line between the two parts.
QString MessageText(const QString &text) { return QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')); }

} // namespace tarnwick::archives
