// Processes of the simulated desktop: separate address spaces for the remote
// list-view read, the launcher, and taskkill.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text.h"
#include "support/sim_env.h"

using namespace tramelo;
using namespace tramelo::platform;
using platform::sim::WindowSpec;

namespace {

// env comes first because p and d are references into the platform it installs. gtest builds a new
// fixture for each test, so processes, windows and the fault count start afresh.
struct Procs : ::testing::Test {
  test::SimEnv env;
  sim::SimPlatform& p = env.platform();
  sim::Desktop& d = p.desktop();
};

// The 64-bit LVITEMW the tool writes into the list view's process.
std::vector<std::uint8_t> lvitem(int row, int sub, RemoteAddr text, int max_chars) {
  // Zero-filled, so fields not set below read as 0. mask, row and column take bytes 0 to 11, the
  // two state words 12 to 19, and four bytes of padding bring the 8-byte text pointer to offset
  // 24. Packing the fields without that gap would put the pointer where the list view doesn't look
  // for it.
  std::vector<std::uint8_t> b(40, 0);
  const std::uint32_t mask = LVIF_TEXT;
  std::memcpy(b.data(), &mask, 4);
  std::memcpy(b.data() + 4, &row, 4);
  std::memcpy(b.data() + 8, &sub, 4);
  std::memcpy(b.data() + 24, &text, 8);
  std::memcpy(b.data() + 32, &max_chars, 4);
  return b;
}

TEST_F(Procs, ListViewTextComesThroughTheOwnersMemoryCutToTheBuffer) {
  const Pid cad = d.create_process(u"HxPDS.exe");
  WindowSpec dlg{"#32770", "纱线配比", 0, WS_VISIBLE, 0, 0, 0, cad};
  const Hwnd box = d.create_window(dlg);
  // The last field is 0 here, while the dialog passes cad in that place. The owner check below
  // still expects cad, so the list view gets its process through its parent, box.
  const Hwnd lv = d.create_window({"SysListView32", "", 1001, WS_VISIBLE, 0, box, 0, 0});
  const Hwnd header = static_cast<Hwnd>(p.send_message(lv, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, 0u);
  d.control(header)->columns = 3;
  // 600 characters, more than the 512 that read_cell offers, so that the cut is put to the test.
  const std::u16string long_cell(600, u'纱');
  d.control(lv)->rows = {{u"1号", u"4.82%", u"22,435"}, {u"2号", long_cell, u""}};
  EXPECT_EQ(p.send_message(lv, LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(p.send_message(header, HDM_GETITEMCOUNT, 0, 0), 3);

  const auto [tid, owner] = p.get_window_thread_process_id(lv);
  ASSERT_EQ(owner, cad);
  // Allocating and freeing need the OPERATION right, filling the record needs WRITE and fetching
  // the text needs READ.
  const Handle h = p.open_process(owner, PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE);
  ASSERT_NE(h, 0u);
  // 128 bytes leave room for the 40-byte record. The text block's 2048 bytes hold 1024 UTF-16
  // units, twice the limit given in the record.
  const RemoteAddr item = p.virtual_alloc_ex(h, 128);
  const RemoteAddr text = p.virtual_alloc_ex(h, 2048);
  ASSERT_NE(item, 0u);
  EXPECT_GT(text, 0xFFFFFFFFull);  // full pointer width

  // One remote read in its fixed order: the record goes into the CAD's memory, the message makes
  // the list view fill the text block, and the block is copied back. buf has the block's full 2048
  // bytes. Building s stops at the terminator, so comparing its size with n also checks that the
  // returned count leaves the terminator out.
  auto read_cell = [&](int row, int sub) {
    const auto rec = lvitem(row, sub, text, 512);
    EXPECT_TRUE(p.write_process_memory(h, item, rec.data(), rec.size()));
    const auto n = p.send_message(lv, LVM_GETITEMTEXTW, static_cast<WParam>(row),
                                  static_cast<LParam>(item));
    char16_t buf[1024] = {};
    EXPECT_TRUE(p.read_process_memory(h, text, buf, sizeof buf));
    const std::u16string s(buf);
    EXPECT_EQ(static_cast<std::size_t>(n), s.size());
    return s;
  };
  EXPECT_EQ(read_cell(0, 0), u"1号");
  EXPECT_EQ(read_cell(0, 2), u"22,435");
  // The limit of 512 counts the terminator, so 511 of the 600 characters arrive.
  EXPECT_EQ(read_cell(1, 1), long_cell.substr(0, 511));
  // The block still holds the long cell from the read before; an empty result shows that a
  // terminator was written even for a cell without text.
  EXPECT_EQ(read_cell(1, 2), u"");

  // A record in the caller's own memory is no address in the CAD's process.
  const int faults = d.memory_faults();
  // The marker z shows afterwards that nothing was written here. The message has to return 0 and
  // raise the fault count instead of following the pointer.
  char16_t local_text[64] = {u'z'};
  auto local = lvitem(0, 0, reinterpret_cast<RemoteAddr>(local_text), 64);
  EXPECT_EQ(p.send_message(lv, LVM_GETITEMTEXTW, 0, reinterpret_cast<LParam>(local.data())), 0);
  EXPECT_EQ(local_text[0], u'z');
  EXPECT_GT(d.memory_faults(), faults);

  // Another process's block is not visible through this one.
  const Pid other = d.create_process(u"notepad.exe");
  const Handle h2 = p.open_process(other, PROCESS_VM_OPERATION | PROCESS_VM_READ);
  char16_t probe[4];
  // The address is valid only in the CAD's process; h2 belongs to the other one, so the same
  // number leads nowhere.
  EXPECT_FALSE(p.read_process_memory(h2, text, probe, sizeof probe));
  // Reads past a block's end fail; access rights are checked.
  EXPECT_FALSE(p.read_process_memory(h, text + 2040, probe, 16));
  const Handle read_only = p.open_process(owner, PROCESS_VM_READ);
  // PROCESS_VM_READ alone does not cover allocation, which answers with address 0.
  EXPECT_EQ(p.virtual_alloc_ex(read_only, 16), 0u);

  EXPECT_TRUE(p.virtual_free_ex(h, item));
  EXPECT_TRUE(p.virtual_free_ex(h, text));
  // The handle is still open, so this failure comes from the freed block and not from the access.
  EXPECT_FALSE(p.read_process_memory(h, text, probe, sizeof probe));
  for (Handle x : {h, h2, read_only}) EXPECT_TRUE(p.close_handle(x));
  EXPECT_FALSE(p.close_handle(h));
}

// Stands in for an installed program and records how it was launched. The launcher gets its
// instances from a factory and the test never holds one, so the record is static; a later launch
// overwrites it.
struct FakeProgram : sim::SimProgram {
  static inline std::vector<std::string> last_args;
  static inline int last_show = -1;
  void start(sim::Desktop& desk, Pid pid, const std::vector<std::string>& args,
             int show_cmd) override {
    last_args = args;
    last_show = show_cmd;
    // The work is tied to pid, so it goes when the process is ended. The window appears two
    // seconds after the start, which lets a test act before or after that moment.
    desk.schedule_for(pid, 2.0, [&desk, pid] {
      desk.create_window({"#32770", "HqPDS", 0, WS_VISIBLE, 0, 0, 0, pid});
    });
  }
};

TEST_F(Procs, LauncherStartsRegisteredProgramsAndTaskkillEndsThem) {
  // A launch needs both this registration, looked up by file name, and a file at the path. The
  // checks below leave out one at a time and expect pid 0.
  d.register_program("Fake.exe", [] { return std::make_unique<FakeProgram>(); });
  EXPECT_EQ(p.create_process("C:\\Tools\\Fake.exe", {"a b.pds"}, SW_HIDE), 0u);  // no image file
  test::write_text(p.native_path("C:\\Tools\\Fake.exe"), "MZ");
  test::write_text(p.native_path("C:\\Tools\\Other.exe"), "MZ");
  EXPECT_EQ(p.create_process("C:\\Tools\\Other.exe", {}, SW_HIDE), 0u);  // no such program
  const Pid pid = p.create_process("C:\\Tools\\Fake.exe", {"a b.pds"}, SW_HIDE);
  ASSERT_NE(pid, 0u);
  EXPECT_EQ(FakeProgram::last_args, std::vector<std::string>{"a b.pds"});
  EXPECT_EQ(FakeProgram::last_show, SW_HIDE);
  const auto snap = p.snapshot_processes();
  ASSERT_TRUE(snap);
  bool listed = false;
  for (const auto& e : *snap) listed = listed || (e.pid == pid && e.exe_name == u"Fake.exe");
  EXPECT_TRUE(listed);

  // 2.5 seconds pass the 2.0 second delay, so the window of the first process is up.
  p.clock().sleep(2.5);
  ASSERT_NE(p.find_window(u"#32770", u"HqPDS"), 0u);

  // taskkill by image name, any case: its windows go, its pending work is dropped.
  const Pid second = p.create_process("C:\\Tools\\Fake.exe", {}, SW_SHOWNORMAL);
  auto r = p.run_and_wait("taskkill", {"/F", "/IM", "fake.EXE"}, 10);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(p.find_window(u"#32770", u"HqPDS"), 0u);
  EXPECT_FALSE(d.process_alive(pid));
  EXPECT_FALSE(d.process_alive(second));
  // The second process was killed before its window was due. Waiting 5 seconds passes that time
  // and shows that the scheduled work went with it.
  p.clock().sleep(5);
  EXPECT_EQ(p.find_window(u"#32770", u"HqPDS"), 0u);
  r = p.run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 10);
  // No process of that name runs in this test, and taskkill reports 128 when nothing matches. The
  // run count below stays at 1, so a run without a match is not counted.
  EXPECT_EQ(r.exit_code, 128);
  EXPECT_EQ(p.taskkill_runs(), 1);
  // started is false for a command that the simulation doesn't carry out.
  EXPECT_FALSE(p.run_and_wait("cmd.exe", {"/c", "echo"}, 10).started);
}

}  // namespace
