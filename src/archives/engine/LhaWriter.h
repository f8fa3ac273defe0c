#pragma once
// Encoders of the LHA methods: the -lh5- stream (LZ77 over an 8 KB window, static Huffman blocks).

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>

namespace tarnwick::archives {

// The -lh5- stream of `size` bytes at `data`.
QByteArray Lh5Encode(const unsigned char *data, size_t size);

// One member of an existing LHA archive: its stored name and raw bytes (header and data).
struct TLhaMember {
  QString Name;
  int64_t Start = 0;
  int64_t Size = 0;
};
// The members of the LHA archive `data` (header levels 0 to 2); false when a header is damaged
// or of another level.
bool WalkLhaMembers(const unsigned char *data, int64_t size, QList<TLhaMember> &members);

} // namespace tarnwick::archives
