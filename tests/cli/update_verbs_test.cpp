// update-check and update-fetch against a loopback server, run as a script
// would run them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/update/signature.h"
#include "platform/text.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"
#include "support/update_server.h"

namespace fs = std::filesystem;
using namespace tramelo;
using Json = nlohmann::json;

namespace {

// Runs the tool through a shell command of its own, since TMPDIR and HOME have to be set for that
// one process. A test can then look into tmp() for what a download left behind.
class UpdateCli {
 public:
  // The temporary folder has to exist before the first run: the tool is pointed at it through
  // TMPDIR, and fs::is_empty on a missing folder would throw. The server address reaches the tool
  // through its config file.
  explicit UpdateCli(const std::string& server) {
    fs::create_directories(tmp());
    test::write_text(cli_.dir() / "_internal" / "config.json",
                     Json{{"server_url", server}}.dump());
  }
  fs::path tmp() const { return cli_.dir() / "tmp"; }
  // args goes into the shell command as it is, so a caller has to quote paths itself. Standard
  // error is dropped, which leaves r.out as the JSON printed on standard output.
  test::CliRun operator()(const std::string& args) {
    const std::string cmd = "TMPDIR=" + test::shell_quote(tmp().string()) + " HOME=" +
                            test::shell_quote((cli_.dir() / "home").string()) + " " +
                            test::shell_quote((cli_.dir() / "tramelo-cli").string()) + " " + args +
                            " 2>/dev/null";
    test::CliRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // pclose waits for the tool to end, so the folders can be examined as soon as the call
    // returns.
    const int status = pclose(p);
    // A tool killed by a signal has no exit status and is reported as -1, which matches neither of
    // the codes the tests expect.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

 private:
  test::CliRunner cli_;
};

// Each call overwrites the same p.zip in dir. That does no harm because the bytes are read back
// and returned before the next call.
std::string zip_bytes(const test::TempDir& dir,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
  const auto path = platform::path_u8(dir / "p.zip");
  test::write_zip(path, entries);
  return test::read_text(platform::u8path(path));
}

}  // namespace

TEST(UpdateCli, CheckPrintsTheRecord) {
  test::UpdateServer server;
  UpdateCli cli(server.base());
  server.set_version_answer(
      R"({"data": {"version": "2026.09.23.10", "available": true, "size": 5, "force": true}})");
  auto r = cli("update-check");
  ASSERT_EQ(r.code, 0) << r.out;
  const auto j = Json::parse(r.out);
  EXPECT_EQ(j["has_update"], true);
  EXPECT_EQ(j["version"], "2026.09.23.10");
  EXPECT_EQ(j["force"], true);
  // The answer names no download address, so the record falls back to the standard path on the
  // configured server.
  EXPECT_EQ(j["download_url"], server.base() + "/download/client");

  server.set_version_answer(R"({"data": {"version": "1.0", "available": false}})");
  r = cli("update-check");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Json::parse(r.out)["error"], "检查更新失败：无法连接服务器");
}

TEST(UpdateCli, FetchUnpacksOnlyAVerifiedSafePackage) {
  test::TempDir src;
  test::UpdateServer server;
  UpdateCli cli(server.base());
  server.set_version_answer(
      R"({"data": {"version": "2099.1.1.1", "available": true, "download_url": "/c.zip"}})");
  const std::string key = test::dev_signing_key();
  const std::string good = zip_bytes(src, {{"wefton/", ""}, {"wefton/TrameloPro.exe", "MZ"}});
  // This package gets a valid signature later, so its refusal must come from the check of the
  // entry paths: "../x" would land beside the output folder.
  const std::string slip = zip_bytes(src, {{"wefton/a", "a"}, {"../x", "evil"}});

  // error is a part of the expected message, not the whole text.
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> signature;
    const char* error;  // nullptr: succeeds
  };
  std::string tampered = good;
  // Flips one bit in the middle and keeps the length, so the bytes no longer match the signature
  // made over the good package.
  tampered[tampered.size() / 2] ^= 1;
  const Case cases[] = {
      {"good", good, core::sign_bytes(good, key), nullptr},
      {"tampered", tampered, core::sign_bytes(good, key), "签名"},
      {"unsigned", good, std::nullopt, "签名"},
      {"zip slip", slip, core::sign_bytes(slip, key), "../x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.set_file("/c.zip", c.bytes);
    if (c.signature) {
      server.set_file("/c.zip.sig", *c.signature);
    } else {
      // Replaces the signature that the case before left on the shared server. That one was made
      // for the good bytes this case sends too, so with it the package would verify.
      server.set_file("/c.zip.sig", "");
    }
    // A new parent for each case: a refused package must leave neither the output folder nor
    // anything beside it.
    test::TempDir out_parent;
    const fs::path out = out_parent / "out";
    const auto r = cli("update-fetch " + test::shell_quote(out.string()));
    const auto j = Json::parse(r.out);
    if (!c.error) {
      ASSERT_EQ(r.code, 0) << r.out;
      EXPECT_EQ(j["entries"], Json::array({"wefton/", "wefton/TrameloPro.exe"}));
      EXPECT_EQ(test::read_text(out / "wefton" / "TrameloPro.exe"), "MZ");
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(j["error"].get<std::string>().find(c.error), std::string::npos) << r.out;
      EXPECT_FALSE(fs::exists(out));
      EXPECT_TRUE(fs::is_empty(out_parent.path()));
    }
    // Neither the package nor its ".part" stays in the temporary folder.
    EXPECT_TRUE(fs::is_empty(cli.tmp())) << fs::directory_iterator(cli.tmp())->path();
  }
}
