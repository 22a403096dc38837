// The bucket fills of the editor. Two measures of "the same colour" on
// purpose: the connected fill sums the three channel differences, the fill of
// all matching pixels takes the largest one; both read the same tolerance.
#pragma once

#include <optional>

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

// x0, y0 inclusive; x1, y1 exclusive.
struct Rect {
  int x0, y0, x1, y1;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool contains(int x, int y) const { return x >= x0 && y >= y0 && x < x1 && y < y1; }
  bool operator==(const Rect&) const = default;
};
// The rectangle covering both pixels a and b.
Rect rect_from_pixels(int ax, int ay, int bx, int by);

// Connected fill from (x, y) with the seed's colour as the reference: the
// seed and every 4-connected pixel within `tolerance` (sum of channel
// differences) take `colour`, unless `colour` itself is within the tolerance
// of the reference. Within `scope` the seed is (max(x, x0), max(y, y0)) and a
// click right of or below it fills nothing. Returns the pixels changed.
int fill_connected(RgbImage& picture, int x, int y, int tolerance, Rgb colour,
                   std::optional<Rect> scope = std::nullopt);

// Every pixel, connected or not, whose largest channel difference from the
// colour at (x, y) is within `tolerance`, limited to `scope` when given (the
// clicked pixel may lie outside it). Returns how many matched; 0 leaves the
// picture as it was.
int fill_matching(RgbImage& picture, int x, int y, int tolerance, Rgb colour,
                  std::optional<Rect> scope = std::nullopt);

}  // namespace tramelo::imaging
