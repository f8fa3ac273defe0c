#pragma once
// The mounted file systems a user would call drives: "/" and the mount points that GIO
// does not consider system-internal (no /proc, /sys, cgroups, tmpfs runtime mounts, ...).

#include <QString>
#include <vector>

namespace tarnwick::platform {

struct MountPoint {
  QString path;        // with a trailing "/"
  QString device;      // e.g. "/dev/sdb1"
  QString fsType;      // e.g. "vfat"
  QString displayName; // GIO's guessed name
  bool removable = false;
};

// "/" first, then the user-visible mount points in path order; only folders.
std::vector<MountPoint> ListMountPoints();

// The first removable mount point, "" when none is mounted.
QString FirstRemovableMount();

// Whether the block device behind `device` (e.g. /dev/sdb1) is removable, from /sys/block.
bool IsRemovableDevice(const QString &device);

} // namespace tarnwick::platform
