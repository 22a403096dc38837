// Yarn ratio reading: the table cells as the CAD writes them, and the
// standalone reading over the simulated CAD in virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/compile/yarn_ratio.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/sim/cad/install.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace tramelo::core {
namespace {

// Cells are cleaned before they become numbers: 号, the percent sign, spaces and thousands commas
// drop out, and a fraction in the coil cell is cut off, so "99.9" gives 99.
TEST(YarnTable, CellsAsTheCadShowsThem) {
  struct Row {
    std::vector<std::string> cells;
    int nozzle;
    double percent;
    long long coils;
  };
  const std::vector<Row> rows = {
      {{"1号", "4.82%", "22,435"}, 1, 4.82, 22435},
      {{"10号", "12.5 %", "1,234,567"}, 10, 12.5, 1234567},
      {{"废纱", "0.5%", "99.9"}, 0, 0.5, 99},  // no digit: nozzle 0, the item stays
      {{"3"}, 3, 0.0, 0},                     // missing cells give 0
      {{"4", "", ""}, 4, 0.0, 0},
  };
  std::vector<std::vector<std::string>> table;
  for (const auto& r : rows) table.push_back(r.cells);
  // Seven rows go in and five must come out. A row of blank cells counts as empty even when a cell
  // holds a space, while {"4", "", ""} stays because one cell has text.
  table.insert(table.begin() + 2, {"", " ", ""});  // empty rows are skipped
  table.push_back({});
  const auto items = parse_yarn_table(table);
  // Stops the test on a wrong count, since the loop below indexes both lists together.
  ASSERT_EQ(items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(items[i].nozzle, rows[i].nozzle) << i;
    EXPECT_DOUBLE_EQ(items[i].percent, rows[i].percent) << i;
    EXPECT_EQ(items[i].coils, rows[i].coils) << i;
  }
  EXPECT_EQ(with_thousands(22435), "22,435");
  EXPECT_EQ(with_thousands(999), "999");
  EXPECT_EQ(with_thousands(1000000), "1,000,000");
}

// The simulated CAD is installed before the test body runs. googletest builds a new fixture for
// each test, so status starts empty, but it keeps growing across several reads within one test.
class YarnReading : public ::testing::Test {
 protected:
  void SetUp() override { platform::sim::cad::install_cad(env.platform()); }

  // Writes the same a.pds on each call and ties the scenario to that path, so a test can call it
  // again to go on with another behaviour of the CAD.
  std::string pattern(const std::string& scenario = "ok") {
    const std::string path = test::write_pds(env.root() / "p" / "a.pds", test::typical_pattern());
    EXPECT_TRUE(env.platform().cad().set_scenario(path, scenario));
    return path;
  }
  YarnRatioOutcome read(const std::string& path, bool always_compile, bool never_compile) {
    return get_yarn_ratio(path, [this](const std::string& s) { status.push_back(s); },
                          always_compile, 300, never_compile);
  }

  test::SimEnv env;
  std::vector<std::string> status;
};

TEST_F(YarnReading, StartsCompilesSimulatesAndReads) {
  const std::string path = pattern();
  const auto out = read(path, true, false);
  ASSERT_TRUE(out.ratio) << out.error;
  EXPECT_FALSE(out.ratio->items.empty());
  long long sum = 0;
  for (const auto& i : out.ratio->items) sum += i.coils;
  EXPECT_EQ(out.ratio->total_coils, sum);
  EXPECT_EQ(env.platform().cad().compiles().size(), 1u);
  // Guards the fixed indexes below: fewer than three messages would make them read past the end.
  ASSERT_GE(status.size(), 5u);
  EXPECT_EQ(status[0], "启动恒强…");
  EXPECT_EQ(status[1], "编译中…");
  EXPECT_EQ(status[2], "编译完成");
  EXPECT_EQ(status.back(), "纱线配比提取成功：" + std::to_string(out.ratio->items.size()) +
                               " 个沙嘴，共 " + with_thousands(sum) + " 线圈");
}

TEST_F(YarnReading, ReusesTheCadThatShowsThePatternWithoutCompiling) {
  const std::string path = pattern();
  auto& p = env.platform();
  // The user's CAD already has the pattern open; its ".HCD" is older.
  test::write_text(env.root() / "p" / "a.HCD", "old");
  // Makes the compile product two days older than the pattern just written, so the file alone
  // can't explain why no compile takes place.
  std::filesystem::last_write_time(env.root() / "p" / "a.HCD",
                                   std::filesystem::file_time_type::clock::now() -
                                       std::chrono::hours(48));
  p.create_process("C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe", {path}, platform::SW_SHOWNORMAL);
  // Virtual time has to pass so that the CAD has loaded the pattern before the reading looks for
  // it.
  p.clock().sleep(20);
  // Counted before the reading, so the check below sees only what the reading itself adds.
  const int kills = p.taskkill_runs();

  const auto out = read(path, false, false);
  ASSERT_TRUE(out.ratio) << out.error;
  EXPECT_EQ(status.front(), "恒强已加载目标文件，直接使用");
  EXPECT_EQ(p.taskkill_runs(), kills);
  EXPECT_TRUE(p.cad().compiles().empty());
}

TEST_F(YarnReading, SimulationButtonThatStaysDisabledIsPressedAnyway) {
  const auto out = read(pattern("sim-button-disabled"), true, false);
  EXPECT_TRUE(out.ratio) << out.error;
}

TEST_F(YarnReading, FailuresNameTheirReason) {
  const std::string missing = platform::path_u8(env.root() / "p" / "none.pds");
  EXPECT_EQ(read(missing, true, false).error, "PDS 文件不存在: " + missing);

  // never_compile with only a ".CNT": fails before the CAD is touched.
  const std::string path = pattern();
  // A ".CNT" without its ".PAT" is only half of the pair that could replace the ".HCD".
  test::write_text(env.root() / "p" / "a.CNT", "x");
  EXPECT_EQ(read(path, false, true).error,
            "未编译：缺少 HCD 或 CNT+PAT 编译产物，无法生成纱线配比");
  // These counts cover the whole test, so they're checked before the reads below start the CAD.
  EXPECT_EQ(env.platform().taskkill_runs(), 0);
  EXPECT_EQ(env.platform().cad().starts(), 0);

  EXPECT_EQ(read(pattern("no-start"), true, false).error,
            "恒强启动失败（90 秒内未加载 PDS 文档）");
  EXPECT_EQ(read(pattern("no-result"), true, false).error,
            "编译超时：180 秒内未生成 HCD 文件");
}

}  // namespace
}  // namespace tramelo::core
