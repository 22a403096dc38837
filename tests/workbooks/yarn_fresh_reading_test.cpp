// The yarn ratio workbook without a map from a compile run: every file is
// read afresh through the simulated CAD's knitting simulation, as the
// workbench's "生成纱线配比" does, and the workbook is read back with openpyxl.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/workbooks/yarn_workbook.h"
#include "core/compile/yarn_ratio.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/sim/cad/install.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"
#include "workbooks/xlsx_dump.h"

namespace tramelo::core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(YarnWorkbookFreshReading, ReadsEachCompiledFileThroughTheCad) {
  test::SimEnv env;
  platform::sim::cad::install_cad(env.platform());
  install_yarn_ratio_reader();
  const fs::path folder = env.root() / "款式Y";
  std::map<std::string, YarnRatio> expected;
  for (const char* name : {"a.pds", "b.pds"}) {
    const std::string path = test::write_pds(folder / name, test::typical_pattern());
    test::write_text(folder / (std::string(name, 1) + ".HCD"), "compiled");
    // The simulated CAD's tables depend only on the pattern: read them once.
    const auto direct = get_yarn_ratio(path, {}, false, 300, true);
    ASSERT_TRUE(direct.ratio) << direct.error;
    expected[name] = *direct.ratio;
  }
  test::write_pds(folder / "c.pds", test::typical_pattern());  // never compiled

  std::vector<std::string> status;
  const auto result = gen_yarn_ratio_xlsx_for_folder(
      platform::path_u8(folder), [&](const std::string& s) { status.push_back(s); }, std::nullopt,
      300, std::nullopt, {1, 8}, true);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.info.success, 2);
  EXPECT_EQ(result.info.failed, 1);
  ASSERT_EQ(result.info.errors.size(), 1u);
  EXPECT_EQ(result.info.errors[0].second,
            "未编译：缺少 HCD 或 CNT+PAT 编译产物，无法生成纱线配比");
  // Only the compiled files started the CAD.
  EXPECT_EQ(env.platform().cad().compiles().size(), 0u);

  const json book = test::dump_xlsx(platform::u8path(result.path));
  const json& cells = book["by_sheet"]["纱线配比"]["cells"];
  ASSERT_TRUE(cells.is_object()) << book.dump();
  const auto value = [&](const std::string& ref) -> json {
    const auto it = cells.find(ref);
    return it == cells.end() ? json() : (*it)["value"];
  };
  // The total column is the last header, "合计线圈".
  std::string total_col;
  for (char col = 'D'; col <= 'Z' && total_col.empty(); ++col)
    if (value(std::string(1, col) + "4") == "合计线圈") total_col = std::string(1, col);
  ASSERT_FALSE(total_col.empty());
  std::map<std::string, long long> total_by_name;
  for (int row = 5; row <= 7; ++row) {
    const std::string name = value("B" + std::to_string(row));
    const json total = value(total_col + std::to_string(row));
    if (name == "c.pds") {
      EXPECT_EQ(total, "提取失败");
      continue;
    }
    total_by_name[name] = total.get<long long>();
  }
  long long grand = 0;
  for (const auto& [name, ratio] : expected) {
    EXPECT_EQ(total_by_name[name], ratio.total_coils) << name;
    grand += ratio.total_coils;
  }
  EXPECT_EQ(result.info.total_coils, grand);
}

}  // namespace
}  // namespace tramelo::core
