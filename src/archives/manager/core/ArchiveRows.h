#pragma once
// Rows of the archive manager's entry list: columns, row facts and their texts.

#include "archives/engine/ArcTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

class QLocale;

namespace tarnwick::archives {

enum TArchiveColumn {
  acName, acDateTime, acPacked, acUnpacked, acRatio, acMethod, acAttr, acFolder, acFileType,
  acCrc, acFileOffset, acEncrypted, acVolumeId, acComment, acColumnCount
};

struct TArchiveColumnInfo {
  const char *Caption;
  int Width;          // -1: the view's default width
  bool RightAligned;
};

// Caption, width and alignment of `column` (0 .. acColumnCount - 1).
const TArchiveColumnInfo &ArchiveColumn(int column);

struct TArchiveRow {
  QString Name;        // stored name without its folder
  QString Folder;      // stored folder with a trailing "/", empty at the top level
  QDateTime DateTime;
  int64_t Packed = 0, Unpacked = 0;
  int Ratio = 0;
  QString Method, Attr;
  uint32_t Crc = 0;
  int64_t FileOffset = 0;
  bool Encrypted = false;
  QString VolumeId, Comment;
  // Folder (with "/" added when missing) + Name: the engine's stored name.
  QString StoredPath() const;
  // The Name column: Name, or for a folder entry (stored as "folder/") the folder's own name.
  QString ShownName() const;
};

// The row of one entry as the lister reports it.
TArchiveRow RowFromEntry(const TArcEntry &e, TArcType type);

// The system short date and time with "-" as the date separator.
QString ArchiveDateText(const QDateTime &t);
// The same in `locale`, whose short formats `format` holds (ArchiveDateFormat).
QString ArchiveDateText(const QDateTime &t, const QLocale &locale, const QString &format);
// The short date format of `locale` with "-" as its separator, then its short time format.
QString ArchiveDateFormat(const QLocale &locale);

// "0 byte", "n byte(s)", "x.x KB", "x.xx MB".
QString ArchiveSizeText(int64_t n);

struct TArchiveTotals {
  QString TypeName;
  int Files = 0;
  int64_t Packed = 0, Unpacked = 0;
  int Ratio = 0;
  // The five status panels: type name (empty for 0 files), "Files: n", "Packed: ...",
  // "Unpacked: ...", "Ratio: n%".
  QStringList PanelTexts() const;
};

} // namespace tarnwick::archives
