// Pattern folders: which files are found and in what order, target folders,
// folder records and the compiled state.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/patterns/folders.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;

class PatternFolders : public ::testing::Test {
 protected:
  void file(const std::string& rel) { test::write_text(dir / rel, "x"); }
  void pds(const std::string& rel) { test::write_pds(dir / rel, test::typical_pattern()); }
  std::string at(const std::string& rel) const { return (dir / rel).string(); }
  // Names relative to the root, so listing order can be compared with what
  // the file system itself lists.
  std::vector<std::string> rel(const std::vector<std::string>& paths) const {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).lexically_relative(dir.path()).string());
    return out;
  }
  // A folder's names in the one order of every walk (UTF-8 bytes), whatever
  // order the file system lists them in.
  std::vector<std::string> listing(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / sub)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::SimEnv env;
  test::TempDir dir;
};

TEST_F(PatternFolders, FindsFilesDepthFirstByNameSkippingBackups) {
  for (const char* f : {"a.pds", "b.PDS", "notes.txt", "c.pds.bak", "S/c.pds", "S/deep/d.Pds",
                        "T/e.pds", ".pds_backup/old.pds", "x.pds_backup_2/f.pds",
                        "T/.pds_backup/g.pds"})
    file(f);
  fs::create_directories(dir / "folder.pds");  // a folder is never a pattern file
  fs::create_symlink(dir / "T", dir / "link_to_T");
  fs::create_symlink(dir / "a.pds", dir / "link.pds");

  // Expected: the root's own files by name, then each subfolder's
  // (recursively), subfolders by name.
  std::vector<std::string> expected;
  const auto walk = [&](auto&& self, const std::string& sub) -> void {
    for (const auto& name : listing(sub)) {
      const std::string r = sub.empty() ? name : sub + "/" + name;
      if (!fs::is_directory(dir / r) && (name.ends_with(".pds") || name.ends_with(".PDS") ||
                                         name.ends_with(".Pds")))
        expected.push_back(r);
    }
    for (const auto& name : listing(sub)) {
      const std::string r = sub.empty() ? name : sub + "/" + name;
      if (fs::is_directory(dir / r) && !fs::is_symlink(dir / r) &&
          r.find(".pds_backup") == std::string::npos)
        self(self, r);
    }
  };
  walk(walk, "");
  EXPECT_EQ(rel(core::find_pds_files(dir.str())), expected);
  EXPECT_EQ(expected.size(), 6u);  // a, b, link, c, d, e
  EXPECT_TRUE(core::find_pds_files(at("missing")).empty());
  EXPECT_TRUE(core::find_pds_files(at("a.pds")).empty());
}

TEST_F(PatternFolders, TargetFolders) {
  // Subfolders with pattern files are the targets; the root's own files get none.
  file("r1/a.pds");
  file("r1/b.PDS");
  file("r1/S/c.pds");
  file("r1/empty/readme.txt");
  EXPECT_EQ(rel(core::get_target_folders(at("r1"))), (std::vector<std::string>{"r1/S"}));
  EXPECT_EQ(core::find_pds_files(at("r1")).size(), 3u);

  // Only a backup subfolder: the root is the target, the backup is never seen.
  file("r2/a.pds");
  file("r2/.pds_backup/old.pds");
  EXPECT_EQ(core::get_target_folders(at("r2")), (std::vector<std::string>{at("r2")}));
  EXPECT_EQ(rel(core::find_pds_files(at("r2"))), (std::vector<std::string>{"r2/a.pds"}));

  // A look-alike backup name is a candidate, but its files are never found.
  file("r3/x.pds_backup_2/f.pds");
  EXPECT_TRUE(core::get_target_folders(at("r3")).empty());

  // Deep files make their top subfolder a target, by name.
  file("r4/B/deep/x.pds");
  file("r4/A/y.pds");
  std::vector<std::string> expected;
  for (const auto& name : listing("r4")) expected.push_back("r4/" + name);
  EXPECT_EQ(rel(core::get_target_folders(at("r4"))), expected);

  EXPECT_TRUE(core::get_target_folders(at("missing")).empty());
}

TEST_F(PatternFolders, ParseFolderSkipsUnreadableFiles) {
  pds("款式A/前片.pds");
  file("款式A/broken.pds");
  pds("款式B/后片.pds");
  const auto records = core::parse_folder(dir.str());
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(*r.get("文件名"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"前片.pds", "后片.pds"}));
  EXPECT_TRUE(core::parse_folder(at("missing")).empty());
}

TEST_F(PatternFolders, CompiledState) {
  struct Case {
    const char* pattern;
    std::vector<const char*> beside;
    bool compiled;
  };
  const Case cases[] = {
      {"a.pds", {"A.HCD"}, true},
      {"a.pds", {"a.cnt"}, false},
      {"a.pds", {"a.cnt", "a.PAT"}, true},
      {"a.pds", {"a.pat"}, false},
      {"a.b.pds", {"a.b.hcd"}, true},
      {"a.b.pds", {"a.hcd"}, false},
      {"a.pds", {"a.pds.hcd"}, false},
      {"a.pds", {}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string sub = "case" + std::to_string(n++) + "/";
    file(sub + c.pattern);
    for (const char* f : c.beside) file(sub + f);
    EXPECT_EQ(core::check_pds_compiled(at(sub + c.pattern)), c.compiled) << sub << c.pattern;
  }
  EXPECT_FALSE(core::check_pds_compiled(at("nowhere/a.pds")));
}

}  // namespace
