/*
 * Takes AtomicFile through its life and checks that the target changes only when commit succeeds.
 * Options are set first, then come open, write and commit; the data waits in a temporary file
 * until the final move. Failures come back as false, with a reason in the error string where the
 * call takes one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/config/atomic_file.h"
#include "core/config/fs_util.h"
#include "platform/text.h"
#include "support/sim_env.h"

using namespace tramelo;
using core::AtomicFile;
namespace fs = std::filesystem;

namespace {

// Sorted because a directory listing has no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(platform::path_u8(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// However a write ends, the folder holds the old target or the new one and
// nothing else.
TEST(AtomicFile, EveryEndingLeavesOnlyTheTarget) {
  test::SimEnv env;
  const fs::path dir = env.root() / "w";
  fs::create_directories(dir);
  const std::string target = platform::path_u8(dir / "a.json");
  test::write_text(dir / "a.json", "old");

  {  // destroyed without commit
    AtomicFile f(target);
    std::string error;
    ASSERT_TRUE(f.open(error)) << error;
    // The scope ends without a commit, so the destructor has to remove the temporary file, or the
    // listing below would show a second name.
    f.write("half");
  }
  EXPECT_EQ(test::read_text(dir / "a.json"), "old");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.json"});

  {  // the final move fails
    core::detail::set_rename_hook([](const std::string&, const std::string&, std::string& e) {
      e = "refused";
      return false;
    });
    AtomicFile f(target);
    std::string error;
    ASSERT_TRUE(f.open(error));
    f.write("new");
    EXPECT_FALSE(f.commit(error));
    core::detail::set_rename_hook(nullptr);
    EXPECT_EQ(error, "refused");
  }
  EXPECT_EQ(test::read_text(dir / "a.json"), "old");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.json"});

  {  // committed, with a time and a named temporary file
    // Two days back, so the time can't be mistaken for that of the write itself.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
    AtomicFile f(target);
    // Set before temp_path is read and the file is opened, since the prefix and suffix shape that
    // path.
    f.temp_name(".dl-", ".tmp").sync_to_disk().modified_time(when);
    const std::string temp = platform::path_u8(f.temp_path().filename());
    EXPECT_EQ(temp.rfind(".dl-", 0), 0u);
    EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp");
    std::string error;
    ASSERT_TRUE(f.open(error));
    f.write("new");
    ASSERT_TRUE(f.commit(error)) << error;
    EXPECT_EQ(fs::last_write_time(dir / "a.json"), when);
  }
  EXPECT_EQ(test::read_text(dir / "a.json"), "new");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.json"});
}

TEST(AtomicFile, TwoWritersOfOneTargetUseTwoTemporaryFiles) {
  test::SimEnv env;
  const std::string target = platform::path_u8(env.root() / "b.txt");
  AtomicFile a(target), b(target);
  EXPECT_NE(a.temp_path(), b.temp_path());
  std::string error;
  ASSERT_TRUE(a.open(error) && b.open(error));
  a.write("from a");
  b.write("from b");
  // Both files are open at once, and b is moved into place first. The later commit replaces it as
  // a whole, so "from a" remains.
  ASSERT_TRUE(b.commit(error));
  ASSERT_TRUE(a.commit(error));
  EXPECT_EQ(test::read_text(platform::u8path(target)), "from a");
}

TEST(AtomicFile, AFolderThatCannotTakeTheFileIsAnError) {
  test::SimEnv env;
  AtomicFile f(platform::path_u8(env.root() / "missing" / "c.txt"));
  std::string error;
  // The missing folder isn't created. After the failed open, write and commit must also return
  // false.
  EXPECT_FALSE(f.open(error));
  EXPECT_FALSE(f.write("x"));
  EXPECT_FALSE(f.commit(error));
  EXPECT_FALSE(error.empty());
}

TEST(AtomicFile, FullDiskIsSaidSo) {
  EXPECT_EQ(core::write_error_text(std::make_error_code(std::errc::no_space_on_device)), "磁盘空间不足");
  EXPECT_NE(core::write_error_text(std::make_error_code(std::errc::io_error)), "磁盘空间不足");
}

}  // namespace
