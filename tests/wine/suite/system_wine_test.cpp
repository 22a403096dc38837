// What Windows shares between processes and what the system keeps for the
// tool: the single-instance mutex, the registered wake-up message, compound
// files through ole32, drives.
#include <gtest/gtest.h>

#include "core/patterns/pds_reader.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/temp_dir.h"
#include "win_api.h"
#include "wine_cad.h"

namespace tramelo::wine {
namespace {

using platform::current;

std::string self_path() { return current().app_dir() + "\\tramelo-wine-suite.exe"; }

int run_self(const std::vector<std::string>& args) {
  const auto r = current().run_and_wait(self_path(), args, 20.0);
  EXPECT_TRUE(r.started);
  return r.exit_code;
}

TEST(SingleInstanceWine, TheGlobalMutexIsSeenByASecondProcess) {
  const std::string name = "Global\\TRAMELO_PRO_SINGLE_V1";
  EXPECT_EQ(run_self({"--mutex", name}), 0) << "nobody holds it yet";
  const auto held = current().create_mutex(platform::to_u16(name));
  ASSERT_NE(held.handle, 0u);
  EXPECT_EQ(held.last_error, 0u);
  EXPECT_EQ(run_self({"--mutex", name}), 183);
  current().close_handle(held.handle);
  EXPECT_EQ(run_self({"--mutex", name}), 0) << "released with its last handle";
}

TEST(SingleInstanceWine, TheWakeUpMessageReachesAHiddenWindowOfAnotherProcess) {
  OwnWindow running("Tramelo Pro", false, "TRAMELO_PRO_SHOW");
  ASSERT_FALSE(current().is_window_visible(running.hwnd()));
  EXPECT_EQ(run_self({"--broadcast", "TRAMELO_PRO_SHOW"}), 0);
  EXPECT_TRUE(platform::wait_until(current().clock(), [&] { return running.received() == 1; },
                                   3.0, 0.02));
  // Both processes get the same number for the name.
  EXPECT_EQ(current().register_window_message(u"TRAMELO_PRO_SHOW"),
            current().register_window_message(u"TRAMELO_PRO_SHOW"));
  // The message only wakes it: the window shows itself, nobody else does.
  EXPECT_FALSE(current().is_window_visible(running.hwnd()));
}

// A scanner holding the target without sharing makes the replacement wait
// until it lets go; a read-only target fails at once.
TEST(ReplaceFileWine, WaitsOutASharingConflictButNotAReadOnlyTarget) {
  const std::string dir = make_work_dir("replace");
  const std::string target = dir + "\\config.json";
  const std::string next = dir + "\\config.json.tmp";
  test::write_text(platform::u8path(target), "old");
  test::write_text(platform::u8path(next), "new");
  std::string error;
  {
    HeldFile scanner(target, true);
    ASSERT_TRUE(scanner.held());
    scanner.release_after(1.5);
    const double start = current().clock().now();
    ASSERT_TRUE(current().replace_file(next, target, error)) << error;
    EXPECT_GE(current().clock().now() - start, 1.0);
  }
  EXPECT_EQ(test::read_text(platform::u8path(target)), "new");

  test::write_text(platform::u8path(next), "newer");
  ASSERT_TRUE(set_read_only(target, true));
  const double start = current().clock().now();
  EXPECT_FALSE(current().replace_file(next, target, error));
  EXPECT_LT(current().clock().now() - start, 0.5);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::read_text(platform::u8path(target)), "new");
  set_read_only(target, false);
}

TEST(CompoundFileWine, Ole32WritesAndReadsRootStreams) {
  const std::string dir = make_work_dir("ole");
  const std::string path = dir + "\\样例.pds";
  const std::vector<std::uint8_t> big(70000, 0xA5);  // beyond the small-stream cut-off
  ASSERT_TRUE(current().write_compound_file(path, {{"Contents", {1, 2, 3}}, {"Preview", big}}));
  EXPECT_EQ(current().read_root_stream(path, "Contents"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(current().read_root_stream(path, "contents"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(current().read_root_stream(path, "Preview"), big);
  EXPECT_EQ(current().read_root_stream(path, "Missing"), std::nullopt);
  test::write_text(platform::u8path(dir + "\\plain.pds"), "not a compound file");
  EXPECT_EQ(current().read_root_stream(dir + "\\plain.pds", "Contents"), std::nullopt);
  EXPECT_EQ(current().read_root_stream(dir + "\\none.pds", "Contents"), std::nullopt);

  // A pattern framed as the CAD frames it reads back through the PDS readers.
  const std::string pattern =
      test::write_pds(platform::u8path(dir + "\\前片.pds"), test::typical_pattern());
  EXPECT_EQ(core::get_pds_machine_info(pattern),
            (core::MachineInfo{std::string("H2-2"), 52u, 12u}));
}

// The CAD keeps its pattern open for writing and, while it writes it, may
// hold it alone: the reader shares whatever it can and tries again, on the
// Clock, while it is refused.
TEST(CompoundFileWine, APatternTheCadHoldsIsReadAroundIt) {
  const std::string dir = make_work_dir("held");
  const std::string pattern =
      test::write_pds(platform::u8path(dir + "\\后片.pds"), test::typical_pattern());
  {
    HeldFile cad_has_it_loaded(pattern, false);
    ASSERT_TRUE(cad_has_it_loaded.held());
    EXPECT_EQ(core::get_pds_machine_type(pattern), "H2-2");
  }
  HeldFile cad_writes_it(pattern, true);
  ASSERT_TRUE(cad_writes_it.held());
  EXPECT_EQ(current().read_root_stream(pattern, "Contents"), std::nullopt);
  EXPECT_EQ(current().last_error(), platform::ERROR_SHARING_VIOLATION);
  cad_writes_it.release_after(0.5);
  const double start = current().clock().now();
  EXPECT_EQ(core::get_pds_machine_type(pattern), "H2-2");
  EXPECT_GE(current().clock().now() - start, 0.4);
}

TEST(DrivesWine, DriveCIsAFixedDrive) {
  const auto drives = current().logical_drives();
  EXPECT_NE(std::find(drives.begin(), drives.end(), 'C'), drives.end());
  EXPECT_EQ(current().drive_type('C'), platform::DriveType::Fixed);
}

}  // namespace
}  // namespace tramelo::wine
