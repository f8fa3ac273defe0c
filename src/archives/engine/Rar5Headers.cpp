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

// One RAR 5 block at `p`: CRC (4), header size, type and flags, then the extra and data
// sizes their flags announce; `fields` points past them. False when it does not fit.
struct TRar5Block {
  uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
  const uchar *fields = nullptr;    // the type's own fields
  const uchar *headerEnd = nullptr; // the data follows
};

bool ReadRar5Block(const uchar *p, const uchar *end, TRar5Block &b) {
  if (end - p <= 4)
    return false;
  const uchar *q = p + 4; // past the header CRC
  uint64_t headerSize = 0;
  if (!VInt(q, end, headerSize) || headerSize > uint64_t(end - q))
    return false;
  b = {};
  b.headerEnd = q + headerSize;
  if (!VInt(q, b.headerEnd, b.type) || !VInt(q, b.headerEnd, b.flags))
    return false;
  if ((b.flags & 0x01) && !VInt(q, b.headerEnd, b.extraSize))
    return false;
  if ((b.flags & 0x02) && !VInt(q, b.headerEnd, b.dataSize))
    return false;
  b.fields = q;
  return true;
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
  for (TRar5Block b; ReadRar5Block(p, end, b);) {
    if (b.type == 4) {
      result.HeadersEncrypted = true;
      break;
    }
    if (b.type == 5)
      break;
    if (b.type == 2 && b.extraSize <= uint64_t(b.headerEnd - b.fields) &&
        HasCryptRecord(b.headerEnd - b.extraSize, b.headerEnd)) {
      const QString name = FileName(b.fields, b.headerEnd - b.extraSize);
      if (!name.isEmpty())
        result.Names.insert(name);
    }
    p = b.headerEnd;
    if (!Skip(p, end, b.dataSize))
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

namespace tarnwick::archives {

namespace {

uint32_t Le32(const uchar *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// RAR 4 file headers (type 0x74): after the 7 base bytes come the packed and unpacked sizes
// (4 + 4, with 4 + 4 high bytes when flag 0x100 is set) and the name at offset 32 (or 40).
QList<TRarHeaderSizes> Rar4Sizes(const uchar *data, int64_t size, int64_t at) {
  QList<TRarHeaderSizes> out;
  for (int64_t p = at; p + 7 <= size;) {
    const int type = data[p + 2];
    const uint16_t flags = uint16_t(data[p + 3] | (data[p + 4] << 8));
    const uint16_t headSize = uint16_t(data[p + 5] | (data[p + 6] << 8));
    if (headSize < 7 || p + headSize > size)
      break;
    if (type == 0x73 && (flags & 0x0080)) // the headers are encrypted
      return {};
    if (type == 0x7B)
      break;
    uint64_t addSize = 0;
    if (type == 0x74 && headSize >= 32) {
      const bool large = flags & 0x0100;
      const int nameAt = large ? 40 : 32;
      const uint16_t nameSize = uint16_t(data[p + 26] | (data[p + 27] << 8));
      if (nameAt > headSize || nameSize > headSize - nameAt)
        break;
      uint64_t packed = Le32(data + p + 7), unpacked = Le32(data + p + 11);
      if (large) {
        packed |= uint64_t(Le32(data + p + 32)) << 32;
        unpacked |= uint64_t(Le32(data + p + 36)) << 32;
      }
      QByteArray name(reinterpret_cast<const char *>(data + p + nameAt), nameSize);
      TRarHeaderSizes e;
      if (const qsizetype nul = name.indexOf('\0'); nul >= 0) {
        e.NameReliable = false;
        name.truncate(nul);
      }
      e.Name = ((flags & 0x0200) ? QString::fromUtf8(name) : QString::fromLatin1(name)).replace(QLatin1Char('\\'), QLatin1Char('/'));
      e.Packed = int64_t(std::min<uint64_t>(packed, uint64_t(INT64_MAX)));
      e.Unpacked = int64_t(std::min<uint64_t>(unpacked, uint64_t(INT64_MAX)));
      e.ContinuedFromPrevious = flags & 0x0001;
      out << e;
      addSize = packed;
    } else if ((flags & 0x8000) && headSize >= 11) {
      addSize = Le32(data + p + 7);
    }
    if (addSize > uint64_t(size - p - headSize))
      break;
    p += headSize + int64_t(addSize);
  }
  return out;
}

// RAR 5 file headers (type 2): the data size of the block is the packed size; the fields
// give the unpacked size (unknown with file flag 0x08) and the name.
QList<TRarHeaderSizes> Rar5Sizes(const uchar *data, int64_t size, int64_t at) {
  QList<TRarHeaderSizes> out;
  const uchar *end = data + size;
  const uchar *p = data + at;
  for (TRar5Block b; ReadRar5Block(p, end, b);) {
    if (b.type == 4)
      return {};
    if (b.type == 5)
      break;
    if (b.type == 2 && b.extraSize <= uint64_t(b.headerEnd - b.fields)) {
      const uchar *f = b.fields;
      const uchar *fieldsEnd = b.headerEnd - b.extraSize;
      uint64_t fileFlags = 0, unpacked = 0;
      if (VInt(f, fieldsEnd, fileFlags) && VInt(f, fieldsEnd, unpacked)) {
        TRarHeaderSizes e;
        e.Name = FileName(b.fields, fieldsEnd);
        e.Packed = int64_t(std::min<uint64_t>(b.dataSize, uint64_t(INT64_MAX)));
        e.UnpackedKnown = !(fileFlags & 0x08);
        e.Unpacked = e.UnpackedKnown ? int64_t(std::min<uint64_t>(unpacked, uint64_t(INT64_MAX))) : 0;
        e.ContinuedFromPrevious = b.flags & 0x08;
        if (!e.Name.isEmpty())
          out << e;
      }
    }
    p = b.headerEnd;
    if (!Skip(p, end, b.dataSize))
      break;
  }
  return out;
}

} // namespace

QList<TRarHeaderSizes> ReadRarHeaderSizes(const uchar *data, int64_t size) {
  if (!data || size < 8)
    return {};
  const QByteArrayView head(reinterpret_cast<const char *>(data), std::min<int64_t>(size, 1 << 20));
  const qsizetype at = head.indexOf(QByteArrayView("Rar!\x1A\x07", 6));
  if (at < 0 || at + 8 > size)
    return {};
  if (data[at + 6] == 0x01 && data[at + 7] == 0x00)
    return Rar5Sizes(data, size, at + 8);
  return Rar4Sizes(data, size, at + 7);
}

} // namespace tarnwick::archives
