// Encrypting and decrypting a large incompressible file (default 1 GiB) without compression
// and with zlib level 0, against `openssl enc -aes-256-ctr -pbkdf2` on the same file.
// Each figure is the best of RUNS runs (the machine is shared). Usage: bench_encrypt [MiB] [RUNS]
#include "BenchSupport.h"
#include "tools/encrypt/core/EncryptFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tarnwick::encrypt;

namespace {

double Seconds(const QElapsedTimer &t) { return tarnwick::bench::Milliseconds(t) / 1000.0; }

// Writes `mib` blocks of 1 MiB from a generator seeded with 42, so every run gets the same bytes,
// and random bytes give compression nothing to gain.
void MakeFile(const QString &path, qint64 mib) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  QByteArray block(1 << 20, '\0');
  QRandomGenerator rng(42);
  for (qint64 i = 0; i < mib; ++i) {
    // Fills the block as 32-bit words, 262,144 of them for 1 MiB.
    rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    f.write(block);
  }
}

// Times the whole process, start-up and key derivation included. A non-zero exit prints openssl's
// error output, but the time is still returned.
double RunOpenssl(const QStringList &args) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start(QStringLiteral("openssl"), args);
  p.waitForFinished(-1);
  if (p.exitCode() != 0)
    std::fprintf(stderr, "openssl failed: %s\n", p.readAllStandardError().constData());
  return Seconds(t);
}

void Row(const char *what, double ours, double theirs) {
  std::printf("%-34s ours %7.2f s   openssl %7.2f s   ratio %.2f\n", what, ours, theirs, ours / theirs);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Takes the size in MiB from the first argument, 1024 when absent; text that is not a number
  // parses as 0 and gives an empty file. The run count is at least 1, and 3 when absent.
  const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
  const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
  if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
    std::fprintf(stderr, "openssl is not installed\n");
    return 1;
  }
  QTemporaryDir dir;
  const QString src = dir.filePath(QStringLiteral("data.bin")), enc = src + QStringLiteral(".encr");
  const QString pw = dir.filePath(QStringLiteral("pw"));
  // Puts the password in a file so openssl can read it through -pass file:, with the same text
  // passed to ours below.
  QFile f(pw);
  f.open(QIODevice::WriteOnly);
  f.write("bench password");
  f.close();
  MakeFile(src, mib);
  std::printf("file: %lld MiB of random bytes\n", static_cast<long long>(mib));

  const QString sslOut = dir.filePath(QStringLiteral("ssl.enc")), sslBack = dir.filePath(QStringLiteral("ssl.dec"));
  double sslEnc = 1e9, sslDec = 1e9;
  // Removes openssl's outputs after each round, so every run writes new files and only one copy of
  // each takes up disk space.
  for (int i = 0; i < runs; ++i) {
    sslEnc = std::min(sslEnc, RunOpenssl({"enc", "-aes-256-ctr", "-pbkdf2", "-pass", "file:" + pw, "-in", src, "-out", sslOut}));
    sslDec = std::min(sslDec, RunOpenssl({"enc", "-d", "-aes-256-ctr", "-pbkdf2", "-pass", "file:" + pw, "-in", sslOut,
                                          "-out", sslBack}));
    QFile::remove(sslOut);
    QFile::remove(sslBack);
  }

  // Two modes of our tool: without compression, and with compression turned on at level clNone.
  const struct {
    const char *name;
    bool compress;
  } modes[] = {{"no compression", false}, {"zlib level 0", true}};
  for (const auto &m : modes) {
    double ours = 1e9, back = 1e9;
    for (int i = 0; i < runs; ++i) {
      QElapsedTimer t;
      t.start();
      // Each run writes to the same `enc` path, which is removed only after the rows for a mode
      // are printed.
      const auto e = EncryptFile({src, enc, QStringLiteral("bench password"), m.compress, TCompressionLevel::clNone, {}});
      ours = std::min(ours, Seconds(t));
      // Reports a failure, but its time has already counted toward the minimum.
      if (!e.Ok())
        std::fprintf(stderr, "encrypt failed: %s\n", qPrintable(e.Message));
      // A new temporary folder per run receives the decrypted output and is removed at the end of
      // the loop body, so outputs do not pile up.
      QTemporaryDir out;
      t.restart();
      const auto d = DecryptFile({enc, QStringLiteral("bench password"), out.path(), {}}, {});
      back = std::min(back, Seconds(t));
      if (!d.Ok())
        std::fprintf(stderr, "decrypt failed: %s\n", qPrintable(d.Message));
    }
    // Both modes are compared against the same openssl times measured above.
    Row((QByteArray("encrypt, ") + m.name).constData(), ours, sslEnc);
    Row((QByteArray("decrypt, ") + m.name).constData(), back, sslDec);
    QFile::remove(enc);
  }
  return 0;
}
