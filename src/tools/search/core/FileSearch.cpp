/*
 * Classifies Find Files criteria, applies size, attribute and date tests to walker records, and
 * drives a synchronous TDirWalker walk for TFileSearch. Execute splits SearchFile into start
 * folder and mask, then installs callbacks that filter names by the mask and pump the Qt event
 * loop at most every PumpIntervalMs. It walks, then clears the callbacks before calling OnFinish.
 * Because events are pumped during the walk, a second Execute on the same object returns false
 * while the first is still running.
 */
#include "tools/search/core/FileSearch.h"

#include "settings/NameHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>

namespace tarnwick::tools {

namespace {

int g_runningWalks = 0;

QString UpperExtension(const QString &upperName) {
  const qsizetype dot = upperName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : upperName.mid(dot);
}

} // namespace

// The text is upper-cased first, so matching ignores case. "AB*CD.TXT" becomes Wildcard with
// prefix "AB", suffix "CD" and extension ".TXT". "*.TXT" becomes an extension list, "ABC" a
// substring test and "A.TXT" a name list.
TFindCriteria::TFindCriteria(const QString &text) : m_text(text.toUpper()) {
  const qsizetype star = m_text.indexOf(QLatin1Char('*'));
  const bool hasDot = m_text.contains(QLatin1Char('.'));
  if (m_text == QLatin1String("*.*")) {
    m_kind = TCriteriaKind::AllFiles;
  } else if (star == 0 && hasDot) {
    m_kind = TCriteriaKind::ExtensionList;
    settings::ParseCriteria(m_text, m_list);
  } else if (star >= 0) {
    m_kind = TCriteriaKind::Wildcard;
    m_prefix = m_text.left(star);
    if (hasDot) {
      const qsizetype dot = m_text.indexOf(QLatin1Char('.'));
      m_suffix = dot > star ? m_text.mid(star + 1, dot - star - 1) : QString();
      m_extension = m_text.mid(m_text.lastIndexOf(QLatin1Char('.')));
    } else {
      m_suffix = m_text.mid(star + 1);
    }
  } else if (!hasDot) {
    m_kind = TCriteriaKind::Substring;
  } else {
    m_kind = TCriteriaKind::NameList;
    settings::ParseCriteria(m_text, m_list);
  }
}

// Only AllFiles turns folders away; the other kinds test folder names like file names.
bool TFindCriteria::Matches(const QString &name, bool isFolder) const {
  if (m_kind == TCriteriaKind::AllFiles)
    return !isFolder;
  const QString upper = name.toUpper();
  switch (m_kind) {
  case TCriteriaKind::ExtensionList:
    return m_list.contains(UpperExtension(upper));
  case TCriteriaKind::Wildcard: {
    // The base ends at the first dot and the extension starts at the last, so "ABXCD.TAR.TXT" has
    // base "ABXCD" and extension ".TXT".
    const qsizetype dot = upper.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? upper : upper.left(dot);
    if (!base.startsWith(m_prefix) || !base.endsWith(m_suffix))
      return false;
    return m_extension.isEmpty() || UpperExtension(upper) == m_extension;
  }
  case TCriteriaKind::Substring:
    return upper.contains(m_text);
  case TCriteriaKind::NameList:
    return m_list.contains(upper);
  case TCriteriaKind::AllFiles:
    break;
  }
  return false;
}

// With the default rounding mode, 1536 bytes give 2 and 2560 bytes also give 2.
qint64 RoundedKB(qint64 size) { return qint64(std::nearbyint(double(size) / 1024.0)); }

// 1 January 1900 gives 2.
int DaySerial(const QDate &date) { return int(date.toJulianDay() - 2415019); }

bool TFindFilter::Accepts(const TFindRecord &entry) const {
  // The size is read only when a size test is set, which spares the lstat otherwise. Folders and
  // links count as 0 bytes.
  if (sizeKb || minBytes || maxBytes) {
    const qint64 size = entry.Size();
    if (sizeKb) {
      const qint64 kb = RoundedKB(size);
      if ((sizeCompare == TSizeCompare::Equal && kb != *sizeKb) ||
          (sizeCompare == TSizeCompare::Greater && kb <= *sizeKb) ||
          (sizeCompare == TSizeCompare::Smaller && kb >= *sizeKb))
        return false;
    }
    if ((minBytes && size < *minBytes) || (maxBytes && size > *maxBytes))
      return false;
  }
  if (attributes && !(entry.Attributes() & *attributes))
    return false;
  if (firstDay || lastDay) {
    const QDate day = entry.LastWrite().date();
    if ((firstDay && day < *firstDay) || (lastDay && day > *lastDay))
      return false;
  }
  return true;
}

void TFindFilter::SetPreviousMonths(int n, const QDate &today) {
  // An n below 1 counts as 1. For example, n = 2 gives today - 62 through today.
  firstDay = today.addDays(-31 * qint64(std::max(n, 1)));
  lastDay = today;
}

void TFindFilter::SetPreviousDays(int n, const QDate &today) {
  // n = 1 keeps today only; n = 7 gives today - 6 through today.
  firstDay = today.addDays(-(qint64(std::max(n, 1)) - 1));
  lastDay = today;
}

void SplitSearchFile(const QByteArray &searchFile, QByteArray &folder, QString &mask) {
  const qsizetype slash = searchFile.lastIndexOf('/');
  // "notes.txt" without a slash searches "./" for "notes.txt", and "/home/me/" gets "*.*".
  folder = slash < 0 ? QByteArray("./") : searchFile.left(slash + 1);
  mask = QFile::decodeName(searchFile.mid(slash + 1));
  if (mask.isEmpty())
    mask = QStringLiteral("*.*");
}

int TFileSearch::RunningCount() { return g_runningWalks; }

bool TFileSearch::Execute() {
  if (m_running)
    return false;
  m_running = true;
  ++g_runningWalks;
  // A Stop left set by an earlier walk would otherwise end this one at once.
  m_walker.Stop = false;
  QByteArray folder;
  QString mask;
  SplitSearchFile(SearchFile, folder, mask);
  // Both spellings of every name skip the per-entry MatchesMask call.
  const bool everyName = mask == QLatin1String("*.*") || mask == QLatin1String("*");
  QElapsedTimer pumpClock;
  pumpClock.start();
  m_walker.Order = TDirWalker::EntriesFirst;
  m_walker.Recursive = RecurseSubFolders;
  m_walker.SameDevice = SameDevice;
  m_walker.OnEnterFolder = [this](const QByteArray &path, const TFindRecord &self) {
    if (OnChangeFolder)
      OnChangeFolder(path, self);
    return true;
  };
  m_walker.OnEntry = [&](const QByteArray &path, const TFindRecord &entry) {
    if (OnFileFind && (everyName || settings::MatchesMask(QFile::decodeName(entry.name), mask)))
      OnFileFind(path, entry);
  };
  m_walker.OnIdle = [&] {
    if (PumpIntervalMs > 0 && pumpClock.elapsed() >= PumpIntervalMs) {
      QCoreApplication::processEvents();
      pumpClock.restart();
    }
  };
  m_walker.Walk(folder);
  // The callbacks capture this call's locals by reference, so they are cleared before those locals
  // go out of scope.
  m_walker.OnIdle = nullptr;
  m_walker.OnEntry = nullptr;
  m_walker.OnEnterFolder = nullptr;
  m_running = false;
  --g_runningWalks;
  if (OnFinish)
    OnFinish();
  return true;
}

} // namespace tarnwick::tools
