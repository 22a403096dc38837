// The compile engine's own cost.
//
// BM_CompilePerFile: CPU per compiled file against the simulated CAD in
// virtual time (the waits cost nothing, so what remains is the engine's and
// the simulated desktop's work per file).
//
// BM_DetectionLoopRealClock: on the real clock, the CPU that the engine's
// thread uses while the CAD shows a progress window for 60 s; goal: under
// 2 % of one core. The CAD is killed after the 60 s so the run ends.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/compile/engine.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/sim/cad/install.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace {

using namespace tramelo;

std::vector<std::string> patterns(test::SimEnv& env, int count, const std::string& scenario) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(test::write_pds(env.root() / "p" / ("f" + std::to_string(i) + ".pds"),
                                    test::typical_pattern()));
    env.platform().cad().set_scenario(files.back(), scenario);
  }
  return files;
}

void BM_CompilePerFile(benchmark::State& state) {
  const int files_per_run = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    test::SimEnv env(true);
    platform::sim::cad::install_cad(env.platform());
    const auto files = patterns(env, files_per_run, "ok");
    const auto tool = env.platform().app_window_handle(1, u"Tramelo Pro");
    core::CompileOptions options;
    state.ResumeTiming();
    const int compiled = core::compile_pds_files(files, options, {}, {}, tool);
    state.PauseTiming();
    if (compiled != files_per_run) state.SkipWithError("not every file compiled");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * files_per_run);
  // CPU seconds per compiled file (the rate is taken over CPU time).
  state.counters["cpu_per_file"] = benchmark::Counter(
      static_cast<double>(files_per_run),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompilePerFile)->Arg(20)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

double thread_cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_DetectionLoopRealClock(benchmark::State& state) {
  constexpr double WINDOW = 60.0;
  for (auto _ : state) {
    test::SimEnv env(false);
    platform::sim::cad::install_cad(env.platform());
    const auto files = patterns(env, 1, "endless-progress");
    const auto tool = env.platform().app_window_handle(1, u"Tramelo Pro");
    core::CompileOptions options;
    std::atomic<bool> done{false};
    pthread_t engine_thread{};
    std::atomic<bool> started{false};
    std::thread engine([&] {
      engine_thread = pthread_self();
      started = true;
      core::compile_pds_files(files, options, {}, {}, tool);
      done = true;
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clockid_t cpu_clock{};
    pthread_getcpuclockid(engine_thread, &cpu_clock);
    // Measure from the moment the CAD starts compiling.
    while (env.platform().cad().compiles().empty() && !done)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double cpu0 = thread_cpu_seconds(cpu_clock);
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(WINDOW));
    const double cpu = thread_cpu_seconds(cpu_clock) - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    env.platform().run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 5);
    engine.join();
    state.SetIterationTime(wall);
    state.counters["engine_cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["engine_cpu_s"] = cpu;
  }
}
BENCHMARK(BM_DetectionLoopRealClock)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
