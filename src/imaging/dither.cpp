#include "imaging/dither.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
  std::vector<std::uint8_t> index(source.pixels());
  NearestColour nearest(palette, static_cast<int>(palette.size()), source.pixels() >= 100000);
  // Errors of the current and the next row, one slot of margin on each side.
  std::vector<float> cur(static_cast<std::size_t>(w + 2) * 3, 0.f), next(cur.size(), 0.f);
  for (int y = 0; y < source.height; ++y) {
    std::fill(next.begin(), next.end(), 0.f);
    const std::uint8_t* row = source.at(0, y);
    for (int x = 0; x < w; ++x) {
      float v[3];
      std::uint8_t q[3];
      for (int c = 0; c < 3; ++c) {
        v[c] = std::clamp(row[x * 3 + c] + cur[(x + 1) * 3 + c], 0.f, 255.f);
        q[c] = static_cast<std::uint8_t>(v[c] + 0.5f);
      }
      const std::uint8_t chosen = nearest(q[0], q[1], q[2]);
      index[static_cast<std::size_t>(y) * w + x] = chosen;
      for (int c = 0; c < 3; ++c) {
        const float e = v[c] - palette[chosen][c];
        cur[(x + 2) * 3 + c] += e * (7.f / 16.f);
        next[x * 3 + c] += e * (3.f / 16.f);
        next[(x + 1) * 3 + c] += e * (5.f / 16.f);
        next[(x + 2) * 3 + c] += e * (1.f / 16.f);
      }
    }
    std::swap(cur, next);
  }
  return index;
}

}  // namespace tramelo::imaging
