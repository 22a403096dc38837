// Thumbnails and their on-disk cache.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "imaging/resample.h"
#include "imaging/thumbnail_cache.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;
using imaging::ThumbnailCache;

constexpr std::uintmax_t MIB = 1024 * 1024;

// Pattern files go into the scratch folder, while thumbnails land under the app folder of the
// simulated environment, so a test can inspect or plant cache files without touching its inputs.
class Thumbnails : public ::testing::Test {
 protected:
  std::string pattern(const std::string& name, int w, int h, int colours = 6) {
    auto p = test::typical_pattern();
    p.preview = test::banded_bmp(w, h, colours);
    return test::write_pds(dir / name, p);
  }
  fs::path cache() const { return env.app_dir() / ".thumb_cache"; }
  std::uintmax_t cache_png_bytes() const {
    // A trim may delete files while this counts them.
    std::uintmax_t total = 0;
    std::error_code ec;
    // With an error code, a cache folder that does not exist yet gives an empty range and a total
    // of 0 instead of an exception.
    for (const auto& e : fs::directory_iterator(cache(), ec)) {
      const auto size = e.file_size(ec);
      // A file deleted since it was listed sets ec and is skipped. Both spellings are compared
      // because path extensions are case-sensitive.
      if (!ec && (e.path().extension() == ".png" || e.path().extension() == ".PNG")) total += size;
    }
    return total;
  }

  test::SimEnv env{false};
  test::TempDir dir;
};

TEST(FitWithin, KeepsProportionsAndNeverEnlarges) {
  struct Case {
    QSize picture, box, expected;
  };
  // The scaled side is rounded to the nearest pixel but never below 1: 100 x 40 in a 64 box gives
  // 40 * 0.64 = 25.6, so 26; 70 x 30 gives 27.4, so 27; 1000 x 1 gives 0.064, raised to 1.
  const Case cases[] = {
      {{300, 150}, {64, 64}, {64, 32}}, {{40, 40}, {64, 64}, {40, 40}},
      {{150, 300}, {64, 64}, {32, 64}}, {{100, 40}, {64, 64}, {64, 26}},
      {{1000, 1}, {64, 64}, {64, 1}},   {{64, 64}, {64, 64}, {64, 64}},
      {{70, 30}, {64, 240}, {64, 27}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(imaging::fit_within(c.picture, c.box), c.expected) << c.picture.width() << "x" << c.picture.height();
}

TEST(ResizeBicubic, KeepsAFlatColourFlat) {
  // A row holds 97 * 3 = 291 bytes, which QImage pads to 292, so code that ignores the line stride
  // would mix padding into the colours.
  QImage flat(97, 61, QImage::Format_RGB888);
  flat.fill(QColor(200, 30, 90));
  const QImage small = imaging::resize_bicubic(flat, {13, 9});
  ASSERT_EQ(small.size(), QSize(13, 9));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(small.pixel(x, y), qRgb(200, 30, 90));
}

TEST_F(Thumbnails, ShrinkCacheAndReuse) {
  const auto wide = pattern("wide.pds", 300, 150);
  auto [img, from_cache] = imaging::get_cached_thumbnail(wide, {64, 64});
  ASSERT_TRUE(img);
  EXPECT_FALSE(from_cache);
  EXPECT_EQ(img->size(), QSize(64, 32));
  // The name is built from the requested box, 64 x 64, not from the resulting 64 x 32, so a lookup
  // needs no knowledge of the picture's proportions.
  const fs::path file = cache() / ThumbnailCache::file_name(ThumbnailCache::key(wide), {64, 64});
  EXPECT_TRUE(fs::exists(file));

  auto [again, hit] = imaging::get_cached_thumbnail(wide, {64, 64});
  ASSERT_TRUE(again);
  EXPECT_TRUE(hit);
  EXPECT_EQ(again->size(), QSize(64, 32));

  const auto small = pattern("small.pds", 40, 40);
  auto [kept, _] = imaging::get_cached_thumbnail(small, {64, 64});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), QSize(40, 40));

  // Another size is another cache entry.
  EXPECT_FALSE(imaging::get_cached_thumbnail(wide, {240, 240}).second);
  EXPECT_EQ(imaging::get_cached_thumbnail(wide, {240, 240}).first->size(), QSize(240, 120));
}

TEST_F(Thumbnails, TouchedFileIsExtractedAgainUnderANewKey) {
  const auto path = pattern("a.pds", 50, 50);
  const std::string old_key = ThumbnailCache::key(path);
  ASSERT_FALSE(imaging::get_cached_thumbnail(path, {64, 64}).second);
  ASSERT_TRUE(imaging::get_cached_thumbnail(path, {64, 64}).second);
  // Only the modification time moves; the content stays the same, so the new key must come from
  // the time stamp.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_NE(ThumbnailCache::key(path), old_key);
  EXPECT_FALSE(imaging::get_cached_thumbnail(path, {64, 64}).second);
  // The old entry stays until trimmed.
  EXPECT_TRUE(fs::exists(cache() / ThumbnailCache::file_name(old_key, {64, 64})));
}

TEST_F(Thumbnails, KeyOfAnUnreadableFileIsThePathAlone) {
  const std::string missing = (dir / "gone.pds").string();
  // The expected key hashes the absolute, normalised path with nothing appended, since a missing
  // file has no time stamp to add.
  const std::string abs = fs::absolute(missing).lexically_normal().string();
  EXPECT_EQ(ThumbnailCache::key(missing), env.platform().md5_hex(abs.data(), abs.size()));
  EXPECT_EQ(ThumbnailCache::key(missing).size(), 32u);
}

TEST_F(Thumbnails, NoPictureAndBrokenCacheEntries) {
  auto no_preview = test::typical_pattern();
  no_preview.preview.clear();
  const auto bare = test::write_pds(dir / "bare.pds", no_preview);
  const auto [none, hit] = imaging::get_cached_thumbnail(bare, {64, 64});
  EXPECT_FALSE(none);
  EXPECT_FALSE(hit);
  EXPECT_FALSE(imaging::get_cached_thumbnail((dir / "missing.pds").string(), {64, 64}).first);

  // A cache file that does not decode falls back to extraction and is replaced.
  const auto path = pattern("b.pds", 30, 30);
  fs::create_directories(cache());
  // The broken file must sit under the exact name the lookup computes, or the test would only
  // exercise an ordinary miss.
  const fs::path file = cache() / ThumbnailCache::file_name(ThumbnailCache::key(path), {64, 64});
  test::write_text(file, "half a png");
  const auto [img, from_cache] = imaging::get_cached_thumbnail(path, {64, 64});
  ASSERT_TRUE(img);
  EXPECT_FALSE(from_cache);
  // A hit on the second call shows that the extracted thumbnail has overwritten the broken entry.
  EXPECT_TRUE(imaging::get_cached_thumbnail(path, {64, 64}).second);
}

// The limit is 500 MiB. Removing old0 leaves 500 MiB of old files plus the new thumbnail, still
// slightly too much, so old1 must go as well; the total then drops to just over 490 MiB and old2
// stays.
TEST_F(Thumbnails, NewThumbnailTrimsTheCacheOldestFirst) {
  // 510 MiB of sparse cached files, one a minute older than the next.
  fs::create_directories(cache());
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 51; ++i) {
    const fs::path f = cache() / ("old" + std::to_string(i) + (i % 2 ? ".PNG" : ".png"));
    // The file must exist before it can be resized, and the time is set last because resizing
    // would update it. old0 ends up 100 minutes old, old50 only 50.
    test::write_text(f, "");
    fs::resize_file(f, 10 * MIB);
    fs::last_write_time(f, now - std::chrono::minutes(100 - i));
  }
  // If this file counted towards the limit, the trim would have to remove several more pictures
  // and old2 would be lost.
  test::write_text(cache() / "other.dat", "not counted");
  fs::resize_file(cache() / "other.dat", 50 * MIB);
  ASSERT_EQ(cache_png_bytes(), 510 * MIB);

  const auto path = pattern("new.pds", 64, 64);
  ASSERT_FALSE(imaging::get_cached_thumbnail(path, {64, 64}).second);
  // The trim runs on its own thread; wait for it to finish its work.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The deadline keeps a stuck trim from hanging the test; the size check after the loop then
  // reports it.
  while (cache_png_bytes() > 500 * MIB && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(cache_png_bytes(), 500 * MIB);
  EXPECT_FALSE(fs::exists(cache() / "old0.png"));
  EXPECT_FALSE(fs::exists(cache() / "old1.PNG"));
  EXPECT_TRUE(fs::exists(cache() / "old2.png"));
  EXPECT_TRUE(fs::exists(cache() / "other.dat"));
  EXPECT_TRUE(fs::exists(cache() / ThumbnailCache::file_name(ThumbnailCache::key(path), {64, 64})));

  // The argument is in MiB, and this call is checked without waiting. Beside the new thumbnail at
  // most nine of the 10 MiB files fit into 100 MiB; old49 is the second newest of them, so it must
  // survive.
  imaging::_clean_thumb_cache(100);
  EXPECT_LE(cache_png_bytes(), 100 * MIB);
  EXPECT_TRUE(fs::exists(cache() / "old49.PNG"));
}

}  // namespace
