// The reference server against requests meant to crash it, overrun the quota,
// flood it or guess passwords.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cloud_client/cloud_client.h"
#include "support/refserver.h"
#include "support/sim_env.h"

namespace tramelo::test {
namespace {

using cloud_client::CloudClient;
using cloud_client::CloudError;
using cloud_client::Json;

int status_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CloudError& e) {
    return e.status();
  }
  return 200;
}

class RefServerHardening : public ::testing::Test {
 protected:
  explicit RefServerHardening(const std::vector<std::string>& args = {"--quota", "1000"})
      : server(args) {
    ::setenv("TRAMELO_SERVER_URL", server.url().c_str(), 1);
  }
  ~RefServerHardening() override { ::unsetenv("TRAMELO_SERVER_URL"); }

  SimEnv env;
  RefServer server;
};

TEST_F(RefServerHardening, AnOverlongTextMessageCodeIsRefusedAndTheServerStaysUp) {
  ASSERT_EQ(server.post("/api/auth/send-code", R"({"phone":"13800000000"})"), 200);
  const std::string code(100000, '1');
  EXPECT_EQ(server.post("/api/auth/login-code",
                        R"({"phone":"13800000000","code":")" + code + "\"}"),
            401);
  CloudClient cloud;
  cloud.login(DEMO_USER, DEMO_PASSWORD);
  EXPECT_EQ(cloud.user_info()["username"], DEMO_USER);
}

TEST_F(RefServerHardening, TheQuotaCountsTheBytesThatArriveAndBodiesMustMatchTheirAnnouncement) {
  CloudClient cloud;
  cloud.login(DEMO_USER, DEMO_PASSWORD);
  const auto put = [&](const std::string& name, std::int64_t announced, const std::string& bytes) {
    return status_of([&] {
      const auto t = cloud.request_upload(name, announced, "t");
      cloud.upload_to_cos(t["upload_url"], "", bytes);
      cloud.confirm_upload(t["file_id"], "t");
    });
  };
  EXPECT_EQ(put("long.pds", 10, std::string(5000, 'x')), 400);   // more than announced
  EXPECT_EQ(put("short.pds", 10, std::string(5, 'x')), 400);     // less than announced
  EXPECT_EQ(cloud.user_info()["storage_used"], 0);

  // Two uploads announced while the space was free: the second that arrives
  // finds it taken.
  const auto t1 = cloud.request_upload("a.pds", 600, "t");
  const auto t2 = cloud.request_upload("b.pds", 600, "t");
  cloud.upload_to_cos(t1["upload_url"], "", std::string(600, 'a'));
  cloud.confirm_upload(t1["file_id"], "t");
  EXPECT_EQ(status_of([&] { cloud.upload_to_cos(t2["upload_url"], "", std::string(600, 'b')); }),
            403);
  EXPECT_EQ(cloud.user_info()["storage_used"], 600);
  EXPECT_EQ(put("c.pds", 600, std::string(600, 'c')), 403);
}

TEST_F(RefServerHardening, OversizedRequestBodiesAreRefusedUnread) {
  CloudClient cloud;
  const Json huge{{"username", "demo"}, {"password", std::string(2 << 20, 'p')}};
  EXPECT_EQ(status_of([&] { cloud.request("POST", "/auth/login", huge); }), 413);
  EXPECT_EQ(status_of([&] { cloud.login(DEMO_USER, DEMO_PASSWORD); }), 200);
}

TEST_F(RefServerHardening, WrongPasswordsBackOffPerAccountAndAddress) {
  CloudClient cloud;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(status_of([&] { cloud.login(DEMO_USER, "wrong"); }), 401);
  // Now even the right password waits, and so does another account from here.
  EXPECT_EQ(status_of([&] { cloud.login(DEMO_USER, DEMO_PASSWORD); }), 429);
  EXPECT_EQ(status_of([&] { cloud.login("someone", "x"); }), 429);
  ASSERT_EQ(server.post("/_test/advance", R"({"seconds": 2})"), 200);
  EXPECT_EQ(status_of([&] { cloud.login(DEMO_USER, DEMO_PASSWORD); }), 200);
  EXPECT_TRUE(cloud.logged_in());
}

}  // namespace
}  // namespace tramelo::test
