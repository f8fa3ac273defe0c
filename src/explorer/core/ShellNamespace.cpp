#include "explorer/core/ShellNamespace.h"

#include "explorer/core/FileOperation.h"
#include "platform/Mounts.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::explorer {

namespace {

// Lets DirHandle close the stream on every return path.
struct DirCloser {
  void operator()(DIR *d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool isDotOrDotDot(const char *n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// "/a/b" gives "/a"; "/a" (slash at 0) and a path with no slash both give "/".
QByteArray parentOf(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash <= 0)
    return QByteArrayLiteral("/");
  return path.left(slash);
}

bool isDirectory(const QByteArray &path) {
  struct stat st {};
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Type of a directory entry: folder (following a link) and link.
void entryType(int dirFd, const struct dirent *e, bool &folder, bool &link) {
  // Reset first so a failed fstatat leaves both false.
  folder = false;
  link = false;
  unsigned char type = e->d_type;
  struct stat st {};
  // DT_UNKNOWN comes from file systems that do not fill d_type; the entry is then stat'ed without
  // following links, and anything neither link nor folder counts as regular.
  if (type == DT_UNKNOWN) {
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return;
    type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
  }
  if (type == DT_DIR) {
    folder = true;
  } else if (type == DT_LNK) {
    link = true;
    // Following the link decides saFolder: a broken link, or a link to a file, is not a folder.
    folder = ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
}

// Copy needs read access to the item itself, while move, rename and delete depend only on write
// access to the parent. Drop target needs write access to the folder itself. saHasSubfolder costs
// one directory read, so it is skipped when computeSubfolders is false.
ShellAttributes fileSystemAttributes(const QByteArray &path, const QByteArray &name, bool folder, bool link,
                                     bool parentWritable, bool computeSubfolders, bool includeHidden) {
  ShellAttributes a = saFileSystem | saHasPropSheet | saCanLink;
  if (::access(path.constData(), R_OK) == 0)
    a |= saCanCopy;
  if (parentWritable)
    a |= saCanMove | saCanRename | saCanDelete;
  if (link)
    a |= saLink;
  if (name.startsWith('.'))
    a |= saHidden;
  if (folder) {
    a |= saFolder | saFileSysAncestor;
    if (::access(path.constData(), W_OK) == 0)
      a |= saDropTarget;
    if (computeSubfolders && HasSubfolder(path, includeHidden))
      a |= saHasSubfolder;
  }
  return a;
}

// Always flagged as a folder without checking the type, and parentWritable is false, so these
// items never get move, rename or delete.
ShellItem folderItem(const QByteArray &path, const QString &displayName, ShellAttributes extra = {}) {
  ShellItem it;
  it.kind = ShellKind::FileSystem;
  it.path = path;
  it.displayName = displayName;
  const bool link = [&] {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
  }();
  it.attributes = fileSystemAttributes(path, path == "/" ? path : it.Name(), true, link, false, true, true) | extra;
  return it;
}

QByteArray desktopPath() {
  const QByteArray p = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  // Empty when Qt has no location or it is not an existing directory; DesktopItem then lacks
  // saFileSystem and Children lists no desktop folder contents.
  return !p.isEmpty() && isDirectory(p) ? p : QByteArray();
}

QByteArray withoutTrailingSlash(QByteArray p) {
  // "/" stays "/"; "/mnt/x//" becomes "/mnt/x".
  while (p.size() > 1 && p.endsWith('/'))
    p.chop(1);
  return p;
}

std::vector<ShellItem> readFolder(const QByteArray &dirPath, const EnumOptions &options) {
  std::vector<ShellItem> out;
  DirHandle dir(::opendir(dirPath.constData()));
  if (!dir)
    return out;
  const int fd = ::dirfd(dir.get());
  // Checked once per folder; every entry shares the result for move, rename and delete.
  const bool writable = ::access(dirPath.constData(), W_OK) == 0;
  while (const struct dirent *e = ::readdir(dir.get())) {
    if (isDotOrDotDot(e->d_name))
      continue;
    const QByteArray name(e->d_name);
    // Hidden names are dropped before any stat is spent on them.
    if (!options.includeHidden && name.startsWith('.'))
      continue;
    bool folder = false, link = false;
    entryType(fd, e, folder, link);
    if (!folder && !options.includeFiles)
      continue;
    ShellItem it;
    it.kind = ShellKind::FileSystem;
    it.path = JoinPath(dirPath, name);
    it.displayName = QFile::decodeName(name);
    it.attributes = fileSystemAttributes(it.path, name, folder, link, writable, options.computeSubfolders,
                                         options.includeHidden);
    out.push_back(std::move(it));
  }
  // Ties on display name fall back to the path bytes so the order is fixed even when different
  // byte names decode to the same string.
  std::sort(out.begin(), out.end(), [](const ShellItem &a, const ShellItem &b) {
    const int c = CompareDisplayNames(a.displayName, b.displayName);
    return c != 0 ? c < 0 : a.path < b.path;
  });
  return out;
}

// Accepts only absolute paths without NUL and without any ".." component; empty and "." components
// are dropped. "/a//./b/" gives [a, b], "/" gives an empty list, "/a/../b" fails.
bool parsePath(const QByteArray &path, QList<QByteArray> &components) {
  if (!path.startsWith('/') || path.contains('\0'))
    return false;
  components.clear();
  for (const QByteArray &c : path.split('/')) {
    if (c.isEmpty() || c == ".")
      continue;
    if (c == "..")
      return false;
    components << c;
  }
  return true;
}

// A prefix at a component boundary: "/mnt" covers "/mnt" and "/mnt/x" but not "/mnt2". The at()
// index is in range because startsWith without equality means `path` is longer. Expects `prefix`
// without a trailing slash; "/" covers everything.
bool isPrefixFolder(const QByteArray &prefix, const QByteArray &path) {
  if (prefix == "/")
    return true;
  return path == prefix || (path.startsWith(prefix) && path.at(prefix.size()) == '/');
}

} // namespace

QByteArray ShellItem::Name() const {
  if (path.isEmpty() || path == "/")
    return path;
  // "/home/u" gives "u"; empty paths of virtual items give "".
  return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray JoinPath(const QByteArray &dir, const QByteArray &name) {
  // "/" + "etc" gives "/etc"; "/home" + "u" gives "/home/u".
  return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

int CompareDisplayNames(const QString &a, const QString &b) {
  // Built once per thread. Numeric mode off means "file10" sorts before "file2".
  thread_local QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(false);
    return c;
  }();
  const int r = collator.compare(a, b);
  // The case-sensitive fallback orders "a" and "A" consistently, so 0 comes only for identical
  // strings.
  return r != 0 ? r : QString::compare(a, b, Qt::CaseSensitive);
}

bool IsPseudoFileSystemPath(const QByteArray &path) {
  // Boundary-aware, so "/devices" is not a pseudo path.
  for (const char *p : {"/proc", "/sys", "/dev"})
    if (isPrefixFolder(QByteArray(p), path))
      return true;
  return false;
}

ShellItem DesktopItem() {
  ShellItem it;
  it.kind = ShellKind::Desktop;
  it.path = desktopPath();
  it.displayName = QStringLiteral("Desktop");
  // saHasSubfolder is unconditional because Children always yields Home, My Computer and Trash for
  // the Desktop.
  it.attributes = saHasSubfolder | saFolder | saFileSysAncestor | saHasPropSheet;
  if (!it.path.isEmpty())
    it.attributes |= saFileSystem | saDropTarget;
  return it;
}

ShellItem MyComputerItem() {
  ShellItem it;
  it.kind = ShellKind::MyComputer;
  it.displayName = QStringLiteral("My Computer");
  it.attributes = saHasSubfolder | saFolder | saFileSysAncestor | saHasPropSheet;
  return it;
}

ShellItem TrashItem() {
  ShellItem it;
  it.kind = ShellKind::Trash;
  it.displayName = QStringLiteral("Trash");
  // No saHasSubfolder: Children gives the Trash no children; its contents come from TrashEntries.
  it.attributes = saFolder | saHasPropSheet | saDropTarget;
  return it;
}

ShellItem HomeItem() {
  ShellItem it = folderItem(QFile::encodeName(QDir::homePath()), QStringLiteral("Home"));
  it.attributes &= ~ShellAttributes(saCanRename | saCanMove | saCanDelete);
  return it;
}

std::vector<ShellItem> DriveItems() {
  std::vector<ShellItem> out;
  for (const platform::MountPoint &m : platform::ListMountPoints()) {
    // Trailing slashes are dropped so the path matches isPrefixFolder and ShellItem's path rule.
    const QByteArray path = withoutTrailingSlash(QFile::encodeName(m.path));
    const QString shown = QFile::decodeName(path);
    // Without a display name the last component is used: "/media/u/USB" becomes "USB
    // (/media/u/USB)".
    const QString name = m.displayName.isEmpty() ? shown.section(QLatin1Char('/'), -1) : m.displayName;
    out.push_back(folderItem(path, QStringLiteral("%1 (%2)").arg(name, shown), saDriveRoot));
  }
  return out;
}

std::optional<ShellItem> FileSystemItem(const QByteArray &rawPath) {
  if (!rawPath.startsWith('/') || rawPath.contains('\0'))
    return std::nullopt;
  const QByteArray path = withoutTrailingSlash(rawPath);
  struct stat lst {}, st {};
  // lstat first, so a broken link still yields an item, just not a folder.
  if (::lstat(path.constData(), &lst) != 0)
    return std::nullopt;
  const bool link = S_ISLNK(lst.st_mode);
  const bool folder = link ? ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) : S_ISDIR(lst.st_mode);
  ShellItem it;
  it.kind = ShellKind::FileSystem;
  it.path = path;
  const QByteArray name = it.Name();
  it.displayName = QFile::decodeName(name);
  // The root has no parent to write to, so it never gets move, rename or delete.
  const bool parentWritable = path != "/" && ::access(parentOf(path).constData(), W_OK) == 0;
  it.attributes = fileSystemAttributes(path, name, folder, link, parentWritable, true, true);
  return it;
}

std::optional<ShellItem> RootItem(TRootFolder root, const QByteArray &customDir) {
  // Accepts only an existing folder; an empty location or a file gives nullopt.
  auto folderAt = [](const QString &dir) -> std::optional<ShellItem> {
    if (dir.isEmpty())
      return std::nullopt;
    std::optional<ShellItem> it = FileSystemItem(QFile::encodeName(dir));
    if (!it || !it->Has(saFolder))
      return std::nullopt;
    return it;
  };
  const QString home = QDir::homePath();
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  switch (root) {
  case rfDesktop:
    return DesktopItem();
  case rfDrives:
  // Both roots show the same My Computer item.
  case rfFileSystem:
    return MyComputerItem();
  case rfRecycleBin:
    return TrashItem();
  case rfDesktopDir:
    return folderAt(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  case rfDocumentDir:
    return folderAt(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  case rfTemplates: {
    // Qt has no location for the XDG templates folder; user-dirs.dirs names it.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile f(config + QStringLiteral("/user-dirs.dirs"));
    if (f.open(QIODevice::ReadOnly)) {
      for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.startsWith("XDG_TEMPLATES_DIR="))
          continue;
        // 18 is the length of "XDG_TEMPLATES_DIR="; surrounding quotes are stripped and $HOME is
        // expanded.
        QString v = QFile::decodeName(line.mid(18).trimmed());
        if (v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')) && v.size() >= 2)
          v = v.mid(1, v.size() - 2);
        v.replace(QLatin1String("$HOME"), home);
        // The first matching line decides even when its folder is missing; ~/Templates is tried
        // only when the file cannot be read or names no templates folder.
        return folderAt(v);
      }
    }
    return folderAt(home + QStringLiteral("/Templates"));
  }
  case rfStartup:
    return folderAt(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                    QStringLiteral("/autostart"));
  case rfPrograms:
    return folderAt(data + QStringLiteral("/applications"));
  case rfFonts:
    return folderAt(data + QStringLiteral("/fonts"));
  case rfCustom: {
    std::optional<ShellItem> it = FileSystemItem(customDir); // the bytes as given
    if (!it || !it->Has(saFolder))
      return std::nullopt;
    return it;
  }
  // Roots without a case here, such as rfControlPanel or rfPrinters, give nullopt.
  default:
    return std::nullopt;
  }
}

bool HasSubfolder(const QByteArray &dirPath, bool includeHidden) {
  DirHandle dir(::opendir(dirPath.constData()));
  if (!dir)
    return false;
  const int fd = ::dirfd(dir.get());
  while (const struct dirent *e = ::readdir(dir.get())) {
    // Links to folders count, as entryType follows them.
    if (isDotOrDotDot(e->d_name) || (!includeHidden && e->d_name[0] == '.'))
      continue;
    bool folder = false, link = false;
    entryType(fd, e, folder, link);
    if (folder)
      return true;
  }
  return false;
}

std::vector<ShellItem> Children(const ShellItem &item, const EnumOptions &options) {
  switch (item.kind) {
  case ShellKind::Desktop: {
    // Home, My Computer and Trash come first in this fixed order; only the desktop folder's own
    // entries are sorted.
    std::vector<ShellItem> out{HomeItem(), MyComputerItem(), TrashItem()};
    if (!item.path.isEmpty())
      for (ShellItem &c : readFolder(item.path, options))
        out.push_back(std::move(c));
    return out;
  }
  case ShellKind::MyComputer:
    // Drives stay in ListMountPoints order, unsorted.
    return DriveItems();
  case ShellKind::Trash:
    return {};
  case ShellKind::FileSystem:
    // A file has no children.
    if (!item.Has(saFolder))
      return {};
    return readFolder(item.path, options);
  }
  return {};
}

QByteArray TrashDirectory() {
  // Only builds the path; nothing checks that it exists.
  return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + "/Trash";
}

namespace {

// The Path= value of a trash info file (percent-decoded); empty when it cannot be read.
QByteArray readTrashInfoPath(int dirFd, const char *infoName) {
  // O_NOFOLLOW refuses a link planted in info/, and O_NONBLOCK keeps a FIFO from blocking the
  // open; the fstat then rejects anything not regular or over 64 KiB.
  const int fd = ::openat(dirFd, infoName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return {};
  QFile f;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536 ||
      !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return {};
  }
  QByteArray original;
  bool inSection = false;
  for (const QByteArray &raw : f.readAll().split('\n')) {
    const QByteArray line = raw.trimmed();
    // Only Path= lines inside the [Trash Info] section count; a later one replaces an earlier one.
    if (line.startsWith('['))
      inSection = line == "[Trash Info]";
    else if (inSection && line.startsWith("Path="))
      original = QByteArray::fromPercentEncoding(line.mid(5));
  }
  return original;
}

QByteArray trashInfoName(const QByteArray &trashName) { return trashName + ".trashinfo"; }

} // namespace

std::vector<ShellItem> TrashEntries() {
  std::vector<ShellItem> out;
  const QByteArray infoDir = TrashDirectory() + "/info";
  DirHandle dir(::opendir(infoDir.constData()));
  if (!dir)
    return out;
  const int dfd = ::dirfd(dir.get());
  while (const struct dirent *e = ::readdir(dir.get())) {
    const QByteArray name(e->d_name);
    // Info files whose Path= cannot be read are skipped below; a missing stored entry under files/
    // is not checked.
    if (!name.endsWith(".trashinfo") || isDotOrDotDot(e->d_name))
      continue;
    const QByteArray original = readTrashInfoPath(dfd, e->d_name);
    if (original.isEmpty())
      continue;
    ShellItem it;
    it.kind = ShellKind::Trash;
    // The last component of the recorded path: "/home/u/notes.txt" shows as "notes.txt".
    it.displayName = QFile::decodeName(withoutTrailingSlash(original).split('/').last());
    // Strips the 10 characters of ".trashinfo" to give the name under files/.
    it.trashName = name.chopped(int(sizeof(".trashinfo") - 1));
    out.push_back(std::move(it));
  }
  std::sort(out.begin(), out.end(), [](const ShellItem &a, const ShellItem &b) {
    return CompareDisplayNames(a.displayName, b.displayName) < 0;
  });
  return out;
}

QByteArray TrashOriginalPath(const ShellItem &item) {
  // IsValidName keeps a trashName with "/" or ".." from reaching outside info/.
  if (item.kind != ShellKind::Trash || !IsValidName(item.trashName))
    return {};
  const QByteArray infoDir = TrashDirectory() + "/info";
  const int dfd = ::open(infoDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0)
    return {};
  const QByteArray original = readTrashInfoPath(dfd, trashInfoName(item.trashName).constData());
  ::close(dfd);
  QList<QByteArray> components;
  // The recorded path is normalized through parsePath: "/home//u/./a" gives "/home/u/a", while one
  // with ".." or the bare "/" gives empty.
  if (!original.startsWith('/') || !parsePath(original, components) || components.isEmpty())
    return {};
  return '/' + components.join('/');
}

bool RestoreFromTrash(const ShellItem &item, QString &error) {
  const QByteArray original = TrashOriginalPath(item);
  if (original.isEmpty()) {
    error = QStringLiteral("\"%1\" has no original location to restore to.").arg(item.displayName);
    return false;
  }
  const QByteArray stored = TrashDirectory() + "/files/" + item.trashName;
  struct stat st {};
  // lstat, so a stored symbolic link still counts as present.
  if (::lstat(stored.constData(), &st) != 0) {
    error = QStringLiteral("\"%1\" is no longer in the Trash.").arg(item.displayName);
    return false;
  }
  // Any existing item at the original path, even a broken link, blocks the restore.
  if (::lstat(original.constData(), &st) == 0) {
    error = QStringLiteral("Cannot restore \"%1\": %2 exists already.")
                .arg(item.displayName, QFile::decodeName(original));
    return false;
  }
  const TFileOpResult result = MoveBack({TWrittenItem{original, stored, false}});
  if (!result.AllDone()) {
    // Uses the message of the first item result, empty when there is none.
    const QString why = result.items.empty() ? QString() : result.items.front().message;
    error = QStringLiteral("Cannot restore \"%1\": %2").arg(item.displayName, why);
    return false;
  }
  // The info file goes only after a successful move, so a failed restore keeps its record.
  const QByteArray info = TrashDirectory() + "/info/" + trashInfoName(item.trashName);
  ::unlink(info.constData());
  return true;
}

bool EmptyTrash(QString &error) {
  const QByteArray trash = TrashDirectory();
  bool ok = true;
  // Every failure clears `ok`, but only the first one sets `error`.
  auto fail = [&](const QByteArray &path, int e) {
    if (ok)
      error = QFile::decodeName(path) + QStringLiteral(": ") + ErrorText(e);
    ok = false;
  };
  // Items first, their info files after, so that an item never outlives its record.
  for (const char *sub : {"/files", "/info"}) {
    const QByteArray folder = trash + sub;
    DirHandle dir(::opendir(folder.constData()));
    if (!dir) {
      // A missing files/ or info/ folder is not a failure.
      if (errno != ENOENT)
        fail(folder, errno);
      continue;
    }
    // Names are collected before anything is removed so deletions do not disturb the readdir walk.
    std::vector<QByteArray> names;
    while (const struct dirent *e = ::readdir(dir.get()))
      if (!isDotOrDotDot(e->d_name))
        names.emplace_back(e->d_name);
    for (const QByteArray &name : names)
      if (const int e = RemoveTree(folder + '/' + name))
        fail(folder + '/' + name, e);
  }
  const QByteArray sizes = trash + "/directorysizes";
  if (::unlink(sizes.constData()) != 0 && errno != ENOENT)
    fail(sizes, errno);
  return ok;
}

std::optional<std::vector<ShellItem>> ResolvePath(const QByteArray &rawPath, const ShellItem &root) {
  QList<QByteArray> components;
  if (!parsePath(rawPath, components))
    return std::nullopt;
  // The normalized form; the walk below never sees "." or empty components.
  const QByteArray path = components.isEmpty() ? QByteArrayLiteral("/") : '/' + components.join('/');

  std::vector<ShellItem> chain;
  QByteArray base;
  switch (root.kind) {
  case ShellKind::Trash:
    return std::nullopt;
  case ShellKind::Desktop:
  case ShellKind::MyComputer: {
    if (root.kind == ShellKind::Desktop)
      chain.push_back(MyComputerItem());
    std::optional<ShellItem> drive;
    for (ShellItem &d : DriveItems())
      if (isPrefixFolder(d.path, path) && (!drive || d.path.size() > drive->path.size()))
        drive = std::move(d);
    if (!drive)
      return chain;
    base = drive->path;
    chain.push_back(std::move(*drive));
    break;
  }
  case ShellKind::FileSystem:
    if (!isPrefixFolder(root.path, path))
      return std::nullopt;
    base = root.path;
    break;
  }
  // For a base other than "/", the remainder starts with "/", giving a leading empty component
  // that the loop skips. Example: base "/home" and path "/home/u/x/f.txt" gives ["", "u", "x",
  // "f.txt"].
  const QList<QByteArray> rest = base == "/" ? components : path.mid(base.size()).split('/');
  for (const QByteArray &c : rest) {
    if (c.isEmpty())
      continue;
    const QByteArray next = JoinPath(base, c);
    std::optional<ShellItem> it = FileSystemItem(next);
    // Stops at the first missing component or non-folder, so the chain ends at the deepest
    // existing folder; in the example it holds /home/u and /home/u/x.
    if (!it || !it->Has(saFolder))
      break;
    chain.push_back(std::move(*it));
    base = next;
  }
  return chain;
}

bool IsValidName(const QByteArray &name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

bool RenameItem(const ShellItem &item, const QByteArray &newName, ShellItem &renamed, QString &error) {
  if (item.kind != ShellKind::FileSystem || item.path.isEmpty() || item.path == "/") {
    error = QStringLiteral("This item cannot be renamed.");
    return false;
  }
  if (!IsValidName(newName)) {
    error = QStringLiteral("\"%1\" is not a valid name.").arg(QFile::decodeName(newName));
    return false;
  }
  // Renaming to the same name succeeds without touching the disk.
  if (newName == item.Name()) {
    renamed = item;
    return true;
  }
  const QByteArray target = JoinPath(parentOf(item.path), newName);
  // RENAME_NOREPLACE makes an existing target fail with EEXIST instead of being overwritten.
  if (::renameat2(AT_FDCWD, item.path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    error = QStringLiteral("Cannot rename \"%1\" to \"%2\": %3")
                .arg(item.displayName, QFile::decodeName(newName), QString::fromLocal8Bit(std::strerror(err)));
    return false;
  }
  renamed = item;
  renamed.path = target;
  renamed.displayName = QFile::decodeName(newName);
  // All other attributes are carried over unchanged; only saHidden follows the new name.
  renamed.attributes.setFlag(saHidden, newName.startsWith('.'));
  return true;
}

bool CreateFolder(const QByteArray &parentPath, const QByteArray &name, QString &error) {
  if (!IsValidName(name)) {
    error = QStringLiteral("\"%1\" is not a valid name.").arg(QFile::decodeName(name));
    return false;
  }
  const QByteArray target = JoinPath(parentPath, name);
  // The mode is reduced by the process umask; an existing name fails with EEXIST.
  if (::mkdir(target.constData(), 0777) != 0) {
    const int err = errno;
    error = QStringLiteral("Cannot create \"%1\": %2")
                .arg(QFile::decodeName(target), QString::fromLocal8Bit(std::strerror(err)));
    return false;
  }
  return true;
}

} // namespace tarnwick::explorer
