// Island cleanup of an indexed picture: a pixel none of whose 8 neighbours
// shares its index is absorbed by its surroundings.
#pragma once

#include <cstdint>
#include <vector>

namespace tramelo::imaging {

// One pass over `index` (width x height): for each pixel the indices of its
// 3 x 3 window are counted, the pixel itself included, with the border row or
// column repeated outside the picture (so border pixels count their own
// copies and are never islands). A pixel whose own index occurs fewer than 2
// times takes the index with the highest count, the lowest index on ties.
// Every decision is made on the pass's input. Returns the number of islands.
std::size_t absorb_islands_once(std::vector<std::uint8_t>& index, int width, int height);

// Up to `passes` passes, stopping at the first pass that finds no island.
void absorb_islands(std::vector<std::uint8_t>& index, int width, int height, int passes = 2);

}  // namespace tramelo::imaging
