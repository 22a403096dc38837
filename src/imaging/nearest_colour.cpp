#include "imaging/nearest_colour.h"

#include <algorithm>

namespace tramelo::imaging {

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
    index_.push_back(static_cast<std::uint8_t>(i));
  }
  if (cached && index_.size() > 1) {
    table_.reset(new std::uint8_t[1u << 24]);  // filled on demand, guarded by known_
    known_.assign((1u << 24) / 64, 0);
  }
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
