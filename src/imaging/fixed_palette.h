// The fixed palette of 256 colour numbers the editor draws with. Entries 0..56
// and 252..255 are the colours the CAD shows at those numbers; the rest are
// greys and a colour cube. Some colours occur twice (159 grey at 38 and 72,
// white at 57 and 255, blue at 85 and 252, cyan at 115 and 254): every lookup
// by colour answers the lower index.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/median_cut.h"

namespace tramelo::imaging {

using FixedPalette = std::array<Rgb, 256>;

// The 57 measured colours of the CAD's palette, indices 0..56.
extern const std::array<Rgb, 57> HQ_0_56;

// Built once on first use; the same on every run.
const FixedPalette& FIXED_PALETTE();
FixedPalette _build_fixed_palette();

// The index of the entry with the smallest squared RGB distance; the lowest
// index among equal distances (the scan from 0 stops at an exact match).
int nearest_palette_index(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace tramelo::imaging
