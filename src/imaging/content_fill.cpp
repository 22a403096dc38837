#include "imaging/content_fill.h"

#include <algorithm>
#include <map>

namespace tramelo::imaging {

FillOutcome content_aware_fill(RgbImage& picture, int x0, int y0, int x1, int y1) {
  const int W = picture.width, H = picture.height;
  x0 = std::clamp(x0, 0, W);
  x1 = std::clamp(x1, 0, W);
  y0 = std::clamp(y0, 0, H);
  y1 = std::clamp(y1, 0, H);
  if (x0 >= x1 || y0 >= y1) return FillOutcome::EmptySelection;
  const bool top = y0 > 0, bottom = y1 < H, left = x0 > 0, right = x1 < W;
  if (!top && !bottom && !left && !right) return FillOutcome::NoSurroundings;

  // std::map on the 24-bit key orders by red, then green, then blue.
  std::map<std::uint32_t, std::size_t> counts;
  std::size_t ring = 0;
  const auto count = [&](int x, int y) {
    ++counts[rgb_key(picture.at(x, y))];
    ++ring;
  };
  for (int x = x0; x < x1; ++x) {
    if (top) count(x, y0 - 1);
    if (bottom) count(x, y1);
  }
  for (int y = y0; y < y1; ++y) {
    if (left) count(x0 - 1, y);
    if (right) count(x1, y);
  }
  std::uint32_t dominant = 0;
  std::size_t most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most) {
      most = n;
      dominant = colour;
    }
  // At least 60 %, in whole numbers: 10 * most >= 6 * ring.
  if (10 * most >= 6 * ring) {
    const Rgb c{static_cast<std::uint8_t>(dominant >> 16), static_cast<std::uint8_t>(dominant >> 8),
                static_cast<std::uint8_t>(dominant)};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set_pixel(picture, x, y, c);
    return FillOutcome::Filled;
  }
  // Every colour comes from the ring, which lies outside the rectangle, so
  // filling in place never reads a pixel already written.
  const int w = x1 - x0, h = y1 - y0;
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      int best = 1 << 30;
      Rgb c{};
      const auto consider = [&](bool exists, int distance, int sx, int sy) {
        if (exists && distance < best) {
          best = distance;
          c = pixel_at(picture, sx, sy);
        }
      };
      consider(top, i + 1, x0 + j, y0 - 1);
      consider(bottom, h - i, x0 + j, y1);
      consider(left, j + 1, x0 - 1, y0 + i);
      consider(right, w - j, x1, y0 + i);
      set_pixel(picture, x0 + j, y0 + i, c);
    }
  return FillOutcome::Filled;
}

}  // namespace tramelo::imaging
