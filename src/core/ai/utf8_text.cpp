/*
 * Classifies single code points by fixed comparisons and one range list, so no locale can change
 * the answer. Trimming rests on the white space test alone; the word test has its own exclusions.
 */
#include "core/ai/utf8_text.h"

namespace tramelo::core::ai_text {

namespace {

struct Range {
  char32_t first, last;
};

// Code points above ASCII that are not word characters: punctuation,
// symbols, combining marks and spaces of the blocks prompts actually use.
constexpr Range NOT_WORD[] = {
    {0x80, 0xA9},     {0xAB, 0xB1},     {0xB4, 0xB4},     {0xB6, 0xB8},
    {0xBB, 0xBB},     {0xBF, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},
    {0x0300, 0x036F}, {0x1680, 0x1680}, {0x2000, 0x206F}, {0x20A0, 0x20FF},
    {0x2190, 0x23FF}, {0x2500, 0x27BF}, {0x2E00, 0x2E7F}, {0x3000, 0x3004},
    {0x3008, 0x3020}, {0x3030, 0x3030}, {0x303D, 0x303F}, {0x30FB, 0x30FB},
    {0xFE10, 0xFE1F}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF0F}, {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FAFF},
};

}  // namespace

bool is_space(char32_t c) {
  return (c >= 9 && c <= 13) || (c >= 28 && c <= 32) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_word(char32_t c) {
  if (c < 0x80)
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // A code point in a gap between ranges is a word character: fullwidth digit U+FF11 falls between
  // U+FF0F and U+FF1A and gives true, while U+3001 lies in U+3000-U+3004 and gives false.
  for (const auto& r : NOT_WORD)
    if (c >= r.first && c <= r.last) return false;
  return true;
}

std::u32string trim(const std::u32string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  // With nothing but white space b has reached the end, and substr at size() still gives an empty
  // string.
  return text.substr(b, e - b);
}

}  // namespace tramelo::core::ai_text
