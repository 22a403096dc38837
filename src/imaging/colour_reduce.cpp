#include "imaging/colour_reduce.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "imaging/dither.h"
#include "imaging/islands.h"
#include "imaging/nearest_colour.h"

namespace tramelo::imaging {

namespace {

struct Centre {
  double colour[3];
  double weight;
  bool locked;
  bool active = true;
};

double distance2(const Centre& a, const Centre& b) {
  double d = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double v = a.colour[c] - b.colour[c];
    d += v * v;
  }
  return d;
}

// Merges the closest allowed pair once; false when nothing more is merged.
// While more than n centres are active the closest pair goes whatever its
// distance; from n down only pairs closer than 30.
bool merge_once(std::vector<Centre>& centres, int n) {
  int active = 0;
  for (const auto& c : centres) active += c.active;
  std::size_t a = 0, b = 0;
  double best = std::numeric_limits<double>::infinity();
  bool found = false;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    if (!centres[i].active) continue;
    for (std::size_t j = i + 1; j < centres.size(); ++j) {
      if (!centres[j].active || (centres[i].locked && centres[j].locked)) continue;
      const double d = distance2(centres[i], centres[j]);
      if (d < best) {
        best = d;
        a = i;
        b = j;
        found = true;
      }
    }
  }
  if (!found || (active <= n && best > 900.0)) return false;
  if (centres[b].locked && !centres[a].locked) std::swap(a, b);
  Centre& into = centres[a];
  Centre& from = centres[b];
  const double total = into.weight + from.weight;
  if (!into.locked && total > 0)
    for (int c = 0; c < 3; ++c)
      into.colour[c] = (into.colour[c] * into.weight + from.colour[c] * from.weight) / total;
  into.weight = total;
  from.active = false;
  return true;
}

int chroma(const std::uint8_t* p) {
  return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
}

// Keeps near-grey pixels off saturated colours: a pixel of chroma at most 36
// whose palette colour has chroma above 30 moves to the nearest real colour of
// chroma at most 30. Idle when no real colour, or every one, is of low chroma.
class NeutralGuard {
 public:
  NeutralGuard(const std::vector<Rgb>& palette, int count, std::size_t pixels) {
    for (int i = 0; i < count; ++i) {
      if (chroma(palette[static_cast<std::size_t>(i)].data()) <= 30) {
        low_.push_back(palette[static_cast<std::size_t>(i)]);
        low_index_.push_back(static_cast<std::uint8_t>(i));
      } else {
        saturated_[static_cast<std::size_t>(i)] = true;
      }
    }
    if (!low_.empty() && static_cast<int>(low_.size()) != count)
      nearest_.emplace(low_, static_cast<int>(low_.size()), pixels >= 100000);
  }
  bool active() const { return nearest_.has_value(); }
  // Whether some colour of the cube of side `side` starting at `lo` could be
  // moved off `index`: the cube holds a colour of chroma at most 36 when its
  // channels' ranges come within 36 of one another.
  bool may_move(std::uint8_t index, const int lo[3], int side) const {
    if (!nearest_ || !saturated_[index]) return false;
    const int highest_low = std::max({lo[0], lo[1], lo[2]});
    const int lowest_high = std::min({lo[0], lo[1], lo[2]}) + side - 1;
    return highest_low - lowest_high <= 36;
  }
  std::uint8_t operator()(std::uint8_t index, const std::uint8_t* p) {
    if (nearest_ && saturated_[index] && chroma(p) <= 36) return low_index_[(*nearest_)(p)];
    return index;
  }

 private:
  std::vector<Rgb> low_;
  std::vector<std::uint8_t> low_index_;
  std::array<bool, 256> saturated_{};
  std::optional<NearestColour> nearest_;
};

// Each pixel's index from the palette and the neutral guard, both functions
// of its colour alone. Most 4 x 4 x 4 cubes of colours lie wholly nearer one
// palette colour, out of the guard's reach; such a cube's answer is settled
// once and its pixels only look it up. Pixels of the other cubes are worked
// out in full.
class PixelMap {
 public:
  PixelMap(const std::vector<Rgb>& palette, int count, std::size_t pixels)
      : nearest_(palette, count, pixels >= 100000), guard_(palette, count, pixels) {
    cells_ = nearest_.cells();
    if (cells_ && count <= 254) settled_.assign(std::size_t{1} << 18, UNSETTLED);
  }

  std::uint8_t operator()(const std::uint8_t* p) {
    if (settled_.empty()) return guard_(nearest_(p), p);
    const std::size_t cube = static_cast<std::size_t>(p[0] >> 2) << 12 | static_cast<std::size_t>(p[1] >> 2) << 6 |
                             static_cast<std::size_t>(p[2] >> 2);
    std::uint8_t s = settled_[cube];
    if (s == UNSETTLED) s = settled_[cube] = settle(cube);
    return s != MIXED ? s : guard_((*cells_)(p[0], p[1], p[2]), p);
  }

 private:
  static constexpr std::uint8_t UNSETTLED = 255, MIXED = 254;
  static constexpr int SIDE = 4;

  std::uint8_t settle(std::size_t cube) {
    const int lo[3] = {static_cast<int>(cube >> 12) * SIDE, static_cast<int>((cube >> 6) & 63) * SIDE,
                       static_cast<int>(cube & 63) * SIDE};
    // The candidates of the enclosing 8 x 8 x 8 cell: one of them is nearest
    // to each colour of the cube. Settled when one is nearer to every colour
    // of the cube (its farthest corner) than any other can come (its nearest
    // point): then no colour of the cube has a tie either.
    const std::uint8_t* group = cells_->group(lo[0], lo[1], lo[2]);
    if (!group) return MIXED;
    int far[4], near[4];
    for (int j = 0; j < 4; ++j) {
      far[j] = near[j] = 0;
      for (int c = 0; c < 3; ++c) {
        const int v = group[c * 4 + j], a = lo[c], b = lo[c] + SIDE - 1;
        const int out = std::max({a - v, v - b, 0}), span = std::max(v - a, b - v);
        near[j] += out * out;
        far[j] += span * span;
      }
    }
    const int best = static_cast<int>(std::min_element(far, far + 4) - far);
    for (int j = 0; j < 4; ++j)
      if (group[12 + j] != group[12 + best] && near[j] <= far[best]) return MIXED;
    return guard_.may_move(group[12 + best], lo, SIDE) ? MIXED : group[12 + best];
  }

  NearestColour nearest_;
  NeutralGuard guard_;
  std::optional<NearestColour::Cells> cells_;
  std::vector<std::uint8_t> settled_;  // per cell: its index, MIXED or UNSETTLED
};

}  // namespace

int over_sample_count(int n) {
  int over = 8;
  while (over < std::max(8, 4 * n) && over < 256) over *= 2;
  return over;
}

void ReduceCache::store_palette(int n, const Locked& locked, const IndexedImage& result) {
  palettes[{n, locked}] = result;
  if (size() > REDUCE_CACHE_LIMIT) {
    results.clear();
    palettes.clear();
    over_samples.clear();
    palettes[{n, locked}] = result;
  }
}

IndexedImage quantize_reduced(const RgbImage& picture, int n, const std::vector<Rgb>& locked,
                              ReduceCache* cache, bool clean_islands, const core::Progress& progress) {
  n = std::clamp(n, 1, 256);
  std::vector<Rgb> lc;
  for (const Rgb& c : locked)
    if (static_cast<int>(lc.size()) < n && std::find(lc.begin(), lc.end(), c) == lc.end())
      lc.push_back(c);

  std::vector<OctreeColour> over;
  if (cache && cache->over_samples.count(n)) {
    over = cache->over_samples[n];
  } else {
    over = octree_quantize(picture, over_sample_count(n));
    if (cache) cache->over_samples[n] = over;
  }

  if (progress.cancelled()) return {};
  std::vector<Centre> centres;
  for (const Rgb& c : lc) centres.push_back({{double(c[0]), double(c[1]), double(c[2])}, 0, true});
  for (const auto& o : over)
    centres.push_back({{o.colour[0], o.colour[1], o.colour[2]}, double(o.count), false});
  while (merge_once(centres, n)) {
  }

  std::vector<const Centre*> finals, free;
  for (const auto& c : centres)
    if (c.active) (c.locked ? finals : free).push_back(&c);
  std::stable_sort(free.begin(), free.end(),
                   [](const Centre* a, const Centre* b) { return a->weight > b->weight; });
  const std::size_t room = static_cast<std::size_t>(n) - finals.size();
  for (std::size_t i = 0; i < free.size() && i < room; ++i) finals.push_back(free[i]);

  IndexedImage out;
  out.width = picture.width;
  out.height = picture.height;
  for (const Centre* c : finals)
    out.palette.push_back({static_cast<std::uint8_t>(round_half_even(c->colour[0])),
                           static_cast<std::uint8_t>(round_half_even(c->colour[1])),
                           static_cast<std::uint8_t>(round_half_even(c->colour[2]))});
  out.real_colours = static_cast<int>(out.palette.size());
  out.palette.resize(256, Rgb{0, 0, 0});

  // Searching only the real colours keeps the black padding out.
  out.index.resize(picture.pixels());
  // Mapping and neutral protection in one pass: the protection looks only at
  // the pixel's own colour and the index the mapping gave it.
  PixelMap map(out.palette, out.real_colours, picture.pixels());
  constexpr std::size_t STEP = 1 << 16;
  for (std::size_t i = 0; i < picture.pixels(); ++i) {
    if (i % STEP == 0) {
      if (progress.cancelled()) return {};
      progress.fraction(double(i) / double(picture.pixels()));
    }
    out.index[i] = map(&picture.rgb[i * 3]);
  }
  if (progress.cancelled()) return {};

  if (clean_islands && picture.width > 1 && picture.height > 1 &&
      picture.pixels() <= ISLAND_CLEANUP_MAX_PIXELS) {
    std::set<std::uint8_t> used(out.index.begin(), out.index.end());
    if (used.size() <= 128) absorb_islands(out.index, out.width, out.height, 2);
  }
  return out;
}

void protect_neutral_pixels(IndexedImage& image, const RgbImage& source, int count) {
  NeutralGuard guard(image.palette, count, image.pixels());
  if (!guard.active()) return;
  for (std::size_t i = 0; i < image.pixels(); ++i) image.index[i] = guard(image.index[i], &source.rgb[i * 3]);
}

IndexedImage calc_reduce(const RgbImage& picture, int n, double fraction, ReduceMode mode,
                         const std::vector<Rgb>& locked, ReduceCache& cache, bool clean_islands,
                         const core::Progress& progress) {
  std::vector<Rgb> locked_set = locked;
  std::sort(locked_set.begin(), locked_set.end());
  locked_set.erase(std::unique(locked_set.begin(), locked_set.end()), locked_set.end());
  const int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0));

  // Without dithering the result is the palette entry itself, kept once
  // (a whole picture of indices is not worth a second copy).
  const bool plain = mode == ReduceMode::None || (mode == ReduceMode::Diffusion && percent == 0);
  const auto res_key = std::make_tuple(n, locked_set, mode, percent);
  if (auto it = cache.results.find(res_key); !plain && it != cache.results.end()) return it->second;

  IndexedImage none;
  if (auto it = cache.palettes.find({n, locked_set}); it != cache.palettes.end()) {
    none = it->second;
  } else {
    none = quantize_reduced(picture, n, locked_set, &cache, clean_islands, progress);
    if (progress.cancelled()) return {};
    cache.store_palette(n, locked_set, none);
  }
  if (plain) return none;

  IndexedImage result;
  if (mode == ReduceMode::Pattern) {
    result = ordered_dither(picture, none, progress);
  } else {  // diffusion of some strength
    const RgbImage* source = &picture;
    RgbImage blend;
    if (percent < 100) {
      const double p = percent / 100.0;
      blend = to_rgb(none);
      for (std::size_t i = 0; i < blend.rgb.size(); ++i) {
        const double v = blend.rgb[i] + p * (double(picture.rgb[i]) - blend.rgb[i]);
        blend.rgb[i] = static_cast<std::uint8_t>(std::trunc(v));
      }
      source = &blend;
    }
    std::vector<std::uint8_t> index = diffuse_onto_palette(*source, none.palette, progress);
    result = std::move(none);
    result.index = std::move(index);
    fix_overflow_indices(result, *source, result.real_colours);
  }
  // A stopped dithering left its picture unfinished.
  if (progress.cancelled()) return {};
  cache.results[res_key] = result;
  return result;
}

}  // namespace tramelo::imaging
