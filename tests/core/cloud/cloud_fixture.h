// A signed-in client against its own reference server, a sync folder, and
// helpers that read both sides whole so a test can compare them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/cloud/sync_engine.h"
#include "support/refserver.h"
#include "support/sim_env.h"

namespace tramelo::test {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;  // name -> bytes ("" for a folder marker)

class CloudSyncTest : public ::testing::Test {
 protected:
  CloudSyncTest() {
    ::setenv("TRAMELO_SERVER_URL", server.url().c_str(), 1);
    cloud.login(DEMO_USER, DEMO_PASSWORD);
    fs::create_directories(folder());
  }
  ~CloudSyncTest() override { ::unsetenv("TRAMELO_SERVER_URL"); }

  fs::path folder() const { return env.root() / "sync"; }

  void put_files(const fs::path& dir, const Tree& files) {
    for (const auto& [name, bytes] : files) {
      if (!name.empty() && name.back() == '/') fs::create_directories(dir / name);
      else write_text(dir / name, bytes);
    }
  }

  // Runs one sync of folder(), keeping its log lines; prints them on failure.
  core::SyncSummary sync(const std::string& mode = "local", bool confirm = false,
                         const std::function<bool()>& cancelled = {}) {
    log.clear();
    core::Progress progress;
    progress.is_cancelled = cancelled;
    auto s = core::cloud_sync_folder(
        cloud, folder().string(), mode, progress,
        [&](const std::string& sym, const std::string& name, const std::string& detail) {
          log.push_back(sym + " " + name + " " + detail);
        },
        confirm);
    std::string all;
    for (const auto& l : log) all += l + "\n";
    SCOPED_TRACE(all);
    return s;
  }

  std::string log_text() const {
    std::string all;
    for (const auto& l : log) all += l + "\n";
    return all;
  }

  // The local folder as names: files with bytes, empty folders as markers.
  static Tree local_tree(const fs::path& dir) {
    Tree t;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
      const auto rel = fs::relative(it->path(), dir).generic_string();
      if (it->is_directory()) {
        if (fs::is_empty(it->path())) t[rel + "/"] = "";
      } else {
        t[rel] = read_text(it->path());
      }
    }
    return t;
  }

  // The cloud side, every file downloaded and read back.
  Tree cloud_tree() {
    Tree t;
    TempDir scratch;
    for (const auto& f : core::cloud_list_files(cloud)) {
      if (f.name.back() == '/') {
        t[f.name] = "";
        continue;
      }
      const auto path = core::cloud_download_file(cloud, f.id, f.name, scratch.str());
      t[f.name] = read_text(path);
      EXPECT_EQ(static_cast<std::int64_t>(t[f.name].size()), f.size) << f.name;
    }
    return t;
  }

  SimEnv env;
  RefServer server;
  core::CloudClient cloud;
  std::vector<std::string> log;
};

}  // namespace tramelo::test
