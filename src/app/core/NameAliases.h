#pragma once
// File names whose bytes are not valid in the locale's encoding cannot be named by a QString.
// Windows that open files by text path reach such a file through a symbolic link with a
// representable name, in a private folder removed with this object.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace tarnwick::app {

class TNameAliases {
public:
  TNameAliases();
  ~TNameAliases();
  TNameAliases(const TNameAliases &) = delete;
  TNameAliases &operator=(const TNameAliases &) = delete;

  // The path as text when it names the same bytes; otherwise a link to it whose name is the
  // file name as shown (extension kept); "" when no link can be made.
  QString OpenablePath(const QByteArray &path);

private:
  std::unique_ptr<QTemporaryDir> m_dir;
  QHash<QByteArray, QString> m_links;
};

} // namespace tarnwick::app
