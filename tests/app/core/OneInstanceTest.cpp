/*
 * Tests the single-copy guard by running a helper probe program as separate processes and reading
 * what each one prints. SetUp points XDG_RUNTIME_DIR at a fresh owner-only temporary folder. It
 * then takes the lock and socket paths from a guard built with the probe's name, so the test
 * process and the probes resolve the same files. Each probe writes to its own numbered output
 * file: a winner prints "first" and then each argument handed to it, and a later copy prints
 * "second". Some tests talk to the socket directly with length-prefixed raw messages to check how
 * malformed, stalled and foreign clients are treated. TearDown kills every probe and then restores
 * the variable.
 */
#include "TestSupport.h"
#include "app/core/OneInstance.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using tarnwick::app::TOneInstance;
using tarnwick::test::BuiltProgram;
using tarnwick::test::RunProgram;

namespace {

QString ProbePath() { return BuiltProgram(QStringLiteral("tests/app/core/one_instance_probe")); }

// The length is given separately so tests can announce a size other than the body's. For example,
// body "abcde" with length 2 gives 00 00 00 02 followed by the five bytes.
QByteArray Message(const QByteArray &body, quint32 length) {
  QByteArray m(4, '\0');
  qToBigEndian<quint32>(length, m.data());
  return m + body;
}
QByteArray Message(const QByteArray &body) { return Message(body, quint32(body.size())); }

// A running probe; its output goes to a file so that it never blocks on a full pipe.
struct Probe {
  // Held by pointer because QProcess, a QObject, can be neither copied nor moved.
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  QString outPath;

  // Waits until at least `size` bytes were printed (or the time is up) and returns them all.
  QByteArray Output(qsizetype size, int ms = 10000) const {
    // Polls the file every 10 ms and returns whatever is there once time runs out, so a failing
    // comparison shows the partial output instead of hanging.
    QDeadlineTimer deadline(ms);
    QByteArray out = tarnwick::test::ReadFile(outPath);
    while (out.size() < size && !deadline.hasExpired()) {
      QThread::msleep(10);
      out = tarnwick::test::ReadFile(outPath);
    }
    return out;
  }
};

// Sends raw bytes to the socket and collects what comes back until the server hangs up.
struct RawResult {
  QByteArray reply;
  bool closedByServer = false;
};
RawResult RawExchange(const QString &socketPath, const QByteArray &bytes, int ms = 8000) {
  RawResult r;
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  // A failed connection returns with closedByServer false, so tests expecting a hang-up fail.
  if (!socket.waitForConnected(ms))
    return r;
  socket.write(bytes);
  QDeadlineTimer deadline(ms);
  // Pending bytes are written before the loop waits for a reply. The loop ends when the server
  // disconnects or the deadline passes.
  while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
    if (socket.bytesToWrite() > 0)
      socket.waitForBytesWritten(100);
    else
      socket.waitForReadyRead(100);
    r.reply += socket.readAll();
  }
  r.reply += socket.readAll();
  // Stays false if the deadline expired while the connection was still open.
  r.closedByServer = socket.state() != QLocalSocket::ConnectedState;
  return r;
}

class OneInstanceTest : public ::testing::Test {
protected:
  // Writing to a socket the server has already closed would otherwise kill the test process; with
  // SIGPIPE ignored the write just fails.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    ASSERT_TRUE(m_runtime.isValid());
    ASSERT_TRUE(m_output.isValid());
    // Owner-only mode, as a runtime directory is expected to have.
    ASSERT_TRUE(QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    // Used only to resolve names; it never calls TryBecomeFirst, so it holds neither lock nor
    // socket.
    TOneInstance names(QStringLiteral("tarnwick-probe"));
    m_lockPath = names.LockFilePath();
    m_socketPath = names.SocketPath();
    ASSERT_TRUE(m_lockPath.startsWith(m_runtime.path() + QLatin1Char('/')));
    ASSERT_TRUE(m_socketPath.startsWith(m_runtime.path() + QLatin1Char('/')));
  }

  void TearDown() override {
    for (Probe &p : m_probes) {
      // A pid of 0 would signal the whole process group, hence the check. A probe stopped with
      // SIGSTOP is resumed before being killed.
      if (p.process->processId() > 0)
        ::kill(pid_t(p.process->processId()), SIGCONT);
      p.process->kill();
      p.process->waitForFinished();
    }
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
  }

  // Starts a probe that stays running (stdin open) and returns it.
  Probe &Start(const QString &argument = {}) {
    Probe &p = m_probes.emplace_back();
    // The file is named after the probe's 1-based index, giving each probe its own output.
    p.outPath = m_output.filePath(QString::number(m_probes.size()));
    p.process->setStandardOutputFile(p.outPath);
    // An empty argument is still passed as argv[1]. Stdin stays open, so the probe runs until its
    // write channel is closed or it is killed.
    p.process->start(ProbePath(), {argument});
    EXPECT_TRUE(p.process->waitForStarted());
    return p;
  }

  Probe &StartFirst() {
    Probe &p = Start();
    // Six bytes is exactly "first\n".
    EXPECT_EQ(p.Output(6), QByteArray("first\n"));
    return p;
  }

  QTemporaryDir m_runtime, m_output;
  QByteArray m_oldRuntime;
  QString m_lockPath, m_socketPath;
  // A deque keeps earlier Probe references valid across emplace_back; tests hold these while
  // starting more probes.
  std::deque<Probe> m_probes; // stable references
};

TEST_F(OneInstanceTest, FirstCopyReceivesEachArgumentIntact) {
  Probe &first = StartFirst();
  // Covers a space, an embedded newline, non-ASCII text and a character outside the Basic
  // Multilingual Plane. The empty string checks that an empty argument still arrives as its own
  // line.
  const QString odd = QStringLiteral("/tmp/with space/new\nline/Ünïcödé ✓ \U0001D11E.txt");
  const QStringList arguments{odd, QString(), QStringLiteral("plain")};
  QByteArray expected("first\n");
  for (const QString &argument : arguments) {
    const auto r = RunProgram(ProbePath(), {argument});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QByteArray("second\n"));
    expected += argument.toUtf8() + '\n';
  }
  EXPECT_EQ(first.Output(expected.size()), expected);
  EXPECT_EQ(first.process->state(), QProcess::Running);
}

TEST_F(OneInstanceTest, SecondCopyExitsQuicklyWithStatusZero) {
  StartFirst();
  QElapsedTimer clock;
  clock.start();
  const auto r = RunProgram(ProbePath(), {QStringLiteral("/home")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, QByteArray("second\n"));
  // Finishing in under half the handover time shows the second copy did not wait out a timeout.
  EXPECT_LT(clock.elapsed(), TOneInstance::kHandoverMs / 2);
}

TEST_F(OneInstanceTest, FirstCopyRemovesSocketAndLockWhenItEnds) {
  Probe &first = StartFirst();
  EXPECT_TRUE(QFileInfo::exists(m_lockPath));
  EXPECT_TRUE(QFileInfo::exists(m_socketPath));
  // Closing stdin makes the probe quit and call Release. After that, both files must be gone and a
  // new probe must become first.
  first.process->closeWriteChannel();
  ASSERT_TRUE(first.process->waitForFinished(10000));
  EXPECT_EQ(first.process->exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(m_lockPath));
  EXPECT_FALSE(QFileInfo::exists(m_socketPath));
  StartFirst();
}

TEST_F(OneInstanceTest, KilledFirstCopyDoesNotBlockTheNextStart) {
  Probe &dead = StartFirst();
  // SIGKILL leaves the lock and socket files behind, so the next start must recognise them as
  // stale, and quickly.
  dead.process->kill(); // SIGKILL: no clean-up
  ASSERT_TRUE(dead.process->waitForFinished());
  ASSERT_TRUE(QFileInfo::exists(m_lockPath));
  ASSERT_TRUE(QFileInfo(m_socketPath).exists());

  QElapsedTimer clock;
  clock.start();
  Probe &first = StartFirst();
  EXPECT_LT(clock.elapsed(), TOneInstance::kHandoverMs / 2);
  const auto r = RunProgram(ProbePath(), {QStringLiteral("after crash")});
  EXPECT_EQ(r.out, QByteArray("second\n"));
  // 18 bytes is "first\n" (6) plus "after crash\n" (12).
  EXPECT_EQ(first.Output(18), QByteArray("first\nafter crash\n"));
}

TEST_F(OneInstanceTest, ForeignLockContentsDoNotBlockStart) {
  // Garbage in the lock file and a regular file where the socket should be.
  tarnwick::test::WriteFile(m_lockPath, QByteArray("not a pid\n\xff\xfe garbage"));
  tarnwick::test::WriteFile(m_socketPath, QByteArray("not a socket"));
  QElapsedTimer clock;
  clock.start();
  Probe &first = StartFirst();
  EXPECT_LT(clock.elapsed(), TOneInstance::kHandoverMs / 2);
  const auto r = RunProgram(ProbePath(), {QStringLiteral("x")});
  EXPECT_EQ(r.out, QByteArray("second\n"));
  EXPECT_EQ(first.Output(8), QByteArray("first\nx\n"));
}

TEST_F(OneInstanceTest, MissingRuntimeFolderIsCreatedPrivate) {
  // Points the variable at a folder that does not exist yet. lstat checks that a real directory,
  // not a symlink, was created with mode 0700.
  const QString dir = m_runtime.path() + QStringLiteral("/run");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
  StartFirst();
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The test process reads the changed variable too, so this resolves to the probe's socket path.
  EXPECT_TRUE(QFileInfo::exists(TOneInstance(QStringLiteral("tarnwick-probe")).SocketPath()));
  EXPECT_EQ(RunProgram(ProbePath(), {QStringLiteral("z")}).out, QByteArray("second\n"));
}

// Four probes are started without waiting, and exactly one must win.
TEST_F(OneInstanceTest, SimultaneousStartsElectOneFirst) {
  const QStringList arguments{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
  for (const QString &argument : arguments)
    Start(argument);
  int firsts = 0;
  QStringList received, handed;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    Probe &p = m_probes[size_t(i)];
    if (!p.Output(6).startsWith("first\n")) {
      EXPECT_TRUE(p.process->waitForFinished());
      EXPECT_EQ(p.process->exitCode(), 0);
      EXPECT_EQ(p.Output(7), QByteArray("second\n"));
      handed << arguments[i];
    } else {
      ++firsts;
      // Waits for "first\n" plus the three one-letter lines handed over by the others, 6 + 2*3
      // bytes.
      received = QString::fromUtf8(p.Output(6 + 2 * 3)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
  }
  EXPECT_EQ(firsts, 1);
  ASSERT_FALSE(received.isEmpty());
  EXPECT_EQ(received.takeFirst(), QStringLiteral("first"));
  received.sort();
  // handed is filled in argument order, which is already sorted, so the two lists compare
  // directly.
  EXPECT_EQ(received, handed);
}

TEST_F(OneInstanceTest, UnansweringFirstCopyIsTakenOver) {
  Probe &hung = StartFirst();
  // SIGSTOP freezes the first copy: its socket stays but nothing answers. The new probe must take
  // at least about the handover time before it becomes first.
  ASSERT_EQ(::kill(pid_t(hung.process->processId()), SIGSTOP), 0);
  QElapsedTimer clock;
  clock.start();
  Probe &first = Start(QStringLiteral("lost"));
  EXPECT_EQ(first.Output(6, 20000), QByteArray("first\n"));
  EXPECT_GE(clock.elapsed(), TOneInstance::kHandoverMs - 500);
  const auto r = RunProgram(ProbePath(), {QStringLiteral("y")});
  EXPECT_EQ(r.out, QByteArray("second\n"));
  EXPECT_EQ(first.Output(8), QByteArray("first\ny\n"));
}

TEST_F(OneInstanceTest, MalformedMessagesAreDroppedAndServingGoesOn) {
  Probe &first = StartFirst();
  // The largest body the server accepts.
  const QByteArray limit(TOneInstance::kMaxMessage, 'a');
  // In order: announced length over the limit; complete body one byte over; maximum length;
  // invalid UTF-8; an embedded NUL; a body longer than announced; 200 KiB of 0x7f, whose first
  // four bytes announce a huge length.
  const QList<QByteArray> bad{
      Message(QByteArray(100, 'b'), quint32(TOneInstance::kMaxMessage + 1)), // too long
      Message(limit + 'a'),                                                  // too long, complete
      Message(QByteArray(10, 'c'), 0xffffffffu),
      Message("\xff\xfe\xfd"),           // not UTF-8
      Message(QByteArray("a\0b", 3)),    // NUL
      Message("abcde", 2),               // more than announced
      QByteArray(200 * 1024, '\x7f'),    // noise
  };
  for (const QByteArray &bytes : bad) {
    QElapsedTimer clock;
    clock.start();
    const RawResult r = RawExchange(m_socketPath, bytes);
    EXPECT_TRUE(r.closedByServer);
    // Each must be hung up on within 2.5 s, with no reply.
    EXPECT_LT(clock.elapsed(), 2500) << "dropped at once, not by the idle timeout";
    EXPECT_EQ(r.reply, QByteArray());
  }
  // A client that stalls mid-message is hung up on.
  const RawResult stalled = RawExchange(m_socketPath, Message("abc", 10), 10000);
  EXPECT_TRUE(stalled.closedByServer);
  EXPECT_EQ(stalled.reply, QByteArray());
  // One that leaves early is no trouble either.
  {
    QLocalSocket s;
    s.connectToServer(m_socketPath);
    ASSERT_TRUE(s.waitForConnected(5000));
    // Half a length header, then a disconnect when the socket goes out of scope.
    s.write("\0\0", 2);
    s.waitForBytesWritten(1000);
  }

  // A body exactly at the limit is acknowledged and printed. A normal handover afterwards shows
  // the server is still serving.
  const RawResult largest = RawExchange(m_socketPath, Message(limit));
  EXPECT_EQ(largest.reply, QByteArray("OK"));
  const auto r = RunProgram(ProbePath(), {QStringLiteral("still serving")});
  EXPECT_EQ(r.out, QByteArray("second\n"));
  const QByteArray expected = "first\n" + limit + "\nstill serving\n";
  EXPECT_EQ(first.Output(expected.size()), expected);
  EXPECT_EQ(first.process->state(), QProcess::Running);
}

// Connects as another user and sends a well-formed message; 0: acknowledged, 1: hung up on
// without a reply, 2: could not connect, 3: could not change user, 4: no answer.
int SendAsUser(uid_t uid, const QString &socketPath, const QByteArray &message) {
  const QByteArray path = QFile::encodeName(socketPath);
  // setgid uses the uid number as the group too; both test uids, 65534 and 0, are used that way.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0)
      ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path is truncated to leave the zeroed last byte as the terminator.
    std::memcpy(addr.sun_path, path.constData(), size_t(qMin<qsizetype>(path.size(), sizeof addr.sun_path - 1)));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
      ::_exit(2);
    if (::write(fd, message.constData(), size_t(message.size())) != message.size())
      ::_exit(1);
    pollfd p{fd, POLLIN, 0};
    // POLLIN also fires on end of file, so a hang-up wakes the poll. A read then returns 0 bytes
    // and yields 1.
    if (::poll(&p, 1, 8000) <= 0)
      ::_exit(4);
    char reply[2];
    ::_exit(::read(fd, reply, 2) == 2 && reply[0] == 'O' && reply[1] == 'K' ? 0 : 1);
  }
  int status = 0;
  // Returns -1 if fork or waitpid fails, or if the child did not exit normally.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

TEST_F(OneInstanceTest, OtherUsersAreRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to connect as another user";
  Probe &first = StartFirst();
  // Open the way to the socket so that only the peer check stands between.
  ASSERT_EQ(::chmod(QFile::encodeName(m_runtime.path()).constData(), 0711), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(m_socketPath).constData(), 0777), 0);
  // The other user gets status 1, a hang-up with no reply. Root, the probe's own user, gets "OK",
  // and only "owner" is printed: 12 bytes with "first\n".
  EXPECT_EQ(SendAsUser(65534, m_socketPath, Message("intruder")), 1);
  EXPECT_EQ(SendAsUser(0, m_socketPath, Message("owner")), 0);
  EXPECT_EQ(first.Output(12), QByteArray("first\nowner\n"));
}

} // namespace
