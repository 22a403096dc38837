// The folder functions over real pattern files, as the workbench calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "core/patterns/folders.h"
#include "core/workbooks/machine_sheet.h"
#include "core/workbooks/yarn_workbook.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"
#include "workbooks/xlsx_dump.h"

using namespace tramelo;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Returns a cell of a dumped sheet by its reference, such as "B3". The dump may lack a blank cell,
// so a missing one yields a shared null cell and callers can index "value" without a check. That
// cell is static because a reference to it is returned.
const json& cell(const json& sheet, const std::string& ref) {
  static const json empty = {{"value", nullptr}, {"type", "empty"}};
  auto it = sheet["cells"].find(ref);
  return it == sheet["cells"].end() ? empty : *it;
}

// Last component of a UTF-8 path. The conversion goes through fs::path and back to UTF-8, which
// keeps the Chinese names intact.
std::string file_name(const std::string& path) { return platform::path_u8(platform::u8path(path).filename()); }

// Builds a reading from pairs of nozzle number and coil count. The middle field of an item stays
// 0.0; the tests here check coils alone.
core::YarnRatio ratio(std::vector<std::pair<int, long long>> coils) {
  core::YarnRatio r;
  for (auto [n, c] : coils) r.items.push_back({n, 0.0, c});
  return r;
}

}  // namespace

// Runs the whole path for one folder: find the files, read them, store the settings, fill the
// template. The folder holds 16 files with a .pds extension in either case, of which 15 can be
// read.
TEST(FolderSheet, FifteenFilesAllListedInWalkOrderAndSettingsStored) {
  test::SimEnv env;
  fs::create_directories(env.app_dir() / "_internal");
  // The export looks for its template under the application folder, so the installed one is copied
  // there first. Without it the sheet would not have the template's layout, on which the row
  // numbers below depend.
  fs::copy_file(test::installed_template(), env.app_dir() / "_internal" / "恒强上机表.xlsx");
  const fs::path folder = env.root() / "款式AB1234";
  for (int i = 0; i < 15; ++i) test::write_pds(folder / ("AB1234-P" + std::to_string(i) + ".PDS"), test::typical_pattern());
  test::write_text(folder / "broken.pds", "not a compound file");

  // These two settings come from the caller and must end up in the stored configuration, next to
  // the defaults for what the caller left out.
  const core::AppConfig extra = {{"compile_restart_enabled", true}, {"compile_restart_interval", 5}};
  std::string error;
  const auto [ok, path] = core::gen_xlsx_for_folder(platform::path_u8(folder), std::nullopt, extra, &error);
  ASSERT_TRUE(ok) << error;
  ASSERT_TRUE(path);
  EXPECT_EQ(platform::u8path(*path), folder / "款式AB1234恒强上机表.xlsx");

  const auto cfg = core::load_config();
  EXPECT_EQ(cfg["wechat"], std::string(core::DEFAULT_WECHAT));
  EXPECT_EQ(cfg["compile_restart_enabled"], true);
  EXPECT_EQ(cfg["compile_restart_interval"], 5);
  EXPECT_EQ(cfg["stage_values"].size(), 35u);

  const json s = test::dump_xlsx(platform::u8path(*path))["by_sheet"]["上机表"];
  EXPECT_EQ(cell(s, "B3")["value"], "款式AB1234");
  EXPECT_EQ(cell(s, "B4")["value"], "2系统-基本型-12针-52寸");
  // The expected order is taken from find_pds_files itself, so the test does not assume how the
  // file system lists a folder. The unreadable file is dropped from the expectation because it
  // gets no row.
  std::vector<std::string> walk;
  for (const auto& f : core::find_pds_files(platform::path_u8(folder)))
    if (file_name(f) != "broken.pds") walk.push_back(file_name(f));
  ASSERT_EQ(walk.size(), 15u);
  for (int k = 0; k < 15; ++k) {
    const std::string name = walk[static_cast<std::size_t>(k)];
    // The name loses its last four characters, the extension. File k stands in row 31 + k, so the
    // fifteen files fill rows 31 to 45 and A46 must be blank.
    EXPECT_EQ(cell(s, "A" + std::to_string(31 + k))["value"], name.substr(0, name.size() - 4));
  }
  EXPECT_EQ(cell(s, "A46")["value"], nullptr);
  EXPECT_EQ(cell(s, "E7")["value"], nullptr);  // everything fitted
  EXPECT_EQ(cell(s, "I31")["type"], "time");
  EXPECT_EQ(cell(s, "I31")["value"], "00:40:20");

  // A folder without readable patterns writes nothing.
  const fs::path empty = env.root() / "空";
  // The folder does hold a .pds file, so the refusal comes from having no readable record, not
  // from finding no file.
  test::write_text(empty / "x.pds", "junk");
  EXPECT_EQ(core::gen_xlsx_for_folder(platform::path_u8(empty)), std::make_pair(false, std::optional<std::string>()));
  EXPECT_FALSE(fs::exists(empty / "空恒强上机表.xlsx"));
}

// Covers the three states a file can have in the map: a reading, an error, and no entry at all.
// The last two both count as failed, yet the workbook is still written because one file succeeded.
TEST(FolderYarn, FromTheCompileRunsMap) {
  test::SimEnv env;
  core::save_settings_ui("标题", "kf", {}, core::get_piece_defaults());
  const fs::path folder = env.root() / "F";
  const std::string sleeve = test::write_pds(folder / "A-X.pds", test::typical_pattern());
  const std::string back = test::write_pds(folder / "A-H.pds", test::typical_pattern());
  test::write_pds(folder / "A-L.pds", test::typical_pattern());  // no entry: compile never started

  core::YarnRatioMap map;
  // The sleeve counts as two pieces under the default rules, so its 1,010 coils become the
  // expected total of 2,020 and nozzle 3 shows 2 × 1,000 = 2,000.
  map[sleeve].ratio = ratio({{3, 1000}, {1, 10}});
  map[back].error = "编译超时";
  std::vector<std::string> status;
  const auto r = core::gen_yarn_ratio_xlsx_for_folder(
      platform::path_u8(folder), [&](const std::string& s) { status.push_back(s); }, std::nullopt, 300, map, {1});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(platform::u8path(r.path), folder / "F纱线配比表.xlsx");
  EXPECT_EQ(r.info.success, 1);
  EXPECT_EQ(r.info.failed, 2);
  EXPECT_EQ(r.info.total_coils, 2020);
  EXPECT_NE(std::find(status.begin(), status.end(), "[F] 纱线配比表已生成：F纱线配比表.xlsx（合计 2,020 线圈）"),
            status.end());
  // The progress lines are numbered in the order of find_pds_files and carry the piece count,
  // which is 2 for the sleeve and 1 for the others. Files that fail get their line as well.
  const auto files = core::find_pds_files(platform::path_u8(folder));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = file_name(files[i]);
    const std::string line = "[F] 纱线配比 " + std::to_string(i + 1) + "/3：" + name + (name == "A-X.pds" ? "（2片）" : "（1片）");
    EXPECT_NE(std::find(status.begin(), status.end(), line), status.end()) << line;
  }
  EXPECT_NE(std::find(status.begin(), status.end(), "[F] A-H.pds 提取失败：编译超时"), status.end());

  const json s = test::dump_xlsx(platform::u8path(r.path))["by_sheet"]["纱线配比"];
  EXPECT_EQ(cell(s, "A1")["value"], "标题");
  bool saw_missing = false;
  // Rows 5 to 7 hold the three files. They are looked up by name so that the test does not depend
  // on their order.
  for (int row = 5; row <= 7; ++row) {
    const std::string name = cell(s, "B" + std::to_string(row))["value"];
    if (name == "A-X.pds") {
      // Nozzle columns begin at D with nozzle 1, so nozzle 3 is in column F.
      EXPECT_EQ(cell(s, "F" + std::to_string(row))["value"], 2000);
    }
    if (name == "A-L.pds") saw_missing = true;
  }
  EXPECT_TRUE(saw_missing);
  // A set, because the order of the two failure lines below the table is not part of the check.
  // The file without an entry gets a reason of its own, different from the compile error.
  std::set<std::string> errors;
  for (int row = 12; row <= 13; ++row) errors.insert(cell(s, "A" + std::to_string(row))["value"].get<std::string>());
  EXPECT_EQ(errors, (std::set<std::string>{"⚠ 提取失败：A-H.pds —— 编译超时",
                                           "⚠ 提取失败：A-L.pds —— 编译时未采集到该文件的配比数据"}));
}

// The reader is a process-wide hook that this test replaces three times: with nothing, with one
// that records its arguments, and with a plain one. The installed reader is kept in a local and
// put back before the last checks, so that later tests find it.
TEST(FolderYarn, FreshReadingsThroughTheReader) {
  test::SimEnv env;
  const fs::path folder = env.root() / "G";
  const std::string file = test::write_pds(folder / "B.pds", test::typical_pattern());

  // Without a reader (a build without the CAD automation) every file fails
  // with a reason.
  const core::YarnRatioReader installed = core::yarn_ratio_reader();
  core::yarn_ratio_reader() = nullptr;
  auto r = core::gen_yarn_ratio_xlsx_for_folder(platform::path_u8(folder));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.info.failed, 1);
  ASSERT_EQ(r.info.errors.size(), 1u);
  EXPECT_EQ(r.info.errors[0].second, core::YARN_READER_MISSING);
  EXPECT_FALSE(fs::exists(folder / "G纱线配比表.xlsx"));

  std::string asked;
  // Both flags start as the opposite of what is expected, so the checks fail if the reader is
  // never called.
  bool always = true, never = false;
  core::yarn_ratio_reader() = [&](const std::string& path, const core::StatusFn&, bool always_compile, int,
                                  bool never_compile) {
    asked = path;
    always = always_compile;
    never = never_compile;
    return core::YarnRatioOutcome{ratio({{2, 40}}), ""};
  };
  r = core::gen_yarn_ratio_xlsx_for_folder(platform::path_u8(folder), nullptr, std::nullopt, 300, std::nullopt,
                                           {}, true);
  EXPECT_TRUE(r.ok);
  // The reader is given an absolute path, whatever form the folder was passed in.
  EXPECT_EQ(platform::u8path(asked), fs::absolute(file));
  EXPECT_FALSE(always);
  EXPECT_TRUE(never);

  // A workbook that cannot be saved fails this folder with a message.
  core::yarn_ratio_reader() = [&](const std::string&, const core::StatusFn&, bool, int, bool) {
    return core::YarnRatioOutcome{ratio({{2, 40}}), ""};
  };
  // The reading succeeds this time; the failure is forced at the rename that puts the finished
  // workbook in place. The hook's text must reach save_error, which is separate from the errors
  // listed per file.
  core::detail::set_rename_hook([](const std::string&, const std::string&, std::string& err) {
    err = "sharing violation";
    return false;
  });
  r = core::gen_yarn_ratio_xlsx_for_folder(platform::path_u8(folder));
  core::yarn_ratio_reader() = installed;
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.info.save_error.find("sharing violation"), std::string::npos);
}

// Compiling part of a folder rewrites its yarn workbook: the files outside
// the run keep the rows the workbook had (failed ones with their reason);
// only files of the run without a reading fail. A nozzle number no machine
// has fails its file instead of widening the sheet.
TEST(FolderYarn, PartialRunKeepsTheOtherFilesRows) {
  test::SimEnv env;
  const fs::path folder = env.root() / "P";
  const std::string a = test::write_pds(folder / "A.pds", test::typical_pattern());
  const std::string b = test::write_pds(folder / "B.pds", test::typical_pattern());
  const std::string c = test::write_pds(folder / "C.pds", test::typical_pattern());
  core::YarnRatioMap first;
  first[a].ratio = ratio({{2, 100}});
  first[b].ratio = ratio({{3, 300}, {9, 90}});
  first[c].error = "编译超时";
  // The last argument names the files of this run. With all three in it nothing is kept from an
  // earlier workbook, and this call creates the rows the second run works from.
  auto r = core::gen_yarn_ratio_xlsx_for_folder(platform::path_u8(folder), nullptr, std::nullopt, 300, first, {},
                                                false, std::vector<std::string>{a, b, c});
  ASSERT_TRUE(r.ok);

  core::YarnRatioMap second;
  second[a].ratio = ratio({{2, 20000}});  // no machine has nozzle 20000... but 2 is fine
  // One impossible nozzle spoils the file's whole reading: its valid 20,000 coils on nozzle 2 are
  // not used either.
  second[a].ratio->items.push_back({20000, 0.0, 5});
  r = core::gen_yarn_ratio_xlsx_for_folder(platform::path_u8(folder), nullptr, std::nullopt, 300, second, {},
                                           false, std::vector<std::string>{a});
  ASSERT_TRUE(r.ok);
  // B and C lie outside the run and are kept, B as a success and C as a failure. C's old error is
  // not reported again, so the error list holds A alone.
  EXPECT_EQ(r.info.kept, 2);
  EXPECT_EQ(r.info.success, 1);  // B kept
  ASSERT_EQ(r.info.errors.size(), 1u);
  EXPECT_EQ(r.info.errors[0].first, "A.pds");
  EXPECT_NE(r.info.errors[0].second.find("20000"), std::string::npos);

  const auto rows = core::read_yarn_workbook_rows(r.path);
  ASSERT_EQ(rows.size(), 3u);
  // A was part of this run, so its earlier good row of 100 coils is replaced by the failure rather
  // than brought back.
  EXPECT_FALSE(rows.at("path:A.pds").ok);
  EXPECT_TRUE(rows.at("path:B.pds").ok);
  EXPECT_EQ(rows.at("path:B.pds").weighted, (std::map<int, long long>{{3, 300}, {9, 90}}));
  EXPECT_EQ(rows.at("path:B.pds").total, 390);
  EXPECT_FALSE(rows.at("path:C.pds").ok);
  EXPECT_EQ(rows.at("path:C.pds").error, "编译超时");

  const json s = test::dump_xlsx(platform::u8path(r.path))["by_sheet"]["纱线配比"];
  // Columns run without gaps from nozzle 1 in D to the highest number in use, B's 9 in L, and the
  // total follows in M.
  EXPECT_EQ(cell(s, "D4")["value"], "沙嘴1");
  EXPECT_EQ(cell(s, "L4")["value"], "沙嘴9");
  EXPECT_EQ(cell(s, "M4")["value"], "合计线圈");  // nine nozzles, not 20000
}

// 款/A/后片.pds and 款/B/后片.pds are two rows: a run over B alone keeps A's
// numbers on A's row, and a kept row takes the piece rules of today.
TEST(FolderYarn, SameNameInTwoSubfoldersKeepsEachFilesOwnRow) {
  // Rows are keyed by "path:" plus the path relative to the folder, with forward slashes. The
  // displayed name could not serve as the key, as both back pieces share it.
  test::SimEnv env;
  const fs::path folder = env.root() / "款";
  const std::string a = test::write_pds(folder / "A" / "后片.pds", test::typical_pattern());
  const std::string b = test::write_pds(folder / "B" / "后片.pds", test::typical_pattern());
  const std::string sleeve = test::write_pds(folder / "A" / "A-X.pds", test::typical_pattern());
  core::YarnRatioMap first;
  first[a].ratio = ratio({{2, 100}});
  first[b].ratio = ratio({{3, 700}});
  first[sleeve].ratio = ratio({{4, 50}});
  const std::string dir = platform::path_u8(folder);
  auto r = core::gen_yarn_ratio_xlsx_for_folder(dir, nullptr, core::PieceRuleRows{}, 300, first, {}, false,
                                                std::vector<std::string>{a, b, sleeve});
  ASSERT_TRUE(r.ok);

  // B compiled again alone; the sleeve now counts twice under the rules.
  core::YarnRatioMap second;
  second[b].ratio = ratio({{3, 900}});
  // The workbook has to hold unweighted coils as well as weighted ones for this to work: the kept
  // sleeve goes from 50 × 1 to 50 × 2 without a new reading.
  r = core::gen_yarn_ratio_xlsx_for_folder(dir, nullptr, core::PieceRuleRows{{"X", "2"}}, 300, second, {}, false,
                                           std::vector<std::string>{b});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.kept, 2);
  const auto rows = core::read_yarn_workbook_rows(r.path);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.at("path:A/后片.pds").weighted, (std::map<int, long long>{{2, 100}}));
  EXPECT_EQ(rows.at("path:B/后片.pds").weighted, (std::map<int, long long>{{3, 900}}));
  EXPECT_EQ(rows.at("path:A/A-X.pds").pieces, 2);
  EXPECT_EQ(rows.at("path:A/A-X.pds").weighted, (std::map<int, long long>{{4, 100}}));
  // 100 for A's back, 900 for B's new reading and 2 × 50 for the sleeve.
  EXPECT_EQ(r.info.total_coils, 1100);

  // B's file deleted: A's file is the only 后片.pds left and is shown by its
  // name alone, but its row stays its own, not the one B had.
  fs::remove(platform::u8path(b));
  second.clear();
  second[sleeve].ratio = ratio({{4, 50}});
  r = core::gen_yarn_ratio_xlsx_for_folder(dir, nullptr, core::PieceRuleRows{}, 300, second, {}, false,
                                           std::vector<std::string>{sleeve});
  ASSERT_TRUE(r.ok);
  const auto after = core::read_yarn_workbook_rows(r.path);
  // A kept row needs its file on disk, so the row of the deleted B is gone although this run did
  // not include it.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.at("path:A/后片.pds").name, "后片.pds");
  EXPECT_EQ(after.at("path:A/后片.pds").weighted, (std::map<int, long long>{{2, 100}}));
}

// A configuration that cannot be read never yields workbooks with a default
// title and contact: both kinds fail with the reason.
TEST(FolderWorkbooks, UnreadableConfigurationWritesNoWorkbook) {
  test::SimEnv env;
  const fs::path folder = env.root() / "C";
  const std::string a = test::write_pds(folder / "a.pds", test::typical_pattern());
  // JSON that breaks off after the first entry: the file exists but does not parse, which must not
  // be treated like a missing configuration.
  test::write_text(core::get_config_path(), "{\"title\": \"我的工作室\", ");
  std::string error;
  const auto [ok, path] = core::gen_xlsx_for_folder(platform::path_u8(folder), std::nullopt,
                                                    core::AppConfig::object(), &error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("配置文件"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(folder / "C恒强上机表.xlsx"));
  core::YarnRatioMap map;
  // A valid reading is supplied, so the configuration is the one thing left that can fail the yarn
  // workbook.
  map[a].ratio = ratio({{2, 100}});
  const auto r = core::gen_yarn_ratio_xlsx_for_folder(platform::path_u8(folder), nullptr, std::nullopt, 300, map, {});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.info.save_error.find("配置文件"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "C纱线配比表.xlsx"));
  // The user's file is left as it was, not moved aside.
  EXPECT_EQ(test::read_text(core::get_config_path()), "{\"title\": \"我的工作室\", ");
}

TEST(FolderSheet, FolderGivenAsDotOrWithATrailingSeparatorIsNamedByItsName) {
  test::SimEnv env;
  const fs::path folder = env.root() / "款式Q";
  fs::create_directories(folder);
  const auto cwd = fs::current_path();
  // The path "." can only be named through the working directory, so it is changed for one check
  // and restored at once. EXPECT does not leave the test on failure, so the restoring line is
  // reached.
  fs::current_path(folder);
  EXPECT_EQ(core::folder_name_of("."), "款式Q");
  fs::current_path(cwd);
  EXPECT_EQ(core::folder_name_of(platform::path_u8(folder) + "/"), "款式Q");
  // The "sub" folder is never created, so the name has to come out right without that part of the
  // path existing.
  EXPECT_EQ(core::folder_name_of(platform::path_u8(folder / "sub" / "..")), "款式Q");
}
