// Merging close colours and black and white.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "imaging/binary.h"
#include "imaging/merge_colors.h"
#include "pictures.h"

namespace {

using namespace tramelo::imaging;
using namespace tramelo::test;

// The merge as plainly stated: the whole table scanned after every merge.
std::vector<Rgb> merge_reference(const std::vector<Rgb>& in, double threshold) {
  std::vector<std::array<double, 3>> c;
  for (const Rgb& v : in) c.push_back({double(v[0]), double(v[1]), double(v[2])});
  std::vector<bool> alive(c.size(), true);
  const auto d2 = [&](std::size_t i, std::size_t j) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (c[i][k] - c[j][k]) * (c[i][k] - c[j][k]);
    return s;
  };
  for (;;) {
    double best = threshold * threshold;
    std::size_t bi = c.size(), bj = 0;
    for (std::size_t i = 0; i < c.size(); ++i)
      for (std::size_t j = i + 1; j < c.size(); ++j)
        if (alive[i] && alive[j] && d2(i, j) < best) {
          best = d2(i, j);
          bi = i;
          bj = j;
        }
    if (bi == c.size()) break;
    for (int k = 0; k < 3; ++k) c[bi][k] = (c[bi][k] + c[bj][k]) / 2;
    alive[bj] = false;
  }
  std::vector<Rgb> out;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (alive[i])
      out.push_back({static_cast<std::uint8_t>(round_half_even(c[i][0])),
                     static_cast<std::uint8_t>(round_half_even(c[i][1])),
                     static_cast<std::uint8_t>(round_half_even(c[i][2]))});
  return out;
}

TEST(MergeColours, SmallCases) {
  // Chains re-measure from the merged mean; halves round to even.
  EXPECT_EQ(merge_close_colors({{0, 0, 0}, {10, 0, 0}, {16, 0, 0}}, 11),
            (std::vector<Rgb>{{0, 0, 0}, {13, 0, 0}}));
  EXPECT_EQ(merge_close_colors({{0, 0, 0}, {1, 0, 0}}, 2), (std::vector<Rgb>{{0, 0, 0}}));
  EXPECT_EQ(merge_close_colors({{2, 0, 0}, {5, 0, 0}}, 4), (std::vector<Rgb>{{4, 0, 0}}));
  // Strictly below the threshold: a distance of exactly 10 stays.
  EXPECT_EQ(merge_close_colors({{0, 0, 0}, {10, 0, 0}}, 10).size(), 2u);
  // Equal distances: the earliest pair first.
  EXPECT_EQ(merge_close_colors({{0, 0, 0}, {6, 0, 0}, {12, 0, 0}}, 7),
            (std::vector<Rgb>{{3, 0, 0}, {12, 0, 0}}));
}

TEST(MergeColours, MatchesThePlainFullTableScan) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> v(0, 255);
  for (int round = 0; round < 6; ++round) {
    std::vector<Rgb> colours;
    for (int i = 0; i < 70; ++i)
      colours.push_back({static_cast<std::uint8_t>(v(rng)), static_cast<std::uint8_t>(v(rng) / 4),
                         static_cast<std::uint8_t>(v(rng) / 8)});
    for (double t : {5.0, 30.0, 100.0, 442.0})
      EXPECT_EQ(merge_close_colors(colours, t), merge_reference(colours, t)) << round << " " << t;
  }
}

TEST(MergeColours, ThresholdsOneAndAll) {
  const RgbImage photo = photo_like(24, 16);
  EXPECT_FALSE(calc_merge(photo, 1).image);  // distinct colours differ by at least 1
  const auto all = calc_merge(photo, 442);
  ASSERT_TRUE(all.image);
  EXPECT_EQ(colours_of(*all.image).size(), 1u);
  const auto some = calc_merge(photo, 40);
  ASSERT_TRUE(some.image);
  EXPECT_LT(colours_of(*some.image).size(), colours_of(photo).size());
  // Mapping each distinct colour once gives what mapping each pixel gives.
  const auto distinct = count_distinct_colours(photo);
  EXPECT_EQ(distinct.colours.size(), colours_of(photo).size());
  EXPECT_EQ(*some.image, map_to_palette(photo, merge_close_colors(distinct.colours, 40)));
  // A cancelled merge answers nothing.
  tramelo::core::Progress stop;
  stop.is_cancelled = [] { return true; };
  const auto stopped = merge_picture(photo, distinct, 40, stop);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_FALSE(stopped.image);
}

TEST(MergeColours, RefusesPicturesWithTooManyColours) {
  RgbImage p(129, 128);
  for (std::size_t i = 0; i < p.pixels(); ++i) {
    p.rgb[i * 3] = static_cast<std::uint8_t>(i);
    p.rgb[i * 3 + 1] = static_cast<std::uint8_t>(i >> 8);
  }
  const auto outcome = calc_merge(p, 100);
  EXPECT_TRUE(outcome.too_many_colours);
  EXPECT_FALSE(outcome.image);
  // Counting stops at the first colour past the limit.
  EXPECT_EQ(outcome.colours_before, MERGE_MAX_COLOURS + 1);
}

TEST(Binary, ThresholdAndDithers) {
  RgbImage p(3, 1);
  set_pixel(p, 0, 0, {128, 128, 128});
  set_pixel(p, 1, 0, {129, 129, 129});
  set_pixel(p, 2, 0, {255, 0, 0});  // luma 76.245 -> 76
  const auto out = calc_binary(p, 128, BinaryWay::Threshold, 1.0);
  EXPECT_EQ(pixel_at(out, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel_at(out, 1, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(luma(p).data[2], 76);
  EXPECT_EQ(pixel_at(calc_binary(p, 75, BinaryWay::Threshold, 1.0), 2, 0), (Rgb{255, 255, 255}));

  // Mid grey dithers to about half white in both ways, and only 0 and 255.
  const RgbImage grey = filled(32, 32, {128, 128, 128});
  for (auto way : {BinaryWay::Diffusion, BinaryWay::Pattern}) {
    const auto bw = calc_binary(grey, 0, way, 1.0);
    int white = 0;
    for (std::uint8_t v : bw.rgb) {
      EXPECT_TRUE(v == 0 || v == 255);
      white += v == 255;
    }
    EXPECT_NEAR(white / 3, 512, 16);
  }
  // Strength 0 is a plain threshold at 128; black and white stay themselves.
  const auto flat = fs_dither_binary(luma(grey), 0.0);
  EXPECT_EQ(std::count(flat.begin(), flat.end(), 255), 1024);
  for (std::uint8_t v : {0, 255})
    for (const auto& bw : {fs_dither_binary(luma(filled(9, 9, {v, v, v})), 1.0),
                           pattern_dither_binary(luma(filled(9, 9, {v, v, v})), 8)})
      EXPECT_EQ(std::count(bw.begin(), bw.end(), v), 81);
}

}  // namespace
