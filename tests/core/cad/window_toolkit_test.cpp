// The window toolkit against the simulated desktop, in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/config/app_config.h"
#include "core/cad/topmost_guard.h"
#include "core/cad/listview_record.h"
#include "core/cad/window_log.h"
#include "core/cad/window_toolkit.h"
#include "platform/sim/cad/install.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

using namespace tramelo;
using namespace tramelo::core;
using namespace tramelo::platform;
using sim::WindowSpec;

namespace {

// The simulated platform, counting the processes the code under test opens.
class CountingSim : public sim::SimPlatform {
 public:
  using SimPlatform::SimPlatform;
  // The count lets a test show that reading a whole table opens the CAD's process once, and that
  // an empty table opens it not at all.
  Handle open_process(Pid pid, std::uint32_t access) override {
    ++opens;
    return SimPlatform::open_process(pid, access);
  }
  // A message number whose sends get `fault_answer` with `fault_error` set
  // (ERROR_TIMEOUT: the CAD did not answer in time; ERROR_SUCCESS: it
  // answered that), as a CAD that misbehaves on that one message would.
  LResult send_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) override {
    // A faulted message never reaches the simulated control, so the control's state stays as it
    // was; the caller sees just the prepared answer and last error.
    if (msg != fault_msg) return SimPlatform::send_message(hwnd, msg, wparam, lparam);
    set_last_error(fault_error);
    return fault_answer;
  }
  std::atomic<int> opens{0};
  // This value matches no message the tests send, so faults are off until a test picks a number.
  UINT fault_msg = 0xFFFFFFFF;
  LResult fault_answer = 0;
  std::uint32_t fault_error = ERROR_SUCCESS;
};

// A dialog procedure that ignores every command (a box without one ends on any
// standard answer).
std::optional<LResult> swallow_commands(Hwnd, UINT msg, WParam, LParam) {
  // Answering 0 marks the command as handled and keeps the box open; nullopt leaves other messages
  // to the default treatment.
  if (msg == WM_COMMAND) return 0;
  return std::nullopt;
}

// Holds one simulated desktop with two processes: cad, whose windows the toolkit should find, and
// other, whose windows act as decoys. The pointer p is borrowed from the current platform.
struct Toolkit : ::testing::Test {
  test::TempDir root;
  CountingSim* p = nullptr;
  Pid cad = 0;
  Pid other = 0;

  Toolkit() {
    // The folders exist before the platform is built on them, and the platform is current before
    // processes are created on its desktop.
    for (const char* d : {"app", "home/Desktop", "simroot", "run"})
      std::filesystem::create_directories(root / d);
    sim::SimOptions o;
    o.app_dir = path_u8(root / "app");
    o.home_dir = path_u8(root / "home");
    o.sim_root = path_u8(root / "simroot");
    o.runtime_dir = path_u8(root / "run");
    // Time moves only when code sleeps on the platform's clock, so waits of many seconds finish at
    // once and can be checked closely.
    o.virtual_clock = true;
    auto owned = std::make_unique<CountingSim>(o);
    p = owned.get();
    set_current(std::move(owned));
    core::detail::reset_log_path();
    cad = desk().create_process(u"HxPDS.exe");
    other = desk().create_process(u"notepad.exe");
  }
  ~Toolkit() override {
    core::detail::reset_log_path();
    set_current(nullptr);
  }

  sim::Desktop& desk() { return p->desktop(); }
  Clock& clock() { return p->clock(); }

  // A pid of 0 means the CAD. Passing a style of 0 gives a hidden window, here and in child.
  Hwnd top(const std::string& cls, const std::string& title, std::uint32_t style = WS_VISIBLE,
           Pid pid = 0) {
    WindowSpec s;
    s.cls = cls;
    s.text = title;
    s.style = style;
    s.pid = pid ? pid : cad;
    return desk().create_window(s);
  }
  Hwnd child(Hwnd parent, const std::string& cls, const std::string& text, int id,
             std::uint32_t style = WS_VISIBLE) {
    WindowSpec s;
    s.cls = cls;
    s.text = text;
    s.id = id;
    s.parent = parent;
    s.style = style;
    return desk().create_window(s);
  }
  LResult check(Hwnd box) { return p->send_message(box, BM_GETCHECK, 0, 0); }
  std::string text(Hwnd h) { return to_u8(desk().text(h)); }
  // WM_COMMAND wParams that reached `hwnd`, in order.
  std::vector<WParam> commands_to(Hwnd hwnd) {
    // Reads the desktop's message record, which a test has to switch on with record_messages(true)
    // before the action it wants to see.
    std::vector<WParam> out;
    for (const auto& m : desk().delivered())
      if (m.hwnd == hwnd && m.msg == WM_COMMAND) out.push_back(m.wparam);
    return out;
  }
};

TEST_F(Toolkit, ListingsSeeOnlyTheCadsWindows) {
  const Hwnd main = top("Afx:HqPDS", "HqPDS - [a.pds]");
  const Hwnd ratio = top("#32770", "纱线配比", 0);  // hidden
  top("#32770", "纱线配比", WS_VISIBLE, other);
  top("Notepad", "HqPDS notes [x]", WS_VISIBLE, other);

  // The two are the main window and the hidden one: this listing includes hidden windows but not
  // those of other processes.
  EXPECT_EQ(_yarn_enum_windows().size(), 2u);
  EXPECT_EQ(_yarn_find_hq_main(), main);
  EXPECT_EQ(_find_hq_any(), main);
  // Naming the other process does not let its window in, although that title holds both "HqPDS"
  // and a bracket.
  EXPECT_EQ(_find_hq_main_windows({cad, other}), std::vector<Hwnd>{main});
  EXPECT_EQ(find_window_with_title({"纱线配比"}), 0u);
  EXPECT_EQ(find_window_with_title({"纱线配比"}, {}, true), ratio);
  // Both CAD windows match a wanted word, but "[a" stands in the main window's title and rules it
  // out, which leaves the ratio window.
  EXPECT_EQ(find_window_with_title({"纱线", "HqPDS"}, {"[a"}, true), ratio);
  EXPECT_EQ(_yarn_find_window("纱线配比"), 0u);
  EXPECT_EQ(_yarn_find_window("纱线配比", false), ratio);

  desk().kill_process(cad);
  EXPECT_TRUE(_yarn_enum_windows().empty());
  EXPECT_EQ(find_window_with_title({"纱线配比"}, {}, true), 0u);
}

TEST_F(Toolkit, WaitForWindowSeesLateWindowsAndLogsTheDesktopOnTimeout) {
  // The window arrives hidden and still ends the wait. Finding it before 3.6 allows for the gap
  // between two looks at the desktop.
  desk().schedule_for(cad, 3.0, [&] { top("#32770", "打开", 0); });
  EXPECT_TRUE(wait_for_window({"打开", "Open"}, 8.0));
  EXPECT_GE(clock().now(), 3.0);
  EXPECT_LT(clock().now(), 3.6);
  EXPECT_FALSE(std::filesystem::exists(u8path(window_log_path())));

  top("Notepad", "记事本", WS_VISIBLE, other);
  top("#32770", "hidden box", 0);
  const double start = clock().now();
  EXPECT_FALSE(wait_for_window({"HqPDS"}));
  // No timeout was passed, so this is the default of 30 seconds.
  EXPECT_NEAR(clock().now() - start, 30.0, 0.01);
  const std::string log = test::read_text(u8path(window_log_path()));
  EXPECT_TRUE(log.rfind("=== ", 0) == 0) << log;
  EXPECT_NE(log.find(" ===\n"), std::string::npos);
  // Every process's visible titled windows; hidden ones are left out.
  EXPECT_NE(log.find("  \"记事本\"\n"), std::string::npos);
  EXPECT_EQ(log.find("hidden box"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
}

TEST_F(Toolkit, ListViewOfAnotherProcessIsReadCellByCell) {
  const Hwnd dlg = top("#32770", "纱线配比");
  const Hwnd lv = child(dlg, "SysListView32", "", 1001);
  const auto header = static_cast<Hwnd>(p->send_message(lv, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, 0u);
  // The column count belongs to the list's header, a window of its own that has to be asked for
  // first; the rows belong to the list.
  desk().control(header)->columns = 3;
  const std::u16string long_cell(600, u'长');
  desk().control(lv)->rows = {{u"1号", u"4.82%", u"22,435"}, {u"2号", long_cell, u""}};

  const auto table = _yarn_read_listview(lv);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0], (std::vector<std::string>{"1号", "4.82%", "22,435"}));
  // The cell buffer holds 512 characters including the closing NUL, so 511 of the 600 survive. The
  // cut is silent and the cells after it are still read.
  EXPECT_EQ(table[1][1], to_u8(long_cell.substr(0, 511)));
  EXPECT_EQ(table[1][2], "");
  EXPECT_EQ(desk().memory_faults(), 0);
  // Six cells were read through a single opening of the process.
  EXPECT_EQ(p->opens, 1);

  // No rows, or no columns: the CAD's process is not opened at all.
  const Hwnd empty = child(dlg, "SysListView32", "", 1002);
  desk().control(static_cast<Hwnd>(p->send_message(empty, LVM_GETHEADER, 0, 0)))->columns = 3;
  const Hwnd headless = child(dlg, "SysListView32", "", 1003);
  desk().control(headless)->rows = {{u"1"}};
  EXPECT_TRUE(_yarn_read_listview(empty).empty());
  EXPECT_TRUE(_yarn_read_listview(headless).empty());
  EXPECT_TRUE(_yarn_read_listview(0).empty());
  EXPECT_EQ(p->opens, 1);
}

TEST(ListViewRecord, TakesTheLayoutOfTheCadsWidth) {
  const RemoteAddr text = 0x12345678;
  // Puts four bytes together with the lowest first, the order in which Windows stores numbers.
  const auto read32 = [](const std::vector<std::uint8_t>& r, std::size_t at) {
    return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 |
           std::uint32_t(r[at + 3]) << 24;
  };
  struct Layout {
    bool is_32bit;
    std::size_t size, text_at, max_at;
  };
  // A 32-bit record has its text pointer at 20 and the length right after it at 24. In a 64-bit
  // one the pointer must start on a multiple of 8, so four filler bytes move it to 24, and its
  // eight bytes push the length to 32.
  for (const Layout l : {Layout{true, 32, 20, 24}, Layout{false, 40, 24, 32}}) {
    const auto r = listview_item_record(l.is_32bit, 7, 2, text, 512);
    ASSERT_EQ(r.size(), l.size);
    EXPECT_EQ(read32(r, 0), LVIF_TEXT);
    EXPECT_EQ(read32(r, 4), 7u);
    EXPECT_EQ(read32(r, 8), 2u);
    EXPECT_EQ(read32(r, l.text_at), 0x12345678u);
    EXPECT_EQ(read32(r, l.max_at), 512u);
    // Counting the bytes that are not zero proves that filler and unused fields are clear without
    // naming each one.
    std::size_t nonzero = 0;
    for (auto b : r) nonzero += b != 0;
    // mask, row, column (a byte each), the pointer's 4 bytes, 512's high byte: nothing else
    EXPECT_EQ(nonzero, 1u + 1u + 1u + 4u + 1u);
  }
  // The 64-bit pointer's high half lands right after its low half.
  const auto wide = listview_item_record(false, 0, 0, 0x0000'0230'0001'0000ull, 512);
  // The pointer's low half 0x00010000 fills bytes 24 to 27, so the high half 0x230 has to start at
  // 28.
  EXPECT_EQ(read32(wide, 28), 0x230u);
}

TEST_F(Toolkit, ListViewOfA32BitCadIsReadWithItsRecordLayout) {
  // The record must follow the CAD's width and not that of the program reading it, or the control
  // would look for the text pointer at the wrong offset.
  desk().set_process_32bit(cad, true);
  const Hwnd dlg = top("#32770", "纱线配比");
  const Hwnd lv = child(dlg, "SysListView32", "", 1001);
  desk().control(static_cast<Hwnd>(p->send_message(lv, LVM_GETHEADER, 0, 0)))->columns = 2;
  desk().control(lv)->rows = {{u"1号", u"60%"}, {u"2号", u"40%"}};
  EXPECT_EQ(_yarn_read_listview(lv),
            (std::vector<std::vector<std::string>>{{"1号", "60%"}, {"2号", "40%"}}));
  EXPECT_EQ(desk().memory_faults(), 0);
  // After a normal read nothing stays allocated in the CAD's process.
  EXPECT_EQ(desk().allocated_blocks(cad), 0u);
}

TEST_F(Toolkit, ListViewReadStopsAtAFailedSendAndLeavesBlocksTheCadMayStillWrite) {
  const Hwnd dlg = top("#32770", "纱线配比");
  const Hwnd lv = child(dlg, "SysListView32", "", 1001);
  desk().control(static_cast<Hwnd>(p->send_message(lv, LVM_GETHEADER, 0, 0)))->columns = 2;
  desk().control(lv)->rows = {{u"1号", u"60%"}, {u"2号", u"40%"}};
  // Only the request for a cell's text fails; the header, column and row queries still work, so
  // the read gets as far as allocating its blocks.
  p->fault_msg = LVM_GETITEMTEXTW;
  struct Case {
    std::uint32_t error;
    std::size_t blocks_left;
  };
  // Timed out: the message still waits in the CAD's queue, so its blocks stay.
  // Refused: it never reached the CAD, so they go.
  std::size_t before = 0;
  for (const Case c : {Case{ERROR_TIMEOUT, 2}, Case{ERROR_ACCESS_DENIED, 0}}) {
    p->fault_error = c.error;
    EXPECT_TRUE(_yarn_read_listview(lv).empty()) << c.error;
    // Each case is measured against the blocks already there. The timeout leaves 2, so the refused
    // send starts from 2 and must end at 2, a difference of 0.
    EXPECT_EQ(desk().allocated_blocks(cad) - before, c.blocks_left) << c.error;
    before = desk().allocated_blocks(cad);
  }
}

struct Sheet {
  Hwnd sheet, hidden_page, visible_page, hidden_cnt, visible_cnt, combo, width, needle;
};

TEST_F(Toolkit, CompileSheetFieldsAreSetOnTheVisiblePageAfterTheLateMachineList) {
  Sheet s{};
  s.sheet = top("#32770", "编译选项");
  s.hidden_page = child(s.sheet, "#32770", "", 0, 0);
  // The hidden page carries the same label and is created first, so a search that took the first
  // match would tick the wrong box.
  s.hidden_cnt = child(s.hidden_page, "Button", "编译为CNT", 3300, WS_VISIBLE | BS_AUTOCHECKBOX);
  s.visible_page = child(s.sheet, "#32770", "", 0);
  s.combo = child(s.visible_page, "ComboBox", "", 3259);
  s.width = child(s.visible_page, "Edit", "", 3026);
  s.needle = child(s.visible_page, "Edit", "", 3047);
  s.visible_cnt = child(s.visible_page, "Button", "编译为CNT", 3301, WS_VISIBLE | BS_AUTOCHECKBOX);
  child(s.sheet, "Button", "确定", IDOK);
  // The CAD fills its machine list late; "H3-2" comes before "H3".
  desk().schedule_for(cad, 2.0, [&] {
    // The list search takes the first item that begins with the text, so "H3" stops at "H3-2",
    // index 1, and never gets to the exact item at index 2.
    desk().control(s.combo)->items = {u"H2", u"H3-2", u"H3", u"H5"};
  });
  desk().record_messages(true);

  const auto [ok, message] = _hq_set_compile_dialog_fields(s.sheet, "H3", 120, 14, true);
  EXPECT_TRUE(ok) << message;
  EXPECT_EQ(message, "ok");
  // The call had to wait for the list to fill, which happens at 2 seconds; reading it at once
  // would have found no machine.
  EXPECT_GE(clock().now(), 2.0);
  EXPECT_EQ(p->send_message(s.combo, CB_GETCURSEL, 0, 0), 1);  // the prefix match "H3-2"
  EXPECT_EQ(text(s.width), "120");
  EXPECT_EQ(text(s.needle), "14");
  EXPECT_EQ(check(s.visible_cnt), 1);
  EXPECT_EQ(check(s.hidden_cnt), 0);
  // The combo box and the edit sit on a page, but their change notices are looked for at the
  // sheet. The tick's notice below goes to the box's own parent, the page.
  const auto to_sheet = commands_to(s.sheet);
  EXPECT_NE(std::find(to_sheet.begin(), to_sheet.end(), make_wparam(3259, CBN_SELCHANGE)),
            to_sheet.end());
  EXPECT_NE(std::find(to_sheet.begin(), to_sheet.end(), make_wparam(3026, EN_CHANGE)),
            to_sheet.end());
  EXPECT_EQ(commands_to(s.visible_page), std::vector<WParam>{make_wparam(3301, BN_CLICKED)});

  // Left ticked from an earlier run and not asked for: unticked.
  const auto [ok2, message2] = _hq_set_compile_dialog_fields(s.sheet, "", {}, {}, false);
  EXPECT_TRUE(ok2) << message2;
  EXPECT_EQ(check(s.visible_cnt), 0);
  // An empty machine name and empty numbers mean "leave alone", so the width from the first call
  // is still there. The tick box has no such state: false clears it.
  EXPECT_EQ(text(s.width), "120");
}

TEST_F(Toolkit, CompileSheetFieldsNameWhatIsMissing) {
  // The sheet has an empty machine list and nothing else, so each case asks for one thing and gets
  // the message for exactly that.
  const Hwnd sheet = top("#32770", "编译选项");
  const Hwnd combo = child(sheet, "ComboBox", "", 3259);
  struct Case {
    std::string machine;
    std::optional<int> width, needle;
    bool cnt;
    std::string want;
  };
  const Case cases[] = {
      {"H3", {}, {}, false, "编译选项窗口机型列表未加载"},
      {"", 100, {}, false, "编译选项窗口中未找到针板宽度输入框"},
      {"", {}, 10, false, "编译选项窗口中未找到针板针距输入框"},
      {"", {}, {}, true, "编译选项窗口中未找到“编译为CNT”复选框"},
  };
  for (const auto& c : cases) {
    const auto [ok, message] = _hq_set_compile_dialog_fields(sheet, c.machine, c.width, c.needle,
                                                             c.cnt);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, c.want);
  }
  // A list of at least ten items under ID 3259 serves when no list holds both H3 kinds.
  auto& items = desk().control(combo)->items;
  for (int i = 0; i < 10; ++i) items.push_back(u"K" + to_u16(std::to_string(i)));
  EXPECT_EQ(_hq_set_compile_dialog_fields(sheet, "H9", {}, {}, false).second, "机型列表中没有 H9");
  // Items K0 to K9 sit at index 0 to 9, and the search ignores case, so "k5" selects index 5.
  EXPECT_TRUE(_hq_set_compile_dialog_fields(sheet, "k5", {}, {}, false).first);
  EXPECT_EQ(p->send_message(combo, CB_GETCURSEL, 0, 0), 5);

  // A selection the CAD never answered, or refused, is no missing item.
  struct Fault {
    UINT msg;
    LResult answer;
    std::uint32_t error;
    std::string want;
  };
  // The answer alone cannot tell these apart: 0 after a timeout looks just like "found at index
  // 0". The last error has to be read as well, or a CAD that hangs would seem to have accepted the
  // machine.
  const Fault faults[] = {
      {CB_FINDSTRING, 0, ERROR_TIMEOUT, std::string(MACHINE_SELECT_TIMEOUT) + "k7"},
      {CB_SETCURSEL, 0, ERROR_TIMEOUT, std::string(MACHINE_SELECT_TIMEOUT) + "k7"},
      {CB_SETCURSEL, CB_ERR, ERROR_SUCCESS, "机型列表未能选中 k7"},
      {CB_SETCURSEL, 0, ERROR_ACCESS_DENIED, "选择机型 k7 的消息未送达（错误 5）"},
  };
  for (const auto& f : faults) {
    p->fault_msg = f.msg;
    p->fault_answer = f.answer;
    p->fault_error = f.error;
    const auto [ok, message] = _hq_set_compile_dialog_fields(sheet, "k7", {}, {}, false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, f.want);
  }
  p->fault_msg = 0xFFFFFFFF;
  // The failed selections never reached the list, so it still stands at K5 and not at index 7 for
  // K7.
  EXPECT_EQ(p->send_message(combo, CB_GETCURSEL, 0, 0), 5);  // nothing was selected
}

TEST_F(Toolkit, CheckBoxByLabelPrefersRealAndVisibleBoxes) {
  const Hwnd sheet = top("#32770", "编译选项");
  const Hwnd hidden_page = child(sheet, "#32770", "", 0, 0);
  const Hwnd fuzzy = child(sheet, "Button", "编译为CNT格式", 1, WS_VISIBLE | BS_AUTOCHECKBOX);
  const Hwnd push = child(sheet, "Button", "编译为CNT", 2, WS_VISIBLE | BS_PUSHBUTTON);
  // An exact label on a push button beats a real check box whose label merely contains the text.
  EXPECT_EQ(_hq_find_check_by_text(sheet, "编译为CNT"), push);
  const Hwnd hidden_check = child(hidden_page, "Button", "编译为CNT", 3, WS_VISIBLE | BS_CHECKBOX);
  // Among exact labels a real check box wins even on a hidden page, so the kind of button counts
  // for more than being visible.
  EXPECT_EQ(_hq_find_check_by_text(sheet, "编译为CNT"), hidden_check);
  // A part of a label is enough when no label matches in full.
  EXPECT_EQ(_hq_find_check_by_text(sheet, "CNT格式"), fuzzy);
  EXPECT_EQ(_hq_find_check_by_text(sheet, "其他"), 0u);
}

TEST_F(Toolkit, DefaultAnswerAndPopupDismissal) {
  desk().record_messages(true);
  struct Case {
    std::vector<std::pair<int, std::uint32_t>> buttons;  // id, style
    int want;
  };
  const Case cases[] = {
      {{{IDYES, WS_VISIBLE}, {IDOK, WS_VISIBLE}}, IDOK},  // IDOK preferred even when later
      {{{IDNO, WS_VISIBLE}, {IDYES, WS_VISIBLE}}, IDYES},
      {{{IDOK, 0}, {IDYES, WS_VISIBLE}}, IDYES},  // hidden buttons are not answers
      {{{IDNO, WS_VISIBLE}}, 0},
  };
  for (const auto& c : cases) {
    const Hwnd box = top("#32770", "HqPDS", WS_VISIBLE);
    std::vector<Hwnd> buttons;
    for (const auto& [id, style] : c.buttons) buttons.push_back(child(box, "Button", "x", id, style));
    // The return value says whether an answer was found to press. A box with only a "No" button is
    // left alone, so nothing is refused by accident.
    EXPECT_EQ(_hq_click_dialog_default(box), c.want != 0);
    // The command is posted and not sent, so the clock has to move before it is delivered.
    clock().sleep(0.01);
    const auto seen = commands_to(box);
    if (c.want == 0) {
      EXPECT_TRUE(seen.empty());
    } else {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0], make_wparam(static_cast<std::uint32_t>(c.want), BN_CLICKED));
    }
  }

  const Hwnd sheet = top("#32770", "编译选项");
  child(sheet, "Button", "确定", IDOK);
  const Hwnd main_box = top("#32770", "HqPDS");
  child(main_box, "Button", "是", IDYES);
  const Hwnd prompt = top("#32770", "提示");
  child(prompt, "Button", "确定", IDOK);
  const Hwnd foreign = top("#32770", "提示", WS_VISIBLE, other);
  child(foreign, "Button", "确定", IDOK);
  // Only the prompt is dismissed. The compile sheet also has an OK button and would start work if
  // pressed, the box titled "HqPDS" is not taken for a prompt, and the last one belongs to another
  // process.
  EXPECT_EQ(_hq_dismiss_popups(), 1);
  clock().sleep(0.01);
  EXPECT_FALSE(desk().is_window(prompt));
  EXPECT_TRUE(desk().is_window(sheet));
  EXPECT_TRUE(desk().is_window(main_box));
  EXPECT_TRUE(desk().is_window(foreign));
}

TEST_F(Toolkit, ClosingDialogsFallsBackToWmCloseAndMatchesExactTitles) {
  const Hwnd exact = top("#32770", "纱线配比");
  const Hwnd longer = top("#32770", "纱线配比 - 2");
  const Hwnd foreign = top("#32770", "纱线配比", WS_VISIBLE, other);
  double cancel_at = -1;
  double close_at = -1;
  // This one ignores IDCANCEL and only goes on WM_CLOSE.
  desk().set_window_proc(exact, [&](Hwnd h, UINT msg, WParam w, LParam) -> std::optional<LResult> {
    if (msg == WM_COMMAND && loword(w) == IDCANCEL) {
      cancel_at = clock().now();
      return 0;
    }
    if (msg == WM_CLOSE) {
      close_at = clock().now();
      desk().destroy_window(h);
      return 0;
    }
    return std::nullopt;
  });
  // With exact matching on, the title that merely starts with the same words stays open.
  EXPECT_EQ(_yarn_close_dialogs({"纱线配比"}, true, 2.0), 1);
  EXPECT_FALSE(desk().is_window(exact));
  EXPECT_TRUE(desk().is_window(longer));
  EXPECT_TRUE(desk().is_window(foreign));
  ASSERT_GE(cancel_at, 0);
  EXPECT_GT(close_at, cancel_at);
  // The gentler cancel gets a short time to work before the window is told to close, at most 0.85
  // seconds here.
  EXPECT_LE(close_at - cancel_at, 0.85);

  // Substring match by default; a window that ignores everything keeps being
  // asked until the timeout and is counted once.
  const Hwnd stubborn = top("Afx:x", "模拟编织 stubborn");
  // Answering 0 to everything, WM_CLOSE included, means that no request can ever destroy this
  // window.
  desk().set_window_proc(stubborn, [](Hwnd, UINT, WParam, LParam) -> std::optional<LResult> {
    return 0;
  });
  const double start = clock().now();
  // The result counts windows that were asked to close, not those that went: the longer title
  // closes, the stubborn one stays, and both are counted.
  EXPECT_EQ(_yarn_close_dialogs({"纱线配比", "模拟编织"}, false, 1.5), 2);
  EXPECT_FALSE(desk().is_window(longer));
  EXPECT_TRUE(desk().is_window(stubborn));
  // The call may overrun its 1.5 seconds by the round in progress, but must not wait on the
  // stubborn window for good.
  EXPECT_LT(clock().now() - start, 2.6);
  EXPECT_EQ(_yarn_close_dialogs({"nothing"}, false, 2.0), 0);
}

TEST_F(Toolkit, WaitingForAWindowToGoAcceptsHidingOnlyWhenAsked) {
  const Hwnd sim = top("Afx:sim", "模拟编织");
  desk().schedule_for(cad, 1.0, [&] { desk().show(sim, SW_HIDE); });
  // The window is hidden after one second but still exists, so by default it does not count as
  // gone and the wait runs out.
  EXPECT_FALSE(_yarn_wait_window_gone(sim, 2.0));
  // The extra argument accepts a hidden window as gone.
  EXPECT_TRUE(_yarn_wait_window_gone(sim, 2.0, true));
  desk().schedule_for(cad, 1.0, [&] { desk().destroy_window(sim); });
  EXPECT_TRUE(_yarn_wait_window_gone(sim, 2.0));
}

TEST_F(Toolkit, FileDialogGetsThePathAndIdok) {
  const Hwnd dlg = top("#32770", "打开");
  const Hwnd edit = child(dlg, "Edit", "", 1148);
  desk().set_window_proc(dlg, [&](Hwnd h, UINT msg, WParam w, LParam) -> std::optional<LResult> {
    // The handle is captured by value because the scheduled step runs after this procedure has
    // returned, when a reference to its parameter would dangle.
    if (msg == WM_COMMAND && loword(w) == IDOK) desk().schedule_for(cad, 0.5, [&, h] { desk().show(h, SW_HIDE); });
    // Commands are swallowed here so that the default treatment does not end the dialog before the
    // delayed hiding.
    return msg == WM_COMMAND ? std::optional<LResult>(0) : std::nullopt;
  });
  const std::string path = "E:\\花型\\方案 1.cop";
  EXPECT_TRUE(bg_fill_open_dialog(dlg, path));
  EXPECT_EQ(text(edit), path);
  // A dialog that is hidden and not destroyed counts as closed.
  EXPECT_FALSE(desk().is_visible(dlg));
  const std::string log = test::read_text(u8path(_log_path()));
  EXPECT_NE(log.find("readback=\"" + path + "\""), std::string::npos) << log;
  // It hides after 0.5 seconds and the next look comes at 0.6, which is the time logged.
  EXPECT_NE(log.find("cop open-dialog closed after 0.6s"), std::string::npos) << log;

  // Without item 1148 the first Edit serves; without any, nothing is posted.
  const Hwnd plain = top("#32770", "Open");
  desk().set_window_proc(plain, swallow_commands);
  const Hwnd other_edit = child(plain, "Edit", "", 1152);
  // This dialog never closes, yet the result is true: it reports that the path was filled in and
  // OK was posted. Only the log tells that the dialog stayed.
  EXPECT_TRUE(bg_fill_open_dialog(plain, "C:\\a.cop"));
  EXPECT_EQ(text(other_edit), "C:\\a.cop");
  EXPECT_NE(test::read_text(u8path(_log_path())).find("STILL VISIBLE"), std::string::npos);
  // With no edit field there is nowhere to put the path, so the call fails.
  EXPECT_FALSE(bg_fill_open_dialog(top("#32770", "选择"), "C:\\a.cop"));
}

TEST_F(Toolkit, ButtonsAreTriggeredThroughTheirParent) {
  desk().record_messages(true);
  const Hwnd dlg = top("#32770", "编译信息");
  const Hwnd page = child(dlg, "#32770", "", 0);
  // The button sits one level down on a page and has blanks around its label, so finding it takes
  // a search through all levels and a trimmed comparison.
  const Hwnd ok = child(page, "Button", " 确定 ", 1, WS_VISIBLE);
  const Hwnd bare = child(dlg, "Button", "导入", 0, WS_VISIBLE);
  child(dlg, "msctls_progress32", "", 50);
  child(dlg, "Static", std::string(100, 'x'), 51);
  child(dlg, "Static", std::string(100, 'y'), 52, 0);  // hidden texts count too
  desk().set_window_proc(dlg, swallow_commands);

  EXPECT_EQ(find_ok_button(dlg), ok);  // not a direct child: found by its text
  EXPECT_EQ(find_child_button(dlg, {"导入"}), bare);
  EXPECT_FALSE(invoke_button_command(dlg, {"导入"}));  // no ID: no bare command
  EXPECT_TRUE(invoke_button_command(dlg, {"确定"}));
  EXPECT_TRUE(_yarn_command_button(ok));
  EXPECT_TRUE(_yarn_command_button(bare));
  clock().sleep(0.01);
  // Each target shows which call reached it. invoke_button_command posts to the dialog it was
  // given, and _yarn_command_button to the button's direct parent, the page. A button without an
  // ID gets the command itself, with a plain 0.
  EXPECT_EQ(commands_to(dlg), std::vector<WParam>{make_wparam(1, BN_CLICKED)});
  EXPECT_EQ(commands_to(page), std::vector<WParam>{make_wparam(1, BN_CLICKED)});
  EXPECT_EQ(commands_to(bare), std::vector<WParam>{0});

  // Two labels and their separators take 10 characters, the first long text brings that to 110 and
  // the next separator to 113, which leaves 87 of the second text within the limit of 200.
  const auto [progress, texts] = _dlg_children_probe(dlg);
  EXPECT_TRUE(progress);
  // Cut to 200 characters, not bytes.
  EXPECT_EQ(texts, "确定 | 导入 | " + std::string(100, 'x') + " | " + std::string(87, 'y'));
}

TEST_F(Toolkit, SplashWindowsOfTheCadAreHidden) {
  const Hwnd fake = top("FakeWnd42", "");
  const Hwnd dialog = top("#32770", " Dialog ");
  const Hwnd box = top("#32770", "Dialog 2");
  const Hwnd foreign = top("FakeWnd1", "", WS_VISIBLE, other);
  // A window is taken for a splash by a class name starting with "FakeWnd" or by a title that is
  // exactly "Dialog" once trimmed, so "Dialog 2" stays. Passing the other process's ID does not
  // expose its windows.
  EXPECT_EQ(_hide_hq_splash_once({cad, other}), 2);
  EXPECT_FALSE(desk().is_visible(fake));
  EXPECT_FALSE(desk().is_visible(dialog));
  EXPECT_TRUE(desk().is_visible(box));
  EXPECT_TRUE(desk().is_visible(foreign));
  // Both splash windows are hidden already, so a repeated call finds nothing to do and can be made
  // in a loop.
  EXPECT_EQ(_hide_hq_splash_once({cad}), 0);
}

TEST_F(Toolkit, TopmostGuardKeepsTheWindowOnTopAndRestoresTheSnapSetting) {
  {
    // Without a window the guard never becomes active and leaves the system's snap setting alone,
    // and stopping it twice does no harm.
    TopmostGuard none(0);
    none.start();
    EXPECT_FALSE(none.active());
    EXPECT_TRUE(p->snap_setting());
    none.stop();
    none.stop();
  }
  const Hwnd app = p->app_window_handle(7, u"Tramelo Pro");
  TopmostGuard guard(app);
  guard.start();
  // A second start must change nothing. If it saved the snap setting again it would save the value
  // already switched off, and stop would restore the wrong one.
  guard.start();
  EXPECT_TRUE(guard.active());
  EXPECT_TRUE(desk().is_topmost(app));
  EXPECT_FALSE(p->snap_setting());

  // A CAD window that makes itself topmost climbs above; the keeper puts the
  // tool back on top as virtual time passes.
  top("#32770", "编译信息", WS_VISIBLE);
  // Among topmost windows the latest raised is in front, so being topmost is not enough and the
  // keeper has to raise its window again and again.
  desk().set_pos(top("Afx:tip", "tip"), HWND_TOPMOST, 0);
  EXPECT_NE(desk().z_index(app), 0);
  bool back_on_top = false;
  // The keeper runs on a real thread but waits in virtual time. Each round moves the clock and
  // then pauses briefly so that the thread can act on it.
  for (int i = 0; i < 200 && !back_on_top; ++i) {
    clock().sleep(0.5);
    back_on_top = desk().z_index(app) == 0;
    if (!back_on_top) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(back_on_top);

  guard.stop();
  EXPECT_FALSE(guard.active());
  EXPECT_FALSE(desk().is_topmost(app));
  EXPECT_TRUE(p->snap_setting());
  // A second stop must not touch the snap setting again.
  guard.stop();
  EXPECT_TRUE(p->snap_setting());
}

}  // namespace

// The toolkit against the simulated CAD itself: what the engine will do, in
// small steps.
TEST(ToolkitOnCad, SetsTheSheetAndReadsTheYarnTable) {
  // Runs one whole session in order: start the CAD, fill in and close the compile sheet, open the
  // knitting simulation, read its yarn table, and end the process. Each step relies on the window
  // the step before it left behind.
  test::SimEnv env;
  auto& p = env.platform();
  const std::string exe = sim::cad::install_cad(p);
  const std::string pattern = "C:\\patterns\\花型 A.pds";
  test::write_pds(p.native_path(pattern), test::typical_pattern());
  auto& clock = p.clock();

  ASSERT_NE(p.create_process(exe, {pattern}, SW_HIDE), 0u);
  ASSERT_TRUE(wait_for_window({"HqPDS"}, 20.0));
  const Hwnd main = wait_until(clock, [] { return _yarn_find_hq_main(); }, 10.0, 0.1);
  ASSERT_NE(main, 0u);
  // The main window is already known here, so hiding the splash cannot disturb the search for it.
  _hide_hq_splash_once(hq_process_ids());

  p.post_message(main, WM_COMMAND, 42809, 0);
  const Hwnd sheet =
      wait_until(clock, [] { return _yarn_find_hq_compile_dialog(); }, 2.0, 0.1);
  ASSERT_NE(sheet, 0u);
  ASSERT_NE(find_ok_button(sheet), 0u);
  const auto [ok, message] = _hq_set_compile_dialog_fields(sheet, "H3-2", 72, 12, true);
  ASSERT_TRUE(ok) << message;
  const Hwnd combo = _hq_find_combo_with_machine_items(sheet);
  ASSERT_NE(combo, 0u);
  // CB_GETLBTEXT takes no buffer size, so the string must be long enough beforehand for the item
  // and its NUL. The comparison below cuts it at that NUL.
  std::u16string item(16, u'\0');
  const auto sel = p.send_message(combo, CB_GETCURSEL, 0, 0);
  p.send_message(combo, CB_GETLBTEXT, static_cast<WParam>(sel),
                 static_cast<LParam>(reinterpret_cast<std::intptr_t>(item.data())));
  EXPECT_EQ(to_u8(item.substr(0, item.find(u'\0'))), "H3-2");
  const Hwnd cnt = _hq_find_check_by_text(sheet, "编译为CNT");
  EXPECT_TRUE(p.is_window_visible(cnt));
  EXPECT_EQ(p.send_message(cnt, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(_yarn_close_dialogs({"编译选项", "Compile"}, false, 1.5), 1);
  EXPECT_EQ(_yarn_find_hq_compile_dialog(), 0u);

  p.post_message(main, WM_COMMAND, 43244, 0);
  ASSERT_TRUE(wait_for_window({"模拟编织"}, 5.0));
  // Hidden windows are accepted here, because the wait above also ends on one that is not yet
  // visible.
  const Hwnd sim_window = _yarn_find_window("模拟编织", false);
  const Hwnd button = find_child_button(sim_window, {"纱线配比"});
  ASSERT_NE(button, 0u);
  // The button stays disabled until the simulation is ready; pressing it earlier would open no
  // table. The minute is virtual time.
  ASSERT_TRUE(wait_until(clock, [&] { return p.is_window_enabled(button); }, 60.0, 0.15));
  EXPECT_TRUE(_yarn_command_button(button));
  ASSERT_TRUE(wait_for_window({"纱线配比"}, 5.0));
  // The full title is compared, since a partial match could pick up another window that mentions
  // the same words.
  Hwnd ratio = 0;
  for (const auto& w : _yarn_enum_windows())
    if (w.title == "纱线配比") ratio = w.hwnd;
  ASSERT_NE(ratio, 0u);
  std::vector<Hwnd> views;
  for (const auto& c : _yarn_enum_children(ratio))
    if (c.visible && c.class_name.find("SysListView32") != std::string::npos) views.push_back(c.hwnd);
  // The window holds two visible tables, and the first in child order is the one read below.
  ASSERT_EQ(views.size(), 2u);
  const auto table = _yarn_read_listview(views[0]);
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table[0].size(), 3u);
  EXPECT_FALSE(table[0][0].empty());
  // The record built for the read fitted the CAD's process, so no access went outside its memory.
  EXPECT_EQ(p.desktop().memory_faults(), 0);

  EXPECT_EQ(_yarn_close_dialogs({"纱线配比"}, true, 1.0), 1);
  // The CAD may hide this window and keep it for later, so hiding is accepted as gone.
  EXPECT_TRUE(_yarn_wait_window_gone(ratio, 1.0, true));
  // Ends the CAD the way the engine can, by name, and the process listing must then be empty.
  p.run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 10.0);
  EXPECT_TRUE(hq_process_ids().empty());
}
