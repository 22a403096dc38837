// Dithering onto a reduction palette: ordered (4 x 4 Bayer) and
// Floyd-Steinberg error diffusion.
#pragma once

#include "core/config/progress.h"
#include "imaging/indexed_image.h"

namespace tramelo::imaging {

// The "pattern" mode. k := the number of palette indices `none_result` uses
// (at least 1); its strength s is the mean distance of each of the first k
// palette colours to its nearest other one, divided by sqrt(3) (128 when
// k = 1). Each pixel gets (M[y%4][x%4] / 16 - 0.5) * s added to its three
// channels (clamped, cut toward zero) and is mapped to the nearest colour of
// the whole palette; pixels landing beyond the highest index none_result uses
// move to the nearest real colour, measured on the biased colour.
// Stopped through `progress`, it ends early with an unfinished picture that
// the caller discards.
IndexedImage ordered_dither(const RgbImage& picture, const IndexedImage& none_result,
                            const core::Progress& progress = core::Progress::none());

// Floyd-Steinberg diffusion of `source` onto `palette` (all its entries):
// 7/16 right, 3/16 below left, 5/16 below, 1/16 below right, rows left to
// right, values clamped to 0..255 before the nearest colour is chosen.
// Returns only the indices; the caller attaches the palette. Stopped through
// `progress`, it ends early with unfinished indices that the caller discards.
std::vector<std::uint8_t> diffuse_onto_palette(const RgbImage& source, const std::vector<Rgb>& palette,
                                               const core::Progress& progress = core::Progress::none());

}  // namespace tramelo::imaging
