#include "imaging/line_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace tramelo::imaging {

namespace {
void put(RgbImage& p, int x, int y, Rgb c) {
  if (x >= 0 && y >= 0 && x < p.width && y < p.height) set_pixel(p, x, y, c);
}

void bresenham(RgbImage& p, int x0, int y0, int x1, int y1, Rgb c) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    put(p, x0, y0, c);
    if (x0 == x1 && y0 == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// Scanline fill of a convex polygon by pixel centres, outline included.
void fill_polygon(RgbImage& p, const std::array<std::array<double, 2>, 4>& v, Rgb c) {
  double top = v[0][1], bottom = v[0][1];
  for (const auto& q : v) top = std::min(top, q[1]), bottom = std::max(bottom, q[1]);
  for (int y = std::max(0, int(std::ceil(top))); y <= std::min(p.height - 1, int(std::floor(bottom)));
       ++y) {
    double left = 1e18, right = -1e18;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const auto& a = v[i];
      const auto& b = v[(i + 1) % v.size()];
      if ((y < std::min(a[1], b[1])) || (y > std::max(a[1], b[1]))) continue;
      if (a[1] == b[1]) {
        left = std::min({left, a[0], b[0]}), right = std::max({right, a[0], b[0]});
        continue;
      }
      const double x = a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      left = std::min(left, x), right = std::max(right, x);
    }
    for (int x = int(std::lround(left)); x <= int(std::lround(right)); ++x) put(p, x, y, c);
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto& a = v[i];
    const auto& b = v[(i + 1) % v.size()];
    bresenham(p, int(std::lround(a[0])), int(std::lround(a[1])), int(std::lround(b[0])),
              int(std::lround(b[1])), c);
  }
}
}  // namespace

void draw_line(RgbImage& picture, int x0, int y0, int x1, int y1, int width, Rgb colour) {
  if (width <= 1 || (x0 == x1 && y0 == y1)) {
    bresenham(picture, x0, y0, x1, y1, colour);
    return;
  }
  const double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
  const double nx = -dy / len, ny = dx / len;
  const double a = std::ceil((width - 1) / 2.0), b = std::floor((width - 1) / 2.0);
  fill_polygon(picture,
               {{{x0 + nx * a, y0 + ny * a},
                 {x1 + nx * a, y1 + ny * a},
                 {x1 - nx * b, y1 - ny * b},
                 {x0 - nx * b, y0 - ny * b}}},
               colour);
}

}  // namespace tramelo::imaging
