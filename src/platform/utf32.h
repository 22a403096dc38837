// The one UTF-8 codec of the program: code points from and to UTF-8, for the
// code that works on characters rather than bytes (part codes in file names,
// prompt cleaning, the pattern reader, the UTF-16 of the Windows API).
//
// Decoding is strict everywhere: overlong forms, surrogates and values past
// U+10FFFF are invalid, and each byte that starts no valid sequence counts as
// one character, U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tramelo::platform {

// The code point starting at byte `i` of `utf8` (U+FFFD for a byte that starts
// no valid sequence); `i` moves past it. `i` must be below utf8.size().
char32_t next_code_point(std::string_view utf8, std::size_t& i);
// Appends `c` as UTF-8 (a surrogate or a value past U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t c);

std::u32string utf8_to_u32(std::string_view utf8);
std::string u32_to_utf8(std::u32string_view text);

// The text with every invalid byte sequence replaced by U+FFFD.
std::string utf8_sanitise(std::string_view utf8);
// The first `count` characters (code points) of the text, never cutting one
// in half; invalid bytes count one character each and stay as they are.
std::string utf8_left(std::string_view utf8, std::size_t count);

}  // namespace tramelo::platform
