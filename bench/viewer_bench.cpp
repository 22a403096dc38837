// The pattern viewer over a folder of 2,000 generated patterns, through the
// real page in an offscreen main window:
//  - drop to the last card with its thumbnail, with a cold thumbnail cache
//    (every preview extracted, shrunk to 240 × 240 and written) and a warm one;
//  - one grid rebuild on a search edit (no file access: thumbnails are kept
//    decoded), for a keyword that keeps about half the cards and for none.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>

#include "app/pages/viewer/library_page.h"
#include "app/pages/viewer/viewer_page.h"
#include "app/shell/main_window.h"
#include "app/startup/application.h"
#include "demo_patterns.h"
#include "platform/sim/sim_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;

constexpr int FILE_COUNT = 2000;

struct Setup {
  fs::path root;
  QString folder;
  std::unique_ptr<app::MainWindow> window;
  app::ViewerPage* page = nullptr;

  // The platform is installed before the application object, which needs it.
  static fs::path install_platform() {
    const fs::path root =
        fs::temp_directory_path() / ("tramelo-viewer-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "app");
    fs::create_directories(root / "home" / "Desktop");
    platform::sim::SimOptions o;
    o.app_dir = (root / "app").string();
    o.home_dir = (root / "home").string();
    platform::set_current(std::make_unique<platform::sim::SimPlatform>(o));
    return root;
  }

  Setup() {
    root = install_platform();
    std::string error;
    demo::write_flat_folder((root / "patterns").string(), FILE_COUNT, error);
    folder = QString::fromStdString((root / "patterns").string());
    app::LibraryPage::set_startup_scan_enabled(false);
    window = std::make_unique<app::MainWindow>();
    window->resize(1180, 740);
    window->switch_page("viewer");
    window->show();
    page = qobject_cast<app::ViewerPage*>(window->page("viewer"));
  }
  ~Setup() {
    window.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void clear_thumbnails() const {
    std::error_code ec;
    fs::remove_all(root / "app" / ".thumb_cache", ec);
  }
  // Drops the folder and returns once the grid holds every card.
  void load() const {
    QEventLoop loop;
    QObject::connect(page, &app::ViewerPage::scan_finished, &loop, &QEventLoop::quit);
    page->drop_paths({folder});
    loop.exec();
    QApplication::processEvents();  // the replaced cards' deletion
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ViewerDropCold(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    state.PauseTiming();
    s.clear_thumbnails();
    state.ResumeTiming();
    s.load();
  }
  state.counters["cards"] = static_cast<double>(s.page->cards().size());
  state.counters["thumbs"] = s.page->thumbnail_count();
}
BENCHMARK(BM_ViewerDropCold)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ViewerDropWarm(benchmark::State& state) {
  auto& s = setup();
  s.load();  // fills the cache
  for (auto _ : state) s.load();
  state.counters["cards"] = static_cast<double>(s.page->cards().size());
}
BENCHMARK(BM_ViewerDropWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// "pattern_1" keeps pattern_1xxx (1,000 cards); clearing shows all 2,000.
void BM_ViewerSearchRebuild(benchmark::State& state) {
  auto& s = setup();
  if (s.page->all_items().empty()) s.load();
  const QString keyword = state.range(0) ? "pattern_1" : "";
  for (auto _ : state) {
    state.PauseTiming();
    s.page->search_edit()->setText("zzz");  // an empty grid to start from
    QApplication::processEvents();
    state.ResumeTiming();
    s.page->search_edit()->setText(keyword);
    QApplication::processEvents();
  }
  state.counters["cards"] = static_cast<double>(s.page->cards().size());
}
BENCHMARK(BM_ViewerSearchRebuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Setup::install_platform();
  app::TrameloApplication qapp(argc, argv);
  app::setup_application(qapp);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
