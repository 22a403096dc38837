// Copies of a picture part: pasting clipped to the picture, the layout of the
// array copy, and cropping.
#pragma once

#include <vector>

#include "imaging/brush.h"
#include "imaging/flood_fill.h"

namespace tramelo::imaging {

// The pixels of `area` (which must lie inside the picture).
RgbImage copy_rect(const RgbImage& picture, const Rect& area);
// Pastes the part of `part` that falls inside the picture with its top-left
// at (x, y); false (and nothing pasted) when no part falls inside.
bool paste_clipped(RgbImage& picture, const RgbImage& part, int x, int y);

// The array for the source `source` with its first copy moved to (ox, oy):
// columns := max(1, round(|ox - x0| / width)), rows likewise, halves to even,
// laid from the source towards the move; positions listed column by column.
struct ArrayLayout {
  int columns = 1;
  int rows = 1;
  std::vector<Point> positions;
};
ArrayLayout ac_get_array(const Rect& source, int ox, int oy);

}  // namespace tramelo::imaging
