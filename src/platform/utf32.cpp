/*
 * Decodes and encodes UTF-8 one code point at a time, and builds whole-string conversion, cleaning
 * and shortening on those two steps. The decoder moves a caller's index forward and the encoder
 * appends to a caller's string, so the loops need no other state. Anything invalid turns into
 * U+FFFD on either side instead of raising an error.
 */
#include "platform/utf32.h"

namespace tramelo::platform {

namespace {
constexpr char32_t REPLACEMENT = 0xFFFD;
}  // namespace

// Needs i below the size, as the first byte is read unchecked. Always advances i by at least one.
char32_t next_code_point(std::string_view utf8, std::size_t& i) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  const unsigned char b = s[i];
  if (b < 0x80) {
    ++i;
    return b;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only values past U+10FFFF,
  // so they leave len at 0.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
  }
  // Rejects a sequence cut short by the end of the text before its missing bytes are read.
  bool ok = len > 0 && i + len <= n;
  for (std::size_t k = 1; ok && k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) ok = false;
    else cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid too.
  if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
             (cp >= 0xD800 && cp <= 0xDFFF)))
    ok = false;
  if (!ok) {
    // Skips one byte only, so valid text after a broken sequence survives: E2 82 41 gives U+FFFD
    // twice, then "A".
    ++i;
    return REPLACEMENT;
  }
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: four bits in the lead byte, then six in each of the next two.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u32string utf8_to_u32(std::string_view utf8) {
  std::u32string out;
  // Each code point uses at least one byte, so this never has to grow.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) out.push_back(next_code_point(utf8, i));
  return out;
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::string utf8_sanitise(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Valid text comes out unchanged; a bad byte grows to the three bytes of U+FFFD.
  for (std::size_t i = 0; i < utf8.size();) append_utf8(out, next_code_point(utf8, i));
  return out;
}

// Counts code points, with a bad byte as one, and never splits a valid sequence. The bytes kept
// are copied as they are, without replacement.
std::string utf8_left(std::string_view utf8, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < utf8.size() && chars < count; ++chars) next_code_point(utf8, i);
  return std::string(utf8.substr(0, i));
}

}  // namespace tramelo::platform
