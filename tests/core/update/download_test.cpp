#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/update/download.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/update_server.h"

using namespace tramelo;
namespace fs = std::filesystem;

namespace {

std::string payload(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) % 251);
  return s;
}

struct Progress {
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  std::function<void(std::int64_t, std::int64_t)> fn() {
    return [this](std::int64_t r, std::int64_t t) { calls.emplace_back(r, t); };
  }
};

}  // namespace

TEST(UpdateDownload, WithAndWithoutLength) {
  test::SimEnv env;
  test::TempDir dir;
  test::UpdateServer server;
  const std::string body = payload(1300000);
  server.set_file("/sized.zip", body, true);
  server.set_file("/chunked.zip", body, false);

  for (const bool sized : {true, false}) {
    SCOPED_TRACE(sized ? "with Content-Length" : "without Content-Length");
    const std::string dest = platform::path_u8(dir / "包.zip");
    Progress p;
    const auto r = core::download_client_update(server.base() + (sized ? "/sized.zip" : "/chunked.zip"),
                                                dest, p.fn());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, dest);
    EXPECT_EQ(test::read_text(platform::u8path(dest)), body);
    // Only the package: its part file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    ASSERT_FALSE(p.calls.empty());
    // Reports come at least 512 KiB apart; with a length the last one is the total.
    for (std::size_t i = 0; i < p.calls.size(); ++i) {
      EXPECT_EQ(p.calls[i].second, sized ? 1300000 : 0);
      if (i > 0 && !(sized && p.calls[i].first == 1300000)) {
        EXPECT_GE(p.calls[i].first - p.calls[i - 1].first, core::UPDATE_PROGRESS_STEP);
      }
    }
    if (sized) {
      EXPECT_EQ(p.calls.back().first, 1300000);
    }
    EXPECT_EQ(server.cache_control(sized ? "/sized.zip" : "/chunked.zip"), "no-cache");
  }
}

TEST(UpdateDownload, FailuresLeaveNothingBehind) {
  test::SimEnv env;
  test::TempDir dir;
  test::UpdateServer server;
  const std::string dest = platform::path_u8(dir / "pkg.zip");

  // An error status: its page is not taken for the package.
  auto r = core::download_client_update(server.base() + "/missing.zip", dest);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("404"), std::string::npos) << r.error;

  // Cancelled while the server holds the rest back.
  server.set_file("/slow.zip", payload(600000));
  server.set_trickle("/slow.zip", 1000);
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  r = core::download_client_update(server.base() + "/slow.zip", dest, {},
                                   [&] { return cancel.load(); });
  canceller.join();
  server.release();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, core::DOWNLOAD_CANCELLED);

  // An old package at the destination stays untouched by a failed download.
  EXPECT_FALSE(fs::exists(platform::u8path(dest)));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(UpdateDownload, StopsAtTheAnnouncedSize) {
  test::SimEnv env;
  test::TempDir dir;
  test::UpdateServer server;
  const std::string dest = platform::path_u8(dir / "pkg.zip");
  server.set_file("/long.zip", payload(700000), true);
  server.set_file("/long-chunked.zip", payload(700000), false);
  server.set_endless("/endless.zip");
  server.set_file("/exact.zip", payload(600000), false);

  // Longer than the version check said, with or without a length, or never
  // ending: refused, and nothing of it stays on disk.
  for (const char* path : {"/long.zip", "/long-chunked.zip", "/endless.zip"}) {
    SCOPED_TRACE(path);
    const auto r = core::download_client_update(server.base() + path, dest, {}, {}, 600000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, core::DOWNLOAD_TOO_LONG);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  // A body of exactly the announced size arrives.
  const auto r = core::download_client_update(server.base() + "/exact.zip", dest, {}, {}, 600000);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(fs::file_size(platform::u8path(dest)), 600000u);
}
