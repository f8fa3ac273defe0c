// Find and Replace All over any text, pattern and replacement: every search ends, and the
// replacements found are the matches Find Next walks through.
#include "previews/find/core/TextSearch.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace tarnwick::find;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  // First byte: options; then "pattern\nreplacement\ntext".
  const TSearchOptions options{(data[0] & 1) != 0, (data[0] & 2) != 0};
  const QString all = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
  // At least two newlines are needed, to separate the pattern, the replacement and the text.
  const QStringList parts = all.split(QLatin1Char('\n'));
  if (parts.size() < 3)
    return 0;
  const QString pattern = parts[0], replacement = parts[1];
  // The text is everything after the second newline, newlines included: for "ab\nx\nc\nd" it
  // starts at 2 + 1 + 2 = 5, which gives "c\nd".
  const QString text = all.mid(pattern.size() + replacement.size() + 2);
  QList<qsizetype> walked;
  // Find Next resumes after the whole match, so walked holds non-overlapping starts.
  for (qsizetype at = FindNextMatch(text, pattern, 0, options); at >= 0;
       at = FindNextMatch(text, pattern, at + pattern.size(), options))
    walked << at;
  const TReplaceAllResult r = ReplaceAllMatches(text, pattern, replacement, 0, options);
  if (r.positions.size() != walked.size())
    std::abort();
  for (qsizetype i = 0; i < walked.size(); ++i)
    if (r.positions[i] != walked[i] + i * (replacement.size() - pattern.size()))
      std::abort();
  // The byte-level replace is compared only for case-sensitive searches without whole-word
  // matching.
  if (options.matchCase && !options.wholeWord &&
      ReplaceAllBytes(text.toUtf8(), pattern.toUtf8(), replacement.toUtf8(), 0).data != r.text.toUtf8())
    std::abort();
  // Searching backwards from the end must not stop before the last forward match.
  if (!walked.isEmpty() && FindPreviousMatch(text, pattern, text.size(), options) < walked.last())
    std::abort();
  return 0;
}
