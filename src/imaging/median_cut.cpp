#include "imaging/median_cut.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tramelo::imaging {

namespace {

std::uint32_t pack(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

std::uint8_t channel(std::uint32_t c, int ch) {
  return static_cast<std::uint8_t>(c >> (16 - 8 * ch));
}

// The colour's bits interleaved (red, green, blue from the top bit down):
// colours that lie close together get nearby keys, so the tables below are
// walked with far fewer cache and page misses than by plain 24-bit keys.
struct Interleave {
  std::array<std::uint32_t, 256> spread{};
  Interleave() {
    for (std::uint32_t v = 0; v < 256; ++v)
      for (int bit = 0; bit < 8; ++bit) spread[v] |= ((v >> bit) & 1u) << (3 * bit);
  }
  std::uint32_t operator()(const std::uint8_t* p) const {
    return spread[p[0]] << 2 | spread[p[1]] << 1 | spread[p[2]];
  }
};

// A table over all 2^24 colours, allocated zeroed by the system so that only
// the pages of colours a picture uses are ever touched.
template <class T>
struct ColourTable {
  ColourTable(bool zeroed)
      : data(static_cast<T*>(zeroed ? std::calloc(std::size_t{1} << 24, sizeof(T))
                                    : std::malloc((std::size_t{1} << 24) * sizeof(T)))) {
    if (!data) throw std::bad_alloc();
  }
  ~ColourTable() { std::free(data); }
  ColourTable(const ColourTable&) = delete;
  ColourTable& operator=(const ColourTable&) = delete;
  T& operator[](std::uint32_t key) { return data[key]; }
  T* data;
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

std::vector<Rgb> median_cut_indexed(const std::uint8_t* rgb, std::size_t pixels, int colours,
                                    std::uint8_t* index) {
  if (pixels == 0 || colours < 1) return {};
  // Pixel counts per colour straight from the 24-bit key; the distinct colours
  // in first-seen order. (The boxes and their means do not depend on that
  // order, only on which colours each box holds.)
  static const Interleave interleave;
  ColourTable<std::uint32_t> counts(true);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgb + i * 3;
    if (counts[interleave(p)]++ == 0) entries.push_back({pack(p), 0});
  }
  for (auto& e : entries) {
    const std::uint8_t c[3] = {channel(e.colour, 0), channel(e.colour, 1), channel(e.colour, 2)};
    e.count = counts[interleave(c)];
  }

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
    int lo_of[3] = {255, 255, 255}, hi_of[3] = {0, 0, 0};
    for (auto it = first; it != last; ++it)
      for (int c = 0; c < 3; ++c) {
        lo_of[c] = std::min<int>(lo_of[c], channel(it->colour, c));
        hi_of[c] = std::max<int>(hi_of[c], channel(it->colour, c));
      }
    for (int c = 0; c < 3; ++c)
      if (hi_of[c] - lo_of[c] > widest) {
        widest = hi_of[c] - lo_of[c];
        ch = c;
      }
    std::array<std::uint64_t, 256> per_value{};
    for (auto it = first; it != last; ++it) per_value[channel(it->colour, ch)] += it->count;
    // The median value: where the running count reaches half the pixels,
    // moved down when needed so that both halves keep at least one colour.
    const int lo = lo_of[ch], hi = hi_of[ch];
    std::uint64_t running = 0;
    int cut = lo;
    for (int v = lo; v < hi; ++v) {
      running += per_value[static_cast<std::size_t>(v)];
      cut = v;
      if (running * 2 >= target->pixels) break;
    }
    const auto middle = std::partition(first, last, [&](const Entry& e) { return channel(e.colour, ch) <= cut; });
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

  // The nearest palette entry of every distinct colour (lowest index on equal
  // distances). The search starts from the colour's own box, whose mean is
  // usually nearest, and walks the entries in order of red outwards from the
  // colour's red, stopping once the red difference alone exceeds the best.
  const int k_count = static_cast<int>(palette.size());
  std::vector<int> by_red(palette.size());
  for (int k = 0; k < k_count; ++k) by_red[static_cast<std::size_t>(k)] = k;
  std::stable_sort(by_red.begin(), by_red.end(), [&](int a, int b) {
    return palette[static_cast<std::size_t>(a)][0] < palette[static_cast<std::size_t>(b)][0];
  });
  std::vector<int> pr(palette.size()), pg(palette.size()), pb(palette.size());
  for (std::size_t j = 0; j < by_red.size(); ++j) {
    const Rgb& c = palette[static_cast<std::size_t>(by_red[j])];
    pr[j] = c[0];
    pg[j] = c[1];
    pb[j] = c[2];
  }
  ColourTable<std::uint8_t> nearest(false);
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    const Rgb& own = palette[b];
    for (std::size_t e = boxes[b].begin; e < boxes[b].end; ++e) {
      const std::uint32_t key = entries[e].colour;
      const int r = channel(key, 0), g = channel(key, 1), bl = channel(key, 2);
      int best = static_cast<int>(b);
      int best_d = (r - own[0]) * (r - own[0]) + (g - own[1]) * (g - own[1]) + (bl - own[2]) * (bl - own[2]);
      const auto consider = [&](std::size_t j) {
        const int dr = r - pr[j];
        const int d = dr * dr + (g - pg[j]) * (g - pg[j]) + (bl - pb[j]) * (bl - pb[j]);
        const int k = by_red[j];
        if (d < best_d || (d == best_d && k < best)) {
          best_d = d;
          best = k;
        }
      };
      const std::size_t start = static_cast<std::size_t>(
          std::lower_bound(pr.begin(), pr.end(), r) - pr.begin());
      for (std::size_t j = start; j < pr.size() && (pr[j] - r) * (pr[j] - r) <= best_d; ++j) consider(j);
      for (std::size_t j = start; j-- > 0 && (r - pr[j]) * (r - pr[j]) <= best_d;) consider(j);
      const std::uint8_t c[3] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                 static_cast<std::uint8_t>(bl)};
      nearest[interleave(c)] = static_cast<std::uint8_t>(best);
    }
  }
  for (std::size_t i = 0; i < pixels; ++i) index[i] = nearest[interleave(rgb + i * 3)];
  return palette;
}

std::vector<Rgb> reduce_colours_median_cut(std::uint8_t* rgb, std::size_t pixels, int colours) {
  std::vector<std::uint8_t> index(pixels);
  std::vector<Rgb> palette = median_cut_indexed(rgb, pixels, colours, index.data());
  for (std::size_t i = 0; i < pixels; ++i) {
    const Rgb& c = palette[index[i]];
    std::uint8_t* p = rgb + i * 3;
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  }
  return palette;
}

}  // namespace tramelo::imaging
