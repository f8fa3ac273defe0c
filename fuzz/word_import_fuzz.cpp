// The Word import converter on arbitrary WordDocument and table streams.

#include "previews/word/core/WordImport.h"

#include <cstdint>
#include <cstring>

// libgsf leaks directory entries of some damaged compound files; that memory is glib's.
extern "C" const char *__lsan_default_suppressions() { return "leak:libglib-2.0.so\nleak:libgsf-1.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // First two bytes: the length of the WordDocument stream; the rest is the table stream.
  if (size < 2)
    return 0;
  const size_t docSize = std::min<size_t>(size - 2, size_t(data[0]) << 8 | data[1]);
  const QByteArray doc(reinterpret_cast<const char *>(data + 2), qsizetype(docSize));
  const QByteArray table(reinterpret_cast<const char *>(data + 2 + docSize), qsizetype(size - 2 - docSize));
  QString error;
  tarnwick::word::WordDocumentText(doc, table, table, &error);
  tarnwick::word::ConvertWordBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  return 0;
}
