#include "imaging/dither.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "imaging/large_buffer.h"
#include "imaging/nearest_colour.h"

namespace tramelo::imaging {

namespace {
constexpr int BAYER4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
}

IndexedImage ordered_dither(const RgbImage& picture, const IndexedImage& none_result,
                            const core::Progress& progress) {
  std::vector<bool> used(256, false);
  int highest = 0;
  for (std::uint8_t i : none_result.index) {
    used[i] = true;
    highest = std::max<int>(highest, i);
  }
  const int k = std::max(1, static_cast<int>(std::count(used.begin(), used.end(), true)));
  double s = 128.0;
  if (k > 1) {
    double total = 0.0;
    for (int i = 0; i < k; ++i) {
      double nearest = std::numeric_limits<double>::infinity();
      for (int j = 0; j < k; ++j) {
        if (i == j) continue;
        double d = 0.0;
        for (int c = 0; c < 3; ++c) {
          const double v = double(none_result.palette[i][c]) - none_result.palette[j][c];
          d += v * v;
        }
        nearest = std::min(nearest, std::sqrt(d));
      }
      total += nearest;
    }
    s = total / k / std::sqrt(3.0);
  }
  // The 16 offsets, so the per-pixel work is an add and a clamp.
  double offset[4][4];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) offset[y][x] = (BAYER4[y][x] / 16.0 - 0.5) * s;

  RgbImage biased(picture.width, picture.height);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.at(x, y);
      std::uint8_t* q = biased.at(x, y);
      for (int c = 0; c < 3; ++c)
        q[c] = static_cast<std::uint8_t>(std::clamp(p[c] + offset[y & 3][x & 3], 0.0, 255.0));
    }
  IndexedImage out{picture.width, picture.height, {}, none_result.palette,
                   none_result.real_colours};
  out.index.resize(picture.pixels());
  NearestColour nearest(out.palette, static_cast<int>(out.palette.size()),
                        picture.pixels() >= 100000);
  for (std::size_t i = 0; i < picture.pixels(); ++i) {
    if (i % (1 << 16) == 0 && progress.cancelled()) return out;
    out.index[i] = nearest(&biased.rgb[i * 3]);
  }
  fix_overflow_indices(out, biased, highest + 1);
  return out;
}

std::vector<std::uint8_t> diffuse_onto_palette(const RgbImage& source, const std::vector<Rgb>& palette,
                                               const core::Progress& progress) {
  const int w = source.width;
  std::vector<std::uint8_t> index;
  allocate_large(index, source.pixels());
  if (source.empty()) return index;
  NearestColour nearest(palette, static_cast<int>(palette.size()), source.pixels() >= 100000);
  // Four lanes per colour (the fourth stays zero), so the compiler can keep a
  // pixel's three channels in one vector register.
  using Lanes = std::array<float, 4>;
  std::vector<Lanes> colour(palette.size());
  for (std::size_t k = 0; k < palette.size(); ++k)
    colour[k] = {float(palette[k][0]), float(palette[k][1]), float(palette[k][2]), 0.f};
  // Per row: what the row above passed down to each of its pixels (`down`)
  // and what it passes to the next (`below`); slot x + 1 is pixel x, slot 0 a
  // margin. The shares reach each slot in the same order and with the same
  // float operations as when every pixel adds into a zeroed row (1/16 from
  // two to the left first, then 5/16, then 3/16), so results are bit for bit
  // those of that plain form; only the shares still growing stay in registers.
  struct Row {
    const std::uint8_t* pixels;
    std::uint8_t* out;
    const Lanes* down;
    Lanes* below;
    Lanes right{};   // 7/16 of the left neighbour's error
    Lanes mine{};    // this pixel's slot below, so far
    Lanes beside{};  // the next pixel's slot below, so far
  };
  const auto step = [&](Row& r, std::size_t x) {
    const Lanes& d = r.down[x + 1];
    Lanes in = d;
    if (x > 0)
      for (std::size_t c = 0; c < 4; ++c) in[c] = d[c] + r.right[c];
    const std::uint8_t* p = r.pixels + x * 3;
    const Lanes here = {float(p[0]), float(p[1]), float(p[2]), 0.f};
    Lanes v;
    int q[4];
    for (std::size_t c = 0; c < 4; ++c) {
      v[c] = std::min(std::max(here[c] + in[c], 0.f), 255.f);
      q[c] = static_cast<int>(v[c] + 0.5f);
    }
    const std::uint8_t chosen = nearest(static_cast<std::uint8_t>(q[0]), static_cast<std::uint8_t>(q[1]),
                                        static_cast<std::uint8_t>(q[2]));
    r.out[x] = chosen;
    const Lanes& pc = colour[chosen];
    Lanes& done = r.below[x];  // pixel x - 1 below: 3/16 completes it
    for (std::size_t c = 0; c < 4; ++c) {
      const float e = v[c] - pc[c];
      r.right[c] = e * (7.f / 16.f);
      done[c] = r.mine[c] + e * (3.f / 16.f);
      r.mine[c] = r.beside[c] + e * (5.f / 16.f);
      r.beside[c] = 0.f + e * (1.f / 16.f);
    }
  };
  const auto width = static_cast<std::size_t>(w);
  const auto slot_count = width + 1;
  // Each pixel waits for its left neighbour, a chain of dependent steps; two
  // rows run side by side, the lower one two pixels behind (the shares it
  // needs from above are complete by then), so the processor works on both
  // chains at once.
  std::vector<Lanes> above(slot_count, Lanes{}), upper(slot_count), lower(slot_count);
  const auto make_row = [&](int y, const std::vector<Lanes>& down, std::vector<Lanes>& below) {
    return Row{source.at(0, y), index.data() + static_cast<std::size_t>(y) * width, down.data(),
               below.data()};
  };
  int y = 0;
  for (; y + 1 < source.height; y += 2) {
    if (y % 64 == 0 && progress.cancelled()) return index;
    Row a = make_row(y, above, upper), b = make_row(y + 1, upper, lower);
    for (std::size_t t = 0; t < width + 2; ++t) {
      if (t < width) step(a, t);
      if (t == width) upper[width] = a.mine;
      if (t >= 2) step(b, t - 2);
    }
    lower[width] = b.mine;
    std::swap(above, lower);
  }
  if (y < source.height) {
    Row a = make_row(y, above, upper);
    for (std::size_t x = 0; x < width; ++x) step(a, x);
  }
  return index;
}

}  // namespace tramelo::imaging
