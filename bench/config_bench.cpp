// Loading and looking up a configuration with one large object, as the sync
// manifests make it (one key per synced file).
#include <benchmark/benchmark.h>

#include <string>

#include "core/config/app_config.h"
#include "platform/text.h"
#include "support/sim_env.h"

namespace {

std::string big_config_text(int keys) {
  tramelo::core::AppConfig manifest = tramelo::core::AppConfig::object();
  for (int i = 0; i < keys; ++i)
    manifest["款式/" + std::to_string(i) + ".pds"] = {{"md5", std::string(32, 'a')}, {"mtime", i}};
  tramelo::core::AppConfig c = tramelo::core::fallback_config();
  c["cloud_sync"] = {{"manifests", {{"D:\\patterns", std::move(manifest)}}}};
  return c.dump(2);
}

// load_config of a file with one object of N keys.
void BM_LoadConfig(benchmark::State& state) {
  tramelo::test::SimEnv env;
  tramelo::test::write_text(tramelo::platform::u8path(tramelo::core::get_config_path()),
                            big_config_text(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(tramelo::core::load_config());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadConfig)->RangeMultiplier(4)->Range(1 << 10, 40000)->Unit(benchmark::kMillisecond)->Complexity();

// Looking up every key of that object once.
void BM_LookUpEveryKey(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto c = tramelo::core::AppConfig::parse(big_config_text(n));
  const auto& manifest = c["cloud_sync"]["manifests"]["D:\\patterns"];
  for (auto _ : state)
    for (int i = 0; i < n; ++i)
      benchmark::DoNotOptimize(manifest.find("款式/" + std::to_string(i) + ".pds"));
  state.SetComplexityN(n);
}
BENCHMARK(BM_LookUpEveryKey)->RangeMultiplier(4)->Range(1 << 10, 40000)->Unit(benchmark::kMillisecond)->Complexity();

// update_config on the same file: load, one change, save.
void BM_UpdateConfig(benchmark::State& state) {
  tramelo::test::SimEnv env;
  tramelo::test::write_text(tramelo::platform::u8path(tramelo::core::get_config_path()),
                            big_config_text(static_cast<int>(state.range(0))));
  int i = 0;
  for (auto _ : state) tramelo::core::update_config([&](auto& c) { c["title"] = std::to_string(++i); });
}
BENCHMARK(BM_UpdateConfig)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
