// The four filters, speckle removal and content-aware fill.
#include <gtest/gtest.h>

#include "imaging/content_fill.h"
#include "imaging/filters.h"
#include "imaging/speckles.h"
#include "pictures.h"

namespace {

using namespace tramelo::imaging;
using namespace tramelo::test;

constexpr Rgb WHITE{255, 255, 255}, RED{255, 0, 0}, BLUE{0, 0, 255}, GREEN{0, 160, 0},
    YELLOW{255, 255, 0};

TEST(Filters, MatchPillow) {
  const RgbImage p = photo_like(45, 33, 9);
  struct Case {
    Filter filter;
    const char* pillow;
    int tolerance;
  } cases[] = {
      {Filter::Soften, "out = im.filter(ImageFilter.Kernel((3, 3), [1,1,1,1,5,1,1,1,1], 13))", 0},
      {Filter::Sharpen,
       "out = im.filter(ImageFilter.Kernel((3, 3), [-2,-2,-2,-2,32,-2,-2,-2,-2], 16))", 0},
      {Filter::Erode, "out = im.filter(ImageFilter.MinFilter(3))", 0},
      // Pillow approximates the Gaussian by box blurs; ours is a sampled 5 x 5 kernel.
      {Filter::Gaussian, "out = im.filter(ImageFilter.GaussianBlur(1))", 3},
  };
  for (const auto& c : cases)
    EXPECT_LE(max_difference(apply_filter(p, c.filter), pillow(p, c.pillow)), c.tolerance)
        << c.pillow;
}

TEST(Filters, SoftenRoundingByMultiplyIsExactForEveryReachableSum) {
  // box (9 values) + 4 * centre reaches 13 * 255.
  for (int v = 0; v <= 13 * 255; ++v)
    ASSERT_EQ(soften_round(static_cast<std::uint16_t>(v)), (2 * v + 13) / 26) << v;
}

TEST(Filters, KernelsKeepTheOuterRing) {
  const RgbImage p = photo_like(9, 7);
  for (const RgbImage& out : {soften(p), sharpen(p)}) {
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(pixel_at(out, x, 0), pixel_at(p, x, 0));
      EXPECT_EQ(pixel_at(out, x, 6), pixel_at(p, x, 6));
    }
    for (int y = 0; y < 7; ++y) {
      EXPECT_EQ(pixel_at(out, 0, y), pixel_at(p, 0, y));
      EXPECT_EQ(pixel_at(out, 8, y), pixel_at(p, 8, y));
    }
  }
  // A single dark pixel spreads over its 3 x 3 neighbourhood when eroded.
  RgbImage dot = filled(5, 5, WHITE);
  set_pixel(dot, 0, 0, {0, 0, 0});
  const RgbImage eroded = erode(dot);
  EXPECT_EQ(pixel_at(eroded, 1, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel_at(eroded, 2, 2), WHITE);
  EXPECT_EQ(filter_by_name("erode"), Filter::Erode);
  EXPECT_FALSE(filter_by_name("blur"));
}

TEST(Speckles, SinglePixelsBlocksCornersAndEdges) {
  RgbImage p = filled(9, 9, WHITE);
  set_pixel(p, 4, 4, RED);
  EXPECT_EQ(remove_speckles(p, 1), filled(9, 9, WHITE));
  EXPECT_EQ(remove_speckles(p, 2), filled(9, 9, WHITE));

  RgbImage block = filled(8, 8, WHITE);
  for (int y = 3; y < 5; ++y)
    for (int x = 3; x < 5; ++x) set_pixel(block, x, y, RED);
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(remove_speckles(block, t), block) << t;
  for (int t : {5, 20}) EXPECT_EQ(remove_speckles(block, t), filled(8, 8, WHITE)) << t;

  // In the corner the outside positions win and clamp onto the pixel itself.
  RgbImage corner = filled(6, 6, WHITE);
  set_pixel(corner, 0, 0, RED);
  EXPECT_EQ(remove_speckles(corner, 1), corner);
  // On an edge the five inside neighbours outvote the three outside positions.
  RgbImage edge = filled(6, 6, WHITE);
  set_pixel(edge, 3, 0, RED);
  EXPECT_EQ(remove_speckles(edge, 1), filled(6, 6, WHITE));
  // No speckle: the picture comes back as it was.
  EXPECT_EQ(remove_speckles(filled(4, 4, BLUE)), filled(4, 4, BLUE));
}

TEST(ContentFill, DominantColourAndNearestSides) {
  // Inside a green area: plain green.
  RgbImage green = filled(10, 10, GREEN);
  set_pixel(green, 5, 5, RED);
  ASSERT_EQ(content_aware_fill(green, 4, 4, 7, 7), FillOutcome::Filled);
  EXPECT_EQ(green, filled(10, 10, GREEN));

  // Full width, red above and blue below, odd height: the middle row is red.
  RgbImage band = from_rows({"RRRR", "....", "....", "....", "BBBB"},
                            {{'R', RED}, {'B', BLUE}, {'.', WHITE}});
  ASSERT_EQ(content_aware_fill(band, 0, 1, 4, 4), FillOutcome::Filled);
  EXPECT_EQ(band, from_rows({"RRRR", "RRRR", "RRRR", "BBBB", "BBBB"}, {{'R', RED}, {'B', BLUE}}));

  // Four differently coloured sides meet on the diagonals.
  const std::initializer_list<std::pair<char, Rgb>> legend = {
      {'R', RED}, {'B', BLUE}, {'G', GREEN}, {'Y', YELLOW}, {'.', WHITE}};
  RgbImage square = from_rows(
      {".RRRR.", "G....Y", "G....Y", "G....Y", "G....Y", ".BBBB."}, legend);
  ASSERT_EQ(content_aware_fill(square, 1, 1, 5, 5), FillOutcome::Filled);
  EXPECT_EQ(square, from_rows({".RRRR.", "GRRRRY", "GGRRYY", "GGBBYY", "GBBBBY", ".BBBB."},
                              legend));

  // Touching the left edge: only top, bottom and right take part.
  RgbImage left = from_rows({"RRRR.", "....Y", "....Y", "....Y", "....Y", "....Y", "BBBB."},
                            legend);
  ASSERT_EQ(content_aware_fill(left, -3, 1, 4, 6), FillOutcome::Filled);
  EXPECT_EQ(left, from_rows({"RRRR.", "RRRRY", "RRRYY", "RRYYY", "BBBYY", "BBBBY", "BBBB."},
                            legend));

  // The whole picture, or nothing inside it: nothing changes.
  RgbImage whole = green;
  EXPECT_EQ(content_aware_fill(whole, 0, 0, 10, 10), FillOutcome::NoSurroundings);
  EXPECT_EQ(content_aware_fill(whole, 20, 20, 30, 30), FillOutcome::EmptySelection);
  EXPECT_EQ(whole, green);
}

TEST(ContentFill, SixtyPercentFillsFiftyNineDoesNot) {
  // A 100 x 1 selection across a 3-row picture: the ring is the 100 pixels
  // above and the 100 below (no sides left or right). Red fills the row
  // below and part of the row above; without a dominant colour every pixel
  // takes the row above (equal distances, top first).
  for (const auto& [reds, plain] : {std::pair{120, true}, std::pair{118, false}}) {
    RgbImage p = filled(100, 3, BLUE);
    for (int i = 0; i < reds; ++i) set_pixel(p, i % 100, i < 100 ? 2 : 0, RED);
    ASSERT_EQ(content_aware_fill(p, 0, 1, 100, 2), FillOutcome::Filled);
    bool all_red = true;
    for (int x = 0; x < 100; ++x) all_red &= pixel_at(p, x, 1) == RED;
    EXPECT_EQ(all_red, plain) << reds;
  }
}

}  // namespace
