/*
 * Exercises picture preparation for upload and lighting correction. The first test saves pictures
 * under the simulated root, prepares them from their paths, and compares the returned pixel size
 * with the size the JPEG itself declares; the second works on a picture built in memory.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

#include "imaging/ai_picture.h"
#include "imaging/picture_files.h"
#include "support/sim_env.h"

namespace tramelo::imaging {
namespace {

// The buffer only points at data, so the array has to live as long as the reader. Asking for the
// size needs just the header, not a full decode.
QSize jpeg_size(const std::string& jpeg) {
  QByteArray data(jpeg.data(), static_cast<int>(jpeg.size()));
  QBuffer b(&data);
  QImageReader r(&b, "JPEG");
  return r.size();
}

TEST(PrepImageFile, ShrinksAPhotoToEachUploadSize) {
  test::SimEnv env;
  const auto& dir = env.root();
  RgbImage photo(4000, 3000);
  for (std::size_t i = 0; i < photo.rgb.size(); ++i) photo.rgb[i] = static_cast<std::uint8_t>(i / 7);
  const auto path = (dir.path() / "photo.jpg").string();
  std::string error;
  ASSERT_TRUE(save_picture(photo, path, error)) << error;

  for (const auto& [side, expected] : {std::pair{1024, QSize(1024, 768)}, {2048, QSize(2048, 1536)}}) {
    const auto p = prep_image_file(path, side, error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(QSize(p->picture.width, p->picture.height), expected);
    EXPECT_EQ(jpeg_size(p->jpeg), expected);
  }
  // A small picture keeps its size.
  const auto small = (dir.path() / "small.png").string();
  ASSERT_TRUE(save_picture(RgbImage(30, 20), small, error));
  EXPECT_EQ(jpeg_size(prep_image_file(small, 1024, error)->jpeg), QSize(30, 20));
  EXPECT_FALSE(prep_image_file((dir.path() / "none.png").string(), 1024, error));
}

TEST(FlattenLighting, EvensOutAGradientAndKeepsTheMotif) {
  // Light falling from 250 on the left to 100 on the right, a dark bar in the middle.
  RgbImage p(300, 200);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int light = 250 - x / 2;
      const bool bar = y >= 90 && y < 110;
      std::fill_n(p.at(x, y), 3, static_cast<std::uint8_t>(bar ? light / 5 : light));
    }
  const auto flat = flatten_lighting(p, 1.0);
  const int left = flat.at(10, 20)[0], right = flat.at(290, 20)[0];
  // At x = 10 and x = 290 the light starts at 245 and 105, which is 140 apart; flattening has to
  // bring that below 45.
  EXPECT_LT(std::abs(left - right), 250 - 105 - 100) << left << " " << right;
  EXPECT_LT(flat.at(150, 100)[0], flat.at(150, 20)[0] / 2);
  // Strength 0 changes nothing.
  EXPECT_EQ(flatten_lighting(p, 0.0), p);
}

}  // namespace
}  // namespace tramelo::imaging
