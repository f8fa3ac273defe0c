#pragma once
// A folder walk over raw byte names: 64-bit sizes, no following of links, pseudo file
// systems (/proc, /sys, /dev, ...) left out, optionally never leaving the start device.

#include <QByteArray>
#include <QDateTime>

#include <sys/stat.h>

#include <atomic>
#include <functional>

namespace tarnwick::tools {

// DOS attribute bits as the search windows test them.
enum TDosAttribute : int {
  faReadOnly = 1,
  faHidden = 2,
  faSysFile = 4,
  faVolumeID = 8,
  faDirectory = 16,
  faArchive = 32,
};

// The attribute view of an entry: read-only = no owner write bit, hidden = leading ".",
// system = device, FIFO or socket, directory, archive = any other non-folder entry.
int DosAttributes(const QByteArray &name, mode_t mode);

// One entry of a folder. Size, mode and time come from lstat, done only when asked for.
class TFindRecord {
public:
  QByteArray name; // raw bytes, valid during the call that hands the record over
  unsigned char type = 0; // DT_* from the folder listing (resolved when unknown)
  int DirFd() const { return m_dirFd; } // the folder holding the entry (openat)

  bool IsFolder() const;
  const struct stat &Stat() const;
  qint64 Size() const;     // bytes of a regular file, 0 otherwise
  qint64 MTime() const;    // seconds since the epoch
  QDateTime LastWrite() const; // local time
  int Attributes() const;

private:
  friend class TDirWalker;
  int m_dirFd = -1;
  mutable struct stat m_stat {};
  mutable bool m_statted = false;
};

// True when the file system type of `fd` is one whose entries are not real files.
bool IsPseudoFileSystem(int fd);
// True for "/proc", "/sys", "/dev" and their contents.
bool IsPseudoPath(const QByteArray &path);

class TDirWalker {
public:
  enum TOrder {
    EntriesFirst, // a folder's entries are all reported before any subfolder is walked
    Interleaved,  // a subfolder is walked right after its own entry
  };
  // `folder` ends with "/". Return false from EnterFolder to leave the folder out.
  std::function<bool(const QByteArray &folder, const TFindRecord &self)> OnEnterFolder;
  std::function<void(const QByteArray &folder, const TFindRecord &entry)> OnEntry;
  // Called after every entry (the synchronous walker pumps events here).
  std::function<void()> OnIdle;

  TOrder Order = EntriesFirst;
  bool Recursive = true;
  bool SameDevice = false; // do not enter other mounts below the start folder
  std::atomic_bool Stop{false};

  // Walks `folder` (a trailing "/" is added). False when it cannot be opened.
  bool Walk(const QByteArray &folder);

private:
  void walkFolder(int fd, const QByteArray &path, const TFindRecord &self, dev_t startDev, int depth);
};

QByteArray WithSlash(QByteArray path);

} // namespace tarnwick::tools
