/*
 * Copies, moves, moves back and trashes files and folder trees, and records for each item whether
 * it was done, skipped or failed, plus what was written so that a move can be undone. Each public
 * entry point builds a Runner and passes it one top-level item at a time. transferTop and
 * moveBackOne call transfer, which recurses through merge and copyTree and records what it made in
 * a Txn. A failed or cancelled item has its created paths removed in reverse order; a successful
 * move then deletes its copied sources in finishMove. Moves within one file system are renames,
 * and conflict answers ending in "All" hold for the rest of the run.
 */
#include "explorer/core/FileOperation.h"

#include <QElapsedTimer>
#include <QFile>

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::explorer {

namespace {

// Largest byte count asked of one copy_file_range call (64 << 20 = 67,108,864); cancel and
// progress are checked between calls.
constexpr size_t kChunk = size_t(64) << 20;
// Unforced progress reports come at most once per 100 ms.
constexpr qint64 kProgressMs = 100;

// "/a" becomes "/a/"; "/" and "/a/" stay as they are.
QByteArray WithSlash(const QByteArray &folder) { return folder.endsWith('/') ? folder : folder + '/'; }
// "/a/b" gives "/a"; "/a" (slash at 0) and a name without any slash (-1) both give "/".
QByteArray Parent(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}
// "/a/b" gives "b"; a trailing slash gives "", which transferTop rejects, so TransferItems chops
// trailing slashes first.
QByteArray NameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

// lstat throughout: links are examined as links and never followed.
bool LStat(const QByteArray &path, struct stat &st) { return ::lstat(path.constData(), &st) == 0; }

// Owns one descriptor and closes it when destroyed; release() hands it over so that copyFile can
// check what close returns.
class Fd {
public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  void reset() {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = -1;
  }

private:
  int m_fd;
};

// The names in a folder, as bytes, without "." and "..".
bool ListNames(const QByteArray &folder, std::vector<QByteArray> &names, int &error) {
  DIR *dir = ::opendir(folder.constData());
  if (!dir) {
    error = errno;
    return false;
  }
  // readdir returns null both at the end and on error; only errno, cleared here, tells them apart.
  errno = 0;
  while (const dirent *e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  // Names read before an error stay in `names`; the false result tells the caller.
  error = errno;
  ::closedir(dir);
  return error == 0;
}

// Bytes of the regular files under `path`, without following links, used as the progress total; an
// entry that cannot be stat'ed or listed adds nothing.
qint64 TreeBytes(const QByteArray &path) {
  struct stat st {};
  if (!LStat(path, st))
    return 0;
  if (S_ISREG(st.st_mode))
    return st.st_size;
  if (!S_ISDIR(st.st_mode))
    return 0;
  std::vector<QByteArray> names;
  int error = 0;
  ListNames(path, names, error);
  qint64 sum = 0;
  for (const QByteArray &n : names)
    sum += TreeBytes(path + '/' + n);
  return sum;
}

// A folder's canonical path, for the "into itself" test.
QByteArray RealPath(const QByteArray &path) {
  // realpath with a null buffer allocates the result, which is released with free; a path that
  // cannot be resolved gives "", and transferTop then skips its test.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr), &std::free);
  return real ? QByteArray(real.get()) : QByteArray();
}

// Skipped lets the enclosing loop go on; Failed and Cancelled unwind the whole top-level item.
enum class Step { Ok, Skipped, Failed, Cancelled };

// One run of copies, moves or trash with its shared state.
class Runner {
public:
  Runner(TTransfer kind, const TFileOpCallbacks &cb) : m_kind(kind), m_cb(cb) { m_clock.start(); }

  // Collects items and written records across every top-level item of the run.
  TFileOpResult result;
  // Set by the caller: bytes to copy, or the number of paths for trash.
  qint64 total = 0;

  void transferTop(const QByteArray &src, const QByteArray &destFolder, const QByteArray &exactDst = {});
  void moveBackOne(const TWrittenItem &item);
  void trashOne(const QByteArray &path);
  // Latches: once the flag is seen, or a Cancel answer sets `aborted`, every later check returns
  // true.
  bool cancelled() {
    if (m_cb.cancel && m_cb.cancel->load())
      result.aborted = true;
    return result.aborted;
  }
  // With m_lastReport at -100, the first unforced call reports at once; one at 150 ms after a
  // report at 100 ms is dropped.
  void progress(const QByteArray &current, bool force = false) {
    if (!m_cb.progress || (!force && m_clock.elapsed() - m_lastReport < kProgressMs))
      return;
    m_lastReport = m_clock.elapsed();
    m_cb.progress(m_done, total, current);
  }

private:
  // What one top-level item created, to undo it on failure or cancel.
  struct Txn {
    // rollback removes these in reverse, so files go before the folders holding them.
    std::vector<QByteArray> created;      // files, links and folders made, in order
    // finishMove removes these in order; copyTree pushes a folder after its children, so rmdir
    // finds it emptied.
    std::vector<QByteArray> copiedSources; // sources copied whole, children before folders
    // Source and destination pairs, with whether a file was replaced, so that MoveBack can return
    // them.
    std::vector<TWrittenItem> written;
  };

  Step transfer(const QByteArray &src, const QByteArray &dst, Txn &txn);
  Step merge(const QByteArray &src, const QByteArray &dst, Txn &txn);
  Step copyTree(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool replace, Txn &txn);
  Step copyFile(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool replace, Txn &txn);
  Step copyLink(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool replace, Txn &txn);
  Step copyData(int in, int out, qint64 size, const QByteArray &src);
  TConflictChoice resolveConflict(const QByteArray &src, const QByteArray &dst);
  Step fail(const QByteArray &path, const QString &what, int error = 0);
  void rollback(Txn &txn);
  void finishMove(Txn &txn);
  QByteArray tempNameIn(const QByteArray &folder);

  TTransfer m_kind;
  // Held by reference, so the callbacks must outlive the Runner; every entry point keeps both on
  // its own stack.
  const TFileOpCallbacks &m_cb;
  // Set by an OverwriteAll or SkipAll answer; later conflicts are then settled without asking.
  bool m_overwriteAll = false, m_skipAll = false;
  qint64 m_done = 0, m_lastReport = -kProgressMs;
  QElapsedTimer m_clock;
  // Text of the last fail or skip, read by the caller once a Step comes back.
  QString m_failure;
};

// Builds "path: what" or "path: what: system text" and returns Failed so that callers can write
// `return fail(...)`.
Step Runner::fail(const QByteArray &path, const QString &what, int error) {
  m_failure = QFile::decodeName(path) + QStringLiteral(": ") + what;
  if (error)
    m_failure += QStringLiteral(": ") + ErrorText(error);
  return Step::Failed;
}

TConflictChoice Runner::resolveConflict(const QByteArray &src, const QByteArray &dst) {
  if (m_overwriteAll)
    return TConflictChoice::Overwrite;
  // Without an askConflict callback every conflict is skipped.
  if (m_skipAll || !m_cb.askConflict)
    return TConflictChoice::Skip;
  const TConflictChoice choice = m_cb.askConflict(src, dst);
  if (choice == TConflictChoice::OverwriteAll)
    m_overwriteAll = true;
  if (choice == TConflictChoice::SkipAll)
    m_skipAll = true;
  return choice;
}

// A hidden name ".tarnwick-<pid>-<base-36 nanoseconds + i>" in the destination folder; after 100
// taken names it returns "".
QByteArray Runner::tempNameIn(const QByteArray &folder) {
  for (int i = 0; i < 100; ++i) {
    const QByteArray name = WithSlash(folder) + ".tarnwick-" + QByteArray::number(::getpid()) + '-' +
                            QByteArray::number(qint64(m_clock.nsecsElapsed()) + i, 36);
    struct stat st {};
    if (!LStat(name, st))
      return name;
  }
  return {};
}

// Copies with copy_file_range until it returns 0, switching to read and write with a 1 MiB buffer
// when the kernel cannot copy between these files.
Step Runner::copyData(int in, int out, qint64 size, const QByteArray &src) {
  qint64 copied = 0;
  bool plain = false;
  std::vector<char> buffer;
  while (true) {
    if (cancelled())
      return Step::Cancelled;
    ssize_t n = -1;
    if (!plain) {
      n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      // The switch is allowed only before any byte was copied; a later error of the same kind
      // fails the item.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) && copied == 0) {
        plain = true;
        buffer.resize(size_t(1) << 20);
        continue;
      }
    } else {
      n = ::read(in, buffer.data(), buffer.size());
      // Loops over short writes; EINTR retries the same slice.
      for (ssize_t off = 0; n > 0 && off < n;) {
        const ssize_t w = ::write(out, buffer.data() + off, size_t(n - off));
        if (w < 0) {
          if (errno == EINTR)
            continue;
          return fail(src, QStringLiteral("cannot write the copy"), errno);
        }
        off += w;
      }
    }
    // EINTR from either path starts the round again; other errors fail the item.
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail(src, QStringLiteral("cannot copy"), errno);
    }
    if (n == 0)
      break;
    copied += n;
    m_done += n;
    progress(src);
  }
  struct stat outSt {};
  // Checks against the size from fstat at open: a 10-byte source that grew to 12 during the copy
  // gives copied 12 ≠ 10 and fails.
  if (::fstat(out, &outSt) != 0 || copied != size || outSt.st_size != size)
    return fail(src, QStringLiteral("the copy's size differs from the original's"));
  return Step::Ok;
}

Step Runner::copyFile(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool replace, Txn &txn) {
  // O_NOFOLLOW and O_NONBLOCK keep a link or FIFO swapped in since the lstat from being followed
  // or blocking, and the fstat below rejects it.
  Fd in(::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat inSt {};
  if (in.get() < 0)
    return fail(src, QStringLiteral("cannot open"), errno);
  if (::fstat(in.get(), &inSt) != 0 || !S_ISREG(inSt.st_mode))
    return fail(src, QStringLiteral("is no longer a plain file"));
  // A replacement is written under a temporary name and renamed over `dst` only when complete, so
  // the old file stays whole until then.
  const QByteArray target = replace ? tempNameIn(Parent(dst)) : dst;
  const mode_t mode = st.st_mode & 07777;
  // Created with the owner bits only; for 0644 the file starts at 0600 and fchmod below sets 0644,
  // while for 0600 no fchmod is needed.
  Fd out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0700));
  if (out.get() < 0)
    return fail(dst, QStringLiteral("cannot create"), errno);
  // Closes and unlinks the partial target, whatever step fails.
  auto discard = [&](Step step) {
    out.reset();
    ::unlink(target.constData());
    return step;
  };
  const Step data = copyData(in.get(), out.get(), inSt.st_size, src);
  if (data != Step::Ok)
    return discard(data);
  // Access and modification times come from the lstat taken before the copy.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if ((mode != (mode & 0700) && ::fchmod(out.get(), mode) != 0) || ::futimens(out.get(), times) != 0)
    return discard(fail(dst, QStringLiteral("cannot set permissions and times"), errno));
  // close is checked since a write error may only show there; release stops Fd from closing twice.
  if (::close(out.release()) != 0)
    return discard(fail(dst, QStringLiteral("cannot write the copy"), errno));
  if (replace && ::rename(target.constData(), dst.constData()) != 0) {
    const int error = errno;
    ::unlink(target.constData());
    return fail(dst, QStringLiteral("cannot replace"), error);
  }
  // Only a name that did not exist before goes to `created`, so rollback never deletes a replaced
  // destination.
  if (!replace)
    txn.created.push_back(dst);
  return Step::Ok;
}

Step Runner::copyLink(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool replace, Txn &txn) {
  // One byte more than the link's own size (PATH_MAX when that is 0); n filling the buffer means
  // the link grew, and the item fails.
  QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
  const ssize_t n = ::readlink(src.constData(), target.data(), size_t(target.size()));
  if (n < 0 || n >= target.size())
    return fail(src, QStringLiteral("cannot read the link"), n < 0 ? errno : 0);
  target.truncate(n);
  const QByteArray made = replace ? tempNameIn(Parent(dst)) : dst;
  if (::symlink(target.constData(), made.constData()) != 0)
    return fail(dst, QStringLiteral("cannot create the link"), errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, made.constData(), times, AT_SYMLINK_NOFOLLOW);
  if (replace && ::rename(made.constData(), dst.constData()) != 0) {
    const int error = errno;
    ::unlink(made.constData());
    return fail(dst, QStringLiteral("cannot replace"), error);
  }
  if (!replace)
    txn.created.push_back(dst);
  return Step::Ok;
}

// Dispatches on type; a folder is made 0700 so its children can be written, and gets its own mode
// and times only after them.
Step Runner::copyTree(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool replace, Txn &txn) {
  if (S_ISREG(st.st_mode))
    return copyFile(src, dst, st, replace, txn);
  if (S_ISLNK(st.st_mode))
    return copyLink(src, dst, st, replace, txn);
  // FIFOs, sockets and devices are skipped with a message, and the enclosing folder goes on.
  if (!S_ISDIR(st.st_mode)) {
    m_failure = QFile::decodeName(src) + QStringLiteral(": FIFOs, sockets and devices are not copied");
    return Step::Skipped;
  }
  if (::mkdir(dst.constData(), 0700) != 0)
    return fail(dst, QStringLiteral("cannot create the folder"), errno);
  txn.created.push_back(dst);
  std::vector<QByteArray> names;
  int error = 0;
  if (!ListNames(src, names, error))
    return fail(src, QStringLiteral("cannot read the folder"), error);
  for (const QByteArray &name : names) {
    const QByteArray from = src + '/' + name;
    struct stat child {};
    if (!LStat(from, child))
      return fail(from, QStringLiteral("cannot read"), errno);
    const Step step = copyTree(from, dst + '/' + name, child, false, txn);
    if (step == Step::Failed || step == Step::Cancelled)
      return step;
    // A skipped child is recorded as an item; a copied non-folder child is queued for deletion,
    // while a subfolder queues itself after its children.
    if (step == Step::Skipped)
      result.items.push_back({from, {}, TItemOutcome::Skipped, m_failure});
    else if (!S_ISDIR(child.st_mode))
      txn.copiedSources.push_back(from);
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::chmod(dst.constData(), st.st_mode & 07777) != 0 || ::utimensat(AT_FDCWD, dst.constData(), times, 0) != 0)
    return fail(dst, QStringLiteral("cannot set permissions and times"), errno);
  txn.copiedSources.push_back(src); // removed with rmdir only, which keeps skipped items
  return Step::Ok;
}

// Merges a folder into an existing folder child by child, so each clash is asked about separately;
// for a move the source folder is queued last for rmdir.
Step Runner::merge(const QByteArray &src, const QByteArray &dst, Txn &txn) {
  std::vector<QByteArray> names;
  int error = 0;
  if (!ListNames(src, names, error))
    return fail(src, QStringLiteral("cannot read the folder"), error);
  for (const QByteArray &name : names) {
    const Step step = transfer(src + '/' + name, dst + '/' + name, txn);
    if (step == Step::Failed || step == Step::Cancelled)
      return step;
    if (step == Step::Skipped)
      result.items.push_back({src + '/' + name, dst + '/' + name, TItemOutcome::Skipped, m_failure});
  }
  if (m_kind == TTransfer::Move)
    txn.copiedSources.push_back(src);
  return Step::Ok;
}

// Decides per path between skip, merge, replace and a new name; the same device and inode on both
// sides, as with a hard link, is skipped.
Step Runner::transfer(const QByteArray &src, const QByteArray &dst, Txn &txn) {
  if (cancelled())
    return Step::Cancelled;
  struct stat st {}, existing {};
  if (!LStat(src, st))
    return fail(src, QStringLiteral("cannot read"), errno);
  bool replace = false;
  if (LStat(dst, existing)) {
    if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
      m_failure = QFile::decodeName(src) + QStringLiteral(": source and destination are the same");
      return Step::Skipped;
    }
    const TConflictChoice choice = resolveConflict(src, dst);
    if (choice == TConflictChoice::Cancel) {
      result.aborted = true;
      return Step::Cancelled;
    }
    if (choice == TConflictChoice::Skip || choice == TConflictChoice::SkipAll) {
      m_failure = QFile::decodeName(dst) + QStringLiteral(": exists, skipped");
      return Step::Skipped;
    }
    if (S_ISDIR(st.st_mode) && S_ISDIR(existing.st_mode))
      return merge(src, dst, txn);
    if (S_ISDIR(st.st_mode) != S_ISDIR(existing.st_mode))
      return fail(dst, QStringLiteral("a folder and a file cannot replace each other"));
    replace = true;
  }
  // Compares the source's device with that of the destination's folder; only a move can take the
  // rename path.
  const bool sameFs = m_kind == TTransfer::Move && SameFileSystem(src, Parent(dst));
  if (sameFs) {
    // A replacement uses rename, which swaps the name in one step; a new name uses
    // RenameNoReplace, so a file that appeared since the lstat is not overwritten.
    const int error = replace ? (::rename(src.constData(), dst.constData()) == 0 ? 0 : errno)
                              : RenameNoReplace(src, dst);
    if (error)
      return fail(src, QStringLiteral("cannot move"), error);
    // A renamed folder adds no bytes; transfer totals for moves are computed only across file
    // systems.
    m_done += S_ISREG(st.st_mode) ? st.st_size : 0;
    txn.written.push_back({src, dst, replace});
    return Step::Ok;
  }
  // A copy, or a move across file systems: copy first; non-folder sources are queued here for
  // deletion and folders in copyTree.
  const Step step = copyTree(src, dst, st, replace, txn);
  if (step == Step::Ok) {
    txn.written.push_back({src, dst, replace});
    if (!S_ISDIR(st.st_mode))
      txn.copiedSources.push_back(src);
  }
  return step;
}

// Paths already gone are passed over; a folder still holding entries that were not created here
// stays, since rmdir leaves it.
void Runner::rollback(Txn &txn) {
  for (auto it = txn.created.rbegin(); it != txn.created.rend(); ++it) {
    struct stat st {};
    if (LStat(*it, st))
      S_ISDIR(st.st_mode) ? ::rmdir(it->constData()) : ::unlink(it->constData());
  }
  txn.created.clear();
}

// A source folder that rmdir finds not empty (ENOTEMPTY or EEXIST) still holds skipped items and
// stays without a report; other failures become Failed items.
void Runner::finishMove(Txn &txn) {
  for (const QByteArray &src : txn.copiedSources) {
    struct stat st {};
    if (!LStat(src, st))
      continue;
    if (S_ISDIR(st.st_mode)) {
      if (::rmdir(src.constData()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
        result.items.push_back({src, {}, TItemOutcome::Failed, QFile::decodeName(src) + QStringLiteral(": cannot remove the moved folder: ") + ErrorText(errno)});
    } else if (::unlink(src.constData()) != 0) {
      result.items.push_back({src, {}, TItemOutcome::Failed, QFile::decodeName(src) + QStringLiteral(": cannot remove the moved original: ") + ErrorText(errno)});
    }
  }
}

// With `exactDst` the item goes to that path; otherwise it goes to `destFolderIn` under its own
// name.
void Runner::transferTop(const QByteArray &src, const QByteArray &destFolderIn, const QByteArray &exactDst) {
  const QByteArray destFolder = exactDst.isEmpty() ? destFolderIn : Parent(exactDst);
  TItemResult item{src, {}, TItemOutcome::Done, {}};
  m_failure.clear();
  struct stat st {};
  const QByteArray name = NameOf(src);
  if (name.isEmpty() || !LStat(src, st)) {
    item.outcome = TItemOutcome::Failed;
    item.message = QFile::decodeName(src) + QStringLiteral(": ") + ErrorText(name.isEmpty() ? EINVAL : errno);
    result.items.push_back(item);
    return;
  }
  QByteArray dst = exactDst.isEmpty() ? WithSlash(destFolder) + name : exactDst;
  struct stat existing {};
  // A copy onto itself becomes "Copy of name"; a move onto itself reaches transfer, which skips
  // it.
  const bool onItself = LStat(dst, existing) && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino;
  if (onItself && m_kind == TTransfer::Copy)
    dst = WithSlash(destFolder) + CopyNameFor(destFolder, NameOf(dst));
  // Compares canonical paths: source /a into /a/b gives "/a/b", which starts with "/a/" and fails,
  // while /ab does not start with "/a/" and is allowed.
  if (S_ISDIR(st.st_mode) && !onItself) {
    const QByteArray realSrc = RealPath(src), realDest = RealPath(destFolder);
    if (!realSrc.isEmpty() && (realDest == realSrc || realDest.startsWith(WithSlash(realSrc)))) {
      item.outcome = TItemOutcome::Failed;
      item.message = QFile::decodeName(src) + QStringLiteral(": a folder cannot go into itself");
      result.items.push_back(item);
      return;
    }
  }
  item.destination = dst;
  // The item is inserted at this position after transfer, so it comes before the skipped-child
  // records added meanwhile.
  const std::size_t before = result.items.size();
  Txn txn;
  const Step step = transfer(src, dst, txn);
  // A cancel is recorded as Skipped with the text "cancelled".
  if (step == Step::Failed || step == Step::Cancelled) {
    rollback(txn);
    item.outcome = step == Step::Failed ? TItemOutcome::Failed : TItemOutcome::Skipped;
    item.message = step == Step::Failed ? m_failure : QStringLiteral("cancelled");
    if (step == Step::Failed && m_kind == TTransfer::Move) {
      // Items of a merge already moved stay where they are; the record says where.
      for (const TWrittenItem &w : txn.written)
        if (!LStat(w.source, st))
          result.written.push_back(w);
    }
  } else {
    if (step == Step::Skipped) {
      item.outcome = TItemOutcome::Skipped;
      item.message = m_failure;
    }
    // On success or skip, a move deletes the sources that were copied whole.
    if (m_kind == TTransfer::Move)
      finishMove(txn);
    result.written.insert(result.written.end(), txn.written.begin(), txn.written.end());
  }
  result.items.insert(result.items.begin() + qsizetype(before), item);
}

// Undoes one written record: makes the parent folders, refuses when the original path is taken
// again, then moves the destination back.
void Runner::moveBackOne(const TWrittenItem &w) {
  m_failure.clear();
  TItemResult item{w.destination, w.source, TItemOutcome::Done, {}};
  const QByteArray parent = Parent(w.source);
  QByteArray partial;
  // Parent "/h/u/d" makes "/h", "/h/u" and "/h/u/d" with mode 0755; folders that exist stay as
  // they are.
  for (const QByteArray &part : parent.split('/')) {
    if (part.isEmpty())
      continue;
    partial += '/' + part;
    ::mkdir(partial.constData(), 0755);
  }
  struct stat st {};
  if (LStat(w.source, st)) {
    item.outcome = TItemOutcome::Failed;
    item.message = QFile::decodeName(w.source) + QStringLiteral(": exists already");
    result.items.push_back(item);
    return;
  }
  const std::size_t before = result.items.size();
  Txn txn;
  const Step step = transfer(w.destination, w.source, txn);
  // Unlike transferTop, a skip here also rolls back and is not counted as done.
  if (step != Step::Ok) {
    rollback(txn);
    item.outcome = step == Step::Failed ? TItemOutcome::Failed : TItemOutcome::Skipped;
    item.message = step == Step::Cancelled ? QStringLiteral("cancelled") : m_failure;
  } else {
    finishMove(txn);
    result.written.insert(result.written.end(), txn.written.begin(), txn.written.end());
  }
  result.items.insert(result.items.begin() + qsizetype(before), item);
}

// Trashes with GIO; when the file system has no trash (NOT_SUPPORTED) and askDeletePermanently
// agrees, the path is removed for good instead.
void Runner::trashOne(const QByteArray &path) {
  TItemResult item{path, {}, TItemOutcome::Done, {}};
  GFile *file = g_file_new_for_path(path.constData());
  GError *error = nullptr;
  if (!g_file_trash(file, nullptr, &error)) {
    const bool noTrash = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    // The message is copied before g_clear_error frees the error.
    const QString why = QString::fromUtf8(error->message);
    g_clear_error(&error);
    if (noTrash && m_cb.askDeletePermanently && m_cb.askDeletePermanently(path, why)) {
      if (const int e = RemoveTree(path)) {
        item.outcome = TItemOutcome::Failed;
        item.message = QFile::decodeName(path) + QStringLiteral(": ") + ErrorText(e);
      }
    } else {
      // No trash and no consent gives Skipped; any other trash error gives Failed.
      item.outcome = noTrash ? TItemOutcome::Skipped : TItemOutcome::Failed;
      item.message = QFile::decodeName(path) + QStringLiteral(": ") + why;
    }
  }
  g_object_unref(file);
  // For trash, m_done counts paths, to match `total`.
  ++m_done;
  result.items.push_back(item);
}

// nftw callback: with FTW_DEPTH a folder comes as FTW_DP after its contents; a non-zero errno
// stops the walk and becomes nftw's result.
int RemoveEntry(const char *path, const struct stat *, int type, struct FTW *) {
  return (type == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 ? 0 : errno;
}

} // namespace

bool TFileOpResult::AnyFailed() const {
  return std::any_of(items.begin(), items.end(), [](const TItemResult &r) { return r.outcome == TItemOutcome::Failed; });
}

// An aborted run is never all done, even when every recorded item is Done.
bool TFileOpResult::AllDone() const {
  return !aborted &&
         std::all_of(items.begin(), items.end(), [](const TItemResult &r) { return r.outcome == TItemOutcome::Done; });
}

// Totals bytes only when progress is reported, and leaves out moves within one file system, whose
// renames copy nothing.
TFileOpResult TransferItems(TTransfer kind, const std::vector<QByteArray> &sources, const QByteArray &destFolder,
                            const TFileOpCallbacks &callbacks) {
  Runner runner(kind, callbacks);
  for (const QByteArray &src : sources)
    if (callbacks.progress && (kind == TTransfer::Copy || !SameFileSystem(src, destFolder)))
      runner.total += TreeBytes(src);
  for (const QByteArray &src : sources) {
    if (runner.cancelled())
      break;
    // "/a/b/" becomes "/a/b" so that NameOf finds "b"; "/" stays.
    QByteArray clean = src;
    while (clean.size() > 1 && clean.endsWith('/'))
      clean.chop(1);
    runner.transferTop(clean, destFolder);
  }
  // Forced final report, so the last count is shown whatever the throttle.
  runner.progress({}, true);
  return std::move(runner.result);
}

// One item to an exact path; its parent stands in as the destination folder.
TFileOpResult TransferItemTo(TTransfer kind, const QByteArray &source, const QByteArray &destination,
                             const TFileOpCallbacks &callbacks) {
  Runner runner(kind, callbacks);
  if (callbacks.progress && (kind == TTransfer::Copy || !SameFileSystem(source, Parent(destination))))
    runner.total = TreeBytes(source);
  runner.transferTop(source, {}, destination);
  runner.progress({}, true);
  return std::move(runner.result);
}

// Records are moved back in the given order until cancelled.
TFileOpResult MoveBack(const std::vector<TWrittenItem> &items, const TFileOpCallbacks &callbacks) {
  Runner runner(TTransfer::Move, callbacks);
  for (const TWrittenItem &w : items) {
    if (runner.cancelled())
      break;
    runner.moveBackOne(w);
  }
  return std::move(runner.result);
}

TFileOpResult TrashItems(const std::vector<QByteArray> &paths, const TFileOpCallbacks &callbacks) {
  // The transfer kind plays no part in trashOne.
  Runner runner(TTransfer::Move, callbacks);
  runner.total = qint64(paths.size());
  for (const QByteArray &path : paths) {
    if (runner.cancelled())
      break;
    runner.trashOne(path);
    runner.progress(path);
  }
  return std::move(runner.result);
}

// Returns 0 or an errno; a folder is walked depth-first, without following links, with at most 32
// descriptors open.
int RemoveTree(const QByteArray &path) {
  struct stat st {};
  if (!LStat(path, st))
    return errno;
  if (!S_ISDIR(st.st_mode))
    return ::unlink(path.constData()) == 0 ? 0 : errno;
  // nftw gives the callback's errno, or -1 when the walk itself fails.
  return ::nftw(path.constData(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS);
}

// RENAME_NOREPLACE makes the call fail with EEXIST when `to` exists, instead of overwriting it.
int RenameNoReplace(const QByteArray &from, const QByteArray &to) {
  return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

bool IsValidFileName(const QByteArray &name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// Tries "Copy of x", then "Copy (2) of x", "Copy (3) of x" and so on, returning the first name not
// found in `folder`.
QByteArray CopyNameFor(const QByteArray &folder, const QByteArray &name) {
  for (int i = 1;; ++i) {
    const QByteArray candidate =
        (i == 1 ? QByteArray("Copy of ") : "Copy (" + QByteArray::number(i) + ") of ") + name;
    struct stat st {};
    if (!LStat(WithSlash(folder) + candidate, st))
      return candidate;
  }
}

// `a` is lstat'ed, so a link counts where it lies, while `b` is followed; false when either is
// missing, and callers then copy.
bool SameFileSystem(const QByteArray &a, const QByteArray &b) {
  struct stat sa {}, sb {};
  if (!LStat(a, sa) || ::stat(b.constData(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev;
}

// strerror's text, decoded from the local 8-bit encoding.
QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace tarnwick::explorer
