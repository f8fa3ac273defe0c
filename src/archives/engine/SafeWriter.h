#pragma once
// The one writer through which every extraction lands on disk: names are cleaned, nothing is
// written through a symbolic link, and links are made only when they stay inside the root.

#include <QDateTime>
#include <QString>
#include <optional>

namespace tarnwick::archives {

class TSafeWriter {
public:
  explicit TSafeWriter(const QString &root);
  ~TSafeWriter();
  TSafeWriter(const TSafeWriter &) = delete;
  TSafeWriter &operator=(const TSafeWriter &) = delete;

  bool IsOpen() const { return m_root >= 0; }

  // A stored name as a relative "/" path: backslashes become "/", a drive prefix, leading
  // "/" and "." parts are dropped; nullopt when a ".." part remains or nothing is left.
  static std::optional<QString> CleanName(const QString &stored);

  enum class Exists { No, RegularFile, Other };
  Exists Check(const QString &relative) const;
  // Creates every folder of `relative`; false when a part is not a real folder.
  bool MakeDirs(const QString &relative);
  // Opens `relative` for writing (missing folders created); -1 on refusal or failure.
  int CreateFile(const QString &relative, bool overwrite, unsigned mode);
  // Finishes a file opened by CreateFile: sets its time and closes it.
  static bool Finish(int fd, const QDateTime &mtime);
  // A symbolic link, made only when `target` is relative and resolves inside the root; a link
  // already of that name is replaced.
  bool MakeSymlink(const QString &relative, const QString &target);
  // Whether a link at `relative` to `target` leads to a place below the root.
  bool SymlinkStaysInside(const QString &relative, const QString &target) const;
  // A hard link to an entry already extracted inside the root.
  bool MakeHardlink(const QString &relative, const QString &targetStored);

private:
  int OpenParent(const QString &relative, bool create, QByteArray *leaf) const;
  bool PassesLink(const QStringList &parts) const;
  int m_root = -1;
  // The folder of the last walk, kept open: entries of one folder come together.
  mutable QString m_cachedParent;
  mutable int m_cachedFd = -1;
};

} // namespace tarnwick::archives
