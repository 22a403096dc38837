// Merging of colours that lie close together ("整合").
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "core/config/progress.h"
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
// Long merges ask `progress` now and then whether to stop and give up (with
// an empty answer) when it says so.
std::vector<Rgb> merge_close_colors(const std::vector<Rgb>& colours, double threshold,
                                    const core::Progress& progress = core::Progress::none());

// Every pixel becomes the colour of `colours` nearest to it by squared RGB
// distance, the first in list order on ties.
RgbImage map_to_palette(const RgbImage& picture, const std::vector<Rgb>& colours);

// The distinct colours of a picture in ascending RGB order. Counting stops
// as soon as there are more than `limit`: a photo is known to be refused
// after a few thousand pixels instead of a sort of all of them.
struct DistinctColours {
  std::vector<Rgb> colours;  // complete unless over_limit (then limit + 1 of them)
  bool over_limit = false;
};
DistinctColours count_distinct_colours(const RgbImage& picture, std::size_t limit = MERGE_MAX_COLOURS);

struct MergeOutcome {
  std::optional<RgbImage> image;  // absent when nothing can be merged
  bool too_many_colours = false;  // refused: over MERGE_MAX_COLOURS distinct colours
  // The distinct colours counted: exact up to the limit, limit + 1 beyond it.
  std::size_t colours_before = 0;
  bool cancelled = false;
};

// The merged picture, from its distinct colours counted beforehand (so that
// a dialog counts once however often the threshold changes). Reports the
// fraction of the picture mapped; stopped through `progress`, it answers
// `cancelled` and no picture.
MergeOutcome merge_picture(const RgbImage& picture, const DistinctColours& colours, double threshold,
                           const core::Progress& progress = core::Progress::none());

// The merged picture. Distinct colours are listed in ascending RGB order.
MergeOutcome calc_merge(const RgbImage& picture, double threshold);

}  // namespace tramelo::imaging
