/*
 * Checks item facts, folder size totals and launch decisions against command-line tools such as
 * find, stat, du, test and gio, using scratch folders with awkward names. ReadItemFacts results
 * are compared field by field with find or stat output. TFolderSizeJob is started and awaited
 * through its Finished signal. Launch decisions are captured by a recording launcher instead of
 * starting anything. The GIO tests instead install a recorder application in the XDG folders and
 * read back the argument it received.
 */
#include "explorer/core/ItemFacts.h"
#include "explorer/core/Launch.h"
#include "explorer/core/ShellNamespace.h"

#include "ExplorerTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>

namespace tarnwick::test {

// A private application in $XDG_DATA_HOME (a scratch folder of the test main) that records its
// argument in "<argument>.received", registered for text/plain and shell scripts and made
// their default. Written before GIO reads its application list; returns its desktop id.
QString InstallTestApplication() {
  // The static runs the setup once per process, and each GIO test calls this before anything uses
  // GIO, so the files exist before GIO first reads its application list.
  static const QString id = [] {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(data + QStringLiteral("/applications"));
    QDir().mkpath(config);
    const QString script = data + QStringLiteral("/tarnwick-recorder.sh");
    // The script writes its first argument, unchanged, into a file named after that argument, so
    // the test can compare the bytes later.
    MakeFile(QFile::encodeName(script), "#!/bin/sh\nprintf '%s' \"$1\" > \"$1.received\"\n");
    ::chmod(QFile::encodeName(script).constData(), 0755);
    // %f passes one local path, and the Exec path is quoted so blanks in the scratch path are
    // tolerated.
    MakeFile(QFile::encodeName(data + QStringLiteral("/applications/tarnwick-recorder.desktop")),
             "[Desktop Entry]\nType=Application\nName=Tarnwick Recorder\nExec=\"" + QFile::encodeName(script) +
                 "\" %f\nMimeType=text/plain;application/x-shellscript;\n");
    // mimeapps.list in XDG_CONFIG_HOME makes the recorder the default application for both types.
    MakeFile(QFile::encodeName(config + QStringLiteral("/mimeapps.list")),
             "[Default Applications]\ntext/plain=tarnwick-recorder.desktop\n"
             "application/x-shellscript=tarnwick-recorder.desktop\n");
    return QStringLiteral("tarnwick-recorder.desktop");
  }();
  return id;
}

} // namespace tarnwick::test

namespace {

using namespace tarnwick::explorer;
using namespace tarnwick::test;

// QTemporaryDir cannot remove names that are not UTF-8: rm(1) does.
class ScratchDir : public QTemporaryDir {
public:
  // -- ends option parsing, so the folder path is always read as a path.
  ~ScratchDir() { RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), path()}); }
};

QByteArray Encoded(const QTemporaryDir &dir) { return QFile::encodeName(dir.path()); }

QByteArray ReadRaw(const QByteArray &path) {
  QFile file;
  // open(2) takes the raw bytes with no name conversion; an empty result means the file could not
  // be opened, and AutoCloseHandle has QFile close the descriptor.
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle))
    return {};
  return file.readAll();
}

// One line of find(1) per entry of `dir`: name -> "size|user|group|mtime seconds|ls mode".
std::map<QByteArray, QByteArray> FindFacts(const QByteArray &dir) {
  QByteArray out;
  // Each entry prints as name, NUL, fields, NUL, so names with newlines or '|' survive, and the
  // list is then read in pairs.
  RunTool(QStringLiteral("find"), {QFile::decodeName(dir), QStringLiteral("-mindepth"), QStringLiteral("1"),
                                   QStringLiteral("-maxdepth"), QStringLiteral("1"), QStringLiteral("-printf"),
                                   QStringLiteral("%f\\0%s|%u|%g|%T@|%M\\0")},
          &out);
  std::map<QByteArray, QByteArray> facts;
  const QList<QByteArray> fields = out.split('\0');
  // i + 1 < size skips the empty field left after the final NUL.
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    QByteArray line = fields[i + 1];
    const QList<QByteArray> parts = line.split('|');
    // The fraction of %T@ is cut off to match the whole seconds taken from QDateTime.
    facts[fields[i]] = parts[0] + '|' + parts[1] + '|' + parts[2] + '|' + parts[3].split('.')[0] + '|' + parts[4];
  }
  return facts;
}

qint64 OracleNumber(const QString &program, const QStringList &args) {
  QByteArray out;
  EXPECT_TRUE(RunTool(program, args, &out));
  // du prints the size, a tab and then the path, so the first tab-separated field is the number.
  return out.split('\t').front().trimmed().toLongLong();
}

qint64 CountFound(const QByteArray &dir, const QStringList &tests) {
  QByteArray out;
  EXPECT_TRUE(RunTool(QStringLiteral("find"), QStringList{QFile::decodeName(dir)} + tests +
                                                  QStringList{QStringLiteral("-printf"), QStringLiteral("x")},
                      &out));
  // find prints one 'x' per match, so the byte count of the output is the number of matches.
  return out.size();
}

// The names contain blanks, quotes, glob characters, a newline, a non-UTF-8 byte and a leading
// dash.
const QList<QByteArray> kUnusualNames = {
    "with blanks.txt", "quote\"s'.txt", "star*.txt", "what?.txt", "new\nline.txt", "caf\xe9.txt", "-dash",
};

TEST(ItemFacts, UnusualNamesMatchFind) {
  ScratchDir dir;
  for (qsizetype i = 0; i < kUnusualNames.size(); ++i)
    ASSERT_TRUE(MakeFile(JoinPath(Encoded(dir), kUnusualNames[i]), QByteArray(100 * i + 3, 'x')));
  const auto oracle = FindFacts(Encoded(dir));
  ASSERT_EQ(oracle.size(), size_t(kUnusualNames.size()));
  for (const QByteArray &name : kUnusualNames) {
    SCOPED_TRACE(name.toStdString());
    const auto facts = ReadItemFacts(JoinPath(Encoded(dir), name));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->kind, TItemKind::File);
    EXPECT_EQ(facts->name, QFile::decodeName(name));
    EXPECT_EQ(facts->location, dir.path());
    // permissionText has no type letter, so "-" is added to match find's %M for a regular file.
    const QByteArray seen = QByteArray::number(facts->size) + '|' + facts->owner.toUtf8() + '|' +
                            facts->group.toUtf8() + '|' + QByteArray::number(facts->modified.toSecsSinceEpoch()) +
                            "|-" + facts->permissionText.toUtf8();
    EXPECT_EQ(seen, oracle.at(name));
  }
}

TEST(ItemFacts, PatternCharactersAreLiteral) {
  ScratchDir dir;
  ASSERT_TRUE(MakeFile(JoinPath(Encoded(dir), "a*b"), "1"));
  ASSERT_TRUE(MakeFile(JoinPath(Encoded(dir), "axxb"), "22222"));
  ASSERT_TRUE(MakeFile(JoinPath(Encoded(dir), "abc"), "333"));
  // 'a*b' is looked up as its own 1-byte file and not matched against 'axxb', and 'a?c' does not
  // find 'abc'.
  EXPECT_EQ(ReadItemFacts(JoinPath(Encoded(dir), "a*b"))->size, 1);
  EXPECT_FALSE(ReadItemFacts(JoinPath(Encoded(dir), "a?c")));
}

TEST(ItemFacts, KindsAndTypes) {
  ScratchDir dir;
  const QByteArray base = Encoded(dir);
  ASSERT_TRUE(MakeDir(base + "/folder"));
  ASSERT_TRUE(MakeFile(base + "/notes.txt", "plain words\n"));
  // The file is expected to be image/png despite its .dat suffix, so its type has to come from its
  // content.
  ASSERT_TRUE(MakeFile(base + "/picture.dat", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(32, '\0')));
  ASSERT_EQ(::symlink("folder", (base + "/link").constData()), 0);
  ASSERT_EQ(::symlink("nowhere", (base + "/dangling").constData()), 0);
  struct Case {
    QByteArray name;
    TItemKind kind;
    QString mime;
    QByteArray target;
  };
  const Case cases[] = {
      {"folder", TItemKind::Folder, "inode/directory", {}},
      {"notes.txt", TItemKind::File, "text/plain", {}},
      {"picture.dat", TItemKind::File, "image/png", {}},
      {"link", TItemKind::Symlink, "inode/symlink", "folder"},
      {"dangling", TItemKind::Symlink, "inode/symlink", "nowhere"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const auto facts = ReadItemFacts(base + '/' + c.name);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->kind, c.kind);
    EXPECT_EQ(facts->mimeType, c.mime);
    EXPECT_EQ(facts->linkTarget, c.target);
    EXPECT_FALSE(facts->typeName.isEmpty());
  }
  // A trailing slash still names the folder.
  EXPECT_EQ(ReadItemFacts(base + "/folder/")->typeName, QStringLiteral("Folder"));
  QString error;
  // A missing path yields no facts and fills the optional error text.
  EXPECT_FALSE(ReadItemFacts(base + "/missing", &error));
  EXPECT_FALSE(error.isEmpty());
}

// Runs `work` on another thread; a FIFO opened by mistake is released by a writer.
template <typename Work> bool FinishesWithoutOpening(const QByteArray &fifo, Work work) {
  auto done = std::async(std::launch::async, work);
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
    return true;
  // This is reached only when work is still running after 10 s; opening the write end without
  // blocking completes a reader's pending open, so the thread can finish and be joined.
  const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
  done.wait();
  if (fd >= 0)
    ::close(fd);
  return false;
}

// Opening a FIFO for reading waits for a writer, so both calls must describe it without opening
// it.
TEST(ItemFacts, FifoIsDescribedWithoutOpening) {
  ScratchDir dir;
  const QByteArray fifo = Encoded(dir) + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
  std::optional<TItemFacts> facts;
  ASSERT_TRUE(FinishesWithoutOpening(fifo, [&] { facts = ReadItemFacts(fifo); }));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->kind, TItemKind::Fifo);
  EXPECT_EQ(facts->mimeType, QStringLiteral("inode/fifo"));
  QString type;
  ASSERT_TRUE(FinishesWithoutOpening(fifo, [&] { type = ContentTypeOf(fifo); }));
  EXPECT_EQ(type, QStringLiteral("inode/fifo"));
}

TEST(ItemFacts, PermissionsMatchStat) {
  ScratchDir dir;
  const QByteArray file = Encoded(dir) + "/f";
  ASSERT_TRUE(MakeFile(file));
  // The modes cover setuid, setgid and sticky bits with and without the matching execute bits
  // (shown as s/S and t/T), plus no bits and all bits.
  for (uint mode : {0644u, 0755u, 0600u, 04755u, 02644u, 01777u, 01666u, 0u, 07777u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(file.constData(), mode), 0);
    QByteArray out;
    ASSERT_TRUE(RunTool(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%A %04a"), QFile::decodeName(file)}, &out));
    const auto facts = ReadItemFacts(file);
    ASSERT_TRUE(facts);
    // stat prints the ls-style string and four octal digits; for example, 04755 gives "-rwsr-xr-x
    // 4755".
    EXPECT_EQ(QStringLiteral("-%1 %2").arg(facts->permissionText, facts->octalText), QString::fromUtf8(out.trimmed()));
  }
}

TEST(ItemFacts, AttributeView) {
  ScratchDir dir;
  const QByteArray base = Encoded(dir);
  ASSERT_TRUE(MakeFile(base + "/.hidden"));
  ASSERT_TRUE(MakeFile(base + "/locked"));
  ASSERT_EQ(::chmod((base + "/locked").constData(), 0444), 0);
  for (const QByteArray name : {".hidden", "locked"}) {
    SCOPED_TRACE(name.toStdString());
    const auto facts = ReadItemFacts(base + '/' + name);
    ASSERT_TRUE(facts);
    // readOnly is compared with test -w for the current user and hidden with a leading dot, while
    // archive and system are expected to be false for both files.
    const bool writable = RunTool(QStringLiteral("test"), {QStringLiteral("-w"), QFile::decodeName(base + '/' + name)});
    EXPECT_EQ(facts->attributes.readOnly, !writable);
    EXPECT_EQ(facts->attributes.hidden, name.startsWith('.'));
    EXPECT_FALSE(facts->attributes.archive);
    EXPECT_FALSE(facts->attributes.system);
  }
}

TEST(ItemFacts, PropertiesSizeText) {
  const QLocale locale;
  EXPECT_EQ(PropertiesSizeText(0), QStringLiteral("0 bytes"));
  EXPECT_EQ(PropertiesSizeText(1023), locale.toString(1023) + QStringLiteral(" bytes"));
  const qint64 big = 5'000'000'000;
  // Large sizes end with the exact localized byte count in parentheses and start with the
  // traditional-format size to one decimal place.
  EXPECT_TRUE(PropertiesSizeText(big).endsWith(QStringLiteral("(%1 bytes)").arg(locale.toString(big))));
  EXPECT_TRUE(PropertiesSizeText(big).startsWith(locale.formattedDataSize(big, 1, QLocale::DataSizeTraditionalFormat)));
}

TFolderTotals WaitForTotals(TFolderSizeJob &job) {
  // The spy is connected before Start so an early Finished is not missed; empty totals are
  // returned if nothing arrives within 30 s.
  QSignalSpy finished(&job, &TFolderSizeJob::Finished);
  job.Start();
  EXPECT_TRUE(finished.wait(30000));
  return finished.isEmpty() ? TFolderTotals{} : finished.front().front().value<TFolderTotals>();
}

void MakeTree(const QByteArray &root) {
  ASSERT_TRUE(MakeDir(root + "/sub"));
  ASSERT_TRUE(MakeDir(root + "/sub/deeper"));
  ASSERT_TRUE(MakeDir(root + "/empty"));
  qsizetype i = 0;
  for (const QByteArray &name : kUnusualNames) {
    // Top-level file i holds 1000*i bytes (the first is empty), and its copy under sub/deeper
    // holds 77*(i+1) bytes because i was already incremented.
    ASSERT_TRUE(MakeFile(root + '/' + name, QByteArray(1000 * i++, 'a')));
    ASSERT_TRUE(MakeFile(root + "/sub/deeper/" + name, QByteArray(77 * i, 'b')));
  }
}

// Bytes must match du's apparent size and counts must match find; the three folders are sub,
// sub/deeper and empty, and the root is not counted.
TEST(ItemFactsWalk, TotalsMatchDuAndFind) {
  ScratchDir dir;
  const QByteArray root = Encoded(dir) + "/tree";
  ASSERT_TRUE(MakeDir(root));
  MakeTree(root);
  TFolderSizeJob job({root});
  const TFolderTotals totals = WaitForTotals(job);
  EXPECT_TRUE(totals.complete);
  const QString path = QFile::decodeName(root);
  EXPECT_EQ(totals.bytes, OracleNumber(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("--apparent-size"),
                                                              QStringLiteral("-B1"), path}));
  EXPECT_EQ(totals.files, CountFound(root, {QStringLiteral("-type"), QStringLiteral("f")}));
  EXPECT_EQ(totals.folders, CountFound(root, {QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-type"),
                                              QStringLiteral("d")}));
  EXPECT_EQ(totals.folders, 3);
}

TEST(ItemFactsWalk, SymlinkLoopIsNotFollowed) {
  ScratchDir dir;
  const QByteArray root = Encoded(dir) + "/loop";
  ASSERT_TRUE(MakeDir(root));
  ASSERT_TRUE(MakeDir(root + "/a"));
  ASSERT_TRUE(MakeFile(root + "/a/file", "12345"));
  // Following 'up' (to the parent) or 'self' (to the root) would loop; the folder count of 1 shows
  // neither is entered, since 'a' is the only real subfolder.
  ASSERT_EQ(::symlink("..", (root + "/a/up").constData()), 0);
  ASSERT_EQ(::symlink(".", (root + "/self").constData()), 0);
  TFolderSizeJob job({root});
  const TFolderTotals totals = WaitForTotals(job);
  EXPECT_TRUE(totals.complete);
  EXPECT_EQ(totals.folders, 1);
  EXPECT_EQ(totals.files, CountFound(root, {QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("!"),
                                            QStringLiteral("-type"), QStringLiteral("d")}));
  EXPECT_EQ(totals.bytes, OracleNumber(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("--apparent-size"),
                                                              QStringLiteral("-B1"), QFile::decodeName(root)}));
}

// A tmpfs mounted inside the tree must not be entered, so du -x is the reference and only
// 'outside' counts as a file.
TEST(ItemFactsWalk, StaysOnItsFileSystem) {
  ScratchDir dir;
  const QByteArray root = Encoded(dir);
  ASSERT_TRUE(MakeDir(root + "/mnt"));
  ASSERT_TRUE(MakeFile(root + "/outside", "out"));
  if (!RunTool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"),
                                         QFile::decodeName(root + "/mnt")}))
    GTEST_SKIP() << "mounting is not permitted here";
  MakeFile(root + "/mnt/inside", QByteArray(5000, 'i'));
  TFolderSizeJob job({root});
  const TFolderTotals totals = WaitForTotals(job);
  const qint64 oracle = OracleNumber(QStringLiteral("du"), {QStringLiteral("-sx"), QStringLiteral("--apparent-size"),
                                                            QStringLiteral("-B1"), dir.path()});
  // The tmpfs is unmounted before the scope ends and rm removes the scratch folder.
  RunTool(QStringLiteral("umount"), {QFile::decodeName(root + "/mnt")});
  EXPECT_EQ(totals.bytes, oracle);
  EXPECT_EQ(totals.files, 1);
}

TEST(ItemFactsWalk, CancelledWalkIsIncomplete) {
  ScratchDir dir;
  MakeTree(Encoded(dir));
  TFolderSizeJob job({Encoded(dir)});
  QSignalSpy finished(&job, &TFolderSizeJob::Finished);
  // Cancelling before Start still produces a Finished signal, marked incomplete.
  job.Cancel();
  job.Start();
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_FALSE(finished.front().front().value<TFolderTotals>().complete);
}

TEST(ItemFactsWalk, DestroyingARunningJobReturnsPromptly) {
  QElapsedTimer clock;
  clock.start();
  {
    // Walking / takes a long time; leaving the block destroys the job mid-walk, which must stop it
    // within 5 s.
    TFolderSizeJob job({QByteArray("/")});
    job.Start();
    QThread::msleep(50);
  }
  EXPECT_LT(clock.elapsed(), 5000);
}

// The default action and "Open" with a recording launcher.
struct Recorder {
  std::vector<TLaunchRequest> requests;
  TLauncher launcher() {
    // Each request is stored and reported as a success, so nothing is actually started.
    return [this](const TLaunchRequest &request, QString *) {
      requests.push_back(request);
      return true;
    };
  }
};

TEST(Launch, DefaultActionAndOpenByKind) {
  const QString app = InstallTestApplication();
  ScratchDir dir;
  const QByteArray base = Encoded(dir);
  ASSERT_TRUE(MakeDir(base + "/folder"));
  ASSERT_TRUE(MakeFile(base + "/notes.txt", "words\n"));
  ASSERT_TRUE(MakeFile(base + "/run me", "#!/bin/sh\ntouch \"$0.ran\"\n"));
  ASSERT_TRUE(MakeFile(base + "/marked.txt", "text with an execute bit\n"));
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), dir.path() + QStringLiteral("/program")));
  for (const char *name : {"/run me", "/marked.txt", "/program"})
    ASSERT_EQ(::chmod((base + name).constData(), 0755), 0);
  ASSERT_EQ(::symlink("notes.txt", (base + "/link").constData()), 0);

  const auto opened = [&](const QByteArray &path) {
    // This is the expected request when the item opens with the recorder as its type's default
    // application.
    return TLaunchRequest{TLaunchKind::OpenWithApp, {path}, app, {}};
  };
  const auto started = [&](const QByteArray &path) {
    // This is the expected request for a direct program start, which carries the scratch folder as
    // its last field.
    return TLaunchRequest{TLaunchKind::StartProgram, {path}, {}, base};
  };
  struct Case {
    QByteArray name;
    bool open;  // OpenItem, else RunDefaultAction
    TOpenOutcome outcome;
    std::optional<TLaunchRequest> request;
  };
  // The double click (RunDefaultAction) opens even an executable script with its type's
  // application. Only OpenItem starts executables, and a text file with an execute bit is still
  // opened rather than started.
  const Case cases[] = {
      {"/folder", false, TOpenOutcome::Folder, std::nullopt},
      {"/folder", true, TOpenOutcome::Folder, std::nullopt},
      {"/notes.txt", false, TOpenOutcome::Launched, opened(base + "/notes.txt")},
      {"/link", false, TOpenOutcome::Launched, opened(base + "/link")},
      {"/run me", false, TOpenOutcome::Launched, opened(base + "/run me")},
      {"/run me", true, TOpenOutcome::Launched, started(base + "/run me")},
      {"/marked.txt", true, TOpenOutcome::Launched, opened(base + "/marked.txt")},
      {"/program", true, TOpenOutcome::Launched, started(base + "/program")},
      {"/missing", false, TOpenOutcome::Failed, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString() + (c.open ? " open" : " default"));
    Recorder recorder;
    const TOpenResult result = c.open ? OpenItem(base + c.name, recorder.launcher())
                                      : RunDefaultAction(base + c.name, recorder.launcher());
    EXPECT_EQ(result.outcome, c.outcome);
    ASSERT_EQ(recorder.requests.size(), c.request ? 1u : 0u);
    if (c.request) {
      EXPECT_EQ(recorder.requests.front(), *c.request);
    }
  }
  // A program is never started by the double click, whatever its type opens with.
  Recorder recorder;
  RunDefaultAction(base + "/program", recorder.launcher());
  for (const TLaunchRequest &request : recorder.requests)
    EXPECT_NE(request.kind, TLaunchKind::StartProgram);
  // The file 'run me.ran' would exist if the script had actually been run by any case above.
  EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/run me.ran")));
}

// The recorder must come first and be marked as default, matching the first line of `gio mime`,
// and every listed id must appear in gio's output.
TEST(Launch, AppsForTypeMatchGio) {
  const QString app = InstallTestApplication();
  const std::vector<TAppEntry> apps = AppsForContentType(QStringLiteral("text/plain"));
  ASSERT_FALSE(apps.empty());
  EXPECT_EQ(apps.front().id, app);
  EXPECT_TRUE(apps.front().isDefault);
  EXPECT_EQ(apps.front().name, QStringLiteral("Tarnwick Recorder"));
  QByteArray out;
  ASSERT_TRUE(RunTool(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("text/plain")}, &out));
  EXPECT_TRUE(out.split('\n').front().endsWith(app.toUtf8())) << out.constData();
  for (const TAppEntry &entry : apps)
    EXPECT_TRUE(out.contains(entry.id.toUtf8())) << entry.id.toStdString();
}

TEST(Launch, NamesArriveIntactThroughGio) {
  const QString app = InstallTestApplication();
  ScratchDir dir;
  // The names hold quotes, command substitution, a backslash, shell metacharacters and a non-UTF-8
  // byte; any shell interpretation would change the recorded argument.
  for (const QByteArray &name : {QByteArray("it's \"a\" $(id) `id` b.txt"), QByteArray("caf\xe9 \\n;&.txt")}) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray path = JoinPath(Encoded(dir), name);
    ASSERT_TRUE(MakeFile(path, "text\n"));
    const TOpenResult result = OpenWith({path}, app, SystemLauncher());
    ASSERT_EQ(result.outcome, TOpenOutcome::Launched) << result.error.toStdString();
    QElapsedTimer clock;
    clock.start();
    // The application runs on its own, so this polls up to 10 s for its output and then waits
    // briefly so the write can finish before reading.
    while (!Exists(path + ".received") && clock.elapsed() < 10000)
      QThread::msleep(20);
    QThread::msleep(50);
    EXPECT_EQ(ReadRaw(path + ".received"), path);
  }
}

TEST(Launch, StartProgramRefusesRelativeNames) {
  QString error;
  // StartProgram with a bare name such as "true" is refused with an error message.
  EXPECT_FALSE(SystemLauncher()({TLaunchKind::StartProgram, {"true"}, {}, "/"}, &error));
  EXPECT_FALSE(error.isEmpty());
}

} // namespace
