/*
 * Encrypts one file into a version-2 container and restores one container, of either layout, to a
 * file. EncryptFile derives a key with a fresh random salt and streams the metadata record and the
 * raw or deflated bytes through TChunkWriter into a QSaveFile. It then commits the file and
 * reopens it to authenticate the first chunk. DecryptFile lets ReadAny choose the layout by the
 * magic and fill a TFileSink, which picks the output name at Begin, asks before replacing and
 * writes through a QSaveFile. The output is committed only after a complete read and cancelled
 * otherwise.
 */
#include "tools/encrypt/core/EncryptFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sodium.h>
#include <zlib.h>

namespace tarnwick::encrypt {

const char kIncorrectPassword[] = "Incorrect Password!";

namespace {

// Both copy routines read the source in 1 MiB pieces.
constexpr qint64 kReadPiece = 1 << 20;

QString Quoted(const QString &path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

TCryptResult Failure(TCryptStatus status, const QString &message) { return {status, message, {}}; }

// The password as UTF-8 bytes, wiped when it goes.
class TPasswordBytes {
public:
  // UTF-8, as the format requires. As a temporary inside a DeriveKey call, the object lives until
  // the end of that full expression and is then wiped.
  explicit TPasswordBytes(const QString &password) : m_bytes(password.toUtf8()) {}
  ~TPasswordBytes() { sodium_memzero(m_bytes.data(), size_t(m_bytes.size())); }
  const QByteArray &bytes() const { return m_bytes; }

private:
  QByteArray m_bytes;
};

// Reads until a read returns 0. Progress is reported after every read, including the final empty
// one. Example: a 3 MiB file reports 1, 2, 3 and again 3 MiB of 3 MiB.
bool CopyRaw(QFile &src, TChunkWriter &w, const TProgress &progress, bool &cancelled) {
  QByteArray buf(kReadPiece, '\0');
  const qint64 total = src.size();
  qint64 done = 0;
  for (;;) {
    const qint64 n = src.read(buf.data(), buf.size());
    if (n < 0 || (n > 0 && !w.Append(buf.constData(), n)))
      return false;
    done += n;
    if (progress && !progress(done, total)) {
      cancelled = true;
      return false;
    }
    if (n == 0)
      return true;
  }
}

// Streams the file through one zlib stream into the chunks; nothing touches the disk in clear.
bool CopyDeflated(QFile &src, int level, TChunkWriter &w, const TProgress &progress, bool &cancelled) {
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK)
    return false;
  QByteArray in(kReadPiece, '\0'), out(kReadPiece, '\0');
  const qint64 total = src.size();
  qint64 done = 0;
  bool ok = true;
  // The first empty read switches to Z_FINISH. The inner loop repeats deflate while the output
  // buffer comes back full, so all pending output, and at the end the stream trailer, reaches the
  // writer.
  int flush = Z_NO_FLUSH;
  while (ok && flush != Z_FINISH) {
    const qint64 n = src.read(in.data(), in.size());
    if (n < 0) {
      ok = false;
      break;
    }
    done += n;
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef *>(in.data());
    z.avail_in = uInt(n);
    int rc = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef *>(out.data());
      z.avail_out = uInt(out.size());
      rc = deflate(&z, flush);
      const qint64 produced = out.size() - qint64(z.avail_out);
      // Z_BUF_ERROR, which only means no progress was possible, is not treated as a failure here.
      if (rc == Z_STREAM_ERROR || (produced > 0 && !w.Append(out.constData(), produced)))
        ok = false;
    } while (ok && z.avail_out == 0);
    if (ok && progress && !progress(done, total)) {
      cancelled = true;
      ok = false;
    }
  }
  deflateEnd(&z);
  sodium_memzero(in.data(), size_t(in.size()));
  return ok;
}

class TFileSink final : public TRestoreSink {
public:
  TFileSink(const TDecryptRequest &request, const TConfirmOutput &confirm) : m_request(request), m_confirm(confirm) {}

  // Verified runs first, before the output name is chosen or confirmed.
  bool Begin(const QString &storedName, qint64 modifiedSecs, bool hasTime) override {
    if (m_request.Verified)
      m_request.Verified();
    const QString folder = m_request.OutputFolder.isEmpty() ? QFileInfo(m_request.Encrypted).absolutePath()
                                                            : m_request.OutputFolder;
    m_path = QDir(folder).filePath(RestoredName(storedName, m_request.Encrypted));
    // A stored name that is the encrypted file's own never replaces it (it is deleted after).
    if (QFileInfo(m_path) == QFileInfo(m_request.Encrypted))
      m_path = QDir(folder).filePath(RestoredName(QString(), m_request.Encrypted));
    m_time = modifiedSecs;
    m_hasTime = hasTime;
    // A refusal is remembered, so ResultOf can tell a declined file from one that could not be
    // opened.
    if (m_confirm && !m_confirm(m_path)) {
      m_declined = true;
      return false;
    }
    m_out.setFileName(m_path);
    m_opened = m_out.open(QIODevice::WriteOnly);
    return m_opened;
  }
  bool Write(const char *data, qint64 size) override { return m_out.write(data, size) == size; }

  // The modification time is set after the commit by reopening the final file. A failure to open
  // or set it does not fail the commit.
  bool Commit() {
    if (!m_out.commit())
      return false;
    if (m_hasTime) {
      QFile f(m_path);
      if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::fromSecsSinceEpoch(m_time), QFileDevice::FileModificationTime);
    }
    return true;
  }
  // cancelWriting drops QSaveFile's temporary file, so no partial output appears. It is skipped
  // when Begin never opened one.
  void Discard() {
    if (m_opened)
      m_out.cancelWriting();
  }
  bool Declined() const { return m_declined; }
  const QString &Path() const { return m_path; }

private:
  // Holds references, so the sink must not outlive the request or the confirm callback.
  // DecryptFile keeps both alive for the whole read.
  const TDecryptRequest &m_request;
  const TConfirmOutput &m_confirm;
  QSaveFile m_out;
  QString m_path;
  qint64 m_time = 0;
  bool m_hasTime = false;
  bool m_opened = false;
  bool m_declined = false;
};

// peek leaves the position at 0, so the legacy reader sees the whole file. The v2 path skips the
// 60 header bytes only after the key has been derived.
TReadStatus ReadAny(QFile &in, const TDecryptRequest &request, TRestoreSink &sink, const TProgress &progress) {
  const QByteArray head = in.peek(kHeaderSize);
  if (!HasMagic(head))
    return ReadLegacy(in, request.Password, request.Legacy, sink, progress);
  TV2Header header;
  switch (ParseHeader(head, header)) {
  case THeaderCheck::Newer:
    return TReadStatus::Newer;
  case THeaderCheck::Rejected:
    // A header that is refused, for example because of an unaccepted cost, is reported like a
    // wrong password.
    return TReadStatus::WrongPassword;
  case THeaderCheck::Ok:
    break;
  }
  TSecretKey key;
  if (!DeriveKey(TPasswordBytes(request.Password).bytes(), header, key))
    return TReadStatus::WrongPassword;
  in.skip(kHeaderSize);
  return ReadV2Body(in, header, head, key, sink, progress);
}

TCryptResult ResultOf(TReadStatus status, TFileSink &sink) {
  switch (status) {
  case TReadStatus::Ok:
    return {TCryptStatus::Ok, {}, sink.Path()};
  case TReadStatus::WrongPassword:
    return Failure(TCryptStatus::WrongPassword, QLatin1String(kIncorrectPassword));
  case TReadStatus::Newer:
    return Failure(TCryptStatus::Newer, QStringLiteral("This file was made by a newer version of the program."));
  case TReadStatus::Damaged:
  case TReadStatus::ReadFailed:
    return Failure(TCryptStatus::Damaged, QStringLiteral("Cannot read archive"));
  case TReadStatus::CompressionError:
    return Failure(TCryptStatus::Damaged, QStringLiteral("Compression error"));
  case TReadStatus::InvalidArchive:
    return Failure(TCryptStatus::Damaged, QStringLiteral("Invalid archive type"));
  case TReadStatus::Skipped:
    // Skipped covers both a declined overwrite, which shows no message, and an output that could
    // not be opened.
    if (sink.Declined())
      return Failure(TCryptStatus::Skipped, {});
    return Failure(TCryptStatus::CantCreate, CantCreateMessage(sink.Path()));
  case TReadStatus::WriteFailed:
    return Failure(TCryptStatus::CantCreate, CantCreateMessage(sink.Path()));
  case TReadStatus::Cancelled:
    return Failure(TCryptStatus::Cancelled, {});
  }
  return Failure(TCryptStatus::Damaged, QStringLiteral("Cannot read archive"));
}

} // namespace

QString CantOpenMessage(const QString &path) { return QStringLiteral("Can't open file ") + Quoted(path); }
QString CantCreateMessage(const QString &path) { return QStringLiteral("Can't create file ") + Quoted(path); }

// The enum maps to zlib levels. A value outside the listed cases falls back to level 1.
int ZlibLevel(TCompressionLevel level) {
  switch (level) {
  case TCompressionLevel::clFastest:
    return 1;
  case TCompressionLevel::clNone:
    return 0;
  case TCompressionLevel::clDefault:
    return Z_DEFAULT_COMPRESSION;
  case TCompressionLevel::clMax:
    return 9;
  }
  return 1;
}

// Keeps only the part after the last '/' or '\\'. Example: "dir\\a.txt" gives "a.txt". If that
// part is empty, "." or "..", or contains a control character, the name comes from the encrypted
// file instead: "x.pdf.encr" gives "x.pdf", and a file named ".encr" gives ".encr.decrypted".
QString RestoredName(const QString &storedName, const QString &encryptedPath) {
  const int cut = std::max(storedName.lastIndexOf(QLatin1Char('/')), storedName.lastIndexOf(QLatin1Char('\\')));
  const QString base = storedName.mid(cut + 1);
  const bool usable = !base.isEmpty() && base != QLatin1String(".") && base != QLatin1String("..") &&
                      std::none_of(base.begin(), base.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
  if (usable)
    return base;
  const QString own = QFileInfo(encryptedPath).fileName();
  if (own.endsWith(QLatin1String(".encr"), Qt::CaseInsensitive) && own.size() > 5)
    return own.chopped(5);
  return own + QLatin1String(".decrypted");
}

// Reads 10 bytes. For a version-2 file it tests the flag byte at offset 9. For an old-layout file
// it answers true when the first byte is 1.
bool StatesCompressed(const QString &encryptedPath) {
  QFile f(encryptedPath);
  if (!QFileInfo(encryptedPath).isFile() || !f.open(QIODevice::ReadOnly))
    return false;
  const QByteArray head = f.read(kMagicSize + 2);
  if (HasMagic(head))
    return head.size() > 9 && (quint8(head[9]) & kFlagCompressed);
  return !head.isEmpty() && head[0] == 1;
}

TCryptResult EncryptFile(const TEncryptRequest &request, const TProgress &progress) {
  const QFileInfo info(request.Source);
  QFile src(request.Source);
  if (!info.isFile() || !src.open(QIODevice::ReadOnly))
    return Failure(TCryptStatus::CantOpen, CantOpenMessage(request.Source));
  TV2Header header;
  header.Flags = request.Compress ? kFlagCompressed : 0;
  header.Cost = request.Cost;
  // A new random salt for each file gives each file a different key even with the same password.
  randombytes_buf(header.Salt.data(), header.Salt.size());
  TSecretKey key;
  // A key derivation failure, such as running out of memory, is reported as being unable to create
  // the target.
  if (!DeriveKey(TPasswordBytes(request.Password).bytes(), header, key))
    return Failure(TCryptStatus::CantCreate, CantCreateMessage(request.Target));
  QSaveFile out(request.Target);
  if (!out.open(QIODevice::WriteOnly))
    return Failure(TCryptStatus::CantCreate, CantCreateMessage(request.Target));
  // The writer fills header.StreamHeader here, so the later HeaderBytes(header) call matches what
  // Start wrote.
  TChunkWriter writer(out, key, header);
  const QByteArray meta = MetaRecordBytes({info.lastModified().toSecsSinceEpoch(), info.fileName()});
  bool cancelled = false;
  bool ok = writer.Start() && writer.Append(meta.constData(), meta.size());
  if (ok)
    ok = request.Compress ? CopyDeflated(src, ZlibLevel(request.Level), writer, progress, cancelled)
                          : CopyRaw(src, writer, progress, cancelled);
  ok = ok && writer.Finish();
  if (!ok) {
    out.cancelWriting();
    if (cancelled)
      return Failure(TCryptStatus::Cancelled, {});
    // A source read error means the source was the cause; otherwise the failure is blamed on
    // writing the target.
    return Failure(src.error() != QFileDevice::NoError ? TCryptStatus::CantOpen : TCryptStatus::CantCreate,
                   src.error() != QFileDevice::NoError ? CantOpenMessage(request.Source)
                                                       : CantCreateMessage(request.Target));
  }
  if (!out.commit())
    return Failure(TCryptStatus::CantCreate, CantCreateMessage(request.Target));
  // If this check fails, the committed file remains but the result is Damaged, so EncryptOne does
  // not delete the source.
  QFile check(request.Target);
  if (!check.open(QIODevice::ReadOnly) || !VerifyFirstChunk(check, HeaderBytes(header), key))
    return Failure(TCryptStatus::Damaged, QStringLiteral("Cannot read archive"));
  return {TCryptStatus::Ok, {}, request.Target};
}

TCryptResult DecryptFile(const TDecryptRequest &request, const TConfirmOutput &confirm, const TProgress &progress) {
  QFile in(request.Encrypted);
  if (!QFileInfo(request.Encrypted).isFile() || !in.open(QIODevice::ReadOnly))
    return Failure(TCryptStatus::CantOpen, CantOpenMessage(request.Encrypted));
  TFileSink sink(request, confirm);
  const TReadStatus status = ReadAny(in, request, sink, progress);
  // Commit only after a complete read; every other status cancels the QSaveFile.
  if (status == TReadStatus::Ok) {
    if (!sink.Commit())
      return Failure(TCryptStatus::CantCreate, CantCreateMessage(sink.Path()));
  } else {
    sink.Discard();
  }
  return ResultOf(status, sink);
}

} // namespace tarnwick::encrypt
