/*
 * OpenablePath turns a raw byte path into one that can be opened as text. A path that decodes and
 * re-encodes to the same bytes is returned unchanged. Otherwise a symbolic link is made in a
 * temporary folder created on first need. The link is cached by byte path, so repeated calls
 * return the same link. The folder and its links belong to the object's QTemporaryDir.
 */
#include "app/core/NameAliases.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::app {

TNameAliases::TNameAliases() = default;
TNameAliases::~TNameAliases() = default;

QString TNameAliases::OpenablePath(const QByteArray &path) {
  const QString text = QFile::decodeName(path);
  // This round trip through the locale encoding is what proves that the text names the same bytes.
  if (QFile::encodeName(text) == path)
    return text;
  if (const auto known = m_links.constFind(path); known != m_links.constEnd())
    return *known;
  if (!m_dir) {
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarnwick-names-XXXXXX"));
    if (!m_dir->isValid()) {
      m_dir.reset();
      return {};
    }
  }
  // One folder per link, so that names that decode alike do not meet.
  const QString folder = m_dir->path() + QLatin1Char('/') + QString::number(m_links.size());
  const QByteArray folderBytes = QFile::encodeName(folder);
  QString name = text.section(QLatin1Char('/'), -1);
  // Characters that came from undecodable bytes are replaced with '_' so the link's name can be
  // written. The extension survives when it was readable.
  name.replace(QChar::ReplacementCharacter, QLatin1Char('_'));
  const QString link = folder + QLatin1Char('/') + name;
  // If either step fails, "" is returned and nothing is cached.
  if (::mkdir(folderBytes.constData(), 0700) != 0 ||
      ::symlink(path.constData(), QFile::encodeName(link).constData()) != 0)
    return {};
  m_links.insert(path, link);
  return link;
}

} // namespace tarnwick::app
