// image text: pixel text placed on a picture from the command line.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"

namespace {

using json = nlohmann::ordered_json;
using tramelo::test::read_text;
using tramelo::test::shell_quote;

class ImageTextVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream f(dir / "in.ppm", std::ios::binary);
    // An all-white picture, 5400 bytes of 0xff, so any black pixel found later comes from the
    // text.
    f << "P6\n60 30\n255\n" << std::string(60 * 30 * 3, '\xff');
  }
  tramelo::test::CliRun run(const std::string& options, const std::string& out = "o.bmp") {
    return cli("image text " + shell_quote((dir / "in.ppm").string()) + " " +
               shell_quote((dir / out).string()) + " " + options);
  }
  tramelo::test::CliRunner cli;
  tramelo::test::TempDir dir;
};

TEST_F(ImageTextVerb, PlacesBlackTextInsideThePicture) {
  // A click at the right edge: the text is moved inwards, nothing is cut.
  const auto a = run("--text 花样 --family 'WenQuanYi Micro Hei' --size 24 --bold --italic --x 59 --y 29");
  ASSERT_EQ(a.code, 0) << a.out;
  // Two colours, the white ground and the black text, mean that glyph edges are not smoothed with
  // greys.
  EXPECT_EQ(json::parse(a.out), (json{{"width", 60}, {"height", 30}, {"colors", 2}}));
  // The 8-bit indexed BMP: rows of 60 bytes bottom-up after the palette.
  const std::string bmp = read_text(dir / "o.bmp");
  // Reads the low three bytes of a little-endian field, enough for offsets below 16 MiB. The casts
  // stop a signed char from extending its sign.
  const auto u32 = [&](std::size_t at) {
    return std::size_t(std::uint8_t(bmp[at])) | std::size_t(std::uint8_t(bmp[at + 1])) << 8 |
           std::size_t(std::uint8_t(bmp[at + 2])) << 16;
  };
  const std::size_t data = u32(10);
  // BMP rows are padded to multiples of four bytes; 60 already is one, so the pixel data is
  // exactly 1800 bytes.
  ASSERT_EQ(bmp.size(), data + 60 * 30);
  int black = 0, right_column = 0;
  for (int i = 0; i < 60 * 30; ++i) {
    // The palette follows 14 + 40 = 54 header bytes with four bytes per entry, so index 1 is found
    // at byte 58. The comma below keeps both counts under the if; the second takes only columns 50
    // to 59.
    const std::size_t entry = 54 + 4 * std::size_t(std::uint8_t(bmp[data + std::size_t(i)]));
    if (bmp[entry] == '\0' && bmp[entry + 1] == '\0') ++black, right_column += i % 60 >= 50;
  }
  EXPECT_GT(black, 100);
  EXPECT_GT(right_column, 0);
  EXPECT_EQ(run("--text 花样 --family 'WenQuanYi Micro Hei' --size 24 --bold --italic --x 59 --y 29",
                "b.bmp").out, a.out);
  EXPECT_EQ(read_text(dir / "b.bmp"), bmp);
}

TEST_F(ImageTextVerb, BadUsage) {
  EXPECT_EQ(run("--text A --family x --size 7 --x 0 --y 0").code, 2);
  EXPECT_EQ(run("--text A --family x --size 24 --x 0").code, 2);
  // Blank text passes the usage check and fails in the run, hence exit 1 with a message instead of
  // 2.
  const auto empty = run("--text ' ' --family x --size 24 --x 0 --y 0");
  EXPECT_EQ(empty.code, 1);
  EXPECT_EQ(json::parse(empty.out)["error"], "文字内容为空");
}

}  // namespace
