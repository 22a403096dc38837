// The character classes prompt cleaning needs, without any locale: the same
// answer on every machine. Text comes as code points (platform/utf32.h).
#pragma once

#include <string>

namespace tramelo::core::ai_text {

// White space as Unicode knows it (ASCII controls 9-13 and 28-31, space,
// NEL, no-break spaces, the typographic spaces, the ideographic space).
bool is_space(char32_t c);
// A letter of any script (Chinese characters included), a digit or the
// underscore. Outside ASCII every code point counts as a letter except the
// punctuation, symbol, mark and space blocks listed in the source.
bool is_word(char32_t c);

std::u32string trim(const std::u32string& text);

}  // namespace tramelo::core::ai_text
