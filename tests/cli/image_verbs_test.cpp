// tramelo-cli image save / image nearest, with Pillow making and reading the
// pictures (Debian's python3).
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"

namespace {

using json = nlohmann::ordered_json;
using tramelo::test::shell_quote;

// Returns the raw status of std::system: 0 only when the script ends normally, so a failed Python
// assert or an exception shows up as non-zero.
int python(const std::string& code) {
  return std::system(("/usr/bin/python3 -c " + shell_quote(code)).c_str());
}

TEST(ImageVerbs, SaveWritesByExtensionAndPrintsTheShape) {
  tramelo::test::CliRunner cli;
  const std::string in = (cli.dir() / "in.png").string();
  // 300 colours: the BMP path must reduce them to 256.
  ASSERT_EQ(python("from PIL import Image\n"
                   "im = Image.new('RGB', (30, 10))\n"
                   "im.putdata([(i, 255 - i % 256, 7) for i in range(300)])\n"
                   "im.save('" + in + "')"), 0);
  // Only the BMP is held to 256 colours. The JPEG case expects 300, the count of the source,
  // although the format is lossy.
  struct Case {
    const char* out;
    int colors;
  } cases[] = {{"out.bmp", 256}, {"out.png", 300}, {"out.jpg", 300}};
  for (const auto& c : cases) {
    const std::string out = (cli.dir() / c.out).string();
    const auto r = cli("image save " + shell_quote(in) + " " + shell_quote(out));
    ASSERT_EQ(r.code, 0) << r.out;
    const json j = json::parse(r.out);
    // Comparing dumps of ordered_json also fixes the order of the keys, while spacing in the
    // printed line does not matter.
    EXPECT_EQ(j.dump(), json({{"width", 30}, {"height", 10}, {"colors", c.colors}}).dump()) << c.out;
  }
  // Pillow's mode P means a palette picture, so this confirms from outside that the file is really
  // indexed and not just reported with 256 colours.
  EXPECT_EQ(python("from PIL import Image\n"
                   "im = Image.open('" + (cli.dir() / "out.bmp").string() + "')\n"
                   "assert im.mode == 'P' and im.size == (30, 10), im.mode"), 0);

  const auto missing = cli("image save " + shell_quote((cli.dir() / "none.png").string()) + " x.bmp");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(json::parse(missing.out)["error"].get<std::string>().find("打开失败"), std::string::npos);
  // Without an output path it is a usage error, unlike the unreadable input above, which exits 1.
  EXPECT_EQ(cli("image save " + shell_quote(in)).code, 2);
}

TEST(ImageVerbs, NearestAnswersTheLowestPaletteIndex) {
  tramelo::test::CliRunner cli;
  // These indexes pin the order of the palette: moving or inserting entries changes the answers,
  // even if the colours stay the same.
  struct Case {
    const char* rgb;
    int index;
  } cases[] = {{"160 160 160", 38}, {"255 255 255", 57}, {"0 0 255", 85}, {"0 0 0", 0}};
  for (const auto& c : cases) {
    const auto r = cli(std::string("image nearest ") + c.rgb);
    ASSERT_EQ(r.code, 0) << c.rgb;
    EXPECT_EQ(json::parse(r.out)["index"], c.index) << c.rgb;
  }
  // 256 is one above the range of a byte, and the next line gives two components instead of three;
  // both are usage errors.
  EXPECT_EQ(cli("image nearest 256 0 0").code, 2);
  EXPECT_EQ(cli("image nearest 1 2").code, 2);
}

}  // namespace
