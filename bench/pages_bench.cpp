// The workbench and the dashboard at real sizes, through the real pages in an
// offscreen main window:
//  - a folder of 10,000 generated patterns loaded into the workbench's file
//    table: time to the last row, the longest single stall of the window's
//    thread during the load, and the memory held afterwards;
//  - a compile activity log of 100,000 records of distinct pattern names:
//    the statistics alone, and a dashboard refresh with the longest stall of
//    the window's thread while it reads;
//  - the same log at 1,000,000 records (a year of a busy floor, every name
//    distinct, the worst case for the counting): the year's statistics, with
//    the peak memory they took above the idle program.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QElapsedTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/pages/dashboard/dashboard_page.h"
#include "app/pages/viewer/library_page.h"
#include "app/pages/workbench/workbench_page.h"
#include "app/shell/main_window.h"
#include "app/startup/application.h"
#include "core/compile/activity_log.h"
#include "demo_patterns.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "sim_app_env.h"
#include "stall_meter.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;

fs::path g_root;

void BM_WorkbenchLoad10k(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const fs::path folder = g_root / ("flat" + std::to_string(files));
  if (!fs::exists(folder)) {
    std::string error;
    demo::write_flat_folder(folder.string(), files, error);
  }
  double stall = 0, rss = 0, peak = 0, rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(g_root / "app" / ".thumb_cache", ec);  // cold thumbnails
    auto window = std::make_unique<app::MainWindow>();
    window->resize(1180, 740);
    window->show();
    auto* page = qobject_cast<app::WorkbenchPage*>(window->page("workbench"));
    QApplication::processEvents();
    bench::StallMeter meter;
    meter.start();
    state.ResumeTiming();
    page->load_folder(QString::fromStdString(folder.string()));
    bench::run_events_until([&] { return !page->is_busy() && !page->slot()->is_running(); }, 3600 * 1000);
    state.PauseTiming();
    meter.stop();
    stall = meter.longest_ms();
    rows = page->rows().size();
    rss = bench::memory_mb("VmRSS");
    peak = bench::memory_mb("VmHWM");
    window.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
  state.counters["longest_stall_ms"] = stall;
  state.counters["rss_mb"] = rss;
  state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_WorkbenchLoad10k)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void write_activity(int records) {
  const double now = platform::current().clock().wall_now();
  std::ofstream out(platform::u8path(core::activity_log_path()), std::ios::binary | std::ios::trunc);
  for (int i = 0; i < records; ++i) {
    core::ActivityRecord r;
    r.ts = now - (i % (300 * 86400));
    r.date = core::local_date(r.ts);
    r.status = i % 7 ? "success" : "error";
    r.pds_name = "pattern_" + std::to_string(i) + ".pds";
    r.pds_path = "D:/patterns/" + r.pds_name;
    r.folder = "D:/patterns";
    r.machine_type = "H" + std::to_string(i % 9);
    r.size = 20000 + i;
    r.compile_seconds = 10 + i % 50;
    out << r.to_json().dump() << "\n";
  }
}

void BM_DashboardStats100k(benchmark::State& state) {
  fs::create_directories(platform::u8path(core::activity_log_path()).parent_path());
  write_activity(100000);
  const int days = static_cast<int>(state.range(0));
  core::DashboardStats s;
  for (auto _ : state) s = core::get_dashboard_stats(days);
  state.counters["records"] = s.total_pds;
}
BENCHMARK(BM_DashboardStats100k)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resets the peak memory figure (VmHWM) to the memory in use now.
void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_DashboardStats1M(benchmark::State& state) {
  fs::create_directories(platform::u8path(core::activity_log_path()).parent_path());
  write_activity(static_cast<int>(state.range(0)));
  core::DashboardStats s;
  double above_idle = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak_memory();
    const double idle = bench::memory_mb("VmRSS");
    state.ResumeTiming();
    s = core::get_dashboard_stats(365);
    state.PauseTiming();
    above_idle = std::max(above_idle, bench::memory_mb("VmHWM") - idle);
    state.ResumeTiming();
  }
  state.counters["records"] = s.total_pds;
  state.counters["peak_above_idle_mb"] = above_idle;
  std::error_code ec;
  fs::remove(platform::u8path(core::activity_log_path()), ec);
}
BENCHMARK(BM_DashboardStats1M)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DashboardRefresh100k(benchmark::State& state) {
  fs::create_directories(platform::u8path(core::activity_log_path()).parent_path());
  write_activity(100000);
  auto window = std::make_unique<app::MainWindow>();
  window->resize(1180, 740);
  window->show();
  window->switch_page("dashboard");
  auto* page = qobject_cast<app::DashboardPage*>(window->page("dashboard"));
  bench::run_events_until([&] { return page->shown_count() >= 1; }, 600 * 1000);
  double stall = 0;
  for (auto _ : state) {
    bench::StallMeter meter;
    meter.start();
    const int shown = page->shown_count();
    page->refresh_button()->click();
    bench::run_events_until([&] { return page->shown_count() > shown; }, 600 * 1000);
    meter.stop();
    stall = meter.longest_ms();
  }
  state.counters["longest_stall_ms"] = stall;
}
BENCHMARK(BM_DashboardRefresh100k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  g_root = bench::install_sim_platform("pages");
  app::LibraryPage::set_startup_scan_enabled(false);
  app::TrameloApplication qapp(argc, argv);
  app::setup_application(qapp);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}
