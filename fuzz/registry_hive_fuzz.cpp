// The hive file is outside bytes: anything may be in it.
#include "platform/RegistryHive.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using tarnwick::platform::RegistryHive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const auto root = RegistryHive::parse(bytes);
  if (!root)
    return 0;
  // Whatever parses writes back to a document that parses to the same tree.
  const QByteArray again = RegistryHive::serialize(*root);
  const auto reparsed = RegistryHive::parse(again);
  if (!reparsed || RegistryHive::serialize(*reparsed) != again)
    std::abort();
  return 0;
}
