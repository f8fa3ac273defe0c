/*
 * Builds the list of drive-like mount points from GIO's mount table. Whether each one is removable
 * comes from the kernel's block-device attributes under /sys. ListMountPoints filters and sorts
 * the entries and puts the root first, and FirstRemovableMount takes the first removable entry of
 * that list.
 */
#include "platform/Mounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <gio/gunixmounts.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tarnwick::platform {

namespace {

QString withSlash(QString p) {
  if (!p.endsWith(QLatin1Char('/')))
    p += QLatin1Char('/');
  return p;
}

QString readSysFlag(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return QString::fromLatin1(f.readAll()).trimmed();
}

bool isDirectory(const char *path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool IsRemovableDevice(const QString &device) {
  struct stat st {};
  // Only paths under /dev/ that stat as block devices are examined; anything else counts as not
  // removable.
  if (!device.startsWith(QLatin1String("/dev/")) || ::stat(QFile::encodeName(device).constData(), &st) != 0 ||
      !S_ISBLK(st.st_mode))
    return false;
  // /sys/dev/block/MAJ:MIN is the partition or disk; a partition's parent folder is the disk.
  const QString sys = QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
  // Resolving the /sys/dev/block link gives the device's folder in the device tree. A link that
  // cannot be resolved means not removable.
  const QString real = QFileInfo(sys).canonicalFilePath();
  if (real.isEmpty())
    return false;
  if (readSysFlag(real + QStringLiteral("/removable")) == QLatin1String("1"))
    return true;
  // When the device's own flag is not "1", the parent folder's flag decides, which for a partition
  // is the disk's.
  return readSysFlag(QFileInfo(real).path() + QStringLiteral("/removable")) == QLatin1String("1");
}

std::vector<MountPoint> ListMountPoints() {
  std::vector<MountPoint> out;
  MountPoint root;
  root.path = QStringLiteral("/");
  root.displayName = QStringLiteral("Filesystem root");

  GList *mounts = g_unix_mounts_get(nullptr);
  for (GList *l = mounts; l; l = l->next) {
    auto *m = static_cast<GUnixMountEntry *>(l->data);
    const char *path = g_unix_mount_get_mount_path(m);
    MountPoint mp;
    mp.path = withSlash(QFile::decodeName(path));
    mp.device = QFile::decodeName(g_unix_mount_get_device_path(m));
    mp.fsType = QString::fromUtf8(g_unix_mount_get_fs_type(m));
    // The root entry takes the device and type of "/" but skips the display filters. It is listed
    // even when the table has no "/" entry.
    if (mp.path == QLatin1String("/")) {
      root.device = mp.device;
      root.fsType = mp.fsType;
      continue;
    }
    if (g_unix_mount_is_system_internal(m) || !g_unix_mount_guess_should_display(m) || !isDirectory(path))
      continue;
    // The first entry for a path, in GIO's order, is kept.
    if (std::any_of(out.begin(), out.end(), [&](const MountPoint &o) { return o.path == mp.path; }))
      continue; // mounted over: one entry per folder
    char *name = g_unix_mount_guess_name(m);
    mp.displayName = QString::fromUtf8(name);
    g_free(name);
    mp.removable = IsRemovableDevice(mp.device) || g_unix_mount_guess_can_eject(m);
    out.push_back(mp);
  }
  // The list and each of its entries are owned by the caller and are freed here.
  g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));

  std::sort(out.begin(), out.end(), [](const MountPoint &a, const MountPoint &b) { return a.path < b.path; });
  // Sorting happens before the root is inserted, so "/" comes first regardless of order.
  out.insert(out.begin(), root);
  return out;
}

QString FirstRemovableMount() {
  for (const MountPoint &m : ListMountPoints())
    if (m.removable)
      return m.path;
  return {};
}

} // namespace tarnwick::platform
