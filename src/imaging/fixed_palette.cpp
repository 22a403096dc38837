/*
 * Builds a table of 256 colours and finds the entry nearest to a given colour. The table is filled
 * front to back: measured colours, white and greys, a cube cut off at 252, then four entries set
 * by index. An entry's place is its colour number, so changing an early step renumbers what
 * follows.
 */
#include "imaging/fixed_palette.h"

#include <algorithm>
#include <cmath>

namespace tramelo::imaging {

const std::array<Rgb, 57> HQ_0_56 = {{
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {223, 0, 0},     {223, 223, 0},   {0, 223, 223},   {0, 223, 0},     {191, 191, 0},
    {0, 191, 191},   {0, 0, 223},     {159, 159, 0},   {0, 159, 159},   {159, 0, 159},
    {159, 0, 0},     {223, 159, 0},   {0, 205, 159},   {159, 0, 223},   {145, 198, 159},
    {1, 6, 216},     {64, 77, 69},    {202, 0, 0},     {0, 179, 0},     {189, 95, 74},
    {0, 0, 221},     {191, 159, 0},   {0, 191, 159},   {159, 0, 191},   {35, 90, 5},
    {89, 99, 215},   {185, 124, 0},   {255, 138, 138}, {159, 159, 159}, {180, 186, 124},
    {12, 92, 3},     {231, 198, 67},  {114, 129, 228}, {159, 223, 0},   {0, 159, 223},
    {223, 0, 159},   {0, 223, 159},   {92, 60, 3},     {0, 95, 63},     {126, 0, 187},
    {159, 46, 184},  {191, 223, 0},   {0, 191, 223},   {223, 191, 0},   {0, 223, 191},
    {191, 0, 223},   {15, 208, 165},
}};

FixedPalette _build_fixed_palette() {
  FixedPalette p{};
  std::size_t n = 0;
  for (const Rgb& c : HQ_0_56) p[n++] = c;
  p[n++] = {255, 255, 255};
  for (int i = 1; i <= 23; ++i) {
    // Halves go to the even neighbour (none of 255 * i / 24 is a half, but
    // nearbyint under the default rounding mode states the rule).
    const auto v = static_cast<std::uint8_t>(std::nearbyint(255.0 * i / 24.0));
    // Grey i lands at index 57 + i. i = 4 gives 42.5 and is stored as 42, i = 12 gives 127.5 and
    // is stored as 128, so the rounding mode decides these entries.
    p[n++] = {v, v, v};
  }
  static constexpr std::uint8_t LEVELS[6] = {0, 51, 102, 153, 204, 255};
  // Black is already entry 0 and is skipped, so (0, 0, 51) takes 81. The bound on n in all three
  // loops ends the cube at 251 with (204, 204, 153).
  for (int r = 0; r < 6 && n < 252; ++r)
    for (int g = 0; g < 6 && n < 252; ++g)
      for (int b = 0; b < 6 && n < 252; ++b) {
        const Rgb c{LEVELS[r], LEVELS[g], LEVELS[b]};
        if (std::find(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), c) !=
            p.begin() + static_cast<std::ptrdiff_t>(n))
          continue;
        p[n++] = c;
      }
  // Written without the duplicate search, so blue, cyan and white also keep their lower numbers.
  p[252] = {0, 0, 255};
  p[253] = {255, 0, 255};
  p[254] = {0, 255, 255};
  p[255] = {255, 255, 255};
  return p;
}

const FixedPalette& FIXED_PALETTE() {
  static const FixedPalette palette = _build_fixed_palette();
  return palette;
}

int nearest_palette_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const FixedPalette& p = FIXED_PALETTE();
  // The largest distance is 3 * 255 * 255 = 195075, below 1 << 30, so entry 0 replaces this start
  // value.
  int best = 0, best_d = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    const int dr = int{p[static_cast<std::size_t>(i)][0]} - r;
    const int dg = int{p[static_cast<std::size_t>(i)][1]} - g;
    const int db = int{p[static_cast<std::size_t>(i)][2]} - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {  // strict: the lowest index keeps a tie
      best_d = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

}  // namespace tramelo::imaging
