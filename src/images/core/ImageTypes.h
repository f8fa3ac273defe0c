#pragma once
// File-type rules of the image window: writable types, the content check and the save filter.

#include <QByteArray>
#include <QString>

namespace tarnwick::images {

inline constexpr const char *kWritableImageTypes = "*.gif;*.jpg;*.jpeg;*.png;*.pcx;*.bmp";
inline constexpr const char *kSaveAsFilter =
    "JPEG Bitmap (JPG)|*.jpg|CompuServe Bitmap (GIF)|*.gif|Portable Network Graphics (PNG)|*.png|"
    "Windows Bitmap (BMP)|*.bmp|PaintBrush (PCX)|*.pcx";

// The lower-cased extension of a path with its dot ("" when none).
QString LowerExtension(const QString &path);
// `extension` (with its dot) occurs in WritableImageTypes; an empty one never does.
bool IsWritableType(const QString &extension);
// The Save As filter index for an extension (1-based), 0 when it leaves the index as it was.
int SaveFilterIndex(const QString &extension);
// The Save As filter as a Qt name filter ("JPEG Bitmap (JPG) (*.jpg);;...").
QString SaveAsNameFilter();
// The name proposed by Save As: the path, with ".jpg" instead of an unwritable extension.
QString SaveAsProposal(const QString &path);

enum class TContentCheck { Passed, Failed, NoCheck };
// Whether a file of `extension` may load when its first bytes are `head`: the sniffed
// format must be the one the extension names; ".wmf" and ".emf" pass unchecked.
TContentCheck CheckContent(const QString &extension, const QByteArray &head);

} // namespace tarnwick::images
