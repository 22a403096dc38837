// The image editor: median-cut export of a 4000 x 3000 photo to an 8-bit BMP,
// painting that photo at 32x (exposed area only), the undo memory of 25
// brush strokes on it, a brush stroke and its undo through the window, the
// merge dialog opening on it, the merge of a big two-colour picture, and
// the memory kept after a picture of 100 megapixels is replaced by a small one.
// editor_compare.sh runs Pillow on the same photo.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "image_processor/colour_dialogs.h"
#include "image_processor/image_processor.h"
#include "image_processor/proc_canvas.h"
#include "imaging/image_model.h"
#include "imaging/indexed_bmp.h"
#include "imaging/merge_colors.h"

namespace {

using tramelo::imaging::RgbImage;

// A deterministic stand-in for a photo: smooth gradients and waves (large
// areas of similar colour) with a little noise from a fixed generator, so it
// holds hundreds of thousands of distinct colours.
const RgbImage& photo() {
  static const RgbImage img = [] {
    RgbImage p(4000, 3000);
    std::uint32_t seed = 12345;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>(seed >> 28) - 8;
        const double r = 128 + 100 * std::sin(x / 310.0) * std::cos(y / 270.0);
        const double g = 40 + 180.0 * y / p.height + 20 * std::sin((x + y) / 90.0);
        const double b = 60 + 150.0 * x / p.width;
        std::uint8_t* px = p.at(x, y);
        px[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(r) + noise, 0, 255));
        px[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(g) + noise, 0, 255));
        px[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(b) - noise, 0, 255));
      }
    return p;
  }();
  return img;
}

void BM_export_indexed_bmp(benchmark::State& state) {
  const RgbImage& img = photo();
  std::size_t colours = 0;
  for (auto _ : state) {
    const auto indexed = tramelo::imaging::quantize_to_indexed(img);
    std::string error;
    const auto bytes = tramelo::imaging::encode_indexed_bmp(indexed, error);
    benchmark::DoNotOptimize(bytes);
    colours = indexed.palette.size();
  }
  state.counters["colours"] = static_cast<double>(colours);
}
BENCHMARK(BM_export_indexed_bmp)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_paint_at_32x(benchmark::State& state) {
  tramelo::image_processor::ImageProcessor editor;
  editor._load_image(photo());
  auto* canvas = editor.canvas();
  canvas->set_zoom(32);
  // One viewport-sized frame in the middle of the picture.
  QImage frame(1280, 720, QImage::Format_RGB32);
  const QRect exposed(canvas->width() / 2, canvas->height() / 2, 1280, 720);
  for (auto _ : state) {
    QPainter painter(&frame);
    painter.translate(-exposed.topLeft());
    canvas->paint_exposed(painter, exposed);
  }
}
BENCHMARK(BM_paint_at_32x)->Unit(benchmark::kMillisecond);

// A brush stroke: 5 x 5 dabs along a short diagonal, as a user draws.
RgbImage stroke(RgbImage img, int i) {
  const int x0 = 200 + (i * 613) % 3400, y0 = 200 + (i * 389) % 2500;
  for (int s = 0; s < 150; ++s)
    for (int dy = 0; dy < 5; ++dy)
      for (int dx = 0; dx < 5; ++dx) {
        std::uint8_t* p = img.at(x0 + s + dx, y0 + s / 2 + dy);
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(i * 9);
      }
  return img;
}

void BM_undo_memory_25_strokes(benchmark::State& state) {
  std::size_t history = 0;
  for (auto _ : state) {
    tramelo::imaging::ImageModel model;
    model.load(photo());
    for (int i = 0; i < 25; ++i) model.mutate(stroke(model.image(), i));
    history = model.history_bytes();
    benchmark::DoNotOptimize(history);
  }
  const double mb = 1024.0 * 1024.0;
  state.counters["history_MB"] = static_cast<double>(history) / mb;
  // The picture itself is held once more, flat, beside its history.
  state.counters["total_MB"] = static_cast<double>(history + photo().rgb.size()) / mb;
  state.counters["whole_copies_MB"] = 25.0 * static_cast<double>(photo().rgb.size()) / mb;
}
BENCHMARK(BM_undo_memory_25_strokes)->Unit(benchmark::kMillisecond)->Iterations(1);

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Open the photo in the editor, draw one stroke of 40 mouse moves with the
// brush and undo it, as the user does. The timed iteration is the release
// (the commit of the stroke); the other phases are counters, in ms.
void BM_open_stroke_undo(benchmark::State& state) {
  double open_ms = 0, press_ms = 0, moves_ms = 0, undo_ms = 0, release_max = 0;
  int round = 0;
  tramelo::image_processor::ImageProcessor editor;
  for (auto _ : state) {
    state.PauseTiming();
    auto t0 = std::chrono::steady_clock::now();
    editor._load_image(photo());
    open_ms = ms_since(t0);
    editor._toggle_tool(tramelo::image_processor::ToolKind::Brush);
    auto* canvas = editor.canvas();
    canvas->set_zoom(1);
    const QPoint from(400 + 37 * round, 300 + 23 * round);
    t0 = std::chrono::steady_clock::now();
    mouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton);
    press_ms = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    for (int i = 1; i <= 40; ++i)
      mouse(canvas, QEvent::MouseMove, from + QPoint(i * 6, i * 3), Qt::LeftButton);
    moves_ms = ms_since(t0);
    state.ResumeTiming();
    t0 = std::chrono::steady_clock::now();
    mouse(canvas, QEvent::MouseButtonRelease, from + QPoint(240, 120), Qt::NoButton);
    release_max = std::max(release_max, ms_since(t0));
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    editor._do_undo();
    undo_ms = ms_since(t0);
    if (editor.document().image() != photo()) state.SkipWithError("undo did not give the photo back");
    ++round;
    state.ResumeTiming();
  }
  state.counters["open_ms"] = open_ms;
  state.counters["press_ms"] = press_ms;
  state.counters["40_moves_ms"] = moves_ms;
  state.counters["release_max_ms"] = release_max;
  state.counters["undo_ms"] = undo_ms;
}
BENCHMARK(BM_open_stroke_undo)->Unit(benchmark::kMillisecond)->Iterations(5);

// The process's resident memory in MB, from /proc (Linux).
double resident_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// A picture near the size bound (10000 x 10000, 100 megapixels) opened, one
// stroke drawn on it, then a small picture opened in its place: how much of
// the big one's memory the process keeps.
void BM_memory_after_replacing_a_big_picture(benchmark::State& state) {
  double before = 0, big = 0, after = 0;
  for (auto _ : state) {
    before = resident_mb();
    {
      tramelo::image_processor::ImageProcessor editor;
      {
        RgbImage huge(10000, 10000);
        for (std::size_t i = 0; i < huge.rgb.size(); ++i) huge.rgb[i] = static_cast<std::uint8_t>(i * 7);
        editor._load_image(std::move(huge));
      }
      editor._toggle_tool(tramelo::image_processor::ToolKind::Brush);
      auto* canvas = editor.canvas();
      canvas->set_zoom(1);
      mouse(canvas, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
      mouse(canvas, QEvent::MouseMove, {90, 70}, Qt::LeftButton);
      mouse(canvas, QEvent::MouseButtonRelease, {90, 70}, Qt::NoButton);
      big = resident_mb();
      editor._load_image(RgbImage(64, 64));
      QApplication::processEvents();
      after = resident_mb();
    }
  }
  state.counters["rss_before_MB"] = before;
  state.counters["rss_big_MB"] = big;
  state.counters["rss_after_small_MB"] = after;
}
BENCHMARK(BM_memory_after_replacing_a_big_picture)->Unit(benchmark::kMillisecond)->Iterations(1);

// The photo reduced to 16 flat colours: a picture the merge is made for.
const RgbImage& reduced_photo() {
  static const RgbImage img = [] {
    RgbImage p = photo();
    for (auto& v : p.rgb) v = static_cast<std::uint8_t>((v / 64) * 85);  // 4 levels a channel
    return p;
  }();
  return img;
}

// Opening "整合" on the photo (refused: too many colours) and on the reduced
// photo; for the latter also the time until the first preview is shown.
void BM_merge_dialog_opening(benchmark::State& state) {
  const bool reduced = state.range(0) == 1;
  tramelo::image_processor::ImageProcessor editor;
  editor._load_image(reduced ? reduced_photo() : photo());
  double first_preview_ms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto* dialog = new tramelo::image_processor::MergeDialog(&editor);
    state.PauseTiming();
    while (dialog->computing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    first_preview_ms = ms_since(t0);
    dialog->reject();
    delete dialog;
    state.ResumeTiming();
  }
  state.SetLabel(reduced ? "reduced photo, 64 colours" : "photo");
  state.counters["first_preview_ms"] = first_preview_ms;
}
BENCHMARK(BM_merge_dialog_opening)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// What `tramelo-cli image merge` does on a 20000 x 20000 two-colour picture.
void BM_merge_two_colours_20000(benchmark::State& state) {
  RgbImage p(20000, 20000);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if ((x / 100 + y / 100) % 2) std::fill_n(p.at(x, y), 3, std::uint8_t{200});
  for (auto _ : state) {
    auto outcome = tramelo::imaging::calc_merge(p, 442);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_merge_two_colours_20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // For editor_compare.sh: the same photo as raw RGB for Pillow.
  if (const char* out = std::getenv("TRAMELO_BENCH_PHOTO_OUT")) {
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(photo().rgb.data()), static_cast<std::streamsize>(photo().rgb.size()));
  }
  benchmark::Initialize(&argc, argv);
  photo();  // generated before timing starts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
