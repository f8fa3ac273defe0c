#include "archives/engine/Rar5Headers.h"

#include <QByteArrayView>
#include <algorithm>

namespace tarnwick::archives {

namespace {

// Reads little-endian 7-bit groups; false past `end` or beyond ten bytes.
bool VInt(const uchar *&p, const uchar *end, uint64_t &value) {
  value = 0;
  for (int shift = 0; shift < 70 && p < end; shift += 7) {
    const uchar b = *p++;
    value |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80))
      return true;
  }
  return false;
}

bool Skip(const uchar *&p, const uchar *end, uint64_t n) {
  if (n > uint64_t(end - p))
    return false;
  p += n;
  return true;
}

// Whether the extra area [p, end) holds an encryption record.
bool HasCryptRecord(const uchar *p, const uchar *end) {
  while (p < end) {
    uint64_t size = 0, type = 0;
    if (!VInt(p, end, size) || size > uint64_t(end - p))
      return false;
    const uchar *next = p + size;
    if (VInt(p, next, type) && type == 0x01)
      return true;
    p = next;
  }
  return false;
}

// The name of a file header whose fields start at `p`; empty when malformed.
QString FileName(const uchar *p, const uchar *end) {
  uint64_t fileFlags = 0, v = 0, nameLen = 0;
  if (!VInt(p, end, fileFlags) || !VInt(p, end, v) || !VInt(p, end, v))
    return {};
  if (((fileFlags & 0x02) && !Skip(p, end, 4)) || ((fileFlags & 0x04) && !Skip(p, end, 4)))
    return {};
  if (!VInt(p, end, v) || !VInt(p, end, v) || !VInt(p, end, nameLen) || nameLen > uint64_t(end - p))
    return {};
  return QString::fromUtf8(reinterpret_cast<const char *>(p), qsizetype(nameLen));
}

} // namespace

TRar5Encryption ReadRar5Encryption(const uchar *data, int64_t size) {
  TRar5Encryption result;
  if (!data || size <= 0)
    return result;
  static const char kSig[] = "Rar!\x1A\x07\x01\x00";
  const QByteArrayView head(reinterpret_cast<const char *>(data), std::min<int64_t>(size, 1 << 20));
  const qsizetype at = head.indexOf(QByteArrayView(kSig, 8));
  if (at < 0)
    return result;
  const uchar *end = data + size;
  const uchar *p = data + at + 8;
  while (end - p > 4) {
    const uchar *q = p + 4;  // past the header CRC
    uint64_t headerSize = 0, type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!VInt(q, end, headerSize) || headerSize > uint64_t(end - q))
      break;
    const uchar *headerEnd = q + headerSize;
    if (!VInt(q, headerEnd, type) || !VInt(q, headerEnd, flags))
      break;
    if ((flags & 0x01) && !VInt(q, headerEnd, extraSize))
      break;
    if ((flags & 0x02) && !VInt(q, headerEnd, dataSize))
      break;
    if (type == 4) {
      result.HeadersEncrypted = true;
      break;
    }
    if (type == 5)
      break;
    if (type == 2 && extraSize <= uint64_t(headerEnd - q) &&
        HasCryptRecord(headerEnd - extraSize, headerEnd)) {
      const QString name = FileName(q, headerEnd - extraSize);
      if (!name.isEmpty())
        result.Names.insert(name);
    }
    p = headerEnd;
    if (!Skip(p, end, dataSize))
      break;
  }
  return result;
}

namespace {

// RAR 4: blocks of CRC (2), type (1), flags (2), size (2) and, with flag 0x8000, 4 more
// bytes of data size; the end block (0x7B) has flag 1 when a volume follows.
std::optional<bool> Rar4Continues(const uchar *data, int64_t size, int64_t at) {
  for (int64_t p = at; p + 7 <= size;) {
    const int type = data[p + 2];
    const uint16_t flags = uint16_t(data[p + 3] | (data[p + 4] << 8));
    const uint16_t headSize = uint16_t(data[p + 5] | (data[p + 6] << 8));
    if (headSize < 7)
      return std::nullopt;
    int64_t next = p + headSize;
    if ((flags & 0x8000) && p + 11 <= size)
      next += int64_t(uint32_t(data[p + 7]) | uint32_t(data[p + 8]) << 8 | uint32_t(data[p + 9]) << 16 |
                      uint32_t(data[p + 10]) << 24);
    if (type == 0x7B)
      return (flags & 0x0001) != 0;
    p = next;
  }
  return std::nullopt;
}

// RAR 5: the end of archive header (type 5) has flag 1 when a volume follows.
std::optional<bool> Rar5Continues(const uchar *data, int64_t size, int64_t at) {
  const uchar *end = data + size;
  for (const uchar *p = data + at; end - p > 4;) {
    const uchar *q = p + 4;
    uint64_t headerSize = 0, type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!VInt(q, end, headerSize) || headerSize > uint64_t(end - q))
      return std::nullopt;
    const uchar *headerEnd = q + headerSize;
    if (!VInt(q, headerEnd, type) || !VInt(q, headerEnd, flags))
      return std::nullopt;
    if ((flags & 0x01) && !VInt(q, headerEnd, extraSize))
      return std::nullopt;
    if ((flags & 0x02) && !VInt(q, headerEnd, dataSize))
      return std::nullopt;
    if (type == 4) // encrypted headers
      return std::nullopt;
    if (type == 5) {
      uint64_t endFlags = 0;
      return VInt(q, headerEnd, endFlags) && (endFlags & 0x01);
    }
    p = headerEnd;
    if (!Skip(p, end, dataSize))
      return std::nullopt;
  }
  return std::nullopt;
}

} // namespace

std::optional<bool> RarVolumeContinues(const uchar *data, int64_t size) {
  if (!data || size < 8)
    return std::nullopt;
  const QByteArrayView head(reinterpret_cast<const char *>(data), std::min<int64_t>(size, 1 << 20));
  const qsizetype at = head.indexOf(QByteArrayView("Rar!\x1A\x07", 6));
  if (at < 0 || at + 8 > size)
    return std::nullopt;
  if (data[at + 6] == 0x01 && data[at + 7] == 0x00)
    return Rar5Continues(data, size, at + 8);
  return Rar4Continues(data, size, at + 7);
}

} // namespace tarnwick::archives
