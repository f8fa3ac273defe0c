#pragma once
// The shell namespace over Linux: a "Desktop" root holding the home folder, "My Computer"
// (the file system root and the user-visible mount points), the Trash and the folders of the
// desktop folder. Paths are raw bytes throughout; display names are decoded for the eye only.

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <optional>
#include <vector>

namespace tarnwick::explorer {

enum class ShellKind { Desktop, MyComputer, Trash, FileSystem };

enum ShellAttribute : quint32 {
  saCanCopy = 1u << 0,
  saCanMove = 1u << 1,
  saCanLink = 1u << 2,
  saCanRename = 1u << 3,
  saCanDelete = 1u << 4,
  saHasPropSheet = 1u << 5,
  saDropTarget = 1u << 6,
  saLink = 1u << 7,          // a symbolic link
  saHidden = 1u << 8,        // name starts with "."
  saHasSubfolder = 1u << 9,
  saFolder = 1u << 10,       // a directory or a symbolic link to one
  saFileSystem = 1u << 11,   // has a path
  saFileSysAncestor = 1u << 12,
  saDriveRoot = 1u << 13,    // the root of a mounted file system listed under My Computer
};
Q_DECLARE_FLAGS(ShellAttributes, ShellAttribute)
Q_DECLARE_OPERATORS_FOR_FLAGS(ShellAttributes)

struct ShellItem {
  ShellKind kind = ShellKind::FileSystem;
  // Absolute path as stored on disk: "/" for the root, never a trailing "/" otherwise.
  // Empty for My Computer and the Trash; the Desktop's is its folder when that exists.
  QByteArray path;
  QString displayName;
  ShellAttributes attributes;
  // Trash items: the entry's name under the trash's files/ folder (info/ adds ".trashinfo").
  QByteArray trashName;

  bool Has(ShellAttribute a) const { return attributes.testFlag(a); }
  // Identity: same kind and same path bytes.
  bool operator==(const ShellItem &o) const { return kind == o.kind && path == o.path; }
  // The last path component as bytes ("" for virtual items, "/" for the root).
  QByteArray Name() const;
};

// The roots a tree can have.
enum TRootFolder {
  rfDesktop,
  rfRecycleBin,
  rfControlPanel,
  rfDesktopDir,
  rfDrives,
  rfFavoriteURLs,
  rfFonts,
  rfNetHood,
  rfNetHoodDir,
  rfDocumentDir,
  rfPrinters,
  rfPrograms,
  rfRecentDir,
  rfSendTo,
  rfStartMenu,
  rfStartup,
  rfTemplates,
  rfFileSystem,
  rfCustom,
};

struct EnumOptions {
  bool includeFiles = false;  // non-folders too
  bool includeHidden = true;  // names starting with "."
  bool computeSubfolders = true; // fill saHasSubfolder of child folders (one read each)
};

ShellItem DesktopItem();
ShellItem MyComputerItem();
ShellItem TrashItem();
ShellItem HomeItem();
// "/" as "Filesystem root (/)", then every mount point as "name (mount point)".
std::vector<ShellItem> DriveItems();
// An existing file or folder; nullopt when `path` is not absolute or cannot be stat'ed.
std::optional<ShellItem> FileSystemItem(const QByteArray &path);
// The root item of a tree; nullopt when the root has no Linux counterpart or does not exist.
// `customDir` is used for rfCustom.
std::optional<ShellItem> RootItem(TRootFolder root, const QByteArray &customDir = {});

// Children of a folder in display order: virtual items first in fixed order, then
// case-insensitive collation. A folder that cannot be read has none.
std::vector<ShellItem> Children(const ShellItem &item, const EnumOptions &options = {});
// Whether the folder holds at least one folder; stops at the first one found.
bool HasSubfolder(const QByteArray &dirPath, bool includeHidden = true);
// The items of the Trash, named by their original file names, read from the info files.
std::vector<ShellItem> TrashEntries();
QByteArray TrashDirectory();
// The original path recorded for a trash item; empty when its info file cannot be read or
// records no absolute path.
QByteArray TrashOriginalPath(const ShellItem &item);
// Moves a trash item back to its original path, recreating missing parent folders. Refuses
// when something exists at that path: both stay as they are. `error` says why it failed.
bool RestoreFromTrash(const ShellItem &item, QString &error);
// Deletes every item of the trash for good; false (with the first failure in `error`) when
// something could not be deleted.
bool EmptyTrash(QString &error);

// The chain of items from below `root` down to the deepest existing folder of `path`: under
// the Desktop this is My Computer, the drive whose root is the longest prefix, then the
// folders. Empty when `path` is `root` itself; nullopt for a relative or unparseable path,
// or one outside `root`.
std::optional<std::vector<ShellItem>> ResolvePath(const QByteArray &path, const ShellItem &root);

// A single path component: not "", ".", "..", without "/" or NUL.
bool IsValidName(const QByteArray &name);
// Renames within the same folder without ever replacing an existing name. On success
// `renamed` receives the new item; otherwise `error` says why.
bool RenameItem(const ShellItem &item, const QByteArray &newName, ShellItem &renamed, QString &error);
// mkdir of parentPath/name.
bool CreateFolder(const QByteArray &parentPath, const QByteArray &name, QString &error);

QByteArray JoinPath(const QByteArray &dir, const QByteArray &name);
// Case-insensitive collation of display names (ties broken by code point).
int CompareDisplayNames(const QString &a, const QString &b);
// /proc, /sys, /dev and everything below them.
bool IsPseudoFileSystemPath(const QByteArray &path);

} // namespace tarnwick::explorer
