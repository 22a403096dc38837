/*
 * Finds known labels in the raw bytes of the stream as UTF-16LE text and reads the values that
 * follow them, without parsing the stream's structure. The search yields byte offsets, and the
 * small readers check their bounds from there. A label that is missing leaves its fact empty
 * instead of failing the scan.
 */
#include "platform/sim/cad/pattern_scan.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/pds_file.h"
#include "platform/text.h"

namespace tramelo::platform::sim::cad {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes u16le(std::string_view utf8) {
  Bytes out;
  for (char16_t c : to_u16(utf8)) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

std::vector<std::size_t> hits(const Bytes& data, std::string_view text) {
  const auto needle = u16le(text);
  std::vector<std::size_t> out;
  // An empty needle would match at every offset.
  if (needle.empty() || data.size() < needle.size()) return out;
  for (auto it = data.begin();;) {
    it = std::search(it, data.end(), needle.begin(), needle.end());
    if (it == data.end()) break;
    out.push_back(static_cast<std::size_t>(it - data.begin()));
    // Advancing by one byte, not two, also finds text that starts at an odd offset.
    ++it;
  }
  return out;
}

std::optional<std::uint32_t> u32_at(const Bytes& data, std::size_t off) {
  if (off + 4 > data.size()) return std::nullopt;
  std::uint32_t v = 0;
  // Copied because the offset need not be aligned for a 32-bit read.
  std::memcpy(&v, data.data() + off, 4);
  return v;
}

// The text after a label, up to the next field's framing or padding.
std::string value_at(const Bytes& data, std::size_t start) {
  std::u16string units;
  // The cap of 50 units bounds the value when no terminator follows.
  for (std::size_t i = start; i + 1 < data.size() && units.size() < 50; i += 2) {
    const auto a = data[i];
    const auto b = data[i + 1];
    if ((a == 0xFF && b == 0xFE) || (a == 0 && b == 0)) break;
    units.push_back(static_cast<char16_t>(a | (b << 8)));
  }
  auto s = trim(to_u8(units));
  if (s.rfind(":", 0) == 0) s = trim(s.substr(1));
  // The full-width colon takes three bytes in UTF-8, hence substr(3).
  if (s.rfind("：", 0) == 0) s = trim(s.substr(3));
  return s;
}

}  // namespace

const std::vector<std::string>& machine_type_ids() { return pds_machine_type_ids(); }

PatternFacts scan_pattern(const Bytes& contents) {
  PatternFacts f;
  std::uint64_t h = 1469598103934665603ull;
  for (auto b : contents) {
    h ^= b;
    h *= 1099511628211ull;
  }
  f.digest = h;

  if (const auto m = hits(contents, "MACHINE"); !m.empty()) {
    // Offsets count from the label's start. The label fills 14 bytes, so the width lies 20 bytes
    // past its end and the gauge directly after the width.
    f.width = u32_at(contents, m.front() + 34);
    f.gauge = u32_at(contents, m.front() + 38);
  }
  if (const auto span = find_pds_type(contents)) {
    std::u16string units;
    for (std::size_t i = span->at; i + 1 < span->at + span->size; i += 2)
      units.push_back(static_cast<char16_t>(contents[i] | (contents[i + 1] << 8)));
    f.type = to_u8(units);
  }
  for (const char* label : {"纱嘴(左)", "纱嘴(右)"}) {
    const auto len = u16le(label).size();
    for (auto at : hits(contents, label)) {
      std::string v = value_at(contents, at + len);
      std::string digits;
      // The added comma closes the last number: "3,5" becomes "3,5,", so the 5 is stored too.
      v += ",";
      for (char c : v) {
        if (c >= '0' && c <= '9') {
          digits += c;
        } else if (!digits.empty()) {
          // Six digits at most keep stoi within int: "12345678" is read as 123456.
          const int n = std::stoi(digits.substr(0, 6));
          if (std::find(f.carriers.begin(), f.carriers.end(), n) == f.carriers.end())
            f.carriers.push_back(n);
          digits.clear();
        }
      }
    }
  }
  for (const char* speed : {"高速", "中速", "低速", "自动"}) {
    const std::string label = std::string("(") + speed + ")";
    const auto at = hits(contents, label);
    if (at.empty()) continue;
    // Only the first occurrence counts, and the order follows the list above, not the stream.
    f.times.emplace_back(speed, value_at(contents, at.front() + u16le(label).size()));
  }
  return f;
}

}  // namespace tramelo::platform::sim::cad
