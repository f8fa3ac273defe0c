/*
 * Copies a workbook file byte for byte to a Save As target, adding ".xls" to a name that has no
 * suffix.
 */
#include "previews/spreadsheet/SaveCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>

namespace tarnwick::spreadsheet {

QString WithXlsSuffix(const QString &chosen) {
  return QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".xls") : chosen;
}

namespace {
// The same device and inode mean the same file, even under different paths or links. A path that
// cannot be stat'ed, such as a target not yet created, counts as different.
bool sameFile(const QString &a, const QString &b) {
  struct stat sa{}, sb{};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
} // namespace

QString CopyWorkbook(const QString &source, const QString &target) {
  if (sameFile(source, target))
    return QStringLiteral("Can not copy a file onto itself");
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    return in.errorString();
  // QSaveFile writes to a temporary file that only commit moves over target, so any early return
  // leaves target untouched.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly))
    return out.errorString();
  char buffer[65536];
  for (;;) {
    const qint64 n = in.read(buffer, sizeof buffer);
    if (n < 0)
      return in.errorString();
    if (n == 0)
      break;
    if (out.write(buffer, n) != n)
      return out.errorString();
  }
  return out.commit() ? QString() : out.errorString();
}

} // namespace tarnwick::spreadsheet
