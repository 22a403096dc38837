// The compile backup slot, its replacement by a later backup and the undo.
#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "core/compile/backup.h"
#include "support/sim_env.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;

TEST(CompileBackup, SlotIsNamedAfterTheFolderAndItsFullPath) {
  test::SimEnv env;
  test::TempDir a, b;
  fs::create_directories(a / "款式:1");
  fs::create_directories(b / "款式:1");
  const std::string sa = core::compile_backup_dir((a / "款式:1").string());
  const std::string sb = core::compile_backup_dir((b / "款式:1").string() + "/");
  EXPECT_NE(sa, sb);
  EXPECT_EQ(fs::path(sa).parent_path(), fs::path(core::get_internal_dir()) / "compile_backups");
  EXPECT_EQ(fs::path(sa).filename().string().substr(0, 9), "款式_1_");
  EXPECT_EQ(fs::path(sa).filename().string().size(), std::string("款式_1_").size() + 8);
  EXPECT_EQ(core::compile_backup_dir((a / "款式:1").string()), sa);  // stable
  EXPECT_EQ(fs::path(core::compile_backup_dir("/")).filename().string().substr(0, 7), "folder_");
}

TEST(CompileBackup, SecondBackupReplacesTheFirstAndUndoRestoresWithTimes) {
  test::SimEnv env;
  test::TempDir dir;
  test::write_text(dir / "a.pds", "a0");
  test::write_text(dir / "S/b.PDS", "b0");
  test::write_text(dir / "S/b.HCD", "hcd");
  const auto t0 = fs::last_write_time(dir / "a.pds") - std::chrono::hours(24);
  fs::last_write_time(dir / "a.pds", t0);
  const std::string slot = core::compile_backup_dir(dir.str());

  std::string error;
  ASSERT_TRUE(core::make_compile_backup(dir.str(), slot, error)) << error;
  EXPECT_EQ(fs::last_write_time(fs::path(slot) / "a.pds"), t0);
  EXPECT_FALSE(fs::exists(fs::path(slot) / "S/b.HCD"));  // pattern files only
  test::write_text(dir / "a.pds", "a1");                  // the first compile's change
  test::write_text(dir / "S/b.PDS", "b1");

  ASSERT_TRUE(core::make_compile_backup(dir.str(), slot, error)) << error;
  test::write_text(dir / "a.pds", "a2");
  fs::remove(dir / "S/b.PDS");

  const auto backup = core::find_undo_backup(dir.str(), slot);
  ASSERT_TRUE(backup);
  const auto out = core::restore_compile_backup(*backup, dir.str());
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.restored, 2);
  EXPECT_EQ(test::read_text(dir / "a.pds"), "a1");  // the state before the second run
  EXPECT_EQ(test::read_text(dir / "S/b.PDS"), "b1");
  core::remove_compile_backup(*backup);
  EXPECT_FALSE(core::find_undo_backup(dir.str(), slot));
}

TEST(CompileBackup, UndoFallsBackToTheFoldersOwnBackup) {
  test::SimEnv env;
  test::TempDir dir;
  test::write_text(dir / "a.pds", "new");
  test::write_text(dir / ".pds_backup/a.pds", "old");
  test::write_text(dir / ".pds_backup/a.hcd", "not restored");
  EXPECT_FALSE(core::find_undo_backup("", "x"));
  const auto backup = core::find_undo_backup(dir.str(), core::compile_backup_dir(dir.str()));
  ASSERT_TRUE(backup);
  const auto out = core::restore_compile_backup(*backup, dir.str());
  EXPECT_EQ(out.restored, 1);
  EXPECT_EQ(test::read_text(dir / "a.pds"), "old");
  EXPECT_FALSE(fs::exists(dir / "a.hcd"));
}

TEST(CompileBackup, FailedBackupReportsTheFile) {
  test::SimEnv env;
  test::TempDir dir;
  test::write_text(dir / "a.pds", "a");
  // A slot that cannot be created (its parent is a file).
  test::write_text(dir / "blocker", "x");
  std::string error;
  EXPECT_FALSE(core::make_compile_backup(dir.str(), (dir / "blocker/slot").string(), error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
