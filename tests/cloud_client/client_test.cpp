// CloudClient against a real reference server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <regex>

#include "cloud_client/cloud_client.h"
#include "cloud_client/sign_in_file.h"
#include "core/config/app_config.h"
#include "core/net/server_url.h"
#include "platform/text.h"
#include "support/refserver.h"
#include "support/sim_env.h"

namespace tramelo::test {
namespace {

using cloud_client::CloudClient;
using cloud_client::CloudError;
namespace fs = std::filesystem;

// Runs `fn` and returns the CloudError it throws (fails the test when none).
template <typename Fn>
CloudError error_of(Fn fn) {
  try {
    fn();
  } catch (const CloudError& e) {
    return e;
  }
  ADD_FAILURE() << "no CloudError";
  // ADD_FAILURE does not end the function, so something must be returned. The status -1 matches
  // none of the statuses the tests compare with.
  return CloudError("", -1);
}

class CloudClientTest : public ::testing::Test {
 protected:
  // The server is a member and so already runs when SetUp asks for its address. Clients are
  // created in the test bodies, after the variable is set.
  void SetUp() override { ::setenv("TRAMELO_SERVER_URL", server.url().c_str(), 1); }
  void TearDown() override { ::unsetenv("TRAMELO_SERVER_URL"); }

  fs::path sign_in_file() const { return platform::u8path(cloud_client::sign_in_path()); }

  SimEnv env;
  RefServer server;
};

TEST(ServerUrl, EnvironmentFirstThenConfigThenDevelopmentServer) {
  SimEnv env;
  struct Case {
    const char* env;  // nullptr: unset
    const char* config;
    std::string client, core;
  } cases[] = {
      {"http://a:1/", nullptr, "http://a:1", core::DEV_SERVER_URL},
      {" https://b//", nullptr, "https://b", core::DEV_SERVER_URL},
      {"ftp://x", "  http://c:2/ ", "http://c:2", "http://c:2"},
      {nullptr, "http://d", "http://d", "http://d"},
      {nullptr, "d.example", core::DEV_SERVER_URL, core::DEV_SERVER_URL},
      {"http://e", "http://f", "http://e", "http://f"},
  };
  for (const auto& c : cases) {
    // The variable and the config outlive a row, so a row without one has to remove what the row
    // before it set.
    if (c.env) ::setenv("TRAMELO_SERVER_URL", c.env, 1);
    else ::unsetenv("TRAMELO_SERVER_URL");
    core::update_config([&](core::AppConfig& cfg) {
      if (c.config) cfg["server_url"] = c.config;
      else cfg.erase("server_url");
    });
    EXPECT_EQ(cloud_client::get_server_url(), c.client) << (c.env ? c.env : "-");
    EXPECT_EQ(core::get_server_url(), c.core) << (c.config ? c.config : "-");
  }
  ::unsetenv("TRAMELO_SERVER_URL");
}

TEST_F(CloudClientTest, LoginKeepsTheTokenProtectedAndANewClientIsSignedIn) {
  CloudClient cloud;
  EXPECT_FALSE(cloud.logged_in());
  const auto bad = error_of([&] { cloud.login(DEMO_USER, "wrong"); });
  EXPECT_EQ(bad.message(), "用户名或密码错误");
  EXPECT_EQ(bad.status(), 401);
  EXPECT_FALSE(cloud.logged_in());
  // A refused login must not leave a sign-in file, or the next client would start from it.
  EXPECT_FALSE(fs::exists(sign_in_file()));

  cloud.login(DEMO_USER, DEMO_PASSWORD);
  ASSERT_TRUE(cloud.logged_in());
  EXPECT_EQ(cloud.username(), "demo");
  const auto stored = read_text(sign_in_file());
  // The sign-in file may hold the token only in a changed form: its plain text must not be found
  // there.
  EXPECT_EQ(stored.find(cloud.token()), std::string::npos) << "token stored in the clear";

  // No login here: this client takes its session from the file the first one wrote.
  CloudClient again;
  EXPECT_TRUE(again.logged_in());
  EXPECT_EQ(again.token(), cloud.token());
  const auto info = again.user_info();
  EXPECT_EQ(info["username"], "demo");
  EXPECT_EQ(info["storage_used"], 0);
  EXPECT_GT(info["storage_quota"].get<long long>(), 0);

  again.logout();
  EXPECT_FALSE(again.logged_in());
  EXPECT_FALSE(fs::exists(sign_in_file()));
  EXPECT_NO_THROW(again.logout());  // no file: still fine
  // With the file gone, a new client has nothing to start from.
  EXPECT_FALSE(CloudClient().logged_in());
}

TEST_F(CloudClientTest, AClearTextTokenOfAnEarlierReleaseStillSignsIn) {
  std::string token;
  {
    // Gets a token that the server really accepts. The login also writes the protected file, which
    // the plain JSON below then replaces.
    CloudClient cloud;
    cloud.login(DEMO_USER, DEMO_PASSWORD);
    token = cloud.token();
  }
  write_text(sign_in_file(), nlohmann::json{{"token", token}, {"username", "demo"}}.dump());
  CloudClient cloud;
  ASSERT_TRUE(cloud.logged_in());
  EXPECT_EQ(cloud.user_info()["username"], "demo");
}

TEST_F(CloudClientTest, ErrorAnswersAndFailuresGiveTheirTexts) {
  CloudClient cloud;
  cloud.login(DEMO_USER, DEMO_PASSWORD);

  // A fault is spent by one request. Otherwise the last of the three, the 500, would still answer
  // the call that has to get its 401 further down.
  server.fault("status", "/api/user/info", 502, "<html>bad gateway</html>");
  auto e = error_of([&] { cloud.user_info(); });
  // The body is no JSON, so the text falls back to the status. When the body is JSON with a
  // detail, as in the 500 below, that detail becomes the message.
  EXPECT_EQ(e.message(), "HTTP 502");
  EXPECT_EQ(e.status(), 502);

  server.fault("status", "/api/user/info", 200, "");
  // A success with an empty body gives an empty object, not a parse error.
  EXPECT_EQ(cloud.user_info(), nlohmann::json::object());

  server.fault("status", "/api/user/info", 500, R"({"detail": "维护中"})");
  e = error_of([&] { cloud.user_info(); });
  EXPECT_EQ(e.message(), "维护中");
  EXPECT_EQ(e.status(), 500);

  // A token past its lifetime is refused with 401.
  server.post("/_test/advance", R"({"seconds": 864000})");
  EXPECT_EQ(error_of([&] { cloud.user_info(); }).status(), 401);

  ::setenv("TRAMELO_SERVER_URL", "http://127.0.0.1:1", 1);
  // The client made at the start turns to the new address, so the variable is read again after
  // construction. Status 0 means that no HTTP answer came.
  e = error_of([&] { cloud.user_info(); });
  // rfind with position 0 tests the beginning alone; what follows the colon is left open.
  EXPECT_EQ(e.message().rfind("无法连接服务器：", 0), 0u) << e.message();
  EXPECT_EQ(e.status(), 0);
}

TEST_F(CloudClientTest, TextMessageCodeSignsInOnceUnderThePhoneNumber) {
  CloudClient cloud;
  cloud.send_code("13800000000");
  EXPECT_EQ(error_of([&] { cloud.send_code("13800000000"); }).status(), 429);
  std::smatch m;
  // The matches point into this string, so it has to be a named variable that outlives m.
  const auto log = server.log();
  ASSERT_TRUE(std::regex_search(log, m, std::regex("code for 13800000000: (\\d{6})"))) << log;
  const std::string code = m[1];
  // Picks a code that surely differs: "111111" if the real one happens to be "000000", otherwise
  // "000000".
  const std::string wrong = code == "000000" ? "111111" : "000000";
  EXPECT_EQ(error_of([&] { cloud.login_code("13800000000", wrong); }).status(), 401);
  // The wrong attempt before did not use up the code, but this sign-in does: the same code from
  // another client is then refused.
  cloud.login_code("13800000000", code);
  EXPECT_EQ(cloud.username(), "13800000000");
  EXPECT_EQ(error_of([&] { CloudClient().login_code("13800000000", code); }).status(), 401);
}

TEST_F(CloudClientTest, UploadsAddVersionsAndDownloadsReplaceOnlyWhenComplete) {
  CloudClient cloud;
  cloud.login(DEMO_USER, DEMO_PASSWORD);
  const std::string name = "款式/毛衣 1.pds";
  // The three steps of an upload, in their required order: the request gives the address and the
  // file id, the bytes go to that address, and the confirmation names the file id. Returning the
  // ticket lets the test try the address again.
  auto put = [&](const std::string& bytes) {
    const auto t = cloud.request_upload(name, static_cast<long long>(bytes.size()), "板子云备份");
    cloud.upload_to_cos(t["upload_url"], "", bytes);
    cloud.confirm_upload(t["file_id"], "板子云备份");
    return t;
  };
  put("first");
  const auto t = put("second, longer");
  // An upload address is good for one transfer.
  const auto reused = error_of([&] { cloud.upload_to_cos(t["upload_url"], "", std::string("x")); });
  EXPECT_EQ(reused.message(), "文件上传失败 (HTTP 404)：上传地址无效或已过期");

  const auto items = cloud.list_patterns()["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["filename"], name);
  // The same name was uploaded twice, which gives one pattern with two versions, not two patterns.
  EXPECT_EQ(items[0]["current_version"], 2);
  // The size of the newest version, the 14 bytes of "second, longer", not the 19 of both together.
  EXPECT_EQ(items[0]["file_size"], 14);
  const long long id = items[0]["id"];

  const auto target = env.root() / "out.pds";
  // Old content that a broken download must leave as it is.
  write_text(target, "previous");
  server.fault("drop", "/blob/download/");
  const auto broken = error_of(
      [&] { cloud.download_file(cloud.get_download_url(id)["download_url"], target.string()); });
  EXPECT_EQ(broken.message().rfind("下载连接失败：", 0), 0u) << broken.message();
  EXPECT_EQ(read_text(target), "previous");
  // The partial file is looked for in the target's own folder, by the prefix its name would carry.
  for (const auto& entry : fs::directory_iterator(env.root().path()))
    EXPECT_EQ(entry.path().filename().string().find(cloud_client::DOWNLOAD_TEMP_PREFIX), std::string::npos)
        << "a partial file was left beside the target";

  // The fault is used up, so the same steps now succeed and replace the old content.
  cloud.download_file(cloud.get_download_url(id)["download_url"], target.string());
  EXPECT_EQ(read_text(target), "second, longer");

  // A download address is good for one transfer too.
  const auto url = cloud.get_download_url(id)["download_url"].get<std::string>();
  cloud.download_file(url, target.string());
  EXPECT_EQ(error_of([&] { cloud.download_file(url, target.string()); }).message(),
            "下载失败 (HTTP 404)");

  cloud.delete_pattern(id);
  EXPECT_TRUE(cloud.list_patterns()["items"].empty());
  // A deleted pattern is gone for downloads as well, not merely missing from the list.
  EXPECT_EQ(error_of([&] { cloud.get_download_url(id); }).status(), 404);
}

}  // namespace
}  // namespace tramelo::test

namespace tramelo::test {
namespace {

// Signing in again while another thread's requests run (the sync on the
// shared slot while the login dialog works): each request sends one whole
// session. Built with -fsanitize=thread this is the data-race check.
TEST_F(CloudClientTest, SigningInWhileRequestsRunOnAnotherThreadIsSafe) {
  CloudClient cloud;
  cloud.login(DEMO_USER, DEMO_PASSWORD);
  std::atomic<bool> done{false};
  // Failures on the other thread are counted and compared after the join. A CloudError has to be
  // caught there, since an exception leaving the thread function would end the whole program.
  std::atomic<int> failures{0};
  std::thread requests([&] {
    while (!done) {
      try {
        cloud.list_patterns();
        // Signing in again under the same name must not let a reader see an empty or half-written
        // user name.
        if (cloud.username() != DEMO_USER) ++failures;
      } catch (const CloudError&) {
        ++failures;
      }
    }
  });
  for (int i = 0; i < 10; ++i) cloud.login(DEMO_USER, DEMO_PASSWORD);
  // Has to come before the join, because the thread loops until it sees done.
  done = true;
  requests.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(cloud.logged_in());
}

// Uses no fixture, since the server needs its own arguments. The variable is therefore set and
// removed by hand.
TEST(RefServerClientUpdate, OffersTheVersionAndServesThePackageWithItsSignature) {
  SimEnv env;
  write_text(env.root() / "pkg.zip", "PK-package");
  write_text(env.root() / "pkg.zip.sig", "signature");
  // Only the package path is passed; the server finds the signature in the file of the same name
  // with ".sig" added.
  RefServer server({"--client-version", "2026.10.01.1", "--client-package",
                    (env.root() / "pkg.zip").string()});
  ::setenv("TRAMELO_SERVER_URL", server.url().c_str(), 1);
  cloud_client::CloudClient cloud;
  const auto data = cloud.request("GET", "/client/version")["data"];
  EXPECT_EQ(data["version"], "2026.10.01.1");
  EXPECT_EQ(data["available"], true);
  // The length of "PK-package" in bytes.
  EXPECT_EQ(data["size"], 10);
  // The address is relative to the server, so the download below puts the server's address in
  // front.
  EXPECT_EQ(data["download_url"], "/download/client");
  const auto out = (env.root() / "got.zip").string();
  cloud.download_file(server.url() + "/download/client", out);
  EXPECT_EQ(read_text(out), "PK-package");
  cloud.download_file(server.url() + "/download/client.sig", out);
  EXPECT_EQ(read_text(out), "signature");
  ::unsetenv("TRAMELO_SERVER_URL");
}

}  // namespace
}  // namespace tramelo::test
