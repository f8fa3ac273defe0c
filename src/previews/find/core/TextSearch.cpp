/*
 * Implements the searches behind find and replace: forward and backward text matching with
 * optional case folding and whole-word checks, one-pass Replace All over strings and over bytes,
 * an ASCII-folding byte search, and length conversions between UTF-16 and UTF-8. Replace All
 * builds the new text in a single left-to-right copy, resumes each search after the span it
 * replaced, and records where each replacement landed in the result.
 */
#include "previews/find/core/TextSearch.h"

#include <cstring>

namespace tarnwick::find {

namespace {

// Combining marks count as word characters, so a mark right next to a match makes it fail the
// whole-word test just as a letter would.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark(); }

// Whole word means neither the character before `at` nor the one at `at + length` is a word
// character; the start and end of the text count as boundaries.
bool isWholeWord(QStringView text, qsizetype at, qsizetype length) {
  if (at > 0 && isWordChar(text[at - 1]))
    return false;
  const qsizetype end = at + length;
  return end >= text.size() || !isWordChar(text[end]);
}

Qt::CaseSensitivity sensitivity(const TSearchOptions &options) {
  return options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// glibc's memmem: one search setup per call, fast over long stretches without a hit.
qsizetype indexOfBytes(QByteArrayView data, QByteArrayView pattern, qsizetype from) {
  // Rejects any start where the pattern can no longer fit in the rest of the data.
  if (from > data.size() - pattern.size())
    return -1;
  const void *hit = memmem(data.data() + from, size_t(data.size() - from), pattern.data(), size_t(pattern.size()));
  return hit ? static_cast<const char *>(hit) - data.data() : -1;
}

uchar foldAscii(uchar c) { return c >= 'A' && c <= 'Z' ? uchar(c + 32) : c; }

} // namespace

qsizetype FindNextMatch(QStringView text, QStringView pattern, qsizetype from, const TSearchOptions &options) {
  if (pattern.isEmpty() || from < 0)
    return -1;
  for (qsizetype at = from; at <= text.size() - pattern.size(); ++at) {
    // indexOf jumps `at` to the next candidate; when the whole-word test rejects it, the loop's
    // ++at resumes one past that candidate, so overlapping candidates are still tried.
    at = text.indexOf(pattern, at, sensitivity(options));
    if (at < 0)
      return -1;
    if (!options.wholeWord || isWholeWord(text, at, pattern.size()))
      return at;
  }
  return -1;
}

qsizetype FindPreviousMatch(QStringView text, QStringView pattern, qsizetype from, const TSearchOptions &options) {
  if (pattern.isEmpty() || from < 0)
    return -1;
  // Starts no later than the last position where the pattern fits; after a rejected candidate,
  // --at makes lastIndexOf look strictly before it.
  for (qsizetype at = qMin(from, text.size() - pattern.size()); at >= 0; --at) {
    at = text.lastIndexOf(pattern, at, sensitivity(options));
    if (at < 0)
      return -1;
    if (!options.wholeWord || isWholeWord(text, at, pattern.size()))
      return at;
  }
  return -1;
}

TReplaceAllResult ReplaceAllMatches(QStringView text, QStringView pattern, QStringView replacement, qsizetype from,
                                    const TSearchOptions &options) {
  TReplaceAllResult result;
  result.text.reserve(text.size() + 16);
  qsizetype copied = 0;
  // Trace: text "aXbXc", pattern "X", replacement "YY", from 0 finds 1 and 3; the result grows
  // "a", "aYY", "aYYb", "aYYbYY", then the tail gives "aYYbYYc" with positions {1, 4}.
  for (qsizetype at = FindNextMatch(text, pattern, from, options); at >= 0;
       at = FindNextMatch(text, pattern, at + pattern.size(), options)) {
    result.text += text.mid(copied, at - copied);
    result.positions << result.text.size();
    result.text += replacement;
    copied = at + pattern.size();
  }
  // With no match the result is an unchanged copy with no positions.
  if (result.positions.isEmpty()) {
    result.text = text.toString();
    return result;
  }
  result.text += text.mid(copied);
  return result;
}

TReplaceAllBytesResult ReplaceAllBytes(QByteArrayView data, QByteArrayView pattern, QByteArrayView replacement,
                                       qsizetype from) {
  TReplaceAllBytesResult result;
  // An empty pattern or a start outside the data gives an unchanged copy; from == size is allowed
  // and simply finds nothing.
  if (pattern.isEmpty() || from < 0 || from > data.size()) {
    result.data = data.toByteArray();
    return result;
  }
  result.data.reserve(data.size() + 16);
  qsizetype copied = 0;
  for (qsizetype at = indexOfBytes(data, pattern, from); at >= 0; at = indexOfBytes(data, pattern, at + pattern.size())) {
    result.data.append(data.sliced(copied, at - copied));
    result.positions << result.data.size();
    result.data.append(replacement);
    copied = at + pattern.size();
  }
  result.data.append(data.sliced(copied));
  return result;
}

qint64 FindBytes(QByteArrayView data, QByteArrayView pattern, qint64 from, bool ignoreCase) {
  if (pattern.isEmpty() || from < 0 || from > data.size() - pattern.size())
    return -1;
  if (!ignoreCase)
    return indexOfBytes(data, pattern, from);
  // The case-insensitive path scans byte by byte, testing the folded first byte before the rest;
  // only A-Z are folded, so bytes of 0x80 and above must match exactly.
  const uchar first = foldAscii(uchar(pattern[0]));
  for (qint64 at = from; at <= data.size() - pattern.size(); ++at) {
    if (foldAscii(uchar(data[at])) != first)
      continue;
    qsizetype i = 1;
    while (i < pattern.size() && foldAscii(uchar(data[at + i])) == foldAscii(uchar(pattern[i])))
      ++i;
    if (i == pattern.size())
      return at;
  }
  return -1;
}

qsizetype Utf8Length(QStringView text) {
  qsizetype bytes = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // A surrogate counts 2, so a pair counts 4: "aé€😀" gives 1 + 2 + 3 + 4 = 10 bytes.
    bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;
  }
  return bytes;
}

qsizetype Utf16Length(QByteArrayView bytes) {
  qsizetype units = 0;
  for (char c : bytes) {
    const uchar b = uchar(c);
    // Counts only lead bytes, skipping 10xxxxxx continuation bytes; a lead of 0xF0 or more decodes
    // to a surrogate pair, so the 10 bytes of "aé€😀" give 1 + 1 + 1 + 2 = 5 units.
    if ((b & 0xC0) != 0x80)
      units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

} // namespace tarnwick::find
