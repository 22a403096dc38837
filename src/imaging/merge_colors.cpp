#include "imaging/merge_colors.h"

#include <algorithm>
#include <limits>

#include "imaging/nearest_colour.h"

namespace tramelo::imaging {

namespace {

struct Colour {
  double c[3];
  bool alive = true;
};

double distance2(const Colour& a, const Colour& b) {
  const double r = a.c[0] - b.c[0], g = a.c[1] - b.c[1], bl = a.c[2] - b.c[2];
  return r * r + g * g + bl * bl;
}

constexpr double NONE = std::numeric_limits<double>::infinity();

}  // namespace

std::vector<Rgb> merge_close_colors(const std::vector<Rgb>& input, double threshold,
                                    const core::Progress& progress) {
  const std::size_t n = input.size();
  std::vector<Colour> colours(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) colours[i].c[k] = input[i][k];
  const double limit = threshold * threshold;

  // For each living i, its closest living j > i (the first such j on ties);
  // scanning these rows in order finds the same pair as scanning the whole
  // table, at a fraction of the work after each merge.
  std::vector<double> row_best(n, NONE);
  std::vector<std::size_t> row_j(n, 0);
  const auto rescan = [&](std::size_t i) {
    row_best[i] = NONE;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!colours[j].alive) continue;
      const double d = distance2(colours[i], colours[j]);
      if (d < row_best[i]) {
        row_best[i] = d;
        row_j[i] = j;
      }
    }
  };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (i % 256 == 0 && progress.cancelled()) return {};
    rescan(i);
  }

  for (std::size_t round = 0;; ++round) {
    if (round % 64 == 0 && progress.cancelled()) return {};
    std::size_t bi = n;
    double best = limit;
    for (std::size_t i = 0; i < n; ++i)
      if (colours[i].alive && row_best[i] < best) {
        best = row_best[i];
        bi = i;
      }
    if (bi == n) break;
    const std::size_t bj = row_j[bi];
    for (int k = 0; k < 3; ++k) colours[bi].c[k] = (colours[bi].c[k] + colours[bj].c[k]) / 2.0;
    colours[bj].alive = false;
    rescan(bi);
    // Rows before bi see bi move and bj die; rows between see bj die.
    for (std::size_t r = 0; r < bj; ++r) {
      if (!colours[r].alive || r == bi) continue;
      if (row_j[r] == bj || row_j[r] == bi) {
        rescan(r);
      } else if (r < bi) {
        const double d = distance2(colours[r], colours[bi]);
        if (d < row_best[r] || (d == row_best[r] && bi < row_j[r])) {
          row_best[r] = d;
          row_j[r] = bi;
        }
      }
    }
  }
  std::vector<Rgb> out;
  for (const auto& c : colours)
    if (c.alive)
      out.push_back({static_cast<std::uint8_t>(round_half_even(c.c[0])),
                     static_cast<std::uint8_t>(round_half_even(c.c[1])),
                     static_cast<std::uint8_t>(round_half_even(c.c[2]))});
  return out;
}

RgbImage map_to_palette(const RgbImage& picture, const std::vector<Rgb>& colours) {
  RgbImage out(picture.width, picture.height);
  if (colours.empty()) return picture;
  // The table in NearestColour takes 256 entries at most; beyond that search plainly.
  if (colours.size() <= 256) {
    NearestColour nearest(colours, static_cast<int>(colours.size()), picture.pixels() >= 100000);
    for (std::size_t i = 0; i < picture.pixels(); ++i) {
      const Rgb& c = colours[nearest(&picture.rgb[i * 3])];
      std::copy(c.begin(), c.end(), &out.rgb[i * 3]);
    }
    return out;
  }
  std::vector<std::pair<std::uint32_t, std::size_t>> memo;  // (colour, choice), sorted
  for (std::size_t i = 0; i < picture.pixels(); ++i) {
    const std::uint8_t* p = &picture.rgb[i * 3];
    const std::uint32_t key = rgb_key(p);
    auto it = std::lower_bound(memo.begin(), memo.end(), std::make_pair(key, std::size_t{0}));
    std::size_t choice;
    if (it != memo.end() && it->first == key) {
      choice = it->second;
    } else {
      int best = std::numeric_limits<int>::max();
      choice = 0;
      for (std::size_t k = 0; k < colours.size(); ++k) {
        const int dr = p[0] - colours[k][0], dg = p[1] - colours[k][1], db = p[2] - colours[k][2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
          best = d;
          choice = k;
        }
      }
      memo.insert(it, {key, choice});
    }
    std::copy(colours[choice].begin(), colours[choice].end(), &out.rgb[i * 3]);
  }
  return out;
}

DistinctColours count_distinct_colours(const RgbImage& picture, std::size_t limit) {
  DistinctColours out;
  // One bit per possible colour (2 MB): a pixel costs a bit test, and the
  // scan ends at the first colour past the limit.
  std::vector<std::uint64_t> seen(std::size_t{1} << 18, 0);
  std::vector<std::uint32_t> keys;
  std::uint32_t previous = 0xFFFFFFFFu;
  const std::size_t n = picture.pixels();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t key = rgb_key(&picture.rgb[i * 3]);
    if (key == previous) continue;  // runs of one colour are common in patterns
    previous = key;
    std::uint64_t& word = seen[key >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
    if (word & bit) continue;
    word |= bit;
    keys.push_back(key);
    if (keys.size() > limit) {
      out.over_limit = true;
      break;
    }
  }
  std::sort(keys.begin(), keys.end());
  out.colours.reserve(keys.size());
  for (std::uint32_t k : keys)
    out.colours.push_back({static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8),
                           static_cast<std::uint8_t>(k)});
  return out;
}

namespace {

// Open addressing from a colour key to a small number: the picture holds at
// most MERGE_MAX_COLOURS distinct colours, so every pixel is one probe or two.
class ColourTable {
 public:
  explicit ColourTable(std::size_t entries) {
    std::size_t size = 64;
    while (size < entries * 2) size <<= 1;
    keys_.assign(size, EMPTY);
    values_.assign(size, 0);
    mask_ = size - 1;
  }
  void insert(std::uint32_t key, std::uint32_t value) {
    std::size_t i = slot(key);
    while (keys_[i] != EMPTY && keys_[i] != key) i = (i + 1) & mask_;
    keys_[i] = key;
    values_[i] = value;
  }
  std::uint32_t find(std::uint32_t key) const {
    std::size_t i = slot(key);
    while (keys_[i] != key) i = (i + 1) & mask_;  // every key of the picture is in
    return values_[i];
  }

 private:
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;
  std::size_t slot(std::uint32_t key) const { return (key * 2654435761u) & mask_; }
  std::vector<std::uint32_t> keys_, values_;
  std::size_t mask_ = 0;
};

}  // namespace

MergeOutcome merge_picture(const RgbImage& picture, const DistinctColours& distinct, double threshold,
                           const core::Progress& progress) {
  MergeOutcome outcome;
  outcome.colours_before = distinct.colours.size();
  if (distinct.over_limit) {
    outcome.too_many_colours = true;
    return outcome;
  }
  const std::vector<Rgb>& colours = distinct.colours;
  const auto merged = merge_close_colors(colours, threshold, progress);
  if (progress.cancelled()) {
    outcome.cancelled = true;
    return outcome;
  }
  if (merged.empty() || merged.size() >= colours.size()) return outcome;

  // Each distinct colour's nearest merged colour (the first on ties), once;
  // then every pixel is a table look-up, as mapping pixel by pixel would give.
  ColourTable choice(colours.size());
  for (std::size_t c = 0; c < colours.size(); ++c) {
    if (c % 512 == 0 && progress.cancelled()) {
      outcome.cancelled = true;
      return outcome;
    }
    int best = std::numeric_limits<int>::max();
    std::uint32_t best_k = 0;
    for (std::size_t k = 0; k < merged.size(); ++k) {
      const int dr = colours[c][0] - merged[k][0], dg = colours[c][1] - merged[k][1],
                db = colours[c][2] - merged[k][2];
      const int d = dr * dr + dg * dg + db * db;
      if (d < best) {
        best = d;
        best_k = static_cast<std::uint32_t>(k);
      }
    }
    choice.insert(rgb_key(colours[c].data()), best_k);
  }
  RgbImage out(picture.width, picture.height);
  std::uint32_t previous = 0xFFFFFFFFu, previous_choice = 0;
  for (int y = 0; y < picture.height; ++y) {
    if (y % 64 == 0) {
      if (progress.cancelled()) {
        outcome.cancelled = true;
        return outcome;
      }
      progress.fraction(double(y) / picture.height);
    }
    const std::uint8_t* s = picture.at(0, y);
    std::uint8_t* d = out.at(0, y);
    for (int x = 0; x < picture.width; ++x, s += 3, d += 3) {
      const std::uint32_t key = rgb_key(s);
      if (key != previous) {
        previous = key;
        previous_choice = choice.find(key);
      }
      const Rgb& c = merged[previous_choice];
      d[0] = c[0], d[1] = c[1], d[2] = c[2];
    }
  }
  outcome.image = std::move(out);
  return outcome;
}

MergeOutcome calc_merge(const RgbImage& picture, double threshold) {
  return merge_picture(picture, count_distinct_colours(picture), threshold);
}

}  // namespace tramelo::imaging
