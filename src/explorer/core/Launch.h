#pragma once
// Opening items: the applications GIO knows for a file's content type, the default action
// of a double click and the explicit "Open" of the item menu. What is launched goes through
// a TLauncher so that callers and tests can see it without starting programs. Programs get
// file names as argument lists; nothing passes through a shell.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace tarnwick::explorer {

struct TAppEntry {
  QString id;        // desktop file id, "vim.desktop"
  QString name;      // display name
  QString iconName;  // theme icon name, may be empty
  bool isDefault = false;
};

enum class TLaunchKind {
  OpenWithApp,   // files handed to the application `appId` through GIO
  StartProgram,  // the executable `paths[0]` started in `workingDir`
};

struct TLaunchRequest {
  TLaunchKind kind = TLaunchKind::OpenWithApp;
  QList<QByteArray> paths;
  QString appId;
  QByteArray workingDir;
  bool operator==(const TLaunchRequest &) const = default;
};

// Performs a request; false with `error` set when it could not be started.
using TLauncher = std::function<bool(const TLaunchRequest &request, QString *error)>;
// The real one: g_app_info_launch with a GFile list, or QProcess::startDetached.
TLauncher SystemLauncher();

// The content type GIO guesses from the name and, for regular files, the first bytes.
// Links are followed; folders are "inode/directory"; FIFOs and devices are never opened.
QString ContentTypeOf(const QByteArray &path);
// Every application registered for the type (or a parent type), the default one first.
std::vector<TAppEntry> AppsForContentType(const QString &contentType);
std::vector<TAppEntry> AppsForPath(const QByteArray &path);

// A regular file (links followed) the user may execute that is a program: an ELF image or a
// script starting with "#!".
bool IsExecutableProgram(const QByteArray &path);

enum class TOpenOutcome {
  Launched,       // the request went to the launcher and it succeeded
  Folder,         // a folder: the caller shows it in the explorer
  NoApplication,  // no default application for its type: nothing happened
  Failed,         // missing item, or the launcher failed (`error`)
};

struct TOpenResult {
  TOpenOutcome outcome = TOpenOutcome::Failed;
  TLaunchRequest request;  // what was handed to the launcher
  QString error;
};

// The double click: folders are left to the caller, files open in their default application.
// Executables are not started: they open like any other file of their type.
TOpenResult RunDefaultAction(const QByteArray &path, const TLauncher &launcher);
// The menu's "Open": as the default action, except that an executable program is started
// with no arguments in its own folder.
TOpenResult OpenItem(const QByteArray &path, const TLauncher &launcher);
// "Open With": the files handed to one application.
TOpenResult OpenWith(const QList<QByteArray> &paths, const QString &appId, const TLauncher &launcher);

} // namespace tarnwick::explorer
