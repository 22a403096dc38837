// Reading and writing the editor's pictures. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/rgb_image.h"

namespace tramelo::imaging {

// Extensions the editor opens, lower case with the dot; compared without
// case. Of .png .jpg .jpeg .bmp .webp .gif .tif .tiff, those whose format
// this Qt can read (its plugins are found once the application exists).
std::vector<std::string> picture_extensions();
bool has_picture_extension(const std::string& path);
// The open dialog's filter naming the same extensions: "图片 (*.png *.jpg ...)".
std::string picture_open_filter();

// Decodes the first frame of a picture file as RGB (alpha dropped, not
// composited), turned upright by its orientation tag as a phone's photo is
// meant to be seen. The size that will be decoded is checked against the
// bound below before anything is decoded (for a GIF its whole screen, for an
// icon its largest entry, embedded PNGs included); formats whose decoded
// size cannot be known first are not read. A picture whose data stops early
// opens with what was read and sets `truncated`. Absent with `error` in the
// user's words on failure (the cause only: the caller names the file).
std::optional<RgbImage> load_picture(const std::string& path, std::string& error, bool* truncated = nullptr);
// The same from bytes in memory.
std::optional<RgbImage> decode_picture(const std::string& bytes, std::string& error, bool* truncated = nullptr);

// The largest picture the editor holds: 100 megapixels, and at most
// MAX_PICTURE_BYTES for decoding it (`decoded_bytes_per_pixel` as the file's
// pixels come out of the decoder) next to the editor's 3-byte copy.
inline constexpr std::int64_t MAX_PICTURE_PIXELS = 100'000'000;
inline constexpr std::int64_t MAX_PICTURE_BYTES = std::int64_t{1} << 30;
// The message refusing a width x height picture, with its size, or nothing
// when it is within the bound.
std::optional<std::string> picture_too_large(std::int64_t width, std::int64_t height,
                                             int decoded_bytes_per_pixel = 4);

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
// a write failure, the cause in the user's words (the caller names the
// file); a read-only file is refused, never replaced. The file is written
// atomically.
std::optional<SavedPicture> save_picture(const RgbImage& image, const std::string& path,
                                         std::string& error);

}  // namespace tramelo::imaging
