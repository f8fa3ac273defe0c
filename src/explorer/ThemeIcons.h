#pragma once
// Icons of the freedesktop icon theme for files, folders and shell places.

#include <QIcon>
#include <QString>
#include <QStringList>

namespace tarnwick::explorer {

// Makes `theme` the fallback icon theme. Where the platform names no theme or no search
// paths (no desktop, the offscreen platform), the XDG icon folders are searched and the
// freedesktop base theme "hicolor" is used, so the fallback applies.
void UseFallbackIconTheme(const QString &theme);
// The first of `names` the icon theme has; `fallback` when it has none of them.
QIcon ThemeIcon(const QStringList &names, const QIcon &fallback = {});
// A plain file: "text-x-generic", then "unknown", then the style's file icon.
QIcon PlainFileIcon();
// A MIME type's icon: its own icon name, then its generic icon name, then a plain file.
QIcon MimeTypeIcon(const QString &iconName, const QString &genericIconName);
// The same icon at half opacity (rows that are cut and not yet pasted).
QIcon FadedIcon(const QIcon &icon);

} // namespace tarnwick::explorer
