// Rotation, resizing, grey; Pillow as the reference for Lanczos and grey.
#include <gtest/gtest.h>

#include "imaging/transforms.h"
#include "pictures.h"

namespace {

using namespace tramelo::imaging;
using namespace tramelo::test;

TEST(Rotate, QuarterTurnsAreExact) {
  const RgbImage p = photo_like(100, 60);
  const RgbImage r = rotate(p, 90);
  ASSERT_EQ(r.width, 60);
  ASSERT_EQ(r.height, 100);
  EXPECT_EQ(pixel_at(r, 0, 0), pixel_at(p, 0, 59));   // the former bottom-left
  EXPECT_EQ(pixel_at(r, 59, 0), pixel_at(p, 0, 0));   // the former top-left
  EXPECT_EQ(rotate(rotate(rotate(r, 90), 90), 90), p);
  EXPECT_EQ(rotate(p, -90), rotate(p, 270));
  EXPECT_EQ(rotate(p, 180), rotate(r, 90));
  EXPECT_EQ(rotate(p, -180), rotate(p, 180));
  EXPECT_EQ(pixel_at(rotate(p, 180), 0, 0), pixel_at(p, 99, 59));
}

TEST(Rotate, CustomAnglesGrowTheBoxWithBlackCorners) {
  const RgbImage p = filled(10, 10, {255, 255, 255});
  const RgbImage r = rotate(p, 45);
  EXPECT_EQ(r.width, 15);  // 10 * sqrt(2) = 14.14
  EXPECT_EQ(r.height, 15);
  EXPECT_EQ(pixel_at(r, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel_at(r, 7, 7), (Rgb{255, 255, 255}));
  EXPECT_EQ(colours_of(r).size(), 2u);  // nearest neighbour: no new colours
  const RgbImage tall = rotate(filled(20, 4, {9, 9, 9}), -30);
  EXPECT_EQ(tall.width, 20);  // 20 cos 30 + 4 sin 30 = 19.3
  EXPECT_EQ(tall.height, 14);  // 20 sin 30 + 4 cos 30 = 13.5
}

TEST(Resize, TargetSizes) {
  EXPECT_EQ(percent_size(101, 51, 50), (Size{50, 26}));
  EXPECT_EQ(percent_size(3, 3, 1), (Size{1, 1}));
  EXPECT_EQ(gauge_size(60, 45, 50, 60), (Size{300, 540}));
  EXPECT_EQ(coupled_height(200, 100, 60), 120);
  EXPECT_EQ(coupled_width(30, 100, 60), 50);
}

TEST(Resize, NearestDoublingMakesBlocks) {
  const RgbImage p = photo_like(7, 5);
  const RgbImage r = resize(p, 14, 10, Resample::Nearest);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 14; ++x) EXPECT_EQ(pixel_at(r, x, y), pixel_at(p, x / 2, y / 2));
}

// Pillow's Lanczos filter (a = 3) and its grey conversion are the same
// operations; allowed differences are stated per case. The resizes are exact:
// shrinking and enlarging, odd and even tap counts, rows not a multiple of 16
// bytes.
TEST(Resize, MatchesPillow) {
  const RgbImage p = photo_like(97, 61, 3);
  struct Case {
    int w, h;
    int tolerance;
  } cases[] = {{40, 25, 0}, {150, 90, 0}, {97, 30, 0}, {13, 9, 0}, {200, 61, 0}, {6, 120, 0}};
  for (const auto& c : cases) {
    const auto ours = resize(p, c.w, c.h, Resample::Lanczos);
    const auto theirs = pillow(p, "out = im.resize((" + std::to_string(c.w) + ", " +
                                      std::to_string(c.h) + "), Image.LANCZOS)");
    EXPECT_LE(max_difference(ours, theirs), c.tolerance) << c.w << "x" << c.h;
    EXPECT_EQ(max_difference(resize(p, c.w, c.h, Resample::Nearest),
                             pillow(p, "out = im.resize((" + std::to_string(c.w) + ", " +
                                           std::to_string(c.h) + "), Image.NEAREST)")),
              0);
  }
}

TEST(Grey, MatchesPillowWithinOneLevel) {
  const RgbImage p = photo_like(50, 40, 5);
  const RgbImage ours = to_grey(p);
  // Pillow computes the luma in 16-bit fixed point; rounding may differ by 1.
  EXPECT_LE(max_difference(ours, pillow(p, "out = im.convert('L')")), 1);
  EXPECT_EQ(pixel_at(ours, 3, 3)[0], pixel_at(ours, 3, 3)[2]);
}

}  // namespace
