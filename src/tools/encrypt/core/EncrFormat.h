#pragma once
// The ".encr" format this program writes (version 2), and the pieces its reader shares with
// the reader of the older layout (LegacyEncr.h).
//
// Layout, integers little-endian:
//
//   offset size
//        0    8  magic 89 'T' 'K' 'E' 'N' 'C' 0D 0A (an old-layout file starts with 0 or 1)
//        8    1  version = 2
//        9    1  flags: bit 0 = the body is one zlib stream (RFC 1950)
//       10    1  key derivation = 1 (Argon2id, libsodium crypto_pwhash_ALG_ARGON2ID13)
//       11    1  reserved, 0
//       12    4  Argon2id opslimit (written: 3)
//       16    4  Argon2id memlimit in KiB (written: 65536, 64 MiB)
//       20   16  salt (random for every file)
//       36   24  crypto_secretstream_xchacha20poly1305 header
//       60  ...  chunks
//
// Key: crypto_pwhash(32 bytes, password as UTF-8, salt, opslimit, memlimit * 1024,
// ALG_ARGON2ID13). Readers accept opslimit 2..16 and memlimit 64 MiB..1 GiB only.
//
// Chunks: the plaintext is cut into pieces of 65536 bytes; each is sealed with
// crypto_secretstream_xchacha20poly1305_push into 65536 + 17 bytes (the last piece, 1 to
// 65536 bytes, is shorter and tagged TAG_FINAL; every other piece has tag 0). The 60 header
// bytes are the associated data of the first chunk, so flags and cost are authenticated.
// Nothing may follow the final chunk.
//
// Plaintext: a record u8 1, i64 modification time (Unix seconds), u16 n, n bytes of the
// original base name (UTF-8); then the file's bytes, or one zlib stream of them.
// The password is never stored: a wrong one fails on the first chunk.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

class QIODevice;

namespace tarnwick::encrypt {

constexpr int kMagicSize = 8;
constexpr int kHeaderSize = 60;
constexpr int kSaltSize = 16;
constexpr int kStreamHeaderSize = 24;
constexpr int kKeySize = 32;
constexpr int kChunkPlain = 65536;
constexpr int kChunkOverhead = 17;
constexpr quint8 kVersion = 2;
constexpr quint8 kFlagCompressed = 1;
constexpr int kMaxStoredName = 4096;

struct TKdfCost {
  quint32 OpsLimit = 3;
  quint32 MemLimitKiB = 65536;
};
bool CostAccepted(const TKdfCost &cost);

struct TV2Header {
  quint8 Version = kVersion;
  quint8 Flags = 0;
  quint8 Kdf = 1;
  quint8 Reserved = 0;
  TKdfCost Cost;
  std::array<unsigned char, kSaltSize> Salt{};
  std::array<unsigned char, kStreamHeaderSize> StreamHeader{};
  bool Compressed() const { return Flags & kFlagCompressed; }
};

// True when `bytes` starts with the version-2 magic.
bool HasMagic(const QByteArray &bytes);
enum class THeaderCheck { Ok, Newer, Rejected };
// Parses the 60 header bytes (which start with the magic).
THeaderCheck ParseHeader(const QByteArray &bytes, TV2Header &header);
QByteArray HeaderBytes(const TV2Header &header);

// A 32-byte key, wiped when it goes.
class TSecretKey {
public:
  TSecretKey();
  ~TSecretKey();
  TSecretKey(const TSecretKey &) = delete;
  TSecretKey &operator=(const TSecretKey &) = delete;
  unsigned char *data() { return m_key.data(); }
  const unsigned char *data() const { return m_key.data(); }

private:
  std::array<unsigned char, kKeySize> m_key{};
};

// Argon2id; false when memory runs out or the cost is not accepted.
bool DeriveKey(const QByteArray &password, const TV2Header &header, TSecretKey &key);

// The metadata record that opens the plaintext.
struct TMetaRecord {
  qint64 ModifiedSecs = 0;
  QString Name;
};
QByteArray MetaRecordBytes(const TMetaRecord &meta);
// Parses the record at the start of `plain`; returns its length, or -1 when malformed.
int ParseMetaRecord(const QByteArray &plain, TMetaRecord &meta);

// Progress of a long operation: bytes done of total; false stops it.
using TProgress = std::function<bool(qint64 done, qint64 total)>;

// Where a reader puts what it restores. Begin receives the name stored in the file ("" when
// the file holds none) and its modification time (invalid when none); false skips the file.
class TRestoreSink {
public:
  virtual ~TRestoreSink() = default;
  virtual bool Begin(const QString &storedName, qint64 modifiedSecs, bool hasTime) = 0;
  virtual bool Write(const char *data, qint64 size) = 0;
};

enum class TReadStatus {
  Ok,
  WrongPassword,   // "Incorrect Password!"
  Newer,           // made by a newer version
  Damaged,         // a later chunk, the container or the end failed
  CompressionError,
  InvalidArchive,  // an old-layout container with an unknown data tag
  Skipped,         // the sink declined
  WriteFailed,     // the sink failed
  Cancelled,
  ReadFailed,
};

// Reads a version-2 file's chunks after its header with `key` into `sink`.
TReadStatus ReadV2Body(QIODevice &in, const TV2Header &header, const QByteArray &headerBytes,
                       const TSecretKey &key, TRestoreSink &sink, const TProgress &progress);

// Seals a plaintext stream into chunks written to a device.
class TChunkWriter {
public:
  TChunkWriter(QIODevice &out, const TSecretKey &key, TV2Header &header);
  ~TChunkWriter();
  // Writes the header (the stream header is filled in here).
  bool Start();
  bool Append(const char *data, qint64 size);
  bool Finish();

private:
  bool Seal(bool final);
  QIODevice &m_out;
  TV2Header &m_header;
  QByteArray m_headerBytes;
  struct State;
  State *m_state;
  QByteArray m_plain, m_sealed;
  int m_fill = 0;
  bool m_first = true;
};

// Authenticates the header and first chunk of a written file with `key` (the same bytes as
// `headerBytes` expected at its start).
bool VerifyFirstChunk(QIODevice &in, const QByteArray &headerBytes, const TSecretKey &key);

} // namespace tarnwick::encrypt
