// Straight lines of the line tool: hard pixels, no anti-aliasing.
#pragma once

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

// Width 1: Bresenham, both end pixels included. Wider: the filled four-sided
// polygon around the segment reaching (w - 1) / 2 pixels to one side (half
// rounded up) and to the other (half rounded down), with flat ends at the end
// pixels; its corners are rounded to whole pixels and it covers exactly the
// pixels its rows span, as Pillow draws a wide line. A line of zero length is
// one pixel. Clipped to the picture.
void draw_line(RgbImage& picture, int x0, int y0, int x1, int y1, int width, Rgb colour);

}  // namespace tramelo::imaging
