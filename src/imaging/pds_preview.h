// The preview picture a pattern file carries: a complete BMP file inside its
// "Contents" stream. Pictures of many colours are simplified to few.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QImage>

namespace tramelo::imaging {

// Pictures with more distinct colours than this are reduced...
inline constexpr int PREVIEW_MAX_COLOURS = 32;
// ...to this many, by median cut without dithering.
inline constexpr int PREVIEW_REDUCED_COLOURS = 16;

// The preview as an RGB888 picture, or nullopt when the file has none that
// decodes. Opens the file read-only and closes it within the call.
std::optional<QImage> extract_pds_image(const std::string& path);

// The same over a "Contents" stream already in memory.
std::optional<QImage> preview_from_contents(std::string_view contents);

}  // namespace tramelo::imaging
