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

} // namespace tarnwick::archives
