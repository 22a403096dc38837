// Batch rename with its undo, and the USB send of machine files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/patterns/rename_usb.h"
#include "support/sim_env.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;

// A snapshot of the tree as relative names with forward slashes. It includes files in backup
// folders, so comparing two snapshots also shows changes where none belong.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.insert(e.path().lexically_relative(dir).generic_string());
  return out;
}

// The step hook is set through a free function and outlives a test, so TearDown clears it even
// when an ASSERT ends the test early.
class Rename : public ::testing::Test {
 protected:
  void SetUp() override {
    // The content of a file is its own relative name, so a later read shows which file ended up
    // under a name.
    for (const char* f : {"a.pds", "A1.pds", "A1.HCD", "A1.CNT", "sub/A2.pds", ".pds_backup/A1.pds"})
      test::write_text(dir / f, f);
  }
  void TearDown() override { core::detail::set_rename_step_hook(nullptr); }
  test::SimEnv env;
  test::TempDir dir;
};

TEST_F(Rename, PreviewIsCaseSensitiveWalksSubfoldersAndSkipsBackups) {
  const auto items = core::build_rename_preview(dir.str(), "A", "B");
  std::vector<std::string> got;
  for (const auto& i : items) got.push_back(i.old_name + ">" + i.new_name);
  // Sorted so that the result does not depend on the order of the walk.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"A1.CNT>B1.CNT", "A1.HCD>B1.HCD", "A1.pds>B1.pds",
                                           "A2.pds>B2.pds"}));
  // An empty search text would match at every position, so it gives no items at all.
  EXPECT_TRUE(core::build_rename_preview(dir.str(), "", "B").empty());
  EXPECT_EQ(core::replace_all("AxA.pds", "A", "B"), "BxB.pds");
  EXPECT_EQ(core::replace_all("A1.pds", "A", ""), "1.pds");
}

TEST_F(Rename, RenamesAcrossExtensionsAndUndoesStepByStep) {
  const auto before = names_in(dir.path());
  std::vector<std::string> statuses;
  const auto first = core::apply_rename(core::build_rename_preview(dir.str(), "A", "B"),
                                        [&](const std::string& s) { statuses.push_back(s); });
  EXPECT_EQ(first.successes, 4);
  EXPECT_TRUE(first.errors.empty());
  EXPECT_EQ(statuses.size(), 4u);
  const auto after_first = names_in(dir.path());
  EXPECT_TRUE(after_first.count("B1.pds") && after_first.count("B1.HCD") &&
              after_first.count("B1.CNT") && after_first.count("a.pds"));

  // Only the three B1 files match; B2.pds in the subfolder keeps its name.
  const auto second = core::apply_rename(core::build_rename_preview(dir.str(), "B1", "C"), {});
  EXPECT_EQ(second.successes, 3);
  EXPECT_TRUE(names_in(dir.path()).count("C.HCD"));

  // The last rename comes back first.
  auto undo = core::undo_rename_batch(second.succeeded);
  EXPECT_EQ(undo.restored, 3);
  EXPECT_EQ(names_in(dir.path()), after_first);
  // Must come after the undo of the second batch: this batch looks for the B1 names, which did not
  // exist while those files were called C.
  undo = core::undo_rename_batch(first.succeeded);
  EXPECT_EQ(undo.restored, 4);
  EXPECT_EQ(undo.errors, 0);
  EXPECT_EQ(names_in(dir.path()), before);
}

// The full name as search text limits the batch to one item, whose target is already taken.
TEST_F(Rename, NeverReplacesAnotherFile) {
  test::write_text(dir / "B1.pds", "other");
  const auto out = core::apply_rename(core::build_rename_preview(dir.str(), "A1.pds", "B1.pds"), {});
  EXPECT_EQ(out.successes, 0);
  ASSERT_EQ(out.errors.size(), 1u);
  // Only the prefix is compared, since the reason after it can differ between systems.
  EXPECT_NE(out.errors[0].find("A1.pds -> B1.pds: "), std::string::npos);
  EXPECT_EQ(test::read_text(dir / "B1.pds"), "other");
  EXPECT_EQ(test::read_text(dir / "A1.pds"), "A1.pds");
}

// A rename goes through a temporary name in two steps. The hook refuses only a target ending in
// B1.pds, which is the second step, so the way back to A1.pds stays open.
TEST_F(Rename, FailingSecondStepRestoresTheOldName) {
  core::detail::set_rename_step_hook([](const std::string& from, const std::string& to,
                                        std::string& error) {
    // The length check comes first because size() - 6 would wrap around on a shorter path and
    // substr would throw.
    if (to.size() >= 6 && to.substr(to.size() - 6) == "B1.pds") {
      error = "locked";
      return false;
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
  });
  const auto out = core::apply_rename(core::build_rename_preview(dir.str(), "A1", "B1"), {});
  EXPECT_EQ(out.successes, 2);  // HCD and CNT
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(out.errors[0], "A1.pds -> B1.pds: locked");
  EXPECT_EQ(test::read_text(dir / "A1.pds"), "A1.pds");
  // A leftover temporary name would mean that the file was stranded between the two steps.
  for (const auto& n : names_in(dir.path())) EXPECT_EQ(n.find(".tmp_rename"), std::string::npos) << n;
  // The failed item has an entry too: three items, two successes.
  ASSERT_EQ(out.item_ok.size(), 3u);
}

// One of three files is gone before the undo, which counts it and still restores the other two.
TEST_F(Rename, UndoCountsAMissingFileAndGoesOn) {
  const auto out = core::apply_rename(core::build_rename_preview(dir.str(), "A1", "B1"), {});
  fs::remove(dir / "B1.HCD");
  const auto undo = core::undo_rename_batch(out.succeeded);
  EXPECT_EQ(undo.restored, 2);
  EXPECT_EQ(undo.errors, 1);
  EXPECT_TRUE(fs::exists(dir / "A1.pds"));
  EXPECT_TRUE(fs::exists(dir / "A1.CNT"));
}

TEST(UsbSend, ListsOnlyRemovableDrivesAndCopiesMachineFilesToTheRoot) {
  test::SimEnv env;
  test::TempDir dir;
  EXPECT_TRUE(core::list_usb_drives().empty());
  // Registered as F before E, while the list is expected in letter order.
  env.platform().set_removable('F');
  env.platform().set_removable('E');
  fs::create_directories(env.sim_root() / "D");  // a fixed drive
  EXPECT_EQ(core::list_usb_drives(), (std::vector<std::string>{"E:/", "F:/"}));

  for (const char* f : {"x.pds", "x.HCD", "S1/y.cnt", "S1/y.PAT", "S1/same.prm", "S2/same.prm",
                        ".pds_backup/z.hcd", "notes.txt"})
    test::write_text(dir / f, f);
  // The six are x.HCD, y.cnt, y.PAT, both same.prm and z.hcd. Extensions match in either case, and
  // unlike the rename preview this walk enters .pds_backup.
  const auto files = core::collect_send_files(dir.str());
  EXPECT_EQ(files.size(), 6u);  // no folder is skipped
  // Two days back, so a copy stamped with the current time could not pass the check further down.
  const auto old_time = fs::last_write_time(dir / "x.HCD") - std::chrono::hours(48);
  fs::last_write_time(dir / "x.HCD", old_time);

  std::vector<std::string> statuses;
  const auto out = core::send_files_to_usb("E:/", files, [&](const std::string& s) { statuses.push_back(s); });
  // Six copies but five names on the drive: subfolders are flattened into the root, and the second
  // same.prm overwrites the first and still counts.
  EXPECT_EQ(out.copied, 6);
  EXPECT_EQ(out.failed, 0);
  EXPECT_EQ(statuses.front().rfind("发送: ", 0), 0u);
  const fs::path stick = env.sim_root() / "E";
  EXPECT_EQ(names_in(stick), (std::set<std::string>{"x.HCD", "y.cnt", "y.PAT", "same.prm", "z.hcd"}));
  // The later file in walk order is the one left on the drive.
  const auto later = std::find_if(files.rbegin(), files.rend(),
                                  [](const std::string& f) { return f.find("same.prm") != std::string::npos; });
  // The two same.prm files hold different text, their own relative paths, so the content tells
  // which one was copied last.
  EXPECT_EQ(test::read_text(stick / "same.prm"), test::read_text(*later));
  EXPECT_EQ(fs::last_write_time(stick / "x.HCD"), old_time);

  // A file that already is the target is skipped without counting.
  const auto again = core::send_files_to_usb("E:/", {(stick / "x.HCD").string()}, {});
  EXPECT_EQ(again.copied + again.failed, 0);
}

}  // namespace
