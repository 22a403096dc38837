#include "imaging/median_cut.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tramelo::imaging {

namespace {

std::uint32_t pack(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

std::uint8_t channel(std::uint32_t c, int ch) {
  return static_cast<std::uint8_t>(c >> (16 - 8 * ch));
}

struct Entry {
  std::uint32_t colour;
  std::uint32_t count;
};

struct Box {
  std::vector<Entry> entries;
  std::uint64_t pixels = 0;
};

// The channel with the widest range and that range.
std::pair<int, int> widest_channel(const Box& box) {
  int best = 0, best_range = -1;
  for (int ch = 0; ch < 3; ++ch) {
    int lo = 255, hi = 0;
    for (const auto& e : box.entries) {
      lo = std::min<int>(lo, channel(e.colour, ch));
      hi = std::max<int>(hi, channel(e.colour, ch));
    }
    if (hi - lo > best_range) {
      best_range = hi - lo;
      best = ch;
    }
  }
  return {best, best_range};
}

}  // namespace

std::size_t count_colours(const std::uint8_t* rgb, std::size_t pixels, std::size_t stop_after) {
  std::unordered_set<std::uint32_t> seen;
  for (std::size_t i = 0; i < pixels && seen.size() <= stop_after; ++i) seen.insert(pack(rgb + i * 3));
  return seen.size();
}

std::vector<Rgb> median_cut_palette(const std::uint8_t* rgb, std::size_t pixels, int colours) {
  std::unordered_map<std::uint32_t, std::uint32_t> histogram;
  for (std::size_t i = 0; i < pixels; ++i) ++histogram[pack(rgb + i * 3)];
  std::vector<Box> boxes(1);
  for (const auto& [c, n] : histogram) {
    boxes[0].entries.push_back({c, n});
    boxes[0].pixels += n;
  }
  // Deterministic regardless of hash order.
  std::sort(boxes[0].entries.begin(), boxes[0].entries.end(),
            [](const Entry& a, const Entry& b) { return a.colour < b.colour; });

  while (boxes.size() < static_cast<std::size_t>(std::max(colours, 1))) {
    Box* target = nullptr;
    for (auto& b : boxes)
      if (b.entries.size() > 1 && (!target || b.pixels > target->pixels)) target = &b;
    if (!target) break;
    const int ch = widest_channel(*target).first;
    auto& es = target->entries;
    std::stable_sort(es.begin(), es.end(), [ch](const Entry& a, const Entry& b) {
      return channel(a.colour, ch) < channel(b.colour, ch);
    });
    // Split where the running count reaches half the box's pixels, keeping
    // at least one colour on each side.
    std::uint64_t running = 0;
    std::size_t cut = 1;
    for (std::size_t i = 0; i + 1 < es.size(); ++i) {
      running += es[i].count;
      cut = i + 1;
      if (running * 2 >= target->pixels) break;
    }
    Box upper;
    upper.entries.assign(es.begin() + static_cast<long>(cut), es.end());
    es.resize(cut);
    for (const auto& e : upper.entries) upper.pixels += e.count;
    target->pixels -= upper.pixels;
    boxes.push_back(std::move(upper));
  }

  std::vector<Rgb> palette;
  palette.reserve(boxes.size());
  for (const auto& b : boxes) {
    std::uint64_t sum[3] = {0, 0, 0};
    for (const auto& e : b.entries)
      for (int ch = 0; ch < 3; ++ch) sum[ch] += std::uint64_t{channel(e.colour, ch)} * e.count;
    Rgb c{};
    for (int ch = 0; ch < 3; ++ch)
      c[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>((sum[ch] + b.pixels / 2) / std::max<std::uint64_t>(b.pixels, 1));
    palette.push_back(c);
  }
  return palette;
}

void map_to_palette(std::uint8_t* rgb, std::size_t pixels, const std::vector<Rgb>& palette) {
  if (palette.empty()) return;
  std::unordered_map<std::uint32_t, std::size_t> nearest;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = rgb + i * 3;
    const std::uint32_t key = pack(p);
    auto it = nearest.find(key);
    if (it == nearest.end()) {
      std::size_t best = 0;
      int best_d = 1 << 30;
      for (std::size_t k = 0; k < palette.size(); ++k) {
        int d = 0;
        for (std::size_t ch = 0; ch < 3; ++ch) {
          const int diff = int{p[ch]} - int{palette[k][ch]};
          d += diff * diff;
        }
        if (d < best_d) {
          best_d = d;
          best = k;
        }
      }
      it = nearest.emplace(key, best).first;
    }
    const Rgb& c = palette[it->second];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  }
}

}  // namespace tramelo::imaging
