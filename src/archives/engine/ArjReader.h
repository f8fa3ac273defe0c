#pragma once
// ARJ archives (and ARJ self-extractors, multi-volume sets): the header walk and the entry decoders.

#include "archives/engine/EntryReader.h"

namespace tarnwick::archives {

// A reader for the ARJ archive `path`; further volumes (.a01, .a02, ...) are asked through
// `askVolume`. nullptr with `errorCode` set when it cannot be opened.
std::unique_ptr<TEntryReader> OpenArjReader(const QString &path, int &errorCode, const TVolumeFn &askVolume = {});
// The same on bytes held by the caller for the reader's lifetime (one volume; fuzzing, tests).
std::unique_ptr<TEntryReader> OpenArjReaderOnBytes(const uchar *data, int64_t size, int &errorCode);

// The name of volume `index` (1 = .a01) of the set whose first volume is `first`.
QString ArjVolumeName(const QString &first, int index);

} // namespace tarnwick::archives
