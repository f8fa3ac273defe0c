// Clipboard and drop file lists from other programs.
#include "explorer/core/FileClipboard.h"

#include <QMimeData>

#include <cstddef>
#include <cstdint>

// Each input is offered under three formats in turn, with its first byte as the cut marker; any
// returned path that is empty or holds a NUL byte traps the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  namespace ex = tarnwick::explorer;
  for (const char *format : {ex::kGnomeCopiedFormat, ex::kUriListFormat, "text/plain"}) {
    QMimeData mime;
    mime.setData(QLatin1String(format), bytes);
    mime.setData(QLatin1String(ex::kKdeCutFormat), bytes.left(1));
    for (const QByteArray &path : ex::FilesFromMimeData(mime).paths)
      if (path.isEmpty() || path.contains('\0'))
        __builtin_trap();
  }
  return 0;
}
