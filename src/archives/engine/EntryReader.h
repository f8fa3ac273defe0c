#pragma once
// One reading interface over every backend (libarchive, libmspack, liblhasa, UU/XX).

#include "archives/engine/ArcTypes.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarnwick::archives {

struct TReadEntry : TArcEntry {
  enum class Kind { File, Dir, Symlink, Hardlink, Other };
  Kind EntryKind = Kind::File;
  QString LinkTarget;
  unsigned Mode = 0644;
  bool SizeKnown = true;
  QString ListedName; // the name the lister shows, where it differs from FileName
};

class TDataSink {
public:
  virtual ~TDataSink() = default;
  // False stops the decompression (write failure or a limit reached).
  virtual bool Write(const char *data, size_t size) = 0;
  // A run of `size` zero bytes (a hole of a sparse entry); by default the zeros are written.
  virtual bool Hole(int64_t size) {
    static const char zeros[65536] = {};
    for (; size > 0; size -= int64_t(sizeof zeros))
      if (!Write(zeros, size_t(std::min<int64_t>(size, sizeof zeros))))
        return false;
    return true;
  }
};

class TEntryReader {
public:
  virtual ~TEntryReader() = default;
  enum class Step { Entry, End, Error };
  virtual Step Next(TReadEntry &entry) = 0;
  // Decompresses the current entry into `sink`: 0 when whole and correct, else an engine code.
  virtual int ReadData(TDataSink &sink) = 0;
  // Bytes of the archive read so far; -1 when the backend does not tell.
  virtual int64_t ConsumedBytes() const { return -1; }
  // The code and detail of the last Error step.
  int ErrorCode = 0;
  QString ErrorDetail;
  // Asked for a password: fills it and returns true, or returns false to give up.
  std::function<bool(const QString &entry, QString &password)> AskPassword;
};

// Asked for each further volume of a set: may change `volumeName`; false cancels.
using TVolumeFn = std::function<bool(QString &volumeName, const QString &volumeId, bool exists)>;

// A reader for `path` of type `type`; nullptr with `errorCode` set when none can be opened.
std::unique_ptr<TEntryReader> OpenEntryReader(const QString &path, TArcType type, int &errorCode,
                                              const TVolumeFn &askVolume = {});

} // namespace tarnwick::archives
