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

IndexedImage ordered_dither(const RgbImage& picture, const IndexedImage& none_result) {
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
  for (std::size_t i = 0; i < picture.pixels(); ++i) out.index[i] = nearest(&biased.rgb[i * 3]);
  fix_overflow_indices(out, biased, highest + 1);
  return out;
}

std::vector<std::uint8_t> diffuse_onto_palette(const RgbImage& source,
                                               const std::vector<Rgb>& palette) {
  const int w = source.width;
  std::vector<std::uint8_t> index;
  allocate_large(index, source.pixels());
  if (source.empty()) return index;
  NearestColour nearest(palette, static_cast<int>(palette.size()), source.pixels() >= 100000);
  std::vector<std::array<float, 3>> colour(palette.size());
  for (std::size_t k = 0; k < palette.size(); ++k)
    for (std::size_t c = 0; c < 3; ++c) colour[k][c] = palette[k][c];
  // What the row above passed down to each pixel of this row (`down`) and
  // what this row passes to the next (`below`), one slot per pixel. The
  // shares reach each slot in the same order and with the same float
  // operations as when every pixel adds into a zeroed row (1/16 from two to
  // the left first, then 5/16, then 3/16), so results are bit for bit those
  // of that plain form; only the shares still growing stay in registers.
  std::vector<std::array<float, 3>> down(static_cast<std::size_t>(w)), below(down.size());
  for (int y = 0; y < source.height; ++y) {
    const std::uint8_t* row = source.at(0, y);
    std::uint8_t* out = index.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    float right[3] = {0.f, 0.f, 0.f};       // 7/16 of the left neighbour's error
    float mine[3] = {0.f, 0.f, 0.f};        // this pixel's slot below, so far
    float beside[3] = {0.f, 0.f, 0.f};      // the next pixel's slot below, so far
    for (int x = 0; x < w; ++x) {
      const auto xi = static_cast<std::size_t>(x);
      float v[3];
      std::uint8_t q[3];
      for (std::size_t c = 0; c < 3; ++c) {
        const float passed = y == 0 ? 0.f : down[xi][c];
        const float in = x == 0 ? passed : passed + right[c];
        v[c] = std::clamp(row[xi * 3 + c] + in, 0.f, 255.f);
        q[c] = static_cast<std::uint8_t>(v[c] + 0.5f);
      }
      const std::uint8_t chosen = nearest(q[0], q[1], q[2]);
      out[xi] = chosen;
      for (std::size_t c = 0; c < 3; ++c) {
        const float e = v[c] - colour[chosen][c];
        right[c] = e * (7.f / 16.f);
        // Below left takes 3/16 and is then complete.
        if (x > 0) below[xi - 1][c] = mine[c] + e * (3.f / 16.f);
        mine[c] = beside[c] + e * (5.f / 16.f);
        beside[c] = 0.f + e * (1.f / 16.f);
      }
    }
    below[static_cast<std::size_t>(w) - 1] = {mine[0], mine[1], mine[2]};
    std::swap(down, below);
  }
  return index;
}

}  // namespace tramelo::imaging
