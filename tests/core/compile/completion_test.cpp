// The pieces of compile completion detection that the CAD scenarios do not
// single out: which titles are error boxes, what counts as fresh output, an
// end dialog that still reports progress, and the 12-s rule of a closed sheet.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/compile/completion.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/sim_env.h"

namespace tramelo::core {
namespace {

using namespace platform;
using sim::WindowSpec;

struct Completion : ::testing::Test {
  test::SimEnv env;
  Pid cad = env.platform().desktop().create_process(u"HxPDS.exe");

  sim::Desktop& desk() { return env.platform().desktop(); }
  Hwnd box(const std::string& title, const std::string& text, bool visible = true) {
    const Hwnd h = desk().create_window(
        WindowSpec{"#32770", title, 0, visible ? WS_VISIBLE : 0u, 0, 0, 0, cad});
    desk().create_window(WindowSpec{"Static", text, -1, WS_VISIBLE, 0, h, 0, 0});
    desk().create_window(WindowSpec{"Button", "确定", IDOK, WS_VISIBLE, 0, h, 0, 0});
    return h;
  }
  CompileWatch watch(Hwnd sheet) {
    CompileWatch w;
    w.sheet = sheet;
    w.pds_path = path_u8(env.root() / "p" / "a.pds");
    w.start = env.clock().now();
    w.start_wall = env.clock().wall_now();
    w.n = 1;
    return w;
  }
};

TEST_F(Completion, ErrorBoxTitles) {
  const Hwnd compile_error = box("编译错误", "x");  // holds "编译": not an error box
  EXPECT_FALSE(check_error_box(0.05));
  EXPECT_TRUE(desk().is_window(compile_error));
  const Hwnd warning = box("警告", "花型数据有误", false);  // hidden boxes count too
  EXPECT_TRUE(check_error_box(0.05));
  EXPECT_FALSE(desk().is_window(warning));
}

TEST_F(Completion, FreshOutputAllowsTwoSecondsOfClockSkew) {
  namespace fs = std::filesystem;
  const auto w = watch(0);
  fs::create_directories(env.root() / "p");
  const auto stamp = [&](const std::string& name, double offset) {
    const fs::path f = env.root() / "p" / name;
    test::write_text(f, "x");
    const auto sys = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(w.start_wall + offset)));
    fs::last_write_time(f, std::chrono::file_clock::from_sys(sys));
  };
  EXPECT_FALSE(has_fresh_output(w.pds_path, w.start_wall));
  stamp("A.HCD", -86400);  // an earlier day's compile
  stamp("ab.hcd", 0);      // another pattern
  EXPECT_FALSE(has_fresh_output(w.pds_path, w.start_wall));
  stamp("a.Pat", -1);      // one output is enough, any case
  EXPECT_TRUE(has_fresh_output(w.pds_path, w.start_wall));
  EXPECT_FALSE(has_fresh_output(w.pds_path, w.start_wall + 3.5));
  // Stamped ahead of our clock but there before OK: not this compile's.
  stamp("a.Pat", 3600);
  EXPECT_FALSE(has_fresh_output(w.pds_path, w.start_wall, output_stamps(w.pds_path)));
  const auto before = output_stamps(w.pds_path);
  stamp("a.Pat", 1);  // rewritten by the compile
  EXPECT_TRUE(has_fresh_output(w.pds_path, w.start_wall, before));
}

TEST_F(Completion, ClosedSheetWithoutCompileIsASilentFailureAfter12Seconds) {
  const auto w = watch(0x7777);  // the sheet is gone at once
  const auto result = wait_compile_completion(w);
  const double waited = env.clock().now() - w.start;
  EXPECT_EQ(result.outcome, CompileOutcome::silent_failure);
  EXPECT_GE(waited, 12.0);
  EXPECT_LT(waited, 14.0);
}

TEST_F(Completion, EndDialogStillShowingProgressIsNotTheEnd) {
  const Hwnd sheet = box("编译选项", "", false);
  const Hwnd info = box("编译信息", "正在编译...");
  const Hwnd text = desk().children(info).front();
  env.clock().schedule(20.0, [&] { desk().set_text_u8(text, "编译完成！"); });
  const auto w = watch(sheet);
  const auto result = wait_compile_completion(w);
  EXPECT_EQ(result.outcome, CompileOutcome::success);
  EXPECT_TRUE(result.end_dialog_confirmed);
  EXPECT_GE(env.clock().now() - w.start, 20.0);
  EXPECT_FALSE(desk().is_window(info));
}

}  // namespace
}  // namespace tramelo::core
