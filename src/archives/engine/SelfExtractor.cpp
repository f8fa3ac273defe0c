/*
 * Builds self-extracting executables by writing a stub image for the archive type and then
 * appending the archive's bytes unchanged. MakeSelfExtractor checks the archive and picks the
 * stub. It then streams the archive into a QSaveFile with CopyBlocks, so the output name receives
 * the result only on commit, and a failed or cancelled copy is discarded.
 */
#include "archives/engine/SelfExtractor.h"

#include "archives/sfx/StubImages.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>

namespace tarnwick::archives {

namespace {

constexpr int64_t kBlockSize = 8192;
constexpr int64_t kBlocksPerRead = 128; // the disk sees 1 MB transfers; `step` still sees blocks

// Copies `in` to `out` block by block, calling `step` after each; the result for the copy.
TSfxResult CopyBlocks(QFile &in, QSaveFile &out, const std::function<bool(int64_t, int64_t)> &step) {
  // Example: a 20000-byte archive gives max 2 and one read of 20000 bytes, which counts as 3
  // blocks, so step sees (1,2), (2,2) and (3,2).
  const int64_t max = in.size() / kBlockSize;
  QByteArray buffer(kBlockSize * kBlocksPerRead, Qt::Uninitialized);
  for (int64_t done = 0;;) {
    const qint64 n = in.read(buffer.data(), buffer.size());
    if (n < 0)
      return sfxReadFailed;
    if (n == 0)
      return sfxOk;
    if (out.write(buffer.constData(), n) != n)
      return sfxCannotCreate;
    for (int64_t blocks = (n + kBlockSize - 1) / kBlockSize; blocks > 0; --blocks)
      if (step && !step(++done, max))
        return sfxCancelled;
  }
}

} // namespace

int64_t SelfExtractorStubSize(TArcType type) {
  switch (type) {
  case atZip:
    return 28672;
  case atLha:
  case atLzh:
    return 29184;
  case atBh:
    return 27136;
  default:
    return 0;
  }
}

QByteArray SelfExtractorStub(TArcType type) {
  const unsigned char *image = nullptr;
  switch (type) {
  case atZip:
    image = sfx::tarnwick_zipsfx;
    break;
  case atLha:
  case atLzh:
    image = sfx::tarnwick_lhasfx;
    break;
  default:
    return {};
  }
  // fromRawData does not copy: the result points into the static stub image, with the length taken
  // from SelfExtractorStubSize.
  return QByteArray::fromRawData(reinterpret_cast<const char *>(image), SelfExtractorStubSize(type));
}

// Example: "/a/b.tar.lzh" gives "/a/b.tar.exe". A name whose only dot is its first character,
// ".lzh", keeps it and gives ".lzh.exe". With no slash, slash is -1 and the folder part is empty.
QString SelfExtractorPath(const QString &archive) {
  const qsizetype slash = archive.lastIndexOf(QLatin1Char('/'));
  QString name = archive.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0)
    name.truncate(dot);
  return archive.left(slash + 1) + name + QLatin1String(".exe");
}

TSfxResult MakeSelfExtractor(const QString &archive, TArcType type, const QString &output,
                             const std::function<bool(int64_t done, int64_t max)> &step) {
  const QFileInfo info(archive);
  if (!info.exists() || !info.isFile())
    return sfxNoArchive;
  const QByteArray stub = SelfExtractorStub(type);
  if (stub.isEmpty())
    return sfxNoStub;
  QFile in(archive);
  if (!in.open(QIODevice::ReadOnly))
    return sfxReadFailed;
  QSaveFile out(output);
  // The mode is set on the temporary file's handle, so the renamed result is already executable.
  // On these early returns the uncommitted QSaveFile is discarded when it goes out of scope.
  if (!out.open(QIODevice::WriteOnly) || ::fchmod(out.handle(), 0755) != 0 ||
      out.write(stub) != stub.size())
    return sfxCannotCreate;
  const TSfxResult result = CopyBlocks(in, out, step);
  if (result != sfxOk) {
    out.cancelWriting();
    return result;
  }
  return out.commit() ? sfxOk : sfxCannotCreate;
}

} // namespace tarnwick::archives
