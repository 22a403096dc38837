// The simulated CAD, driven purely by messages as the tool drives it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "platform/sim/cad/cad_program.h"
#include "platform/sim/cad/install.h"
#include "platform/sim/cad/pattern_scan.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

using namespace tramelo;
using namespace tramelo::platform;
using namespace tramelo::platform::sim::cad;
namespace fs = std::filesystem;

namespace {

// The clock here is virtual: a posted message or a timed step of the CAD takes effect only while a
// test sleeps, so the sleeps are the timeline under test and cost no real waiting.
struct Cad : ::testing::Test {
  test::SimEnv env;
  // Members initialise in declaration order: the platform comes from env, and install_cad then
  // needs the platform, so these lines can't be swapped.
  sim::SimPlatform& p = env.platform();
  std::string exe = install_cad(p);
  std::string pattern = "C:\\patterns\\花型 A.pds";

  // A fatal failure here keeps the test body from running, so no test goes on with an empty exe
  // path.
  void SetUp() override {
    ASSERT_FALSE(exe.empty());
    test::write_pds(p.native_path(pattern), test::typical_pattern());
  }
  void sleep(double s) { p.clock().sleep(s); }

  // First top-level window whose title contains `part`, hidden included.
  Hwnd window(const std::string& part) {
    // Matches any part of the title as UTF-8 text, so "[花型 A.pds]" finds the main window by its
    // document. 0 means that no title matched.
    for (Hwnd h : p.enum_windows())
      if (to_u8(p.get_window_text(h, 256)).find(part) != std::string::npos) return h;
    return 0;
  }
  // The enumeration descends into nested pages, so this also finds controls that get_dlg_item
  // misses because they aren't direct children.
  Hwnd child(Hwnd parent, int id) {
    for (Hwnd h : p.enum_child_windows(parent))
      if (p.get_dlg_ctrl_id(h) == id) return h;
    return 0;
  }
  // Posts and returns at once, as a button press would notify its parent. The target acts on it
  // during the next sleep, so look for results only after one.
  void command(Hwnd to, int id, UINT code = BN_CLICKED) {
    p.post_message(to, WM_COMMAND, make_wparam(static_cast<std::uint32_t>(id), code), 0);
  }
  // Sent rather than posted, because the message carries a pointer into text, which must stay
  // valid until the receiver has read it.
  LResult send_text(Hwnd h, UINT msg, const std::u16string& text, WParam w = 0) {
    return p.send_message(h, msg, w, reinterpret_cast<LParam>(text.c_str()));
  }
  // Two seconds cover an ordinary start, in which only the splash is up at 0.5 s. Starts delayed
  // by a scenario need longer waits of their own.
  Hwnd start_loaded(int show = SW_HIDE) {
    EXPECT_NE(p.create_process(exe, {pattern}, show), 0u);
    sleep(2.0);
    return window("HqPDS");
  }
  // Returns 0 if no sheet has appeared after half a second. The machine list is still empty at
  // that point, so callers wait about another second before they choose a machine or press OK.
  Hwnd open_sheet(Hwnd main) {
    command(main, CMD_COMPILE_OPTIONS);
    sleep(0.5);
    return window("编译选项");
  }
  // Appends ext to the pattern's path without its extension, so ext must bring its own dot.
  bool output(const char* ext) {
    return fs::exists(fs::path(p.native_path("C:\\patterns\\花型 A")).concat(ext));
  }
  // Counts processes rather than windows, which tells a CAD that runs without a window from one
  // that has ended.
  int cad_processes() {
    int n = 0;
    const auto snap = p.snapshot_processes();
    for (const auto& e : *snap) n += e.exe_name == u"HxPDS.exe";
    return n;
  }
};

TEST_F(Cad, InstallLaysOutExecutableSchemesAndUninstallEntry) {
  EXPECT_EQ(exe, "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  EXPECT_TRUE(cad_installed(p));
  const auto cfg = p.native_path("C:\\HENGQIANG\\HQPDS16(x64)\\CfgFiles");
  int cops = 0;
  // Lowercased before comparing, since the schemes come with both .COP and .cop endings.
  for (const auto& e : fs::directory_iterator(cfg))
    cops += ascii_lower(e.path().extension().string()) == ".cop";
  EXPECT_GE(cops, 3);
  const std::u16string key =
      u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HQPDS16(x64)";
  const auto loc = p.reg_get_value(RegRoot::LocalMachine, key, u"InstallLocation");
  ASSERT_TRUE(loc);
  EXPECT_NE(loc->text.find(u"HQPDS"), std::u16string::npos);
}

// One CAD process goes through start, compile, save and simulation. The order matters: the save is
// checked for the values entered in the sheet, and the ratio dialog for the carriers read from the
// saved file.
TEST_F(Cad, CompilesSavesAndSimulatesByMessages) {
  ASSERT_NE(p.create_process(exe, {pattern}, SW_HIDE), 0u);
  // Timeline of the start: at 0.5 s only the splash exists, at 2 s the main window is there, and
  // at 3 s the splash has gone.
  sleep(0.5);
  EXPECT_EQ(window("HqPDS"), 0u);
  EXPECT_NE(p.find_window(u"#32770", u"Dialog"), 0u);  // splash
  sleep(1.5);
  const Hwnd main = window("HqPDS");
  ASSERT_NE(main, 0u);
  EXPECT_EQ(to_u8(p.get_window_text(main, 256)), "HqPDS - [花型 A.pds]");
  EXPECT_FALSE(p.is_window_visible(main));  // started hidden
  sleep(1.0);
  EXPECT_EQ(p.find_window(u"#32770", u"Dialog"), 0u);
  // Like every GUI process, the CAD owns hidden IME windows among its
  // top-level windows, for as long as it runs.
  const Pid cad = p.get_window_thread_process_id(main).second;
  for (const auto& [cls, title] : {std::pair{u"IME", u"Default IME"},
                                   std::pair{u"MSCTFIME UI", u"MSCTFIME UI"}}) {
    const Hwnd ime = p.find_window(cls, title);
    ASSERT_NE(ime, 0u) << to_u8(cls);
    EXPECT_EQ(p.get_window_thread_process_id(ime).second, cad);
    EXPECT_FALSE(p.is_window_visible(ime));
  }
  // It keeps its pattern open denying writers: reading works, our writes fail.
  const std::string native = path_u8(p.native_path(pattern));
  const auto contents = p.read_root_stream(native, "Contents");
  ASSERT_TRUE(contents);
  EXPECT_FALSE(p.write_compound_file(native, {{"Contents", *contents}}));
  // The source of the replacement is a good file of its own, so the refusal can only come from the
  // target being held open.
  test::write_pds(p.native_path("C:\\patterns\\other.pds"), test::typical_pattern());
  std::string error;
  EXPECT_FALSE(p.replace_file(path_u8(p.native_path("C:\\patterns\\other.pds")), native, error));
  EXPECT_NE(error.find("sharing violation"), std::string::npos);

  const Hwnd sheet = open_sheet(main);
  ASSERT_NE(sheet, 0u);
  EXPECT_EQ(p.get_class_name(p.get_dlg_item(sheet, IDOK), 64), u"Button");
  const Hwnd combo = child(sheet, ID_MACHINE_COMBO);
  EXPECT_EQ(p.send_message(combo, CB_GETCOUNT, 0, 0), 0);  // filled late
  // The sheet opens with an empty combo, and a selection made then would find nothing. By 1.5 s
  // after the command all 14 machines are listed.
  sleep(1.0);
  EXPECT_EQ(p.send_message(combo, CB_GETCOUNT, 0, 0), 14);
  // "H4-1" comes before "H4": selecting "H4" by prefix takes it.
  EXPECT_EQ(send_text(combo, CB_SELECTSTRING, u"H4", static_cast<WParam>(-1)), 12);
  // The reply is the index of the chosen item, and a start of -1 makes the search begin at the top
  // of the list.
  EXPECT_EQ(send_text(combo, CB_SELECTSTRING, u"H3-2", static_cast<WParam>(-1)), 9);
  send_text(child(sheet, ID_WIDTH_EDIT), WM_SETTEXT, u"72");
  send_text(child(sheet, ID_PITCH_EDIT), WM_SETTEXT, u"12");
  const Hwnd cnt = child(sheet, ID_CNT_CHECK);
  ASSERT_TRUE(p.is_window_visible(cnt));
  EXPECT_FALSE(p.is_window_visible(child(sheet, ID_CNT_CHECK_HIDDEN)));
  // BM_SETCHECK sets the state outright, whatever it was before, where a click would toggle it.
  p.send_message(cnt, BM_SETCHECK, 1, 0);
  command(sheet, IDOK);
  // Read before the next sleep, so it is the virtual time at which OK was posted and the base for
  // the output's timestamp below.
  const double ok_wall = p.clock().wall_now();
  sleep(0.5);
  EXPECT_FALSE(p.is_window(sheet));
  EXPECT_NE(window("正在编译"), 0u);
  // Four seconds after OK the progress window has given way to the end dialog.
  sleep(3.5);
  EXPECT_EQ(window("正在编译"), 0u);
  const Hwnd end = window("编译信息");
  ASSERT_NE(end, 0u);
  EXPECT_TRUE(p.is_window_visible(end));
  EXPECT_TRUE(output(".CNT"));
  EXPECT_TRUE(output(".PAT"));
  // With the CNT box ticked the compile writes .CNT and .PAT. Without it, as in the scenarios
  // below, an .HCD appears instead.
  EXPECT_FALSE(output(".HCD"));
  struct stat st {};
  ASSERT_EQ(::stat(fs::path(p.native_path("C:\\patterns\\花型 A")).concat(".PAT").c_str(), &st), 0);
  // tv_sec drops the fraction, hence the tolerance of a second. With OK at 100.0 the expected
  // value is 103.3, so a file stamped 103 passes and one stamped 105 fails.
  EXPECT_NEAR(static_cast<double>(st.st_mtim.tv_sec), ok_wall + 3.3, 1.0);  // virtual wall time
  command(end, IDCANCEL);
  sleep(0.1);
  EXPECT_FALSE(p.is_window(end));

  // Save asks in a box titled "HqPDS"; IDYES writes the pattern.
  command(main, CMD_SAVE);
  sleep(0.5);
  // find_window compares the whole title. The window() helper could return the main window here,
  // whose title also contains "HqPDS".
  const Hwnd ask = p.find_window(u"#32770", u"HqPDS");
  ASSERT_NE(ask, 0u);
  command(ask, IDYES);
  sleep(1.0);
  // Reads the file back from disk while the CAD still holds it open, which its sharing mode
  // allows. Type, width and gauge must be those entered in the sheet.
  const auto facts = scan_pattern(*p.read_root_stream(path_u8(p.native_path(pattern)), "Contents"));
  EXPECT_EQ(facts.type, "H3-2");
  EXPECT_EQ(facts.width, 72u);
  EXPECT_EQ(facts.gauge, 12u);
  ASSERT_EQ(p.cad().saves().size(), 1u);
  EXPECT_TRUE(p.cad().saves()[0].written);

  // The simulation's ratio dialog holds the pattern's carriers.
  command(main, CMD_SIMULATE);
  sleep(0.5);
  const Hwnd sim = window("模拟编织");
  ASSERT_NE(sim, 0u);
  const Hwnd ratio_button = child(sim, ID_RATIO_BUTTON);
  // The ratio button is disabled at first and enabled by 2.5 s after the command, so a caller has
  // to wait for it rather than just for the window.
  EXPECT_FALSE(p.is_window_enabled(ratio_button));
  sleep(2.0);
  EXPECT_TRUE(p.is_window_enabled(ratio_button));
  command(sim, ID_RATIO_BUTTON);
  sleep(0.5);
  // An empty class name matches any class, so the title alone decides.
  const Hwnd ratio = p.find_window(u"", u"纱线配比");
  ASSERT_NE(ratio, 0u);
  std::vector<Hwnd> views;
  for (Hwnd h : p.enum_child_windows(ratio))
    if (p.get_class_name(h, 64) == u"SysListView32") views.push_back(h);
  ASSERT_EQ(views.size(), 2u);
  // This is a reference into the live control, so everything read from rows must come before the
  // dialogs are cancelled.
  const auto& rows = p.desktop().control(views[0])->rows;
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.size(), facts.carriers.size());
  EXPECT_EQ(to_u8(rows[0][0]), std::to_string(facts.carriers[0]) + "号");
  EXPECT_NE(rows[0][1].find(u'%'), std::u16string::npos);
  // The header is a window of its own, and its handle comes back as the message result. Its item
  // count is the table's number of columns.
  const auto header = static_cast<Hwnd>(p.send_message(views[0], LVM_GETHEADER, 0, 0));
  EXPECT_EQ(p.send_message(header, HDM_GETITEMCOUNT, 0, 0), 3);
  command(ratio, IDCANCEL);
  command(sim, IDCANCEL);
  sleep(0.1);
  EXPECT_EQ(window("纱线配比"), 0u);
  EXPECT_EQ(window("模拟编织"), 0u);

  // One press of OK leaves exactly one record, holding the options the sheet had at that moment.
  ASSERT_EQ(p.cad().compiles().size(), 1u);
  const auto rec = p.cad().compiles()[0];
  EXPECT_EQ(rec.machine, "H3-2");
  EXPECT_EQ(rec.width, 72);
  EXPECT_TRUE(rec.as_cnt);
  EXPECT_TRUE(p.cad().compile_as_cnt());  // kept for the next sheet
}

// Each row starts a fresh CAD under one scenario, presses OK and compares the state ten seconds
// later. All rows share one installation and one pattern, so every round has to clear what it
// left.
TEST_F(Cad, ScenariosAfterOk) {
  struct Case {
    const char* scenario;
    // Whether the handle still exists, not whether it can be seen: sheet-only-hides keeps the
    // sheet as a hidden window.
    bool sheet_exists;
    const char* window_after;  // a window that exists 10 s after OK, or ""
    // Compared only if window_after names a window.
    bool visible;
    bool hcd;
    // Only a crash ends the process. The other failures leave it running, so a live process says
    // nothing about the compile.
    bool alive;
  };
  const Case cases[] = {
      {"ok", false, "编译信息", true, true, true},
      {"silent-fail", false, "", false, false, true},
      {"error-box", false, "错误", true, false, true},
      {"hidden-end-dialog", false, "编译信息", false, true, true},
      {"no-end-dialog-fresh-files", false, "", false, true, true},
      {"no-result", false, "", false, false, true},
      {"crash", false, "", false, false, false},
      {"endless-progress", false, "正在编译", true, false, true},
      {"ok-disabled", true, "编译选项", true, false, true},
      {"sheet-only-hides", true, "编译选项", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ASSERT_TRUE(p.cad().set_scenario(pattern, c.scenario));
    const Hwnd main = start_loaded();
    ASSERT_NE(main, 0u);
    const Hwnd sheet = open_sheet(main);
    ASSERT_NE(sheet, 0u);
    sleep(1.0);
    command(sheet, IDOK);
    // An ordinary compile is over within four seconds, so whatever is still up after ten is the
    // scenario's lasting state.
    sleep(10.0);
    EXPECT_EQ(p.is_window(sheet), c.sheet_exists);
    if (*c.window_after) {
      const Hwnd w = window(c.window_after);
      EXPECT_NE(w, 0u);
      EXPECT_EQ(p.is_window_visible(w), c.visible);
    } else {
      // With no window expected, neither the end dialog nor the progress window may be left.
      EXPECT_EQ(window("编译信息"), 0u);
      EXPECT_EQ(window("正在编译"), 0u);
    }
    EXPECT_EQ(output(".HCD"), c.hcd);
    EXPECT_EQ(cad_processes(), c.alive ? 1 : 0);
    // A CAD left running would take over the file of the next start, and the new scenario would
    // not get a process of its own.
    p.run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 5);
    // An .HCD from the "ok" round would make the "silent-fail" round look as if it had produced
    // output. Removing a file that doesn't exist is no error.
    fs::remove(fs::path(p.native_path("C:\\patterns\\花型 A")).concat(".HCD"));
  }
}

TEST_F(Cad, UntitledProgressAndSheetThatNeverOpens) {
  p.cad().set_scenario(pattern, "untitled-progress");
  Hwnd main = start_loaded();
  Hwnd sheet = open_sheet(main);
  sleep(1.0);
  command(sheet, IDOK);
  sleep(1.0);
  // With no title to search for, the progress window can be known only by its make-up: an untitled
  // dialog with a visible progress bar among its children.
  bool untitled_bar = false;
  for (Hwnd h : p.enum_windows())
    if (p.get_window_text(h, 64).empty() && p.get_class_name(h, 64) == u"#32770")
      for (Hwnd c : p.enum_child_windows(h))
        untitled_bar = untitled_bar || (p.get_class_name(c, 64) == u"msctls_progress32" &&
                                        p.is_window_visible(c));
  EXPECT_TRUE(untitled_bar);
  p.run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 5);

  p.cad().set_scenario(pattern, "sheet-never-opens");
  main = start_loaded();
  EXPECT_EQ(open_sheet(main), 0u);
  // Goes on long past the usual half second, to tell a sheet that never opens from one that is
  // late.
  sleep(30);
  EXPECT_EQ(window("编译选项"), 0u);
}

TEST_F(Cad, StartUpScenarios) {
  p.cad().set_scenario(pattern, "slow-start");
  p.create_process(exe, {pattern}, SW_SHOWNOACTIVATE);
  // The main window is still missing after 10 s and must be there after 14 s, so a caller's limit
  // for the start has to lie beyond that.
  sleep(10);
  EXPECT_EQ(window("HqPDS"), 0u);
  sleep(4);
  ASSERT_NE(window("HqPDS"), 0u);
  EXPECT_TRUE(p.is_window_visible(window("HqPDS")));
  EXPECT_NE(window("[花型 A.pds]"), 0u);
  p.run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 5);

  p.cad().set_scenario(pattern, "no-start");
  p.create_process(exe, {pattern}, SW_HIDE);
  sleep(60);
  EXPECT_EQ(window("HqPDS"), 0u);
  // The process lives on without a main window, so neither a successful create_process nor a
  // running process means that the CAD is ready.
  EXPECT_EQ(cad_processes(), 1);
  p.run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 5);

  // The restore prompt holds the document back until it is answered with ID 2.
  p.cad().set_scenario(pattern, "restore-prompt");
  p.create_process(exe, {pattern}, SW_SHOWNORMAL);
  sleep(5);
  const Hwnd prompt = window("是否恢复");
  ASSERT_NE(prompt, 0u);
  EXPECT_EQ(window("[花型 A.pds]"), 0u);
  // IDCANCEL has the value 2, the ID the prompt waits for.
  command(prompt, IDCANCEL);
  sleep(1);
  EXPECT_NE(window("[花型 A.pds]"), 0u);
}

// The second process exists only briefly. It passes its file on and exits, and the first instance
// shows the new document in the same main window, so the handle taken before stays good.
TEST_F(Cad, SecondStartHandsItsFileToTheRunningInstance) {
  const Hwnd main = start_loaded();
  const std::string other = "C:\\patterns\\B.pds";
  test::write_pds(p.native_path(other), test::typical_pattern());
  ASSERT_NE(p.create_process(exe, {other}, SW_SHOWNOACTIVATE), 0u);
  EXPECT_EQ(cad_processes(), 2);
  sleep(1.0);
  EXPECT_EQ(cad_processes(), 1);
  EXPECT_EQ(to_u8(p.get_window_text(main, 256)), "HqPDS - [B.pds]");
  EXPECT_EQ(p.cad().starts(), 2);
}

TEST_F(Cad, SchemeImportThroughFileDialogAndSchemeList) {
  const std::string custom = "C:\\patterns\\my scheme.cop";
  test::write_text(p.native_path(custom), "[Compile]\n");
  const Hwnd sheet = open_sheet(start_loaded());
  command(sheet, ID_IMPORT);
  sleep(0.5);
  const Hwnd dlg = window("打开");
  ASSERT_NE(dlg, 0u);
  const Hwnd name = p.get_dlg_item(dlg, ID_FILE_NAME_EDIT);
  ASSERT_NE(name, 0u);
  // Forward slashes are refused and the dialog stays.
  send_text(name, WM_SETTEXT, to_u16(path_u8(p.native_path(custom))));
  command(dlg, IDOK);
  sleep(0.3);
  EXPECT_TRUE(p.is_window_visible(dlg));
  send_text(name, WM_SETTEXT, to_u16(custom));
  command(dlg, IDOK);
  sleep(0.3);
  EXPECT_FALSE(p.is_window(dlg));

  // The scheme list holds CfgFiles' schemes sorted; a double click loads one.
  const Hwnd list = child(sheet, ID_SCHEME_LIST);
  EXPECT_EQ(p.get_class_name(list, 64), u"ListBox");
  ASSERT_GE(p.send_message(list, LB_GETCOUNT, 0, 0), 3);
  // LB_GETTEXT carries no buffer size, so the buffer must have room for the whole name and its
  // terminator.
  char16_t first[64] = {};
  p.send_message(list, LB_GETTEXT, 0, reinterpret_cast<LParam>(first));
  EXPECT_EQ(std::u16string(first), u"Custom.COP");
  sleep(1.0);
  command(sheet, IDOK);
  sleep(5);
  // The record names the imported scheme by its file name, without the folder.
  EXPECT_EQ(p.cad().compiles().back().scheme, "my scheme.cop");

  const Hwnd again = open_sheet(window("HqPDS"));
  // Setting the selection does not notify the parent, so the double click is posted separately.
  // Index 1 is the second name in sorted order, and the compile record below confirms which scheme
  // was loaded.
  p.send_message(child(again, ID_SCHEME_LIST), LB_SETCURSEL, 1, 0);
  p.post_message(again, WM_COMMAND, make_wparam(ID_SCHEME_LIST, LBN_DBLCLK),
                 static_cast<LParam>(child(again, ID_SCHEME_LIST)));
  sleep(1.0);
  command(again, IDOK);
  sleep(5);
  EXPECT_EQ(p.cad().compiles().back().scheme, "H3-2默认.cop");
}

TEST_F(Cad, SaveThatDoesNotPersistAndSimulationQuirks) {
  // The three switches act on different steps, so one run can cover them all: the save first, then
  // the button, then the table.
  p.cad().set_scenario(pattern, "save-not-persisted,sim-button-disabled,growing-table");
  const Hwnd main = start_loaded();
  const auto before = test::read_text(p.native_path(pattern));
  command(main, CMD_SAVE);
  sleep(0.5);
  command(p.find_window(u"#32770", u"HqPDS"), IDYES);
  sleep(1.0);
  // The CAD goes through the whole save dialog and yet the file keeps its old bytes. Only reading
  // the file shows it.
  EXPECT_EQ(test::read_text(p.native_path(pattern)), before);
  ASSERT_EQ(p.cad().saves().size(), 1u);
  EXPECT_FALSE(p.cad().saves()[0].written);

  command(main, CMD_SIMULATE);
  sleep(0.5);
  const Hwnd sim = window("模拟编织");
  // Far longer than the 2.5 s in which the button is normally enabled, so a caller waiting for
  // that has to give up at some point.
  sleep(20);
  EXPECT_FALSE(p.is_window_enabled(child(sim, ID_RATIO_BUTTON)));
  command(sim, ID_RATIO_BUTTON);  // a posted press still works
  sleep(0.5);
  const Hwnd ratio = p.find_window(u"", u"纱线配比");
  ASSERT_NE(ratio, 0u);
  const Hwnd table = child(ratio, ID_RATIO_TABLE);
  const auto count = [&] { return p.send_message(table, LVM_GETITEMCOUNT, 0, 0); };
  // The table already exists while its rows are still arriving. A single early count is too low,
  // so a reader must wait until the count stops changing, here at 25.
  const auto early = count();
  sleep(1.0);
  EXPECT_GT(count(), early);
  sleep(5.0);
  EXPECT_EQ(count(), 25);
}

// The save-back rewrites the type where the CAD finds it, keeping the
// field's framing and what surrounds it; a pattern lacking a place gets one.
TEST(CadSaveBack, PatchesTheTypeWhereverItSits) {
  using B = sim::PdsContentsBuilder;
  // Four bytes that follow the type. They must come through unchanged even though H3-2 is longer
  // than H2 and moves them along.
  const sim::Bytes Z(4, 0);
  struct Row {
    const char* name;
    B before, after;
  };
  const Row rows[] = {
      {"fields between START and the type",
       B().field("START").field("CFG:1").field("H2").raw(Z),
       B().field("START").field("CFG:1").field("H3-2").raw(Z)},
      {"odd offset, spaces in the field",
       B().raw({7}).field("START").field("  H2-2 ").raw(Z),
       B().raw({7}).field("START").field("  H3-2 ").raw(Z)},
      {"unframed, ending its line",
       B().raw_utf16("H4\r\n"), B().raw_utf16("H3-2\r\n")},
      {"no type anywhere", B().field("X"), B().field("X").start("H3-2")},
  };
  for (const auto& row : rows) {
    // The patch works in place, so it gets a copy of the row's bytes. Comparing all of them
    // catches damage outside the field, and the scan afterwards checks that the reader finds the
    // new type.
    sim::Bytes bytes = row.before.bytes();
    ASSERT_TRUE(sim::patch_pds_contents(bytes, {"H3-2", {}, {}})) << row.name;
    EXPECT_EQ(bytes, row.after.bytes()) << row.name;
    EXPECT_EQ(scan_pattern(bytes).type, "H3-2") << row.name;
  }
}

TEST(CadScenario, NamesAndCommandLineOptions) {
  EXPECT_TRUE(parse_scenario("ok")->ok());
  // The space after the comma is accepted on input and missing from the text written back.
  const auto two = parse_scenario("slow-start, error-box");
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->has(Switch::SlowStart));
  EXPECT_TRUE(two->has(Switch::ErrorBox));
  EXPECT_EQ(scenario_text(*two), "slow-start,error-box");
  EXPECT_FALSE(parse_scenario("explode"));
  for (const auto& [name, what] : scenario_names()) {
    EXPECT_TRUE(parse_scenario(name)) << name;
    EXPECT_FALSE(what.empty());
  }

  ScenarioArgs args;
  // The returned string is the error message, empty on success. The first list applies to every
  // pattern, and the second gives one pattern its own scenario as index=name.
  EXPECT_EQ(parse_scenario_args({"crash"}, {"2=error-box", "0=ok"}, args), "");
  EXPECT_TRUE(args.all->has(Switch::Crash));
  EXPECT_TRUE(args.per_index.at(2).has(Switch::ErrorBox));
  EXPECT_TRUE(args.per_index.at(0).ok());
  // Each entry breaks the index=name form in one way: a bad or missing index, no scenario, an
  // unknown scenario, or a negative index.
  for (const char* bad : {"x=ok", "=ok", "1", "1=nope", "-1=ok"}) {
    ScenarioArgs a;
    EXPECT_NE(parse_scenario_args({}, {bad}, a), "") << bad;
  }

  test::SimEnv env;
  auto& world = env.platform().cad();
  // Indexes count from 0 in this list, and an entry for an index wins over the general one. So
  // a.pds gets ok, c.pds gets error-box, and b.pds, which has no entry, falls back to crash.
  world.apply(args, {"C:\\a.pds", "C:\\b.pds", "C:\\c.pds"});
  EXPECT_TRUE(world.scenario_for("C:\\a.pds").ok());
  EXPECT_TRUE(world.scenario_for("C:\\b.pds").has(Switch::Crash));
  EXPECT_TRUE(world.scenario_for("C:\\c.pds").has(Switch::ErrorBox));
  // Windows and native spellings of one file share its scenario.
  EXPECT_TRUE(world.scenario_for(path_u8(env.platform().native_path("C:\\c.pds"))).has(Switch::ErrorBox));
}

}  // namespace

namespace {

// In the program the desktop runs on the real clock: its pump thread plays
// the CAD's events while the caller polls.
TEST(CadRealClock, PumpThreadDrivesTheCad) {
  // Passing false selects the real clock, so the waits below take real time.
  test::SimEnv env(false);
  auto& p = env.platform();
  const auto exe = install_cad(p);
  const std::string pattern = "C:\\p\\x.pds";
  test::write_pds(p.native_path(pattern), test::typical_pattern());
  ASSERT_NE(p.create_process(exe, {pattern}, SW_SHOWNOACTIVATE), 0u);
  // Polls every 0.05 s for up to 10 s. Fixed sleeps would make the test depend on how fast the
  // machine is.
  const Hwnd main = wait_until(
      p.clock(), [&] { return p.find_window(u"", u"HqPDS - [x.pds]"); }, 10.0, 0.05);
  ASSERT_NE(main, 0u);
  // BN_CLICKED is 0, so the bare ID is the same WPARAM as a button's click notification.
  p.post_message(main, WM_COMMAND, CMD_COMPILE_OPTIONS, 0);
  EXPECT_NE(wait_until(p.clock(), [&] { return p.find_window(u"#32770", u"编译选项"); }, 5.0, 0.05),
            0u);
}

}  // namespace
