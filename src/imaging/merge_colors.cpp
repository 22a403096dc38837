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

std::vector<Rgb> merge_close_colors(const std::vector<Rgb>& input, double threshold) {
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
  for (std::size_t i = 0; i + 1 < n; ++i) rescan(i);

  for (;;) {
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

MergeOutcome calc_merge(const RgbImage& picture, double threshold) {
  MergeOutcome outcome;
  std::vector<std::uint32_t> keys(picture.pixels());
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = rgb_key(&picture.rgb[i * 3]);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  outcome.colours_before = keys.size();
  if (keys.size() > MERGE_MAX_COLOURS) {
    outcome.too_many_colours = true;
    return outcome;
  }
  std::vector<Rgb> colours;
  for (std::uint32_t k : keys)
    colours.push_back({static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8),
                       static_cast<std::uint8_t>(k)});
  const auto merged = merge_close_colors(colours, threshold);
  if (!merged.empty() && merged.size() < colours.size())
    outcome.image = map_to_palette(picture, merged);
  return outcome;
}

}  // namespace tramelo::imaging
