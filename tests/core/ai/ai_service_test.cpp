/*
 * Sends small generated pictures through the AI calls to a local reference server and checks the
 * prompt, the picture or the one error text that comes back. A picture file first passes through
 * the fixture's prepare, which turns it into JPEG bytes or an error; the service then sends it
 * with the sign-in of the shared cloud client. Bad answers are produced by setting a fault on the
 * server just before the call. The settings and Base64 tests at the end need no server.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai_fixture.h"
#include "core/ai/ai_settings.h"
#include "core/ai/prompt_clean.h"
#include "core/net/base64.h"
#include "imaging/picture_files.h"

namespace tramelo::test {
namespace {

// A w x h picture: white with a red block in the middle.
std::string motif_file(const SimEnv& env, int w, int h, const char* name = "motif.png") {
  imaging::RgbImage p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Both bounds are exclusive. For 200 x 150 the block covers x from 51 to 149 and y from 38
      // to 111, so a light border remains on all sides.
      const bool inside = x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4;
      auto* px = p.at(x, y);
      px[0] = inside ? 200 : 250;
      px[1] = inside ? 30 : 250;
      px[2] = inside ? 40 : 250;
    }
  const auto path = (env.root() / name).string();
  std::string error;
  EXPECT_TRUE(imaging::save_picture(p, path, error)) << error;
  return path;
}

TEST_F(AiServiceTest, AnalyzeReturnsTheCleanedPromptAndRedrawTheSizeClass) {
  const auto file = motif_file(env, 200, 150);
  // The requests go straight to the server whatever the proxy variables say.
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  const auto prompt = core::ai_analyze_pattern(file, prepare);
  ::unsetenv("http_proxy");
  ASSERT_TRUE(prompt.ok()) << prompt.error;
  EXPECT_EQ(prompt.value.rfind(core::STYLE_PREFIX, 0), 0u) << prompt.value;
  EXPECT_NE(prompt.value.find("主色"), std::string::npos) << prompt.value;
  // Cleaning the prompt again changes nothing, which shows that the service had already removed
  // the unwanted words.
  EXPECT_EQ(core::purge_bad_keywords(prompt.value), prompt.value);

  const auto drawn = core::ai_redraw_pattern(file, prompt.value, "1K", prepare);
  ASSERT_TRUE(drawn.ok()) << drawn.error;
  std::string error;
  const auto picture = imaging::decode_picture(drawn.value, error);
  ASSERT_TRUE(picture) << error;
  // "1K" sets the longer side to 1024 and the other follows the source: 150 * 1024 / 200 = 768.
  EXPECT_EQ(picture->width, 1024);
  EXPECT_EQ(picture->height, 768);

  // Without a size the stored one counts.
  core::save_ai_settings({{"gen_size", "1K"}});
  const auto stored = core::ai_redraw_pattern(file, "红色方块", std::nullopt, prepare);
  ASSERT_TRUE(stored.ok()) << stored.error;
  EXPECT_EQ(imaging::decode_picture(stored.value, error)->width, 1024);
}

TEST_F(AiServiceTest, ErrorsReachTheCallerAsOneText) {
  const auto file = motif_file(env, 64, 48);
  const std::string sign_in = core::AI_SIGN_IN_TEXT;
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string error;
  };
  // A 403 can mean two things: if its detail speaks of authentication, the user is asked to sign
  // in, otherwise the detail itself is shown. An empty detail falls back to the status, and a
  // prompt of blanks counts as no prompt.
  const Case cases[] = {
      {"401", 401, R"({"detail": "token expired"})", sign_in},
      {"403 about the sign-in", 403, R"({"detail": "Not Authenticated"})", sign_in},
      {"403 about something else", 403, R"({"detail": "额度已用完"})", "额度已用完"},
      {"500 without JSON", 500, "<html>oops</html>", "HTTP 500"},
      {"500 with an empty detail", 500, R"({"detail": ""})", "HTTP 500"},
      {"a success that is not JSON", 200, "oops", "AI 服务请求失败：服务器返回的不是 JSON"},
      {"no prompt", 200, R"({"prompt": "  "})", "AI 未返回提示词，请重试"},
  };
  for (const auto& c : cases) {
    // Set again for each case, right before the call that is to receive it.
    server.fault("status", "/api/ai/analyze", c.status, c.body);
    const auto r = core::ai_analyze_pattern(file, prepare);
    EXPECT_EQ(r.error, c.error) << c.what;
  }
  server.fault("status", "/api/ai/redraw", 200, R"({"image_b64": ""})");
  EXPECT_EQ(core::ai_redraw_pattern(file, "猫", "2K", prepare).error, "AI 未返回图像数据");
}

TEST_F(AiServiceTest, WithoutSignInTheServerAsksForIt) {
  const auto file = motif_file(env, 64, 48);
  // Signing out also removes the stored sign-in, which is why the call without a shared client
  // further down finds none.
  cloud.logout();
  EXPECT_TRUE(core::cloud_token().empty());
  EXPECT_EQ(core::ai_analyze_pattern(file, prepare).error, core::AI_SIGN_IN_TEXT);
  // Without a shared client the stored sign-in counts: there is none now.
  core::set_cloud_client(nullptr);
  EXPECT_EQ(core::ai_redraw_pattern(file, "猫", "2K", prepare).error, core::AI_SIGN_IN_TEXT);
}

TEST_F(AiServiceTest, AnUnreachableServerIsNamed) {
  const auto file = motif_file(env, 64, 48);
  ::setenv("TRAMELO_SERVER_URL", "http://127.0.0.1:1/", 1);
  // The message gives the address without the trailing slash that the variable has.
  EXPECT_EQ(core::ai_analyze_pattern(file, prepare).error,
            "无法连接服务器 http://127.0.0.1:1，请检查网络或稍后重试");
}

TEST_F(AiServiceTest, AnUnreadablePictureSendsNothing) {
  // This file is never created, so prepare fails and hands back an error.
  const auto missing = (env.root() / "none.png").string();
  const auto r = core::ai_analyze_pattern(missing, prepare);
  EXPECT_FALSE(r.ok());
  // The fixture's login may be in the log, so the search is for the AI paths alone.
  EXPECT_EQ(server.log().find("/api/ai/"), std::string::npos);
}

TEST(AiSettings, StoresTheSizeAndKeepsOtherKeys) {
  SimEnv env;
  EXPECT_EQ(core::get_ai_settings(), core::default_ai_settings());
  // Two keys are stored beforehand: "mine", which is no AI setting, and "needles", which is one.
  core::update_config([](core::AppConfig& c) { c["ai"] = {{"mine", 1}, {"needles", 12}}; });
  const auto saved = core::save_ai_settings({{"gen_size", "4K"}, {"unknown", true}});
  // Saving merges into what is stored: "mine" survives although it is not a setting, while the
  // unknown key from the caller is dropped.
  EXPECT_EQ(saved, core::AppConfig({{"mine", 1}, {"needles", 12}, {"gen_size", "4K"}}));
  const auto read = core::get_ai_settings();
  EXPECT_EQ(read["gen_size"], "4K");
  EXPECT_EQ(read["needles"], 12);
  // Reading is stricter than saving: a key that is not a setting stays in the config but is not
  // handed out.
  EXPECT_FALSE(read.contains("mine"));
}

TEST(Base64, RoundTripsEveryTailLength) {
  // The lengths 0 to 4 cover the three possible tails: "a" ends in two padding signs, "ab" in one
  // and "abc" in none. The last string needs its explicit length, since it begins with a zero
  // byte.
  for (const std::string& s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                              std::string("abcd"), std::string("\0\xff\x10", 3)})
    EXPECT_EQ(core::net::base64_decode(core::net::base64_encode(s)), s);
  // A line break at the end is skipped.
  EXPECT_EQ(core::net::base64_decode("aGk=\n"), "hi");
  EXPECT_EQ(core::net::base64_decode("aGk"), "hi");  // without its padding
  // A sign outside the alphabet fails the whole decoding, and so does padding with more data after
  // it.
  EXPECT_FALSE(core::net::base64_decode("a*b="));
  EXPECT_FALSE(core::net::base64_decode("aG=k"));
}

}  // namespace
}  // namespace tramelo::test
