#pragma once
// ARC and PAK archives (and ARC self-extractors): the directory walk and the entry decoders.

#include "archives/engine/EntryReader.h"

namespace tarnwick::archives {

// A reader for the ARC or PAK archive `path`; nullptr with `errorCode` set when it cannot be opened.
std::unique_ptr<TEntryReader> OpenArcReader(const QString &path, TArcType type, int &errorCode);
// The same on bytes held by the caller for the reader's lifetime (fuzzing, tests).
std::unique_ptr<TEntryReader> OpenArcReaderOnBytes(const uchar *data, int64_t size, int &errorCode);

} // namespace tarnwick::archives
