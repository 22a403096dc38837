// Reduction of a picture to at most n colours chosen from the picture itself,
// for knitting: never more than n colours, no colour outside the palette,
// locked colours kept exactly and listed first, near-grey pixels kept off
// saturated colours, single stray pixels absorbed.
//
//   ReduceCache cache;                        // one per opening of the dialog
//   auto r = calc_reduce(photo, 8, 1.0, ReduceMode::None, {}, cache);
//   RgbImage shown = to_rgb(r);
#pragma once

#include <map>
#include <tuple>
#include <vector>

#include "core/config/progress.h"
#include "imaging/octree.h"
#include "imaging/indexed_image.h"

namespace tramelo::imaging {

enum class ReduceMode { None, Diffusion, Pattern };

// Results of one opening of the reduction dialog, keyed by their settings.
// Entries are handed out as copies. When the palette entries push the total
// past 48, everything is dropped but the entry just stored.
class ReduceCache {
 public:
  using Locked = std::vector<Rgb>;  // distinct, ascending
  std::map<std::tuple<int, Locked, ReduceMode, int>, IndexedImage> results;
  std::map<std::pair<int, Locked>, IndexedImage> palettes;
  std::map<int, std::vector<OctreeColour>> over_samples;

  std::size_t size() const { return results.size() + palettes.size() + over_samples.size(); }
  void store_palette(int n, const Locked& locked, const IndexedImage& result);
};

inline constexpr std::size_t REDUCE_CACHE_LIMIT = 48;
// The island cleanup runs on pictures up to this size with up to 128 colours.
inline constexpr std::size_t ISLAND_CLEANUP_MAX_PIXELS = 1'500'000;

// The over-sampling count for n: 8 doubled while below max(8, 4n) and 256.
int over_sample_count(int n);

// The reduction without dithering. `locked`: kept in the given order, without
// duplicates, at most n. `cache` (may be null) keeps the over-sampling per n.
// The palette holds the real colours (locked first, then free ones by pixel
// count) padded with black to 256 entries that no pixel uses. Stopped
// through `progress`, it answers an empty picture.
IndexedImage quantize_reduced(const RgbImage& picture, int n, const std::vector<Rgb>& locked,
                              ReduceCache* cache, bool clean_islands = true,
                              const core::Progress& progress = core::Progress::none());

// Moves every pixel whose own colour has chroma (largest minus smallest
// channel) at most 36 but whose palette colour has chroma above 30 to the
// nearest real colour of chroma at most 30. Nothing happens when no real
// colour, or every real colour, is of low chroma.
void protect_neutral_pixels(IndexedImage& image, const RgbImage& source, int count);

// The reduction with its dithering mode; `fraction` 0..1 is the strength of
// the diffusion. Results are cached per full setting. Reports through
// `progress` how far the mapping of the pixels is, and asks it between the
// steps and every few thousand pixels whether to stop: stopped, it answers
// an empty picture (no pixels) and caches nothing of the unfinished work.
IndexedImage calc_reduce(const RgbImage& picture, int n, double fraction, ReduceMode mode,
                         const std::vector<Rgb>& locked, ReduceCache& cache,
                         bool clean_islands = true,
                         const core::Progress& progress = core::Progress::none());

}  // namespace tramelo::imaging
