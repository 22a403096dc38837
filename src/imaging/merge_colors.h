// Merging of colours that lie close together ("整合").
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

// The merge keeps the distances of all pairs of distinct colours in play, so
// its cost grows with their square: it serves pictures that already hold few
// colours. A picture with more distinct colours than this is refused.
inline constexpr std::size_t MERGE_MAX_COLOURS = 16384;

// Repeatedly merges the closest pair of living colours i < j whose distance is
// strictly below `threshold` (the first such pair scanning i, then j, on
// ties) into the plain mean at i; j dies. The living colours in list order,
// rounded halves to even.
std::vector<Rgb> merge_close_colors(const std::vector<Rgb>& colours, double threshold);

// Every pixel becomes the colour of `colours` nearest to it by squared RGB
// distance, the first in list order on ties.
RgbImage map_to_palette(const RgbImage& picture, const std::vector<Rgb>& colours);

struct MergeOutcome {
  std::optional<RgbImage> image;  // absent when nothing can be merged
  bool too_many_colours = false;  // refused: over MERGE_MAX_COLOURS distinct colours
  std::size_t colours_before = 0;
};

// The merged picture. Distinct colours are listed in ascending RGB order.
MergeOutcome calc_merge(const RgbImage& picture, double threshold);

}  // namespace tramelo::imaging
