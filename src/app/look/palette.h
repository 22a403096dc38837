// The colours and font families every window of the program shares.
#pragma once

namespace tramelo::app {

inline constexpr const char* BRAND = "#7C3AED";
inline constexpr const char* BRAND_DARK = "#6D28D9";
inline constexpr const char* BRAND_LIGHT = "#F3F0FF";
inline constexpr const char* ACCENT = "#2563EB";
inline constexpr const char* SURFACE = "#FFFFFF";
inline constexpr const char* SURFACE_MUTED = "#F8FAFC";
inline constexpr const char* SURFACE_DARK = "#F1F5F9";
inline constexpr const char* TEXT = "#1E293B";
inline constexpr const char* TEXT_MUTED = "#64748B";
inline constexpr const char* TEXT_LIGHT = "#94A3B8";
inline constexpr const char* BORDER = "#E2E8F0";
inline constexpr const char* BORDER_LIGHT = "#F1F5F9";
inline constexpr const char* SUCCESS = "#059669";
inline constexpr const char* SUCCESS_BG = "#ECFDF5";
inline constexpr const char* WARNING = "#D97706";
inline constexpr const char* WARNING_BG = "#FFFBEB";
inline constexpr const char* DANGER = "#EF4444";
inline constexpr const char* DANGER_BG = "#FEF2F2";

// Family lists as a style sheet writes them. Where the Windows families are
// missing (Linux), `font_sans_css()` inserts the installed CJK families before
// the generic name so Chinese text keeps one consistent face.
inline constexpr const char* FONT_SANS = R"("Microsoft YaHei", "Segoe UI", sans-serif)";
inline constexpr const char* FONT_MONO = R"("Consolas", "Courier New", monospace)";

}  // namespace tramelo::app
