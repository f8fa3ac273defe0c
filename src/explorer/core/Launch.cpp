/*
 * Opens items with desktop applications through GIO. OpenItem starts an ELF binary or "#!" script
 * directly; otherwise RunDefaultAction reports folders separately and looks up the default
 * application for the guessed content type. Both paths build a TLaunchRequest and hand it to a
 * TLauncher. SystemLauncher implements one by starting a detached process or launching a desktop
 * entry with the file list. AppsForContentType lists the default application first, then the
 * others without repeating it. GObjectPtr releases GIO references when it leaves scope.
 */
#include "explorer/core/Launch.h"

#include <QFile>
#include <QProcess>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::explorer {

namespace {

struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object)
      g_object_unref(object);
  }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The first bytes of the regular file `path` (links followed); empty for anything else.
QByteArray RegularFileHead(const QByteArray &path, qsizetype length) {
  // Links are followed here; O_NONBLOCK keeps a FIFO from hanging the open, and fstat then rejects
  // anything not regular.
  const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return {};
  QByteArray head;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    head.resize(length);
    const ssize_t n = ::read(fd, head.data(), size_t(length));
    // A failed read leaves an empty head.
    head.truncate(n < 0 ? 0 : n);
  }
  ::close(fd);
  return head;
}

QByteArray ResolvedPath(const QByteArray &path) {
  // With a null buffer, realpath allocates the result; a path that cannot be resolved is used as
  // given.
  char *resolved = ::realpath(path.constData(), nullptr);
  if (!resolved)
    return path;
  const QByteArray result(resolved);
  std::free(resolved);
  return result;
}

// Callers use this only for non-regular stat results; anything unmatched gives empty.
QString SpecialContentType(mode_t mode) {
  if (S_ISDIR(mode))
    return QStringLiteral("inode/directory");
  if (S_ISFIFO(mode))
    return QStringLiteral("inode/fifo");
  if (S_ISSOCK(mode))
    return QStringLiteral("inode/socket");
  if (S_ISCHR(mode))
    return QStringLiteral("inode/chardevice");
  if (S_ISBLK(mode))
    return QStringLiteral("inode/blockdevice");
  return {};
}

QString IconNameOf(GAppInfo *app) {
  GIcon *icon = g_app_info_get_icon(app);
  if (!icon || !G_IS_THEMED_ICON(icon))
    return {};
  const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
  // Only the first themed name is used; icons that are not themed give an empty name.
  return names && names[0] ? QString::fromUtf8(names[0]) : QString();
}

TAppEntry EntryOf(GAppInfo *app, bool isDefault) {
  TAppEntry entry;
  entry.id = QString::fromUtf8(g_app_info_get_id(app));
  entry.name = QString::fromUtf8(g_app_info_get_name(app));
  entry.iconName = IconNameOf(app);
  entry.isDefault = isDefault;
  return entry;
}

QString DefaultAppId(const QString &contentType) {
  // FALSE means the application need not support URIs; an application without an id gives an empty
  // string.
  GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(contentType.toUtf8().constData(), FALSE));
  return app && g_app_info_get_id(app.get()) ? QString::fromUtf8(g_app_info_get_id(app.get())) : QString();
}

bool LaunchWithApp(const TLaunchRequest &request, QString *error) {
  GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new(request.appId.toUtf8().constData()));
  if (!app) {
    if (error)
      *error = QStringLiteral("Unknown application \"%1\".").arg(request.appId);
    return false;
  }
  GList *files = nullptr;
  // Files keep the request's order; the list owns each GFile and frees it after the launch.
  for (const QByteArray &path : request.paths)
    files = g_list_append(files, g_file_new_for_path(path.constData()));
  GError *gerror = nullptr;
  const bool ok = g_app_info_launch(G_APP_INFO(app.get()), files, nullptr, &gerror);
  g_list_free_full(files, g_object_unref);
  if (!ok && error)
    *error = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("The application did not start.");
  if (gerror)
    g_error_free(gerror);
  return ok;
}

bool StartProgram(const TLaunchRequest &request, QString *error) {
  const QByteArray path = request.paths.value(0);
  const QString program = QFile::decodeName(path);
  // A relative name would be looked up in PATH; a name that does not survive decoding
  // would start a different file.
  if (!path.startsWith('/') || QFile::encodeName(program) != path) {
    if (error)
      *error = QStringLiteral("\"%1\" cannot be started.").arg(program);
    return false;
  }
  // Starts with no arguments, detached, in the request's working folder.
  if (QProcess::startDetached(program, {}, QFile::decodeName(request.workingDir)))
    return true;
  if (error)
    *error = QStringLiteral("\"%1\" could not be started.").arg(program);
  return false;
}

QByteArray FolderOf(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  // "/a" and a bare name give "/", and "/a/b" gives "/a".
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}

TOpenResult Launch(const TLaunchRequest &request, const TLauncher &launcher) {
  TOpenResult result;
  result.request = request;
  // The launcher writes any error straight into the result.
  result.outcome = launcher(request, &result.error) ? TOpenOutcome::Launched : TOpenOutcome::Failed;
  return result;
}

} // namespace

TLauncher SystemLauncher() {
  return [](const TLaunchRequest &request, QString *error) {
    // Every request that is not StartProgram goes to LaunchWithApp.
    return request.kind == TLaunchKind::StartProgram ? StartProgram(request, error) : LaunchWithApp(request, error);
  };
}

QString ContentTypeOf(const QByteArray &path) {
  struct stat st {};
  // stat follows links, so a path that only lstat can read is a dangling link.
  if (::stat(path.constData(), &st) != 0)
    return ::lstat(path.constData(), &st) == 0 ? QStringLiteral("inode/symlink") : QString();
  if (!S_ISREG(st.st_mode))
    return SpecialContentType(st.st_mode);
  const QByteArray head = RegularFileHead(path, 4096);
  // Guessing from the resolved path lets the target's name decide: a link "notes" to "a.txt" is
  // guessed by ".txt" and the content.
  const QByteArray name = ResolvedPath(path);
  gchar *type = g_content_type_guess(name.constData(), reinterpret_cast<const guchar *>(head.constData()),
                                     gsize(head.size()), nullptr);
  const QString result = QString::fromUtf8(type);
  g_free(type);
  return result;
}

std::vector<TAppEntry> AppsForContentType(const QString &contentType) {
  std::vector<TAppEntry> apps;
  if (contentType.isEmpty())
    return apps;
  const QByteArray type = contentType.toUtf8();
  // The default is listed first and marked; an application without an id is never listed.
  GObjectPtr<GAppInfo> defaultApp(g_app_info_get_default_for_type(type.constData(), FALSE));
  if (defaultApp && g_app_info_get_id(defaultApp.get()))
    apps.push_back(EntryOf(defaultApp.get(), true));
  GList *all = g_app_info_get_all_for_type(type.constData());
  for (GList *item = all; item; item = item->next) {
    auto *app = static_cast<GAppInfo *>(item->data);
    // g_app_info_equal keeps the default from appearing a second time.
    if (!g_app_info_get_id(app) || (defaultApp && g_app_info_equal(app, defaultApp.get())))
      continue;
    apps.push_back(EntryOf(app, false));
  }
  g_list_free_full(all, g_object_unref);
  return apps;
}

std::vector<TAppEntry> AppsForPath(const QByteArray &path) { return AppsForContentType(ContentTypeOf(path)); }

bool IsExecutableProgram(const QByteArray &path) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.constData(), X_OK) != 0)
    return false;
  const QByteArray head = RegularFileHead(path, 4);
  // The literal is split because a hex escape would swallow the following "E". Any other
  // executable file goes through the default action.
  return head.startsWith("\x7f" "ELF") || head.startsWith("#!");
}

TOpenResult RunDefaultAction(const QByteArray &path, const TLauncher &launcher) {
  TOpenResult result;
  struct stat st {};
  if (::stat(path.constData(), &st) != 0) {
    result.error = ErrnoText(errno);
    return result;
  }
  if (S_ISDIR(st.st_mode)) {
    result.outcome = TOpenOutcome::Folder;
    return result;
  }
  // Folders were handled above, so the item is launched only with a default application for its
  // content type.
  const QString appId = DefaultAppId(ContentTypeOf(path));
  if (appId.isEmpty()) {
    result.outcome = TOpenOutcome::NoApplication;
    return result;
  }
  return Launch({TLaunchKind::OpenWithApp, {path}, appId, {}}, launcher);
}

TOpenResult OpenItem(const QByteArray &path, const TLauncher &launcher) {
  // A program starts in the folder that holds it.
  if (IsExecutableProgram(path))
    return Launch({TLaunchKind::StartProgram, {path}, {}, FolderOf(path)}, launcher);
  return RunDefaultAction(path, launcher);
}

TOpenResult OpenWith(const QList<QByteArray> &paths, const QString &appId, const TLauncher &launcher) {
  return Launch({TLaunchKind::OpenWithApp, paths, appId, {}}, launcher);
}

} // namespace tarnwick::explorer
