// The editor's picture verbs of tramelo-cli on a small generated picture.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"

namespace {

using json = nlohmann::ordered_json;
using tramelo::test::read_text;
using tramelo::test::shell_quote;

// Fixture for the picture verbs: googletest builds a new object for each test, so the input
// picture, the outputs and the runner are not carried from one test to the next. run() puts "image
// " in front of the verb; in() and out() give paths quoted for the shell.
class ImageOpsVerbs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 24 x 16 gradient with a lone dark pixel, as a binary PPM.
    std::ofstream f(dir / "in.ppm", std::ios::binary);
    // A P6 header ends with one whitespace byte, then come raw RGB triples without separators,
    // here 24 * 16 * 3 = 1152 bytes. Text-mode translation would corrupt them, hence
    // std::ios::binary.
    f << "P6\n24 16\n255\n";
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        // Red is at most 23 * 10 = 230 and green at most 15 * 15 = 225, so neither overflows a
        // byte. Each (x, y) gives its own pair, and the dot alone has blue 0, so all 384 pixels
        // differ. The expected counts below rest on that.
        const bool dot = x == 12 && y == 8;
        f.put(static_cast<char>(dot ? 0 : x * 10));
        f.put(static_cast<char>(dot ? 0 : y * 15));
        f.put(static_cast<char>(dot ? 0 : 120));
      }
  }
  tramelo::test::CliRun run(const std::string& line) {
    return cli("image " + line);
  }
  std::string in() const { return shell_quote((dir / "in.ppm").string()); }
  std::string out(const std::string& name) const { return shell_quote((dir / name).string()); }

  tramelo::test::CliRunner cli;
  tramelo::test::TempDir dir;
};

TEST_F(ImageOpsVerbs, EveryOperationPrintsSizeAndColoursAndRepeatsItsBytes) {
  // Rotating by 90 swaps the sides and keeps all 384 colours; the default resize to double size
  // also keeps 384, so it blends none. Merge at 442 leaves one colour: the longest distance
  // between two RGB colours is 255 * √3, about 441.7.
  struct Case {
    std::string options;
    json expected;  // null: only the size is checked
  } cases[] = {
      {"reduce --colors 4", {{"width", 24}, {"height", 16}, {"colors", 4}}},
      {"reduce --colors 4 --dither fs --strength 60 --islands", nullptr},
      {"reduce --colors 3 --dither ordered", nullptr},
      {"merge --threshold 442", {{"width", 24}, {"height", 16}, {"colors", 1}}},
      {"binary --threshold 128 --dither pattern", {{"width", 24}, {"height", 16}, {"colors", 2}}},
      {"binary --threshold 0 --dither fs", nullptr},
      {"rotate --angle 90", {{"width", 16}, {"height", 24}, {"colors", 384}}},
      {"rotate --angle -45", nullptr},
      {"resize --width 48 --height 32", {{"width", 48}, {"height", 32}, {"colors", 384}}},
      {"resize --width 10 --height 7 --lanczos", nullptr},
      {"grey", nullptr},
      {"filter --name erode", nullptr},
      {"filter --name gaussian", nullptr},
      {"speckles --threshold 1", nullptr},  // every pixel of a gradient is a speckle
      {"fill-content --x0 11 --y0 7 --x1 14 --y1 10", nullptr},
  };
  for (const auto& c : cases) {
    // The options start with the verb, but the two paths must come between it and the rest.
    // "reduce --colors 4" splits into "reduce" and " --colors 4", whose leading space separates it
    // from the path. For "grey", find() gives npos, so the verb is the whole string and the rest
    // is empty.
    const std::string verb = c.options.substr(0, c.options.find(' '));
    const std::string rest = c.options.substr(verb.size());
    const auto a = run(verb + " " + in() + " " + out("a.png") + rest);
    ASSERT_EQ(a.code, 0) << c.options << "\n" << a.out;
    const json result = json::parse(a.out);
    if (!c.expected.is_null()) {
      EXPECT_EQ(result, c.expected) << c.options;
    }
    EXPECT_GT(result["colors"].get<int>(), 0);
    // The second run differs only in its output name, so equal text and equal bytes show that the
    // result is repeatable and that the name does not leak into either.
    const auto b = run(verb + " " + in() + " " + out("b.png") + rest);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(read_text(dir / "a.png"), read_text(dir / "b.png")) << c.options;
  }
}

TEST_F(ImageOpsVerbs, BmpGoesThroughTheIndexedPath) {
  // 384 colours in, at most 256 out, written as an 8-bit BMP.
  const auto r = run("rotate " + in() + " " + out("o.bmp") + " --angle 180");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(json::parse(r.out)["colors"], 256);
  const std::string bmp = read_text(dir / "o.bmp");
  // Guards the reads below, the furthest being bmp[28], the low byte of the header's bit depth.
  ASSERT_GT(bmp.size(), 30u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(bmp[28])), 8);  // bits per pixel
  const auto few = run("reduce " + in() + " " + out("r.bmp") + " --colors 4");
  ASSERT_EQ(few.code, 0) << few.out;
  EXPECT_EQ(json::parse(few.out)["colors"], 4);  // exact colours kept
}

TEST_F(ImageOpsVerbs, BadUsageAndFailures) {
  // Each of these lines must be refused as usage, exit 2; the failures further down have an
  // acceptable command line and exit 1 with a JSON error.
  for (const std::string& line :
       {"reduce " + in() + " " + out("o.png"), "reduce " + in() + " " + out("o.png") + " --colors 1",
        "reduce " + in() + " " + out("o.png") + " --colors 8 --dither wild",
        "merge " + in() + " " + out("o.png") + " --threshold 443",
        "rotate " + in() + " " + out("o.png") + " --angle 1.5",
        "filter " + in() + " " + out("o.png") + " --name blur", "grey " + in(),
        // A strength has an effect only with error diffusion.
        "reduce " + in() + " " + out("o.png") + " --colors 4 --strength 50",
        "reduce " + in() + " " + out("o.png") + " --colors 4 --dither ordered --strength 50"})
    EXPECT_EQ(run(line).code, 2) << line;

  const auto missing = run("grey " + out("missing.png") + " " + out("o.png"));
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(json::parse(missing.out)["error"].get<std::string>().find("missing.png"),
            std::string::npos);
  // x1 and y1 are exclusive: 0..24 by 0..16 covers columns 0 to 23 and rows 0 to 15, the whole
  // picture.
  const auto whole = run("fill-content " + in() + " " + out("o.png") +
                         " --x0 0 --y0 0 --x1 24 --y1 16");
  EXPECT_EQ(whole.code, 1);
  EXPECT_EQ(json::parse(whole.out)["error"], "选区占满整图，没有周围像素可参考");
  // Only the x pair is reversed (14 to 11); y runs properly from 7 to 10, so one bad axis is
  // enough.
  const auto reversed = run("fill-content " + in() + " " + out("o.png") + " --x0 14 --y0 7 --x1 11 --y1 10");
  EXPECT_EQ(reversed.code, 1);
  EXPECT_EQ(json::parse(reversed.out)["error"], "选区为空或不在图片内（x1、y1 须大于 x0、y0）");
}

TEST_F(ImageOpsVerbs, HelpListsTheImageVerbs) {
  for (const char* line : {"--help", "help"}) {
    const auto help = run(line);
    EXPECT_EQ(help.code, 0) << line;
    for (const char* verb : {"image save IN OUT", "image reduce IN OUT --colors N", "image fill-content",
                             "image nearest R G B"})
      EXPECT_NE(help.out.find(verb), std::string::npos) << verb << "\n" << help.out;
    // Help asked for under "image" must stay within the image verbs.
    EXPECT_EQ(help.out.find("config get"), std::string::npos);
  }
  EXPECT_EQ(run("").code, 2);
  EXPECT_EQ(run("blur").code, 2);
  // Each verb answers --help with its usage, whatever else is on the line.
  for (const char* line : {"reduce --help", "resize a.png b.png --help", "nearest --help"}) {
    const auto help = run(line);
    EXPECT_EQ(help.code, 0) << line;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.out.rfind("usage: tramelo-cli image ", 0), 0u) << line << "\n" << help.out;
  }
  EXPECT_NE(run("reduce --help").out.find("--colors N"), std::string::npos);
}

TEST_F(ImageOpsVerbs, ResizeIsBoundedByPixelsNotBySide) {
  // 5000 x 3 is only 15,000 pixels and passes despite the long side; 20000 x 20000 is 400 million,
  // above the limit of 100 million.
  const auto wide = run("resize " + in() + " " + out("wide.png") + " --width 5000 --height 3");
  EXPECT_EQ(wide.code, 0) << wide.out;
  const auto huge = run("resize " + in() + " " + out("huge.png") + " --width 20000 --height 20000");
  EXPECT_EQ(huge.code, 1);
  EXPECT_EQ(json::parse(huge.out)["error"], "缩放后尺寸 20000 × 20000 过大：最多 100 百万像素");
}

}  // namespace
