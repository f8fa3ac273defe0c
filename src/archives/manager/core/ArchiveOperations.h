#pragma once
// Decisions and file work behind the archive manager's commands.

#include "archives/engine/ArcTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace tarnwick::archives {

class TUnBase;

// Whether a Delete removes the archive file itself: "Entire Archive", or "Selected Files"
// with every row selected while the rows are all the archive's entries and the filter is "*.*".
bool DeleteMeansWholeArchive(bool entireArchive, int selectedRows, int listedRows, int archiveEntries,
                             const QStringList &fileSpec);

// The extractor for `type`; nullptr when the type cannot be extracted.
std::unique_ptr<TUnBase> MakeExtractor(TArcType type);

// Writes the preview/view file of an entry into the private `tempDir`: only the last name
// component is used, "", "." and ".." are refused, an existing file is replaced, the file is
// created exclusively without following links, mode 0600. Empty path on failure.
QString WriteEntryTempFile(const QString &tempDir, const QString &entryName, const QByteArray &data);

// Decompresses one entry (stored path) into memory with `extractor` (overwriting, no stored
// folders, at most `limit` bytes) and writes its temp file; empty path when the entry is
// empty or fails.
QString ExtractEntryToTempFile(TUnBase &extractor, const QString &archive, const QString &storedPath,
                               const QString &tempDir, int64_t limit);

// Decodes a UU/XX file into a fresh private folder under `tempDir` (names reduced to their
// last component); the decoded archive's path or "".
QString DecodeUueToTemp(const QString &uuePath, const QString &tempDir);

} // namespace tarnwick::archives
