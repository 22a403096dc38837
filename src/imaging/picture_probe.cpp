#include "imaging/picture_probe.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tramelo::imaging {

namespace {

std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
std::uint32_t be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
  return v;
}
bool starts(std::string_view b, std::string_view prefix, std::size_t at = 0) {
  return b.size() >= at + prefix.size() && b.substr(at, prefix.size()) == prefix;
}

constexpr std::string_view PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

std::optional<DeclaredSize> gif_size(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  DeclaredSize size{le16(b, 6), le16(b, 8)};
  // Past the global colour table and the extensions to the first frame's
  // descriptor; a frame reaching beyond the screen widens what is painted.
  std::size_t at = 13;
  if (static_cast<std::uint8_t>(b[10]) & 0x80) at += 3u << ((static_cast<std::uint8_t>(b[10]) & 7) + 1);
  while (at < b.size()) {
    const auto kind = static_cast<std::uint8_t>(b[at]);
    if (kind == 0x21) {  // extension: label, then sub-blocks up to an empty one
      at += 2;
      while (at < b.size() && b[at] != 0) at += 1 + static_cast<std::uint8_t>(b[at]);
      ++at;
    } else if (kind == 0x2C) {
      if (at + 9 > b.size()) break;
      size.width = std::max<std::int64_t>(size.width, std::int64_t{le16(b, at + 1)} + le16(b, at + 5));
      size.height = std::max<std::int64_t>(size.height, std::int64_t{le16(b, at + 3)} + le16(b, at + 7));
      break;
    } else {
      break;
    }
  }
  return size;
}

std::optional<DeclaredSize> icon_size(std::string_view b) {
  if (b.size() < 6) return std::nullopt;
  const std::uint32_t count = le16(b, 4);
  std::optional<DeclaredSize> largest;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * std::size_t{i};
    if (entry + 16 > b.size()) break;
    DeclaredSize size{b[entry] ? static_cast<std::uint8_t>(b[entry]) : 256,
                      b[entry + 1] ? static_cast<std::uint8_t>(b[entry + 1]) : 256};
    const std::size_t offset = le32(b, entry + 12);
    if (starts(b, PNG_SIGNATURE, offset) && offset + 24 <= b.size()) {
      size = {be32(b, offset + 16), be32(b, offset + 20)};
    } else if (offset + 12 <= b.size() && le32(b, offset) >= 40) {
      const auto w = static_cast<std::int32_t>(le32(b, offset + 4));
      const auto h = static_cast<std::int32_t>(le32(b, offset + 8));
      size = {std::abs(std::int64_t{w}), std::abs(std::int64_t{h}) / 2};
    }
    // Each side fits 32 bits unsigned, so the area fits 64 bits unsigned.
    const auto area = [](const DeclaredSize& d) {
      return static_cast<std::uint64_t>(d.width) * static_cast<std::uint64_t>(d.height);
    };
    if (!largest || area(size) > area(*largest)) largest = size;
  }
  return largest;
}

std::optional<DeclaredSize> bmp_size(std::string_view b) {
  if (b.size() < 26) return std::nullopt;
  if (le32(b, 14) == 12) return DeclaredSize{le16(b, 18), le16(b, 20)};  // the old core header
  const auto w = static_cast<std::int32_t>(le32(b, 18));
  const auto h = static_cast<std::int32_t>(le32(b, 22));
  return DeclaredSize{std::abs(std::int64_t{w}), std::abs(std::int64_t{h})};
}

bool is_icon(std::string_view b) {
  return b.size() >= 6 && le16(b, 0) == 0 && (le16(b, 2) == 1 || le16(b, 2) == 2) && le16(b, 4) > 0;
}

}  // namespace

std::optional<DeclaredSize> declared_size(std::string_view b) {
  if (starts(b, "GIF87a") || starts(b, "GIF89a")) return gif_size(b);
  if (starts(b, "BM")) return bmp_size(b);
  if (is_icon(b)) return icon_size(b);
  return std::nullopt;
}

bool looks_truncated(std::string_view b) {
  if (starts(b, "BM") && b.size() >= 34 && le32(b, 14) >= 40) {
    const std::uint32_t compression = le32(b, 30);
    if (compression != 0 && compression != 3) return false;  // run-length data has no fixed length
    const std::int64_t width = std::abs(std::int64_t{static_cast<std::int32_t>(le32(b, 18))});
    const std::int64_t height = std::abs(std::int64_t{static_cast<std::int32_t>(le32(b, 22))});
    const std::int64_t row = (width * le16(b, 28) + 31) / 32 * 4;
    const std::int64_t offset = le32(b, 10);
    // Rows beyond what 64 bits count are more than any data holds (and the
    // product would overflow).
    if (height != 0 && row > (std::numeric_limits<std::int64_t>::max() - offset) / height) return true;
    return static_cast<std::int64_t>(b.size()) < offset + row * height;
  }
  if (starts(b, "\xFF\xD8")) {
    // Scan data never holds a marker byte pair, so the picture is whole when
    // an end marker follows the last scan's start (a thumbnail's own end
    // marker comes before it).
    const auto scan = b.rfind("\xFF\xDA");
    return scan == std::string_view::npos || b.find("\xFF\xD9", scan + 2) == std::string_view::npos;
  }
  if (starts(b, PNG_SIGNATURE)) return b.rfind("IEND") == std::string_view::npos;
  return false;
}

}  // namespace tramelo::imaging
