// The editor's image model: history bounds, redo clearing, size changes, and
// that tile sharing gives back exactly the pictures that were committed.
#include <gtest/gtest.h>

#include <random>

#include "imaging/image_model.h"

namespace {

using tramelo::imaging::ImageModel;
using tramelo::imaging::RgbImage;

RgbImage filled(int w, int h, std::uint8_t v) {
  RgbImage img(w, h);
  std::fill(img.rgb.begin(), img.rgb.end(), v);
  return img;
}

// A dab of colour `v` at (x, y): what a brush stroke leaves.
RgbImage dabbed(RgbImage img, int x, int y, std::uint8_t v) {
  for (int dy = 0; dy < 5; ++dy)
    for (int dx = 0; dx < 5; ++dx)
      if (x + dx < img.width && y + dy < img.height) {
        std::uint8_t* p = img.at(x + dx, y + dy);
        p[0] = v;
        p[1] = static_cast<std::uint8_t>(v / 2);
      }
  return img;
}

TEST(ImageModel, KeepsTwentyFiveUndoStepsAndANewEditClearsRedo) {
  ImageModel m;
  m.load(filled(10, 10, 0));
  for (int i = 1; i <= 26; ++i) m.mutate(filled(10, 10, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(m.undo_count(), 25u);
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(m.undo());
  EXPECT_FALSE(m.undo());  // the 26th does nothing
  EXPECT_EQ(m.image(), filled(10, 10, 1));
  EXPECT_EQ(m.redo_count(), 25u);

  ASSERT_TRUE(m.redo());
  EXPECT_EQ(m.image(), filled(10, 10, 2));
  m.mutate(filled(10, 10, 99));
  EXPECT_EQ(m.redo_count(), 0u);
  EXPECT_FALSE(m.redo());
  // Loading empties both histories and sets the original size.
  m.load(filled(4, 3, 7));
  EXPECT_EQ(m.undo_count() + m.redo_count(), 0u);
  EXPECT_EQ(m.original_width(), 4);
}

TEST(ImageModel, UndoOfASizeChangeRestoresTheEarlierSize) {
  ImageModel m;
  m.load(filled(130, 70, 5));
  m.mutate(filled(40, 30, 6));  // a crop
  m.mutate(filled(260, 140, 7));  // a resize
  EXPECT_EQ(m.original_width(), 130);  // edits keep the original size
  ASSERT_TRUE(m.undo());
  EXPECT_EQ(m.image(), filled(40, 30, 6));
  ASSERT_TRUE(m.undo());
  EXPECT_EQ(m.image(), filled(130, 70, 5));
  ASSERT_TRUE(m.redo());
  ASSERT_TRUE(m.redo());
  EXPECT_EQ(m.image(), filled(260, 140, 7));
}

TEST(ImageModel, SharedTilesGiveBackEveryCommittedPictureExactly) {
  // Odd sizes leave partial tiles at the right and bottom edges.
  std::mt19937 rng(7);
  RgbImage pic(197, 131);
  for (auto& b : pic.rgb) b = static_cast<std::uint8_t>(rng());
  ImageModel m;
  m.load(pic);
  std::vector<RgbImage> committed{pic};
  for (int i = 0; i < 20; ++i) {
    pic = dabbed(pic, static_cast<int>(rng() % 197), static_cast<int>(rng() % 131),
                 static_cast<std::uint8_t>(i * 11));
    m.mutate(pic);
    committed.push_back(pic);
    if (i % 4 == 3) {  // undo and redo in between, as a user does
      ASSERT_TRUE(m.undo());
      ASSERT_EQ(m.image(), committed[committed.size() - 2]);
      ASSERT_TRUE(m.redo());
    }
  }
  for (std::size_t k = committed.size() - 1; k > 0; --k) {
    ASSERT_TRUE(m.undo());
    ASSERT_EQ(m.image(), committed[k - 1]) << "after undo to step " << k - 1;
  }
}

TEST(ImageModel, LocalEditsCostOnlyTheirTiles) {
  ImageModel m;
  m.load(filled(1024, 1024, 128));  // 3 MB
  for (int i = 0; i < 25; ++i) m.mutate(dabbed(m.image(), 40 * i, 40 * i, static_cast<std::uint8_t>(i)));
  // One full copy plus a tile or four per step, far below 25 full copies.
  EXPECT_LT(m.history_bytes(), 3u * 1024 * 1024 + 25u * 4 * 64 * 64 * 3);
}

// Brush strokes as area edits, mixed with whole-picture edits: every undo and
// redo gives back exactly what was there, reports where it changed the picture,
// and a cancelled stroke leaves no trace.
TEST(ImageModel, AreaEditsAreOneStepEachAndUndoExactly) {
  ImageModel m;
  m.load(filled(300, 200, 40));
  std::vector<RgbImage> committed{m.image()};
  for (int i = 0; i < 6; ++i) {
    if (i == 3) {
      m.mutate(dabbed(m.image(), 5, 5, 7));  // a whole-picture edit in between
    } else {
      m.begin_area_edit();
      m.image_for_area_edit() = dabbed(m.image(), 30 * i + 70, 20 * i + 70, static_cast<std::uint8_t>(90 + i));
      m.commit_area({30 * i + 70, 20 * i + 70, 30 * i + 75, 20 * i + 75});
    }
    committed.push_back(m.image());
  }
  m.begin_area_edit();
  m.image_for_area_edit() = dabbed(m.image(), 10, 150, 250);
  m.cancel_area({10, 150, 15, 155});
  EXPECT_EQ(m.image(), committed.back());
  EXPECT_EQ(m.undo_count(), 6u);

  ASSERT_TRUE(m.undo());
  EXPECT_EQ(m.image(), committed[5]);
  // The last stroke at (220, 170) lies in the tile from (192, 128).
  EXPECT_EQ(m.last_change(), (tramelo::imaging::Rect{192, 128, 256, 192}));
  for (int k = 4; k >= 0; --k) {
    ASSERT_TRUE(m.undo());
    ASSERT_EQ(m.image(), committed[static_cast<std::size_t>(k)]) << k;
  }
  for (std::size_t k = 1; k < committed.size(); ++k) {
    ASSERT_TRUE(m.redo());
    ASSERT_EQ(m.image(), committed[k]) << k;
  }
}

}  // namespace
