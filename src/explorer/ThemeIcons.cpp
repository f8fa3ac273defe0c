/*
 * Sets up the icon theme and resolves file icons through it. UseFallbackIconTheme prepares the
 * theme search paths and names, and ThemeIcon, PlainFileIcon and MimeTypeIcon then look icons up
 * by name, falling back from the first name to later ones and finally to a given icon. FadedIcon
 * works on any icon, independent of the theme.
 */
#include "explorer/ThemeIcons.h"

#include <QFileIconProvider>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

namespace tarnwick::explorer {

void UseFallbackIconTheme(const QString &theme) {
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString &dir :
       QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
    if (!paths.contains(dir))
      paths << dir;
  // The search paths are set only when at least one XDG icon folder was added.
  if (paths != QIcon::themeSearchPaths())
    QIcon::setThemeSearchPaths(paths);
  QIcon::setFallbackThemeName(theme);
  // Without a theme name, lookup has no base theme through which the fallback theme is reached.
  if (QIcon::themeName().isEmpty())
    QIcon::setThemeName(QStringLiteral("hicolor"));
}

QIcon ThemeIcon(const QStringList &names, const QIcon &fallback) {
  for (const QString &name : names)
    if (!name.isEmpty() && QIcon::hasThemeIcon(name))
      return QIcon::fromTheme(name);
  return fallback;
}

QIcon PlainFileIcon() {
  // Built once on first use, so theme changes made later do not change it.
  static const QIcon icon = ThemeIcon({QStringLiteral("text-x-generic"), QStringLiteral("unknown")},
                                      QFileIconProvider().icon(QAbstractFileIconProvider::File));
  return icon;
}

QIcon MimeTypeIcon(const QString &iconName, const QString &genericIconName) {
  return ThemeIcon({iconName, genericIconName}, PlainFileIcon());
}

QIcon FadedIcon(const QIcon &icon) {
  QIcon faded;
  // A size whose pixmap comes back null is skipped, so an icon with no pixmaps gives an empty
  // QIcon.
  for (const int side : {16, 22, 32, 48}) {
    const QPixmap source = icon.pixmap(QSize(side, side));
    if (source.isNull())
      continue;
    QPixmap out(source.size());
    // Keeping the device pixel ratio stops high-DPI pixmaps from being drawn at a multiple of
    // their size.
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setOpacity(0.5);
    painter.drawPixmap(0, 0, source);
    painter.end();
    faded.addPixmap(out);
  }
  return faded;
}

} // namespace tarnwick::explorer
