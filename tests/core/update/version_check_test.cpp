#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "core/update/version_check.h"
#include "support/sim_env.h"
#include "support/update_server.h"

using namespace tramelo;
using core::compare_versions;
using core::parse_version_answer;

TEST(UpdateVersion, ComparesByNumericParts) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"2026.09.23.10", "2026.09.23.4", 1},  // text order would call it older
      {"2026.10.01.1", "2026.09.23.4", 1},
      {"2026.09.23.4", "2026.09.23.4", 0},
      {"2026.9.23.4", "2026.09.23.4", 0},    // leading zeros do not matter
      {"2026.09.23", "2026.09.23.0", 0},     // a missing part counts 0
      {"2026.09.23.4", "2026.09.23.4.1", -1},
      {"2025.12.31.99", "2026.01.01.0", -1},
      // A prefix or suffix around the numbers does not change them.
      {"v2026.09.23.4", "2026.09.23.4", 0},
      {"2026.09.23.4-beta", "2026.09.23.4", 0},
      {"V2026.09.23.10", "2026.09.23.4", 1},
      {"release 2026.09.23.3 (rc)", "2026.09.23.4", -1},
  };
  for (const auto& c : cases) {
    const int r = compare_versions(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(UpdateVersion, ReadsTheServersAnswer) {
  const std::string server = "http://host:8000";
  const char* current = "2026.09.23.4";
  // Not offered: no version, "available" false or missing, broken JSON, a
  // size that is not a number.
  for (const char* body : {R"({"data": {"available": true}})",
                           R"({"data": {"version": " ", "available": true}})",
                           R"({"data": {"version": "2027.1.1.1", "available": false}})",
                           R"({"data": {"version": "2027.1.1.1"}})",
                           R"({"data": {"version": "2027.1.1.1", "available": true, "size": "1x"}})",
                           // A label that is no version would compare above every version.
                           R"({"data": {"version": "abc", "available": true}})",
                           R"({"data": {"version": "beta", "available": true}})",
                           "not json", "[]"})
    EXPECT_FALSE(parse_version_answer(body, server, current)) << body;

  auto same = parse_version_answer(
      R"({"data": {"version": " 2026.09.23.4 ", "available": true}})", server, current);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->has_update);
  EXPECT_EQ(same->version, "2026.09.23.4");
  EXPECT_EQ(same->download_url, "http://host:8000/download/client");

  // An older server version is never offered as an update.
  auto older = parse_version_answer(
      R"({"data": {"version": "2026.09.23.3", "available": true, "force": true}})", server,
      current);
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->has_update);

  auto newer = parse_version_answer(
      R"({"data": {"version": "2026.09.23.10", "available": true, "size": "2097152",
                   "notes": "修复", "force": true, "download_url": "/files/c.zip"}})",
      server, current);
  ASSERT_TRUE(newer);
  EXPECT_TRUE(newer->has_update);
  EXPECT_EQ(newer->size, 2097152);
  EXPECT_EQ(newer->notes, "修复");
  EXPECT_TRUE(newer->force);
  EXPECT_EQ(newer->download_url, "http://host:8000/files/c.zip");

  // "force" and "size" as a careless or hostile server sends them: only JSON
  // true or the text "true" makes an update mandatory; a size below zero or
  // beyond any file is unknown (0), never a limit.
  struct Answer {
    const char* data;
    bool force;
    std::int64_t size;
  };
  const Answer answers[] = {
      {R"("force": "false")", false, 0},
      {R"("force": "0")", false, 0},
      {R"("force": 1)", false, 0},
      {R"("force": "")", false, 0},
      {R"("force": "true")", true, 0},
      {R"("force": " True ")", true, 0},
      {R"("force": false, "size": -5)", false, 0},
      {R"("size": "-5")", false, 0},
      {R"("size": -1e300)", false, 0},
      {R"("size": 1e300)", false, 0},
      {R"("size": "99999999999999999999")", false, 0},
      {R"("size": 1536.7)", false, 1536},
  };
  for (const auto& a : answers) {
    const std::string body = std::string(R"({"data": {"version": "2027.1.1.1", "available": true, )") + a.data + "}}";
    const auto info = parse_version_answer(body, server, current);
    ASSERT_TRUE(info) << body;
    EXPECT_EQ(info->force, a.force) << body;
    EXPECT_EQ(info->size, a.size) << body;
  }

  auto absolute = parse_version_answer(
      R"({"data": {"version": "2027.1.1.1", "available": true,
                   "download_url": "https://cdn.example/c.zip"}})",
      server, current);
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->download_url, "https://cdn.example/c.zip");
}

TEST(UpdateVersion, AsksTheConfiguredServerWithoutCache) {
  test::SimEnv env;
  test::UpdateServer server;
  core::update_config([&](core::AppConfig& c) { c["server_url"] = server.base() + "/"; });
  server.set_version_answer(R"({"data": {"version": "2099.1.1.1", "available": true}})");

  const auto info = core::check_server_update(5);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->has_update);
  EXPECT_EQ(info->download_url, server.base() + "/download/client");
  EXPECT_EQ(server.cache_control("/api/client/version"), "no-cache");

  // Nobody listening: no result, no exception.
  core::update_config([](core::AppConfig& c) { c["server_url"] = "http://127.0.0.1:1"; });
  EXPECT_FALSE(core::check_server_update(2));
}
