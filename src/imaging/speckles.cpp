/*
 * Replaces isolated pixels by the most common colour around them. For each pixel the keys of its
 * eight neighbours are gathered and compared with its own, and a pixel with too few matches takes
 * the winning neighbour's colour. Reads go to the unchanged input and writes to a copy, so the
 * scan order has no effect.
 */
#include "imaging/speckles.h"

#include <algorithm>

namespace tramelo::imaging {

namespace {
// This order decides ties and must match the order in which the inner branch fills around, since
// best indexes both.
constexpr int DX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int DY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr std::uint32_t OUTSIDE = 0xFFFFFFFFu;  // no 24-bit colour has this key
}  // namespace

RgbImage remove_speckles(const RgbImage& picture, int min_size) {
  const int w = picture.width, h = picture.height;
  const int t = std::max(1, min_size - 1);
  RgbImage out = picture;
  const auto key = [&](int x, int y) {
    return (x < 0 || y < 0 || x >= w || y >= h) ? OUTSIDE : rgb_key(picture.at(x, y));
  };
  for (int y = 0; y < h; ++y) {
    const bool inner_row = y > 0 && y + 1 < h;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t own = rgb_key(picture.at(x, y));
      std::uint32_t around[8];
      int same = 0;
      if (inner_row && x > 0 && x + 1 < w) {
        const std::uint8_t* up = picture.at(x - 1, y - 1);
        const std::uint8_t* row = picture.at(x - 1, y);
        const std::uint8_t* down = picture.at(x - 1, y + 1);
        around[0] = rgb_key(up);
        around[1] = rgb_key(up + 3);
        around[2] = rgb_key(up + 6);
        around[3] = rgb_key(row);
        around[4] = rgb_key(row + 6);
        around[5] = rgb_key(down);
        around[6] = rgb_key(down + 3);
        around[7] = rgb_key(down + 6);
      } else {
        for (int k = 0; k < 8; ++k) around[k] = key(x + DX[k], y + DY[k]);
      }
      for (int k = 0; k < 8; ++k) same += around[k] == own;
      if (same >= t) continue;
      int best = 0, best_count = 0;
      for (int k = 0; k < 8; ++k) {
        const int n = static_cast<int>(std::count(around, around + 8, around[k]));
        if (n > best_count) {
          best_count = n;
          best = k;
        }
      }
      // On the top row the three outside positions can win: at (5, 0) position 0 is (4, -1), which
      // clamps to the left neighbour (4, 0).
      const int sx = std::clamp(x + DX[best], 0, w - 1), sy = std::clamp(y + DY[best], 0, h - 1);
      set_pixel(out, x, y, pixel_at(picture, sx, sy));
    }
  }
  return out;
}

}  // namespace tramelo::imaging
