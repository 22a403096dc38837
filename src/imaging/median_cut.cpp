#include "imaging/median_cut.h"

#include <algorithm>

namespace tramelo::imaging {

namespace {

std::uint32_t pack(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

std::uint8_t channel(std::uint32_t c, int ch) {
  return static_cast<std::uint8_t>(c >> (16 - 8 * ch));
}

// The distinct colours of a picture with their pixel counts: an open-address
// table, since a preview may hold tens of thousands of colours.
class Histogram {
 public:
  Histogram(const std::uint8_t* rgb, std::size_t pixels) {
    // Twice the distinct colours at most, and there are at most 2^24 of them.
    std::size_t cap = 64;
    while (cap < pixels * 2 && cap < (std::size_t{1} << 25)) cap *= 2;
    mask_ = cap - 1;
    keys_.assign(cap, EMPTY);
    counts_.assign(cap, 0);
    slot_of_pixel_.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint32_t key = pack(rgb + i * 3);
      const std::size_t s = slot(key);
      if (keys_[s] == EMPTY) {
        keys_[s] = key;
        used_.push_back(static_cast<std::uint32_t>(s));
      }
      ++counts_[s];
      slot_of_pixel_[i] = static_cast<std::uint32_t>(s);
    }
  }
  std::uint32_t slot_of_pixel(std::size_t i) const { return slot_of_pixel_[i]; }
  std::size_t slot(std::uint32_t key) const {
    std::size_t s = (key * 2654435761u) & mask_;
    while (keys_[s] != EMPTY && keys_[s] != key) s = (s + 1) & mask_;
    return s;
  }
  // Slots in first-seen order (deterministic).
  const std::vector<std::uint32_t>& used() const { return used_; }
  std::uint32_t key(std::size_t s) const { return keys_[s]; }
  std::uint32_t count(std::size_t s) const { return counts_[s]; }

 private:
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;  // not a 24-bit colour
  std::size_t mask_ = 0;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint32_t> counts_;
  std::vector<std::uint32_t> used_;
  std::vector<std::uint32_t> slot_of_pixel_;
};

struct Entry {
  std::uint32_t colour;
  std::uint32_t count;
};

struct Box {
  std::size_t begin, end;  // range of entries
  std::uint64_t pixels;
};

}  // namespace

std::size_t count_colours(const std::uint8_t* rgb, std::size_t pixels, std::size_t stop_after) {
  // Previews hold few colours: a short list searched linearly beats hashing.
  std::vector<std::uint32_t> seen;
  seen.reserve(stop_after + 1);
  std::uint32_t last = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t c = pack(rgb + i * 3);
    if (c == last) continue;
    last = c;
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    if (seen.size() > stop_after) break;
  }
  return seen.size();
}

std::vector<Rgb> reduce_colours_median_cut(std::uint8_t* rgb, std::size_t pixels, int colours) {
  if (pixels == 0 || colours < 1) return {};
  const Histogram hist(rgb, pixels);
  std::vector<Entry> entries;
  entries.reserve(hist.used().size());
  for (std::uint32_t s : hist.used()) entries.push_back({hist.key(s), hist.count(s)});

  std::vector<Box> boxes{{0, entries.size(), pixels}};
  while (boxes.size() < static_cast<std::size_t>(colours)) {
    Box* target = nullptr;
    for (auto& b : boxes)
      if (b.end - b.begin > 1 && (!target || b.pixels > target->pixels)) target = &b;
    if (!target) break;
    const auto first = entries.begin() + static_cast<std::ptrdiff_t>(target->begin);
    const auto last = entries.begin() + static_cast<std::ptrdiff_t>(target->end);

    // The widest channel and the pixel counts per value along it.
    int ch = 0, widest = -1;
    for (int c = 0; c < 3; ++c) {
      int lo = 255, hi = 0;
      for (auto it = first; it != last; ++it) {
        lo = std::min<int>(lo, channel(it->colour, c));
        hi = std::max<int>(hi, channel(it->colour, c));
      }
      if (hi - lo > widest) {
        widest = hi - lo;
        ch = c;
      }
    }
    std::array<std::uint64_t, 256> per_value{};
    for (auto it = first; it != last; ++it) per_value[channel(it->colour, ch)] += it->count;
    // The median value: where the running count reaches half the pixels,
    // moved down when needed so that both halves keep at least one colour.
    int lo = 255, hi = 0;
    for (int v = 0; v < 256; ++v)
      if (per_value[static_cast<std::size_t>(v)]) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    std::uint64_t running = 0;
    int cut = lo;
    for (int v = lo; v < hi; ++v) {
      running += per_value[static_cast<std::size_t>(v)];
      cut = v;
      if (running * 2 >= target->pixels) break;
    }
    const auto middle = std::stable_partition(first, last, [&](const Entry& e) { return channel(e.colour, ch) <= cut; });
    Box upper{static_cast<std::size_t>(middle - entries.begin()), target->end, 0};
    for (auto it = middle; it != last; ++it) upper.pixels += it->count;
    target->end = upper.begin;
    target->pixels -= upper.pixels;
    boxes.push_back(upper);
  }

  std::vector<Rgb> palette;
  palette.reserve(boxes.size());
  for (const auto& b : boxes) {
    std::uint64_t sum[3] = {0, 0, 0};
    for (std::size_t i = b.begin; i < b.end; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{channel(entries[i].colour, c)} * entries[i].count;
    Rgb colour{};
    const std::uint64_t n = std::max<std::uint64_t>(b.pixels, 1);
    for (int c = 0; c < 3; ++c) colour[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    palette.push_back(colour);
  }

  // Nearest palette entry per distinct colour, then per pixel.
  std::vector<std::uint8_t> nearest_of_slot(hist.used().empty() ? 0 : *std::max_element(hist.used().begin(), hist.used().end()) + 1);
  for (std::uint32_t s : hist.used()) {
    const std::uint32_t c = hist.key(s);
    std::size_t best = 0;
    int best_d = 1 << 30;
    for (std::size_t k = 0; k < palette.size(); ++k) {
      int d = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int diff = int{channel(c, ch)} - int{palette[k][static_cast<std::size_t>(ch)]};
        d += diff * diff;
      }
      if (d < best_d) {
        best_d = d;
        best = k;
      }
    }
    nearest_of_slot[s] = static_cast<std::uint8_t>(best);
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = rgb + i * 3;
    const Rgb& c = palette[nearest_of_slot[hist.slot_of_pixel(i)]];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  }
  return palette;
}

}  // namespace tramelo::imaging
