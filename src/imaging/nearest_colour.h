// Nearest palette colour of a pixel: smallest squared RGB distance, the lowest
// index among equal distances. Pictures hold far fewer distinct colours than
// pixels, so each colour is looked up once and remembered in a table indexed
// by the 24-bit colour.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

class NearestColour {
 public:
  // Considers the entries [0, count) of `palette` (count at most 256).
  // `cached` keeps a 16 MB table; worth it from about 100,000 pixels on.
  NearestColour(const std::vector<Rgb>& palette, int count, bool cached = true);

  std::uint8_t operator()(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (!table_) return search(r, g, b);
    // The table is indexed by the colour's interleaved bits, so that close
    // colours share cache lines and pages.
    const std::uint32_t key = SPREAD[r] << 2 | SPREAD[g] << 1 | SPREAD[b];
    std::uint64_t& word = known_[key >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
    if (!(word & bit)) {
      word |= bit;
      table_[key] = search(r, g, b);
    }
    return table_[key];
  }
  std::uint8_t operator()(const std::uint8_t* p) { return (*this)(p[0], p[1], p[2]); }

 private:
  // Each of the 8 bits of a byte moved to every third bit.
  static const std::array<std::uint32_t, 256> SPREAD;
  std::uint8_t search(int r, int g, int b) const;

  // The distinct colours of the palette, each with its lowest index: a
  // duplicate can never win a tie against its first occurrence.
  std::vector<int> r_, g_, b_;
  std::vector<std::uint8_t> index_;
  std::unique_ptr<std::uint8_t[]> table_;
  std::vector<std::uint64_t> known_;
};

// Every pixel of `image` whose index is `count` or more takes the real colour
// (index below `count`) nearest to its colour in `source`, on exact integer
// distances with the lowest index on ties.
void fix_overflow_indices(IndexedImage& image, const RgbImage& source, int count);

}  // namespace tramelo::imaging
