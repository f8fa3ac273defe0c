/*
 * This single-instance guard works per user through a lock file and a socket in the runtime
 * folder. TryBecomeFirst loops until its deadline. In each round it either takes the lock and
 * listens, clears a lock whose owner is gone, or hands over a message and waits for "OK". The
 * message is a 4-byte big-endian length followed by the UTF-8 argument. The first copy accepts a
 * limited number of same-user clients, reads exactly one message from each within a time limit,
 * replies and emits ArgumentReceived through a queued call. Release closes the socket before
 * unlocking.
 */
#include "app/core/OneInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::app {

namespace {

constexpr int kHeaderSize = 4;          // big-endian body length
constexpr int kClientTimeoutMs = 5000;  // a client must deliver its message within this
constexpr int kMaxClients = 16;         // connections being read at once
const QByteArray kReply = QByteArrayLiteral("OK");

// True when the process at the other end of the local socket runs as our user.
bool PeerIsSameUser(qintptr fd) {
  // SO_PEERCRED gives the peer's user id. Any failure, or a short answer, counts as a different
  // user.
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  return cred.uid == ::geteuid();
}

// True when a live process holds the native lock QLockFile puts on its file.
bool LockHeldByProcess(const QByteArray &path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return false;
  // The lock counts as held only when the non-blocking shared flock fails with EWOULDBLOCK.
  // Success or any other error counts as not held.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool PathExists(const QByteArray &path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts. Any error other than ENOENT also
  // counts as existing.
  return ::lstat(path.constData(), &st) == 0 || errno != ENOENT;
}

int Remaining(const QDeadlineTimer &deadline) {
  // An expired deadline gives 0, so the socket waits return at once.
  return int(std::clamp<qint64>(deadline.remainingTime(), 0, TOneInstance::kHandoverMs));
}

} // namespace

// An empty runtime location leaves every path empty. PrepareRuntimeDir then fails and the process
// runs unguarded.
TOneInstance::TOneInstance(const QString &key, QObject *parent) : QObject(parent) {
  m_dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (m_dir.isEmpty())
    return;
  QString name = key;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  // Replacing '/' keeps the key from naming a subfolder. For example, key "tarnwick" with uid 1000
  // gives <dir>/tarnwick-1000.lock and <dir>/tarnwick-1000.socket.
  const QString base = m_dir + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::geteuid());
  m_lockPath = base + QStringLiteral(".lock");
  m_socketPath = base + QStringLiteral(".socket");
}

TOneInstance::~TOneInstance() { Release(); }

bool TOneInstance::PrepareRuntimeDir() const {
  if (m_dir.isEmpty())
    return false;
  const QByteArray dir = QFile::encodeName(m_dir);
  // A missing parent folder is created and then the mkdir is retried. A folder that already exists
  // fails with EEXIST and goes on to the checks below.
  if (::mkdir(dir.constData(), 0700) != 0 && errno == ENOENT) {
    QDir().mkpath(QFileInfo(m_dir).absolutePath());
    ::mkdir(dir.constData(), 0700);
  }
  struct stat st {};
  // The folder must be a real directory, not a link, owned by this user.
  if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  // Group and other permission bits are removed. If chmod fails, the folder is refused.
  return (st.st_mode & 077) == 0 || ::chmod(dir.constData(), 0700) == 0;
}

bool TOneInstance::TryBecomeFirst(const QString &argument) {
  // A copy that already listens answers true again without retrying.
  if (m_server)
    return true;
  if (!PrepareRuntimeDir()) {
    qWarning("TOneInstance: runtime folder %s is missing or not private; running unguarded",
             qPrintable(m_dir));
    return true;
  }

  QByteArray body = argument.toUtf8();
  if (body.size() > kMaxMessage) {
    qWarning("TOneInstance: argument too long to hand over; only activating the running copy");
    // An empty body still hands over, so the running copy only comes to the front.
    body.clear();
  }
  QByteArray message(kHeaderSize, '\0');
  // For example, body "abc" gives the bytes 00 00 00 03 followed by 'a' 'b' 'c'.
  qToBigEndian<quint32>(quint32(body.size()), message.data());
  message += body;

  m_lock = std::make_unique<QLockFile>(m_lockPath);
  m_lock->setStaleLockTime(0); // stale only when its owner is gone, never by age
  QDeadlineTimer deadline(kHandoverMs);
  bool tookOver = false;
  // A lock file that is removed means an immediate retry. A held lock means a handover attempt
  // followed by a 50 ms pause. The first expiry deletes the lock and restarts the deadline. A
  // second expiry gives up and runs unguarded.
  for (;;) {
    if (m_lock->tryLock(0))
      return StartListening();
    if (m_lock->error() != QLockFile::LockFailedError) {
      qWarning("TOneInstance: cannot create %s; running unguarded", qPrintable(m_lockPath));
      return true;
    }
    const bool removed = RemoveAbandonedLock();
    // Handing over is tried only while a lock still exists. Success returns false, meaning this
    // copy should quit.
    if (!removed && HandOver(message, deadline))
      return false;
    if (deadline.hasExpired()) {
      if (tookOver) {
        qWarning("TOneInstance: cannot take over %s; running unguarded", qPrintable(m_lockPath));
        return true;
      }
      // The holder is alive but never answered: treat its lock as stale.
      tookOver = true;
      // The next round's tryLock creates a fresh lock file.
      QFile::remove(m_lockPath);
      deadline.setRemainingTime(kHandoverMs);
    } else if (!removed) {
      QThread::msleep(50);
    }
  }
}

bool TOneInstance::RemoveAbandonedLock() {
  const QByteArray path = QFile::encodeName(m_lockPath);
  // A missing file counts as removed, so the caller retries the lock at once.
  if (!PathExists(path))
    return true;
  if (LockHeldByProcess(path))
    return false;
  // A starting copy creates the file an instant before it locks it: look twice.
  QThread::msleep(100);
  if (LockHeldByProcess(path))
    return false;
  // Dead owner, unreadable or foreign contents: nobody holds it.
  if (!m_lock->removeStaleLockFile())
    QFile::remove(m_lockPath);
  // The result is true only when the file is really gone.
  return !PathExists(path);
}

bool TOneInstance::HandOver(const QByteArray &message, const QDeadlineTimer &deadline) const {
  QLocalSocket socket;
  socket.connectToServer(m_socketPath);
  // A server run by another user is refused.
  if (!socket.waitForConnected(Remaining(deadline)) || !PeerIsSameUser(socket.socketDescriptor()))
    return false;
  socket.write(message);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(Remaining(deadline)))
      return false;
  }
  QByteArray reply;
  // The reply is read up to exactly kReply's size, and any other bytes mean failure.
  while (reply.size() < kReply.size()) {
    if (!socket.waitForReadyRead(Remaining(deadline)))
      return false;
    reply += socket.read(kReply.size() - reply.size());
  }
  return reply == kReply;
}

bool TOneInstance::StartListening() {
  m_server = new QLocalServer(this);
  // UserAccessOption limits the socket file to this user.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(m_socketPath); // left behind by a copy that crashed
  if (!m_server->listen(m_socketPath)) {
    qWarning("TOneInstance: cannot listen on %s: %s; running unguarded", qPrintable(m_socketPath),
             qPrintable(m_server->errorString()));
    // If listening fails, the lock is given up and the result is true while IsFirst() stays false.
    delete m_server;
    m_server = nullptr;
    m_lock->unlock();
    return true;
  }
  connect(m_server, &QLocalServer::newConnection, this, &TOneInstance::OnNewConnection);
  return true;
}

void TOneInstance::OnNewConnection() {
  // Every pending connection is taken in this one call. Beyond kMaxClients, or from another user,
  // a connection is aborted.
  while (QLocalSocket *socket = m_server->nextPendingConnection()) {
    if (m_pending.size() >= kMaxClients || !PeerIsSameUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The extra byte lets a body longer than allowed be detected.
    socket->setReadBufferSize(kHeaderSize + kMaxMessage + 1);
    m_pending.insert(socket, QByteArray());
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnClientData(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // m_pending forgets the socket however it ends: by timeout, by disconnection or by being
    // dropped.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
    // The socket is the timer's context, so the timer cannot fire after the socket is deleted.
    QTimer::singleShot(kClientTimeoutMs, socket, [this, socket] {
      if (m_pending.contains(socket))
        DropClient(socket);
    });
    // Data that arrived before readyRead was connected is read now.
    if (socket->bytesAvailable() > 0)
      OnClientData(socket);
  }
}

void TOneInstance::OnClientData(QLocalSocket *socket) {
  const auto it = m_pending.find(socket);
  if (it == m_pending.end())
    return;
  QByteArray &buffer = *it;
  // Never hold more than a header, the largest body and one byte that proves excess.
  buffer += socket->read(kHeaderSize + kMaxMessage + 1 - buffer.size());
  if (buffer.size() < kHeaderSize)
    return;
  const quint32 length = qFromBigEndian<quint32>(buffer.constData());
  // An oversized length is refused as soon as the header is in, before any body is waited for.
  if (length > quint32(kMaxMessage))
    return DropClient(socket);
  const qsizetype total = kHeaderSize + qsizetype(length);
  if (buffer.size() < total)
    return;
  // Any byte beyond the one message drops the client without a reply.
  if (buffer.size() > total || socket->bytesAvailable() > 0)
    return DropClient(socket); // one message per connection

  QStringDecoder decode(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString argument = decode(QByteArrayView(buffer).sliced(kHeaderSize));
  // Invalid UTF-8, or a NUL character in the argument, drops the client.
  if (decode.hasError() || argument.contains(QChar(u'\0')))
    return DropClient(socket);

  // The socket is erased from m_pending first so that the timeout finds it gone. disconnect(this)
  // removes its links to this object. The disconnected-to-deleteLater link stays, because the
  // socket itself is its receiver.
  m_pending.erase(it);
  socket->disconnect(this);
  socket->write(kReply);
  socket->flush(); // acknowledge now, however long the receivers take
  socket->disconnectFromServer();
  // Queued: a receiver may call Release() or delete us, which must not happen under the socket.
  QMetaObject::invokeMethod(this, [this, argument] { Q_EMIT ArgumentReceived(argument); },
                            Qt::QueuedConnection);
}

// The client gets no reply. deleteLater is used because this may run inside the socket's own
// signal.
void TOneInstance::DropClient(QLocalSocket *socket) {
  m_pending.remove(socket);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

// Pending clients are aborted without replies. A second call finds m_server null and only calls
// unlock again.
void TOneInstance::Release() {
  if (m_server) {
    const QList<QLocalSocket *> clients = m_pending.keys();
    m_pending.clear();
    for (QLocalSocket *socket : clients) {
      socket->disconnect(this);
      socket->abort();
      socket->deleteLater();
    }
    m_server->disconnect(this);
    m_server->close(); // removes the socket file before the lock is given up
    m_server->deleteLater();
    m_server = nullptr;
  }
  if (m_lock)
    m_lock->unlock();
}

} // namespace tarnwick::app
