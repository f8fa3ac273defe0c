/*
 * Reads the older ".encr" layout and supplies its cipher, password field and DOS time helpers.
 * ReadLegacy reads the flag byte raw, then wraps the device in TLegacySource, whose reads all pass
 * through one TLegacyCipher so the key stream stays in step with the file position. The password
 * field is checked first. Only then does the payload reach the sink, either as one container
 * record (RestoreContainer, ReadDataSection, InflateBlock) or as a plain copy. Each step returns a
 * TReadStatus, and the first status that is not Ok ends the read.
 */
#include "tools/encrypt/core/LegacyEncr.h"

#include "settings/Registry.h"

#include <QIODevice>
#include <QtEndian>

#include <zlib.h>

#include <climits>
#include <cstring>

namespace tarnwick::encrypt {

namespace s = tarnwick::settings;

// Each setting that exists replaces its default. A missing one keeps the default.
TLegacyConstants LoadLegacyConstants() {
  TLegacyConstants c;
  const QString key = s::SettingsKey(QStringLiteral("Encrypt"));
  auto read = [&key](const char *name, auto &value) {
    if (s::ValueExists(s::HKEY_CURRENT_USER, key, QLatin1String(name)))
      value = std::remove_reference_t<decltype(value)>(s::ReadInteger(s::HKEY_CURRENT_USER, key, QLatin1String(name)));
  };
  read("Seed", c.Seed);
  read("Multiplier", c.Multiplier);
  read("Addend", c.Addend);
  read("Fill", c.Fill);
  return c;
}

// Each byte is XORed with the key's high byte, and then the enciphered byte moves the key.
// Decipher moves the key with the same enciphered byte, so both directions stay in step. With key
// 0x1234, the mask is 0x12.
void TLegacyCipher::Encipher(char *data, qint64 size) {
  for (qint64 i = 0; i < size; ++i) {
    const quint8 c = quint8(data[i]) ^ quint8(m_key >> 8);
    data[i] = char(c);
    m_key = quint16((quint32(c) + m_key) * m_c.Multiplier + m_c.Addend); // modulo 65536
  }
}

// Uses the input byte (the enciphered one) to advance the key, not the byte it produces.
void TLegacyCipher::Decipher(char *data, qint64 size) {
  for (qint64 i = 0; i < size; ++i) {
    const quint8 c = quint8(data[i]);
    data[i] = char(c ^ quint8(m_key >> 8));
    m_key = quint16((quint32(c) + m_key) * m_c.Multiplier + m_c.Addend); // modulo 65536
  }
}

QByteArray LegacyPasswordField(const QString &password, const TLegacyConstants &c) {
  // Passwords longer than 20 characters are cut to 20. A shorter one is padded with the fill byte:
  // "abc" gives 3 bytes plus 17 fill bytes.
  QByteArray field = password.left(kLegacyFieldSize).toLatin1();
  field.append(kLegacyFieldSize - field.size(), char(c.Fill));
  return field;
}

// Fields of different lengths never match.
bool LegacyFieldMatches(const QByteArray &deciphered, const QByteArray &field) {
  if (deciphered.size() != field.size())
    return false;
  // Only A–Z are folded, so Latin-1 letters outside ASCII must match exactly.
  auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
  for (int i = 0; i < field.size(); ++i)
    if (lower(deciphered[i]) != lower(field[i]))
      return false;
  return true;
}

QDateTime FromDosDateTime(quint32 dos) {
  const quint16 date = quint16(dos >> 16), time = quint16(dos & 0xFFFF);
  // Bits 9–15 hold years after 1980, bits 5–8 the month and bits 0–4 the day. A zero date word
  // gives month 0, which makes the QDate invalid.
  const QDate d(1980 + (date >> 9), (date >> 5) & 15, date & 31);
  // Seconds are stored halved, so a stored 4 reads back as 8 seconds.
  const QTime t((time >> 11) & 31, (time >> 5) & 63, (time & 31) * 2);
  return QDateTime(d, t); // invalid when a field is out of range
}

quint32 ToDosDateTime(const QDateTime &time) {
  const QDateTime local = time.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  // The 7-bit year field only covers 1980 to 2107. Any other year is written as month 1, day 1 of
  // 1980 at midnight.
  if (d.year() < 1980 || d.year() > 2107)
    return (1u << 5 | 1u) << 16; // 1980-01-01 00:00
  const quint32 date = quint32((d.year() - 1980) << 9 | d.month() << 5 | d.day());
  // Odd seconds are lost: 13:07:09 stores 4 in the seconds field and reads back as 13:07:08.
  const quint32 clock = quint32(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
  return date << 16 | clock;
}

namespace {

// The deciphered byte stream of an old-layout file.
class TLegacySource {
public:
  TLegacySource(QIODevice &in, const TLegacyConstants &c) : m_in(in), m_cipher(c) {}
  // Deciphers up to `size` bytes; -1 on a read error.
  qint64 ReadSome(char *data, qint64 size) {
    qint64 done = 0;
    // Reads repeatedly until `size` bytes arrive or the device returns 0. A short count therefore
    // only happens at the end of input.
    while (done < size) {
      const qint64 n = m_in.read(data + done, size - done);
      if (n < 0)
        return -1;
      if (n == 0)
        break;
      done += n;
    }
    // Only the bytes actually read are deciphered, so the key advances exactly once per file byte.
    m_cipher.Decipher(data, done);
    return done;
  }
  // A short read still advances the cipher, but the caller treats it as damage and stops.
  bool ReadExact(char *data, qint64 size) { return ReadSome(data, size) == size; }
  bool ReadI32(qint32 &value) {
    char b[4];
    if (!ReadExact(b, 4))
      return false;
    value = qFromLittleEndian<qint32>(b);
    return true;
  }
  qint64 Position() const { return m_in.pos(); }

private:
  QIODevice &m_in;
  TLegacyCipher m_cipher;
};

TReadStatus CopyPlain(TLegacySource &src, qint64 total, TRestoreSink &sink, const TProgress &progress) {
  // A plain payload has no stored name or date: Begin gets an empty name, time 0 and false.
  if (!sink.Begin(QString(), 0, false))
    return TReadStatus::Skipped;
  QByteArray buf(65536, '\0');
  for (;;) {
    const qint64 n = src.ReadSome(buf.data(), buf.size());
    if (n < 0)
      return TReadStatus::ReadFailed;
    if (n > 0 && !sink.Write(buf.constData(), n))
      return TReadStatus::WriteFailed;
    if (progress && !progress(src.Position(), total))
      return TReadStatus::Cancelled;
    // A short chunk means the input has ended. If the size is a multiple of 65536, one more pass
    // reads 0 bytes and ends here.
    if (n < buf.size())
      return TReadStatus::Ok;
  }
}

// One positive block: a whole zlib stream that inflates to at most 16384 bytes.
TReadStatus InflateBlock(const QByteArray &packed, QByteArray &out) {
  // The buffer is sized to the block limit before inflating. It is cut back to the produced length
  // afterwards.
  out.resize(kContainerBlock);
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return TReadStatus::CompressionError;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
  z.avail_in = uInt(packed.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  // Requires one complete stream that uses all the input. Trailing bytes, or output beyond 16384
  // (which stops inflate before the stream ends), give CompressionError.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  out.resize(int(kContainerBlock - z.avail_out));
  inflateEnd(&z);
  return whole ? TReadStatus::Ok : TReadStatus::CompressionError;
}

TReadStatus ReadDataSection(TLegacySource &src, qint64 expected, qint64 total, TRestoreSink &sink,
                            const TProgress &progress) {
  qint64 written = 0;
  QByteArray packed, plain;
  for (;;) {
    qint32 n = 0;
    if (!src.ReadI32(n))
      return TReadStatus::Damaged;
    if (n == 0)
      break;
    // The range check comes before the negation below, so even the lowest qint32 is rejected and
    // never negated.
    if (n < -kContainerBlock || n > kContainerBlock)
      return TReadStatus::CompressionError;
    packed.resize(n > 0 ? n : -n);
    if (!src.ReadExact(packed.data(), packed.size()))
      return TReadStatus::Damaged;
    if (n > 0) {
      if (const auto st = InflateBlock(packed, plain); st != TReadStatus::Ok)
        return st;
    } else {
      plain = packed;
    }
    written += plain.size();
    // Checked after each block, so a section longer than the header's size stops at the first
    // excess block rather than at the end.
    if (written > expected)
      return TReadStatus::Damaged;
    if (!plain.isEmpty() && !sink.Write(plain.constData(), plain.size()))
      return TReadStatus::WriteFailed;
    if (progress && !progress(src.Position(), total))
      return TReadStatus::Cancelled;
  }
  // The section must also not be short. Its total must equal the size from the container header.
  return written == expected ? TReadStatus::Ok : TReadStatus::Damaged;
}

TReadStatus RestoreContainer(TLegacySource &src, qint64 total, TRestoreSink &sink, const TProgress &progress) {
  qint32 titleLen = 0, size = 0, count = 0, nameLen = 0, dos = 0;
  if (!src.ReadI32(titleLen) || titleLen < 0 || titleLen > kMaxStoredName)
    return TReadStatus::Damaged;
  QByteArray title(titleLen, '\0');
  // The title is read only to skip past it.
  if (!src.ReadExact(title.data(), titleLen) || !src.ReadI32(size) || !src.ReadI32(count) || size < 0)
    return TReadStatus::Damaged;
  if (count != 1)
    return TReadStatus::InvalidArchive; // the window stores one file per container
  if (!src.ReadI32(nameLen) || nameLen <= 0 || nameLen > kMaxStoredName)
    return TReadStatus::Damaged;
  QByteArray name(nameLen, '\0');
  if (!src.ReadExact(name.data(), nameLen) || !src.ReadI32(dos))
    return TReadStatus::Damaged;
  const QDateTime when = FromDosDateTime(quint32(dos));
  // An unusable DOS stamp is passed as time 0 with the date flag false. A refused Begin skips the
  // file without reading its data.
  if (!sink.Begin(QString::fromLatin1(name), when.isValid() ? when.toSecsSinceEpoch() : 0, when.isValid()))
    return TReadStatus::Skipped;
  char tag[4];
  if (!src.ReadExact(tag, 4))
    return TReadStatus::Damaged;
  qint32 end = 0;
  if (std::memcmp(tag, "EC2\0", 4) == 0) {
    if (const auto st = ReadDataSection(src, size, total, sink, progress); st != TReadStatus::Ok)
      return st;
    if (!src.ReadI32(end))
      return TReadStatus::Damaged;
  } else if (size == 0) {
    // Here the four bytes just read are the container's closing i32, which must be 0.
    end = qFromLittleEndian<qint32>(tag); // an empty file has no data section
  } else {
    return TReadStatus::InvalidArchive; // "ECS\0" (LZRW1-KH) and anything else
  }
  // After the single record, the next i32 must be the 0 that closes the record list.
  return end == 0 ? TReadStatus::Ok : TReadStatus::InvalidArchive;
}

} // namespace

TReadStatus ReadLegacy(QIODevice &in, const QString &password, const TLegacyConstants &constants,
                       TRestoreSink &sink, const TProgress &progress) {
  char flag = 0;
  // The flag byte is read from the device directly, not deciphered, so the cipher starts at Seed
  // with the password field. A file with no bytes at all reports WrongPassword.
  if (in.read(&flag, 1) != 1)
    return TReadStatus::WrongPassword;
  TLegacySource src(in, constants);
  QByteArray field(kLegacyFieldSize, '\0');
  if (!src.ReadExact(field.data(), kLegacyFieldSize) ||
      !LegacyFieldMatches(field, LegacyPasswordField(password, constants)))
    return TReadStatus::WrongPassword;
  const qint64 total = in.size();
  // Flag 1 means a container. Any other flag value is copied as plain data.
  const TReadStatus st = flag == 1 ? RestoreContainer(src, total, sink, progress) : CopyPlain(src, total, sink, progress);
  if (st == TReadStatus::Ok && progress)
    progress(total, total);
  return st;
}

} // namespace tarnwick::encrypt
