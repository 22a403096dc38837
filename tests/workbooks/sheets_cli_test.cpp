// The sheet verbs of tramelo-cli, run as a script would run them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/pds_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A copy of tramelo-cli in a temporary application folder (no template
// installed there, so sheets are built from nothing).
struct CliRun {
  tramelo::test::TempDir dir;
  fs::path exe = dir / "tramelo-cli";
  // The CLI is copied rather than run in place, so whatever lies beside it in TRAMELO_BIN_DIR is
  // not next to the copy. The current folder serves when the variable is unset.
  CliRun() {
    const char* bin = std::getenv("TRAMELO_BIN_DIR");
    fs::copy_file(fs::path(bin ? bin : ".") / "tramelo-cli", exe);
    // A HOME of its own keeps settings apart between tests, yet lets them carry over between calls
    // on one CliRun, as the title set near the end of the second test does.
    fs::create_directories(dir / "home");
  }
  std::pair<int, json> operator()(const std::string& args) {
    // The paths are quoted here but args is pasted in raw, so callers quote their own arguments
    // for the shell. Standard error is dropped.
    const std::string cmd = "HOME='" + (dir / "home").string() + "' '" + exe.string() + "' " + args + " 2>/dev/null";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    const int status = pclose(p);
    // A run ended by a signal gives -1. Output that is not JSON gives a discarded value instead of
    // an exception.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, json::parse(out, nullptr, false)};
  }
};

}  // namespace

TEST(SheetsCli, PartCodesPiecesAndSettings) {
  CliRun cli;
  // No rules configured yet: the default rules count, sleeves "X" make 2.
  EXPECT_EQ(cli("piece-count AB1234-X.pds"), std::make_pair(0, json(2)));
  EXPECT_EQ(cli("piece-count AB1234-X.pds --rules '[[\"x\",\"2\"]]'"), std::make_pair(0, json(2)));
  EXPECT_EQ(cli("part-code 'AB1234 QZS.pds' --rules '[[\"QZ\",\"1\"],[\"X\",\"2\"]]'"),
            std::make_pair(0, json("QZ")));
  // Rules given as an object instead of a list of pairs are a usage error, exit code 2.
  EXPECT_EQ(cli("part-code --rules '{}' x").first, 2);
  const auto [code, settings] = cli("settings get");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(settings["title"], "Wefton上机表");
  EXPECT_EQ(settings["layout"][0][1], json({"废纱四平", "1"}));
  EXPECT_EQ(settings["piece_rules"][0], json({"X", "2"}));
}

TEST(SheetsCli, SheetsAndYarnSheetsPerTargetFolder) {
  CliRun cli;
  const fs::path root = cli.dir / "root";
  const std::string a = tramelo::test::write_pds(root / "S1" / "a-X.pds", tramelo::test::typical_pattern());
  tramelo::test::write_pds(root / "S2" / "b.pds", tramelo::test::typical_pattern());
  tramelo::test::write_text(root / "S3" / "junk.pds", "junk");

  // A folder that fails does not fail the run: the exit code stays 0 and S3 carries its own "ok":
  // false.
  auto [code, out] = cli("sheet '" + root.string() + "'");
  ASSERT_EQ(code, 0);
  ASSERT_EQ(out["targets"].size(), 3u);
  for (const auto& t : out["targets"]) {
    const bool junk = fs::path(t["folder"].get<std::string>()).filename() == "S3";
    EXPECT_EQ(t["ok"], !junk);
    if (!junk) {
      EXPECT_TRUE(fs::exists(t["path"].get<std::string>()));
    }
  }
  EXPECT_TRUE(fs::exists(root / "S1" / "S1恒强上机表.xlsx"));

  // The map is keyed by absolute file path and holds a-X.pds alone, so S2 and S3 must fail below.
  // Its 50 coils times 2 pieces give the 100 expected for S1.
  const json map = {{fs::absolute(a).string(), {{"items", {{{"nozzle", 1}, {"percent", 10.0}, {"coils", 5}},
                                                            {{"nozzle", 3}, {"percent", 90.0}, {"coils", 45}}}},
                                                {"total_coils", 50}, {"time_table", json::array()}}}};
  tramelo::test::write_text(cli.dir / "map.json", map.dump());
  // The "x" in the exclude list is no number, and the run must still succeed.
  std::tie(code, out) = cli("yarn-sheet '" + root.string() + "' --map '" + (cli.dir / "map.json").string() +
                            "' --exclude 1,x,8");
  ASSERT_EQ(code, 0);
  for (const auto& t : out["targets"]) {
    const std::string name = fs::path(t["folder"].get<std::string>()).filename();
    EXPECT_EQ(t["ok"], name == "S1") << name;
    // No piece rules configured: the default rules count the sleeve as 2 pieces.
    if (name == "S1") {
      EXPECT_EQ(t["total_coils"], 100);
    }
    if (name == "S2") {
      EXPECT_EQ(t["errors"][0], json({"b.pds", "编译时未采集到该文件的配比数据"}));
    }
  }
  EXPECT_TRUE(fs::exists(root / "S1" / "S1纱线配比表.xlsx"));

  // A title that cannot name a sheet ends the run.
  cli("config set title '\"a/b\"'");
  std::tie(code, out) = cli("sheet '" + root.string() + "'");
  EXPECT_EQ(code, 1);
  // rfind from position 0 tests for a prefix, leaving the detail after it open.
  EXPECT_EQ(out["error"].get<std::string>().rfind("生成表格失败: ", 0), 0u);
}
