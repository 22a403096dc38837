// Nearest palette colour of a pixel: smallest squared RGB distance, the lowest
// index among equal distances. Pictures hold far fewer distinct colours than
// pixels, so each colour is looked up once and remembered in a table indexed
// by the 24-bit colour.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

class NearestColour {
 public:
  // Considers the entries [0, count) of `palette` (count at most 256).
  // `cached` keeps tables of answers (16 MB, or 128 KB for a palette of at
  // most 64 distinct colours); worth it from about 100,000 pixels on.
  NearestColour(const std::vector<Rgb>& palette, int count, bool cached = true);

  std::uint8_t operator()(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // A small palette: most 8 x 8 x 8 cells of colours can be nearest to at
    // most four entries; the cell's four (repeating the first where there are
    // fewer) are compared without a branch, from tables that stay in cache.
    if (!cells_.empty()) {
      const std::size_t cell = static_cast<std::size_t>(r >> 3) << 10 |
                               static_cast<std::size_t>(g >> 3) << 5 | static_cast<std::size_t>(b >> 3);
      std::uint32_t found = cells_[cell];
      if (found == CELL_UNKNOWN) found = cells_[cell] = classify_cell(cell);
      if (found >= CELL_LIST) return search_among(&candidates_[found - CELL_LIST], r, g, b);
      return groups_[found].pick(r, g, b);
    }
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

  class Cells;
  // For a hot loop over a small palette (cached, at most 64 distinct
  // colours): a view of the cell tables that the loop keeps in registers,
  // the same answers as operator(). Valid while this object lives and is
  // not called through operator(). Absent for other palettes, which
  // operator() serves.
  std::optional<Cells> cells();

 private:
  // Each of the 8 bits of a byte moved to every third bit.
  static const std::array<std::uint32_t, 256> SPREAD;
  std::uint8_t search(int r, int g, int b) const;
  // The first of the nearest among a list: its length, then positions in r_.
  std::uint8_t search_among(const std::uint8_t* list, int r, int g, int b) const {
    int best = list[1], best_d = 1 << 30;
    for (int j = 1; j <= list[0]; ++j) {
      const std::size_t k = list[j];
      const int dr = r - r_[k], dg = g - g_[k], db = b - b_[k];
      const int d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = static_cast<int>(k);
      }
    }
    return index_[static_cast<std::size_t>(best)];
  }
  // Where the cell's candidates are: a group in groups_, or CELL_LIST plus
  // where its longer list starts in candidates_.
  std::uint32_t classify_cell(std::size_t cell);
  // Up to four candidates of a cell, in palette order. Cells with the same
  // candidates share one group, so the groups stay few and in cache.
  struct CellGroup {
    std::uint8_t r[4], g[4], b[4], index[4];

    // Four distances side by side, no branch; the earlier of equals wins.
    std::uint8_t pick(int r0, int g0, int b0) const {
      int best = 0, best_d = 1 << 30;
      for (int j = 0; j < 4; ++j) {
        const int dr = r0 - r[j], dg = g0 - g[j], db = b0 - b[j];
        const int d = dr * dr + dg * dg + db * db;
        best = d < best_d ? j : best;
        best_d = d < best_d ? d : best_d;
      }
      return index[best];
    }
  };

  // Up to this many distinct entries the cells pay for the work of sorting
  // them out (and a candidate list's length fits in a byte).
  static constexpr std::size_t CELL_PALETTE_MAX = 64;
  static constexpr std::uint32_t CELL_UNKNOWN = 0xFFFFFFFFu, CELL_LIST = 0x80000000u;

  // The distinct colours of the palette, each with its lowest index: a
  // duplicate can never win a tie against its first occurrence.
  std::vector<int> r_, g_, b_;
  std::vector<std::uint8_t> index_;
  std::unique_ptr<std::uint8_t[]> table_;
  std::vector<std::uint64_t> known_;
  std::vector<std::uint32_t> cells_;  // 32 x 32 x 32, when the palette is small
  std::vector<CellGroup> groups_;
  std::unordered_map<std::uint32_t, std::uint32_t> group_of_;  // candidates' positions -> group
  std::vector<std::uint8_t> candidates_;
};

class NearestColour::Cells {
 public:
  std::uint8_t operator()(int r, int g, int b) {
    const std::uint32_t found = where(r, g, b);
    if (found >= CELL_LIST) return owner_->search_among(&owner_->candidates_[found - CELL_LIST], r, g, b);
    return groups_[found].pick(r, g, b);
  }
  // The colour's cell's four candidates as 16 bytes (four reds, four greens,
  // four blues, their four palette indices; palette order, the first
  // repeated where there are fewer), for a caller that compares them its own
  // way with the same tie rule. Null when the cell has a longer list: then
  // operator() answers.
  const std::uint8_t* group(int r, int g, int b) {
    const std::uint32_t found = where(r, g, b);
    return found >= CELL_LIST ? nullptr : groups_[found].r;
  }

 private:
  friend class NearestColour;
  std::uint32_t where(int r, int g, int b) {
    const std::size_t cell = static_cast<std::size_t>(r >> 3) << 10 | static_cast<std::size_t>(g >> 3) << 5 |
                             static_cast<std::size_t>(b >> 3);
    std::uint32_t found = cells_[cell];
    if (found == CELL_UNKNOWN) {
      // Sorting out a cell may move the groups.
      found = cells_[cell] = owner_->classify_cell(cell);
      groups_ = owner_->groups_.data();
    }
    return found;
  }
  std::uint32_t* cells_ = nullptr;
  const CellGroup* groups_ = nullptr;
  NearestColour* owner_ = nullptr;
};

// Every pixel of `image` whose index is `count` or more takes the real colour
// (index below `count`) nearest to its colour in `source`, on exact integer
// distances with the lowest index on ties.
void fix_overflow_indices(IndexedImage& image, const RgbImage& source, int count);

}  // namespace tramelo::imaging
