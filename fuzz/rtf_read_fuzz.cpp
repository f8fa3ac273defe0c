// RTF files are outside bytes: read them into a document, then write and re-read the result.
#include "previews/document/core/RtfReader.h"
#include "previews/document/core/RtfWriter.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  QTextDocument doc;
  if (!tarnwick::document::ReadRtf(bytes, &doc))
    return 0;
  const QByteArray written = tarnwick::document::WriteRtf(doc);
  for (const char c : written)
    if (static_cast<unsigned char>(c) >= 0x80)
      abort(); // the writer's output is 7-bit
  QTextDocument again;
  if (!tarnwick::document::ReadRtf(written, &again))
    abort();
  return 0;
}
