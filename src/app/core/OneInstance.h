#pragma once
// Single running copy: the first start holds a lock and listens on a local socket; later
// starts hand their argument to it and quit.

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QDeadlineTimer;

namespace tarnwick::app {

class TOneInstance : public QObject {
  Q_OBJECT
public:
  // Largest message body (UTF-8 bytes) either side accepts.
  static constexpr qsizetype kMaxMessage = 64 * 1024;
  // How long a second copy waits for the first one to confirm receipt.
  static constexpr int kHandoverMs = 5000;

  // `key` names the lock file and the socket ("<key>-<uid>.lock", "<key>-<uid>.socket") in
  // QStandardPaths::RuntimeLocation.
  explicit TOneInstance(const QString &key, QObject *parent = nullptr);
  ~TOneInstance() override;

  // true: this process is the first copy; it holds the lock and listens.
  // false: a live first copy confirmed receipt of `argument` (may be empty).
  // A first copy that does not answer within kHandoverMs is taken over (true).
  // Also true, without guarding, when the runtime folder is unusable.
  bool TryBecomeFirst(const QString &argument);
  // Stops listening and unlocks.
  void Release();

  bool IsFirst() const { return m_server != nullptr; }
  QString LockFilePath() const { return m_lockPath; }
  QString SocketPath() const { return m_socketPath; }

Q_SIGNALS:
  // In the first copy, once for each later start; empty: just bring the window to the front.
  void ArgumentReceived(const QString &argument);

private:
  bool PrepareRuntimeDir() const;
  bool StartListening();
  bool HandOver(const QByteArray &message, const QDeadlineTimer &deadline) const;
  bool RemoveAbandonedLock();
  void OnNewConnection();
  void OnClientData(QLocalSocket *socket);
  void DropClient(QLocalSocket *socket);

  QString m_dir, m_lockPath, m_socketPath;
  std::unique_ptr<QLockFile> m_lock;
  QLocalServer *m_server = nullptr;
  QHash<QLocalSocket *, QByteArray> m_pending;
};

} // namespace tarnwick::app
