// The backup of a changing compile and its undo, as a pattern maker meets
// them: a disk that fills up during the backup, files edited between the
// compile and the undo, and backups the undo cannot trust.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/compile/backup.h"
#include "core/workbench/compile_undo.h"
#include "support/sim_env.h"

namespace tramelo::core {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

struct Folder {
  test::SimEnv env;
  fs::path dir = env.root() / "款";
  std::string folder = dir.string();
  std::string slot = compile_backup_dir(folder);

  Folder() {
    write_text(dir / "a.pds", "a0");
    write_text(dir / "b.pds", "b0");
    write_text(dir / "S/c.pds", "c0");
    write_text(dir / "a.HCD", "a.hcd before");
  }
  ~Folder() { detail::set_backup_write_hook({}); }

  // A run that changed a and b, replaced a's output and made b's and c's.
  void run() {
    write_text(dir / "a.pds", "a1");
    write_text(dir / "b.pds", "b1");
    write_text(dir / "a.HCD", "a.hcd new");
    write_text(dir / "b.hcd", "b.hcd new");
    write_text(dir / "S/c.hcd", "c.hcd new");
    std::string error;
    ASSERT_TRUE(record_compile_changes(folder, slot, error)) << error;
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(slot).parent_path()))
      if (e.path() != fs::path(slot)) out.push_back(e.path().filename().string());
    return out;
  }
};

// The disk fills up while the second backup is written: the first backup,
// the folder and the undo of the first run stay exactly as they were.
TEST(CompileUndo, FullDiskDuringBackupKeepsThePreviousBackup) {
  Folder f;
  std::string error;
  ASSERT_TRUE(make_workbench_backup(f.folder, f.slot, error)) << error;
  f.run();
  const std::string manifest = read_text(fs::path(f.slot) / COMPILE_BACKUP_MANIFEST);

  int writes = 0;
  detail::set_backup_write_hook([&](const std::string&) {
    return ++writes == 3 ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
  });
  EXPECT_FALSE(make_workbench_backup(f.folder, f.slot, error));
  EXPECT_NE(error.find("磁盘空间不足"), std::string::npos) << error;
  detail::set_backup_write_hook({});
  EXPECT_EQ(read_text(fs::path(f.slot) / COMPILE_BACKUP_MANIFEST), manifest);
  EXPECT_TRUE(f.leftovers().empty());  // no half-written backup beside it

  const auto undo = undo_compile_changes(f.folder, f.slot);
  ASSERT_TRUE(undo.ok) << undo.error;
  EXPECT_EQ(undo.restored, 2);
  EXPECT_EQ(undo.outputs_restored, 1);
  EXPECT_EQ(undo.outputs_removed, 2);
  EXPECT_EQ(read_text(f.dir / "a.pds"), "a0");
  EXPECT_EQ(read_text(f.dir / "b.pds"), "b0");
  EXPECT_EQ(read_text(f.dir / "a.HCD"), "a.hcd before");
  EXPECT_FALSE(fs::exists(f.dir / "b.hcd"));
  EXPECT_FALSE(fs::exists(f.dir / "S/c.hcd"));
  EXPECT_FALSE(fs::exists(f.slot));

  // A whole second backup replaces the first.
  ASSERT_TRUE(make_workbench_backup(f.folder, f.slot, error)) << error;
  EXPECT_TRUE(f.leftovers().empty());
}

// Between the compile and the undo the user edited b.pds and c's output and
// changed c.pds, which the run never touched: those stay as they are and the
// edited ones are named; the rest of the run is undone.
TEST(CompileUndo, FilesEditedSinceTheRunAreLeftAndNamed) {
  Folder f;
  std::string error;
  ASSERT_TRUE(make_workbench_backup(f.folder, f.slot, error)) << error;
  f.run();
  write_text(f.dir / "b.pds", "b edited");
  write_text(f.dir / "S/c.hcd", "c.hcd edited");
  write_text(f.dir / "S/c.pds", "c edited");

  const auto undo = undo_compile_changes(f.folder, f.slot);
  ASSERT_TRUE(undo.ok) << undo.error;
  EXPECT_EQ(undo.restored, 1);
  EXPECT_EQ(undo.edited, (std::vector<std::string>{"b.pds", "S/c.hcd"}));
  EXPECT_EQ(read_text(f.dir / "a.pds"), "a0");
  EXPECT_EQ(read_text(f.dir / "b.pds"), "b edited");
  EXPECT_EQ(read_text(f.dir / "S/c.hcd"), "c.hcd edited");
  EXPECT_EQ(read_text(f.dir / "S/c.pds"), "c edited");
  EXPECT_FALSE(fs::exists(f.dir / "b.hcd"));
  EXPECT_TRUE(fs::exists(f.slot));  // kept: the edited files' originals are in it

  // Again: what was undone is as before the run, nothing more happens.
  const auto again = undo_compile_changes(f.folder, f.slot);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.restored, 0);
  EXPECT_EQ(again.edited, undo.edited);
}

// Backups the undo cannot trust are refused, and nothing in the folder moves.
TEST(CompileUndo, UntrustedBackupsAreRefusedAndChangeNothing) {
  const struct {
    const char* name;
    void (*spoil)(const Folder&);
    const char* says;
  } cases[] = {
      {"older release (no manifest)",
       [](const Folder& f) { fs::remove(fs::path(f.slot) / COMPILE_BACKUP_MANIFEST); }, "旧版本"},
      {"unreadable manifest",
       [](const Folder& f) { write_text(fs::path(f.slot) / COMPILE_BACKUP_MANIFEST, "{\"format\": 2,"); },
       "无法读取"},
      {"a copy missing", [](const Folder& f) { fs::remove(fs::path(f.slot) / "a.pds"); }, "备份不完整"},
      {"a copy damaged", [](const Folder& f) { write_text(fs::path(f.slot) / "b.pds", "bx"); }, "备份不完整"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    std::string error;
    ASSERT_TRUE(make_workbench_backup(f.folder, f.slot, error)) << error;
    f.run();
    c.spoil(f);
    const auto undo = undo_compile_changes(f.folder, f.slot);
    EXPECT_FALSE(undo.ok);
    EXPECT_NE(undo.error.find(c.says), std::string::npos) << undo.error;
    EXPECT_EQ(read_text(f.dir / "a.pds"), "a1");
    EXPECT_EQ(read_text(f.dir / "b.pds"), "b1");
    EXPECT_EQ(read_text(f.dir / "a.HCD"), "a.hcd new");
    EXPECT_TRUE(fs::exists(f.dir / "b.hcd"));
    EXPECT_TRUE(fs::exists(f.slot));
  }
}

// A run cut while the CAD had a file: the files it finished are given back,
// the one in progress is left and named (what of it is the run's cannot be
// told), and a file it never touched is never in the undo at all.
TEST(CompileUndo, ACutRunGivesBackItsFinishedFilesOnly) {
  Folder f;
  std::string error;
  const std::string a = (f.dir / "a.pds").string(), b = (f.dir / "b.pds").string();
  ASSERT_TRUE(make_workbench_backup(f.folder, {a, b}, f.slot, error)) << error;
  write_text(f.dir / "a.pds", "a edited before its turn");  // the run gives back this, not "a0"
  ASSERT_TRUE(note_file_started(f.folder, f.slot, a, error)) << error;
  write_text(f.dir / "a.pds", "a1");
  write_text(f.dir / "a.HCD", "a.hcd new");
  ASSERT_TRUE(note_file_finished(f.folder, f.slot, a, error)) << error;
  ASSERT_TRUE(note_file_started(f.folder, f.slot, b, error)) << error;
  write_text(f.dir / "b.pds", "b1");              // the kill came here
  write_text(f.dir / "S/c.pds", "c edited");      // never part of the run

  const auto undo = undo_compile_changes(f.folder, f.slot);
  ASSERT_TRUE(undo.ok) << undo.error;
  EXPECT_EQ(undo.restored, 1);
  EXPECT_EQ(undo.outputs_restored, 1);
  EXPECT_EQ(undo.interrupted, std::vector<std::string>{"b.pds"});
  EXPECT_EQ(read_text(f.dir / "a.pds"), "a edited before its turn");
  EXPECT_EQ(read_text(f.dir / "a.HCD"), "a.hcd before");
  EXPECT_EQ(read_text(f.dir / "b.pds"), "b1");
  EXPECT_EQ(read_text(f.dir / "S/c.pds"), "c edited");
  EXPECT_TRUE(fs::exists(f.slot));  // kept for the file left
}

}  // namespace
}  // namespace tramelo::core
