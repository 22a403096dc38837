// Removal of stray pixels ("去散点").
#pragma once

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

// A pixel is a speckle when fewer than max(1, min_size - 1) of its 8
// neighbours have exactly its colour (neighbours outside the picture never
// count). A speckle takes the colour at the neighbour position (up-left, up,
// up-right, left, right, down-left, down, down-right) whose colour the most
// of the 8 positions share, the first position on ties; all positions outside
// the picture count as one colour of their own, and an outside winner gives
// the pixel at its coordinates clamped into the picture. Every replacement is
// computed from the picture before any change; one pass.
RgbImage remove_speckles(const RgbImage& picture, int min_size = 4);

}  // namespace tramelo::imaging
