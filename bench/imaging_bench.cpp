// The editor's algorithms on a generated 4000 x 3000 photo-like picture and a
// 1200 x 1600 motif. `imaging_bench --write-pictures DIR` writes both as PPM
// for the Pillow/numpy side of imaging_compare.sh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "imaging/colour_reduce.h"
#include "imaging/dither.h"
#include "imaging/filters.h"
#include "imaging/islands.h"
#include "imaging/nearest_colour.h"
#include "imaging/transforms.h"

namespace {

using namespace tramelo::imaging;

// A small fixed generator, so both sides see the same bytes on every machine.
struct Lcg {
  std::uint32_t state;
  // Returns a whole number from -spread to spread inclusive: next(8) takes a value modulo 17, 0 to
  // 16, and subtracts 8. The spread must not be negative, and above 32767 the 16 bits used here
  // can't reach the whole range.
  int next(int spread) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same everywhere.
    state = state * 1664525u + 1013904223u;
    // The upper half is used because the low bits of such a generator repeat after very short
    // periods.
    return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
  }
};

// Clamped before the cast, since converting an out-of-range double to a byte is undefined.
// Fractions are cut off: 254.9 becomes 254.
std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Smooth light, a few soft objects, texture and sensor noise.
RgbImage make_photo(int w, int h) {
  RgbImage p(w, h);
  Lcg rng{12345};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Positions as fractions of the size, so the light and objects scale with the picture, while
      // the texture below keeps its period in pixels.
      const double u = double(x) / w, v = double(y) / h;
      const double a = std::exp(-((u - 0.3) * (u - 0.3) + (v - 0.6) * (v - 0.6)) * 18.0);
      const double b = std::exp(-((u - 0.75) * (u - 0.75) + (v - 0.3) * (v - 0.3)) * 25.0);
      const double tex = 12.0 * std::sin(x * 0.07) * std::cos(y * 0.05);
      // A braced list is evaluated left to right, so the noise is drawn in the order red, green,
      // blue. Reordering the draws changes the picture.
      set_pixel(p, x, y, {byte(70 + 120 * u + 90 * a + tex + rng.next(8)),
                   byte(90 + 80 * v + 100 * b - 40 * a + tex + rng.next(8)),
                   byte(140 - 60 * u + 70 * b + 50 * std::sin(v * 6.0) + rng.next(8))});
    }
  return p;
}

// A knit motif: six flat colours in stripes, diamonds and dots, with about
// one stray pixel in a hundred.
RgbImage make_motif(int w, int h) {
  // Index 0 is the ground, 1 and 2 the stripes, 3 and 4 the diamonds, 5 the dots.
  static constexpr Rgb COLOURS[6] = {{250, 248, 240}, {180, 20, 40}, {20, 60, 140},
                                     {30, 120, 60},   {230, 180, 30}, {30, 30, 30}};
  RgbImage p(w, h);
  Lcg rng{777};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Later tests overwrite earlier ones. A stripe fills the first 40 of every 320 rows,
      // alternating colours: rows 0 to 39 get 1, rows 320 to 359 get 2.
      int c = (y / 40) % 8 == 0 ? 1 + (y / 320) % 2 : 0;
      const int dx = std::abs(x % 120 - 60), dy = std::abs(y % 120 - 60);
      if (dx + dy < 36) c = 3 + ((x / 120 + y / 120) % 2);
      if ((x % 30 - 15) * (x % 30 - 15) + (y % 30 - 15) * (y % 30 - 15) < 16) c = 5;
      // next(50) has 101 outcomes, one of them 0. The shift is then 1 to 5 modulo 6, so a stray
      // pixel never keeps its colour: 5 becomes 0 to 4.
      if (rng.next(50) == 0) c = (c + 1 + (rng.next(2) + 2)) % 6;
      set_pixel(p, x, y, COLOURS[c]);
    }
  return p;
}

const RgbImage& photo() {
  static const RgbImage p = make_photo(4000, 3000);
  return p;
}
const RgbImage& motif() {
  static const RgbImage p = make_motif(1200, 1600);
  return p;
}

void set_items(benchmark::State& state, const RgbImage& p) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * p.pixels()));
}

void BM_reduce8_photo(benchmark::State& state) {
  for (auto _ : state) {
    // A new cache for each iteration, so no run profits from what an earlier one stored.
    ReduceCache cache;
    benchmark::DoNotOptimize(calc_reduce(photo(), 8, 1.0, ReduceMode::None, {}, cache));
  }
  set_items(state, photo());
}

void BM_fs_palette_photo(benchmark::State& state) {
  // Built once outside the loop, so only the diffusion is timed.
  const auto palette = quantize_reduced(photo(), 8, {}, nullptr).palette;
  for (auto _ : state) benchmark::DoNotOptimize(diffuse_onto_palette(photo(), palette));
  set_items(state, photo());
}

void BM_islands_motif(benchmark::State& state) {
  const auto& m = motif();
  std::vector<Rgb> palette;
  // Collects colours in order of first appearance and stops at six, the most the motif can hold,
  // so every pixel has an exact match in the palette.
  for (std::size_t i = 0; i < m.pixels() && palette.size() < 6; ++i) {
    const Rgb c{m.rgb[i * 3], m.rgb[i * 3 + 1], m.rgb[i * 3 + 2]};
    if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
  }
  NearestColour nearest(palette, static_cast<int>(palette.size()));
  std::vector<std::uint8_t> index(m.pixels());
  for (std::size_t i = 0; i < m.pixels(); ++i) index[i] = nearest(&m.rgb[i * 3]);
  for (auto _ : state) {
    // Each pass starts from the same indices, whatever the call does to its argument. The copy of
    // 1.92 million bytes is part of the measured time.
    auto work = index;
    benchmark::DoNotOptimize(absorb_islands_once(work, m.width, m.height));
  }
  set_items(state, m);
}

template <Filter F>
void BM_filter_photo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(apply_filter(photo(), F));
  set_items(state, photo());
}

void BM_lanczos_photo(benchmark::State& state) {
  // 4000 x 3000 to 2048 x 1536 keeps the 4:3 shape. The item rate counts source pixels, not output
  // pixels.
  for (auto _ : state) benchmark::DoNotOptimize(resize(photo(), 2048, 1536, Resample::Lanczos));
  set_items(state, photo());
}

// Process CPU time includes any worker threads, which the default, the main thread's CPU time,
// would leave out.
BENCHMARK(BM_reduce8_photo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_fs_palette_photo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_islands_motif)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_filter_photo<Filter::Erode>)->Name("BM_erode_photo")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_filter_photo<Filter::Soften>)->Name("BM_soften_photo")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_filter_photo<Filter::Sharpen>)->Name("BM_sharpen_photo")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_lanczos_photo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void write_ppm(const std::string& path, const RgbImage& p) {
  // Binary mode keeps bytes equal to a newline from being translated on platforms that do so.
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << p.width << " " << p.height << "\n255\n";
  f.write(reinterpret_cast<const char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments, and returns without running a
  // benchmark. The directory must already exist, since opening a file does not create it.
  if (argc == 3 && std::strcmp(argv[1], "--write-pictures") == 0) {
    write_ppm(std::string(argv[2]) + "/photo.ppm", photo());
    write_ppm(std::string(argv[2]) + "/motif.ppm", motif());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  // Generated before timing starts, so the first benchmark does not pay for them.
  photo();
  motif();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
