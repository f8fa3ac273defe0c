#pragma once
// Text search for the find/replace dialog: next and previous match, Replace All in one pass,
// and the remembered position of the last match.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace tarnwick::find {

struct TSearchOptions {
  bool matchCase = false;
  bool wholeWord = false; // letters, digits and '_' may not touch the match on either side
};

// The first match starting at or after `from`, or -1.
qsizetype FindNextMatch(QStringView text, QStringView pattern, qsizetype from, const TSearchOptions &options);
// The last match starting at or before `from`, or -1.
qsizetype FindPreviousMatch(QStringView text, QStringView pattern, qsizetype from, const TSearchOptions &options);

struct TReplaceAllResult {
  QString text;                 // the whole new text
  QList<qsizetype> positions;   // where each replacement starts in the new text
};
// Replaces every match starting at or after `from`. The search resumes after each
// replacement, so a replacement holding the pattern is never searched again.
TReplaceAllResult ReplaceAllMatches(QStringView text, QStringView pattern, QStringView replacement, qsizetype from,
                                    const TSearchOptions &options);

struct TReplaceAllBytesResult {
  QByteArray data;
  QList<qsizetype> positions; // where each replacement starts in the new data
};
// Case-sensitive Replace All over bytes (UTF-8 text: byte matches are character matches).
TReplaceAllBytesResult ReplaceAllBytes(QByteArrayView data, QByteArrayView pattern, QByteArrayView replacement,
                                       qsizetype from);

// The first occurrence of `pattern` in `data` at or after `from`, or -1; `ignoreCase` folds
// ASCII letters only.
qint64 FindBytes(QByteArrayView data, QByteArrayView pattern, qint64 from, bool ignoreCase);

// Bytes the UTF-8 form of `text` takes (editors that count in bytes).
qsizetype Utf8Length(QStringView text);
// UTF-16 code units (QString positions) that valid UTF-8 `bytes` decode to.
qsizetype Utf16Length(QByteArrayView bytes);

// The last match of a search run. "None" is its own state, so a match at 0 is remembered as 0
// and the next search starts at 1.
class TLastFound {
public:
  void Reset() { m_position = -1; m_next = 0; }
  bool IsFresh() const { return m_position < 0; }
  qint64 Position() const { return m_position; }
  // Where the next search starts: 0 after a reset, one past a found match, past the inserted
  // text after a replacement.
  qint64 NextStart() const { return m_next; }
  void Found(qint64 position) { m_position = position; m_next = position + 1; }
  void Replaced(qint64 position, qint64 replacementLength) { m_position = position; m_next = position + replacementLength; }

private:
  qint64 m_position = -1;
  qint64 m_next = 0;
};

} // namespace tarnwick::find
