#pragma once
// Injectable choosers and message boxes of the archive dialogs, and their shared folder.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace tarnwick::archives {

struct TArchiveDialogPrompts {
  // An open dialog for several files; empty when cancelled.
  std::function<QStringList(QWidget *, const QString &title, const QString &dir, const QString &filter)> OpenFileNames;
  // An open dialog for one file; "" when cancelled. With a `proposed` name the file need not
  // exist (the dialog also takes a new name).
  std::function<QString(QWidget *, const QString &title, const QString &dir, const QString &filter,
                        const QString &proposed)> OpenFileName;
  // The folder chooser that can create folders; "" when cancelled.
  std::function<QString(QWidget *, const QString &dir)> ExistingDirectory;
  // A masked input box; nullopt when cancelled.
  std::function<std::optional<QString>(QWidget *, const QString &caption, const QString &prompt)> Password;
  // The Add Folder chooser: the folder and "Recurse sub-folders"; nullopt when cancelled.
  std::function<std::optional<std::pair<QString, bool>>(QWidget *, const QString &dir)> AddFolder;
  std::function<void(QWidget *, const QString &text)> Information;
  std::function<void(QWidget *, const QString &text)> Error;
};
// The prompts every archive dialog uses; real dialogs by default.
TArchiveDialogPrompts &ArchiveDialogPrompts();

// The folder the dialogs start in and record choices into (never the process's folder).
QString &ArchiveDialogsCurrentDir();

// "\r" line breaks of a message as shown.
QString MessageText(const QString &text);

} // namespace tarnwick::archives
