// Straight lines of the line tool: hard pixels, no anti-aliasing.
#pragma once

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

// Width 1: Bresenham, both end pixels included. Wider: the filled four-sided
// polygon around the segment reaching ceil((w - 1) / 2) pixels to one side
// and floor((w - 1) / 2) to the other, with flat ends at the end pixels.
// A line of zero length is one pixel. Clipped to the picture.
void draw_line(RgbImage& picture, int x0, int y0, int x1, int y1, int width, Rgb colour);

}  // namespace tramelo::imaging
