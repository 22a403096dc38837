// The workbench's batch run against the simulated CAD in virtual time: what
// a user who walked away finds in the folder and in the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/compile/backup.h"
#include "core/patterns/pds_reader.h"
#include "core/workbench/batch.h"
#include "core/workbench/compile_undo.h"
#include "platform/sim/cad/install.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace tramelo::core {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Batch {
  test::SimEnv env;
  fs::path folder = env.root() / "款式" / "前片";
  std::vector<std::string> status;

  WorkbenchBatchOptions options(const std::vector<std::string>& files) {
    WorkbenchBatchOptions o;
    o.folder = platform::path_u8(folder);
    o.compile = CompileOptions{};
    o.compile->loaded_folder = o.folder;
    o.files = files;
    o.progress.on_status = [this](const std::string& s) { status.push_back(s); };
    return o;
  }
  std::string log() const {
    std::string out;
    for (const auto& s : status) out += s + "\n";
    return out;
  }
};

TEST(WorkbenchBatch, NoCadMeansNoWorkbooksAndTheEnginesOwnError) {
  Batch b;  // the CAD is not installed
  const std::string file = test::write_pds(b.folder / "a.pds", test::typical_pattern());
  auto o = b.options({file});
  o.outputs.machine_sheets = true;
  o.outputs.yarn_workbooks = true;
  const auto r = run_workbench_batch(o);
  EXPECT_TRUE(r.compiled);
  EXPECT_EQ(r.compile_result, 0);
  EXPECT_EQ(r.targets, 1);
  EXPECT_EQ(r.engine_error, CAD_NOT_FOUND_STATUS) << b.log();
  EXPECT_FALSE(r.sheets);
  EXPECT_FALSE(r.yarn);
  EXPECT_FALSE(fs::exists(b.folder / "前片恒强上机表.xlsx"));
}

// A changing compile backs up the patterns and the outputs that were there;
// the undo brings both back and removes the outputs the run made.
TEST(WorkbenchBatch, UndoRemovesTheOutputsTheRunMadeAndRestoresEarlierOnes) {
  Batch b;
  platform::sim::cad::install_cad(b.env.platform());
  const std::string a = test::write_pds(b.folder / "a.pds", test::typical_pattern());
  const std::string c = test::write_pds(b.folder / "sub" / "c.pds", test::typical_pattern());
  const std::string untouched = test::write_pds(b.folder / "u.pds", test::typical_pattern());
  test::write_text(b.folder / "a.HCD", "before the run");
  test::write_text(b.folder / "u.hcd", "not in the run");
  const auto width_before = get_pds_machine_info(a).width;

  auto o = b.options({a, c});
  o.compile->mod_width = 72;
  std::string slot;
  o.on_backup = [&](const std::string& folder, const std::string& s) {
    EXPECT_EQ(folder, o.folder);
    slot = s;
  };
  o.outputs.machine_sheets = true;
  const auto r = run_workbench_batch(o);
  ASSERT_EQ(r.compile_result, 2) << b.log();
  ASSERT_EQ(slot, compile_backup_dir(o.folder));
  ASSERT_TRUE(r.sheets);
  EXPECT_EQ(r.sheets->ok(), 1);
  EXPECT_EQ(get_pds_machine_info(a).width, std::optional<std::uint32_t>(72));
  EXPECT_NE(slurp(b.folder / "a.HCD"), "before the run");
  ASSERT_TRUE(fs::exists(b.folder / "sub" / "c.HCD"));

  const auto undo = undo_compile_changes(o.folder, slot);
  ASSERT_TRUE(undo.ok) << undo.error;
  EXPECT_EQ(undo.restored, 2);  // u.pds was not in the run
  EXPECT_TRUE(undo.edited.empty());
  EXPECT_EQ(get_pds_machine_info(a).width, width_before);
  EXPECT_EQ(slurp(b.folder / "a.HCD"), "before the run");
  EXPECT_FALSE(fs::exists(b.folder / "sub" / "c.HCD"));
  EXPECT_EQ(slurp(b.folder / "u.hcd"), "not in the run");
  EXPECT_FALSE(fs::exists(slot));
  (void)untouched;
}

// The stand-alone sheet run: a workbook that cannot be saved ends its folder
// with the reason the writer gives, and the other folders go on.
TEST(WorkbenchBatch, SheetRunSaysWhyAFolderFailed) {
  Batch b;
  test::write_pds(b.env.root() / "季" / "A" / "x.pds", test::typical_pattern());
  test::write_pds(b.env.root() / "季" / "B" / "y.pds", test::typical_pattern());
  fs::create_directories(b.env.root() / "季" / "B" / "B恒强上机表.xlsx");  // a folder in the way
  WorkbenchBatchOptions o;
  o.folder = platform::path_u8(b.env.root() / "季");
  o.outputs.machine_sheets = true;
  const auto r = run_workbench_batch(o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_TRUE(r.sheets);
  EXPECT_EQ(r.sheets->total(), 2);
  EXPECT_EQ(r.sheets->ok(), 1);
  EXPECT_NE(r.sheets->first_error().find("文件可能正在 Excel 或 WPS 中打开"), std::string::npos)
      << r.sheets->first_error();
}

}  // namespace
}  // namespace tramelo::core
