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

// Halves rounded up and down, away from and towards zero alike on both
// sides, so that a line and its mirror image cover mirrored pixels.
int round_half_up(double f) {
  return static_cast<int>(f >= 0 ? std::floor(f + 0.5) : -std::floor(std::fabs(f) + 0.5));
}
int round_half_down(double f) {
  return static_cast<int>(f >= 0 ? std::ceil(f - 0.5) : -std::ceil(std::fabs(f) - 0.5));
}

using Vertex = std::array<int, 2>;

// Scanline fill of a convex polygon with whole-pixel corners: on each row,
// the pixels from the nearest to the leftmost crossing of its edges to the
// nearest to the rightmost (halves inwards); a flat edge is a whole row.
// Nothing outside the edges is drawn, so no outline adds pixels.
void fill_polygon(RgbImage& p, const std::array<Vertex, 4>& v, Rgb c) {
  int top = v[0][1], bottom = v[0][1];
  for (const auto& q : v) top = std::min(top, q[1]), bottom = std::max(bottom, q[1]);
  for (int y = std::max(0, top); y <= std::min(p.height - 1, bottom); ++y) {
    float left = 0, right = 0;
    bool crossed = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const Vertex& a = v[i];
      const Vertex& b = v[(i + 1) % v.size()];
      if (y < std::min(a[1], b[1]) || y > std::max(a[1], b[1])) continue;
      float from = static_cast<float>(a[0]), to = static_cast<float>(b[0]);
      if (a[1] != b[1]) {
        // In single precision, as the reference drawing does, so that
        // crossings on a half pixel round the same way.
        const float slope = static_cast<float>(b[0] - a[0]) / static_cast<float>(b[1] - a[1]);
        from = to = static_cast<float>(y - a[1]) * slope + static_cast<float>(a[0]);
      }
      left = crossed ? std::min({left, from, to}) : std::min(from, to);
      right = crossed ? std::max({right, from, to}) : std::max(from, to);
      crossed = true;
    }
    if (!crossed) continue;
    for (int x = round_half_up(left); x <= round_half_down(right); ++x) put(p, x, y, c);
  }
}
}  // namespace

void draw_line(RgbImage& picture, int x0, int y0, int x1, int y1, int width, Rgb colour) {
  if (width <= 1 || (x0 == x1 && y0 == y1)) {
    bresenham(picture, x0, y0, x1, y1, colour);
    return;
  }
  // The corners lie on whole pixels: the reach across the line, (width - 1)
  // / 2 rounded up on one side and down on the other, is taken along the
  // normal and rounded to the nearest pixel.
  const int dx = x1 - x0, dy = y1 - y0;
  const double len = std::hypot(dx, dy), reach = (width - 1) / 2.0;
  const double up = round_half_up(reach) / len, down = round_half_down(reach) / len;
  const int dx_down = round_half_down(down * dy), dx_up = round_half_down(up * dy);
  const int dy_down = round_half_down(down * dx), dy_up = round_half_down(up * dx);
  fill_polygon(picture,
               {{{x0 - dx_down, y0 + dy_up},
                 {x1 - dx_down, y1 + dy_up},
                 {x1 + dx_up, y1 - dy_down},
                 {x0 + dx_up, y0 - dy_down}}},
               colour);
}

}  // namespace tramelo::imaging
