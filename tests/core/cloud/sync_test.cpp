// cloud_sync_folder against a real reference server: what each side holds
// after the runs a user makes.
#include "core/cloud/cloud_fixture.h"

#include "core/cloud/sync_journal.h"
#include "core/cloud/sync_settings.h"

namespace tramelo::test {
namespace {

TEST_F(CloudSyncTest, FirstSyncUploadsIncludedFilesAndEmptyFolderMarkers) {
  put_files(folder(), {{"a.pds", "aaaa"},
                       {"sub/b.pds", std::string(3000, 'b')},
                       {"empty/", ""},
                       {"deep/er/", ""},
                       {"~$a.pds", "lock"},
                       {".x", "dot"},
                       {"b.tmp", "tmp"},
                       {"sub/only~$/", ""},
                       {".hidden/c.pds", "c"}});
  const auto s = sync();
  // Six of the nine entries count. ~$a.pds, .x and b.tmp are left out by their own file names, but
  // a folder name does not exclude anything: .hidden/c.pds and the empty folder sub/only~$/ are
  // both uploaded.
  EXPECT_EQ(s.uploaded, 6) << log_text();
  EXPECT_EQ(s.failed, 0);
  const Tree expected{{"a.pds", "aaaa"},          {"sub/b.pds", std::string(3000, 'b')},
                      {"empty/", ""},             {"deep/er/", ""},
                      {"sub/only~$/", ""},        {".hidden/c.pds", "c"}};
  EXPECT_EQ(cloud_tree(), expected);
  // Folder markers get manifest entries like files do, which is why the run below does not send
  // them again.
  EXPECT_EQ(core::load_manifest(folder().string()).size(), 6u);
  EXPECT_NE(log_text().find("↑ sub/b.pds 3KB 上传成功"), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("↑ a.pds 4B 上传成功"), std::string::npos);
  EXPECT_NE(log_text().find("↑ empty/ 空文件夹已备份"), std::string::npos);

  // Nothing changed: nothing to do.
  const auto again = sync();
  // None of these counters goes below zero, so a sum of 0 proves each of them is 0.
  EXPECT_EQ(again.uploaded + again.downloaded + again.del_cloud + again.del_local + again.failed, 0);
}

TEST_F(CloudSyncTest, EmptyFolderAgainstAFullCloudDownloadsTwoWayOnly) {
  TempDir other;
  put_files(other.path(), {{"a.pds", "a"}, {"x/y/b.pds", "bb"}, {"m/", ""}});
  // Fills the cloud from another folder; the folder under test has no manifest yet, so its missing
  // files cannot be read as deletions.
  core::cloud_sync_folder(cloud, other.str(), "local");

  EXPECT_EQ(sync("cloud_only").downloaded, 0);
  EXPECT_TRUE(local_tree(folder()).empty());

  const auto s = sync("local");
  // Two files and one folder marker: creating the empty folder m/ counts as a download too.
  EXPECT_EQ(s.downloaded, 3) << log_text();
  EXPECT_EQ(local_tree(folder()), (Tree{{"a.pds", "a"}, {"x/y/b.pds", "bb"}, {"m/", ""}}));
  EXPECT_NE(log_text().find("↓ m/ 空文件夹已创建"), std::string::npos) << log_text();
}

TEST_F(CloudSyncTest, DeletionsTravelBothWaysAndEmptyFoldersGoButNeverTheSyncFolder) {
  put_files(folder(), {{"keep1.pds", "1"}, {"keep2.pds", "2"}, {"gone.pds", "g"},
                       {"sub/deep/c.pds", "c"}});
  sync();

  // One of four files is below the limits of the deletion hold, so this deletion goes through
  // without confirmation.
  fs::remove(folder() / "gone.pds");
  auto s = sync();
  EXPECT_EQ(s.del_cloud, 1) << log_text();
  EXPECT_NE(log_text().find("× gone.pds 本地已删除，云端同步删除"), std::string::npos);
  EXPECT_EQ(cloud_tree().count("gone.pds"), 0u);

  // Deletes by id behind the folder's back, as another device would; the sync must notice that the
  // name is missing from the list.
  for (const auto& f : core::cloud_list_files(cloud))
    if (f.name == "sub/deep/c.pds") core::cloud_delete_file(cloud, f.id);
  s = sync();
  EXPECT_EQ(s.del_local, 1) << log_text();
  EXPECT_NE(log_text().find("× sub/deep/c.pds 云端已删除，本地同步删除"), std::string::npos);
  // Deleting c.pds empties sub/deep, and removing that empties sub, so the cleaning has to climb
  // more than one level.
  EXPECT_FALSE(fs::exists(folder() / "sub")) << "emptied folders stay behind";
  EXPECT_EQ(local_tree(folder()), (Tree{{"keep1.pds", "1"}, {"keep2.pds", "2"}}));

  // The last files deleted in the cloud (confirmed): the sync folder stays.
  for (const auto& f : core::cloud_list_files(cloud)) core::cloud_delete_file(cloud, f.id);
  // Only two files are left, but the cloud is now empty while the manifest knew both, so the run
  // is held despite the small number.
  EXPECT_TRUE(sync().held);
  s = sync("local", /*confirm=*/true);
  EXPECT_EQ(s.del_local, 2);
  // The climb through emptied folders must end below the sync folder: without it the next run
  // would report a missing folder.
  EXPECT_TRUE(fs::is_directory(folder()));
}

TEST_F(CloudSyncTest, UploadOnlyKeepsFilesDeletedInTheCloudAndUploadsThemAgainLater) {
  put_files(folder(), {{"a.pds", "a"}, {"b.pds", "b"}, {"c.pds", "c"}});
  sync("cloud_only");
  for (const auto& f : core::cloud_list_files(cloud))
    if (f.name == "a.pds") core::cloud_delete_file(cloud, f.id);

  // The first run after the cloud deletion moves nothing; it only drops the manifest entry of
  // a.pds.
  auto s = sync("cloud_only");
  EXPECT_EQ(s.del_local + s.uploaded, 0) << log_text();
  EXPECT_TRUE(fs::exists(folder() / "a.pds"));
  EXPECT_EQ(core::load_manifest(folder().string()).count("a.pds"), 0u);

  // With its entry gone, a.pds looks like a new local file and is uploaded. The return to the
  // cloud thus takes two runs.
  s = sync("cloud_only");
  EXPECT_EQ(s.uploaded, 1) << log_text();
  EXPECT_EQ(cloud_tree().at("a.pds"), "a");
}

TEST_F(CloudSyncTest, ACloudCopyOfANewSizeIsDownloadedTwoWayOnly) {
  put_files(folder(), {{"a.pds", "short"}, {"b.pds", "b"}});
  TempDir elsewhere;
  // Uploads under the same cloud name from outside the sync folder, so the local file and its
  // manifest entry stay as the last sync left them.
  const auto change_cloud_copy = [&](const std::string& bytes) {
    write_text(elsewhere / "a.pds", bytes);
    core::cloud_upload_file(cloud, (elsewhere / "a.pds").string(), "a.pds");
  };
  sync();
  change_cloud_copy("much longer now");
  // The local copy still matches the manifest and the cloud's grew from 5 to 15 bytes, so only the
  // cloud side changed and its copy wins without a conflict.
  EXPECT_EQ(sync("local").downloaded, 1) << log_text();
  EXPECT_EQ(read_text(folder() / "a.pds"), "much longer now");

  change_cloud_copy("longest of them all");
  // Upload only ignores the new cloud copy of 19 bytes, and the local file keeps the 15 bytes of
  // the step before.
  EXPECT_EQ(sync("cloud_only").downloaded, 0);
  EXPECT_EQ(read_text(folder() / "a.pds"), "much longer now");
}

TEST_F(CloudSyncTest, PausingKeepsWhatFinishedAndTheNextRunDoesTheRest) {
  Tree files;
  for (int i = 0; i < 6; ++i) files["f" + std::to_string(i) + ".pds"] = std::string(i + 1, 'x');
  put_files(folder(), files);
  int asked = 0;
  // The callback answers false twice and true the third time. Two uploads finish, so the question
  // is put before each file.
  const auto s = sync("local", false, [&] { return ++asked > 2; });
  EXPECT_EQ(s.uploaded, 2);
  // What finished must be in the manifest even though the run was cut short.
  EXPECT_EQ(core::load_manifest(folder().string()).size(), 2u);

  const auto rest = sync();
  EXPECT_EQ(rest.uploaded, 4) << log_text();
  // Without those two entries the finished files would stand on both sides with no common history
  // and would have to be compared again.
  EXPECT_EQ(rest.downloaded, 0) << log_text();
  EXPECT_EQ(core::load_manifest(folder().string()).size(), 6u);
  EXPECT_EQ(cloud_tree(), files);
}

TEST_F(CloudSyncTest, LongRunsTransferSeveralAtOnceAndAPauseKeepsWhatFinished) {
  Tree files;
  // Three folders of twenty files, sized 100 to 159 bytes, so a mix-up between parallel transfers
  // would change the content or length of a file.
  for (int i = 0; i < 60; ++i) files["d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".pds"] = std::string(100 + i, 'x');
  put_files(folder(), files);
  int asked = 0;
  const auto first = sync("local", false, [&] { return ++asked > 20; });
  // The pause begins with the 21st question, but transfers already under way are completed. The
  // exact number depends on timing, so only the lower bound is checked.
  EXPECT_GE(first.uploaded, 20);
  // Holds for whatever number finished: each counted upload has its manifest entry, and nothing
  // else does.
  EXPECT_EQ(core::load_manifest(folder().string()).size(), static_cast<std::size_t>(first.uploaded));
  const auto rest = sync();
  // The two runs add up to exactly 60, so no file was skipped at the pause and none was sent
  // twice.
  EXPECT_EQ(first.uploaded + rest.uploaded, 60) << log_text();
  EXPECT_EQ(rest.downloaded + rest.conflicts + rest.failed, 0) << log_text();
  EXPECT_EQ(cloud_tree(), files);

  TempDir other;
  const auto down = core::cloud_sync_folder(cloud, other.str(), "local");
  EXPECT_EQ(down.downloaded, 60);
  EXPECT_EQ(local_tree(other.path()), files);
  EXPECT_EQ(core::load_manifest(other.str()).size(), 60u);
}

TEST_F(CloudSyncTest, AManifestOfAnEarlierReleaseIsTakenOverOnce) {
  put_files(folder(), {{"a.pds", "aaa"}, {"b.pds", "bb"}});
  sync();
  // The state as an earlier release left it: in config.json only.
  const auto key = core::normalise_sync_path(folder().string());
  std::string error;
  // Drops what the sync above stored in the journal, otherwise the entries planted in the config
  // would not be the only history.
  core::SyncJournal::open(error)->forget(key);
  core::update_config([&](core::AppConfig& c) {
    // Both old forms of an entry are covered: the size as a bare number, and an object holding the
    // size.
    c["cloud_sync"]["manifests"][key] = {{"a.pds", 3}, {"b.pds", {{"size", 2}}}};
  });
  fs::remove(folder() / "b.pds");

  const auto s = sync();
  // Only the taken-over manifest can tell that b.pds was once synced. Without it the file would
  // look new in the cloud and be downloaded again.
  EXPECT_EQ(s.del_cloud, 1) << log_text();  // a deletion the old manifest knew of
  EXPECT_EQ(s.downloaded + s.uploaded + s.conflicts, 0) << log_text();
  EXPECT_EQ(core::load_manifest(folder().string()).size(), 1u);
  // Once taken over, the old section is removed, so it cannot bring back outdated entries in a
  // later run.
  EXPECT_FALSE(core::load_config()["cloud_sync"].contains("manifests"));
  EXPECT_EQ(sync().del_cloud + sync().downloaded, 0);
}

TEST_F(CloudSyncTest, NamesThatWouldLeaveTheFolderAreNeverWritten) {
  put_files(folder(), {{"ok.pds", "ok"}});
  sync();
  TempDir src;
  write_text(src / "evil", "evil");
  // Parent steps at the start and in the middle, a backslash, an absolute path, and Windows drive
  // names with and without a separator. The Windows forms are refused on other systems too.
  const std::vector<std::string> bad = {"../evil.pds", "a/../../evil.pds", "..\\evil.pds",
                                        "/tmp/evil.pds", "C:\\evil.pds", "c:evil.pds"};
  for (const auto& name : bad) core::cloud_upload_file(cloud, (src / "evil").string(), name);

  const auto s = sync();
  // Each refused name counts as one failure and the run goes on to the next, so six names give six
  // failures.
  EXPECT_EQ(s.failed, static_cast<int>(bad.size())) << log_text();
  EXPECT_EQ(s.downloaded, 0);
  // Looks in the folder above as well, where a followed "../evil.pds" would have landed.
  EXPECT_EQ(local_tree(env.root().path()).count("evil.pds"), 0u);
  EXPECT_EQ(local_tree(folder()), (Tree{{"ok.pds", "ok"}}));
  EXPECT_NE(log_text().find("× ../evil.pds 下载失败"), std::string::npos) << log_text();
  EXPECT_FALSE(fs::exists("/tmp/evil.pds"));
}

TEST_F(CloudSyncTest, MassDeletionsAreHeldUntilConfirmedInBothDirections) {
  Tree files;
  for (int i = 0; i < 8; ++i) files["f" + std::to_string(i) + ".pds"] = "x";
  put_files(folder(), files);
  sync();
  // Kept to show that a held run leaves the manifest as it was.
  const auto manifest = core::load_manifest(folder().string());

  // Five of eight local files gone: the cloud copies are not deleted.
  for (int i = 0; i < 5; ++i) fs::remove(folder() / ("f" + std::to_string(i) + ".pds"));
  auto s = sync();
  // Five deletions reach the minimum, and five of eight is more than half.
  EXPECT_TRUE(s.held);
  EXPECT_EQ(s.held_delete_cloud, 5u);
  EXPECT_EQ(s.held_delete_local, 0u);
  EXPECT_EQ(cloud_tree().size(), 8u);
  // If the held run had dropped the entries, the next one would take the five cloud files for new
  // and download them, and the confirmation would have nothing left to delete.
  EXPECT_EQ(core::load_manifest(folder().string()), manifest);
  s = sync("local", /*confirm=*/true);
  EXPECT_FALSE(s.held);
  EXPECT_EQ(s.del_cloud, 5);

  // All remaining cloud files gone: the local files stay until confirmed.
  for (const auto& f : core::cloud_list_files(cloud)) core::cloud_delete_file(cloud, f.id);
  s = sync();
  EXPECT_TRUE(s.held);
  // Three is below the minimum of five, but the cloud is empty, and an empty side is held by
  // itself.
  EXPECT_EQ(s.held_delete_local, 3u);
  EXPECT_EQ(local_tree(folder()).size(), 3u);
}

TEST_F(CloudSyncTest, MissingFolderAndUnreachableServerChangeNothing) {
  put_files(folder(), {{"a.pds", "a"}});
  const auto missing = core::cloud_sync_folder(cloud, (env.root() / "nope").string(), "local", {},
                                               [&](auto s, auto n, auto d) { log = {s + n + d}; });
  // A missing folder is an error and not an empty folder, which would read as the deletion of
  // everything in it.
  EXPECT_EQ(missing.failed, 1);
  EXPECT_EQ(log.at(0), "×nope本地文件夹不存在");

  server.fault("status", "/api/patterns", 500, R"({"detail":"列表暂不可用"})");
  const auto s = sync();
  EXPECT_EQ(s.failed, 1);
  // A list that could not be fetched must not pass for an empty cloud, so the run ends with this
  // single line and a.pds is not even tried.
  EXPECT_EQ(log_text(), "× 云端列表 列表暂不可用\n");
  EXPECT_TRUE(core::load_manifest(folder().string()).empty());
}

TEST(SyncSettings, DefaultsOverlaidAndOneExistingFolderKept) {
  SimEnv env;
  fs::create_directories(env.root() / "a");
  fs::create_directories(env.root() / "b");
  const auto a = (env.root() / "a").string(), b = (env.root() / "b").string();
  auto s = core::get_sync_settings();
  EXPECT_EQ(s.storage_mode, "local");
  EXPECT_EQ(s.freq, 0);
  EXPECT_TRUE(s.folders.empty());

  core::update_config([&](core::AppConfig& c) {
    // Three ways a folder can stand in the config: a bare path, an object with its last sync time,
    // and a path that no longer exists. Only b is kept.
    c["cloud_sync"] = {{"folders", {a, {{"path", b}, {"last_sync_ts", 12}}, (env.root() / "gone").string()}},
                       {"freq", 30},
                       {"notify_err", false},
                       {"manifests", {{"x", {{"a.pds", 1}}}}}};
  });
  s = core::get_sync_settings();
  ASSERT_EQ(s.folders.size(), 1u);
  EXPECT_EQ(s.folders[0].path, core::normalise_sync_path(b));
  EXPECT_EQ(s.folders[0].last_sync_ts, 12);
  EXPECT_EQ(s.freq, 30);
  EXPECT_FALSE(s.notify_err);

  // Saving merges into the stored section: an unknown key is dropped, and the null given for
  // manifests does not wipe the sync history kept there.
  const auto section = core::save_sync_settings({{"storage_mode", "cloud_only"}, {"bogus", 1},
                                                 {"manifests", nullptr}});
  EXPECT_EQ(section["storage_mode"], "cloud_only");
  EXPECT_FALSE(section.contains("bogus"));
  EXPECT_EQ(section["manifests"]["x"]["a.pds"], 1);
  EXPECT_EQ(core::get_sync_settings().storage_mode, "cloud_only");

  // A period no whole number holds keeps the default;
  // a whole float is read as its number.
  for (const auto& [freq, expected] :
       {std::pair{core::AppConfig(1e300), 0}, std::pair{core::AppConfig(-1e300), 0},
        std::pair{core::AppConfig(15.0), 15}}) {
    // Writes the number straight into the config, past save_sync_settings, so it is the reading
    // side that has to cope. 1e300 does not fit an integer, and converting it unchecked would be
    // undefined behaviour.
    core::update_config([&](core::AppConfig& c) { c["cloud_sync"]["freq"] = freq; });
    EXPECT_EQ(core::get_sync_settings().freq, expected) << freq.dump();
  }
}

}  // namespace
}  // namespace tramelo::test
