// The fixed palette's layout and the nearest-index lookup with its tie rule.
#include <gtest/gtest.h>

#include "imaging/fixed_palette.h"

namespace {

using namespace tramelo::imaging;

TEST(FixedPalette, HoldsTheMeasuredColoursGreysCubeAndTheLastFour) {
  const FixedPalette& p = FIXED_PALETTE();
  struct Case {
    int index;
    Rgb rgb;
  } cases[] = {
      {0, {0, 0, 0}},         {25, {1, 6, 216}},      {56, {15, 208, 165}},
      {57, {255, 255, 255}},  {58, {11, 11, 11}},     {69, {128, 128, 128}},
      {80, {244, 244, 244}},  {81, {0, 0, 51}},       {85, {0, 0, 255}},
      {115, {0, 255, 255}},   {251, {204, 204, 153}}, {252, {0, 0, 255}},
      {253, {255, 0, 255}},   {254, {0, 255, 255}},   {255, {255, 255, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(p[static_cast<std::size_t>(c.index)], c.rgb) << c.index;
  EXPECT_EQ(&FIXED_PALETTE(), &p);  // built once
}

TEST(FixedPalette, NearestIndexTakesTheLowestOfEqualColours) {
  struct Case {
    Rgb rgb;
    int index;
  } cases[] = {
      {{160, 160, 160}, 38},  // 159 grey at 38 and 72
      {{255, 255, 255}, 57},  // white at 57 and 255
      {{0, 0, 255}, 85},      // blue at 85 and 252
      {{0, 255, 255}, 115},   // cyan at 115 and 254
      {{0, 0, 0}, 0},         {{1, 1, 1}, 0},         {{223, 0, 1}, 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nearest_palette_index(c.rgb[0], c.rgb[1], c.rgb[2]), c.index)
        << int{c.rgb[0]} << "," << int{c.rgb[1]} << "," << int{c.rgb[2]};
}

}  // namespace
