#pragma once
// A walk over RAR5 block headers telling which entries are encrypted (libarchive does not).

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

// Whether the RAR volume (RAR 4 or 5) in `data` says another volume follows it; nullopt
// when its headers do not tell (no end block).
std::optional<bool> RarVolumeContinues(const uchar *data, int64_t size);

} // namespace tarnwick::archives
