// The text scanner's matcher over arbitrary bytes and patterns, directly and through a file
// read in 1 KB buffers, checked against a plain byte-by-byte search.

#include "tools/search/core/BytePattern.h"
#include "tools/search/core/ContextScanner.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace tarnwick::tools;

namespace {

// Reference search: tries every start and compares bytes, ASCII upper-cased when case-insensitive.
// For whole words it rejects a hit with a word byte on either side, and overlapping hits are all
// kept.
std::vector<qint64> Naive(const QByteArray &data, const QByteArray &pattern, bool caseSensitive, bool word) {
  std::vector<qint64> out;
  for (qsizetype i = 0; i + pattern.size() <= data.size(); ++i) {
    bool same = true;
    for (qsizetype k = 0; k < pattern.size() && same; ++k) {
      const auto a = static_cast<unsigned char>(data[i + k]), b = static_cast<unsigned char>(pattern[k]);
      same = caseSensitive ? a == b : AsciiUpper(a) == AsciiUpper(b);
    }
    if (same && word &&
        ((i > 0 && IsWordByte(static_cast<unsigned char>(data[i - 1]))) ||
         (i + pattern.size() < data.size() && IsWordByte(static_cast<unsigned char>(data[i + pattern.size()])))))
      same = false;
    if (same)
      out.push_back(i);
  }
  return out;
}

// Records each match position the scan reports and always asks for the scan to continue.
struct Collect : TScanSink {
  std::vector<qint64> offsets;
  bool ContextFound(const QByteArray &, qint64, qint64 pos) override {
    offsets.push_back(pos);
    return true;
  }
};

// One temporary folder is made on first use and reused for every input; each run rewrites the same
// file "f" in it.
const QByteArray &Folder() {
  static const QByteArray folder = [] {
    char name[] = "/tmp/fuzz_search_XXXXXX";
    return QByteArray(::mkdtemp(name)) + '/';
  }();
  return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  if (size < 2)
    return 0;
  const bool caseSensitive = bytes[0] & 1, word = bytes[0] & 2;
  // The pattern takes 1 to 64 bytes, fewer on short inputs: bytes[1] = 70 with 10 input bytes
  // gives len = min(7, 8) = 7.
  const size_t len = std::min<size_t>(1 + bytes[1] % 64, size - 2);
  const QByteArray pattern(reinterpret_cast<const char *>(bytes + 2), qsizetype(len));
  const QByteArray data(reinterpret_cast<const char *>(bytes + 2 + len), qsizetype(size - 2 - len));
  if (pattern.isEmpty())
    return 0;

  const std::vector<qint64> expected = Naive(data, pattern, caseSensitive, word);
  // TBytePattern is given no whole-word setting, so only plain searches are checked against it
  // directly.
  if (!word) {
    std::vector<qint64> direct;
    TBytePattern(pattern, caseSensitive)
        .FindAll(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), [&](size_t at) {
          direct.push_back(qint64(at));
          return true;
        });
    if (direct != expected)
      std::abort();
  }

  const QByteArray file = Folder() + "f";
  const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0)
    return 0;
  const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size();
  ::close(fd);
  if (!written)
    return 0;
  TScanSettings settings;
  settings.Directory = Folder();
  settings.Context.SetContextAsString(pattern);
  settings.Context.SetCaseSensitive(caseSensitive);
  settings.Context.SetWholeWord(word);
  // A 1 KB buffer makes matches straddle buffer boundaries on inputs over 1 KB, and the scan must
  // still report each one exactly as the naive search does.
  settings.Context.SetBufferSizeKb(1);
  Collect sink;
  const std::atomic_bool stop{false};
  // The scan over the folder must report the same offsets as the naive search.
  TScanJob(settings, sink, stop).Run();
  if (sink.offsets != expected)
    std::abort();
  return 0;
}
