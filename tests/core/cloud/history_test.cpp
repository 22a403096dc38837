// Two computers on one account, each with its own sync folder, against a real
// reference server: after every history the last edit of every file is still
// somewhere the user can see (either folder, or the cloud's current copies).
#include "core/cloud/cloud_fixture.h"

#include <functional>

#include "core/cloud/sync_journal.h"
#include "core/cloud/sync_settings.h"
#include "core/config/app_config.h"

namespace tramelo::test {
namespace {

// Both folders run under one application folder and one signed-in client, so the sync engine can
// tell the two computers apart only by the folder path it is given.
class TwoMachines : public CloudSyncTest {
 protected:
  TwoMachines() { fs::create_directories(b()); }
  fs::path a() const { return folder(); }
  fs::path b() const { return env.root() / "sync-b"; }

  core::SyncSummary sync_on(const fs::path& dir) {
    // Lines are added without clearing, unlike sync() in the fixture, so one log holds a whole
    // history in order, each line prefixed with "sync" or "sync-b".
    return core::cloud_sync_folder(cloud, dir.string(), "local", {},
                                   [&](const std::string& sym, const std::string& name,
                                       const std::string& detail) {
                                     log.push_back(dir.filename().string() + ": " + sym + " " +
                                                   name + " " + detail);
                                   });
  }

  // Both folders hold `files`, synchronised.
  void start_with(const Tree& files) {
    put_files(a(), files);
    // A goes first so that the cloud holds the files before B's sync looks for them.
    sync_on(a());
    sync_on(b());
    ASSERT_EQ(local_tree(b()), local_tree(a()));
  }

  // Where `bytes` can be found: folder A, folder B, the cloud.
  std::string seen(const std::string& bytes) {
    // The labels are joined in a fixed order, so bytes held by B and the cloud give "Bcloud". The
    // search goes by content, not name, so an edit kept in a conflict copy counts too.
    std::string where;
    for (const auto& [label, tree] :
         {std::pair<std::string, Tree>{"A", local_tree(a())}, {"B", local_tree(b())},
          {"cloud", cloud_tree()}})
      for (const auto& [name, content] : tree)
        if (content == bytes) {
          where += label;
          // Adds a label once, even if two files in that place hold the same bytes.
          break;
        }
    return where;
  }
};

// Same length as "version one", so size alone cannot tell them apart.
constexpr const char* V1 = "version one";
constexpr const char* V2 = "version two";
constexpr const char* V3 = "version 3!!";

TEST_F(TwoMachines, EveryLastEditSurvivesSomewhereTheUserCanSee) {
  // The lambdas run later, in the loop below, after the previous history's state is gone.
  // `everywhere` is written like the result of seen().
  struct History {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> must_survive;
    // Where each must be seen at least (in addition to somewhere at all).
    std::string everywhere;
  };
  const std::vector<History> histories = {
      {"edited on A, deleted on B",
       [this] {
         start_with({{"x.pds", V1}});
         write_text(a() / "x.pds", V2);
         fs::remove(b() / "x.pds");
         // B's deletion reaches the cloud before A syncs its edit, so the edit has to win over a
         // file already gone there, and B's last sync has to bring it back.
         sync_on(b());
         sync_on(a());
         sync_on(b());
       },
       {V2},
       "ABcloud"},
      {"deleted on A, edited on B",
       [this] {
         start_with({{"x.pds", V1}});
         fs::remove(a() / "x.pds");
         sync_on(a());
         write_text(b() / "x.pds", V2);
         sync_on(b());
         sync_on(a());
       },
       {V2},
       "ABcloud"},
      {"an edit that keeps the size",
       [this] {
         start_with({{"x.pds", V1}});
         write_text(a() / "x.pds", V2);
         sync_on(a());
         sync_on(b());
       },
       {V2},
       "ABcloud"},
      {"a failed download, then the next sync",
       [this] {
         start_with({{"x.pds", V1}});
         write_text(b() / "x.pds", "a longer second version");
         sync_on(b());
         // The first sync on A must not record the new version as held: A still has the old bytes,
         // and the next sync has to fetch the rest of the change.
         server.fault("status", "/blob/download/", 500);
         EXPECT_EQ(sync_on(a()).failed, 1);
         sync_on(a());
       },
       {"a longer second version"},
       "ABcloud"},
      {"both sides changed",
       [this] {
         start_with({{"x.pds", V1}});
         write_text(a() / "x.pds", V2);
         write_text(b() / "x.pds", V3);
         sync_on(a());
         // A's edit is already in the cloud, so B finds both its own file and the cloud's changed
         // since the common version.
         EXPECT_EQ(sync_on(b()).conflicts, 1);
         sync_on(a());
       },
       {V2, V3},
       "ABcloud"},
      {"both created the same name",
       [this] {
         // There is no start_with() here, so the two files meet without any earlier common
         // version.
         write_text(a() / "n.pds", V1);
         write_text(b() / "n.pds", V2);
         sync_on(a());
         sync_on(b());
         sync_on(a());
       },
       {V1, V2},
       "ABcloud"},
      {"a folder that cannot be read",
       [this] {
         start_with({{"sub/x.pds", V1}, {"top.pds", "t"}});
         // An unreadable folder looks the same as an emptied one. Taking it for a deletion would
         // remove sub/x.pds from the cloud and then from B.
         core::detail::set_list_failure_hook([](const std::string& rel) { return rel == "sub"; });
         const auto s = sync_on(a());
         // The hook is not tied to one folder, so it is cleared before B syncs.
         core::detail::set_list_failure_hook({});
         EXPECT_EQ(s.left_alone, 1);
         EXPECT_EQ(s.del_cloud, 0);
         sync_on(b());
       },
       {V1, "t"},
       "ABcloud"},
      {"a link inside the folder",
       [this] {
         start_with({{"lnk/x.pds", V1}});
         const auto outside = env.root() / "outside";
         fs::create_directories(outside);
         fs::remove_all(a() / "lnk");
         // The link takes the place of a synced folder, so a download to lnk/x.pds would land in
         // `outside`. A therefore cannot show the edit, and only "Bcloud" is required.
         fs::create_directory_symlink(outside, a() / "lnk");
         write_text(b() / "lnk/x.pds", V2);
         sync_on(b());
         sync_on(a());
         EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
         sync_on(b());
       },
       {V2},
       "Bcloud"},
      {"empty files and names of 250 bytes",
       [this] {
         write_text(a() / "empty.pds", "");
         // 246 + 4 = 250 bytes, close to the usual 255-byte limit for one name, so a temporary
         // name that adds a longer suffix could not be created.
         write_text(a() / (std::string(246, 'n') + ".pds"), V1);
         sync_on(a());
         EXPECT_EQ(sync_on(b()).downloaded, 2);
       },
       {"", V1},
       "ABcloud"},
  };
  for (const auto& h : histories) {
    SCOPED_TRACE(h.what);
    // A fresh account state for each history.
    for (const auto& f : core::cloud_list_files(cloud)) core::cloud_delete_file(cloud, f.id);
    // All histories reuse the same two paths. A journal entry left from the last one would make
    // the emptied folder look like deletions by the user.
    for (const auto& dir : {a(), b()}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      core::update_config([](core::AppConfig& c) { c.erase("cloud_sync"); });
      std::string error;
      core::SyncJournal::open(error)->forget(core::normalise_sync_path(dir.string()));
    }
    log.clear();
    h.run();
    for (const auto& bytes : h.must_survive) {
      const auto where = seen(bytes);
      for (const std::string label : {"A", "B", "cloud"}) {
        // Labels are matched as substrings; "A" and "B" cannot match inside the lowercase "cloud".
        if (h.everywhere.find(label) != std::string::npos) {
          EXPECT_NE(where.find(label), std::string::npos)
              << "\"" << bytes << "\" missing from " << label << "\n" << log_text();
        }
      }
    }
  }
}

TEST_F(TwoMachines, ConflictCopiesAreNamedAfterTheirOriginAndReachBothSides) {
  start_with({{"sub/x.pds", V1}});
  write_text(a() / "sub/x.pds", V2);
  write_text(b() / "sub/x.pds", V3);
  sync_on(a());
  const auto s = sync_on(b());
  EXPECT_EQ(s.conflicts, 1) << log_text();
  sync_on(a());
  const auto tree_a = local_tree(a());
  EXPECT_EQ(tree_a, local_tree(b()));
  // Exactly the file and one copy: the final sync on A must not make another copy out of the
  // first.
  ASSERT_EQ(tree_a.size(), 2u) << log_text();
  // The map is sorted and a space comes before a dot, so the copy normally stands first; either
  // order is accepted.
  const auto copy = tree_a.begin()->first == "sub/x.pds" ? std::next(tree_a.begin())->first
                                                         : tree_a.begin()->first;
  // rfind() from position 0 tests for a prefix. What follows it, up to the closing bracket, is
  // left unchecked.
  EXPECT_EQ(copy.rfind("sub/x (冲突副本 来自云端 ", 0), 0u) << copy;
  EXPECT_EQ(copy.substr(copy.size() - 5), ").pds");
  EXPECT_EQ(tree_a.at(copy), V2);        // A's edit, which reached the cloud first
  EXPECT_EQ(tree_a.at("sub/x.pds"), V3);  // B's edit, made later
  EXPECT_NE(log_text().find("两边都改过"), std::string::npos);
}

TEST_F(TwoMachines, CaseCollisionsAndWindowsNamesAreReportedNeverDeleted) {
  TempDir src;
  write_text(src / "f", "f");
  // Uploaded straight through the client, not from a folder. Besides the case pair, the names hold
  // a colon, a reserved device name, or a trailing dot or space, which Windows does not allow.
  for (const std::string name : {"Same.pds", "same.pds", "sub/C:x.pds", "name:stream.pds",
                                 "CON.pds", "dir/nul", "trailing.", "dir /x.pds"})
    core::cloud_upload_file(cloud, (src / "f").string(), name);
  sync_on(a());
  // Names this computer cannot hold are reported once, then left alone.
  const auto again = sync_on(a());
  // A name that is skipped must not count as a failure, or every later sync would report one.
  EXPECT_EQ(again.failed, 0) << log_text();
  std::size_t reported = 0;
  // The log covers both syncs, so a total of 1 means the second stayed silent.
  for (const auto& line : log) reported += line.find("CON.pds") != std::string::npos;
  EXPECT_EQ(reported, 1u) << log_text();
  const auto tree = local_tree(a());
  // local_tree() lists empty folders as well, so this also shows that no "sub" or "dir" was
  // created for a file that was then skipped.
  EXPECT_EQ(tree, (Tree{{"Same.pds", "f"}})) << log_text();
  EXPECT_NE(log_text().find("same.pds 与“Same.pds”只差大小写"), std::string::npos) << log_text();
  // Nothing went from the cloud.
  EXPECT_EQ(core::cloud_list_files(cloud).size(), 8u);
}

}  // namespace
}  // namespace tramelo::test
