// A compile run through the engine against the test CAD under Wine, with the
// real clock: one file compiles, one ends in an error box, one ends with an
// end dialog that never shows. Machine changes are saved back into the
// patterns that compiled.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "core/config/app_config.h"
#include "core/cad/discovery.h"
#include "core/compile/engine.h"
#include "core/patterns/pds_reader.h"
#include "core/cad/window_toolkit.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "win_api.h"
#include "wine_cad.h"

namespace tramelo::wine {
namespace {

using platform::current;

TEST(CompileEngineWine, RunsThreeFilesToTheirOutcomes) {
  install_cad(CAD_HOME);
  kill_cad();
  core::update_config([](core::AppConfig& c) { c[core::HQ_EXE_CONFIG_KEY] = ""; });
  const std::string dir = make_work_dir("engine");
  std::vector<std::string> files;
  for (const char* stem : {"ok_a", "err_b", "hidden_c"}) {
    files.push_back(test::write_pds(platform::u8path(dir + "\\" + stem + ".pds"),
                                    test::typical_pattern()));
  }
  set_scenario("ok;err_b=error-box;hidden_c=hidden-end-dialog");

  OwnWindow tool("Tramelo Pro", true);
  core::CompileOptions options;
  options.loaded_folder = dir;
  options.mod_machine = "H3-5";
  options.mod_width = 60;
  options.mod_needle = 7;
  std::mutex mutex;
  std::map<int, std::string> rows;
  std::vector<std::string> statuses;
  core::Progress progress;
  progress.on_status = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    statuses.push_back(text);
  };
  const int compiled = core::compile_pds_files(
      files, options,
      [&](int index, const std::string& text) {
        std::lock_guard lock(mutex);
        rows[index] = text;
      },
      progress,
      tool.hwnd());

  std::string trace;
  for (const auto& s : statuses) trace += s + "\n";
  EXPECT_EQ(compiled, 2) << trace;
  // A success that saved its changes leaves the row at "保存修改".
  EXPECT_EQ(rows[0], "保存修改") << trace;
  EXPECT_EQ(rows[1], "编译错误") << trace;
  EXPECT_EQ(rows[2], "保存修改") << trace;
  EXPECT_TRUE(file_exists(dir + "\\ok_a.HCD"));
  EXPECT_FALSE(file_exists(dir + "\\err_b.HCD"));
  EXPECT_TRUE(file_exists(dir + "\\hidden_c.HCD"));
  const core::MachineInfo changed{std::string("H3-5"), 60u, 7u};
  const core::MachineInfo unchanged{std::string("H2-2"), 52u, 12u};
  EXPECT_EQ(core::get_pds_machine_info(files[0]), changed);
  EXPECT_EQ(core::get_pds_machine_info(files[1]), unchanged);
  EXPECT_EQ(core::get_pds_machine_info(files[2]), changed);

  // The run ends with the CAD killed and the tool no longer on top.
  EXPECT_TRUE(core::hq_process_ids().empty());
  EXPECT_EQ(current().get_window_long(tool.hwnd(), platform::GWL_EXSTYLE) &
                platform::WS_EX_TOPMOST,
            0);
}

// A CAD whose window thread stops answering after OK: that file fails (its
// sheet is gone, so Windows reports no start), the CAD is killed, and the
// next file compiles in a fresh one.
TEST(CompileEngineWine, AHungCadIsKilledAndTheBatchGoesOn) {
  install_cad(CAD_HOME);
  kill_cad();
  core::update_config([](core::AppConfig& c) { c[core::HQ_EXE_CONFIG_KEY] = ""; });
  const std::string dir = make_work_dir("engine-hung");
  std::vector<std::string> files;
  for (const char* stem : {"hung_a", "ok_b"})
    files.push_back(test::write_pds(platform::u8path(dir + "\\" + stem + ".pds"),
                                    test::typical_pattern()));
  set_scenario("ok;hung_a=hung");

  OwnWindow tool("Tramelo Pro", true);
  core::CompileOptions options;
  std::mutex mutex;
  std::map<int, std::string> rows;
  std::vector<std::string> statuses;
  core::Progress progress;
  progress.on_status = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    statuses.push_back(text);
  };
  const int compiled = core::compile_pds_files(
      files, options,
      [&](int index, const std::string& text) {
        std::lock_guard lock(mutex);
        rows[index] = text;
      },
      progress,
      tool.hwnd());
  std::string trace;
  for (const auto& s : statuses) trace += s + "\n";
  EXPECT_EQ(compiled, 1) << trace;
  EXPECT_NE(rows[0], "已编译") << trace;
  EXPECT_EQ(rows[1], "已编译") << trace;
  EXPECT_NE(trace.find("恒强无响应，已强制结束: hung_a.pds (1/2)"), std::string::npos) << trace;
  EXPECT_TRUE(core::hq_process_ids().empty());
}

}  // namespace
}  // namespace tramelo::wine
