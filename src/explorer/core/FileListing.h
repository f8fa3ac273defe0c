#pragma once
// Listing the plain files of one folder: a raw walk over byte names that never opens an
// entry, compact rows, a program-wide per-extension cache of type names and categories, and
// the texts the file lists show.

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QMimeType>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace tarnwick::explorer {

// The type of a name without an extension comes from a MIME lookup of the whole name, which
// listings leave to the first use of the row (see ResolveType).
constexpr quint32 kTypePending = 0xffffffffu;

// One listed file. `name` is the name as stored on disk; `displayName` is for the eye only.
struct TFileEntry {
  QByteArray name;
  QString displayName;
  QString sortName;         // lower-case display name (shares displayName when equal)
  qint64 size = 0;
  qint64 mtime = 0;         // seconds since the epoch
  quint32 mode = 0;         // st_mode of the file (of the target for a resolvable link)
  quint32 extIndex = 0;     // into TExtensionCache; kTypePending until looked up
  quint32 folderIndex = 0;  // find-results mode: into the model's folder table
};

struct TExtensionInfo {
  QString key;       // ".txt" (lower case), or "mime:<type>" for names without extension
  QString typeName;  // MIME comment
  QString mimeName;  // MIME type name
  QString iconName;  // MIME icon name
  QString genericIconName;
  int category = 0;
};

// Type names and categories, looked up once per extension for the life of the program.
// Safe to use from the listing thread and the UI thread.
class TExtensionCache {
public:
  using CategoryFunction = std::function<int(const QString &extension)>;

  static TExtensionCache &Shared();

  // The index of the name's extension, looking its type up on first sight (for a name
  // without one: a lookup of the whole name each time).
  quint32 IndexOf(const QString &displayName);
  // The same, kTypePending for a name without extension.
  quint32 IndexOfExtension(const QString &displayName);
  TExtensionInfo Info(quint32 index) const;
  QString TypeName(quint32 index) const;
  int Category(quint32 index) const;
  // Rank of each index by lower-case type name (equal names share a rank).
  std::vector<quint32> TypeRanks() const;
  quint32 Count() const;
  // Categorises every known and future extension ("" for names without one).
  void SetCategoryFunction(CategoryFunction f);

private:
  quint32 add(const QString &key, const QMimeType &type, const QString &extension);
  mutable std::mutex m_mutex;
  QHash<QString, quint32> m_index;
  std::vector<TExtensionInfo> m_infos;
  std::vector<QString> m_extensions;
  CategoryFunction m_category;
};

// Extension as the file lists see it: from the last "." on, lower case; "" when none.
QString ExtensionOf(const QString &displayName);

using TAcceptFunction = std::function<bool(const QString &displayName)>;

struct TListingResult {
  std::vector<TFileEntry> entries;
  int error = 0;       // errno when the folder could not be read
  QString errorText;   // the system's text for it
  bool cancelled = false;
};

// The plain files of `folder` (hidden ones included; folders and links to folders skipped;
// dangling links listed). FIFOs, sockets and devices are listed, never opened. `accept`
// (when set) decides per display name; `cancel` is polled between entries.
TListingResult ListFiles(const QByteArray &folder, const TAcceptFunction &accept = {},
                         const std::atomic_bool *cancel = nullptr,
                         TExtensionCache &cache = TExtensionCache::Shared());

// The entry's TExtensionCache index, looked up now when it was pending.
quint32 ResolveType(TFileEntry &entry, TExtensionCache &cache = TExtensionCache::Shared());

// One entry for an existing non-folder path; false otherwise.
bool StatFile(const QByteArray &path, TFileEntry &entry, TExtensionCache &cache = TExtensionCache::Shared());

// "NKB": size / 1024 rounded to nearest, ties to even; "1KB" below 1.
qint64 SizeInKB(qint64 size);
QString SizeText(qint64 size);
// Status text of a selection total: "", "1 KB (1,023 Bytes)", "1.5 KB (...)", "3.00 MB (...)".
QString ShowSelectionSize(qint64 size, const QLocale &locale = QLocale());
// Short date and long time (without time zone) of the locale.
QString DateText(qint64 mtime, const QLocale &locale = QLocale());

QByteArray ParentFolder(const QByteArray &path); // with trailing "/"
QByteArray FileNameOf(const QByteArray &path);

} // namespace tarnwick::explorer
