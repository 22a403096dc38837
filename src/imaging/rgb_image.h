// Plain picture buffers shared by the editor's algorithms: an RGB picture
// (three bytes per pixel, rows top to bottom, no padding) and an indexed
// picture with its palette. No Qt here, so the algorithms run anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tramelo::imaging {

using Rgb = std::array<std::uint8_t, 3>;

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;  // width * height * 3

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), data(static_cast<std::size_t>(w) * h * 3) {}

  std::size_t pixels() const { return static_cast<std::size_t>(width) * height; }
  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* at(int x, int y) { return &data[(static_cast<std::size_t>(y) * width + x) * 3]; }
  const std::uint8_t* at(int x, int y) const {
    return &data[(static_cast<std::size_t>(y) * width + x) * 3];
  }
  Rgb rgb(int x, int y) const {
    const auto* p = at(x, y);
    return {p[0], p[1], p[2]};
  }
  void set(int x, int y, Rgb c) {
    auto* p = at(x, y);
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  }
  bool operator==(const RgbImage&) const = default;
};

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

// The number of distinct colours of the picture.
std::size_t count_distinct_colours(const RgbImage& image);

// The colour as a 24-bit key (red highest), for lookup tables and sorting.
inline std::uint32_t rgb_key(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

// Rounds to the nearest whole number, halves to the even neighbour.
double round_half_even(double v);

}  // namespace tramelo::imaging
