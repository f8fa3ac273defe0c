// Masks and criteria come from what the user types.
#include "settings/NameHelpers.h"

#include <QString>
#include <QStringList>

#include <cstdint>

using namespace tarnwick::settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // First line: a mask or criteria text; the rest: a file name.
  const QString all = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const qsizetype nl = all.indexOf(QLatin1Char('\n'));
  const QString text = nl < 0 ? all : all.left(nl);
  const QString name = nl < 0 ? QString() : all.mid(nl + 1);
  QStringList list;
  ParseCriteria(text, list);
  ParseMaskExtensions(text, list);
  MatchesMask(name, text);
  MatchesMaskList(name, text);
  return 0;
}
