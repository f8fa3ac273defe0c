/*
 * Builds the rows of the entry list and the texts shown for them. RowFromEntry splits an engine
 * entry's stored name at its last "/" into Name and Folder. StoredPath joins these back together,
 * and ShownName reads them for folder entries. The size, date and totals helpers format values for
 * cells and for the status panels. Column captions, widths and alignment come from one table
 * indexed by TArchiveColumn.
 */
#include "archives/manager/core/ArchiveRows.h"

#include <QLocale>
#include <cmath>

namespace tarnwick::archives {

namespace {

// One entry per TArchiveColumn value, in enum order.
const TArchiveColumnInfo kColumns[acColumnCount] = {
    {"Name", 165, false},        {"Date/Time", 110, false}, {"Packed", 75, true},
    {"Unpacked", 75, true},      {"Ratio", -1, true},       {"Method", 70, false},
    {"Attr", 60, false},         {"Folder", 150, false},    {"File Type", 120, false},
    {"CRC", 90, false},          {"File Offset", 80, true}, {"Encrypted", 60, false},
    {"Volume ID", 120, false},   {"File Comment", 120, false},
};

// `x` rounded to six significant digits, then written with `decimals` fixed decimals.
QString FixedText(double x, int decimals) {
  // The 'g', 6 round trip first cuts x to six significant digits: 1234.5678 becomes 1234.57, and
  // 'f' with 1 decimal then gives "1234.6".
  const double rounded = QString::number(x, 'g', 6).toDouble();
  return QString::number(rounded, 'f', decimals);
}

} // namespace

const TArchiveColumnInfo &ArchiveColumn(int column) {
  // A column out of range gets the Name column's info instead of reading past the table.
  return kColumns[(column >= 0 && column < acColumnCount) ? column : acName];
}

QString TArchiveRow::StoredPath() const {
  // A top-level row has an empty Folder and gives Name alone.
  if (Folder.isEmpty() || Folder.endsWith(QLatin1Char('/')))
    return Folder + Name;
  return Folder + QLatin1Char('/') + Name;
}

QString TArchiveRow::ShownName() const {
  if (!Name.isEmpty())
    return Name;
  // A folder entry "docs/sub/" has an empty Name; chopping its trailing slashes gives "docs/sub",
  // and the text after the last "/" gives "sub".
  QString folder = Folder;
  while (folder.endsWith(QLatin1Char('/')))
    folder.chop(1);
  return folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
}

TArchiveRow RowFromEntry(const TArcEntry &e, TArcType type) {
  TArchiveRow r;
  // With no "/", slash is -1, so Name is the whole stored name and Folder stays empty.
  const qsizetype slash = e.FileName.lastIndexOf(QLatin1Char('/'));
  r.Name = e.FileName.mid(slash + 1);
  r.Folder = slash < 0 ? QString() : e.FileName.left(slash + 1);
  r.DateTime = e.DateTime;
  r.Packed = e.PackedSize;
  r.Unpacked = e.UnpackedSize;
  r.Ratio = e.Ratio();
  r.Method = e.Method;
  r.Attr = AttrText(type, e.ExternalAttr, e.UnixHost);
  r.Crc = e.CRC;
  r.FileOffset = e.Offset;
  r.Encrypted = e.Encrypted;
  r.VolumeId = e.VolumeName;
  r.Comment = e.Comment;
  return r;
}

QString ArchiveDateFormat(const QLocale &locale) {
  QString date = locale.dateFormat(QLocale::ShortFormat);
  // Both replacements change date in place, so "dd.MM.yyyy" becomes "dd-MM-yyyy".
  date.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
  return date + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat);
}

QString ArchiveDateText(const QDateTime &t, const QLocale &locale, const QString &format) {
  return t.isValid() ? locale.toString(t, format) : QString();
}

QString ArchiveDateText(const QDateTime &t) {
  const QLocale locale;
  return ArchiveDateText(t, locale, ArchiveDateFormat(locale));
}

QString ArchiveSizeText(int64_t n) {
  // Exactly 0 gets the singular text; 1 to 1023 bytes are shown as whole numbers.
  if (n == 0)
    return QStringLiteral("0 byte");
  if (n < 1024)
    return QString::number(n) + QStringLiteral(" byte(s)");
  const double k = double(n) / 1024.0;
  // MB is used only above 1024 KB: 1048576 bytes is exactly 1024.0 KB and shows "1024.0 KB", while
  // 1572864 bytes gives "1.50 MB".
  if (k > 1024.0)
    return FixedText(k / 1024.0, 2) + QStringLiteral(" MB");
  return FixedText(k, 1) + QStringLiteral(" KB");
}

QStringList TArchiveTotals::PanelTexts() const {
  // The type name is blank when no files are counted, so an empty list shows no archive type.
  return {Files == 0 ? QString() : TypeName,
          QStringLiteral("Files: ") + QString::number(Files),
          QStringLiteral("Packed: ") + ArchiveSizeText(Packed),
          QStringLiteral("Unpacked: ") + ArchiveSizeText(Unpacked),
          QStringLiteral("Ratio: ") + QString::number(Ratio) + QLatin1Char('%')};
}

} // namespace tarnwick::archives
