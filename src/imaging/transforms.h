// Whole-picture transforms of the editor: rotation, resizing, grey.
#pragma once

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

// Clockwise rotation by `degrees` (negative turns counter-clockwise).
// Multiples of 90 are exact transpositions of the pixel grid. Other angles
// turn about the picture's centre with nearest-neighbour sampling into the
// smallest whole-pixel box that holds the four turned corners; what no source
// pixel covers is black.
RgbImage rotate(const RgbImage& picture, double degrees);

enum class Resample { Nearest, Lanczos };

// Resized to exactly width x height (each at least 1). Nearest: the source
// pixel under each target pixel's centre. Lanczos with a = 3, widened by the
// scale when shrinking; weights in fixed point, horizontal pass first, each
// pass rounded to bytes.
RgbImage resize(const RgbImage& picture, int width, int height, Resample mode);

// Every pixel becomes (v, v, v), v = 0.299 R + 0.587 G + 0.114 B rounded.
RgbImage to_grey(const RgbImage& picture);

// Target sizes of the resize dialog's three modes; rounding is to the
// nearest whole number, halves to even, each side at least 1.
struct Size {
  int width;
  int height;
  bool operator==(const Size&) const = default;
};
Size percent_size(int width, int height, double percent);
// Each round counts as two rows of the picture.
Size gauge_size(double stitches_per_10cm, double rounds_per_10cm, double width_cm,
                double height_cm);
// "Keep ratio": the other side for a typed side of a W x H picture.
int coupled_height(int typed_width, int width, int height);
int coupled_width(int typed_height, int width, int height);

}  // namespace tramelo::imaging
