// Reduction to n colours: palette building, corrections, dithering modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "imaging/colour_reduce.h"
#include "imaging/dither.h"
#include "imaging/nearest_colour.h"
#include "pictures.h"

namespace {

using namespace tramelo::imaging;
using namespace tramelo::test;

constexpr Rgb WHITE{255, 255, 255}, BLACK{0, 0, 0}, RED{200, 20, 20}, BLUE{20, 40, 200},
    GREEN{30, 160, 60};

std::set<int> used_indices(const IndexedImage& r) { return {r.index.begin(), r.index.end()}; }

TEST(ColourReduce, OverSampleCounts) {
  const std::vector<std::pair<int, int>> table = {{2, 8},    {3, 16},   {4, 16},  {5, 32},
                                                  {8, 32},   {9, 64},   {16, 64}, {17, 128},
                                                  {32, 128}, {33, 256}, {256, 256}};
  for (const auto& [n, over] : table) EXPECT_EQ(over_sample_count(n), over) << n;
}

TEST(ColourReduce, FewColoursAreKeptExactlyWithoutBlack) {
  RgbImage p = filled(30, 20, WHITE);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) set_pixel(p, x, y, RED);
  for (int y = 10; y < 20; ++y)
    for (int x = 20; x < 30; ++x) set_pixel(p, x, y, BLUE);
  ReduceCache cache;
  const auto r = calc_reduce(p, 8, 1.0, ReduceMode::None, {}, cache);
  EXPECT_EQ(r.real_colours, 3);
  ASSERT_EQ(r.palette.size(), 256u);
  EXPECT_EQ(used_indices(r), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(to_rgb(r), p);  // every pixel keeps its colour exactly
  // Diffusion and pattern on flat areas stay on the same three colours.
  for (auto mode : {ReduceMode::Diffusion, ReduceMode::Pattern})
    EXPECT_EQ(colours_of(to_rgb(calc_reduce(p, 8, 1.0, mode, {}, cache))), colours_of(p));
}

TEST(ColourReduce, LineDrawingToTwoColoursIsBlackAndWhite) {
  // Black strokes with grey anti-aliasing beside them on white.
  RgbImage p = filled(40, 40, WHITE);
  for (int y = 0; y < 40; ++y) {
    set_pixel(p, 10, y, BLACK);
    set_pixel(p, 11, y, BLACK);
    set_pixel(p, 12, y, {128, 128, 128});
    set_pixel(p, 9, y, {200, 200, 200});
  }
  ReduceCache cache;
  const auto out = to_rgb(calc_reduce(p, 2, 1.0, ReduceMode::None, {}, cache));
  // The grey pixels went to one of the two; the light colour is the weighted
  // mean of white and the light grey.
  const auto colours = colours_of(out);
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0], BLACK);
  for (int c = 0; c < 3; ++c) EXPECT_GE(colours[1][c], 245);

}

TEST(ColourReduce, LockedColoursSurviveAndLead) {
  const RgbImage photo = photo_like(64, 48);
  const Rgb a{250, 0, 250}, b{0, 250, 0};  // in no pixel of the picture
  for (int n : {3, 6, 12}) {
    ReduceCache cache;
    const auto r = calc_reduce(photo, n, 1.0, ReduceMode::None, {b, a, b}, cache);
    ASSERT_LE(r.real_colours, n);
    EXPECT_EQ(r.palette[0], b) << n;  // ascending: (0,250,0) before (250,0,250)
    EXPECT_EQ(r.palette[1], a) << n;
    EXPECT_LE(static_cast<int>(used_indices(r).size()), n);
    for (int i : used_indices(r)) EXPECT_LT(i, r.real_colours);
  }
  // More locked colours than n: only the first n in ascending order.
  ReduceCache cache;
  const auto r = calc_reduce(photo, 2, 1.0, ReduceMode::None, {WHITE, a, BLACK, b}, cache);
  EXPECT_EQ(r.real_colours, 2);
  EXPECT_EQ(r.palette[0], BLACK);
  EXPECT_EQ(r.palette[1], b);
}

TEST(ColourReduce, NearGreyPixelsStayOffSaturatedColours) {
  // A 2 x 2 block of (150,120,120) lies nearer the pinkish colour than the
  // grey one, but is itself nearly grey.
  const Rgb pink{190, 110, 110}, grey{100, 100, 100}, neutral{150, 120, 120};
  RgbImage p = filled(20, 20, pink);
  for (int y = 0; y < 20; ++y)
    for (int x = 10; x < 20; ++x) set_pixel(p, x, y, grey);
  for (int y = 4; y < 6; ++y)
    for (int x = 4; x < 6; ++x) set_pixel(p, x, y, neutral);
  ReduceCache cache;
  const auto out = to_rgb(calc_reduce(p, 2, 1.0, ReduceMode::None, {}, cache));
  EXPECT_EQ(pixel_at(out, 4, 4), pixel_at(out, 15, 15));  // the grey colour
  EXPECT_NE(pixel_at(out, 4, 4), pixel_at(out, 0, 0));
}

TEST(ColourReduce, LonePixelIsAbsorbedInsideAndKeptOnTheBorder) {
  RgbImage p = filled(20, 20, WHITE);
  set_pixel(p, 10, 10, RED);
  set_pixel(p, 0, 7, GREEN);
  for (int y = 15; y < 20; ++y)
    for (int x = 15; x < 20; ++x) set_pixel(p, x, y, BLUE);
  ReduceCache cache;
  const auto out = to_rgb(calc_reduce(p, 8, 1.0, ReduceMode::None, {}, cache));
  EXPECT_EQ(pixel_at(out, 10, 10), WHITE);
  EXPECT_EQ(pixel_at(out, 0, 7), GREEN);
  EXPECT_EQ(pixel_at(out, 17, 17), BLUE);
  // Without the cleanup the lone pixel stays.
  const auto raw = quantize_reduced(p, 8, {}, nullptr, false);
  EXPECT_EQ(raw.palette[raw.index[10 * 20 + 10]], RED);
}

TEST(ColourReduce, DiffusionStrengthZeroEqualsNoneAndFullIsDenser) {
  const RgbImage photo = photo_like(80, 60);
  ReduceCache cache;
  const auto none = calc_reduce(photo, 4, 1.0, ReduceMode::None, {}, cache);
  EXPECT_EQ(calc_reduce(photo, 4, 0.0, ReduceMode::Diffusion, {}, cache), none);
  const auto count_changes = [](const IndexedImage& r) {
    int changes = 0;
    for (std::size_t i = 1; i < r.index.size(); ++i) changes += r.index[i] != r.index[i - 1];
    return changes;
  };
  const auto half = calc_reduce(photo, 4, 0.5, ReduceMode::Diffusion, {}, cache);
  const auto full = calc_reduce(photo, 4, 1.0, ReduceMode::Diffusion, {}, cache);
  EXPECT_LT(count_changes(none), count_changes(half));
  EXPECT_LT(count_changes(half), count_changes(full));
  for (const auto* r : {&half, &full})
    for (int i : used_indices(*r)) EXPECT_LT(i, none.real_colours);
}

// The reduction's mapping of pixels in its plain form: a scan of the real
// colours (the first of equals), then the neutral protection.
TEST(ColourReduce, MappingGivesTheIndicesOfThePlainForm) {
  // Large enough for the cached lookups; the lower band is near-grey at every
  // lightness, so saturated colours meet pixels the protection moves.
  RgbImage p = photo_like(400, 260, 5);
  for (int y = 180; y < 260; ++y)
    for (int x = 0; x < 400; ++x) {
      const int v = x * 255 / 399, tint = (x * 7 + y * 3) % 41;
      set_pixel(p, x, y, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(std::min(255, v + tint)),
                          static_cast<std::uint8_t>(std::max(0, v - tint / 2))});
    }
  for (const auto& [n, locked] : std::vector<std::pair<int, std::vector<Rgb>>>{
           {3, {}}, {8, {}}, {8, {RED, BLUE}}, {24, {GREEN}}, {64, {}}}) {
    const auto r = quantize_reduced(p, n, locked, nullptr, false);
    IndexedImage plain = r;
    for (std::size_t i = 0; i < p.pixels(); ++i) {
      int best = 0, best_d = 1 << 30;
      for (int k = 0; k < r.real_colours; ++k) {
        int d = 0;
        for (int c = 0; c < 3; ++c) {
          const int v = p.rgb[i * 3 + static_cast<std::size_t>(c)] - r.palette[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
          d += v * v;
        }
        if (d < best_d) {
          best_d = d;
          best = k;
        }
      }
      plain.index[i] = static_cast<std::uint8_t>(best);
    }
    protect_neutral_pixels(plain, p, r.real_colours);
    EXPECT_EQ(r.index, plain.index) << n << " colours";
  }
}

// Floyd-Steinberg in its plain form: every pixel adds its shares into zeroed
// rows of float errors, the nearest colour by a scan of the whole palette.
std::vector<std::uint8_t> plain_diffusion(const RgbImage& source, const std::vector<Rgb>& palette) {
  const int w = source.width;
  std::vector<std::uint8_t> index(source.pixels());
  std::vector<float> cur(static_cast<std::size_t>(w + 2) * 3, 0.f), next(cur.size(), 0.f);
  for (int y = 0; y < source.height; ++y) {
    std::fill(next.begin(), next.end(), 0.f);
    for (int x = 0; x < w; ++x) {
      float v[3];
      int q[3];
      for (int c = 0; c < 3; ++c) {
        v[c] = std::clamp(source.at(x, y)[c] + cur[static_cast<std::size_t>((x + 1) * 3 + c)], 0.f, 255.f);
        q[c] = static_cast<int>(v[c] + 0.5f);
      }
      std::size_t chosen = 0;
      int best = 1 << 30;
      for (std::size_t k = 0; k < palette.size(); ++k) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += (q[c] - palette[k][c]) * (q[c] - palette[k][c]);
        if (d < best) {
          best = d;
          chosen = k;
        }
      }
      index[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(chosen);
      for (int c = 0; c < 3; ++c) {
        const float e = v[c] - palette[chosen][c];
        const auto at = [&](int slot) { return static_cast<std::size_t>(slot * 3 + c); };
        cur[at(x + 2)] += e * (7.f / 16.f);
        next[at(x)] += e * (3.f / 16.f);
        next[at(x + 1)] += e * (5.f / 16.f);
        next[at(x + 2)] += e * (1.f / 16.f);
      }
    }
    std::swap(cur, next);
  }
  return index;
}

TEST(ColourReduce, DiffusionGivesTheBytesOfThePlainForm) {
  // Every height modulo four (rows run in fours), narrow pictures, a
  // duplicate palette entry (the first must win), and one picture large
  // enough for the cached lookups.
  const std::vector<Rgb> palette = {WHITE, BLACK, RED, BLUE, GREEN, RED, {128, 128, 128}, {250, 200, 40}};
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {1, 7}, {2, 5}, {3, 4}, {6, 6}, {57, 33}, {401, 251}}) {
    const RgbImage p = photo_like(w, h, static_cast<unsigned>(w + h));
    EXPECT_EQ(diffuse_onto_palette(p, palette), plain_diffusion(p, palette)) << w << " x " << h;
  }
}

TEST(ColourReduce, CachedNearestColourAgreesWithTheScan) {
  // The per-cell answers of small palettes and the 24-bit table of larger
  // ones, over a grid of colours that crosses every cell, against a scan.
  for (int size : {2, 8, 64, 65, 256}) {
    std::vector<Rgb> palette;
    std::uint32_t seed = static_cast<std::uint32_t>(size);
    for (int k = 0; k < size; ++k) {
      seed = seed * 1664525u + 1013904223u;
      palette.push_back({static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                         static_cast<std::uint8_t>(seed >> 8)});
    }
    palette[static_cast<std::size_t>(size) - 1] = palette[0];  // a duplicate never wins
    NearestColour cached(palette, size, true), scan(palette, size, false);
    for (int r = 0; r < 256; r += 7)
      for (int g = 1; g < 256; g += 5)
        for (int b = 2; b < 256; b += 3) {
          const auto cr = static_cast<std::uint8_t>(r), cg = static_cast<std::uint8_t>(g),
                     cb = static_cast<std::uint8_t>(b);
          ASSERT_EQ(cached(cr, cg, cb), scan(cr, cg, cb)) << size << ": " << r << " " << g << " " << b;
        }
  }
}

TEST(ColourReduce, PatternModeRepeatsEveryFourPixelsAndIgnoresTheSlider) {
  // A horizontal grey ramp that is flat in steps of 8 columns.
  RgbImage ramp(64, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto v = static_cast<std::uint8_t>(x / 8 * 32 + 16);
      set_pixel(ramp, x, y, {v, v, v});
    }
  ReduceCache cache;
  const auto a = calc_reduce(ramp, 2, 1.0, ReduceMode::Pattern, {}, cache);
  EXPECT_EQ(a.index, calc_reduce(ramp, 2, 0.3, ReduceMode::Pattern, {}, cache).index);
  for (int y = 0; y + 4 < 16; ++y)
    for (int x = 0; x < 64; ++x) EXPECT_EQ(a.index[y * 64 + x], a.index[(y + 4) * 64 + x]);
  EXPECT_EQ(used_indices(a).size(), 2u);
}

TEST(ColourReduce, OverflowIndicesMoveToTheNearestRealColour) {
  IndexedImage r{3, 1, {0, 5, 2}, std::vector<Rgb>(256, BLACK), 2};
  r.palette[0] = WHITE;
  r.palette[1] = {10, 10, 10};
  RgbImage source = filled(3, 1, {20, 20, 20});
  fix_overflow_indices(r, source, 2);
  EXPECT_EQ(r.index, (std::vector<std::uint8_t>{0, 1, 1}));
}

TEST(ColourReduce, CacheHandsOutCopiesAndStaysBounded) {
  const RgbImage photo = photo_like(40, 30);
  ReduceCache cache;
  auto first = calc_reduce(photo, 5, 1.0, ReduceMode::Diffusion, {}, cache);
  first.index.assign(first.index.size(), 0);  // must not reach the cache
  EXPECT_EQ(calc_reduce(photo, 5, 1.0, ReduceMode::Diffusion, {}, cache),
            calc_reduce(photo, 5, 1.0, ReduceMode::Diffusion, {}, *std::make_unique<ReduceCache>()));
  for (int n = 2; n <= 60; ++n) {
    calc_reduce(photo, n, 1.0, ReduceMode::None, {}, cache);
    EXPECT_LE(cache.size(), REDUCE_CACHE_LIMIT + 2) << n;
  }
}

// Stopped at each point it asks, the reduction answers an empty picture and
// leaves nothing half-done in the cache: the next call gives the full result.
TEST(ColourReduce, StoppedReductionAnswersNothingAndCachesNothing) {
  const RgbImage photo = photo_like(40, 30);
  int points = 0;
  tramelo::core::Progress counting;
  counting.is_cancelled = [&] { return ++points, false; };
  const auto full = calc_reduce(photo, 5, 1.0, ReduceMode::Diffusion, {}, *std::make_unique<ReduceCache>(), true, counting);
  ASSERT_GE(points, 3);
  for (int stop_at = 1; stop_at <= points; ++stop_at) {
    ReduceCache cache;
    int asked = 0;
    tramelo::core::Progress progress;
    progress.is_cancelled = [&] { return ++asked >= stop_at; };
    EXPECT_EQ(calc_reduce(photo, 5, 1.0, ReduceMode::Diffusion, {}, cache, true, progress).pixels(), 0u) << stop_at;
    EXPECT_EQ(calc_reduce(photo, 5, 1.0, ReduceMode::Diffusion, {}, cache), full) << stop_at;
  }
}

}  // namespace
