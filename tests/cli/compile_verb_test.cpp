// The compile and yarn verbs through the real executable: JSON lines as the
// run goes, then the result with the kill count, the topmost state and the
// yarn ratio map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/pds_fixtures.h"

using nlohmann::json;

namespace {

// Runs the verb and parses its JSON lines.
class CompileCli {
 public:
  std::filesystem::path dir() const { return cli_.dir(); }
  std::string pattern(const std::string& name) {
    return tramelo::test::write_pds(cli_.dir() / "p" / name, tramelo::test::typical_pattern());
  }
  struct Output {
    int code = -1;
    std::vector<json> lines;
  };
  Output operator()(const std::string& args) {
    const auto run = cli_(args);
    Output out;
    out.code = run.code;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.lines.push_back(json::parse(line));
    return out;
  }

 private:
  tramelo::test::CliRunner cli_;
};

TEST(CompileVerb, RunsTheBatchAgainstTheSimulatedCad) {
  CompileCli cli;
  const std::string a = cli.pattern("a.pds");
  const std::string b = cli.pattern("b.pds");
  const auto out = cli("compile --yarn --scenario-for 1=error-box '" + a + "' '" + b + "'");
  EXPECT_EQ(out.code, 0);
  ASSERT_FALSE(out.lines.empty());
  std::vector<std::string> rows0, rows1;
  for (const auto& l : out.lines)
    if (l.contains("row")) (l["row"] == 0 ? rows0 : rows1).push_back(l["status"]);
  EXPECT_EQ(rows0.back(), "已配比");
  EXPECT_EQ(rows1.back(), "编译错误");
  EXPECT_EQ(out.lines.front(), json({{"status_line", "正在后台自动编译（恒强可被遮挡，无需值守）..."}}));
  const json& last = out.lines.back();
  EXPECT_EQ(last["result"], 1);
  EXPECT_EQ(last["kills"], 2);
  EXPECT_EQ(last["topmost_after"], false);
  EXPECT_TRUE(last["yarn_ratio_map"][a].contains("items"));
  EXPECT_EQ(last["yarn_ratio_map"][b], json({{"error", "编译错误，未生成 HCD"}}));
}

// Debug traces go to standard error: every line of standard output is still
// JSON. The run's activity carries today's date, so the statistics of the
// last day count it.
TEST(CompileVerb, TracesStayOffStandardOutputAndActivityIsDatedToday) {
  CompileCli cli;
  const std::string a = cli.pattern("a.pds");
  ::setenv("TRAMELO_BG_DEBUG", "1", 1);
  const auto out = cli("compile '" + a + "'");
  ::unsetenv("TRAMELO_BG_DEBUG");
  EXPECT_EQ(out.code, 0);
  ASSERT_FALSE(out.lines.empty());
  EXPECT_EQ(out.lines.back()["result"], 1);
  const auto stats = cli("activity-stats --days 1");
  ASSERT_EQ(stats.lines.size(), 1u);
  EXPECT_EQ(stats.lines[0]["cards"]["total_pds"], 1) << stats.lines[0].dump();
}

TEST(CompileVerb, YarnAndUsage) {
  CompileCli cli;
  const std::string a = cli.pattern("a.pds");
  auto out = cli("yarn '" + a + "'");
  EXPECT_EQ(out.code, 0);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_GT(out.lines[0]["total_coils"].get<long long>(), 0);

  out = cli("yarn --never-compile '" + cli.pattern("c.pds") + "'");
  EXPECT_EQ(out.code, 1);
  EXPECT_EQ(out.lines.at(0)["error"], "未编译：缺少 HCD 或 CNT+PAT 编译产物，无法生成纱线配比");

  EXPECT_EQ(cli("compile --scenario nonsense '" + a + "'").code, 2);
  EXPECT_EQ(cli("compile --width wide '" + a + "'").code, 2);
}

}  // namespace

// A run killed after two of five files goes on with `compile --resume`: the
// three others are compiled, each file exactly once over both runs, and the
// result and readings are those of an uncut run. The journal is gone after.
TEST(CompileVerb, ResumeAfterAKillCompilesEachFileOnce) {
  CompileCli cli;
  std::vector<std::string> files;
  std::string args;
  for (const char* name : {"a.pds", "b.pds", "c.pds", "d.pds", "e.pds"}) {
    files.push_back(cli.pattern(name));
    args += " '" + files.back() + "'";
  }
  ::setenv("TRAMELO_TEST_KILL_AFTER_FILES", "2", 1);
  const auto cut = cli("compile --yarn" + args);
  ::unsetenv("TRAMELO_TEST_KILL_AFTER_FILES");
  EXPECT_NE(cut.code, 0);
  const auto journal = cli.dir() / "_internal" / "compile_journal.json";
  ASSERT_TRUE(std::filesystem::exists(journal));

  const auto resumed = cli("compile --resume");
  EXPECT_EQ(resumed.code, 0);
  std::set<int> rows;
  for (const auto& l : resumed.lines)
    if (l.contains("row")) rows.insert(l["row"].get<int>());
  EXPECT_EQ(rows, (std::set<int>{2, 3, 4}));
  const json& last = resumed.lines.back();
  EXPECT_EQ(last["result"], 5);
  for (const auto& f : files) EXPECT_TRUE(last["yarn_ratio_map"][f].contains("items")) << f;
  EXPECT_FALSE(std::filesystem::exists(journal));

  std::map<std::string, int> compiled;
  std::ifstream activity(cli.dir() / "_internal" / "compile_activity.jsonl");
  for (std::string line; std::getline(activity, line);)
    if (!line.empty()) ++compiled[json::parse(line)["pds_name"].get<std::string>()];
  EXPECT_EQ(compiled, (std::map<std::string, int>{{"a.pds", 1}, {"b.pds", 1}, {"c.pds", 1}, {"d.pds", 1},
                                                 {"e.pds", 1}}));
  EXPECT_EQ(cli("compile --resume").code, 1);  // nothing left to resume
}
