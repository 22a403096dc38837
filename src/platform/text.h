// UTF-8 <-> UTF-16 conversions: core keeps text as UTF-8, Win32 speaks UTF-16.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tramelo::platform {

// Invalid sequences become U+FFFD; never throws.
std::u16string to_u16(std::string_view utf8);
std::string to_u8(std::u16string_view utf16);

// Filesystem paths from and to UTF-8 text, on every platform (on Windows a
// narrow std::string would otherwise be taken in the ANSI code page).
std::filesystem::path u8path(std::string_view utf8);
std::string path_u8(const std::filesystem::path& path);
// A path as this system writes it for people: every separator a backslash on
// Windows ("C:/花型\\A/x.pds" becomes "C:\\花型\\A\\x.pds"); unchanged elsewhere.
std::string native_separators(std::string_view utf8_path);

// ASCII-only case folding, as the CAD's and Windows' name comparisons need.
std::string ascii_lower(std::string_view s);
std::u16string ascii_lower(std::u16string_view s);

// Trims ASCII and Unicode white space from both ends.
std::string trim(std::string_view s);

}  // namespace tramelo::platform
