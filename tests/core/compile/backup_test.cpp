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
  // Two folders with the same name under different parents must not share a slot, or a backup of
  // one would replace the other's.
  const std::string sb = core::compile_backup_dir((b / "款式:1").string() + "/");
  EXPECT_NE(sa, sb);
  EXPECT_EQ(fs::path(sa).parent_path(), fs::path(core::get_internal_dir()) / "compile_backups");
  EXPECT_EQ(fs::path(sa).filename().string().substr(0, 9), "款式_1_");
  // Sizes are in UTF-8 bytes: 款式 takes 6 and _1_ takes 3, so the prefix is 9 and the whole name 17
  // with its 8-character suffix.
  EXPECT_EQ(fs::path(sa).filename().string().size(), std::string("款式_1_").size() + 8);
  EXPECT_EQ(core::compile_backup_dir((a / "款式:1").string()), sa);  // stable
  EXPECT_EQ(fs::path(core::compile_backup_dir("/")).filename().string().substr(0, 7), "folder_");
}

TEST(CompileBackup, UndoFallsBackToTheFoldersOwnBackup) {
  test::SimEnv env;
  test::TempDir dir;
  test::write_text(dir / "a.pds", "new");
  test::write_text(dir / ".pds_backup/a.pds", "old");
  EXPECT_FALSE(core::find_undo_backup("", "x"));
  const std::string slot = core::compile_backup_dir(dir.str());
  // The slot is only a name until its directory is created, so the search falls through to the
  // folder's own backup.
  EXPECT_EQ(core::find_undo_backup(dir.str(), slot), (dir / ".pds_backup").string());
  fs::create_directories(slot);
  // Once it exists the slot wins, even while empty.
  EXPECT_EQ(core::find_undo_backup(dir.str(), slot), slot);
  core::remove_compile_backup(slot);
  EXPECT_FALSE(fs::exists(slot));
}

}  // namespace
