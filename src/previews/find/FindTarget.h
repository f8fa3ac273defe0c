#pragma once
// What the find/replace dialog asks of the window it searches. Windows implement it; the
// dialog keeps the run's state (last match, counts, messages).

#include "previews/find/core/TextSearch.h"

#include <QColor>
#include <QString>

namespace tarnwick::find {

enum class TFindKind { Document, Word, Source, Html, Hex };

class TFindTarget {
public:
  virtual ~TFindTarget() = default;
  virtual TFindKind FindKind() const = 0;
  // Searches from `start` (characters; bytes in the hex window) to the end; a hit is selected
  // and shown. Returns the hit's position or -1.
  virtual qint64 FindAndSelect(const QString &pattern, const TSearchOptions &options, qint64 start) = 0;
  // Replaces the selected hit; returns the length of the inserted text.
  virtual qint64 ReplaceSelection(const QString &) { return 0; }
  // Replaces every hit from `start` to the end as one edit; returns the count.
  virtual int ReplaceAllFrom(const QString &, const QString &, const TSearchOptions &, qint64) { return 0; }
  // Marks the selected hit with `color` (Mark All) without changing the document.
  virtual void MarkSelection(const QColor &) {}
  virtual void ClearMarks() {}
  virtual bool FindModified() const { return false; }
  // The last FindAndSelect was cancelled by the user (nothing to report).
  virtual bool FindCancelled() const { return false; }
  // 1 while a hit was found in this target during the current run, else 0.
  int FindTag = 0;
};

} // namespace tarnwick::find
