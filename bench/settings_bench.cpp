// Cost of the settings store: one locked, merged, atomic write; a full start-up load.
#include "platform/RegistryHive.h"
#include "settings/Registry.h"
#include "settings/Settings.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

// The hive is installed before loading and cleared at the end, so nothing still points to it after
// it is destroyed. ++n gives each iteration a new value to write.
void BM_SingleValueWrite(benchmark::State &state) {
  QTemporaryDir dir;
  platform::RegistryHive hive(dir.path() + QStringLiteral("/registry.json"));
  settings::SetCurrentUserHive(&hive);
  settings::LoadSettings(); // a full tree of about 260 values
  int n = 0;
  for (auto _ : state)
    settings::WriteInteger(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("General")),
                           QStringLiteral("MainFormWidth"), true, ++n);
  settings::SetCurrentUserHive(nullptr);
}
BENCHMARK(BM_SingleValueWrite)->Unit(benchmark::kMillisecond);

// The block before the loop loads once with a hive that is destroyed before timing starts. Each
// iteration then builds a fresh hive from the same path, so reading the file is inside the
// measured time; DoNotOptimize keeps both results.
void BM_StartUpLoad(benchmark::State &state) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/registry.json");
  {
    platform::RegistryHive hive(path);
    settings::SetCurrentUserHive(&hive);
    settings::LoadSettings();
    settings::SetCurrentUserHive(nullptr);
  }
  for (auto _ : state) {
    platform::RegistryHive hive(path);
    settings::SetCurrentUserHive(&hive);
    benchmark::DoNotOptimize(settings::LoadSettings());
    benchmark::DoNotOptimize(settings::LoadMainLayout());
    settings::SetCurrentUserHive(nullptr);
  }
}
BENCHMARK(BM_StartUpLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
