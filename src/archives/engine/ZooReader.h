#pragma once
// ZOO archives: the directory chain and the entry decoders (stored, LZW, -lh5-).

#include "archives/engine/EntryReader.h"

#include <cstddef>

namespace tarnwick::archives {

// A reader for the ZOO archive `path`; nullptr with `errorCode` set when it cannot be opened.
std::unique_ptr<TEntryReader> OpenZooReader(const QString &path, int &errorCode);
// The same on bytes held by the caller for the reader's lifetime (fuzzing, tests).
std::unique_ptr<TEntryReader> OpenZooReaderOnBytes(const uchar *data, int64_t size, int &errorCode);

} // namespace tarnwick::archives
