// UTF-8 text as Unicode code points and back, for the code that works on
// characters rather than bytes (part codes in file names, prompt cleaning).
#pragma once

#include <string>
#include <string_view>

namespace tramelo::platform {

// Strict decoding: overlong forms, surrogates and values past U+10FFFF are
// invalid, and each byte that starts no valid sequence becomes one U+FFFD.
std::u32string utf8_to_u32(std::string_view utf8);
std::string u32_to_utf8(std::u32string_view text);

}  // namespace tramelo::platform
