// ai-clean, ai-analyze and ai-redraw as a script runs them, the last two
// against a reference server on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/refserver.h"

namespace tramelo::test {
namespace {

using Json = nlohmann::json;

// The third argument turns exceptions off, so output that is not JSON comes back as a discarded
// value instead of throwing here.
Json parse(const CliRun& r) { return Json::parse(r.out, nullptr, false); }

TEST(AiCli, CleanPrintsTheCleanedPromptAsAString) {
  CliRunner cli;
  const auto r = cli("ai-clean " + shell_quote("A Pixel Art cat"));
  ASSERT_EQ(r.code, 0) << r.out;
  // "Pixel Art" is dropped from the prompt and the fixed style text goes in front, so "A Pixel Art
  // cat" ends as "A cat".
  EXPECT_EQ(parse(r), "矢量扁平插画风格，干净清爽的贴纸感，轮廓圆润平滑，大色块纯色填充，边缘清晰，A cat");
  EXPECT_EQ(cli("ai-clean").code, 2);
}

TEST(AiCli, AnalyzeAndRedrawAgainstTheServer) {
  RefServer server;
  ::setenv("TRAMELO_SERVER_URL", server.url().c_str(), 1);
  CliRunner cli;
  // A 40 x 30 PPM: dark blue with a yellow square.
  const auto picture = (cli.dir() / "motif.ppm").string();
  {
    std::ofstream out(picture, std::ios::binary);
    // P6 is the binary form: after the single newline behind 255 come the raw pixels, three bytes
    // each, 3600 bytes for 40 x 30.
    out << "P6 40 30 255\n";
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        // Both upper bounds are exclusive, so the square covers x 10 to 29 and y 8 to 21, 20 x 14
        // pixels.
        const bool in = x >= 10 && x < 30 && y >= 8 && y < 22;
        out.put(static_cast<char>(in ? 240 : 20)).put(static_cast<char>(in ? 220 : 30)).put(
            static_cast<char>(in ? 10 : 90));
      }
  }

  // This has to run before the login below, since it expects the refusal given to a user without
  // an account session.
  const auto anonymous = cli("ai-analyze " + shell_quote(picture));
  EXPECT_EQ(anonymous.code, 1);
  EXPECT_EQ(parse(anonymous), Json({{"error", "请先登录云账号（工作台 → 云备份 登录）"}}));

  ASSERT_EQ(cli("login demo demo123").code, 0);
  const auto prompt = cli("ai-analyze " + shell_quote(picture));
  ASSERT_EQ(prompt.code, 0) << prompt.out;
  // Only the type is checked, not the wording of the prompt.
  ASSERT_TRUE(parse(prompt).is_string()) << prompt.out;

  const auto out = (cli.dir() / "drawn.png").string();
  const auto drawn = cli("ai-redraw " + shell_quote(picture) + " " + shell_quote(out) + " --size 1K");
  ASSERT_EQ(drawn.code, 0) << drawn.out;
  // The 4:3 shape of the picture is kept: 1024 wide gives 1024 * 30 / 40 = 768 high.
  EXPECT_EQ(parse(drawn)["width"], 1024);
  EXPECT_EQ(parse(drawn)["height"], 768);
  EXPECT_EQ(cli("ai-redraw " + shell_quote(picture) + " x.png --size 8K").code, 2);
  ::unsetenv("TRAMELO_SERVER_URL");
}

}  // namespace
}  // namespace tramelo::test
