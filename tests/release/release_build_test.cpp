// A release keeps its server encrypted: an address from config.json or the
// environment moves it only when it is https; anything else leaves the
// release settings' address. (A development build keeps any address:
// tests/cloud_client/client_test.cpp.)
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/config/app_config.h"
#include "core/config/build_info.h"
#include "core/net/server_url.h"
#include "support/sim_env.h"

using namespace tramelo;

TEST(ReleaseBuild, OnlyAnHttpsAddressReplacesTheReleaseServer) {
  test::SimEnv env;
  // The expectations below hold for a release build alone, so stop here in any other.
  ASSERT_TRUE(core::is_release_build());
  EXPECT_EQ(core::app_version_label(), core::APP_VERSION);
  const std::string release = TRAMELO_DEFAULT_SERVER_URL;
  struct Case {
    const char* config;  // nullptr: no server_url
    const char* env;     // nullptr: unset
    // configured is the answer from config.json alone; env_first asks the environment, then
    // config.json, and falls back to the release address. With a plain http variable and an https
    // config entry, both give the config entry; the other way round, configured is the release
    // address and env_first the variable's.
    std::string configured, env_first;
  } cases[] = {
      {nullptr, nullptr, release, release},
      {"http://127.0.0.1:8000", nullptr, release, release},
      {"http://updates.example.com/", nullptr, release, release},
      {"HTTP://updates.example.com", nullptr, release, release},
      {"httpx://updates.example.com", nullptr, release, release},
      {" https://mirror.example.com:8443/ ", nullptr, "https://mirror.example.com:8443",
       "https://mirror.example.com:8443"},
      {nullptr, "http://plain.example.com", release, release},
      {"https://a.example.com", "http://plain.example.com", "https://a.example.com",
       "https://a.example.com"},
      {"http://plain.example.com", "https://b.example.com", release, "https://b.example.com"},
  };
  // The variable and the stored config outlast an iteration, so each case sets or removes both;
  // otherwise a nullptr case would see the values of the case before it.
  for (const auto& c : cases) {
    if (c.env) ::setenv("TRAMELO_SERVER_URL", c.env, 1);
    else ::unsetenv("TRAMELO_SERVER_URL");
    ASSERT_TRUE(core::update_config([&](core::AppConfig& cfg) {
      if (c.config) cfg["server_url"] = c.config;
      else cfg.erase("server_url");
    }));
    // Names the case in a failure message, with a dash for a source that is not set.
    const std::string what = std::string(c.config ? c.config : "-") + " / " + (c.env ? c.env : "-");
    EXPECT_EQ(core::resolve_server_url(core::ServerUrlSource::configuration), c.configured) << what;
    EXPECT_EQ(core::resolve_server_url(core::ServerUrlSource::environment_first), c.env_first)
        << what;
  }
  ::unsetenv("TRAMELO_SERVER_URL");
}
