/*
 * Applies the image window's file-type rules to extensions, which are compared lower-cased with
 * their dot. LowerExtension feeds IsWritableType and SaveAsProposal. CheckContent compares an
 * extension with the format SniffPictureFormat reports for the file's first bytes.
 */
#include "images/core/ImageTypes.h"

#include "images/codecs/Sniff.h"

#include <QFileInfo>

namespace tarnwick::images {

QString LowerExtension(const QString &path) {
  // Only the file name is searched, so a dot in a folder name is ignored: "/a.b/c" gives "" and
  // "Photo.JPG" gives ".jpg".
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool IsWritableType(const QString &extension) {
  // The test is a substring search of the type list string.
  return !extension.isEmpty() && QLatin1String(kWritableImageTypes).contains(extension.toLower());
}

int SaveFilterIndex(const QString &extension) {
  const QString e = extension.toLower();
  if (e == QLatin1String(".jpg") || e == QLatin1String(".jpeg"))
    return 1;
  if (e == QLatin1String(".gif"))
    return 2;
  if (e == QLatin1String(".png"))
    return 3;
  if (e == QLatin1String(".bmp"))
    return 4;
  if (e == QLatin1String(".pcx"))
    return 5;
  return 0;
}

QString SaveAsNameFilter() {
  const QStringList parts = QString::fromLatin1(kSaveAsFilter).split(QLatin1Char('|'));
  QStringList filters;
  // Parts are taken in pairs of description and pattern, and a trailing unpaired part is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
  return filters.join(QStringLiteral(";;"));
}

QString SaveAsProposal(const QString &path) {
  const QString extension = LowerExtension(path);
  if (IsWritableType(extension))
    return path;
  // "scan.tif" becomes "scan.jpg", and a path without an extension gets ".jpg" appended.
  return path.left(path.size() - extension.size()) + QStringLiteral(".jpg");
}

TContentCheck CheckContent(const QString &extension, const QByteArray &head) {
  const QString e = extension.toLower();
  if (e == QLatin1String(".wmf") || e == QLatin1String(".emf"))
    return TContentCheck::NoCheck;
  static const char *const expected[][2] = {{".gif", "gif"},   {".png", "png"},   {".bmp", "bmp"},   {".pcx", "pcx"},
                                            {".jpg", "jpeg"},  {".jpeg", "jpeg"}, {".tif", "tiff"}, {".tiff", "tiff"}};
  for (const auto &[ext, format] : expected)
    if (e == QLatin1String(ext))
      return SniffPictureFormat(head) == format ? TContentCheck::Passed : TContentCheck::Failed;
  // An extension missing from the table fails.
  return TContentCheck::Failed;
}

} // namespace tarnwick::images
