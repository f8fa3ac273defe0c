/*
 * Tests the mount-point listing and the removable-device check against the live system. The first
 * test compares `ListMountPoints` with `findmnt` output. It expects root first, then the remaining
 * paths sorted, each a real directory that is neither under a pseudo tree nor of a pseudo file
 * system type. Two root-only tests mount a loop ext4 image and a tmpfs, take a listing, and
 * unmount before checking: the disk must appear and the tmpfs must not. Each root-only test skips
 * rather than fails when it lacks root, tools or mount permission.
 */
#include "TestSupport.h"
#include "platform/Mounts.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarnwick::platform;

namespace {

// Keeps the listing order, so tests can check ordering with plain `QStringList` operations.
QStringList paths(const std::vector<MountPoint> &mounts) {
  QStringList out;
  for (const MountPoint &m : mounts)
    out << m.path;
  return out;
}

// findmnt as the oracle: every mount target with its file system type.
QMap<QString, QString> findmntTargets() {
  QMap<QString, QString> out;
  QProcess p;
  // `-r` prints one raw line per mount, `-n` drops the header, and `-o` limits the columns, so
  // each line reads "target fstype".
  p.start(QStringLiteral("findmnt"), {QStringLiteral("-rn"), QStringLiteral("-o"), QStringLiteral("TARGET,FSTYPE")});
  // On timeout the map stays empty, so every listed path then fails the containment check instead
  // of passing unchecked.
  if (!p.waitForFinished(10000))
    return out;
  for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
    // Splitting on single spaces is sound because `-r` escapes blanks inside values; the empty
    // piece after the final newline has one field and is skipped.
    const QList<QByteArray> f = line.split(' ');
    if (f.size() >= 2) {
      // findmnt -r escapes blanks as \x20
      QString target = QString::fromUtf8(f[0]).replace(QStringLiteral("\\x20"), QStringLiteral(" "));
      // Keys get a trailing slash to match the listed paths, e.g. "/home" becomes "/home/" while
      // "/" stays "/".
      out.insert(target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/'), QString::fromUtf8(f[1]));
    }
  }
  return out;
}

bool run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  // A program that cannot start also fails `waitForFinished`, so missing tools count as failure.
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(Mounts, RootFirstThenRealMountPointsInPathOrder) {
  const std::vector<MountPoint> mounts = ListMountPoints();
  ASSERT_FALSE(mounts.empty());
  EXPECT_EQ(mounts.front().path, QStringLiteral("/"));
  // After the leading "/", the rest must already equal its own sorted copy.
  const QStringList rest = paths(mounts).mid(1);
  QStringList sorted = rest;
  sorted.sort();
  EXPECT_EQ(rest, sorted);
  const auto oracle = findmntTargets();
  for (const QString &p : rest) {
    EXPECT_TRUE(oracle.contains(p)) << p.toStdString() << " is not a mount point";
    // Pseudo trees are excluded by path prefix, and the next loop excludes them by file system
    // type.
    for (const char *pseudo : {"/proc/", "/sys/", "/dev/", "/run/"})
      EXPECT_FALSE(p.startsWith(QLatin1String(pseudo))) << p.toStdString();
    for (const char *fs : {"proc", "sysfs", "cgroup", "cgroup2", "devpts", "mqueue"})
      EXPECT_NE(oracle.value(p), QLatin1String(fs)) << p.toStdString();
    EXPECT_TRUE(QFileInfo(p).isDir()) << p.toStdString();
  }
}

TEST(Mounts, ALoopMountedDiskUnderMediaIsListed) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting needs root";
  QTemporaryDir work;
  const QString image = work.path() + QStringLiteral("/disk.img");
  // The process id in the name keeps parallel runs from sharing a mount target.
  const QString target = QStringLiteral("/media/tarnwick-test-%1").arg(::getpid());
  // An 8 MiB image formatted as ext4; any missing tool skips the test.
  if (!run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8M"), image}) ||
      !run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}) ||
      !QDir().mkpath(target))
    GTEST_SKIP() << "cannot make a disk image";
  if (!run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, target})) {
    QDir().rmdir(target);
    GTEST_SKIP() << "loop mounts are not permitted here";
  }
  const QStringList listed = paths(ListMountPoints());
  // Unmounting and removing the folder happen before the check, so a failed expectation still
  // leaves no mount behind.
  run(QStringLiteral("umount"), {target});
  QDir().rmdir(target);
  EXPECT_TRUE(listed.contains(target + QLatin1Char('/'))) << listed.join(QLatin1Char(' ')).toStdString();
}

TEST(Mounts, ATmpfsIsNotADrive) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting needs root";
  QTemporaryDir target;
  if (!run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"), target.path()}))
    GTEST_SKIP() << "mounts are not permitted here";
  const QStringList listed = paths(ListMountPoints());
  run(QStringLiteral("umount"), {target.path()});
  // A tmpfs is a real mount but not a drive, so its path must be absent in the trailing-slash
  // form.
  EXPECT_FALSE(listed.contains(target.path() + QLatin1Char('/')));
}

TEST(Mounts, NonBlockDevicesAreNotRemovable) {
  // Three kinds of input must all be rejected: a character device, a bare file system name with no
  // path, and a path that does not exist.
  EXPECT_FALSE(IsRemovableDevice(QStringLiteral("/dev/null")));
  EXPECT_FALSE(IsRemovableDevice(QStringLiteral("tmpfs")));
  EXPECT_FALSE(IsRemovableDevice(QStringLiteral("/dev/does-not-exist")));
}
