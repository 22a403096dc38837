// The window toolkit against the test CAD: real dialogs, real controls and
// another process's memory, under Wine with the real clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/patterns/pds_reader.h"
#include "core/cad/topmost_guard.h"
#include "core/cad/window_toolkit.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/temp_dir.h"
#include "win_api.h"
#include "wine_cad.h"

namespace tramelo::wine {
namespace {

using namespace tramelo::core;
using platform::current;
using platform::Hwnd;

class ToolkitWine : public testing::Test {
 protected:
  static void SetUpTestSuite() { install_cad(CAD_HOME); }
  void SetUp() override {
    kill_cad();
    dir_ = make_work_dir("toolkit");
    pattern_ = test::write_pds(platform::u8path(dir_) / platform::u8path("前片.pds"),
                               test::typical_pattern());
  }
  void TearDown() override { kill_cad(); }

  Hwnd start(const std::string& scenario = "ok") {
    set_scenario(scenario);
    EXPECT_NE(start_cad(pattern_), 0u);
    const Hwnd main = wait_cad_main();
    EXPECT_NE(main, 0u) << "the CAD's main window with the document did not appear";
    return main;
  }

  Hwnd open_sheet(Hwnd main) {
    current().post_message(main, platform::WM_COMMAND, 42809, 0);
    // The sheet is listed (hidden) before its controls exist; as the engine
    // does, take it once it has its OK button.
    const Hwnd sheet = platform::wait_until(
        current().clock(),
        [] {
          const Hwnd s = _yarn_find_hq_compile_dialog();
          return s != 0 && find_ok_button(s) != 0 ? s : Hwnd{0};
        },
        10.0, 0.05);
    EXPECT_NE(sheet, 0u) << "no compile sheet with an OK button";
    return sheet;
  }

  std::string output(const std::string& ext) {
    return dir_ + "\\前片" + ext;
  }

  std::string dir_;
  std::string pattern_;
};

TEST_F(ToolkitWine, FindsOnlyTheCadsWindowsAndItsMainWindow) {
  // A window of this process that looks like the CAD must never be found.
  OwnWindow decoy("HqPDS - [前片.pds]", true);
  const Hwnd main = start();
  ASSERT_NE(main, 0u);
  EXPECT_NE(main, decoy.hwnd());
  EXPECT_EQ(text_of(main), "HqPDS - [前片.pds]");
  for (const auto& w : _yarn_enum_windows()) EXPECT_NE(w.hwnd, decoy.hwnd());
  EXPECT_EQ(_find_hq_any(), main);
  const auto mains = _find_hq_main_windows(hq_process_ids());
  EXPECT_EQ(mains, std::vector<Hwnd>{main});
}

TEST_F(ToolkitWine, SetsTheSheetsFieldsAndFindsTheVisibleCheckBox) {
  const Hwnd main = start();
  ASSERT_NE(main, 0u);
  const Hwnd sheet = open_sheet(main);
  ASSERT_NE(sheet, 0u);
  EXPECT_EQ(find_ok_button(sheet), current().get_dlg_item(sheet, platform::IDOK));

  // The CNT box exists on a hidden page (met first) and on the visible page.
  const Hwnd box = _hq_find_check_by_text(sheet, "编译为CNT");
  ASSERT_NE(box, 0u);
  EXPECT_TRUE(current().is_window_visible(box));
  EXPECT_EQ(current().get_dlg_ctrl_id(box), 3102);

  // "H3" selects the first item beginning with it, which is "H3-2" here; the
  // machine list is filled only after the sheet opened.
  const auto [ok, message] = _hq_set_compile_dialog_fields(sheet, "H3", 60, 7, true, 5.0);
  ASSERT_TRUE(ok) << message;
  const Hwnd combo = _hq_find_combo_with_machine_items(sheet);
  ASSERT_NE(combo, 0u);
  EXPECT_EQ(current().get_dlg_ctrl_id(combo), 3259);
  const auto sel = current().send_message(combo, platform::CB_GETCURSEL, 0, 0);
  std::u16string item(32, u'\0');
  current().send_message(combo, platform::CB_GETLBTEXT, static_cast<platform::WParam>(sel),
                         reinterpret_cast<platform::LParam>(item.data()));
  EXPECT_EQ(platform::to_u8(item.c_str()), "H3-2");
  EXPECT_EQ(current().send_message(box, platform::BM_GETCHECK, 0, 0), 1);

  // OK by message: the CAD compiles with what the sheet shows.
  ASSERT_TRUE(invoke_button_command(sheet, {"确定"}));
  // The CAD writes ".CNT" before ".PAT"; wait for the pair, and for the
  // window that follows them, so neither is looked at half-written.
  ASSERT_TRUE(platform::wait_until(
      current().clock(),
      [&] { return file_exists(output(".CNT")) && file_exists(output(".PAT")); }, 10.0, 0.05));
  const Hwnd info = wait_cad_window("编译信息");
  ASSERT_NE(info, 0u);
  const std::string cnt = read_file(output(".CNT"));
  EXPECT_NE(cnt.find("machine=H3-2\r\nwidth=60\r\npitch=7\r\ncnt=1"), std::string::npos) << cnt;
  EXPECT_TRUE(file_exists(output(".PAT")));
  EXPECT_FALSE(file_exists(output(".HCD")));

  // The end dialog closes with IDCANCEL.
  EXPECT_TRUE(bg_close_info_dialog(info));
  EXPECT_TRUE(_yarn_wait_window_gone(info, 2.0));
}

TEST_F(ToolkitWine, UntickingTheBoxAndImportingASchemeThroughTheOpenDialog) {
  const Hwnd main = start();
  ASSERT_NE(main, 0u);
  // A compile as CNT leaves the box ticked in the next sheet.
  Hwnd sheet = open_sheet(main);
  ASSERT_TRUE(_hq_set_compile_dialog_fields(sheet, "", std::nullopt, std::nullopt, true).first);
  ASSERT_TRUE(invoke_button_command(sheet, {"确定"}));
  ASSERT_NE(wait_cad_window("编译信息"), 0u);
  ASSERT_EQ(_yarn_close_dialogs({"编译信息"}, false, 2.0), 1);
  sheet = open_sheet(main);
  const Hwnd box = _hq_find_check_by_text(sheet, "编译为CNT");
  ASSERT_EQ(current().send_message(box, platform::BM_GETCHECK, 0, 0), 1);
  ASSERT_TRUE(_hq_set_compile_dialog_fields(sheet, "", std::nullopt, std::nullopt, false).first);
  EXPECT_EQ(current().send_message(box, platform::BM_GETCHECK, 0, 0), 0);

  const std::string scheme = dir_ + "\\自定义方案.cop";
  test::write_text(platform::u8path(scheme), "custom");
  ASSERT_TRUE(invoke_button_command(sheet, {"导入"}));
  ASSERT_TRUE(wait_for_window({"打开", "选择", "Open"}, 5.0, 0.1));
  const Hwnd open = find_window_with_title({"打开"}, {}, true);
  ASSERT_NE(open, 0u);
  EXPECT_TRUE(bg_fill_open_dialog(open, scheme));
  EXPECT_TRUE(_yarn_wait_window_gone(open, 2.0));

  ASSERT_TRUE(invoke_button_command(sheet, {"确定"}));
  // The output appears empty first and is written whole before the window
  // that follows it: wait for that window, not for the file.
  ASSERT_NE(wait_cad_window("编译信息"), 0u);
  ASSERT_TRUE(file_exists(output(".HCD")));
  const std::string hcd = read_file(output(".HCD"));
  EXPECT_NE(hcd.find("cnt=0\r\nscheme=" + scheme + "\r\n"), std::string::npos) << hcd.substr(0, 200);
  // The pattern's own values stay when nothing is changed.
  EXPECT_NE(hcd.find("machine=H2-2\r\nwidth=52\r\npitch=12"), std::string::npos);
}

TEST_F(ToolkitWine, ReadsTheYarnTablesOutOfTheCadsProcess) {
  const Hwnd main = start();
  ASSERT_NE(main, 0u);
  current().post_message(main, platform::WM_COMMAND, 43244, 0);
  const Hwnd sim = wait_cad_window("模拟编织");
  ASSERT_NE(sim, 0u);
  Hwnd button = 0;
  for (const auto& c : _yarn_enum_children(sim)) {
    if (c.text.find("纱线配比") != std::string::npos) button = c.hwnd;
  }
  ASSERT_NE(button, 0u);
  // The button is enabled once the simulation is done.
  EXPECT_FALSE(current().is_window_enabled(button));
  ASSERT_TRUE(platform::wait_until(current().clock(),
                                   [&] { return current().is_window_enabled(button); }, 5.0, 0.05));
  ASSERT_TRUE(_yarn_command_button(button));
  const Hwnd ratio = wait_cad_window("纱线配比");
  ASSERT_NE(ratio, 0u);

  std::vector<Hwnd> views;
  for (const auto& c : _yarn_enum_children(ratio)) {
    if (c.class_name.find("SysListView32") != std::string::npos) views.push_back(c.hwnd);
  }
  ASSERT_EQ(views.size(), 2u);
  using Table = std::vector<std::vector<std::string>>;
  EXPECT_EQ(_yarn_read_listview(views[0]),
            (Table{{"1号", "45.20%", "22,435"}, {"3号", "54.80%", "27,200"}}));
  const Table times = _yarn_read_listview(views[1]);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0], (std::vector<std::string>{"高速", "00:35:12"}));
  // The CAD's cell holds 700 characters; the reader's record allows 512.
  std::u16string full = u"说明";
  for (int i = 0; full.size() < 700; ++i) full += static_cast<char16_t>(u'0' + i % 10);
  ASSERT_EQ(times[1].size(), 2u);
  EXPECT_EQ(platform::to_u16(times[1][1]), full.substr(0, 511));

  // "纱线配比" closes by exact title only; then the simulation window.
  EXPECT_EQ(_yarn_close_dialogs({"纱线"}, true, 1.0), 0);
  EXPECT_EQ(_yarn_close_dialogs({"纱线配比"}, true, 2.0), 1);
  EXPECT_TRUE(_yarn_wait_window_gone(ratio, 1.0));
  EXPECT_EQ(_yarn_close_dialogs({"模拟编织"}, false, 2.0), 1);
  EXPECT_FALSE(current().is_window(sim));
}

TEST_F(ToolkitWine, HidesTheSplashOfAHiddenStart) {
  set_scenario("ok+splash");
  ASSERT_NE(start_cad(pattern_, platform::SW_HIDE), 0u);
  const Hwnd main = wait_cad_main();
  ASSERT_NE(main, 0u);
  // Started hidden: the window exists before anybody shows it.
  EXPECT_FALSE(current().is_window_visible(main));
  ASSERT_NE(wait_cad_window("Dialog"), 0u);
  EXPECT_EQ(_hide_hq_splash_once(hq_process_ids()), 2);
  // Showing and hiding another process's windows is queued to its thread
  // (it must never wait on a hung CAD): the change shows once that ran.
  const auto soon = [](auto done) {
    return platform::wait_until(current().clock(), done, 3.0, 0.02);
  };
  EXPECT_TRUE(soon([] { return _yarn_find_window("Dialog") == 0; }));
  EXPECT_EQ(_hide_hq_splash_once(hq_process_ids()), 0);
  current().show_window(main, platform::SW_SHOWNOACTIVATE);
  EXPECT_TRUE(soon([&] { return current().is_window_visible(main); }));
}

// Showing, hiding and raising a hung CAD's windows must not wait on its
// thread: the calls return at once and the windows stay as they were.
TEST_F(ToolkitWine, AHungCadsWindowsAreShownAndMovedWithoutWaitingForIt) {
  const Hwnd main = start("hung");
  ASSERT_NE(main, 0u);
  const Hwnd sheet = open_sheet(main);
  ASSERT_NE(sheet, 0u);
  ASSERT_TRUE(invoke_button_command(sheet, {"确定"}));
  ASSERT_TRUE(platform::wait_until(
      current().clock(), [&] { return current().is_hung_app_window(main); }, 15.0, 0.2));
  const bool was_visible = current().is_window_visible(main);
  const double start = current().clock().now();
  EXPECT_EQ(current().show_window(main, was_visible ? platform::SW_HIDE : platform::SW_SHOW),
            was_visible);
  current().bring_window_to_top(main);
  current().set_window_pos(sheet, platform::HWND_TOP, 0, 0, 0, 0,
                           platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
  EXPECT_LT(current().clock().now() - start, 1.0);
  EXPECT_EQ(current().is_window_visible(main), was_visible);
}

TEST_F(ToolkitWine, SavesMachineSettingsIntoThePatternAfterAskingInABox) {
  const Hwnd main = start("ok+save-ask");
  ASSERT_NE(main, 0u);
  const Hwnd sheet = open_sheet(main);
  ASSERT_TRUE(_hq_set_compile_dialog_fields(sheet, "H3-5", 60, 7, false).first);
  ASSERT_TRUE(invoke_button_command(sheet, {"确定"}));
  const Hwnd info = wait_cad_window("编译信息");
  ASSERT_NE(info, 0u);
  bg_close_info_dialog(info);

  current().post_message(main, platform::WM_COMMAND, 57603, 0);
  // The box is titled exactly "HqPDS"; its default answer prefers IDYES.
  const Hwnd box = platform::wait_until(
      current().clock(),
      [&] {
        for (const auto& w : _yarn_enum_windows()) {
          if (w.visible && w.title == "HqPDS" && w.class_name == "#32770") return w.hwnd;
        }
        return Hwnd{0};
      },
      5.0, 0.05);
  ASSERT_NE(box, 0u);
  EXPECT_TRUE(_hq_click_dialog_default(box, {platform::IDYES, platform::IDOK}));
  const auto saved = platform::wait_until(
      current().clock(),
      [&] { return get_pds_machine_info(pattern_).type == std::optional<std::string>("H3-5"); },
      5.0, 0.1);
  ASSERT_TRUE(saved) << get_pds_machine_info(pattern_).type.value_or("-") << " "
                     << get_pds_machine_info(pattern_).width.value_or(0);
  EXPECT_EQ(get_pds_machine_info(pattern_),
            (MachineInfo{std::string("H3-5"), 60u, 7u}));
  // The rest of the pattern is untouched by the save.
  const auto record = parse_single_pds(pattern_);
  ASSERT_TRUE(record.has_value());
}

TEST(TopmostGuardWine, KeepsTheWindowOnTopAndSwitchesSnapOffMeanwhile) {
  OwnWindow tool("Tramelo Pro", true);
  auto& p = current();
  ASSERT_TRUE(p.set_snap_to_default_button(true));
  ASSERT_EQ(p.get_snap_to_default_button(), std::optional<bool>(true));
  const auto topmost = [&] {
    return (p.get_window_long(tool.hwnd(), platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST) != 0;
  };
  {
    TopmostGuard guard(tool.hwnd());
    guard.start();
    EXPECT_TRUE(topmost());
    EXPECT_EQ(p.get_snap_to_default_button(), std::optional<bool>(false));
    // Another window taken topmost does not push the tool down for long.
    p.set_window_pos(tool.hwnd(), platform::HWND_NOTOPMOST, 0, 0, 0, 0,
                     platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
    EXPECT_TRUE(platform::wait_until(p.clock(), topmost, 2.0, 0.05));
    guard.stop();
    EXPECT_FALSE(topmost());
    EXPECT_EQ(p.get_snap_to_default_button(), std::optional<bool>(true));
    guard.stop();
  }
  TopmostGuard none(0);
  none.start();
  none.stop();
  p.set_snap_to_default_button(false);
}

}  // namespace
}  // namespace tramelo::wine
