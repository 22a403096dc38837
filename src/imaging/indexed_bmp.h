// The 8-bit indexed BMP the CAD imports: a BITMAPINFOHEADER file with an
// adaptive palette of at most 256 entries, rows bottom-up, each row padded
// with zero bytes to a multiple of 4.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging/indexed_image.h"
#include "imaging/rgb_image.h"

namespace tramelo::imaging {

// An indexed form of `image` with at most 256 colours and no dithering. A
// picture of at most 256 distinct colours keeps exactly its colours, in the
// order they first occur (top row first); a richer one goes through median
// cut, in the order of its boxes.
IndexedImage quantize_to_indexed(const RgbImage& image);

// The whole file, with every palette entry of `image` (1..256). An image whose palette is empty or larger than 256, or
// whose indices point past the palette, is no indexed picture: absent, with
// `error` "内部错误：导出图不是索引模式".
std::optional<std::string> encode_indexed_bmp(const IndexedImage& image, std::string& error);

// Writes the file atomically to `path` and returns the path; absent with
// `error` set when the picture is not indexed or the file cannot be written.
std::optional<std::string> export_indexed_bmp(const IndexedImage& image, const std::string& path,
                                              std::string& error);

}  // namespace tramelo::imaging
