// The reference server against requests meant to crash it, overrun the quota,
// flood it or guess passwords.
#include <gtest/gtest.h>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cloud_client/cloud_client.h"
#include "support/refserver.h"
#include "support/sim_env.h"

namespace tramelo::test {
namespace {

using cloud_client::CloudClient;
using cloud_client::CloudError;
using cloud_client::Json;

// Returns 200 when fn throws no CloudError. It stands for success and need not be the status the
// server sent.
int status_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CloudError& e) {
    return e.status();
  }
  return 200;
}

// The server gets a quota of 1000 bytes, small enough to fill with a few short uploads. Being a
// member, it runs before the constructor body passes its address on to the clients.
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
  // The JSON is put together by hand: the raw string ends with the opening quote of the code, and
  // the last piece closes it. The overlong code is answered like a wrong one.
  EXPECT_EQ(server.post("/api/auth/login-code",
                        R"({"phone":"13800000000","code":")" + code + "\"}"),
            401);
  // A full login and a query afterwards show that the server still works.
  CloudClient cloud;
  cloud.login(DEMO_USER, DEMO_PASSWORD);
  EXPECT_EQ(cloud.user_info()["username"], DEMO_USER);
}

TEST_F(RefServerHardening, TheQuotaCountsTheBytesThatArriveAndBodiesMustMatchTheirAnnouncement) {
  CloudClient cloud;
  cloud.login(DEMO_USER, DEMO_PASSWORD);
  // Gives the status of the first of the three steps that fails, or 200 when the upload went
  // through.
  const auto put = [&](const std::string& name, std::int64_t announced, const std::string& bytes) {
    return status_of([&] {
      const auto t = cloud.request_upload(name, announced, "t");
      cloud.upload_to_cos(t["upload_url"], "", bytes);
      cloud.confirm_upload(t["file_id"], "t");
    });
  };
  // 5000 bytes would also break the quota of 1000, yet the answer is 400 and not 403: the mismatch
  // with the announced 10 bytes decides.
  EXPECT_EQ(put("long.pds", 10, std::string(5000, 'x')), 400);   // more than announced
  EXPECT_EQ(put("short.pds", 10, std::string(5, 'x')), 400);     // less than announced
  // Neither refused upload may be charged to the account.
  EXPECT_EQ(cloud.user_info()["storage_used"], 0);

  // Two uploads announced while the space was free: the second that arrives
  // finds it taken.
  const auto t1 = cloud.request_upload("a.pds", 600, "t");
  // Accepted although 600 + 600 is more than 1000, because nothing has been stored yet. An
  // announcement reserves no space.
  const auto t2 = cloud.request_upload("b.pds", 600, "t");
  cloud.upload_to_cos(t1["upload_url"], "", std::string(600, 'a'));
  cloud.confirm_upload(t1["file_id"], "t");
  // Now 600 bytes are in use, and another 600 would make 1200, so the quota has to be checked
  // again when the bytes arrive.
  EXPECT_EQ(status_of([&] { cloud.upload_to_cos(t2["upload_url"], "", std::string(600, 'b')); }),
            403);
  EXPECT_EQ(cloud.user_info()["storage_used"], 600);
  EXPECT_EQ(put("c.pds", 600, std::string(600, 'c')), 403);
}

TEST_F(RefServerHardening, OversizedRequestBodiesAreRefusedUnread) {
  CloudClient cloud;
  // 2 << 20 is 2097152, a password of 2 MiB.
  const Json huge{{"username", "demo"}, {"password", std::string(2 << 20, 'p')}};
  EXPECT_EQ(status_of([&] { cloud.request("POST", "/auth/login", huge); }), 413);
  EXPECT_EQ(status_of([&] { cloud.login(DEMO_USER, DEMO_PASSWORD); }), 200);
}

TEST_F(RefServerHardening, WrongPasswordsSlowOnlyTheAddressTheyComeFrom) {
  // from is the address the request is sent from, so one test can act as several clients on the
  // loopback network.
  const auto login = [&](const std::string& password, const std::string& from) {
    return server.post("/api/auth/login",
                       Json{{"username", DEMO_USER}, {"password", password}}.dump(), from);
  };
  // One wrong password from each of five addresses, then five more from one.
  for (int i = 2; i <= 6; ++i) EXPECT_EQ(login("wrong", "127.0.0." + std::to_string(i)), 401);
  // Five wrong passwords from one address are still answered with 401; the sixth gets 429. The
  // five single attempts from other addresses do not count against this one.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("wrong", "127.0.0.7"), 401);
  EXPECT_EQ(login("wrong", "127.0.0.7"), 429);
  EXPECT_EQ(login(DEMO_PASSWORD, "127.0.0.7"), 429);  // the guesser waits, even when right
  // The owner, from another address, signs in at once.
  EXPECT_EQ(login(DEMO_PASSWORD, "127.0.0.8"), 200);
  CloudClient cloud;
  EXPECT_EQ(status_of([&] { cloud.login(DEMO_USER, DEMO_PASSWORD); }), 200);
  // Moves the server's clock instead of sleeping. After two seconds the blocked address may sign
  // in again.
  ASSERT_EQ(server.post("/_test/advance", R"({"seconds": 2})"), 200);
  EXPECT_EQ(login(DEMO_PASSWORD, "127.0.0.7"), 200);
}

TEST_F(RefServerHardening, SlowClientsDoNotKeepOthersWaiting) {
  // Twelve connections that send a header line now and then and never end
  // their request.
  std::vector<int> slow;
  for (int i = 0; i < 12; ++i) {
    int fd = -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(server.url().substr(server.url().rfind(':') + 1))));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A busy server (the thread sanitizer slows its accepting) may refuse a
    // connection for a moment: try again briefly, then say why.
    int rc = -1;
    // At most 50 tries with 100 ms between them, about five seconds. Each try takes a new socket,
    // as one whose connect failed cannot portably be used again.
    for (int tries = 0; tries < 50 && rc != 0; ++tries) {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      if (rc == 0) break;
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(rc, 0) << std::strerror(errno);
    // The empty line that ends the headers is left out, so the server keeps waiting for more.
    const std::string head = "POST /api/auth/login HTTP/1.1\r\nHost: x\r\n";
    ASSERT_GT(::write(fd, head.data(), head.size()), 0);
    slow.push_back(fd);
  }
  std::atomic<bool> done = false;
  std::thread trickle([&] {
    for (int n = 0; !done; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // Sends on every fifth round, about once a second. The short sleeps in between let the
      // thread notice done within about 200 ms.
      if (n % 5) continue;
      for (int fd : slow) {
        const std::string line = "X-Slow-" + std::to_string(n) + ": 1\r\n";
        (void)::write(fd, line.data(), line.size());
      }
    }
  });
  // An ordinary client must be served while the twelve unfinished requests are still open.
  CloudClient cloud;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(status_of([&] { cloud.login(DEMO_USER, DEMO_PASSWORD); }), 200);
    EXPECT_EQ(status_of([&] { cloud.list_patterns(); }), 200);
  }
  done = true;
  // The thread has to end before the sockets are closed, or it would write to descriptors that are
  // closed or already in use for something else.
  trickle.join();
  for (int fd : slow) ::close(fd);
}

TEST_F(RefServerHardening, AFullDiskSaysSoAndNumbersAreReadStrictly) {
  CloudClient cloud;
  cloud.login(DEMO_USER, DEMO_PASSWORD);
  const auto t = cloud.request_upload("a.pds", 3, "板子云备份");
  server.fault("full", "/blob/upload/");
  // Caught by hand instead of with status_of, because the text matters as well as the status.
  try {
    cloud.upload_to_cos(t["upload_url"], "", std::string("abc"));
    ADD_FAILURE() << "a full disk took the upload";
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 507);
    EXPECT_EQ(e.message(), "文件上传失败 (HTTP 507)：服务器存储空间不足");
  }
  EXPECT_NE(server.log().find("cannot store an upload"), std::string::npos) << server.log();

  // A size near the largest number cannot wrap past the quota check.
  EXPECT_EQ(status_of([&] { cloud.request_upload("b.pds", 9223372036854775000LL, ""); }), 403);
  // Version 1 must really exist, so that the refusals below come from the way the number is
  // written and not from a missing file.
  const auto up = cloud.request_upload("c.pds", 1, "");
  cloud.upload_to_cos(up["upload_url"], "", std::string("c"));
  cloud.confirm_upload(up["file_id"], "");
  const std::string id = std::to_string(up["file_id"].get<long long>());
  // A lenient reader would take "1abc" and "1.9" as 1 and serve the stored version. "%202" is a
  // blank followed by 2 once decoded.
  for (const std::string bad : {"1abc", "1.9", "%202", "-1", "0", ""})
    EXPECT_EQ(status_of([&] { cloud.request("GET", "/patterns/" + id + "/download?version=" + bad); }), 422)
        << bad;
  // The same request with a proper number succeeds, so the address itself was not the reason for
  // the refusals.
  EXPECT_EQ(status_of([&] { cloud.request("GET", "/patterns/" + id + "/download?version=1"); }), 200);
}

}  // namespace
}  // namespace tramelo::test
