/*
 * Checks how records of pattern files become a machine sheet, first as an in-memory model and then
 * as a saved workbook. The model tests call build_machine_sheet and its small helpers directly.
 * The others run export_to_xlsx, which fills a given template or builds a sheet from nothing, and
 * read the result back as JSON through dump_xlsx to compare cells, styles and package parts. Most
 * expected values follow from the shared records and settings defined at the top, so a change
 * there moves the numbers in several tests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "core/workbooks/machine_sheet.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"
#include "workbooks/xlsx_dump.h"

using namespace tramelo;
using core::PdsRecord;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Builds a record from a file name and further fields. A field given as nullopt is set but has no
// value, which is a different input from a field that was never set.
PdsRecord record(const std::string& name,
                 const std::vector<std::pair<std::string, std::optional<std::string>>>& extra = {}) {
  PdsRecord r;
  r.set("文件名", name);
  for (auto& [k, v] : extra) r.set(k, v);
  return r;
}

// Three patterns of one style; settings as the settings page stores them.
std::vector<PdsRecord> style_records() {
  return {
      record("AB1234-X.pds", {{"机器类型", "2系统"}, {"针/寸", "12"}, {"宽度(英寸)", "52"},
                              {"标准机型描述", "2系统-基本型"}, {"纱嘴(左)", "10,2"},
                              {"纱嘴(右)", "1;8"}, {"机头总行数", "820"}, {"花样总行数", "700"},
                              {"花样宽度", "180"}, {"编织效率", "85%"},
                              {"编织时间(中速)", "00:35:12"}, {"编译时间", "2026-09-01 10:00"},
                              {"度目", "1;6, 0"}, {"速度", "12"}, {"罗拉", "99"}}),
      record("AB1234-H.PDS", {{"编织时间(中速)", "25:00:00"}, {"纱嘴(左)", "2, 3"}, {"度目", "8"}}),
      record("AB1234-QZ.pds", {{"编织时间(中速)", "1:02"}, {"纱嘴(右)", std::nullopt}}),
  };
}

// Default settings plus a contact and two piece rules: X counts twice and H once. The file with QZ
// matches neither rule.
core::AppConfig settings() {
  core::AppConfig c = core::fallback_config();
  c["wechat"] = "kf-01";
  c["piece_rules"] = core::AppConfig::array({core::AppConfig::array({"X", "2"}), core::AppConfig::array({"H", "1"})});
  return c;
}

// Looks up a dumped cell and gives a static null cell for a missing reference, so a check for an
// empty cell holds whether or not the sheet stores it.
const json& cell(const json& sheet, const std::string& ref) {
  static const json empty = {{"value", nullptr}, {"type", "empty"}};
  auto it = sheet["cells"].find(ref);
  return it == sheet["cells"].end() ? empty : *it;
}

}  // namespace

TEST(MachineSheet, StagesCarriersAndRows) {
  const auto s = core::build_machine_sheet(style_records(), "AB1234", settings());
  EXPECT_EQ(s.machine_text, "2系统-基本型-12针-52寸");
  // 1 is shared by 乌眼四平 and 废纱四平: the first wins; 0 is never shown;
  // 99 matches no stage.
  const std::vector<core::StageEntry> stages{{"乌眼四平", "1"}, {"大身", "6"}, {"套口放松", "8"}, {"领子", "12"}};
  // The numbers in use are gathered over all records and over three fields: 1, 6 and 8 from 度目 and
  // 12 from 速度. Each is then matched with a stage of the settings.
  EXPECT_EQ(s.stages, stages);
  // The union of the left and right carriers of all records: "10,2", "1;8" and "2, 3". The
  // duplicate 2 is dropped, and the order is numeric, as text order would put 10 before 2.
  EXPECT_EQ(s.carriers, (std::vector<std::string>{"1", "2", "3", "8", "10"}));
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_EQ(s.rows[0][0].text, "AB1234-X");
  EXPECT_EQ(s.rows[0][1].number, 2);
  EXPECT_EQ(s.rows[1][0].text, "AB1234-H");
  EXPECT_EQ(s.rows[0][8].kind, core::CellValue::Kind::Time);
  // A time is stored as a fraction of a day, the way a spreadsheet does: 35 minutes 12 seconds are
  // 2,112 of 86,400 seconds.
  EXPECT_DOUBLE_EQ(s.rows[0][8].number, (35 * 60 + 12) / 86400.0);
  // Hour 25 is no time of day, so the cell keeps the original text instead of losing the value;
  // "1:02" stays text because it has two parts, not three.
  EXPECT_EQ(s.rows[1][8].kind, core::CellValue::Kind::Text);  // 25:00:00
  EXPECT_EQ(s.rows[2][8].text, "1:02");
  EXPECT_EQ(s.rows[2][3].kind, core::CellValue::Kind::Empty);  // absent value
}

TEST(MachineSheet, MachineTextAndTimes) {
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> r;
    const char* text;
  };
  // The standard description wins over the machine type, and gauge and width are appended with
  // dashes. A gauge already in the chosen text is not repeated, as in the first case. In the
  // fourth the 12针 belongs to the unused type, so 14针 is still added. An empty width adds nothing,
  // and without a machine text the dash stays in front.
  const Case cases[] = {
      {{{"机器类型", "H2 12针"}, {"针/寸", "12"}, {"宽度(英寸)", "52"}}, "H2 12针-52寸"},
      {{{"机器类型", "52寸机"}, {"针/寸", "7"}}, "52寸机-7针"},
      {{{"针/寸", "12"}, {"宽度(英寸)", ""}}, "-12针"},
      {{{"标准机型描述", "3系统-基本型"}, {"机器类型", "12针"}, {"针/寸", "14"}}, "3系统-基本型-14针"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(core::machine_text_of(record("a.pds", c.r)), c.text);

  // Three numeric parts within range are required, though single digits will do. Midnight is
  // accepted even though its fraction is zero.
  EXPECT_TRUE(core::time_of_day("23:59:59"));
  EXPECT_TRUE(core::time_of_day("0:0:0"));
  for (const char* bad : {"24:00:00", "12:60:00", "1:2", "1:2:3:4", "a:00:00", "", "1::2", " 1:02:03"})
    EXPECT_FALSE(core::time_of_day(bad)) << bad;
}

// Stages stop above the file table's header (row 30) and files use every row
// of the table; what does not fit is said in the notes block (E7), in the
// template and in the sheet built from nothing alike.
TEST(MachineSheet, StagesAndFilesThatDoNotFitLeaveTheTableWhole) {
  test::SimEnv env;
  test::TempDir dir;
  std::vector<PdsRecord> recs;
  // Carriers run down from 20 to 1, one per file. The sheet has room for 12, so the check that "1"
  // comes first shows that sorting happens before the cut.
  for (int i = 0; i < 20; ++i)
    recs.push_back(record("F" + std::to_string(i) + ".pds", {{"纱嘴(左)", std::to_string(20 - i)}}));
  // 25 stages of distinct numbers, all used: rows 7 to 29 hold 23 of them.
  auto cfg = settings();
  std::string used;
  // Gives the first 25 stages the values 1 to 25 and collects the same numbers in one list, which
  // ends in a comma that must not produce another entry.
  for (int i = 1; i <= 25; ++i) {
    cfg["stage_values"][cfg["stages"][static_cast<std::size_t>(i - 1)].get<std::string>()] = std::to_string(i);
    used += std::to_string(i) + ",";
  }
  recs[0].set("度目", used);
  const auto s = core::build_machine_sheet(recs, std::nullopt, cfg);
  EXPECT_EQ(s.rows.size(), 20u);
  EXPECT_EQ(s.carriers.size(), 12u);
  EXPECT_EQ(s.carriers.front(), "1");
  ASSERT_EQ(s.stages.size(), 23u);
  EXPECT_EQ(s.stages.back().second, "23");
  // Rows 7 to 29 take 23 stages, so 24 and 25 are the two left out.
  EXPECT_EQ(s.stages_left_out, 2);

  struct Case {
    const char* name;
    bool with_template;
    int header_row, first_row, rows;
  };
  // The template's table has its header in row 30 and files in rows 31 to 48. The sheet built from
  // nothing has its header in row 38 and files in rows 39 to 50. Of 20 files, 2 and 8 are
  // therefore left out.
  for (const Case& c : {Case{"template", true, 30, 31, 18}, Case{"new", false, 38, 39, 12}}) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / (std::string(c.name) + ".xlsx");
    // Starts at -1 so that an export that never sets the count cannot pass for one that left out
    // nothing.
    int left_out = -1;
    ASSERT_TRUE(core::export_to_xlsx(recs, out.string(), c.with_template ? test::installed_template().string() : "",
                                     std::nullopt, cfg, nullptr, &left_out));
    EXPECT_EQ(left_out, 20 - c.rows);
    const json book = test::dump_xlsx(out);
    // The sheet's name differs between the two cases, so it is found through the active sheet.
    const json& sheet = book["by_sheet"][book["active"].get<std::string>()];
    EXPECT_EQ(cell(sheet, "A29")["value"], cfg["stages"][22]);
    EXPECT_EQ(cell(sheet, "A" + std::to_string(c.header_row))["value"], "文件名");
    EXPECT_EQ(cell(sheet, "B" + std::to_string(c.header_row))["value"], "片数");
    EXPECT_EQ(cell(sheet, "A" + std::to_string(c.first_row))["value"], "F0");
    EXPECT_EQ(cell(sheet, "A" + std::to_string(c.first_row + c.rows - 1))["value"], "F" + std::to_string(c.rows - 1));
    // The row right after the table must not hold the next file; writing on would overwrite what
    // the layout has there.
    EXPECT_NE(cell(sheet, "A" + std::to_string(c.first_row + c.rows))["value"], "F" + std::to_string(c.rows));
    EXPECT_EQ(cell(sheet, "E7")["value"], "另有 2 个工艺段未列出（工艺段区只有 23 行）\n另有 " +
                                              std::to_string(20 - c.rows) + " 个文件未列入文件表（文件表只有 " +
                                              std::to_string(c.rows) + " 行）");
  }
}

TEST(MachineSheet, TemplateFilledAndEverythingElseKept) {
  test::SimEnv env;
  test::TempDir dir;
  const fs::path out = dir / "AB1234恒强上机表.xlsx";
  ASSERT_TRUE(fs::exists(test::installed_template()));
  ASSERT_TRUE(core::export_to_xlsx(style_records(), out.string(), test::installed_template().string(),
                                   "AB1234", settings()));
  // The untouched template is the baseline for the comparisons in the second half of the test.
  const json before = test::dump_xlsx(test::installed_template());
  const json after = test::dump_xlsx(out);
  const json& sheet = after["by_sheet"]["上机表"];

  EXPECT_EQ(cell(sheet, "A1")["value"], "Wefton上机表");
  EXPECT_EQ(cell(sheet, "I2")["value"], "微信");
  EXPECT_EQ(cell(sheet, "J2")["value"], "kf-01");
  EXPECT_EQ(cell(sheet, "B3")["value"], "AB1234");
  EXPECT_EQ(cell(sheet, "B4")["value"], "2系统-基本型-12针-52寸");
  EXPECT_EQ(cell(sheet, "A7")["value"], "乌眼四平");
  // A stage's number is written into all three columns, 度目, 速度 and 罗拉, although 1 occurs in the
  // records under 度目 alone.
  for (const char* ref : {"B7", "C7", "D7"}) EXPECT_EQ(cell(sheet, ref)["value"], "1");
  EXPECT_EQ(cell(sheet, "A10")["value"], "领子");
  // The five carriers fill I7 to I11 in order. Carriers 1 and 8 get the text 机头纱 beside them,
  // while the cell beside 2 stays blank.
  EXPECT_EQ(cell(sheet, "I7")["value"], "1");
  EXPECT_EQ(cell(sheet, "J7")["value"], "机头纱");
  EXPECT_EQ(cell(sheet, "J8")["value"], nullptr);
  EXPECT_EQ(cell(sheet, "I10")["value"], "8");
  EXPECT_EQ(cell(sheet, "J10")["value"], "机头纱");
  EXPECT_EQ(cell(sheet, "I11")["value"], "10");
  EXPECT_EQ(cell(sheet, "A31")["value"], "AB1234-X");
  EXPECT_EQ(cell(sheet, "B31")["type"], "number");
  EXPECT_EQ(cell(sheet, "B31")["value"], 2);
  // A carrier list must stay text, or a spreadsheet could read "10,2" as a number.
  EXPECT_EQ(cell(sheet, "C31")["value"], "10,2");
  EXPECT_EQ(cell(sheet, "C31")["type"], "text");
  EXPECT_EQ(cell(sheet, "I31")["type"], "time");
  EXPECT_EQ(cell(sheet, "I31")["value"], "00:35:12");
  EXPECT_EQ(cell(sheet, "I31")["format"], "h:mm:ss");
  EXPECT_EQ(cell(sheet, "I32")["value"], "25:00:00");
  EXPECT_EQ(cell(sheet, "I32")["type"], "text");
  EXPECT_EQ(cell(sheet, "A32")["value"], "AB1234-H");
  EXPECT_EQ(cell(sheet, "D33")["value"], nullptr);

  // Everything not written keeps its value and style; merges, widths, print
  // setup and the parts the fill does not own stay byte for byte.
  const json& old_sheet = before["by_sheet"]["上机表"];
  // Styles must match for every cell the template had. Values are compared only where both sides
  // have one, because the fill also writes into blanks and empties cells. A1 and I2 are exempt, as
  // the fill gives them new texts.
  for (const auto& [ref, c] : old_sheet["cells"].items()) {
    const json& now = cell(sheet, ref);
    EXPECT_EQ(now["style_id"], c["style_id"]) << ref;
    if (c["value"] != nullptr && now["value"] != nullptr && ref != "A1" && ref != "I2") {
      EXPECT_EQ(now["value"], c["value"]) << ref;
    }
  }
  // This total multiplies pieces by times over the table's 18 rows. It is the reason times are
  // written as numbers: SUMPRODUCT counts a text such as 25:00:00 as zero.
  EXPECT_EQ(cell(sheet, "I49")["value"], "=SUMPRODUCT(B31:B48,I31:I48)");
  EXPECT_EQ(sheet["merged"], old_sheet["merged"]);
  EXPECT_EQ(sheet["widths"], old_sheet["widths"]);
  EXPECT_EQ(sheet["heights"], old_sheet["heights"]);
  EXPECT_EQ(sheet["print"], old_sheet["print"]);
  EXPECT_EQ(after["part_order"], before["part_order"]);
  // Parts are compared by hash. Three may change: the sheet itself, the shared strings its texts
  // go into, and the workbook part.
  for (const auto& [part, hash] : before["parts"].items())
    if (part != "xl/worksheets/sheet1.xml" && part != "xl/sharedStrings.xml" && part != "xl/workbook.xml") {
      EXPECT_EQ(after["parts"][part], hash) << part;
    }
  // Formula results saved in the template no longer fit the new cells, so the file asks for a full
  // recalculation when it is opened.
  EXPECT_TRUE(after["calc_full_on_load"]);
}

// Uses a template with another sheet name, a second sheet and its own formats, so that nothing can
// depend on the installed template. A script creates it anew in the temporary folder.
TEST(MachineSheet, ForeignTemplateKeepsWhatItDoesNotOwn) {
  test::SimEnv env;
  test::TempDir dir;
  const fs::path tpl = dir / "odd.xlsx";
  test::run_python("make_odd_template.py", "'" + tpl.string() + "'");
  const fs::path out = dir / "out.xlsx";
  ASSERT_TRUE(core::export_to_xlsx(style_records(), out.string(), tpl.string(), std::nullopt, settings()));
  const json before = test::dump_xlsx(tpl);
  const json after = test::dump_xlsx(out);

  EXPECT_EQ(after["active"], "上机");
  EXPECT_EQ(after["by_sheet"]["说明"], before["by_sheet"]["说明"]);
  const json& s = after["by_sheet"]["上机"];
  // These cells lie in the areas the fill owns and must end up blank when there is nothing to
  // write there, or old entries would mix with the new ones.
  for (const char* ref : {"E12", "J18", "J48", "C40"}) EXPECT_EQ(cell(s, ref)["value"], nullptr) << ref;
  EXPECT_EQ(cell(s, "C45")["value"], nullptr);
  // Each of these cells holds 保留 followed by its own address, so a text that moved would show up
  // as well as one that was erased.
  for (const char* ref : {"A19", "K7", "A49", "A30"})
    EXPECT_EQ(cell(s, ref)["value"], std::string("保留") + ref) << ref;
  EXPECT_EQ(cell(s, "B49")["value"], "=SUM(B31:B48)");
  EXPECT_EQ(cell(s, "A1")["value"], "Wefton上机表");
  EXPECT_TRUE(cell(s, "A1")["bold"]);
  EXPECT_EQ(cell(s, "A1")["size"], 20);
  EXPECT_EQ(cell(s, "B3")["value"], nullptr);  // no folder name given
  // A time keeps a date format the cell has, else gets h:mm:ss; fonts stay.
  EXPECT_EQ(cell(s, "I31")["format"], "yyyy-mm-dd hh:mm");
  EXPECT_TRUE(cell(s, "I31")["italic"]);
  EXPECT_EQ(cell(s, "I32")["type"], "text");
  EXPECT_EQ(s["widths"], before["by_sheet"]["上机"]["widths"]);
  EXPECT_EQ(s["print"], before["by_sheet"]["上机"]["print"]);
  EXPECT_EQ(s["merged"], before["by_sheet"]["上机"]["merged"]);
  // The calculation chain lists formula cells and may disagree with the filled sheet. Excel
  // rebuilds it when it is absent, so leaving it out is valid.
  EXPECT_FALSE(after["parts"].contains("xl/calcChain.xml"));
  EXPECT_EQ(after["part_order"][0], "[Content_Types].xml");
  EXPECT_TRUE(after["calc_full_on_load"]);

  // A general-format cell that receives a time gets h:mm:ss and keeps its font.
  auto recs = style_records();
  // The second record had 25:00:00, which went into I32 as text. A valid time now reaches that
  // same cell, whose general format would otherwise show a bare fraction.
  recs[1].set("编织时间(中速)", "01:00:00");
  ASSERT_TRUE(core::export_to_xlsx(recs, out.string(), tpl.string(), std::nullopt, settings()));
  const json again = test::dump_xlsx(out);
  const json& c = cell(again["by_sheet"]["上机"], "I32");
  EXPECT_EQ(c["type"], "time");
  EXPECT_EQ(c["format"], "h:mm:ss");
  EXPECT_TRUE(c["bold"]);
}

TEST(MachineSheet, BuiltFromNothing) {
  test::SimEnv env;
  test::TempDir dir;
  std::vector<PdsRecord> recs = style_records();
  // Makes 15 records for a table of 12 rows. The last row, A50, therefore holds the twelfth
  // record, which is More8 after the three style records.
  for (int i = 0; i < 12; ++i) recs.push_back(record("More" + std::to_string(i) + ".pds"));
  const fs::path out = dir / "x.xlsx";
  // A template path that does not exist leads to the built sheet, not to an error.
  ASSERT_TRUE(core::export_to_xlsx(recs, out.string(), (dir / "none.xlsx").string(), "AB1234", settings()));
  const json d = test::dump_xlsx(out);
  EXPECT_EQ(d["sheets"], json({"Wefton上机表"}));
  const json& s = d["by_sheet"]["Wefton上机表"];
  EXPECT_EQ(s["merged"], json({"A1:J1"}));
  const std::pair<const char*, const char*> texts[] = {
      {"A1", "Wefton上机表"}, {"I2", "微信"}, {"J2", "kf-01"}, {"A3", "款号"}, {"B3", "AB1234"},
      {"A4", "机器类型"}, {"B4", "2系统-基本型-12针-52寸"}, {"B6", "度目"}, {"C6", "速度"},
      {"D6", "罗拉"}, {"I6", "纱嘴"}, {"J6", "纱线颜色"}, {"A7", "乌眼四平"}, {"I7", "1"},
      {"J7", "机头纱"}, {"A38", "文件名"}, {"I38", "编织时间(中速)"}, {"J38", "编译时间"},
      {"A39", "AB1234-X"}, {"A50", "More8"}, {"A51", "大货前检查质量，本工作室不承担任何经济损失。"},
      {"A55", "总时间"}};
  for (const auto& [ref, text] : texts) EXPECT_EQ(cell(s, ref)["value"], text) << ref;
  EXPECT_EQ(cell(s, "I39")["type"], "time");
  EXPECT_EQ(cell(s, "I39")["format"], "h:mm:ss");
  EXPECT_EQ(cell(s, "B39")["value"], 2);
  // The file table starts further down here than in the template, so the template's first file row
  // has to be blank.
  EXPECT_EQ(cell(s, "A31")["value"], nullptr);
}

TEST(MachineSheet, TitlesThatCannotNameASheet) {
  test::SimEnv env;
  test::TempDir dir;
  for (const char* title : {"上机/表", "a:b", "[x]", "what?", "a*b", "back\\slash", "'quoted'"}) {
    auto cfg = settings();
    cfg["title"] = title;
    EXPECT_THROW(core::export_to_xlsx(style_records(), (dir / "x.xlsx").string(), "", "F", cfg),
                 core::WorkbookError)
        << title;
  }
  EXPECT_FALSE(fs::exists(dir / "x.xlsx"));
  // A title longer than a sheet name may be names the sheet by its start.
  auto cfg = settings();
  // The title has 41 characters and a sheet name may have 31. The cut applies to the sheet's name;
  // cell A1 still shows the full title.
  cfg["title"] = std::string(40, 'T') + "表";
  ASSERT_TRUE(core::export_to_xlsx(style_records(), (dir / "x.xlsx").string(), "", "F", cfg));
  const json d = test::dump_xlsx(dir / "x.xlsx");
  EXPECT_EQ(d["sheets"], json({std::string(31, 'T')}));
  EXPECT_EQ(cell(d["by_sheet"][std::string(31, 'T')], "A1")["value"], std::string(40, 'T') + "表");
}

TEST(MachineSheet, FailedSaveKeepsTheOldWorkbook) {
  test::SimEnv env;
  test::TempDir dir;
  const fs::path out = dir / "F恒强上机表.xlsx";
  test::write_text(out, "old workbook");
  // Fails the last step, where the finished file would replace the old one, as happens on Windows
  // when another program holds the workbook open. The message is expected to mention Excel for
  // that reason.
  core::detail::set_rename_hook([](const std::string&, const std::string&, std::string& err) {
    err = "sharing violation";
    return false;
  });
  std::string error;
  EXPECT_FALSE(core::export_to_xlsx(style_records(), out.string(), test::installed_template().string(), "F",
                                    settings(), &error));
  EXPECT_NE(error.find("sharing violation"), std::string::npos);
  EXPECT_NE(error.find("Excel"), std::string::npos);
  EXPECT_EQ(test::read_text(out), "old workbook");
  // One entry in the folder means that the old workbook is still there and no temporary file was
  // left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // With no records there is nothing to write, and the call returns false as well.
  EXPECT_FALSE(core::export_to_xlsx({}, out.string(), "", "F", settings()));
  // Removed here so that the next failure comes from the folder itself and not from the hook.
  core::detail::set_rename_hook({});

  // A folder that cannot take the file is not blamed on Excel.
  test::write_text(dir / "not-a-folder", "");
  error.clear();
  EXPECT_FALSE(core::export_to_xlsx(style_records(), (dir / "not-a-folder" / "F.xlsx").string(),
                                    test::installed_template().string(), "F", settings(), &error));
  EXPECT_NE(error.find("文件夹无法写入"), std::string::npos) << error;
  EXPECT_EQ(error.find("Excel"), std::string::npos) << error;
}
