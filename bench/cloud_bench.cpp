// The sync engine's own cost.
//
// BM_PlanSync: deciding a sync of 100,000 names (the local walk excluded):
// a mix of names in agreement, new on either side, deleted on either side
// and changed. Goal: under half a second.
//
// BM_FirstSync / BM_SecondSync: a first sync of 2,000 files of 30 KB against
// a reference server on 127.0.0.1 (every file uploaded and hashed), then a
// sync with nothing changed (one list request, a walk, a plan without a
// single hash, nothing written to the journal). Reported as files per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/cloud/sync_engine.h"
#include "support/refserver.h"
#include "support/sim_env.h"

namespace {

using namespace tramelo;

void BM_PlanSync(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  core::PlanInputs in;
  for (int i = 0; i < n; ++i) {
    const auto name = "folder" + std::to_string(i % 97) + "/pattern" + std::to_string(i) + ".pds";
    const std::int64_t size = 1000 + i % 5000;
    const core::ManifestEntry m{size, 7, "h", 2};
    switch (i % 8) {
      case 0: in.local[name] = {size, 7}; break;                                   // new local
      case 1: in.cloud[name] = {size, 2}; break;                                   // new cloud
      case 2: in.local[name] = {size, 7}; in.manifest[name] = m; break;            // cloud deleted
      case 3: in.cloud[name] = {size, 2}; in.manifest[name] = m; break;            // local deleted
      case 4: in.local[name] = {size, 7}; in.cloud[name] = {size, 3}; in.manifest[name] = m; break;  // cloud changed
      default: in.local[name] = {size, 7}; in.cloud[name] = {size, 2}; in.manifest[name] = m; break;  // in agreement
    }
    in.local_by_base["pattern" + std::to_string(i) + ".pds"].push_back(name);
  }
  for (auto _ : state) {
    auto plan = core::plan_sync(in);
    benchmark::DoNotOptimize(plan);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlanSync)->Arg(100000)->Unit(benchmark::kMillisecond);

struct Fixture {
  test::SimEnv env;
  test::RefServer server;
  core::CloudClient* cloud = nullptr;
  std::string folder;
  Fixture(int files) {
    ::setenv("TRAMELO_SERVER_URL", server.url().c_str(), 1);
    cloud = new core::CloudClient();
    cloud->login(test::DEMO_USER, test::DEMO_PASSWORD);
    folder = (env.root() / "sync").string();
    for (int i = 0; i < files; ++i)
      test::write_text(env.root() / "sync" / ("d" + std::to_string(i % 10)) /
                           ("p" + std::to_string(i) + ".pds"),
                       std::string(30 * 1024 + i % 512, static_cast<char>('a' + i % 26)));
  }
  ~Fixture() { delete cloud; }
};

void BM_FirstSync(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // One iteration: a first sync happens once per folder and server.
  Fixture f(n);
  for (auto _ : state) {
    const auto s = core::cloud_sync_folder(*f.cloud, f.folder, "local");
    if (s.uploaded != n) state.SkipWithError("not every file was uploaded");
  }
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstSync)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecondSync(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Fixture f(n);
  core::cloud_sync_folder(*f.cloud, f.folder, "local");
  for (auto _ : state) {
    const auto s = core::cloud_sync_folder(*f.cloud, f.folder, "local");
    if (s.uploaded + s.downloaded + s.failed != 0) state.SkipWithError("second sync did work");
  }
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SecondSync)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
