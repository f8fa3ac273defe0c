#pragma once
// Watches one folder (not its subfolders) for names that appear, vanish or move, and reports
// a change once per interval: the first change starts the timer and later ones do not
// restart it, so a steady stream of changes still reports about every interval.

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace tarnwick::explorer {

class FolderWatcher : public QObject {
  Q_OBJECT
public:
  static constexpr int kDefaultInterval = 2000;

  explicit FolderWatcher(QObject *parent = nullptr);
  ~FolderWatcher() override;

  // Watches `folder` while enabled; false when the watch cannot be set up.
  bool SetFolder(const QByteArray &folder);
  QByteArray Folder() const { return m_folder; }
  // Off removes the watch, dropping changes not yet reported.
  void SetEnabled(bool on);
  bool Enabled() const { return m_enabled; }
  bool IsWatching() const { return m_wd >= 0; }
  // While on, a due report waits (the timer keeps running) until it is off again.
  void SetIgnoreFolderChanges(bool on) { m_ignore = on; }
  bool IgnoreFolderChanges() const { return m_ignore; }
  void SetInterval(int ms) { m_timer.setInterval(ms); }

Q_SIGNALS:
  void folderChanged();
  // The folder itself was deleted or moved away (reported at once).
  void folderGone();

private:
  bool addWatch();
  void removeWatch();
  void readEvents();
  void onTimer();

  int m_fd = -1;
  int m_wd = -1;
  QByteArray m_folder;
  bool m_enabled = true;
  bool m_ignore = false;
  QSocketNotifier *m_notifier = nullptr;
  QTimer m_timer;
};

} // namespace tarnwick::explorer
