/*
 * Turns an RGB picture into palette indices and lays them out as the bytes of an 8-bit BMP.
 * Quantizing first tries an exact index, which gives up at the 257th colour, then falls back to
 * median cut, which replaces the partial palette and indices. Encoding accepts an image from
 * elsewhere too, so it checks palette size, dimensions and highest index before building the file.
 * Exporting writes to disk only after encoding succeeds, and both steps report failure through the
 * same error string.
 */
#include "imaging/indexed_bmp.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/large_buffer.h"
#include "imaging/median_cut.h"

#include "core/config/fs_util.h"

namespace tramelo::imaging {

namespace {

std::uint32_t pack(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Colour -> index for at most 256 colours: a small open-address table.
class SmallColourMap {
 public:
  SmallColourMap() { keys_.fill(EMPTY); }
  // The index of `key`, adding it as `next` when new; -1 when full.
  int find_or_add(std::uint32_t key, int next) {
    // The product wraps at 32 bits and its top 10 bits are kept, so the slot is already within
    // 0..1023.
    std::size_t s = (key * 2654435761u) >> 22;  // 10 bits: 1024 slots
    // This ends because the caller adds at most 256 keys to 1024 slots, so a free slot is always
    // reached.
    while (keys_[s] != EMPTY) {
      if (keys_[s] == key) return values_[s];
      s = (s + 1) & 1023;
    }
    // Refused only after the search, so colours already known are still found when the palette is
    // full.
    if (next < 0) return -1;
    keys_[s] = key;
    values_[s] = static_cast<std::uint16_t>(next);
    return next;
  }

 private:
  // Packed colours use 24 bits, so no key can equal this marker.
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;
  std::array<std::uint32_t, 1024> keys_{};
  std::array<std::uint16_t, 1024> values_{};
};

// Indexes a picture of at most 256 colours exactly; false when it has more.
bool index_exact(const std::uint8_t* rgb, std::size_t pixels, IndexedImage& out) {
  SmallColourMap map;
  std::uint32_t last = 0xFFFFFFFFu;
  int last_index = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t c = pack(rgb + i * 3);
    if (c != last) {
      const int next = out.palette.size() < 256 ? static_cast<int>(out.palette.size()) : -1;
      last_index = map.find_or_add(c, next);
      if (last_index < 0) return false;
      // Equal only for a colour just added: earlier ones have an index below the palette size, and
      // a full palette makes next -1.
      if (last_index == next) out.palette.push_back({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
      last = c;
    }
    out.index[i] = static_cast<std::uint8_t>(last_index);
  }
  return true;
}

void put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

}  // namespace

IndexedImage quantize_to_indexed(const RgbImage& image) {
  IndexedImage out;
  out.width = image.width;
  out.height = image.height;
  allocate_large(out.index, image.pixels());
  // The palette stays empty here, so encoding such a result fails.
  if (image.empty()) return out;
  if (index_exact(image.rgb.data(), image.pixels(), out)) {
    out.real_colours = static_cast<int>(out.palette.size());
    return out;
  }

  // More than 256 colours: median cut. Two boxes may share a mean; the
  // nearest-entry search gives pixels the first of them.
  out.palette = median_cut_indexed(image.rgb.data(), image.pixels(), 256, out.index.data());
  out.real_colours = static_cast<int>(out.palette.size());
  return out;
}

std::optional<std::string> encode_indexed_bmp(const IndexedImage& image, std::string& error) {
  const std::size_t n = image.palette.size();
  bool indexed = n >= 1 && n <= 256 && image.width > 0 && image.height > 0 &&
                 image.index.size() == static_cast<std::size_t>(image.width) * image.height;
  if (indexed) {
    // The highest index, by a loop without early exit, so that it vectorises.
    std::uint8_t highest = 0;
    for (const std::uint8_t i : image.index) highest = std::max(highest, i);
    // With 3 palette entries a highest index of 2 passes and 3 fails.
    indexed = highest < n;
  }
  if (!indexed) {
    error = "内部错误：导出图不是索引模式";
    return std::nullopt;
  }
  const std::size_t w = static_cast<std::size_t>(image.width);
  // Rounds up to a multiple of 4: width 5 gives 8, width 8 stays 8.
  const std::size_t row = (w + 3) / 4 * 4;
  const std::size_t data_size = row * static_cast<std::size_t>(image.height);
  // File header, info header and 4 bytes per palette entry: 1078 for 256 entries.
  const std::size_t offset = 14 + 40 + 4 * n;
  std::string s;
  // The zero fill matters: the reserved header fields, the fourth byte of each palette entry and
  // the row padding are not written below.
  allocate_large(s, offset + data_size);
  s[0] = 'B';
  s[1] = 'M';
  put32(s, 2, static_cast<std::uint32_t>(offset + data_size));
  put32(s, 10, static_cast<std::uint32_t>(offset));
  put32(s, 14, 40);
  put32(s, 18, static_cast<std::uint32_t>(image.width));
  // A positive height declares the rows bottom-up, which the copy loop below must match.
  put32(s, 22, static_cast<std::uint32_t>(image.height));
  put16(s, 26, 1);
  put16(s, 28, 8);
  put32(s, 30, 0);
  put32(s, 34, static_cast<std::uint32_t>(data_size));
  put32(s, 38, 3780);  // 96 dpi
  put32(s, 42, 3780);
  put32(s, 46, static_cast<std::uint32_t>(n));
  put32(s, 50, static_cast<std::uint32_t>(n));
  for (std::size_t k = 0; k < n; ++k) {
    // BMP palette entries are stored blue, green, red.
    s[54 + 4 * k] = static_cast<char>(image.palette[k][2]);
    s[54 + 4 * k + 1] = static_cast<char>(image.palette[k][1]);
    s[54 + 4 * k + 2] = static_cast<char>(image.palette[k][0]);
  }
  for (int y = 0; y < image.height; ++y) {
    // Bottom row first.
    const std::size_t dst = offset + static_cast<std::size_t>(image.height - 1 - y) * row;
    std::memcpy(s.data() + dst, image.index.data() + static_cast<std::size_t>(y) * w, w);
  }
  return s;
}

std::optional<std::string> export_indexed_bmp(const IndexedImage& image, const std::string& path,
                                              std::string& error) {
  const auto bytes = encode_indexed_bmp(image, error);
  if (!bytes) return std::nullopt;
  if (!core::atomic_write_file(path, *bytes, error)) return std::nullopt;
  return path;
}

}  // namespace tramelo::imaging
