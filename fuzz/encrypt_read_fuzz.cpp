// Readers of ".encr" files. The first byte picks what the rest is:
//   0: a whole file (version-2 header and chunks, or the older layout), read with a key
//      derived once at start-up (password "fuzz", salt 16 x 0x11, the default cost);
//   1: a version-2 plaintext (flags byte, then record and body), sealed with that key and
//      read back, so the record and zlib stream readers see arbitrary input;
//   2: an older-layout payload (flag byte, then payload) enciphered for password "pw".
#include "tools/encrypt/core/EncrFormat.h"
#include "tools/encrypt/core/LegacyEncr.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

using namespace tarnwick::encrypt;

namespace {

TSecretKey *gKey = nullptr;
TV2Header gHeader;

class TNullSink final : public TRestoreSink {
public:
  bool Begin(const QString &, qint64, bool) override { return true; }
  bool Write(const char *, qint64 size) override {
    m_total += size;
    return m_total < (64 << 20);
  }

private:
  qint64 m_total = 0;
};

void ReadFile(const QByteArray &bytes) {
  QBuffer in;
  in.setData(bytes);
  in.open(QIODevice::ReadOnly);
  TNullSink sink;
  const QByteArray head = in.peek(kHeaderSize);
  if (!HasMagic(head)) {
    ReadLegacy(in, QStringLiteral("pw"), TLegacyConstants{}, sink, {});
    return;
  }
  TV2Header header;
  if (head.size() < kHeaderSize)
    return;
  ParseHeader(head, header); // a rejected header is still read: the chunks must fail
  in.skip(kHeaderSize);
  ReadV2Body(in, header, head, *gKey, sink, {});
}

void SealAndRead(const QByteArray &plain) {
  if (plain.isEmpty())
    return;
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  TV2Header header = gHeader;
  header.Flags = quint8(plain[0]) & kFlagCompressed;
  TChunkWriter writer(out, *gKey, header);
  if (!writer.Start() || !writer.Append(plain.constData() + 1, plain.size() - 1) || !writer.Finish())
    return;
  out.close();
  ReadFile(out.data());
}

void EncipherAndRead(const QByteArray &payload) {
  if (payload.isEmpty())
    return;
  QByteArray body = LegacyPasswordField(QStringLiteral("pw"), {}) + payload.mid(1);
  TLegacyCipher(TLegacyConstants{}).Encipher(body.data(), body.size());
  ReadFile(payload.left(1) + body);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gHeader.Salt.fill(0x11);
  gKey = new TSecretKey;
  DeriveKey(QByteArrayLiteral("fuzz"), gHeader, *gKey);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1 << 20))
    return 0;
  const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
  switch (data[0] % 3) {
  case 0:
    ReadFile(rest);
    break;
  case 1:
    SealAndRead(rest);
    break;
  default:
    EncipherAndRead(rest);
    break;
  }
  return 0;
}
