// The editor's picture: 8-bit RGB, three bytes per pixel, rows packed with no
// padding, top row first. No alpha and no palette ever live here; indexing
// happens only when a BMP is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QImage>

#include "imaging/large_buffer.h"

namespace tramelo::imaging {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes

  RgbImage() = default;
  // Black. Large pictures may get large pages (see large_buffer.h).
  RgbImage(int w, int h) : width(w), height(h) { allocate_large(rgb, static_cast<std::size_t>(w) * h * 3); }

  bool empty() const { return width <= 0 || height <= 0; }
  std::size_t pixels() const { return static_cast<std::size_t>(width) * height; }
  std::uint8_t* at(int x, int y) { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
  const std::uint8_t* at(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
  bool operator==(const RgbImage& o) const = default;
};

// Any QImage as RGB: an alpha channel is dropped, not composited, so fully
// transparent pixels show the colour they store; palettes are expanded.
RgbImage rgb_from_qimage(const QImage& image);

// A deep copy as a QImage of format RGB888 (for codecs and the clipboard).
QImage qimage_from_rgb(const RgbImage& image);

}  // namespace tramelo::imaging

namespace tramelo::imaging {
// The number of distinct colours of the picture (sorted when small, else a
// 2^24-bit set).
std::size_t distinct_colours(const RgbImage& image);
}  // namespace tramelo::imaging
