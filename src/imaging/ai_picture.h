// Pictures on their way to the AI service: light evened out, shrunk, JPEG.
//
//   std::string error;
//   auto p = prep_image_file(path, 1024, error);   // p->jpeg: the bytes to upload
//
// The service sees a flat motif rather than a photo's light and shadow, and
// never more pixels than it uses.
#pragma once

#include <optional>
#include <string>

#include "imaging/rgb_image.h"

namespace tramelo::imaging {

inline constexpr double FLATTEN_STRENGTH = 0.75;

// Removes large-scale light and shadow, keeps the motif. The light field is
// the picture shrunk to at most 512 px on its longer side (bicubic), blurred
// with a Gaussian of standard deviation 64 px (three box passes, as the usual
// fast blur does) and enlarged back (bicubic); each channel value a with light
// l becomes a (1 - s) + clamp(a * 255 / max(l, 1), 0, 255) s, cut toward zero.
// `strength` is clamped to 0..1.
RgbImage flatten_lighting(const RgbImage& picture, double strength = FLATTEN_STRENGTH);

struct PreparedPicture {
  RgbImage picture;
  std::string jpeg;  // quality 90
};

// Decodes the file, turns it upright by its orientation tag, flattens its
// lighting and, when its longer side exceeds `longest_side`, shrinks it by
// r = longest_side / longer side to (max(1, int(w r)), max(1, int(h r)))
// with Lanczos. Absent with `error` when the file cannot be read.
std::optional<PreparedPicture> prep_image_file(const std::string& path, int longest_side,
                                               std::string& error);

}  // namespace tramelo::imaging
