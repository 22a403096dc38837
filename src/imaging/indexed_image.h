// What the editor's colour algorithms add to the RGB picture: single colours,
// indexed pictures with a palette, and the rounding they share.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/rgb_image.h"

namespace tramelo::imaging {

using Rgb = std::array<std::uint8_t, 3>;

inline Rgb pixel_at(const RgbImage& image, int x, int y) {
  const auto* p = image.at(x, y);
  return {p[0], p[1], p[2]};
}
inline void set_pixel(RgbImage& image, int x, int y, Rgb c) {
  auto* p = image.at(x, y);
  p[0] = c[0];
  p[1] = c[1];
  p[2] = c[2];
}

// An indexed picture. `palette` may hold more entries than pixels use (the
// reduction pads it with black up to 256); only the first `real_colours`
// entries are colours a pixel may take.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> index;  // width * height
  std::vector<Rgb> palette;
  int real_colours = 0;

  std::size_t pixels() const { return static_cast<std::size_t>(width) * height; }
  bool operator==(const IndexedImage&) const = default;
};

// The indexed picture as RGB.
RgbImage to_rgb(const IndexedImage& image);

// The colour as a 24-bit key (red highest), for lookup tables and sorting.
inline std::uint32_t rgb_key(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

// Rounds to the nearest whole number, halves to the even neighbour.
double round_half_even(double v);

}  // namespace tramelo::imaging
