// The indexed BMP export and the picture files, read back by Pillow (Debian's
// python3) as an independent reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "core/config/fs_util.h"
#include "imaging/indexed_bmp.h"
#include "imaging/median_cut.h"
#include "imaging/picture_files.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

namespace {

using namespace tramelo;
using imaging::RgbImage;

std::string script(const char* name) {
  return std::string(TRAMELO_IMAGING_SCRIPTS) + "/" + name;
}

// Collects everything the command writes to standard output, in chunks, until the pipe closes.
// Standard error is not captured and the exit status is not looked at, so a command that fails
// before printing shows up here only as an empty string.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

// The script prints its findings as JSON. Empty output does not parse, so a reader that failed to
// run throws here instead of reaching the comparisons. The single quotes keep a path with spaces
// as one shell argument.
nlohmann::json pillow_read(const std::string& path) {
  return nlohmann::json::parse(run("/usr/bin/python3 " + script("pillow_read.py") + " '" + path + "'"));
}

// Little-endian, read from the highest byte down: 4A 00 00 00 gives 74. The cast to unsigned char
// matters, since a plain char of 0x80 or more may be negative and would smear ones over the upper
// bits.
std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// Red ramps across and green down, while blue is noise, so a picture of any size used for
// reduction has far more than 256 colours. The fixed seed makes each call with the same size
// return the same pixels.
RgbImage photo(int w, int h) {
  RgbImage img(w, h);
  std::mt19937 rng(3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>(rng() % 256);
    }
  return img;
}

// The sizes are checked first because the index y * width + x only finds the right pixel when both
// sides agree on the width. Pixels are expected row by row from the top, whatever the row order in
// the file. ASSERT leaves at the first mismatch, so a shifted picture does not print thousands of
// failures.
void expect_same_pixels(const RgbImage& img, const nlohmann::json& read) {
  ASSERT_EQ(read["width"], img.width);
  ASSERT_EQ(read["height"], img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const auto& p = read["pixels"][static_cast<std::size_t>(y * img.width + x)];
      const std::uint8_t* q = img.at(x, y);
      ASSERT_EQ(p, nlohmann::json::array({q[0], q[1], q[2]})) << x << "," << y;
    }
}

// One byte per pixel makes a row of three bytes, the smallest case here where the padding to a
// multiple of four shows. Red occurs twice among the six pixels, so five colours are expected.
TEST(IndexedBmp, ThreePixelWideRowsArePaddedAndReadBackExactly) {
  test::SimEnv env{false};  // file writes go through the platform
  RgbImage img(3, 2);
  const std::uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                      {9, 9, 9},   {255, 0, 0}, {250, 240, 230}};
  for (int i = 0; i < 6; ++i) std::copy_n(colours[i], 3, img.rgb.data() + i * 3);
  test::TempDir dir;
  const std::string path = (dir / "three.bmp").string();
  std::string error;
  const auto saved = imaging::save_picture(img, path, error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(saved->colors, 5);

  std::string bytes;
  ASSERT_TRUE(core::read_file(path, bytes));
  // A 14-byte file header, a 40-byte info header and four bytes for each palette entry: 14 + 40 +
  // 20 = 74. With two padded rows the whole file is 82 bytes.
  const std::uint32_t n = 5, offset = 14 + 40 + 4 * n;
  ASSERT_EQ(bytes.size(), offset + 2 * 4);  // two rows of 4 bytes
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(u32(bytes, 2), bytes.size());
  EXPECT_EQ(u32(bytes, 10), offset);
  EXPECT_EQ(u32(bytes, 14), 40u);
  EXPECT_EQ(u32(bytes, 18), 3u);
  EXPECT_EQ(u32(bytes, 22), 2u);  // positive: bottom-up
  // The bit depth is a 16-bit field at 28, and the compression field starts right after it at 30.
  // Reading four bytes takes in both, so the mask keeps only the depth.
  EXPECT_EQ(u32(bytes, 28) & 0xFFFF, 8u);
  // The size of the pixel data counts the padding: two rows of 4 bytes, not the 6 pixels.
  EXPECT_EQ(u32(bytes, 34), 8u);
  EXPECT_EQ(u32(bytes, 38), 3780u);
  EXPECT_EQ(u32(bytes, 46), n);
  EXPECT_EQ(u32(bytes, 50), n);
  EXPECT_EQ(bytes[offset + 3], 0);  // padding of the bottom row
  EXPECT_EQ(bytes[offset + 7], 0);
  // Bottom row first: its first pixel (9, 9, 9) is palette entry 3.
  EXPECT_EQ(bytes[offset], 3);

  const auto read = pillow_read(path);
  EXPECT_EQ(read["mode"], "P");
  expect_same_pixels(img, read);
}

TEST(IndexedBmp, APhotoGetsAtMost256ColoursWithoutDithering) {
  test::SimEnv env{false};  // file writes go through the platform
  const RgbImage img = photo(160, 100);
  test::TempDir dir;
  const std::string path = (dir / "photo.BMP").string();  // extension without case
  std::string error;
  const auto saved = imaging::save_picture(img, path, error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(saved->colors, 256);
  const auto read = pillow_read(path);
  ASSERT_EQ(read["mode"], "P");
  EXPECT_EQ(read["palette_len"], 256);
  // Without dithering equal source colours map to equal output colours.
  std::map<std::array<int, 3>, nlohmann::json> mapped;
  // The first pixel of each source colour records its output, and later pixels of that colour must
  // match it. Error diffusion would break this, because there the output also depends on the
  // neighbours.
  for (int i = 0; i < img.width * img.height; ++i) {
    const std::uint8_t* q = img.rgb.data() + i * 3;
    const auto [it, fresh] = mapped.emplace(std::array<int, 3>{q[0], q[1], q[2]}, read["pixels"][static_cast<std::size_t>(i)]);
    if (!fresh) {
      ASSERT_EQ(it->second, read["pixels"][static_cast<std::size_t>(i)]);
    }
  }
}

TEST(IndexedBmp, EveryPixelTakesItsNearestPaletteEntryLowestOnTies) {
  // The export's lookup tables and pruned search must agree with a plain scan
  // of the whole palette.
  const RgbImage img = photo(300, 200);
  const imaging::IndexedImage out = imaging::quantize_to_indexed(img);
  ASSERT_EQ(out.palette.size(), 256u);
  for (std::size_t i = 0; i < img.pixels(); ++i) {
    const std::uint8_t* p = img.rgb.data() + i * 3;
    std::size_t best = 0;
    // Above any possible distance, as the largest is 3 * 255 * 255 = 195,075, so entry 0 is always
    // taken first.
    int best_d = 1 << 30;
    for (std::size_t k = 0; k < out.palette.size(); ++k) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d += (p[c] - out.palette[k][c]) * (p[c] - out.palette[k][c]);
      // Strictly less, so of two equally near entries the lower index stays. Using <= here would
      // pick the highest and disagree with the rule under test.
      if (d < best_d) {
        best_d = d;
        best = k;
      }
    }
    ASSERT_EQ(out.index[i], best) << "pixel " << i;
  }
}

TEST(IndexedBmp, SmallAndBigPictureCountingGiveTheSameReduction) {
  // The hash that small pictures count in must give exactly what the table
  // over all colours gives: the same palette, the same index for every pixel.
  RgbImage strip(257, 4);  // a gradient of 1,028 colours
  // The channels step by 7, 20 and 33 per pixel and wrap at 256: pixel 40 is (24, 32, 40).
  for (std::size_t i = 0; i < strip.pixels(); ++i)
    for (int c = 0; c < 3; ++c) strip.rgb[i * 3 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((i * (7 + c * 13)) % 256);
  RgbImage few(40, 30);  // three colours in runs, fewer than asked
  // Each pixel gets one channel at 255, and the channel changes every 17 pixels: 0 to 16 red, 17
  // to 33 green, 34 to 50 blue, then red again.
  for (std::size_t i = 0; i < few.pixels(); ++i) few.rgb[i * 3 + (i / 17) % 3] = 255;
  RgbImage extremes(64, 64);  // the corners of the colour cube, and noise
  std::mt19937 rng(5);
  // About a third of the values are random bytes and the rest are 0 or 255, which puts many pixels
  // on the ends of the channel ranges.
  for (auto& v : extremes.rgb) v = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng()) : (rng() % 2 ? 255 : 0);
  const struct {
    const char* name;
    RgbImage picture;
    int colours;
  } cases[] = {{"photo", photo(300, 200), 256},      {"photo to 16", photo(300, 200), 16},
               {"strip", strip, 256},                 {"few", few, 256},
               {"extremes", extremes, 200},           {"one pixel", photo(1, 1), 256}};
  for (const auto& c : cases) {
    // The two buffers start with different values, 0 and 0xEE. An index that neither way writes
    // therefore differs between them instead of passing as equal.
    std::vector<std::uint8_t> by_table(c.picture.pixels()), by_hash(c.picture.pixels(), 0xEE);
    const auto table = imaging::median_cut_indexed(c.picture.rgb.data(), c.picture.pixels(), c.colours,
                                                   by_table.data(), imaging::ColourCounting::Table);
    const auto hash = imaging::median_cut_indexed(c.picture.rgb.data(), c.picture.pixels(), c.colours,
                                                  by_hash.data(), imaging::ColourCounting::Hash);
    EXPECT_EQ(hash, table) << c.name;
    EXPECT_EQ(by_hash, by_table) << c.name;
  }
}

TEST(IndexedBmp, EightColoursStayExactlyThoseEight) {
  test::SimEnv env{false};  // file writes go through the platform
  RgbImage img(64, 48);
  for (int i = 0; i < 64 * 48; ++i) {
    // Runs of seven pixels cycle through eight colours. The largest step, 7, gives (210, 115, 49),
    // so no channel leaves the byte range and the eight stay distinct.
    const int c = (i / 7) % 8;
    img.rgb[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(c * 30);
    img.rgb[static_cast<std::size_t>(i) * 3 + 1] = static_cast<std::uint8_t>(255 - c * 20);
    img.rgb[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>(c * c);
  }
  const auto indexed = imaging::quantize_to_indexed(img);
  EXPECT_EQ(indexed.palette.size(), 8u);
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(imaging::export_indexed_bmp(indexed, (dir / "eight.bmp").string(), error)) << error;
  expect_same_pixels(img, pillow_read((dir / "eight.bmp").string()));
}

TEST(IndexedBmp, RefusesAPictureThatIsNotIndexed) {
  test::SimEnv env{false};  // file writes go through the platform
  imaging::IndexedImage bad;
  bad.width = 2;
  bad.height = 1;
  // The two indexes fit the 2 x 1 size, so the only thing wrong is index 3, which points past a
  // palette of one entry.
  bad.index = {0, 3};
  bad.palette = {{0, 0, 0}};
  std::string error;
  EXPECT_FALSE(imaging::encode_indexed_bmp(bad, error));
  EXPECT_EQ(error, "内部错误：导出图不是索引模式");
}

TEST(PictureFiles, ATransparentPngLosesItsAlphaKeepingStoredColours) {
  test::SimEnv env{false};  // file writes go through the platform
  test::TempDir dir;
  const std::string path = (dir / "alpha.png").string();
  run("/usr/bin/python3 " + script("pillow_write_rgba.py") + " '" + path + "'");
  std::string error;
  const auto img = imaging::load_picture(path, error);
  ASSERT_TRUE(img) << error;
  ASSERT_EQ(img->width, 2);
  // Exact values show that the colours are neither blended with a background nor scaled by the
  // alpha.
  EXPECT_EQ(std::vector<int>(img->rgb.begin(), img->rgb.end()),
            (std::vector<int>{10, 20, 30, 200, 100, 50}));
}

TEST(PictureFiles, APhotoOpensUprightByItsOrientationTag) {
  test::SimEnv env{false};
  test::TempDir dir;
  const std::string path = (dir / "phone.jpg").string();
  run("/usr/bin/python3 " + script("pillow_write_turned_jpeg.py") + " '" + path + "'");
  std::string error;
  const auto img = imaging::load_picture(path, error);
  ASSERT_TRUE(img) << error;
  // Stored 16 x 8 with red left of blue; seen 8 x 16 with red above blue.
  ASSERT_EQ(img->width, 8);
  ASSERT_EQ(img->height, 16);
  // Rows 3 and 12 lie well inside the two halves, away from the edge at row 8, and the loose
  // limits of 180 and 60 leave room for JPEG loss.
  EXPECT_GT(img->at(4, 3)[0], 180);
  EXPECT_LT(img->at(4, 3)[2], 60);
  EXPECT_GT(img->at(4, 12)[2], 180);
  EXPECT_LT(img->at(4, 12)[0], 60);
}

TEST(PictureFiles, AHugePictureIsRefusedFromItsHeaderWithItsSize) {
  test::SimEnv env{false};
  test::TempDir dir;
  struct Case {
    int width, height;
    const char* size;  // in the message; nullptr: within the bound
  } cases[] = {{20000, 20000, "20000 × 20000"}, {12000, 9000, "12000 × 9000"}, {10000, 10000, nullptr}};
  for (const auto& c : cases) {
    // A file of a few hundred bytes; only its header tells the size.
    const std::string path = (dir / "huge.png").string();
    run("/usr/bin/python3 " + script("png_header.py") + " " + std::to_string(c.width) + " " +
        std::to_string(c.height) + " '" + path + "'");
    std::string error;
    // All three fail to load, as none has pixels to decode. The start of the message tells a
    // refusal by size from a decoding failure, and 10000 x 10000 must get past the size check.
    EXPECT_FALSE(imaging::load_picture(path, error));
    const bool refused_by_size = error.rfind("图片太大：", 0) == 0;
    EXPECT_EQ(refused_by_size, c.size != nullptr) << error;
    if (c.size) {
      EXPECT_NE(error.find(c.size), std::string::npos) << error;
    }
  }
  EXPECT_FALSE(imaging::picture_too_large(10000, 10000));
  // The bound is inclusive: 100,000,000 pixels pass, and one more row of 10,000 does not.
  EXPECT_TRUE(imaging::picture_too_large(10000, 10001));
  // 100 megapixels of 16 bits a channel need too much memory to decode.
  EXPECT_TRUE(imaging::picture_too_large(10000, 10000, 8));
}

TEST(PictureFiles, PngRoundTripsAndBadInputsSayWhy) {
  test::SimEnv env{false};  // file writes go through the platform
  const RgbImage img = photo(17, 9);
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(imaging::save_picture(img, (dir / "p.png").string(), error)) << error;
  expect_same_pixels(img, pillow_read((dir / "p.png").string()));
  ASSERT_TRUE(imaging::save_picture(img, (dir / "p.jpg").string(), error)) << error;
  // JPEG is lossy, so only the format is checked here, while the PNG above must match pixel for
  // pixel.
  EXPECT_EQ(pillow_read((dir / "p.jpg").string())["format"], "JPEG");

  EXPECT_FALSE(imaging::save_picture(img, (dir / "p.gif").string(), error));
  EXPECT_FALSE(error.empty());
  test::write_text(dir / "not.png", "plain text");
  EXPECT_FALSE(imaging::load_picture((dir / "not.png").string(), error));
  // Saving does not create a missing folder; it fails.
  EXPECT_FALSE(imaging::save_picture(img, (dir / "missing" / "p.bmp").string(), error));
}

}  // namespace
