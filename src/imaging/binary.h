// Black and white ("自动二值"): grey by BT.601 luma, then a threshold, error
// diffusion or an 8 x 8 ordered dither. Results hold only 0 and 255.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;
};

// 0.299 R + 0.587 G + 0.114 B, rounded to the nearest whole number.
GreyImage luma(const RgbImage& picture);

// Floyd-Steinberg to black and white: a value of 128 or more becomes white;
// the error passed on is scaled by `strength` (0..1), so 0 is a plain
// threshold at 128 and 1 the full diffusion.
std::vector<std::uint8_t> fs_dither_binary(const GreyImage& grey, double strength);

// Ordered dither with the 8 x 8 Bayer matrix: a pixel is white when its grey
// is above 4 M + 2, M the matrix entry 0..63 (0 stays black, 255 white).
std::vector<std::uint8_t> pattern_dither_binary(const GreyImage& grey, int size = 8);

enum class BinaryWay { Threshold = 0, Diffusion = 1, Pattern = 2 };

// Way Threshold: white when the grey is greater than `threshold`.
RgbImage calc_binary(const RgbImage& picture, int threshold, BinaryWay way, double strength);

}  // namespace tramelo::imaging
