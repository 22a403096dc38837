#include "imaging/rgb_image.h"

#include <cmath>

namespace tramelo::imaging {

RgbImage to_rgb(const IndexedImage& image) {
  RgbImage out(image.width, image.height);
  for (std::size_t i = 0; i < image.pixels(); ++i) {
    const Rgb& c = image.palette[image.index[i]];
    out.data[i * 3] = c[0];
    out.data[i * 3 + 1] = c[1];
    out.data[i * 3 + 2] = c[2];
  }
  return out;
}

std::size_t count_distinct_colours(const RgbImage& image) {
  // One bit per possible colour: 2 MB, cheaper than hashing a photo.
  std::vector<std::uint64_t> seen((1u << 24) / 64, 0);
  std::size_t count = 0;
  for (std::size_t i = 0; i < image.pixels(); ++i) {
    const std::uint32_t k = rgb_key(&image.data[i * 3]);
    std::uint64_t& word = seen[k >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (k & 63);
    if (!(word & bit)) {
      word |= bit;
      ++count;
    }
  }
  return count;
}

double round_half_even(double v) {
  const double r = std::round(v);  // halves away from zero
  if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
  return r;
}

}  // namespace tramelo::imaging
