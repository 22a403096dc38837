// Pattern-file reading: parse_single_pds and get_pds_machine_info over 1,000
// files with a warm file cache, and a workbench-style folder load (machine
// values plus a 64x64 thumbnail per file) with a cold and a warm thumbnail
// cache. The folder comes from TRAMELO_BENCH_PDS_DIR (as bench/pds_compare.sh
// makes it, so the Python comparison reads the same files) or is generated.
// Rates are per second of the whole process's CPU time (the trims' threads
// included): the build machine is shared, so wall time says little.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/patterns/folders.h"
#include "core/patterns/pds_reader.h"
#include "demo_patterns.h"
#include "imaging/thumbnail_cache.h"
#include "platform/sim/sim_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;

constexpr int FILE_COUNT = 1000;

struct Setup {
  fs::path root;
  std::vector<std::string> files;

  Setup() {
    root = fs::temp_directory_path() / ("tramelo-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "app");
    platform::sim::SimOptions o;
    o.app_dir = (root / "app").string();
    o.home_dir = root.string();
    platform::set_current(std::make_unique<platform::sim::SimPlatform>(o));
    std::string folder;
    if (const char* dir = std::getenv("TRAMELO_BENCH_PDS_DIR"); dir && *dir) {
      folder = dir;
    } else {
      folder = (root / "patterns").string();
      std::string error;
      demo::write_flat_folder(folder, FILE_COUNT, error);
    }
    files = core::find_pds_files(folder);
    folder_ = folder;
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  const std::string& folder() const { return folder_; }
  void clear_thumbnails() const {
    std::error_code ec;
    fs::remove_all(root / "app" / ".thumb_cache", ec);
  }

 private:
  std::string folder_;
};

const Setup& setup() {
  static Setup s;
  return s;
}

void BM_parse_single_pds(benchmark::State& state) {
  const auto& s = setup();
  for (auto _ : state)
    for (const auto& f : s.files) benchmark::DoNotOptimize(core::parse_single_pds(f));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.files.size()));
}
BENCHMARK(BM_parse_single_pds)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_get_pds_machine_info(benchmark::State& state) {
  const auto& s = setup();
  for (auto _ : state)
    for (const auto& f : s.files) benchmark::DoNotOptimize(core::get_pds_machine_info(f));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.files.size()));
}
BENCHMARK(BM_get_pds_machine_info)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// What the workbench does per row: machine values and a 64x64 thumbnail.
void load_folder(const Setup& s) {
  for (const auto& f : core::find_pds_files(s.folder())) {
    benchmark::DoNotOptimize(core::get_pds_machine_info(f));
    benchmark::DoNotOptimize(imaging::get_cached_thumbnail(f, {64, 64}));
  }
}

void BM_folder_load_cold_cache(benchmark::State& state) {
  const auto& s = setup();
  for (auto _ : state) {
    state.PauseTiming();
    s.clear_thumbnails();
    state.ResumeTiming();
    load_folder(s);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.files.size()));
}
BENCHMARK(BM_folder_load_cold_cache)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_folder_load_warm_cache(benchmark::State& state) {
  const auto& s = setup();
  load_folder(s);  // fills the cache
  for (auto _ : state) load_folder(s);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.files.size()));
}
BENCHMARK(BM_folder_load_warm_cache)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
