#pragma once
// The text scanner: a worker thread walks folders, reads files in large buffers and reports
// every byte match with its absolute offset. Events reach the user-interface thread in
// batches; matches beyond a cap are counted but not handed over.

#include "tools/search/core/DirWalker.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tarnwick::tools {

enum TScanStrategy { ssGlobal, ssSpecifiedDisk, ssSpecifiedDir };
enum TScanDrive { sdHard = 1, sdCDROM = 2, sdRAM = 4, sdNetwork = 8, sdFloppy = 16 };
constexpr int kAllScanDrives = sdHard | sdCDROM | sdRAM | sdNetwork | sdFloppy;

class TScanError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The search text and its options.
class TContext {
public:
  static constexpr int kMinBufferKb = 1, kMaxBufferKb = 8192;

  // "<Empty>" for no pattern, else the pattern with bytes below 33 shown as ReplaceChar.
  QByteArray ContextAsString() const;
  void SetContextAsString(const QByteArray &text);
  const QByteArray &Pattern() const { return m_pattern; }
  QByteArray UpperPattern() const;
  bool CaseSensitive() const { return m_caseSensitive; }
  void SetCaseSensitive(bool on);
  char ReplaceChar() const { return m_replaceChar; }
  void SetReplaceChar(char c); // only characters above blank are taken
  int BufferSizeKb() const { return m_bufferSizeKb; }
  // Throws TScanError "Buffer size must be integer between 1 and 8192" when out of range
  // or while locked.
  void SetBufferSizeKb(int kb);
  bool FirstEntryOnly() const { return m_firstEntryOnly; }
  void SetFirstEntryOnly(bool on);
  bool WholeWord() const { return m_wholeWord; }
  void SetWholeWord(bool on);
  bool Locked() const { return m_locked; }
  void SetLocked(bool on) { m_locked = on; }

private:
  QByteArray m_pattern;
  bool m_caseSensitive = false;
  char m_replaceChar = ' ';
  int m_bufferSizeKb = 64;
  bool m_firstEntryOnly = false;
  bool m_wholeWord = false;
  bool m_locked = false;
};

// What one scan walks and tests.
struct TScanSettings {
  QByteArray Directory = "/";
  QString Files = QStringLiteral("*");    // masks separated by commas
  TScanStrategy ScanStrategy = ssSpecifiedDir;
  int ScanDrives = sdHard | sdCDROM | sdRAM | sdNetwork;
  int Attributes = faArchive;             // an entry needs every one of these bits
  bool Recursive = true;
  TContext Context;
  // The window's extension filter: lower-case extensions with the dot, or every file.
  QStringList Extensions;
  bool AllFiles = true;
};

// Receives the events of a scan in the scanning thread.
class TScanSink {
public:
  virtual ~TScanSink() = default;
  virtual void Process(quint64 count, quint64 size, const QByteArray &current, qint64 currentSize,
                       qint64 currentPos) {
    Q_UNUSED(count); Q_UNUSED(size); Q_UNUSED(current); Q_UNUSED(currentSize); Q_UNUSED(currentPos);
  }
  // `path` is the folder with a trailing "/".
  // `mtime`: last write, seconds since the epoch (any value, pre-1980 ones included).
  virtual void FileFound(const QByteArray &name, const QByteArray &path, int attr, qint64 size, qint64 mtime) {
    Q_UNUSED(name); Q_UNUSED(path); Q_UNUSED(attr); Q_UNUSED(size); Q_UNUSED(mtime);
  }
  // Returns false to stop reporting further matches of this file.
  virtual bool ContextFound(const QByteArray &fileName, qint64 size, qint64 pos) {
    Q_UNUSED(fileName); Q_UNUSED(size); Q_UNUSED(pos);
    return true;
  }
  // After a file's contents were read to the end (or to a stop).
  virtual void FileSearched(const QByteArray &fileName, quint64 matches) { Q_UNUSED(fileName); Q_UNUSED(matches); }
};

struct TScanTotals {
  quint64 count = 0, size = 0;  // entries reported and their bytes
  quint64 filesSearched = 0;    // files whose contents were read
  quint64 matches = 0, filesWithMatches = 0;
  bool error = false;
  QString errorText;
};

// One scan, run in the calling thread.
class TScanJob {
public:
  TScanJob(const TScanSettings &settings, TScanSink &sink, const std::atomic_bool &stop);
  TScanTotals Run();

private:
  void walk(const QByteArray &folder, bool sameDevice);
  void entry(const QByteArray &folder, const TFindRecord &e);
  void searchContents(const TFindRecord &e);
  bool nameMatches(const QByteArray &name) const;
  bool extensionPasses(const QByteArray &name) const;

  const TScanSettings &m_settings;
  TScanSink &m_sink;
  const std::atomic_bool &m_stop;
  QStringList m_masks;
  bool m_everyName = false;
  TScanTotals m_totals;
  QByteArray m_path; // full path of the file being read
  std::unique_ptr<unsigned char[]> m_buffer;
  size_t m_bufferSize = 0;
  TDirWalker m_walker;
};

// Drive type of a mount for the all-drives strategy (0: not walked).
int ScanDriveOf(const QString &fsType, bool removable);

class TContextScanner : public QObject {
  Q_OBJECT
public:
  explicit TContextScanner(QObject *parent = nullptr);
  ~TContextScanner() override; // stops and waits for the worker

  TScanSettings Settings;
  // Matches handed to the window at most; the rest are counted (DroppedMatches).
  quint64 MaxStoredMatches = 1000000;

  void Start(); // nothing when running
  void Stop();
  bool Running() const { return bool(m_thread); }
  TScanTotals Totals() const { return m_totals; }
  quint64 DroppedMatches() const { return m_dropped; }

Q_SIGNALS:
  void Process(quint64 count, quint64 size, const QByteArray &current, qint64 currentSize, qint64 currentPos);
  void FileFound(const QByteArray &name, const QByteArray &path, int attr, qint64 size, const QDateTime &lastWrite);
  // Matches of one file in ascending order, at most MaxStoredMatches in all.
  void ContextsFound(const QByteArray &fileName, qint64 size, const QList<qint64> &positions);
  void FileSearched(const QByteArray &fileName, quint64 matches);
  void ProcessDone(quint64 count, quint64 size);

private:
  class QueueSink;
  struct TEvent;
  void drain();
  void finish();

  std::unique_ptr<std::thread> m_thread;
  std::unique_ptr<QueueSink> m_sink;
  std::atomic_bool m_stop{false};
  TScanTotals m_totals;
  quint64 m_dropped = 0;
};

} // namespace tarnwick::tools
