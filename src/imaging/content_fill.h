// Content-aware fill of a rectangle from the pixels around it. It never
// invents colours: either the whole rectangle takes the surrounding
// background colour, or each pixel takes the colour of the nearest side along
// its own row or column.
#pragma once

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

enum class FillOutcome { Filled, EmptySelection, NoSurroundings };

// Fills [x0, x1) x [y0, y1) of `picture` in place, the rectangle clipped to
// the picture first. The ring is the row above, the row below, the column to
// the left and the column to the right of the rectangle (each only where it
// lies inside the picture; the diagonal corners are not part of it). When one
// exact colour (the first by red, green, blue among equal counts) makes up at
// least 60 % of the ring, it fills the rectangle; otherwise each pixel takes
// the ring pixel of the nearest side straight along its row or column, the
// first of top, bottom, left, right on equal distances.
FillOutcome content_aware_fill(RgbImage& picture, int x0, int y0, int x1, int y1);

}  // namespace tramelo::imaging
