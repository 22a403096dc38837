// The editor's colours: the program's shared look (brand, surfaces, borders,
// texts) and the dark canvas background.
#pragma once

namespace tramelo::image_processor {

inline constexpr const char* BRAND = "#7C3AED";
inline constexpr const char* SURFACE = "#FFFFFF";
inline constexpr const char* SURFACE_MUTED = "#F8FAFC";
inline constexpr const char* BORDER = "#E2E8F0";
inline constexpr const char* TEXT = "#1E293B";
inline constexpr const char* TEXT_MUTED = "#64748B";
inline constexpr const char* TEXT_LIGHT = "#94A3B8";
inline constexpr const char* CANVAS_BG = "#23262B";

}  // namespace tramelo::image_processor
