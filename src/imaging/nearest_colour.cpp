/*
 * Answers which palette entry is nearest to a colour, putting off the costly comparisons until a
 * colour is first asked for. The constructor drops repeated colours and picks plain search, a
 * table of 2^24 answers, or a grid of cells for small palettes. In the grid, classify_cell rules
 * out entries that cannot win anywhere in a cell and leaves a short list to compare. Lookups
 * therefore write to the object's tables, even though they look like queries.
 */
#include "imaging/nearest_colour.h"

#include <algorithm>

#include "platform/large_pages.h"

namespace tramelo::imaging {

// Bit k moves to bit 3k: 5 has bits 0 and 2 set and becomes 1 + 64 = 65. The gaps take the other
// two channels' bits.
const std::array<std::uint32_t, 256> NearestColour::SPREAD = [] {
  std::array<std::uint32_t, 256> spread{};
  for (std::uint32_t v = 0; v < 256; ++v)
    for (int bit = 0; bit < 8; ++bit) spread[v] |= ((v >> bit) & 1u) << (3 * bit);
  return spread;
}();

NearestColour::NearestColour(const std::vector<Rgb>& palette, int count, bool cached) {
  count = std::clamp(count, 0, std::min(256, static_cast<int>(palette.size())));
  for (int i = 0; i < count; ++i) {
    const Rgb& c = palette[static_cast<std::size_t>(i)];
    bool seen = false;
    for (std::size_t k = 0; k < index_.size() && !seen; ++k)
      seen = r_[k] == c[0] && g_[k] == c[1] && b_[k] == c[2];
    if (seen) continue;
    r_.push_back(c[0]);
    g_.push_back(c[1]);
    b_.push_back(c[2]);
    // Keeps the place in the caller's palette: for colours A, A, B index_ holds 0, 2 while r_, g_
    // and b_ have positions 0 and 1.
    index_.push_back(static_cast<std::uint8_t>(i));
  }
  if (cached && index_.size() > 1) {
    if (index_.size() <= CELL_PALETTE_MAX) {
      cells_.assign(std::size_t{1} << 15, CELL_UNKNOWN);
    } else {
      table_.reset(new std::uint8_t[1u << 24]);  // filled on demand, guarded by known_
      platform::advise_large_pages(table_.get(), std::size_t{1} << 24);
      known_.assign((1u << 24) / 64, 0);
    }
  }
}

std::uint32_t NearestColour::classify_cell(std::size_t cell) {
  // Cell 1027 unpacks to 1, 0, 3, so lo is 8, 0, 24 and each channel covers eight values from
  // there.
  const int lo[3] = {static_cast<int>(cell >> 10) << 3, static_cast<int>((cell >> 5) & 31) << 3,
                     static_cast<int>(cell & 31) << 3};
  // An entry can be nearest to some colour of the cell only when its nearest
  // point of the cell is no farther than the farthest point of the cell is
  // from the best entry. Every entry tied for nearest passes too, and the
  // list keeps palette order, so the lowest index still wins ties.
  int bound = 1 << 30;
  for (std::size_t k = 0; k < index_.size(); ++k) {
    const int v[3] = {r_[k], g_[k], b_[k]};
    int far = 0;
    for (int c = 0; c < 3; ++c) {
      const int span = std::max(v[c] - lo[c], lo[c] + 7 - v[c]);
      far += span * span;
    }
    bound = std::min(bound, far);
  }
  const std::size_t start = candidates_.size();
  candidates_.push_back(0);
  for (std::size_t k = 0; k < index_.size(); ++k) {
    const int v[3] = {r_[k], g_[k], b_[k]};
    int near = 0;
    for (int c = 0; c < 3; ++c) {
      // Zero when the entry lies within the span; for v = 20 and a span of 8 to 15 it is 5.
      const int out = std::max({lo[c] - v[c], v[c] - (lo[c] + 7), 0});
      near += out * out;
    }
    if (near > bound) continue;
    candidates_.push_back(static_cast<std::uint8_t>(k));
    ++candidates_[start];
  }
  const int count = candidates_[start];
  if (count > 4) return static_cast<std::uint32_t>(CELL_LIST + start);
  std::uint32_t positions = 0;
  CellGroup group{};
  for (int j = 0; j < 4; ++j) {
    // Repeats of the first candidate never win: a tie keeps the earlier one.
    const std::size_t k = candidates_[start + 1 + static_cast<std::size_t>(j < count ? j : 0)];
    // One byte per position makes the key: candidates 2, 5, 9 give 0x02050902, the first one
    // repeated.
    positions = positions << 8 | static_cast<std::uint32_t>(k);
    group.r[j] = static_cast<std::uint8_t>(r_[k]);
    group.g[j] = static_cast<std::uint8_t>(g_[k]);
    group.b[j] = static_cast<std::uint8_t>(b_[k]);
    group.index[j] = index_[k];
  }
  // The group now holds copies, so the temporary list is dropped; only lists longer than four
  // stay.
  candidates_.resize(start);
  const auto [it, fresh] = group_of_.emplace(positions, static_cast<std::uint32_t>(groups_.size()));
  if (fresh) groups_.push_back(group);
  return it->second;
}

std::optional<NearestColour::Cells> NearestColour::cells() {
  if (cells_.empty()) return std::nullopt;
  Cells view;
  view.cells_ = cells_.data();
  // This pointer goes stale when groups_ grows, so the view fetches it again after classifying a
  // cell.
  view.groups_ = groups_.data();
  view.owner_ = this;
  return view;
}

std::uint8_t NearestColour::search(int r, int g, int b) const {
  int best = 0;
  int best_d = 1 << 30;
  for (std::size_t k = 0; k < index_.size(); ++k) {
    const int dr = r - r_[k], dg = g - g_[k], db = b - b_[k];
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(k);
      // Nothing later can beat an exact match, since a tie keeps the earlier entry.
      if (d == 0) break;
    }
  }
  return index_.empty() ? 0 : index_[static_cast<std::size_t>(best)];
}

void fix_overflow_indices(IndexedImage& image, const RgbImage& source, int count) {
  if (count <= 0) return;
  NearestColour nearest(image.palette, count, image.pixels() >= 100000);
  for (std::size_t i = 0; i < image.pixels(); ++i)
    if (image.index[i] >= count) image.index[i] = nearest(&source.rgb[i * 3]);
}

}  // namespace tramelo::imaging
