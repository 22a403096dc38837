// Reading and writing the editor's pictures. Paths are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging/rgb_image.h"

namespace tramelo::imaging {

// Extensions the editor opens, lower case with the dot; compared without case.
const std::vector<std::string>& picture_extensions();
bool has_picture_extension(const std::string& path);

// Decodes the first frame of a picture file as RGB (alpha dropped, not
// composited; orientation tags not applied). Absent with `error` on failure.
std::optional<RgbImage> load_picture(const std::string& path, std::string& error);
// The same from bytes in memory.
std::optional<RgbImage> decode_picture(const std::string& bytes, std::string& error);

struct SavedPicture {
  int width = 0, height = 0;
  // Colours in the file: the BMP's palette entries, or the distinct colours
  // of the picture handed to the PNG or JPEG encoder.
  int colors = 0;
};

// Writes the picture by the extension of `path`, compared without case:
// ".bmp" 8-bit indexed through median cut (at most 256 colours, no
// dithering, exact colours kept when there are at most 256); ".png" 24-bit;
// ".jpg" / ".jpeg" at quality 75. Absent with `error` for any other name or
// a write failure; the file is written atomically.
std::optional<SavedPicture> save_picture(const RgbImage& image, const std::string& path,
                                         std::string& error);

}  // namespace tramelo::imaging
