// Small conversions between the shim's types and the Windows API's.
#pragma once

// Our Win32-shaped names first: windows.h turns the same names into macros,
// which would break their declarations if it came before.
#include "platform/text.h"
#include "platform/win_types.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tramelo::platform::win32 {

// On Windows wchar_t is a UTF-16 unit, so the copies below are unit for unit.
inline std::wstring wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
inline std::wstring wide(std::string_view utf8) { return wide(std::u16string_view(to_u16(utf8))); }
inline std::u16string u16(std::wstring_view s) { return std::u16string(s.begin(), s.end()); }
inline std::string utf8(std::wstring_view s) { return to_u8(u16(s)); }

inline HWND to_hwnd(Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
inline Hwnd from_hwnd(HWND h) { return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(h)); }
inline HANDLE to_handle(Handle h) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h));
}
inline Handle from_handle(HANDLE h) {
  return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(h));
}

// The system's text for an error code, in UTF-8.
std::string error_text(DWORD code);

}  // namespace tramelo::platform::win32
