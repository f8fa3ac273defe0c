#pragma once
// What the Properties dialog shows about files and folders. Paths are raw bytes; every fact
// comes from lstat, so links are described rather than followed and FIFOs or devices are
// never opened. Folder totals come from a cancellable walk on a worker thread.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QThread;
typedef struct _GCancellable GCancellable;

namespace tarnwick::explorer {

enum class TItemKind { File, Folder, Symlink, Fifo, Socket, CharDevice, BlockDevice, Other };

// The attribute check boxes: read-only = no write permission for the user, hidden = name
// starts with "."; archive and system have no meaning here and stay unchecked.
struct TAttributeView {
  bool readOnly = false;
  bool hidden = false;
  bool archive = false;
  bool system = false;
};

struct TItemFacts {
  QByteArray path;
  QString name;      // last component, decoded for display
  QString location;  // the containing folder, decoded for display
  TItemKind kind = TItemKind::Other;
  QString mimeType;  // "inode/directory", "text/plain", ...
  QString typeName;  // "Folder" or the MIME comment
  qint64 size = 0;   // st_size
  QDateTime modified, accessed, changed;
  QString owner, group;
  uint permissions = 0;    // the 07777 bits of st_mode
  QString permissionText;  // "rwxr-xr-x"
  QString octalText;       // "0755"
  TAttributeView attributes;
  QByteArray linkTarget;   // symbolic links only
};

// Facts of one item; nullopt when it cannot be lstat'ed (`error` then says why).
std::optional<TItemFacts> ReadItemFacts(const QByteArray &path, QString *error = nullptr);
// The nine rwx characters of the permission bits, with s/S and t/T as ls shows them.
QString PermissionText(uint mode);
// "0644": the 07777 bits in octal.
QString OctalText(uint mode);
// "1.2 KB (1,234 bytes)" in the current locale; below 1 KB only the byte count.
QString PropertiesSizeText(qint64 bytes);

// The contents of folders: items below them (the folders themselves not counted) and the
// apparent size of everything walked, folders included, as du --apparent-size counts it.
struct TFolderTotals {
  qint64 files = 0;    // every non-folder item
  qint64 folders = 0;
  qint64 bytes = 0;
  bool complete = false;
  bool operator==(const TFolderTotals &) const = default;
};

// Walks folders without following symbolic links and without leaving each folder's file
// system. Blocking; stops early when `cancellable` (may be null) is cancelled, leaving
// `complete` false. `progress` (may be empty) receives running totals now and then.
TFolderTotals WalkFolders(const QList<QByteArray> &folders, GCancellable *cancellable,
                          const std::function<void(const TFolderTotals &)> &progress = {});

// Runs WalkFolders on a worker thread and reports on the thread that created it. Destroying
// the job cancels the walk and waits for the worker to stop.
class TFolderSizeJob : public QObject {
  Q_OBJECT
public:
  explicit TFolderSizeJob(const QList<QByteArray> &folders, QObject *parent = nullptr);
  ~TFolderSizeJob() override;
  void Start();
  void Cancel();
  bool IsRunning() const;

Q_SIGNALS:
  void Progress(const tarnwick::explorer::TFolderTotals &totals);
  void Finished(const tarnwick::explorer::TFolderTotals &totals);

private:
  QList<QByteArray> m_folders;
  GCancellable *m_cancellable = nullptr;
  QThread *m_thread = nullptr;
};

} // namespace tarnwick::explorer
