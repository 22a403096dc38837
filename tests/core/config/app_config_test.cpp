/*
 * Checks how the configuration is loaded, changed and saved, and how the diagnostic log writes its
 * lines, on real files inside a simulated environment. The file tests build a SimEnv first,
 * because the configuration and log paths are resolved against it. They typically put raw text on
 * disk, go through load_config, update_config or save_config, and then compare the returned values
 * and the bytes left in the folder. Rename and read failures are injected through hooks, which are
 * set back to nullptr before the results are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "core/config/stage_table.h"
#include "platform/text.h"
#include "support/sim_env.h"

using namespace tramelo;
using core::AppConfig;
namespace fs = std::filesystem;

namespace {
// Asks for the path on each call, so it follows the SimEnv that is alive at that moment.
fs::path config_file() { return platform::u8path(core::get_config_path()); }
}  // namespace

TEST(AppConfig, PathsFollowTheApplicationFolder) {
  test::SimEnv env;
  EXPECT_EQ(core::get_app_dir(), platform::path_u8(env.app_dir()));
  EXPECT_EQ(config_file(), env.app_dir() / "_internal" / "config.json");
}

// What load_config yields for each kind of file on disk.
TEST(AppConfig, LoadTable) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    bool fallback;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, true},
      {"invalid json", "{\"title\": ", true},
      {"json array", "[1, 2]", true},
      {"json string", "\"x\"", true},
      {"empty file", "", true},
      {"byte-order mark accepted", "\xEF\xBB\xBF{\"a\": 1}", false},
      {"valid object, no merging", "{\"a\": 1}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment per case keeps one case's file from being seen by the next; "missing file"
    // depends on this.
    test::SimEnv env;
    if (c.content) test::write_text(config_file(), *c.content);
    const auto cfg = core::load_config();
    if (c.fallback) {
      // The iterator below steps through three keys, so a wrong count must stop the test here.
      // Their order is checked as well.
      ASSERT_EQ(cfg.size(), 3u);
      auto it = cfg.begin();
      EXPECT_EQ(it.key(), "title");
      EXPECT_EQ((++it).key(), "stages");
      EXPECT_EQ((++it).key(), "stage_values");
      EXPECT_EQ(cfg["title"], "Wefton上机表");
      EXPECT_EQ(cfg["stages"].size(), 35u);
      EXPECT_EQ(cfg["stages"][0], "乌眼四平");
      EXPECT_EQ(cfg["stage_values"]["拆线"], "16");
      EXPECT_FALSE(cfg.contains("wechat"));
      EXPECT_FALSE(cfg.contains("piece_rules"));
    } else {
      EXPECT_EQ(cfg, AppConfig::parse("{\"a\": 1}"));
    }
  }
}

TEST(AppConfig, SaveKeepsOrderUnknownKeysAndChineseText) {
  test::SimEnv env;
  ASSERT_FALSE(fs::exists(env.app_dir() / "_internal"));
  // Neither "zeta" before "title" nor "b" before "a" is alphabetical, so a save that sorted its
  // keys would show.
  test::write_text(env.app_dir() / "_internal" / "config.json",
                   R"({"zeta": 1, "title": "旧", "user_key": {"b": 2, "a": 1}})");
  core::update_config([](AppConfig& c) {
    c["title"] = "毛衫上机表";
    c["hq_exe_path"] = "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe";
  });
  const auto text = test::read_text(config_file());
  // Compares whole bytes: a replaced value keeps its place, a new key goes last, Chinese text
  // isn't escaped, and the file ends in a newline. A backslash is doubled once by JSON and once
  // more by the C++ literal.
  EXPECT_EQ(text,
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"title\": \"毛衫上机表\",\n"
            "  \"user_key\": {\n"
            "    \"b\": 2,\n"
            "    \"a\": 1\n"
            "  },\n"
            "  \"hq_exe_path\": \"C:\\\\HENGQIANG\\\\HQPDS16(x64)\\\\HxPDS.exe\"\n"
            "}\n");
}

TEST(AppConfig, FirstSaveCreatesInternalFolder) {
  test::SimEnv env;
  core::save_config(AppConfig{{"k", "v"}});
  EXPECT_TRUE(fs::is_regular_file(config_file()));
  EXPECT_EQ(core::load_config()["k"], "v");
}

TEST(AppConfig, UnreadableFileIsKeptAsBadCopyBeforeSave) {
  test::SimEnv env;
  test::write_text(config_file(), "{broken");
  // The text can't be parsed, so the change is applied to the fallback's three keys, which gives
  // the four counted below.
  core::update_config([](AppConfig& c) { c["wechat"] = "x"; });
  EXPECT_EQ(test::read_text(env.app_dir() / "_internal" / "config.json.bad"), "{broken");
  const auto cfg = core::load_config();
  EXPECT_EQ(cfg.size(), 4u);  // fallback keys plus the writer's
  EXPECT_EQ(cfg["wechat"], "x");
  EXPECT_NE(test::read_text(platform::u8path(core::_log_path())).find("config.json.bad"),
            std::string::npos);
}

TEST(AppConfig, FailedRenameLeavesOldFileIntactAndLogs) {
  test::SimEnv env;
  core::save_config(AppConfig{{"keep", "me"}});
  const auto before = test::read_text(config_file());
  // Stands in for the final move onto config.json. Its text must reach both the returned result
  // and the log.
  core::detail::set_rename_hook([](const std::string&, const std::string&, std::string& err) {
    err = "disk full";
    return false;
  });
  const core::ConfigResult saved = core::update_config([](AppConfig& c) { c["keep"] = "lost"; });
  core::detail::set_rename_hook(nullptr);
  EXPECT_FALSE(saved);
  EXPECT_EQ(saved.error, "disk full");
  EXPECT_EQ(test::read_text(config_file()), before);
  // no temporary file is left behind (the lock file stays, empty)
  for (auto& e : fs::directory_iterator(env.app_dir() / "_internal"))
    EXPECT_TRUE(e.path().filename() == "config.json" || e.path().filename() == "config.json.lock")
        << e.path();
  const auto log = test::read_text(platform::u8path(core::_log_path()));
  EXPECT_NE(log.find("save_config FAILED path=" + core::get_config_path() + " err=disk full"),
            std::string::npos);
}

TEST(AppConfig, ConcurrentWritersLoseNoKey) {
  test::SimEnv env;
  constexpr int THREADS = 8, WRITES = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      // The threads share one file but write different keys. Reading, changing and writing must be
      // one step under a lock; otherwise a thread would save a copy that lacks another's newest
      // key. The last value of each writer is 199.
      for (int i = 0; i < WRITES; ++i)
        core::update_config([&](AppConfig& c) { c["writer" + std::to_string(t)] = i; });
    });
  }
  for (auto& th : threads) th.join();
  const auto cfg = core::load_config();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(cfg["writer" + std::to_string(t)], WRITES - 1);
}

// A file that exists but cannot be read (held by a scanner, no rights) is
// not a broken file: it is tried again for a moment and never written over.
TEST(AppConfig, UnreadableFileIsRetriedAndNeverWrittenOver) {
  test::SimEnv env;
  core::save_config(AppConfig{{"title", "mine"}, {"wechat", "me"}});
  const auto before = test::read_text(config_file());

  // The first two reads fail and the third goes through, so the update succeeds only if it tries
  // again. "mine" surviving below shows that it didn't start from the fallback.
  int failures_left = 2;  // held for a moment, then free
  core::detail::set_config_read_hook([&](std::string& error) {
    if (failures_left == 0) return true;
    --failures_left;
    error = "sharing violation";
    return false;
  });
  EXPECT_TRUE(core::update_config([](AppConfig& c) { c["server_url"] = "http://x"; }));
  auto cfg = core::load_config();
  EXPECT_EQ(cfg["title"], "mine");
  EXPECT_EQ(cfg["server_url"], "http://x");

  // Puts the first content back, so the final comparison judges only the permanent failure.
  test::write_text(config_file(), before);
  core::detail::set_config_read_hook([](std::string& error) {
    error = "sharing violation";
    return false;
  });
  // Stays false only if the callback isn't run. Changing the fallback and saving it would wipe out
  // the user's settings.
  bool changed = false;
  const auto result = core::update_config([&](AppConfig&) { changed = true; });
  // Even a save that brings its full content is refused while the file on disk can't be read.
  const auto direct = core::save_config(AppConfig{{"title", "overwrite"}});
  const auto loaded = core::load_config();  // readers get the fallback meanwhile
  core::detail::set_config_read_hook(nullptr);

  EXPECT_FALSE(result);
  EXPECT_NE(result.error.find("sharing violation"), std::string::npos) << result.error;
  EXPECT_FALSE(changed);
  EXPECT_FALSE(direct);
  EXPECT_EQ(loaded, core::fallback_config());
  EXPECT_EQ(test::read_text(config_file()), before);
  // No copy is made either, because an unread file isn't known to be broken.
  EXPECT_FALSE(fs::exists(env.app_dir() / "_internal" / "config.json.bad"));
}

// Each broken file is kept; an earlier copy is never overwritten.
TEST(AppConfig, SecondCorruptionKeepsBothCopies) {
  test::SimEnv env;
  test::write_text(config_file(), "{first broken");
  EXPECT_TRUE(core::update_config([](AppConfig& c) { c["a"] = 1; }));
  test::write_text(config_file(), "[second broken");
  EXPECT_TRUE(core::update_config([](AppConfig& c) { c["b"] = 2; }));
  test::write_text(config_file(), "third broken");
  EXPECT_TRUE(core::update_config([](AppConfig& c) { c["c"] = 3; }));

  const fs::path internal = env.app_dir() / "_internal";
  EXPECT_EQ(test::read_text(internal / "config.json.bad"), "{first broken");
  std::vector<std::string> stamped;
  for (auto& e : fs::directory_iterator(internal)) {
    const std::string name = e.path().filename().string();
    // The trailing dash leaves out the plain "config.json.bad", so only the later, time-stamped
    // copies are collected. The optional number in the pattern below leaves room for copies made
    // within the same second.
    if (name.rfind("config.json.bad-", 0) != 0) continue;
    stamped.push_back(test::read_text(e.path()));
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(config\.json\.bad-\d{8}-\d{6}(-\d+)?)")))
          << name;
  }
  // A directory listing has no fixed order. Sorted by bytes, "[" comes before "t".
  std::sort(stamped.begin(), stamped.end());
  EXPECT_EQ(stamped, (std::vector<std::string>{"[second broken", "third broken"}));
  EXPECT_EQ(core::load_config()["c"], 3);
}

// Nesting beyond a sane depth counts as unreadable instead of exhausting the
// stack; brackets inside strings do not count.
TEST(AppConfig, DeepNestingCountsAsUnreadable) {
  struct Case {
    std::string text;
    bool exceeds;
  };
  // The limit itself is still allowed. The outer brace counts as one level, so max - 1 brackets
  // inside it reach exactly max, and max brackets reach max + 1. In the last case the escaped
  // quote doesn't end the string, so the braces after it don't count and the depth is 1.
  const int max = core::MAX_CONFIG_DEPTH;
  const Case cases[] = {
      {std::string(100000, '[') + std::string(100000, ']'), true},
      {"{\"a\":" + std::string(max - 1, '[') + std::string(max - 1, ']') + "}", false},
      {"{\"a\":" + std::string(max, '[') + std::string(max, ']') + "}", true},
      {"{\"a\": \"" + std::string(1000, '[') + "\\\"{{{\"}", false},
  };
  for (const auto& c : cases) {
    // Cut short because the first text is 200,000 characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(core::detail::nesting_exceeds(c.text, max), c.exceeds);
  }

  test::SimEnv env;
  test::write_text(config_file(), cases[0].text);
  EXPECT_EQ(core::load_config(), core::fallback_config());
  EXPECT_TRUE(core::update_config([](AppConfig& c) { c["k"] = 1; }));
  EXPECT_EQ(core::load_config()["k"], 1);
  EXPECT_EQ(test::read_text(env.app_dir() / "_internal" / "config.json.bad").size(), 200000u);
}

TEST(DiagnosticLog, LineFormatAndNoInterleaving) {
  test::SimEnv env;
  EXPECT_EQ(platform::u8path(core::_log_path()), env.home_dir() / "Desktop" / "Tramelo_启动日志.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) core::_slog("thread " + std::to_string(t) + " 行 " + std::string(200, 'x'));
    });
  for (auto& th : threads) th.join();
  core::_slog("two\nlines");
  const auto text = test::read_text(platform::u8path(core::_log_path()));
  // Must match a whole line, so text mixed in from another thread fails it. The 200 repeated
  // letters make the lines long enough for a split write to show.
  const std::regex line(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\]\[Qt\] thread \d 行 x{200})");
  std::size_t start = 0, count = 0;
  while (true) {
    // Only text ended by a newline is counted, so the total of 400, from 4 threads with 100 lines
    // each, also shows that no entry lost its line end.
    const auto end = text.find('\n', start);
    if (end == std::string::npos) break;
    const auto l = text.substr(start, end - start);
    if (l.find("thread") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(l, line)) << l;
      ++count;
    }
    start = end + 1;
  }
  EXPECT_EQ(count, 400u);
  // A line break inside a message is written as it is, and the second part gets no prefix of its
  // own.
  EXPECT_NE(text.find("[Qt] two\nlines\n"), std::string::npos);
}

TEST(DiagnosticLog, HomeFolderWithoutDesktop) {
  // Without a Desktop folder the log goes straight into the home folder.
  test::SimEnv env(true, /*with_desktop_folder=*/false);
  EXPECT_EQ(platform::u8path(core::_log_path()), env.home_dir() / "Tramelo_启动日志.log");
  core::_slog("hello");
  EXPECT_TRUE(fs::exists(env.home_dir() / "Tramelo_启动日志.log"));
}
