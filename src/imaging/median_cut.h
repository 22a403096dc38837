// Colour reduction by median cut, without dithering, on plain RGB buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tramelo::imaging {

using Rgb = std::array<std::uint8_t, 3>;

// The number of distinct colours of `pixels` RGB triplets, counted up to
// `stop_after` + 1 at most, so a caller asking "more than N?" stops early.
std::size_t count_colours(const std::uint8_t* rgb, std::size_t pixels, std::size_t stop_after);

// Reduces the picture in place to at most `colours` colours and returns the
// palette. Median cut: the box holding the most pixels is split at the pixel
// median of its widest channel, until there are enough boxes or none can be
// split; each palette entry is its box's mean colour, and every pixel takes
// its nearest entry (no dithering).
std::vector<Rgb> reduce_colours_median_cut(std::uint8_t* rgb, std::size_t pixels, int colours);
// How the colours are counted. The result is the same either way; only time
// and memory differ. `BySize`: a table over all 2^24 colours (80 MB) for a
// picture of a few megapixels or more, which touches most of it anyway; a
// hash of the colours met, growing with them, for a smaller one.
enum class ColourCounting { BySize, Table, Hash };

// The same reduction leaving the picture alone: `index` (one byte per pixel)
// receives each pixel's palette entry.
std::vector<Rgb> median_cut_indexed(const std::uint8_t* rgb, std::size_t pixels, int colours,
                                    std::uint8_t* index, ColourCounting counting = ColourCounting::BySize);

}  // namespace tramelo::imaging
