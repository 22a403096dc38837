// Three computers on one account, each with its own application folder (and
// so its own sync journal) and sync folder, against a real reference server.
// After every history and a final round of syncs, every last edit is in a
// file the user can see on every computer, and no conflict copy holds the
// same bytes as the file it was made of.
#include "core/cloud/cloud_fixture.h"

#include <functional>

#include "core/cloud/sync_journal.h"

namespace tramelo::test {
namespace {

constexpr const char* MARK = " (冲突副本 ";

class Machines : public CloudSyncTest {
 protected:
  // Each history gets fresh folders under its own number.
  void fresh(int history) {
    for (const auto& f : core::cloud_list_files(cloud)) core::cloud_delete_file(cloud, f.id);
    base_ = env.root() / ("h" + std::to_string(history));
    for (const char* m : {"A", "B", "C"}) {
      fs::create_directories(dir(m));
      fs::create_directories(base_ / (std::string("app-") + m));
    }
    log.clear();
  }
  fs::path dir(const std::string& machine) const { return base_ / machine; }

  // One sync on `machine`, as that computer (its own application folder).
  core::SyncSummary sync_on(const std::string& machine, const std::function<bool()>& cancelled = {}) {
    const auto previous = env.platform().app_dir();
    env.platform().set_app_dir((base_ / ("app-" + machine)).string());
    core::Progress progress;
    progress.is_cancelled = cancelled;
    const auto s = core::cloud_sync_folder(
        cloud, dir(machine).string(), "local", progress,
        [&](const std::string& sym, const std::string& name, const std::string& detail) {
          log.push_back(machine + ": " + sym + " " + name + " " + detail);
        });
    env.platform().set_app_dir(previous);
    return s;
  }

  void start_with(const Tree& files) {
    put_files(dir("A"), files);
    for (const char* m : {"A", "B", "C"}) sync_on(m);
    ASSERT_EQ(local_tree(dir("B")), files) << log_text();
    ASSERT_EQ(local_tree(dir("C")), files) << log_text();
  }

  fs::path base_;
};

// Same length as each other, so size alone cannot tell them apart.
constexpr const char* V1 = "version one";
constexpr const char* V2 = "version two";
constexpr const char* V3 = "version 3!!";

TEST_F(Machines, EveryLastEditSurvivesInAFileTheUserCanSee) {
  const std::string long_name = std::string(226, 'n') + ".pds";  // 230 bytes
  struct History {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> must_survive;
    std::function<void()> also = [] {};
  };
  const std::vector<History> histories = {
      {"deleted on C, re-uploaded with A's edit, B unchanged",
       [&] {
         start_with({{"x.pds", V1}});
         write_text(dir("A") / "x.pds", V2);
         fs::remove(dir("C") / "x.pds");
         sync_on("C");
         sync_on("A");  // keeps and re-uploads its edit: a new cloud file
         sync_on("B");
       },
       {V2},
       [&] { EXPECT_EQ(read_text(dir("B") / "x.pds"), V2) << log_text(); }},
      {"deleted on C, re-uploaded with A's edit, B edited too",
       [&] {
         start_with({{"x.pds", V1}});
         write_text(dir("A") / "x.pds", V2);
         write_text(dir("B") / "x.pds", V3);
         fs::remove(dir("C") / "x.pds");
         sync_on("C");
         sync_on("A");
         sync_on("B");
       },
       {V2, V3}},
      {"B's edit while A's long sync runs",
       [&] {
         start_with({{"x.pds", V1}});
         for (int i = 0; i < 12; ++i) write_text(dir("A") / ("a" + std::to_string(i) + ".pds"), "new");
         write_text(dir("A") / "x.pds", V2);
         int asked = 0;
         sync_on("A", [&] {
           if (++asked == 4) {
             write_text(dir("B") / "x.pds", V3);
             sync_on("B");
           }
           return false;
         });
         EXPECT_NE(log_text().find("同步期间另一台电脑改过云端"), std::string::npos) << log_text();
       },
       {V2, V3}},
      {"pause, then sync",
       [&] {
         start_with({{"x.pds", V1}});
         for (int i = 0; i < 6; ++i) write_text(dir("A") / ("p" + std::to_string(i) + ".pds"), "new");
         write_text(dir("A") / "x.pds", V2);
         int asked = 0;
         sync_on("A", [&] { return ++asked > 4; });
         const auto s = sync_on("A");
         EXPECT_EQ(s.downloaded, 0) << log_text();  // nothing fetched back to compare
         EXPECT_EQ(s.conflicts, 0) << log_text();
         sync_on("B");
       },
       {V2}},
      {"case-only rename of a file and a folder",
       [&] {
         start_with({{"a.pds", V1}, {"Sweater/s.pds", V2}});
         fs::rename(dir("A") / "a.pds", dir("A") / "A.pds");
         fs::rename(dir("A") / "Sweater", dir("A") / "sweater");
         sync_on("A");
         sync_on("B");
         // At once under the new spelling, nothing gone for a sync.
         EXPECT_EQ(local_tree(dir("B")), (Tree{{"A.pds", V1}, {"sweater/s.pds", V2}})) << log_text();
       },
       {V1, V2},
       [&] {
         EXPECT_EQ(cloud_tree(), (Tree{{"A.pds", V1}, {"sweater/s.pds", V2}})) << log_text();
         EXPECT_EQ(log_text().find("只差大小写"), std::string::npos) << log_text();
       }},
      {"case-only rename on A, edit on B",
       [&] {
         start_with({{"a.pds", V1}});
         fs::rename(dir("A") / "a.pds", dir("A") / "A.pds");
         write_text(dir("B") / "a.pds", V3);
         sync_on("A");
         sync_on("B");
       },
       {V3},
       [&] {
         EXPECT_EQ(cloud_tree(), (Tree{{"A.pds", V3}})) << log_text();
         EXPECT_EQ(log_text().find("只差大小写"), std::string::npos) << log_text();
       }},
      {"a 230-byte name changed on two computers",
       [&] {
         start_with({{long_name, V1}});
         write_text(dir("A") / long_name, V2);
         write_text(dir("B") / long_name, V3);
         sync_on("A");
         const auto s = sync_on("B");
         EXPECT_EQ(s.conflicts, 1) << log_text();
         EXPECT_EQ(s.failed, 0) << log_text();
       },
       {V2, V3}},
  };
  int n = 0;
  for (const auto& h : histories) {
    SCOPED_TRACE(h.what);
    fresh(++n);
    h.run();
    for (int round = 0; round < 2; ++round)
      for (const char* m : {"A", "B", "C"}) EXPECT_EQ(sync_on(m).failed, 0) << log_text();
    for (const char* m : {"A", "B", "C"}) {
      const auto tree = local_tree(dir(m));
      for (const auto& bytes : h.must_survive) {
        bool found = false;
        for (const auto& [name, content] : tree) found = found || content == bytes;
        EXPECT_TRUE(found) << "\"" << bytes << "\" missing on " << m << "\n" << log_text();
      }
      for (const auto& [name, content] : tree) {
        const auto at = name.find(MARK);
        if (at == std::string::npos) continue;
        const auto original = name.substr(0, at) + name.substr(name.find(')', at) + 1);
        const auto it = tree.find(original);
        if (it != tree.end()) {
          EXPECT_NE(it->second, content) << name << " equals its file\n" << log_text();
        }
      }
    }
    h.also();
  }
}

}  // namespace
}  // namespace tramelo::test
