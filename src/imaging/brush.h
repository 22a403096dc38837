// The brush of the editor: its dot, the points of a stroke and the outline
// its cursor draws.
//
// The dot for size w at (x, y) is the w x w square from x - (w - 1) div 2 to
// x + w div 2 (likewise vertically) with a one-pixel band added on each of its
// four sides, corners left out: size 1 is a five-pixel plus, and even sizes
// reach one pixel further right and down than left and up.
#pragma once

#include <vector>

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

struct Point {
  int x;
  int y;
  bool operator==(const Point&) const = default;
};

// Paints the dot in `colour`, clipped to the picture.
void stamp_dot(RgbImage& picture, int x, int y, int size, Rgb colour);

// The dots a mouse move from (lx, ly) to (x, y) stamps: steps := max(1,
// |dx|, |dy|) points lx + dx * i / steps (i = 1..steps), halves rounded to
// even, so a fast drag leaves no gaps.
std::vector<Point> stroke_points(int lx, int ly, int x, int y);

// The outline of the dot of size w in cell coordinates lo..hi + 1: unit edges
// between a cell of the dot and one outside, merged into maximal segments per
// line. Horizontal segments lie on row line `at` from `from` to `to`;
// vertical ones on column line `at`.
struct Segment {
  int at;
  int from;
  int to;
  bool operator==(const Segment&) const = default;
};
struct PlusPerimeter {
  std::vector<Segment> horizontal;
  std::vector<Segment> vertical;
  int lo = 0;
};
const PlusPerimeter& plus_perimeter(int size);  // cached per size

}  // namespace tramelo::imaging
