#include "imaging/flood_fill.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tramelo::imaging {

namespace {
int sum_diff(const std::uint8_t* p, const Rgb& r) {
  return std::abs(p[0] - r[0]) + std::abs(p[1] - r[1]) + std::abs(p[2] - r[2]);
}
int max_diff(const std::uint8_t* p, const Rgb& r) {
  return std::max({std::abs(p[0] - r[0]), std::abs(p[1] - r[1]), std::abs(p[2] - r[2])});
}
}  // namespace

Rect rect_from_pixels(int ax, int ay, int bx, int by) {
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1};
}

int fill_connected(RgbImage& picture, int x, int y, int tolerance, Rgb colour,
                   std::optional<Rect> scope) {
  Rect area{0, 0, picture.width, picture.height};
  if (scope) {
    area.x0 = std::max(0, scope->x0), area.y0 = std::max(0, scope->y0);
    area.x1 = std::min(picture.width, scope->x1), area.y1 = std::min(picture.height, scope->y1);
    // A click left of or above the selection starts on its edge.
    x = std::max(x, area.x0), y = std::max(y, area.y0);
  }
  if (!area.contains(x, y)) return 0;
  const Rgb ref = pixel_at(picture, x, y);
  if (sum_diff(colour.data(), ref) <= tolerance) return 0;
  // Span fill: each seed grows into its whole matching run of the row, and
  // the rows above and below get one seed per matching run under it, so the
  // stack stays small even for a whole 12-megapixel photo. The new colour is
  // outside the tolerance, so a filled pixel never matches again and serves as
  // its own "visited" mark.
  auto matches = [&](int px, int py) { return sum_diff(picture.at(px, py), ref) <= tolerance; };
  int filled = 0;
  std::vector<std::pair<int, int>> stack{{x, y}};
  while (!stack.empty()) {
    const auto [sx, sy] = stack.back();
    stack.pop_back();
    if (!matches(sx, sy)) continue;
    int left = sx, right = sx;
    while (left > area.x0 && matches(left - 1, sy)) --left;
    while (right + 1 < area.x1 && matches(right + 1, sy)) ++right;
    for (int px = left; px <= right; ++px) {
      std::uint8_t* p = picture.at(px, sy);
      p[0] = colour[0], p[1] = colour[1], p[2] = colour[2];
    }
    filled += right - left + 1;
    for (int ny : {sy - 1, sy + 1}) {
      if (ny < area.y0 || ny >= area.y1) continue;
      bool in_run = false;
      for (int px = left; px <= right; ++px) {
        const bool m = matches(px, ny);
        if (m && !in_run) stack.emplace_back(px, ny);
        in_run = m;
      }
    }
  }
  return filled;
}

int fill_matching(RgbImage& picture, int x, int y, int tolerance, Rgb colour,
                  std::optional<Rect> scope) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return 0;
  const Rgb ref = pixel_at(picture, x, y);
  Rect area{0, 0, picture.width, picture.height};
  if (scope) {
    area.x0 = std::max(0, scope->x0), area.y0 = std::max(0, scope->y0);
    area.x1 = std::min(picture.width, scope->x1), area.y1 = std::min(picture.height, scope->y1);
  }
  int matched = 0;
  for (int py = area.y0; py < area.y1; ++py)
    for (int px = area.x0; px < area.x1; ++px) {
      std::uint8_t* p = picture.at(px, py);
      if (max_diff(p, ref) > tolerance) continue;
      p[0] = colour[0], p[1] = colour[1], p[2] = colour[2];
      ++matched;
    }
  return matched;
}

}  // namespace tramelo::imaging
