#pragma once
// A writer of the older ".encr" layout, for tests only: the program reads that layout but
// never writes it.

#include "tools/encrypt/core/LegacyEncr.h"

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

namespace tarnwick::encrypt::test {

inline void PutI32(QByteArray &out, qint32 v) {
  char b[4];
  qToLittleEndian<qint32>(v, b);
  out.append(b, 4);
}

// The backup container holding one file; blocks that do not deflate within 16384 bytes are
// stored.
inline QByteArray LegacyContainer(const QByteArray &name, quint32 dos, const QByteArray &data, int level = 1,
                                  const QByteArray &tag = QByteArray("EC2\0", 4)) {
  QByteArray out;
  PutI32(out, 0); // title
  PutI32(out, qint32(data.size()));
  PutI32(out, 1);
  PutI32(out, qint32(name.size()));
  out += name;
  PutI32(out, qint32(dos));
  if (!data.isEmpty()) {
    out += tag;
    for (qsizetype at = 0; at < data.size(); at += kContainerBlock) {
      const QByteArray piece = data.mid(at, kContainerBlock);
      QByteArray packed(kContainerBlock, '\0');
      uLongf packedLen = kContainerBlock;
      if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedLen,
                    reinterpret_cast<const Bytef *>(piece.constData()), uLong(piece.size()), level) == Z_OK) {
        PutI32(out, qint32(packedLen));
        out.append(packed.constData(), qsizetype(packedLen));
      } else {
        PutI32(out, -qint32(piece.size()));
        out += piece;
      }
    }
    PutI32(out, 0);
  }
  PutI32(out, 0);
  return out;
}

inline QByteArray LegacyFile(const QByteArray &payload, bool compressed, const QString &password,
                             const TLegacyConstants &c = {}) {
  QByteArray body = LegacyPasswordField(password, c) + payload;
  TLegacyCipher(c).Encipher(body.data(), body.size());
  return QByteArray(1, compressed ? '\1' : '\0') + body;
}

} // namespace tarnwick::encrypt::test
