#pragma once
// ACE archives (1.0 and 2.0, solid or not, one volume of a set at a time): the header walk
// and the entries' decoding.

#include "archives/engine/EntryReader.h"

namespace tarnwick::archives {

// A reader for the ACE archive `path`; nullptr with `errorCode` set when it cannot be opened.
std::unique_ptr<TEntryReader> OpenAceReader(const QString &path, int &errorCode);
// The same on bytes held by the caller for the reader's lifetime (fuzzing, tests).
std::unique_ptr<TEntryReader> OpenAceReaderOnBytes(const uchar *data, int64_t size, int &errorCode);

} // namespace tarnwick::archives
