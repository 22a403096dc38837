// The pattern viewer over a folder of 2,000 generated patterns, through the
// real page in an offscreen main window:
//  - drop to the last thumbnail of the cards in sight, with a cold thumbnail
//    cache (previews extracted, shrunk to 240 × 240 and written) and a warm
//    one (the page's own bounded cache emptied, so pictures are read again);
//  - a search edit, for a keyword that keeps about half the cards and for none;
//  - a column switch, 4 to 2 and back.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>

#include "app/pages/viewer/library_page.h"
#include "app/pages/viewer/pattern_grid.h"
#include "app/pages/viewer/viewer_page.h"
#include "app/shell/main_window.h"
#include "app/startup/application.h"
#include "demo_patterns.h"
#include "sim_app_env.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;

constexpr int FILE_COUNT = 2000;

struct Setup {
  fs::path root;
  QString folder;
  std::unique_ptr<app::MainWindow> window;
  app::ViewerPage* page = nullptr;

  Setup() {
    root = bench::install_sim_platform("viewer");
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
    QApplication::processEvents();
  }
  // Until every card in sight shows its picture.
  void wait_visible_thumbnails() const {
    app::PatternGridView* view = page->grid_view();
    for (;;) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      bool all = true;
      for (int r = 0; r < page->card_count(); ++r) {
        const QRect card = view->card_rect(r);
        if (card.top() > view->viewport()->height()) break;
        const QString path = view->model()->index(r, 0).data(app::PatternGridModel::PathRole).toString();
        if (!page->has_thumbnail(path) && !page->thumbnails()->lacks(path)) {
          all = false;
          break;
        }
      }
      if (all) return;
    }
  }
  // A fresh page cache, as after a restart.
  void forget_page_thumbnails() {
    window.reset();
    window = std::make_unique<app::MainWindow>();
    window->resize(1180, 740);
    window->switch_page("viewer");
    window->show();
    page = qobject_cast<app::ViewerPage*>(window->page("viewer"));
    QApplication::processEvents();
  }
};

// Made on first use, ended before the application object (its window
// cannot outlive it).
std::unique_ptr<Setup>& setup_slot() {
  static std::unique_ptr<Setup> s;
  return s;
}
Setup& setup() {
  auto& s = setup_slot();
  if (!s) s = std::make_unique<Setup>();
  return *s;
}

void BM_ViewerDropCold(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    state.PauseTiming();
    s.clear_thumbnails();
    s.forget_page_thumbnails();
    state.ResumeTiming();
    s.load();
    s.wait_visible_thumbnails();
  }
  state.counters["cards"] = s.page->card_count();
  state.counters["thumbs"] = s.page->thumbnail_count();
}
BENCHMARK(BM_ViewerDropCold)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ViewerDropWarm(benchmark::State& state) {
  auto& s = setup();
  s.load();  // fills the disk cache
  s.wait_visible_thumbnails();
  for (auto _ : state) {
    state.PauseTiming();
    s.forget_page_thumbnails();
    state.ResumeTiming();
    s.load();
    s.wait_visible_thumbnails();
  }
  state.counters["cards"] = s.page->card_count();
}
BENCHMARK(BM_ViewerDropWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// "pattern_1" keeps pattern_1xxx (1,000 cards); clearing shows all 2,000.
void BM_ViewerSearch(benchmark::State& state) {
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
  state.counters["cards"] = s.page->card_count();
}
BENCHMARK(BM_ViewerSearch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewerColumnSwitch(benchmark::State& state) {
  auto& s = setup();
  if (s.page->all_items().empty()) s.load();
  s.page->search_edit()->setText("");
  for (auto _ : state) {
    s.page->set_columns(2);
    QApplication::processEvents();
    s.page->set_columns(4);
    QApplication::processEvents();
  }
  state.counters["cards"] = s.page->card_count();
}
BENCHMARK(BM_ViewerColumnSwitch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path start_root = bench::install_sim_platform("viewer-start");
  app::TrameloApplication qapp(argc, argv);
  app::setup_application(qapp);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  setup_slot().reset();
  std::error_code ec;
  fs::remove_all(start_root, ec);
  return 0;
}
