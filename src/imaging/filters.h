// The editor's four neighbourhood filters, each on the three channels
// separately.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

// 3 x 3 kernel 1 1 1 / 1 5 1 / 1 1 1 divided by 13 ("柔化").
RgbImage soften(const RgbImage& picture);
// 3 x 3 kernel -2 -2 -2 / -2 32 -2 / -2 -2 -2 divided by 16 ("锐化").
RgbImage sharpen(const RgbImage& picture);
// Gaussian blur with standard deviation 1 over a 5 x 5 window ("高斯 5x5").
RgbImage gaussian_blur(const RgbImage& picture);
// 3 x 3 minimum ("腐蚀").
RgbImage erode(const RgbImage& picture);

// The two kernels round to the nearest whole number (halves up), clamp to
// 0..255 and leave the outermost ring of pixels unchanged; the blur and the
// minimum repeat the border pixels outwards.

// floor((2v + 13) / 26) for the soften kernel's sums v = box + 4 * centre
// (0..3315), as (v + 6) / 13 by a multiply and a shift: exact on that range,
// and in 16-bit lanes, so the filter's loop vectorises.
inline constexpr std::uint16_t soften_round(std::uint16_t v) {
  // The high half of a 16 x 16-bit product first: one instruction per lane.
  const auto high = static_cast<std::uint16_t>((std::uint32_t{static_cast<std::uint16_t>(v + 6)} * 40330u) >> 16);
  return static_cast<std::uint16_t>(high >> 3);
}

enum class Filter { Soften, Gaussian, Sharpen, Erode };
// "soften", "gaussian", "sharpen", "erode".
std::optional<Filter> filter_by_name(std::string_view name);
RgbImage apply_filter(const RgbImage& picture, Filter filter);

}  // namespace tramelo::imaging
