/*
 * Converts text between UTF-8 and UTF-16, and between UTF-8 and filesystem paths, with small ASCII
 * helpers for folding and trimming. Decoding and encoding of single code points is left to the
 * UTF-32 helpers, which replace invalid input, so this code only has to split and join surrogate
 * pairs. The functions share no state and return new strings or paths.
 */
#include "platform/text.h"

#include <cstdint>

#include "platform/utf32.h"

namespace tramelo::platform {

std::u16string to_u16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Moves i past what it read, at least one byte, so the loop ends even on invalid input.
    char32_t cp = next_code_point(s, i);
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string to_u8(std::u16string_view s) {
  std::string out;
  // Three bytes per unit is the upper bound: a surrogate pair takes four bytes for two units.
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // The low half has been used up in the pair and must not be read again.
      ++i;
    }
    append_utf8(out, cp);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::filesystem::path u8path(std::string_view utf8) {
  // The char8_t string makes the path constructor read the bytes as UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_u8(const std::filesystem::path& path) {
  const auto u = path.u8string();
  return std::string(u.begin(), u.end());
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::u16string ascii_lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

std::string trim(std::string_view s) {
  // Tests for white space starting at i and sets len to its size in bytes, which both trimming
  // loops use to move on.
  auto is_space_at = [&](std::size_t i, std::size_t& len) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    len = 1;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return true;
    // U+3000 ideographic space and U+00A0 no-break space
    if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) == 0x80) {
      len = 3;
      return true;
    }
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
      len = 2;
      return true;
    }
    return false;
  };
  std::size_t b = 0, len = 0;
  while (b < s.size() && is_space_at(b, len)) b += len;
  std::size_t e = s.size();
  while (e > b) {
    std::size_t k = e - 1;
    // step back to the start of the UTF-8 sequence
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    // The space must end exactly at e; otherwise stray continuation bytes after it would be cut
    // off too.
    if (is_space_at(k, len) && k + len == e) {
      e = k;
    } else {
      break;
    }
  }
  return std::string(s.substr(b, e - b));
}

}  // namespace tramelo::platform
