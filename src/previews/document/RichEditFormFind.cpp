// The document window as the find dialog's target: searches run over the editor's text;
// Replace All builds the new text in one pass and applies it as one edit.

#include "previews/document/RichEditForm.h"

#include "previews/document/ScintillaInclude.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace tarnwick::document {

using find::TSearchOptions;

// Maps a UTF-16 index in the cached text to a UTF-8 byte offset by measuring the prefix. For "éx",
// position 1 gives byte 2. The cost grows with the position, and the result holds only while
// CachedText() matches the editor.
qint64 TRichEditForm_M::BytePosition(qint64 charPosition) {
  return find::Utf8Length(QStringView(CachedText()).left(charPosition));
}

qint64 TRichEditForm_M::CharPosition(qint64 bytePosition) const {
  // Inverse of BytePosition, read straight from Scintilla's buffer. It uses m_plain without a
  // check, so it serves the plain editor only. Byte 2 of "éx" gives character 1.
  const char *bytes = reinterpret_cast<const char *>(m_plain->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  return find::Utf16Length(QByteArrayView(bytes, bytePosition));
}

// `start` and `length` are in UTF-16 units. The rich editor takes them directly. For the plain
// editor, the end is found by measuring the selected slice in UTF-8 and adding that to the
// converted start.
void TRichEditForm_M::SelectRange(qint64 start, qint64 length) {
  if (m_rich) {
    QTextCursor c(m_rich->document());
    c.setPosition(int(start));
    c.setPosition(int(start + length), QTextCursor::KeepAnchor);
    m_rich->setTextCursor(c);
    m_rich->ensureCursorVisible();
  } else if (m_plain) {
    const long from = long(BytePosition(start));
    const long to = from + long(find::Utf8Length(QStringView(CachedText()).mid(start, length)));
    m_plain->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, to);
    m_plain->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
  }
}

qint64 TRichEditForm_M::FindAndSelect(const QString &pattern, const TSearchOptions &options, qint64 start) {
  const QString &text = CachedText();
  const qint64 at = find::FindNextMatch(text, pattern, start, options);
  // The selection is pattern.size() long, so it covers the match only when the match is as long as
  // the pattern.
  if (at >= 0)
    SelectRange(at, pattern.size());
  return at;
}

// Replaces the current selection and reselects the inserted text. Returns its length in UTF-16
// units, or 0 for a view-only document.
qint64 TRichEditForm_M::ReplaceSelection(const QString &replacement) {
  if (m_viewOnly)
    return 0;
  qint64 start = 0;
  if (m_rich) {
    QTextCursor c = m_rich->textCursor();
    start = c.selectionStart();
    c.insertText(replacement);
    m_rich->setTextCursor(c);
  } else if (m_plain) {
    const long from = long(m_plain->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
    start = CharPosition(from);
    m_plain->replaceSelectedText(replacement);
  }
  // This must happen before SelectRange, whose plain branch converts positions through
  // CachedText(); a stale cache would give wrong byte offsets.
  m_cacheValid = false;
  SelectRange(start, replacement.size());
  return replacement.size();
}

int TRichEditForm_M::ReplaceAllFrom(const QString &pattern, const QString &replacement, const TSearchOptions &options,
                                    qint64 start) {
  if (m_viewOnly)
    return 0;
  // A case-sensitive search without whole-word matching in the plain editor runs over the editor's
  // bytes and never builds a QString copy.
  if (m_plain && options.matchCase && !options.wholeWord)
    return ReplaceAllPlainBytes(pattern, replacement, start);
  const QString &text = CachedText();
  const find::TReplaceAllResult result = find::ReplaceAllMatches(text, pattern, replacement, start, options);
  const int count = int(result.positions.size());
  if (count == 0)
    return 0;
  if (m_rich) {
    // Replaced from the end, inside one edit block, so the formats around each hit stay.
    QTextCursor c(m_rich->document());
    c.beginEditBlock();
    const qint64 growth = replacement.size() - pattern.size();
    for (int i = count - 1; i >= 0; --i) {
      // result.positions are offsets in the new text. Each earlier hit shifted this one by
      // `growth`, so subtracting growth * i gives the offset in the unchanged text. For "ab" to
      // "xyz" (growth 1), hits at 0 and 5 become 0 and 6, and for i = 1, 6 - 1 = 5. Working from
      // the end keeps earlier offsets valid.
      const qint64 at = result.positions[i] - growth * i;
      c.setPosition(int(at));
      c.setPosition(int(at + pattern.size()), QTextCursor::KeepAnchor);
      c.insertText(replacement);
    }
    c.endEditBlock();
  } else {
    // Nothing before the first hit changes, so its offset is the same in the old and new text.
    // BytePosition on the old cache therefore finds where the new tail starts.
    const qint64 first = result.positions.first();
    ReplacePlainTail(BytePosition(first), QStringView(result.text).mid(first).toUtf8());
  }
  // Set after the plain branch, whose TextChanged cleared the cache. This way SelectRange converts
  // positions against the new text without reading the editor again.
  m_cache = result.text;
  m_cacheValid = true;
  const qint64 last = result.positions.last();
  SelectRange(last, replacement.size());
  return count;
}

// The editor holds UTF-8: a case-sensitive search runs over its bytes, without decoding.
int TRichEditForm_M::ReplaceAllPlainBytes(const QString &pattern, const QString &replacement, qint64 start) {
  // The start is converted to bytes only when nonzero, so a search from the top needs no cached
  // text.
  const long length = long(m_plain->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
  const char *bytes = reinterpret_cast<const char *>(m_plain->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  const QByteArray replacementBytes = replacement.toUtf8();
  const find::TReplaceAllBytesResult result = find::ReplaceAllBytes(
      QByteArrayView(bytes, length), pattern.toUtf8(), replacementBytes, start == 0 ? 0 : BytePosition(start));
  if (result.positions.isEmpty())
    return 0;
  // Each hit is replaced in place, front to back: a hit's position in the new data is its
  // position in the editor once the hits before it are replaced. One undo step, no
  // notification per hit, and Scintilla never re-inserts the whole tail.
  const QByteArray patternBytes = pattern.toUtf8();
  // With the modification event mask at zero, Scintilla sends no notification per hit. The mask is
  // restored afterwards, and TextChanged is called once by hand to refresh the cache flag, status
  // and actions.
  const long mask = long(m_plain->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK));
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
  m_plain->beginUndoAction();
  for (const qsizetype at : result.positions) {
    m_plain->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, long(at), long(at + patternBytes.size()));
    m_plain->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, replacementBytes.size(), replacementBytes.constData());
  }
  m_plain->endUndoAction();
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, mask);
  m_cacheValid = false;
  TextChanged();
  const long last = long(result.positions.last());
  // Positions here are already byte offsets, so the selection is set without conversion.
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETSEL, last, last + long(replacementBytes.size()));
  m_plain->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
  return int(result.positions.size());
}

// Replaces everything from `fromByte` to the end as one undo step, without a change
// notification per line.
void TRichEditForm_M::ReplacePlainTail(qint64 fromByte, const QByteArray &tail) {
  // The target runs from `fromByte` to the current end of the document, so everything after the
  // first hit is swapped for `tail` in one replacement.
  const long length = long(m_plain->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
  const long mask = long(m_plain->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK));
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
  m_plain->beginUndoAction();
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, long(fromByte), length);
  m_plain->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, tail.size(), tail.constData());
  m_plain->endUndoAction();
  m_plain->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, mask);
  m_cacheValid = false;
  TextChanged();
}

void TRichEditForm_M::MarkSelection(const QColor &color) {
  if (m_rich) {
    // New marks are appended to the existing extra selections, so earlier marks stay visible until
    // ClearMarks.
    QList<QTextEdit::ExtraSelection> marks = m_rich->extraSelections();
    QTextEdit::ExtraSelection mark;
    mark.cursor = m_rich->textCursor();
    mark.format.setForeground(color);
    marks << mark;
    m_rich->setExtraSelections(marks);
  } else if (m_plain) {
    const long from = long(m_plain->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
    const long to = long(m_plain->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
    // Indicator 8 is the same indicator that ClearMarks clears across the whole document.
    m_plain->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, 8UL, color);
    m_plain->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, 8UL);
    m_plain->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, from, to - from);
  }
}

void TRichEditForm_M::ClearMarks() {
  if (m_rich) {
    m_rich->setExtraSelections({});
  } else if (m_plain) {
    m_plain->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, 8UL);
    m_plain->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL,
                           long(m_plain->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)));
  }
}

} // namespace tarnwick::document
