/*
 * Checks the yarn ratio workbook at two levels: first the sums in memory, then the saved file read
 * back cell by cell. The helpers build ratios and failed rows by hand, so no CAD run is needed;
 * yarn_row_of multiplies coils by pieces, and yarn_totals or new_yarn_workbook combines the rows.
 * Expected cell addresses follow from the data: file rows start at row 5, sums and shares come
 * right after them, and the total column follows the highest nozzle.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/config/fs_util.h"
#include "core/workbooks/workbook_io.h"
#include "core/workbooks/yarn_workbook.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"
#include "workbooks/xlsx_dump.h"

using namespace tramelo;
using core::YarnRatio;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Builds a ratio from (nozzle, coils) pairs, with every percentage left at 0.0. The total adds up
// all pairs, repeated nozzles and nozzle 0 included, so it can differ from what a row counts.
YarnRatio ratio(std::vector<std::pair<int, long long>> coils) {
  YarnRatio r;
  for (auto [n, c] : coils) {
    r.items.push_back({n, 0.0, c});
    r.total_coils += c;
  }
  return r;
}

// A row with an error and no coils. Its one piece must not show up in the totals of successful
// pieces.
core::YarnFileRow failed(const std::string& name, const std::string& why) {
  core::YarnFileRow row;
  row.name = name;
  row.pieces = 1;
  row.error = why;
  return row;
}

// Looks up a cell by its reference. The result refers into the sheet, which must outlive it, or to
// the static empty cell; being static, that one stays valid after the return. A missing cell thus
// compares as null instead of throwing.
const json& cell(const json& sheet, const std::string& ref) {
  static const json empty = {{"value", nullptr}, {"type", "empty"}};
  auto it = sheet["cells"].find(ref);
  return it == sheet["cells"].end() ? empty : *it;
}

}  // namespace

TEST(YarnTotals, RowsSumsAndShares) {
  // A sleeve (2 pieces) with 1 000 coils on nozzle 3 contributes 2 000; a
  // later item of the same nozzle replaces the earlier; nozzle 0 is skipped.
  const auto sleeve = core::yarn_row_of("A-X.pds", 2, ratio({{3, 999}, {3, 1000}, {0, 50}, {1, 10}}));
  // The row total comes from the kept items: 10 × 2 + 1000 × 2 = 2020. The ratio's own total of
  // 2059 also holds the replaced 999 and the 50 of nozzle 0, so it cannot be used.
  EXPECT_EQ(sleeve.weighted, (std::map<int, long long>{{1, 20}, {3, 2000}}));
  EXPECT_EQ(sleeve.total, 2020);

  const auto wide = core::yarn_row_of("B.pds", 1, ratio({{10, 5}, {8, 7}}));
  // The exclude list has a repeated 8 and a 12 beyond the highest nozzle in use, 10. Both are
  // dropped, which leaves {1, 8}.
  const auto t = core::yarn_totals({sleeve, wide, failed("C.pds", "x")}, {1, 8, 12, 8});
  EXPECT_EQ(t.nozzles, 10);
  // Index 0 is nozzle 1, and unused nozzles hold 0 so that positions stay aligned.
  EXPECT_EQ(t.sums, (std::vector<long long>{20, 0, 2000, 0, 0, 0, 0, 7, 0, 5}));
  EXPECT_EQ(t.grand_total, 2032);
  EXPECT_EQ(t.excluded, (std::vector<int>{1, 8}));
  // 2032 less 20 for nozzle 1 and 7 for nozzle 8.
  EXPECT_EQ(t.effective_total, 2005);
  EXPECT_EQ(t.successful_files, 2);
  EXPECT_EQ(t.successful_pieces, 3);
  EXPECT_EQ(core::with_thousands(1234567), "1,234,567");
  EXPECT_EQ(core::with_thousands(999), "999");
}

// Three files fill rows 5 to 7, which puts the sums in row 8, the shares in row 9, the note in row
// 11 and the error in row 12. The failed file sits in the middle to show that it keeps its row and
// number.
TEST(YarnWorkbook, LayoutAsTheFloorReadsIt) {
  test::SimEnv env;
  test::TempDir dir;
  core::YarnWorkbook book;
  book.title = "Wefton上机表";
  book.wechat = "kf-01";
  book.folder_name = "AB1234";
  book.generated_at = "2026-09-23 08:30";
  book.rows = {core::yarn_row_of("AB1234-X.pds", 2, ratio({{1, 100}, {3, 1000}, {8, 50}})),
               failed("AB1234-H.pds", "编译时未采集到该文件的配比数据"),
               core::yarn_row_of("AB1234-L.pds", 1, ratio({{2, 500}, {10, 1234}}))};
  book.exclude = {1, 8};
  const fs::path out = dir / "AB1234纱线配比表.xlsx";
  std::string error;
  ASSERT_TRUE(core::save_workbook(out.string(), core::new_yarn_workbook(book), error)) << error;
  const json d = test::dump_xlsx(out);
  ASSERT_EQ(d["sheets"], json({"纱线配比"}));
  const json& s = d["by_sheet"]["纱线配比"];

  // 10 nozzles: columns D..M, the total in N.
  EXPECT_EQ(s["merged"], json({"A11:N11", "A12:N12", "A1:N1", "A2:B2", "A8:B8", "A9:C9", "C2:J2"}));
  // Freezing at C5 keeps rows 1 to 4 and columns A and B in view while scrolling.
  EXPECT_EQ(s["freeze"], "C5");
  EXPECT_EQ(s["widths"], json({{"A", 6}, {"B", 32}, {"C", 6}, {"D", 12}, {"E", 12}, {"F", 12}, {"G", 12},
                               {"H", 12}, {"I", 12}, {"J", 12}, {"K", 12}, {"L", 12}, {"M", 12}, {"N", 14}}));
  EXPECT_EQ(s["heights"]["1"], 26);
  EXPECT_EQ(s["heights"]["4"], 22);

  const json& title = cell(s, "A1");
  EXPECT_EQ(title["value"], "Wefton上机表");
  EXPECT_TRUE(title["bold"]);
  EXPECT_EQ(title["size"], 14);
  EXPECT_EQ(title["colour"], "1B4B8F");
  EXPECT_EQ(title["h"], "center");
  EXPECT_EQ(cell(s, "A2")["value"], "花型文件夹：AB1234");
  EXPECT_EQ(cell(s, "A2")["h"], "left");
  EXPECT_EQ(cell(s, "C2")["value"], "纱线配比表（线圈数已乘片数）");
  EXPECT_EQ(cell(s, "K2")["value"], "生成时间：2026-09-23 08:30");
  EXPECT_EQ(cell(s, "K2")["h"], "right");
  EXPECT_EQ(cell(s, "N2")["value"], "微信 kf-01");

  const json& head = cell(s, "D4");
  EXPECT_EQ(head["value"], "沙嘴1");
  EXPECT_TRUE(head["bold"]);
  EXPECT_EQ(head["colour"], "FFFFFF");
  EXPECT_EQ(head["fill"], "2D7FD3");
  EXPECT_EQ(head["size"], 11);
  EXPECT_EQ(head["border"], json({"thin", "thin", "thin", "thin"}));
  EXPECT_EQ(head["border_colour"], "B9C8D8");
  EXPECT_EQ(cell(s, "A4")["value"], "序号");
  EXPECT_EQ(cell(s, "M4")["value"], "沙嘴10");
  EXPECT_EQ(cell(s, "N4")["value"], "合计线圈");

  // File rows.
  EXPECT_EQ(cell(s, "A5")["value"], 1);
  EXPECT_EQ(cell(s, "B5")["value"], "AB1234-X.pds");
  EXPECT_EQ(cell(s, "C5")["value"], 2);
  EXPECT_EQ(cell(s, "F5")["value"], 2000);
  EXPECT_EQ(cell(s, "F5")["format"], "#,##0");
  // A nozzle the file does not use shows 0, while a failed file shows a dash in row 6: no coils
  // and no data must stay distinguishable.
  EXPECT_EQ(cell(s, "E5")["value"], 0);
  EXPECT_EQ(cell(s, "M5")["value"], 0);
  // (100 + 1000 + 50) × 2 pieces. Excluded nozzles still count here; they are left out of the
  // shares alone.
  EXPECT_EQ(cell(s, "N5")["value"], 2300);
  EXPECT_TRUE(cell(s, "N5")["bold"]);
  EXPECT_EQ(cell(s, "B6")["colour"], "C0392B");
  EXPECT_EQ(cell(s, "D6")["value"], "—");
  EXPECT_EQ(cell(s, "N6")["value"], "提取失败");
  EXPECT_EQ(cell(s, "N6")["colour"], "C0392B");
  EXPECT_FALSE(cell(s, "N6")["bold"]);
  EXPECT_EQ(cell(s, "M7")["value"], 1234);

  // Sums, shares over the effective total, note and error rows.
  EXPECT_EQ(cell(s, "A8")["value"], "合计");
  // 2 pieces plus 1; the failed row's piece is not counted.
  EXPECT_EQ(cell(s, "C8")["value"], 3);
  // 2300 + 500 + 1234, waste yarn included.
  EXPECT_EQ(cell(s, "N8")["value"], 4034);
  EXPECT_EQ(cell(s, "N8")["fill"], "EAF3FC");
  EXPECT_TRUE(cell(s, "N8")["bold"]);
  EXPECT_EQ(cell(s, "A9")["value"], "占比（去废纱）");
  EXPECT_EQ(cell(s, "D9")["value"], "废纱");
  EXPECT_TRUE(cell(s, "D9")["italic"]);
  EXPECT_EQ(cell(s, "D9")["colour"], "9AA5B1");
  EXPECT_EQ(cell(s, "K9")["value"], "废纱");
  // The divisor is 4034 less 200 on nozzle 1 and 100 on nozzle 8, both already multiplied by
  // pieces. Shares are stored as percentages rounded to two decimals.
  EXPECT_DOUBLE_EQ(cell(s, "E9")["value"].get<double>(), 13.39);  // 500 / 3734
  EXPECT_DOUBLE_EQ(cell(s, "F9")["value"].get<double>(), 53.56);  // 2000 / 3734
  EXPECT_DOUBLE_EQ(cell(s, "M9")["value"].get<double>(), 33.05);  // 1234 / 3734
  // The percent sign is quoted because the value is already a percentage; a bare % would make the
  // spreadsheet multiply it by 100 on display.
  EXPECT_EQ(cell(s, "E9")["format"], "0.00\"%\"");
  EXPECT_EQ(cell(s, "N9")["value"], 100);
  EXPECT_EQ(cell(s, "N9")["colour"], "1B4B8F");
  EXPECT_EQ(cell(s, "A11")["value"],
            "说明：各沙嘴线圈数 = 单片模拟线圈 × 片数；合计 4,034 线圈，共 2 个文件 / 3 片。"
            "占比已剔除 1号废纱、8号废纱（废纱线圈不计入比例，有效线圈 3,734）。");
  EXPECT_EQ(cell(s, "A11")["colour"], "6B7787");
  EXPECT_EQ(cell(s, "A11")["size"], 10);
  EXPECT_EQ(cell(s, "A12")["value"], "⚠ 提取失败：AB1234-H.pds —— 编译时未采集到该文件的配比数据");
  EXPECT_EQ(cell(s, "A12")["colour"], "C0392B");
}

// The two edge cases of the exclude list, on one file with nozzles 1 and 8. Excluding both leaves
// an effective total of 0, which must give a share total of 0 and not a division by zero.
// Excluding 12, beyond the highest nozzle, excludes nothing, so the label loses its waste remark
// and nozzle 1 gets 100 / 150 = 66.67.
TEST(YarnWorkbook, NothingLeftToShare) {
  test::SimEnv env;
  test::TempDir dir;
  core::YarnWorkbook book;
  book.folder_name = "F";
  book.rows = {core::yarn_row_of("a.pds", 1, ratio({{1, 100}, {8, 50}}))};
  for (const auto& [exclude, label, share, total] :
       std::vector<std::tuple<std::vector<int>, const char*, json, json>>{
           {{1, 8}, "占比（去废纱）", 0, 0}, {{12}, "占比", 66.67, 100}}) {
    book.exclude = exclude;
    const fs::path out = dir / "y.xlsx";
    std::string error;
    ASSERT_TRUE(core::save_workbook(out.string(), core::new_yarn_workbook(book), error));
    const json s = test::dump_xlsx(out)["by_sheet"]["纱线配比"];
    EXPECT_EQ(cell(s, "A7")["value"], label);
    EXPECT_EQ(cell(s, "E7")["value"], 0);          // nozzle 2: no coils
    // Eight nozzles take columns D to K, so the total is in L.
    EXPECT_EQ(cell(s, "L7")["value"], total);
    // Nozzle 1 has a share to compare only when it is not excluded.
    if (exclude.size() == 1) {
      EXPECT_EQ(cell(s, "D7")["value"], share);
      EXPECT_EQ(cell(s, "A9")["value"], "说明：各沙嘴线圈数 = 单片模拟线圈 × 片数；合计 150 线圈，共 1 个文件 / 1 片。");
    }
  }
}
