/*
 * Copies pixels row by row between a picture and a part of it, and computes where the copies of an
 * array go. The layout touches no pixels and ignores the picture's borders, which paste_clipped
 * can handle for each position.
 */
#include "imaging/array_copy.h"

#include <algorithm>
#include <cstdlib>

namespace tramelo::imaging {

RgbImage copy_rect(const RgbImage& picture, const Rect& area) {
  RgbImage part(area.width(), area.height());
  for (int y = 0; y < part.height; ++y)
    std::copy_n(picture.at(area.x0, area.y0 + y), static_cast<std::size_t>(part.width) * 3,
                part.at(0, y));
  return part;
}

// With x = -2 and a part 5 wide, columns 0 to 2 of the picture receive columns 2 to 4 of the part.
bool paste_clipped(RgbImage& picture, const RgbImage& part, int x, int y) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(picture.width, x + part.width), y1 = std::min(picture.height, y + part.height);
  if (x1 <= x0 || y1 <= y0) return false;
  for (int py = y0; py < y1; ++py)
    std::copy_n(part.at(x0 - x, py - y), static_cast<std::size_t>(x1 - x0) * 3, picture.at(x0, py));
  return true;
}

// The source must not be empty, since its size is the divisor. For x0 = 10 and width 4, a move to
// 20 gives 2.5, so 2 columns at 10 and 14; a move to 0 lays them at 10 and 6.
ArrayLayout ac_get_array(const Rect& source, int ox, int oy) {
  const int tw = source.width(), th = source.height();
  const int dx = ox - source.x0, dy = oy - source.y0;
  ArrayLayout a;
  a.columns = std::max(1, static_cast<int>(round_half_even(std::abs(dx) / double(tw))));
  a.rows = std::max(1, static_cast<int>(round_half_even(std::abs(dy) / double(th))));
  const int sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
  for (int i = 0; i < a.columns; ++i)
    for (int j = 0; j < a.rows; ++j)
      a.positions.push_back({source.x0 + i * sx * tw, source.y0 + j * sy * th});
  return a;
}

}  // namespace tramelo::imaging
