#pragma once
// The older ".encr" layout, read only: a compression flag byte, a 20-byte password field and
// the payload, both enciphered by a 16-bit autokey stream whose key never depends on the
// password (obfuscation, not encryption). A payload with flag 1 is a backup container:
//
//   i32 title length, title, i32 total size, i32 file count, then records
//   (i32 name length > 0, name, i32 DOS date (high word) and time (low word),
//   data section when the file is not empty), and i32 0 at the end.
//   Data section: "EC2\0", blocks of i32 n and n bytes (n > 0: one zlib stream inflating to
//   at most 16384 bytes; n < 0: -n stored bytes), i32 0 at the end.
// Integers are little-endian.

#include "tools/encrypt/core/EncrFormat.h"

#include <QByteArray>
#include <QDateTime>

class QIODevice;

namespace tarnwick::encrypt {

constexpr int kLegacyFieldSize = 20;
constexpr int kLegacyHeaderSize = 1 + kLegacyFieldSize;
constexpr int kContainerBlock = 16384;

// The constants of the old cipher; settings under "Encrypt" (Seed, Multiplier, Addend, Fill)
// override the defaults.
struct TLegacyConstants {
  quint16 Seed = 55665;
  quint16 Multiplier = 52845;
  quint16 Addend = 22719;
  quint8 Fill = 0;
};
TLegacyConstants LoadLegacyConstants();

class TLegacyCipher {
public:
  explicit TLegacyCipher(const TLegacyConstants &c) : m_c(c), m_key(c.Seed) {}
  void Encipher(char *data, qint64 size);
  void Decipher(char *data, qint64 size);

private:
  TLegacyConstants m_c;
  quint16 m_key;
};

// The password field before enciphering (Latin-1, at most 20 characters, then the fill).
QByteArray LegacyPasswordField(const QString &password, const TLegacyConstants &c);
// ASCII letter case is ignored.
bool LegacyFieldMatches(const QByteArray &deciphered, const QByteArray &field);

// DOS date (high word) and time (low word) in local time, 2-second resolution.
QDateTime FromDosDateTime(quint32 dos);
quint32 ToDosDateTime(const QDateTime &time);

// Reads an old-layout file (from its first byte) into `sink`. A compressed payload restores
// the one file of its container (Begin gets the stored name and date); a plain payload calls
// Begin with no name.
TReadStatus ReadLegacy(QIODevice &in, const QString &password, const TLegacyConstants &constants,
                       TRestoreSink &sink, const TProgress &progress);

} // namespace tarnwick::encrypt
