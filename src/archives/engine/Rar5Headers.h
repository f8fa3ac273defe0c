#pragma once
// A walk over RAR5 block headers telling which entries are encrypted (libarchive does not).

#include <QSet>
#include <QString>
#include <cstdint>

namespace tarnwick::archives {

struct TRar5Encryption {
  bool HeadersEncrypted = false;  // the whole archive, names included
  QSet<QString> Names;            // entries whose data is encrypted
};

// Reads the headers of the RAR5 archive in `data` (its signature within the first MiB).
TRar5Encryption ReadRar5Encryption(const uchar *data, int64_t size);

} // namespace tarnwick::archives
