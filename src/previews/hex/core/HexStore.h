#pragma once
// The hex editor's byte store: a piece table over the original file (held open read-only)
// plus an append-only buffer of added bytes. All offsets are 64-bit.

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <vector>

namespace tarnwick::previews {

struct THexPiece {
  bool added = false; // true: bytes of the add buffer; false: bytes of the original file
  qint64 offset = 0;  // in its source
  qint64 length = 0;
};
using THexPieceList = std::vector<THexPiece>;

// What identifies the file's content on disk when it was opened or last saved.
struct THexDiskStamp {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  qint64 size = 0;
  qint64 mtimeNs = 0;
  bool operator==(const THexDiskStamp &) const = default;
};

class THexStore {
public:
  static constexpr qint64 kSnapshotLimit = qint64(64) << 20;

  THexStore() = default;
  ~THexStore();
  THexStore(const THexStore &) = delete;
  THexStore &operator=(const THexStore &) = delete;

  // Opens a regular file read-only; false (and an empty store) otherwise. Files up to
  // `snapshotLimit` bytes are read into memory at once.
  bool Open(const QString &path, qint64 snapshotLimit = kSnapshotLimit);
  // An empty store with no file behind it.
  void Clear();
  // The bytes of a file larger than kSnapshotLimit were changed in place since it was opened.
  bool SourceChanged() const;
  // Whether the file could also be opened for writing when it was opened.
  bool Writable() const { return m_writable; }

  qint64 Size() const { return m_size; }
  // Copies up to `count` bytes from `pos`; returns the number copied (-1 on a read error).
  qint64 Read(qint64 pos, qint64 count, char *out) const;
  QByteArray Bytes(qint64 pos, qint64 count) const;
  int ByteAt(qint64 pos) const; // -1 beyond the end or on a read error

  void Insert(qint64 pos, const QByteArray &data);
  void InsertPieces(qint64 pos, const THexPieceList &pieces);
  // The pieces covering [pos, pos + count).
  THexPieceList Extract(qint64 pos, qint64 count) const;
  void Remove(qint64 pos, qint64 count);
  void Overwrite(qint64 pos, char byte);
  void Truncate(qint64 size) { Remove(size, m_size - size); }
  std::size_t PieceCount() const { return m_pieces.size(); }

  // Writes the content to `path` through a temporary file and rename; on success the store
  // is based on the new file. `error` receives a reason on failure.
  bool SaveTo(const QString &path, QString *error = nullptr);

  // The stamp of the file as opened or last saved, and the stamp the path has now.
  const THexDiskStamp &OpenedStamp() const { return m_stamp; }
  static THexDiskStamp StampOf(const QString &path);

private:
  std::size_t pieceIndex(qint64 pos) const; // piece holding pos (m_pieces.size() at the end)
  void split(qint64 pos);                   // makes pos a piece boundary
  void rebuildStarts(std::size_t from);
  void mergeAround(std::size_t index);
  bool writePieces(int fd, QString *error) const;

  int m_fd = -1;
  bool m_writable = false;
  qint64 m_fileSize = 0;
  qint64 m_size = 0;
  THexPieceList m_pieces;
  std::vector<qint64> m_starts; // document offset of each piece
  QByteArray m_added;
  THexDiskStamp m_stamp;
};

// The backup name of `path` with extension `extension` (".bak"): the extension of the file
// name (the last dot that is not its first character) is replaced; a name without one gets
// the extension appended; a name whose backup would be itself appends it again.
QString BackupNameOf(const QString &path, const QString &extension);

// Makes the backup of `path` (which keeps its current content) at `backup`: a hard link when
// the file system allows it, else a copy; always through a temporary name and rename, so an
// older backup survives a failure.
bool MakeBackup(const QString &path, const QString &backup);

} // namespace tarnwick::previews
