#pragma once
// Archive type recognition from a file's bytes and name.

#include "archives/engine/ArcTypes.h"

#include <QString>

namespace tarnwick::archives {

// The type of the file at `path` (atNA for an empty path, atFileOpenErr when unreadable
// or shorter than 20 bytes and no compressed stream).
TArcType RecogniseFile(const QString &path);
// The same decision on bytes already read: `data` is the whole file.
TArcType RecogniseBytes(const uchar *data, int64_t size, const QString &name);
// Where the archive inside a self-extractor starts (the offsets the recognition probes);
// 0 for a file that is not a self-extractor or whose archive is found by other means.
int64_t EmbeddedArchiveOffset(const uchar *data, int64_t size);
// Whether `data` starts with a tar header whose checksum holds (a GNU volume label may lack
// its own).
bool LooksLikeTar(const uchar *data, int64_t size);

} // namespace tarnwick::archives
