// A fast octree quantiser: the representative colours of a picture with the
// number of pixels each stands for. Pixels are first counted in a 32 x 32 x 32
// colour histogram (the octree's fifth level); while there are more leaves
// than asked for, the nodes one level up are folded into single leaves, those
// holding the fewest pixels first (the lower node on ties), level by level
// towards the root. No dithering; fully deterministic.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/indexed_image.h"

namespace tramelo::imaging {

struct OctreeColour {
  std::array<double, 3> colour;  // mean of the pixels it stands for
  std::uint64_t count = 0;
};

// At most `max_colours` (at least 1) colours, ordered by their octree node
// (red, then green, then blue of the node's corner); each has a count above 0.
std::vector<OctreeColour> octree_quantize(const RgbImage& picture, int max_colours);

}  // namespace tramelo::imaging
