#include "imaging/median_cut.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "imaging/large_buffer.h"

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
// walked with far fewer cache and page misses than by plain 24-bit keys. The
// top 15 bits of a key name the 8 x 8 x 8 cell of colours it lies in.
struct Interleave {
  std::array<std::uint32_t, 256> spread{};
  // Each key byte's share of the packed colour (red << 16 | green << 8 | blue).
  std::array<std::array<std::uint32_t, 256>, 3> unspread{};
  Interleave() {
    for (std::uint32_t v = 0; v < 256; ++v)
      for (int bit = 0; bit < 8; ++bit) spread[v] |= ((v >> bit) & 1u) << (3 * bit);
    for (std::uint32_t byte = 0; byte < 3; ++byte)
      for (std::uint32_t v = 0; v < 256; ++v)
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
          if (!((v >> bit) & 1u)) continue;
          const std::uint32_t pos = 8 * byte + bit;  // bit of the key
          const std::uint32_t ch = 2 - pos % 3;       // 0 red, 1 green, 2 blue
          unspread[byte][v] |= 1u << (16 - 8 * ch + pos / 3);
        }
  }
  std::uint32_t operator()(const std::uint8_t* p) const {
    return spread[p[0]] << 2 | spread[p[1]] << 1 | spread[p[2]];
  }
  std::uint32_t colour(std::uint32_t key) const {
    return unspread[0][key & 0xFF] | unspread[1][(key >> 8) & 0xFF] | unspread[2][key >> 16];
  }
};

// A table over all 2^24 colours, allocated zeroed by the system so that only
// the pages of colours a picture uses are ever touched. Only big pictures use
// one; they touch most of it, so it may as well come in large pages.
template <class T>
struct ColourTable {
  explicit ColourTable(bool zeroed)
      : data(static_cast<T*>(zeroed ? std::calloc(std::size_t{1} << 24, sizeof(T))
                                    : std::malloc((std::size_t{1} << 24) * sizeof(T)))) {
    if (!data) throw std::bad_alloc();
    platform::advise_large_pages(data, (std::size_t{1} << 24) * sizeof(T));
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

// The palette entries that can be nearest to some colour of one 8 x 8 x 8
// cell: an entry is dropped only when even its nearest point of the cell is
// farther than the farthest point of the cell from some other entry, so the
// nearest entry of every colour in the cell, and all entries tied with it,
// stay. Candidates keep ascending index order, so the first of equal
// distances is the lowest index.
class CellCandidates {
 public:
  explicit CellCandidates(const std::vector<Rgb>& palette) {
    for (const Rgb& c : palette) {
      r_.push_back(c[0]);
      g_.push_back(c[1]);
      b_.push_back(c[2]);
    }
    near_.resize(palette.size());
    cr_.resize(palette.size());
    cg_.resize(palette.size());
    cb_.resize(palette.size());
    ck_.resize(palette.size());
  }

  // `corner`: the packed colour of the cell's lowest corner.
  void prepare(std::uint32_t corner) {
    const int lo[3] = {channel(corner, 0), channel(corner, 1), channel(corner, 2)};
    const std::size_t n = r_.size();
    int bound = 1 << 30;
    for (std::size_t k = 0; k < n; ++k) {
      const int v[3] = {r_[k], g_[k], b_[k]};
      int near = 0, far = 0;
      for (int c = 0; c < 3; ++c) {
        const int below = lo[c] - v[c], above = v[c] - (lo[c] + 7);
        const int out = std::max({below, above, 0});
        near += out * out;
        const int span = std::max(std::abs(v[c] - lo[c]), std::abs(v[c] - lo[c] - 7));
        far += span * span;
      }
      near_[k] = near;
      bound = std::min(bound, far);
    }
    count_ = 0;
    for (std::size_t k = 0; k < n; ++k)
      if (near_[k] <= bound) {
        const auto j = static_cast<std::size_t>(count_++);
        cr_[j] = r_[k];
        cg_[j] = g_[k];
        cb_[j] = b_[k];
        ck_[j] = static_cast<std::uint8_t>(k);
      }
  }

  std::uint8_t nearest(std::uint32_t colour) const {
    const int r = channel(colour, 0), g = channel(colour, 1), b = channel(colour, 2);
    int best = 0, best_d = 1 << 30;
    for (std::size_t j = 0; j < static_cast<std::size_t>(count_); ++j) {
      const int d = (r - cr_[j]) * (r - cr_[j]) + (g - cg_[j]) * (g - cg_[j]) + (b - cb_[j]) * (b - cb_[j]);
      if (d < best_d) {
        best_d = d;
        best = static_cast<int>(j);
      }
    }
    return ck_[static_cast<std::size_t>(best)];
  }

 private:
  std::vector<int> r_, g_, b_, near_;
  std::vector<int> cr_, cg_, cb_;  // the candidates
  std::vector<std::uint8_t> ck_;
  int count_ = 0;
};

struct Box {
  std::size_t begin, end;  // range of entries
  std::uint64_t pixels;
};

// The distinct colours of a picture with their pixel counts, in ascending
// key order, and a way back from each pixel to the entry of its colour.
//
// Two ways of counting, chosen by the size of the picture: a direct table
// over every key pays for itself only when the picture is big enough to touch
// most of its pages; a small picture (a preview, a thumbnail, a strip) counts
// in a hash table that grows with the colours it meets.
class ColourCounts {
 public:
  virtual ~ColourCounts() = default;
  // Ascending keys and their entries, the same for either way of counting.
  std::vector<std::uint32_t> keys;
  std::vector<Entry> entries;
  // Records the palette entry chosen for entries[i]; then `index` gives each
  // pixel the entry of its colour.
  virtual void choose(std::size_t i, std::uint8_t entry) = 0;
  virtual void index(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* out) const = 0;
};

const Interleave& interleave() {
  static const Interleave table;
  return table;
}

class DirectCounts final : public ColourCounts {
 public:
  DirectCounts(const std::uint8_t* rgb, std::size_t pixels) : nearest_(false) {
    const Interleave& key = interleave();
    ColourTable<std::uint32_t> counts(true);
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < pixels; ++i) distinct += counts[key(rgb + i * 3)]++ == 0;
    allocate_large(keys, distinct);
    allocate_large(entries, distinct);
    for (std::uint32_t k = 0, n = 0; n < distinct; ++k) {
      if (counts[k] == 0) continue;
      keys[n] = k;
      entries[n++] = {key.colour(k), counts[k]};
    }
  }
  void choose(std::size_t i, std::uint8_t entry) override { nearest_[keys[i]] = entry; }
  void index(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* out) const override {
    const Interleave& key = interleave();
    for (std::size_t i = 0; i < pixels; ++i) out[i] = nearest_.data[key(rgb + i * 3)];
  }

 private:
  ColourTable<std::uint8_t> nearest_;
};

// Open addressing with linear probing; a slot holds a key (EMPTY when free)
// and first the colour's pixel count, later its palette entry.
class HashedCounts final : public ColourCounts {
 public:
  HashedCounts(const std::uint8_t* rgb, std::size_t pixels) {
    const Interleave& key = interleave();
    resize(MIN_BITS);
    std::size_t used = 0;
    std::uint32_t last = EMPTY;
    Slot* last_slot = nullptr;
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint32_t k = key(rgb + i * 3);
      if (k == last) {  // runs of one colour are common in patterns
        ++last_slot->value;
        continue;
      }
      Slot* slot = &slots_[probe(k)];
      if (slot->key == EMPTY) {
        *slot = {k, 0};
        if (++used * 2 > slots_.size()) {
          resize(bits_ + 1);
          slot = &slots_[probe(k)];
        }
      }
      ++slot->value;
      last = k;
      last_slot = slot;
    }
    std::vector<std::uint64_t> order;  // key << 32 | slot, sorted
    order.reserve(used);
    for (std::size_t s = 0; s < slots_.size(); ++s)
      if (slots_[s].key != EMPTY) order.push_back(std::uint64_t{slots_[s].key} << 32 | s);
    std::sort(order.begin(), order.end());
    keys.resize(used);
    entries.resize(used);
    where_.resize(used);
    for (std::size_t n = 0; n < used; ++n) {
      const auto s = static_cast<std::uint32_t>(order[n]);
      keys[n] = slots_[s].key;
      entries[n] = {key.colour(slots_[s].key), slots_[s].value};
      where_[n] = s;
    }
  }
  void choose(std::size_t i, std::uint8_t entry) override { slots_[where_[i]].value = entry; }
  void index(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* out) const override {
    const Interleave& key = interleave();
    std::uint32_t last = EMPTY;
    std::uint8_t entry = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint32_t k = key(rgb + i * 3);
      if (k != last) entry = static_cast<std::uint8_t>(slots_[probe(k)].value);
      last = k;
      out[i] = entry;
    }
  }

 private:
  struct Slot {
    std::uint32_t key, value;
  };
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;  // keys have 24 bits
  static constexpr int MIN_BITS = 10;

  // The slot holding `k`, or the free one where it belongs.
  std::size_t probe(std::uint32_t k) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = (k * 0x9E3779B1u) >> (32 - bits_);
    while (slots_[s].key != k && slots_[s].key != EMPTY) s = (s + 1) & mask;
    return s;
  }
  void resize(int bits) {
    std::vector<Slot> old(std::size_t{1} << bits, Slot{EMPTY, 0});
    old.swap(slots_);
    bits_ = bits;
    for (const Slot& slot : old)
      if (slot.key != EMPTY) slots_[probe(slot.key)] = slot;
  }

  std::vector<Slot> slots_;
  int bits_ = 0;
  std::vector<std::uint32_t> where_;  // slot of entries[i]
};

// From this many pixels on, the direct table (80 MB over all colours) is
// cheaper than hashing: the picture touches most of its pages anyway.
constexpr std::size_t DIRECT_TABLE_PIXELS = std::size_t{1} << 21;

std::unique_ptr<ColourCounts> count_by_colour(const std::uint8_t* rgb, std::size_t pixels,
                                              ColourCounting counting) {
  if (counting == ColourCounting::BySize)
    counting = pixels >= DIRECT_TABLE_PIXELS ? ColourCounting::Table : ColourCounting::Hash;
  if (counting == ColourCounting::Table) return std::make_unique<DirectCounts>(rgb, pixels);
  return std::make_unique<HashedCounts>(rgb, pixels);
}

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
                                    std::uint8_t* index, ColourCounting counting) {
  if (pixels == 0 || colours < 1) return {};
  // Pixel counts per colour, the distinct colours in (interleaved) key order.
  // (The boxes and their means do not depend on that order, only on which
  // colours each box holds.)
  const std::unique_ptr<ColourCounts> counted = count_by_colour(rgb, pixels, counting);
  const std::vector<std::uint32_t>& keys = counted->keys;
  std::vector<Entry>& entries = counted->entries;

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
  // distances), cell by cell: the keys run through each 8 x 8 x 8 cell of
  // colours in turn, and only entries that can be nearest to some colour of
  // the cell are tried for its colours.
  CellCandidates candidates(palette);
  const Interleave& key = interleave();
  for (std::size_t i = 0; i < keys.size();) {
    const std::uint32_t cell = keys[i] >> 9;
    candidates.prepare(key.colour(cell << 9));
    for (; i < keys.size() && keys[i] >> 9 == cell; ++i) counted->choose(i, candidates.nearest(key.colour(keys[i])));
  }
  counted->index(rgb, pixels, index);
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
