/*
 * Wraps one inotify descriptor read through a QSocketNotifier. readEvents drains every queued
 * event. Name changes start the timer, and the folder's own deletion or move emits folderGone at
 * once. SetFolder and SetEnabled add or remove the single watch, and removing it drains stale
 * events first. onTimer stops the timer and emits folderChanged, except while changes are ignored.
 */
#include "explorer/core/FolderWatcher.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

namespace tarnwick::explorer {

namespace {
constexpr quint32 kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr quint32 kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF;
// IN_ONLYDIR makes watching a non-folder fail; IN_EXCL_UNLINK drops events for children already
// unlinked.
constexpr quint32 kMask = kNameChanges | kSelfGone | IN_ONLYDIR | IN_EXCL_UNLINK;
} // namespace

FolderWatcher::FolderWatcher(QObject *parent) : QObject(parent) {
  // If this fails, m_fd stays negative, no notifier exists and addWatch always returns false.
  m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd >= 0) {
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
  }
  m_timer.setInterval(kDefaultInterval);
  connect(&m_timer, &QTimer::timeout, this, &FolderWatcher::onTimer);
}

FolderWatcher::~FolderWatcher() {
  if (m_fd >= 0)
    ::close(m_fd);
}

bool FolderWatcher::SetFolder(const QByteArray &folder) {
  removeWatch();
  m_folder = folder;
  // While disabled, the folder is only remembered and the call reports success.
  return !m_enabled || addWatch();
}

void FolderWatcher::SetEnabled(bool on) {
  m_enabled = on;
  if (on)
    addWatch();
  else
    removeWatch();
}

bool FolderWatcher::addWatch() {
  // Already watching counts as success, so repeated enabling adds nothing.
  if (m_wd >= 0)
    return true;
  if (m_fd < 0 || m_folder.isEmpty())
    return false;
  m_wd = ::inotify_add_watch(m_fd, m_folder.constData(), kMask);
  return m_wd >= 0;
}

void FolderWatcher::removeWatch() {
  m_timer.stop();
  if (m_wd >= 0)
    ::inotify_rm_watch(m_fd, m_wd);
  m_wd = -1;
  // m_wd is already -1 here, so every drained event is discarded.
  readEvents(); // drop what was queued for the old watch
}

void FolderWatcher::readEvents() {
  alignas(inotify_event) char buffer[16384];
  bool changed = false, gone = false;
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0)
      break;
    for (ssize_t at = 0; at < n;) {
      const auto *ev = reinterpret_cast<const inotify_event *>(buffer + at);
      // Events from an earlier watch descriptor are ignored; a queue overflow counts as a change
      // because events were lost.
      if (m_wd >= 0 && ev->wd == m_wd) {
        changed = changed || (ev->mask & kNameChanges);
        gone = gone || (ev->mask & kSelfGone);
      } else if (m_wd >= 0 && (ev->mask & IN_Q_OVERFLOW)) {
        changed = true;
      }
      // Each record is the fixed header followed by `len` bytes of name.
      at += ssize_t(sizeof(inotify_event) + ev->len);
    }
  }
  if (gone) {
    removeWatch();
    Q_EMIT folderGone();
  } else if (changed && !m_timer.isActive()) {
    m_timer.start();
  }
}

void FolderWatcher::onTimer() {
  // The timer is left running, so it fires again each interval until ignoring is turned off.
  if (m_ignore)
    return;
  m_timer.stop();
  Q_EMIT folderChanged();
}

} // namespace tarnwick::explorer
