/*
 * Expands indexed pictures to RGB through their palette, and rounds halves to even.
 */
#include "imaging/indexed_image.h"

#include <cmath>

namespace tramelo::imaging {

RgbImage to_rgb(const IndexedImage& image) {
  RgbImage out(image.width, image.height);
  for (std::size_t i = 0; i < image.pixels(); ++i) {
    const Rgb& c = image.palette[image.index[i]];
    out.rgb[i * 3] = c[0];
    out.rgb[i * 3 + 1] = c[1];
    out.rgb[i * 3 + 2] = c[2];
  }
  return out;
}

double round_half_even(double v) {
  // 2.5 halves to 1.25, rounds to 1 and doubles to 2; 3.5 goes through 1.75 and 2 to 4.
  if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
  return std::round(v);
}

}  // namespace tramelo::imaging
