#pragma once
// Find Files: the criteria kinds, the size, attribute and date tests, and TFileSearch, the
// synchronous walker that keeps the user interface alive between entries.

#include "tools/search/core/DirWalker.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarnwick::tools {

// Kinds of a criteria text, decided in this order.
enum class TCriteriaKind { AllFiles, ExtensionList, Wildcard, Substring, NameList };

class TFindCriteria {
public:
  explicit TFindCriteria(const QString &text = QStringLiteral("*.*"));
  TCriteriaKind Kind() const { return m_kind; }
  bool Matches(const QString &name, bool isFolder) const;

private:
  QString m_text; // upper case
  TCriteriaKind m_kind = TCriteriaKind::AllFiles;
  QStringList m_list;
  QString m_prefix, m_suffix, m_extension;
};

// size / 1024 rounded to the nearest integer, halves to the even neighbour.
qint64 RoundedKB(qint64 size);
// Days since 30 December 1899.
int DaySerial(const QDate &date);

enum class TSizeCompare { Equal, Greater, Smaller };

// Every test of Find Files but the name; unset parts pass everything.
struct TFindFilter {
  std::optional<qint64> sizeKb;
  TSizeCompare sizeCompare = TSizeCompare::Greater;
  std::optional<qint64> minBytes, maxBytes;
  std::optional<int> attributes; // pass when any of these bits is set (0: nothing passes)
  std::optional<QDate> firstDay, lastDay; // last-write day (local), both ends included

  bool Accepts(const TFindRecord &entry) const;
  // The date windows of the Date page: "during the previous n month(s)" is today - 31 n
  // through today, "during the previous n day(s)" today - (n - 1) through today.
  void SetPreviousMonths(int n, const QDate &today = QDate::currentDate());
  void SetPreviousDays(int n, const QDate &today = QDate::currentDate());
};

// Splits "dir/*.txt" into the folder (with "/") and the mask; a folder alone gets "*.*".
void SplitSearchFile(const QByteArray &searchFile, QByteArray &folder, QString &mask);

// The walker of Find Files, Replace Text, Directory Compare and the archive dialogs. Runs
// in the calling (user-interface) thread and pumps events between entries.
class TFileSearch {
public:
  using TFindFileEvent = std::function<void(const QByteArray &folder, const TFindRecord &info)>;
  using TChangeFolderEvent = std::function<void(const QByteArray &folder, const TFindRecord &info)>;

  QByteArray SearchFile;        // start folder + mask, e.g. "/home/me/*.txt"
  bool RecurseSubFolders = true;
  bool SameDevice = false;      // the all-drives walk stays on each root's file system
  int PumpIntervalMs = 15;      // 0: never pump
  TFindFileEvent OnFileFind;
  TChangeFolderEvent OnChangeFolder;
  std::function<void()> OnFinish;

  // Walks and returns after OnFinish. False (and nothing called) when a walk of any
  // TFileSearch is already running in this thread's event pump.
  bool Execute();
  void SetStop(bool stop) { m_walker.Stop = stop; }
  bool Stop() const { return m_walker.Stop; }
  bool Running() const { return m_running; }
  static int RunningCount();

private:
  TDirWalker m_walker;
  bool m_running = false;
};

} // namespace tarnwick::tools
