// Small helpers shared by the window toolkit's files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core::detail {

inline platform::Platform& plat() { return platform::current(); }

// Window text through GetWindowTextW with a buffer of `max_chars`, trimmed.
inline std::string window_text(platform::Hwnd h, int max_chars) {
  return platform::trim(platform::to_u8(plat().get_window_text(h, max_chars)));
}
inline std::string class_name(platform::Hwnd h) {
  return platform::to_u8(plat().get_class_name(h, 64));
}

inline bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}
// ASCII case folding only, as the window classes need.
inline bool contains_ci(std::string_view s, std::string_view part) {
  return platform::ascii_lower(s).find(platform::ascii_lower(part)) != std::string::npos;
}
inline bool contains_any(std::string_view s, const std::vector<std::string>& parts) {
  for (const auto& p : parts)
    if (contains(s, p)) return true;
  return false;
}
inline bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The CAD's main window is titled "HqPDS - [file name]": a file name may
// hold any word the detection looks for ("进度", "错误", "Compile"...), so
// a window with this title prefix only ever matches a keyword that names
// the main window itself.
inline constexpr std::string_view MAIN_TITLE_PREFIX = "HqPDS";
inline bool is_main_title(std::string_view title) { return starts_with(title, MAIN_TITLE_PREFIX); }
inline bool title_has(std::string_view title, std::string_view keyword) {
  if (is_main_title(title) && !contains(keyword, MAIN_TITLE_PREFIX)) return false;
  return contains(title, keyword);
}
inline bool title_has_any(std::string_view title, const std::vector<std::string>& keywords) {
  for (const auto& k : keywords)
    if (title_has(title, k)) return true;
  return false;
}

// The first `n` characters (code points) of UTF-8 text.
inline std::string prefix_chars(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

// A pointer into this process's memory, as message parameters carry it.
template <typename T>
platform::LParam local_ptr(T* p) {
  return static_cast<platform::LParam>(reinterpret_cast<std::intptr_t>(p));
}

inline bool post_command(platform::Hwnd target, int id, platform::UINT code,
                         platform::Hwnd control) {
  return plat().post_message(target, platform::WM_COMMAND,
                             platform::make_wparam(static_cast<std::uint32_t>(id), code),
                             static_cast<platform::LParam>(control));
}
inline platform::LResult send_command(platform::Hwnd target, int id, platform::UINT code,
                                      platform::Hwnd control) {
  return plat().send_message(target, platform::WM_COMMAND,
                             platform::make_wparam(static_cast<std::uint32_t>(id), code),
                             static_cast<platform::LParam>(control));
}

inline platform::LResult send_text(platform::Hwnd h, const std::string& text) {
  std::u16string buf = platform::to_u16(text);
  return plat().send_message(h, platform::WM_SETTEXT, 0, local_ptr(buf.c_str()));
}

// WM_GETTEXT into a buffer of `max_chars` units.
inline std::string get_text_message(platform::Hwnd h, int max_chars) {
  std::u16string buf(static_cast<std::size_t>(max_chars), u'\0');
  plat().send_message(h, platform::WM_GETTEXT, static_cast<platform::WParam>(max_chars),
                      local_ptr(buf.data()));
  const auto end = buf.find(u'\0');
  return platform::to_u8(std::u16string_view(buf).substr(0, end));
}

inline void sleep(double seconds) { plat().clock().sleep(seconds); }
inline double now() { return plat().clock().now(); }

// Those of `pids` that are still running HxPDS.exe processes: an id the
// caller kept may have been reused by another program since.
std::vector<platform::Pid> live_cad_pids(const std::vector<platform::Pid>& pids);

// A handle as log lines write it: its decimal number.
inline std::string handle_text(platform::Hwnd h) { return std::to_string(h); }

}  // namespace tramelo::core::detail
