/*
 * Replaces pixels that match none of their 8 neighbours with the commonest index around them. A
 * pass scans the unchanged indices, collects its replacements and writes them afterwards, so scan
 * order cannot affect the result. Passes repeat until one finds no island or the limit is reached.
 */
#include "imaging/islands.h"

#include <algorithm>

namespace tramelo::imaging {

std::size_t absorb_islands_once(std::vector<std::uint8_t>& index, int width, int height) {
  // With the border repeated, a border pixel always sees a copy of itself;
  // only interior pixels can be islands.
  if (width < 3 || height < 3) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  std::vector<std::pair<std::size_t, std::uint8_t>> changes;
  for (int y = 1; y + 1 < height; ++y) {
    const std::uint8_t* up = &index[(y - 1) * w];
    const std::uint8_t* row = &index[y * w];
    const std::uint8_t* down = &index[(y + 1) * w];
    for (int x = 1; x + 1 < width; ++x) {
      const std::uint8_t c = row[x];
      if (up[x - 1] == c || up[x] == c || up[x + 1] == c || row[x - 1] == c || row[x + 1] == c ||
          down[x - 1] == c || down[x] == c || down[x + 1] == c)
        continue;
      const std::uint8_t window[9] = {up[x - 1],  up[x],   up[x + 1],  row[x - 1], c,
                                      row[x + 1], down[x - 1], down[x], down[x + 1]};
      int best_count = 0;
      std::uint8_t best = c;
      for (std::uint8_t v : window) {
        const int n = static_cast<int>(std::count(window, window + 9, v));
        // When all nine indices differ, each counts 1 and the lowest wins. That may be the pixel's
        // own: a 0 amid 1 to 8 stays 0, yet is still recorded and counted as an island.
        if (n > best_count || (n == best_count && v < best)) {
          best_count = n;
          best = v;
        }
      }
      changes.emplace_back(y * w + x, best);
    }
  }
  for (const auto& [at, v] : changes) index[at] = v;
  return changes.size();
}

void absorb_islands(std::vector<std::uint8_t>& index, int width, int height, int passes) {
  for (int p = 0; p < passes; ++p)
    if (absorb_islands_once(index, width, height) == 0) return;
}

}  // namespace tramelo::imaging
