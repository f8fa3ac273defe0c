/*
 * Reads and writes the version-2 container. The fixed header is parsed and built byte by byte, and
 * an Argon2id key is derived from the password plus the header's salt and cost. The plaintext (a
 * metadata record, then the file data) is sealed in chunks by a libsodium secretstream.
 * TChunkWriter buffers plaintext until a full piece is ready and seals it, and the local
 * TChunkReader opens one sealed chunk per call. Both use the exact 60 header bytes as associated
 * data of the first chunk only, so the header bytes written and the header bytes read must match.
 * ReadV2Body passes the opened plaintext after the record to the sink, either directly or through
 * TInflater when the header flag is set, and VerifyFirstChunk reuses the reader to check a file
 * just written.
 */
#include "tools/encrypt/core/EncrFormat.h"

#include <QIODevice>
#include <QtEndian>

#include <sodium.h>
#include <zlib.h>

#include <cstring>

namespace tarnwick::encrypt {

namespace {

const unsigned char kMagic[kMagicSize] = {0x89, 'T', 'K', 'E', 'N', 'C', 0x0D, 0x0A};
// Both parsing and key derivation use these bounds, so a header that asks for a larger cost is
// refused before Argon2id allocates any memory.
constexpr quint32 kMinOps = 2, kMaxOps = 16;
constexpr quint32 kMinMemKiB = 65536, kMaxMemKiB = 1048576;
// Size of every sealed chunk except possibly the last: 65536 + 17 = 65553 bytes. The reader asks
// for exactly this much on each call.
constexpr int kSealedChunk = kChunkPlain + kChunkOverhead;

// The function-local static runs sodium_init on the first call only and caches whether it
// succeeded. Each entry point that uses libsodium calls this first.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads up to `size` bytes, looping over short reads; -1 on a read error.
qint64 ReadFully(QIODevice &in, char *data, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const qint64 n = in.read(data + done, size - done);
    if (n < 0)
      return -1;
    // A zero read means end of data. The function then returns fewer than `size` bytes, so the
    // caller can recognise a short last chunk.
    if (n == 0)
      break;
    done += n;
  }
  return done;
}

// Inflates one zlib stream into a sink; the stream must end exactly with the input.
class TInflater {
public:
  // m_z starts zeroed, so inflateInit uses zlib's default allocators. If it fails, m_ok stays
  // false and Feed rejects every call.
  TInflater() { m_ok = inflateInit(&m_z) == Z_OK; }
  ~TInflater() { inflateEnd(&m_z); }
  TInflater(const TInflater &) = delete;
  TInflater &operator=(const TInflater &) = delete;

  TReadStatus Feed(const char *data, qint64 size, TRestoreSink &sink) {
    if (!m_ok)
      return TReadStatus::CompressionError;
    if (size > 0 && m_ended)
      return TReadStatus::CompressionError; // bytes after the end of the stream
    m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_z.avail_in = uInt(size);
    // The output buffer is reused on every pass, so each pass hands what inflate produced to the
    // sink before running inflate again.
    char out[65536];
    while (m_z.avail_in > 0 && !m_ended) {
      m_z.next_out = reinterpret_cast<Bytef *>(out);
      m_z.avail_out = sizeof out;
      const int rc = inflate(&m_z, Z_NO_FLUSH);
      // Z_BUF_ERROR only means no progress was possible. It is treated as fatal below only when it
      // also produced no output, because the loop could not advance otherwise.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return TReadStatus::CompressionError;
      const qint64 produced = qint64(sizeof out - m_z.avail_out);
      if (produced > 0 && !sink.Write(out, produced))
        return TReadStatus::WriteFailed;
      // Once the zlib stream ends, the loop stops. Any input still left then fails the check after
      // the loop, because the stream must end exactly where the plaintext ends.
      if (rc == Z_STREAM_END)
        m_ended = true;
      else if (rc == Z_BUF_ERROR && produced == 0)
        return TReadStatus::CompressionError;
    }
    if (m_z.avail_in > 0)
      return TReadStatus::CompressionError;
    return TReadStatus::Ok;
  }
  bool Ended() const { return m_ended; }

private:
  z_stream m_z{};
  bool m_ok = false;
  bool m_ended = false;
};

} // namespace

bool CostAccepted(const TKdfCost &cost) {
  return cost.OpsLimit >= kMinOps && cost.OpsLimit <= kMaxOps && cost.MemLimitKiB >= kMinMemKiB &&
         cost.MemLimitKiB <= kMaxMemKiB;
}

bool HasMagic(const QByteArray &bytes) {
  return bytes.size() >= kMagicSize && std::memcmp(bytes.constData(), kMagic, kMagicSize) == 0;
}

// Fields are copied out before any check, so even a Newer result carries what was read. Example: a
// version byte of 3 gives Newer whatever the kdf or cost. Version 1, a kdf byte other than 1, or
// an opslimit of 1 gives Rejected.
THeaderCheck ParseHeader(const QByteArray &bytes, TV2Header &header) {
  if (bytes.size() < kHeaderSize || !HasMagic(bytes))
    return THeaderCheck::Rejected;
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
  header.Version = p[8];
  header.Flags = p[9];
  header.Kdf = p[10];
  header.Reserved = p[11];
  header.Cost.OpsLimit = qFromLittleEndian<quint32>(p + 12);
  header.Cost.MemLimitKiB = qFromLittleEndian<quint32>(p + 16);
  std::memcpy(header.Salt.data(), p + 20, kSaltSize);
  std::memcpy(header.StreamHeader.data(), p + 36, kStreamHeaderSize);
  if (header.Version > kVersion)
    return THeaderCheck::Newer;
  if (header.Version != kVersion || header.Kdf != 1 || !CostAccepted(header.Cost))
    return THeaderCheck::Rejected;
  return THeaderCheck::Ok;
}

// Uses the same offsets as ParseHeader. TChunkWriter::Start and VerifyFirstChunk's caller both
// build the bytes from the same header, so the authenticated bytes and the compared bytes agree.
QByteArray HeaderBytes(const TV2Header &header) {
  QByteArray b(kHeaderSize, '\0');
  auto *p = reinterpret_cast<unsigned char *>(b.data());
  std::memcpy(p, kMagic, kMagicSize);
  p[8] = header.Version;
  p[9] = header.Flags;
  p[10] = header.Kdf;
  p[11] = header.Reserved;
  qToLittleEndian<quint32>(header.Cost.OpsLimit, p + 12);
  qToLittleEndian<quint32>(header.Cost.MemLimitKiB, p + 16);
  std::memcpy(p + 20, header.Salt.data(), kSaltSize);
  std::memcpy(p + 36, header.StreamHeader.data(), kStreamHeaderSize);
  return b;
}

// Constructing a key also initialises libsodium, so DeriveKey and the stream calls find it ready.
// The destructor wipes the key.
TSecretKey::TSecretKey() { SodiumReady(); }
TSecretKey::~TSecretKey() { sodium_memzero(m_key.data(), m_key.size()); }

bool DeriveKey(const QByteArray &password, const TV2Header &header, TSecretKey &key) {
  if (!SodiumReady() || !CostAccepted(header.Cost))
    return false;
  // The memlimit is stored in KiB and converted to bytes, e.g. 65536 KiB becomes 67108864 bytes. A
  // non-zero return (for example when memory runs out) yields false.
  return crypto_pwhash(key.data(), kKeySize, password.constData(), quint64(password.size()), header.Salt.data(),
                       header.Cost.OpsLimit, size_t(header.Cost.MemLimitKiB) * 1024,
                       crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// The name is truncated to kMaxStoredName UTF-8 bytes before its length is written, so the length
// field and the bytes stored always agree. Example: the name "a.txt" gives an 11-byte fixed part
// plus 5 bytes, 16 in all.
QByteArray MetaRecordBytes(const TMetaRecord &meta) {
  QByteArray name = meta.Name.toUtf8();
  name.truncate(kMaxStoredName);
  // Fixed part: byte 0 is the record type 1, bytes 1 to 8 hold the time, and bytes 9 to 10 hold
  // the name length.
  QByteArray b(11, '\0');
  auto *p = reinterpret_cast<unsigned char *>(b.data());
  p[0] = 1;
  qToLittleEndian<qint64>(meta.ModifiedSecs, p + 1);
  qToLittleEndian<quint16>(quint16(name.size()), p + 9);
  return b + name;
}

// Returns the offset where the file data starts within this plaintext. Only the first chunk is
// parsed, so the whole record must fit in it. The writer appends the record first, and at most 11
// + 4096 bytes is well under 65536.
int ParseMetaRecord(const QByteArray &plain, TMetaRecord &meta) {
  if (plain.size() < 11 || plain[0] != 1)
    return -1;
  const auto *p = reinterpret_cast<const unsigned char *>(plain.constData());
  meta.ModifiedSecs = qFromLittleEndian<qint64>(p + 1);
  const int n = qFromLittleEndian<quint16>(p + 9);
  // Rejects lengths above the cap even when that many bytes are present, which matches the
  // writer's truncation.
  if (n > kMaxStoredName || 11 + n > plain.size())
    return -1;
  meta.Name = QString::fromUtf8(plain.constData() + 11, n);
  return 11 + n;
}

// ---- writer ----

struct TChunkWriter::State {
  crypto_secretstream_xchacha20poly1305_state s;
};

// init_push writes a fresh stream header into the caller's header, which is why the caller's
// HeaderBytes later produces the same 60 bytes. Start must run before Append so that the first
// seal has its associated data.
TChunkWriter::TChunkWriter(QIODevice &out, const TSecretKey &key, TV2Header &header)
    : m_out(out), m_header(header), m_state(new State) {
  SodiumReady();
  crypto_secretstream_xchacha20poly1305_init_push(&m_state->s, m_header.StreamHeader.data(), key.data());
  m_plain.resize(kChunkPlain);
  m_sealed.resize(kSealedChunk);
}

TChunkWriter::~TChunkWriter() {
  // The state and the plaintext buffer are wiped before the memory is released.
  sodium_memzero(m_state, sizeof(State));
  sodium_memzero(m_plain.data(), size_t(m_plain.size()));
  delete m_state;
}

bool TChunkWriter::Start() {
  m_headerBytes = HeaderBytes(m_header);
  return m_out.write(m_headerBytes) == m_headerBytes.size();
}

// Seals m_fill bytes into m_fill + 17 bytes. Only the first seal binds the header bytes. m_fill is
// reset before the write, so the buffer is reused whatever the write returns.
bool TChunkWriter::Seal(bool final) {
  unsigned long long sealedLen = 0;
  const auto *ad = m_first ? reinterpret_cast<const unsigned char *>(m_headerBytes.constData()) : nullptr;
  const unsigned long long adLen = m_first ? quint64(m_headerBytes.size()) : 0;
  crypto_secretstream_xchacha20poly1305_push(
      &m_state->s, reinterpret_cast<unsigned char *>(m_sealed.data()), &sealedLen,
      reinterpret_cast<const unsigned char *>(m_plain.constData()), quint64(m_fill), ad, adLen,
      final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
  m_first = false;
  m_fill = 0;
  return m_out.write(m_sealed.constData(), qint64(sealedLen)) == qint64(sealedLen);
}

// Fills the 64 KiB buffer and seals a full buffer only when the next byte arrives, which lets
// Finish tag the last piece final. Example: appending 70000 bytes fills 65536, seals them with tag
// 0 and buffers 4464; Finish then seals those 4464 with TAG_FINAL.
bool TChunkWriter::Append(const char *data, qint64 size) {
  while (size > 0) {
    // A full piece is sealed only when more follows, so the last piece is never empty.
    if (m_fill == kChunkPlain && !Seal(false))
      return false;
    const qint64 take = std::min<qint64>(size, kChunkPlain - m_fill);
    std::memcpy(m_plain.data() + m_fill, data, size_t(take));
    m_fill += int(take);
    data += take;
    size -= take;
  }
  return true;
}

// With nothing appended this would seal an empty final chunk. EncryptFile always appends the
// metadata record first.
bool TChunkWriter::Finish() { return Seal(true); }

// ---- reader ----

namespace {

class TChunkReader {
public:
  // headerBytes must be the exact 60 bytes that were read. If init_pull rejects the stream header,
  // m_ok stays false and every Next fails.
  TChunkReader(QIODevice &in, const TSecretKey &key, const TV2Header &header, const QByteArray &headerBytes)
      : m_in(in), m_headerBytes(headerBytes) {
    SodiumReady();
    m_ok = crypto_secretstream_xchacha20poly1305_init_pull(&m_state, header.StreamHeader.data(), key.data()) == 0;
    m_sealed.resize(kSealedChunk);
  }
  ~TChunkReader() { sodium_memzero(&m_state, sizeof m_state); }

  // Opens the next chunk into `plain`; false when it fails authentication or is cut short.
  bool Next(QByteArray &plain, bool &final) {
    if (!m_ok)
      return false;
    const qint64 n = ReadFully(m_in, m_sealed.data(), kSealedChunk);
    // Fewer than 17 bytes cannot even hold the authentication data.
    if (n < kChunkOverhead)
      return false;
    // Counts sealed bytes read so far; ReadV2Body uses it for progress.
    m_consumed += n;
    plain.resize(n - kChunkOverhead);
    unsigned long long plainLen = 0;
    unsigned char tag = 0;
    const auto *ad = m_first ? reinterpret_cast<const unsigned char *>(m_headerBytes.constData()) : nullptr;
    const unsigned long long adLen = m_first ? quint64(m_headerBytes.size()) : 0;
    m_first = false;
    if (crypto_secretstream_xchacha20poly1305_pull(&m_state, reinterpret_cast<unsigned char *>(plain.data()),
                                                   &plainLen, &tag,
                                                   reinterpret_cast<const unsigned char *>(m_sealed.constData()),
                                                   quint64(n), ad, adLen) != 0)
      return false;
    final = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    // Only tag 0 and TAG_FINAL are accepted; any other tag fails.
    if (tag != 0 && !final)
      return false;
    if (!final && n < kSealedChunk)
      return false; // a short chunk that is not the last: cut short
    // A final chunk can be full size when the last piece holds exactly 65536 bytes. This one-byte
    // read is what confirms the end of the file in that case too.
    if (final) {
      char extra;
      if (m_in.read(&extra, 1) != 0)
        return false; // bytes after the final chunk
    }
    return true;
  }
  qint64 Consumed() const { return m_consumed; }

private:
  QIODevice &m_in;
  QByteArray m_headerBytes;
  crypto_secretstream_xchacha20poly1305_state m_state{};
  QByteArray m_sealed;
  qint64 m_consumed = 0;
  bool m_ok = false;
  bool m_first = true;
};

// `from` skips the metadata record in the first chunk and is 0 for every later chunk. In
// compressed mode all plaintext after the record is one zlib stream spread over the chunks.
TReadStatus WriteBody(const QByteArray &plain, int from, bool compressed, TInflater &inflater, TRestoreSink &sink) {
  const qint64 n = plain.size() - from;
  if (compressed)
    return inflater.Feed(plain.constData() + from, n, sink);
  if (n > 0 && !sink.Write(plain.constData() + from, n))
    return TReadStatus::WriteFailed;
  return TReadStatus::Ok;
}

} // namespace

TReadStatus ReadV2Body(QIODevice &in, const TV2Header &header, const QByteArray &headerBytes,
                       const TSecretKey &key, TRestoreSink &sink, const TProgress &progress) {
  TChunkReader reader(in, key, header, headerBytes);
  QByteArray plain;
  bool final = false;
  // A first chunk that fails cannot be told apart from a wrong key, so it is reported as
  // WrongPassword. Failures in later chunks are reported as Damaged.
  if (!reader.Next(plain, final))
    return TReadStatus::WrongPassword;
  TMetaRecord meta;
  const int start = ParseMetaRecord(plain, meta);
  if (start < 0)
    return TReadStatus::Damaged;
  // The record is parsed before Begin so the sink can name its output. A false return from Begin
  // becomes Skipped, and the caller decides whether that meant declined or failed.
  if (!sink.Begin(meta.Name, meta.ModifiedSecs, true))
    return TReadStatus::Skipped;
  const qint64 total = in.size();
  TInflater inflater;
  TReadStatus status = WriteBody(plain, start, header.Compressed(), inflater, sink);
  while (status == TReadStatus::Ok && !final) {
    // Reports before each further chunk, counting the header. Example: after the first full chunk
    // it reports 60 + 65553 = 65613 of in.size().
    if (progress && !progress(kHeaderSize + reader.Consumed(), total))
      return TReadStatus::Cancelled;
    if (!reader.Next(plain, final))
      return TReadStatus::Damaged;
    status = WriteBody(plain, 0, header.Compressed(), inflater, sink);
  }
  sodium_memzero(plain.data(), size_t(plain.size()));
  if (status != TReadStatus::Ok)
    return status;
  // A compressed body whose zlib stream never reached its end was cut short inside the stream,
  // even though every chunk authenticated.
  if (header.Compressed() && !inflater.Ended())
    return TReadStatus::CompressionError;
  if (progress)
    progress(total, total);
  return TReadStatus::Ok;
}

// Reads from the device's current position, which is offset 0 for EncryptFile's fresh QFile. The
// stored header must equal headerBytes byte for byte and parse Ok, and then only the first chunk
// is authenticated.
bool VerifyFirstChunk(QIODevice &in, const QByteArray &headerBytes, const TSecretKey &key) {
  const QByteArray head = in.read(kHeaderSize);
  TV2Header header;
  if (head != headerBytes || ParseHeader(head, header) != THeaderCheck::Ok)
    return false;
  TChunkReader reader(in, key, header, head);
  QByteArray plain;
  bool final = false;
  const bool ok = reader.Next(plain, final);
  sodium_memzero(plain.data(), size_t(plain.size()));
  return ok;
}

} // namespace tarnwick::encrypt
