#pragma once
// A walk over RAR5 block headers telling which entries are encrypted (libarchive does not).

#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

namespace tarnwick::archives {

struct TRar5Encryption {
  bool HeadersEncrypted = false;  // the whole archive, names included
  QSet<QString> Names;            // entries whose data is encrypted
};

// Reads the headers of the RAR5 archive in `data` (its signature within the first MiB).
TRar5Encryption ReadRar5Encryption(const uchar *data, int64_t size);

// The sizes one file header of a RAR volume states.
struct TRarHeaderSizes {
  QString Name;                 // "/" separated
  int64_t Packed = 0;           // data bytes of the entry in this volume
  int64_t Unpacked = 0;
  bool UnpackedKnown = true;
  bool ContinuedFromPrevious = false;
  bool NameReliable = true;     // false for RAR 4 names with an encoded Unicode part
};

// The file headers of the RAR volume (RAR 4 or 5) in `data` in their order; empty when the
// headers are encrypted or none are found.
QList<TRarHeaderSizes> ReadRarHeaderSizes(const uchar *data, int64_t size);

// Whether the RAR volume (RAR 4 or 5) in `data` says another volume follows it; nullopt
// when its headers do not tell (no end block).
std::optional<bool> RarVolumeContinues(const uchar *data, int64_t size);

} // namespace tarnwick::archives
