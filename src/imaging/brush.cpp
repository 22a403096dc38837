/*
 * Holds the brush's geometry: the pixels a dot covers, the dots that join two mouse positions, and
 * the outline around a dot. stamp_dot and plus_perimeter each derive the shape from the size, so a
 * change to one needs the same change in the other. Only the outlines are kept between calls, in a
 * cache behind a mutex.
 */
#include "imaging/brush.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace tramelo::imaging {

namespace {
void fill_rect(RgbImage& p, int x0, int y0, int x1, int y1, Rgb c) {  // inclusive bounds
  // A rectangle wholly outside ends up with its bounds crossed, and the loops then do nothing.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, p.width - 1), y1 = std::min(y1, p.height - 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) set_pixel(p, x, y, c);
}

// Sorted unit edges on one line merged where they touch or overlap.
std::vector<Segment> merge(std::map<int, std::vector<int>>& units) {
  std::vector<Segment> out;
  for (auto& [at, starts] : units) {
    std::sort(starts.begin(), starts.end());
    for (int s : starts) {
      // Starts 0, 1 and 3 become 0..2 and 3..4. Comparing `at` keeps segments of different lines
      // apart.
      if (!out.empty() && out.back().at == at && out.back().to >= s)
        out.back().to = std::max(out.back().to, s + 1);
      else
        out.push_back({at, s, s + 1});
    }
  }
  return out;
}
}  // namespace

void stamp_dot(RgbImage& picture, int x, int y, int size, Rgb colour) {
  const int x0 = x - (size - 1) / 2, x1 = x + size / 2;
  const int y0 = y - (size - 1) / 2, y1 = y + size / 2;
  // Two overlapping rectangles, one widened and one heightened, leave the corners unpainted.
  fill_rect(picture, x0 - 1, y0, x1 + 1, y1, colour);
  fill_rect(picture, x0, y0 - 1, x1, y1 + 1, colour);
}

std::vector<Point> stroke_points(int lx, int ly, int x, int y) {
  // Stepping along the longer axis moves at most one pixel each way. From (0, 0) to (4, 2) the
  // points are (1, 0), (2, 1), (3, 2), (4, 2); the start is left out, and no movement still yields
  // one point.
  const int steps = std::max({1, std::abs(x - lx), std::abs(y - ly)});
  std::vector<Point> out;
  out.reserve(static_cast<std::size_t>(steps));
  for (int i = 1; i <= steps; ++i)
    out.push_back({static_cast<int>(round_half_even(lx + double(x - lx) * i / steps)),
                   static_cast<int>(round_half_even(ly + double(y - ly) * i / steps))});
  return out;
}

const PlusPerimeter& plus_perimeter(int size) {
  static std::mutex lock;
  static std::map<int, PlusPerimeter> cache;
  std::lock_guard guard(lock);
  if (auto it = cache.find(size); it != cache.end()) return it->second;
  const int h0 = (size - 1) / 2, h1 = size / 2, lo = -h0 - 1, hi = h1 + 1;
  auto inside = [&](int dx, int dy) {
    if (dx < lo || dx > hi || dy < lo || dy > hi) return false;
    return (-h0 <= dx && dx <= h1) || (-h0 <= dy && dy <= h1);
  };
  std::map<int, std::vector<int>> rows, cols;  // line -> unit edge starts
  for (int dy = lo; dy <= hi; ++dy)
    for (int dx = lo; dx <= hi; ++dx) {
      if (!inside(dx, dy)) continue;
      // A cell's top edge lies on line dy and its bottom edge on dy + 1; columns work the same
      // way.
      if (!inside(dx, dy - 1)) rows[dy].push_back(dx);
      if (!inside(dx, dy + 1)) rows[dy + 1].push_back(dx);
      if (!inside(dx - 1, dy)) cols[dx].push_back(dy);
      if (!inside(dx + 1, dy)) cols[dx + 1].push_back(dy);
    }
  PlusPerimeter p{merge(rows), merge(cols), lo};
  // The reference stays valid after the lock is released, because map entries do not move and none
  // is erased.
  return cache.emplace(size, std::move(p)).first->second;
}

}  // namespace tramelo::imaging
