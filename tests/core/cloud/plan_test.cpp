// The sync plan and the deletion hold, as pure decisions over names and sizes.
#include <gtest/gtest.h>

#include <optional>

#include "core/cloud/sync_plan.h"

namespace tramelo::core {
namespace {

// Which list of the plan a name landed in.
std::string decision(const SyncPlan& p, const std::string& name) {
  const auto in = [&](const std::vector<SyncAction>& v) {
    for (const auto& a : v)
      if (a.name == name) return true;
    return false;
  };
  if (in(p.delete_cloud)) return "delete cloud";
  if (in(p.delete_local)) return "delete local";
  if (in(p.uploads)) return "upload";
  if (in(p.downloads)) return "download";
  if (in(p.baseline)) return "baseline";
  if (p.recorded.count(name)) return "record " + std::to_string(p.recorded.at(name));
  return "nothing";
}

TEST(SyncPlan, TableOfLocalCloudAndManifestSizes) {
  using O = std::optional<std::int64_t>;
  struct Case {
    O L, C, M;
    const char* two_way;
    const char* upload_only;
  } cases[] = {
      {5, {}, {}, "upload", "upload"},
      {5, {}, 5, "delete local", "nothing"},
      {{}, 5, {}, "download", "nothing"},
      {{}, 5, 5, "delete cloud", "nothing"},
      {5, 5, {}, "record 5", "record 5"},
      {5, 5, 9, "record 5", "record 5"},
      {5, 7, 5, "download", "nothing"},
      {5, 7, {}, "upload", "upload"},
      {5, 7, 7, "upload", "upload"},
      {{}, {}, 5, "nothing", "nothing"},
  };
  for (const auto& c : cases) {
    Manifest local, cloud, manifest;
    if (c.L) local["x.pds"] = *c.L;
    if (c.C) cloud["x.pds"] = *c.C;
    if (c.M) manifest["x.pds"] = *c.M;
    // Another manifest entry keeps this from being a first sync.
    manifest["other.pds"] = 1;
    local["other.pds"] = 1;
    cloud["other.pds"] = 1;
    const auto label = ::testing::PrintToString(c.L) + "/" + ::testing::PrintToString(c.C) + "/" +
                       ::testing::PrintToString(c.M);
    EXPECT_EQ(decision(plan_sync(local, cloud, manifest, {}, SyncMode::Local), "x.pds"), c.two_way)
        << label;
    EXPECT_EQ(decision(plan_sync(local, cloud, manifest, {}, SyncMode::CloudOnly), "x.pds"),
              c.upload_only)
        << label;
  }
}

TEST(SyncPlan, FirstSyncTakesFlatCopiesOfAnEarlierReleaseAsBaseline) {
  const Manifest local{{"sub/a.pds", 3}, {"b.pds", 4}};
  const Manifest cloud{{"a.pds", 3}, {"c.pds", 2}, {"sub/", 0}};
  const auto p = plan_sync(local, cloud, {}, {"a.pds", "b.pds"}, SyncMode::Local);
  EXPECT_EQ(decision(p, "a.pds"), "baseline");
  EXPECT_EQ(p.recorded.at("a.pds"), 3);
  EXPECT_EQ(decision(p, "c.pds"), "download");
  EXPECT_EQ(decision(p, "sub/"), "download");
  EXPECT_EQ(decision(p, "sub/a.pds"), "upload");
  // Not a first sync: the same name is an ordinary download.
  const auto later = plan_sync(local, cloud, {{"b.pds", 4}}, {"a.pds", "b.pds"}, SyncMode::Local);
  EXPECT_EQ(decision(later, "a.pds"), "download");
}

TEST(SyncPlan, ActionsComeInCodePointOrder) {
  const Manifest local{{"b", 1}, {"é", 1}, {"A", 1}, {"a/", 0}, {"中", 1}};
  const auto p = plan_sync(local, {}, {}, {}, SyncMode::Local);
  std::vector<std::string> names;
  for (const auto& a : p.uploads) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a/", "b", "é", "中"}));
}

TEST(SyncPlan, MassOrWholeSideDeletionsAreHeld) {
  struct Case {
    std::size_t del_local, del_cloud, local_count, cloud_count, manifest_count;
    bool held;
  } cases[] = {
      {0, 4, 6, 10, 10, false},   // four is never a mass deletion
      {0, 5, 5, 10, 10, false},   // five of ten is not more than half
      {0, 6, 4, 10, 10, true},    // six of ten cloud files
      {5, 0, 9, 3, 9, true},      // five of nine local files
      {5, 0, 100, 95, 100, false},
      {0, 2, 0, 2, 2, true},      // the folder is empty, the manifest knew two
      {1, 0, 1, 0, 2, true},      // the cloud is empty
      {0, 1, 0, 1, 1, false},     // a manifest of one does not count
      {0, 0, 0, 5, 5, false},     // nothing to delete, nothing to hold
  };
  for (const auto& c : cases) {
    SyncPlan p;
    p.delete_local.resize(c.del_local);
    p.delete_cloud.resize(c.del_cloud);
    const auto h = check_deletion_hold(p, c.local_count, c.cloud_count, c.manifest_count);
    EXPECT_EQ(h.held, c.held) << c.del_local << " " << c.del_cloud << " " << c.local_count << " "
                              << c.cloud_count << " " << c.manifest_count;
    EXPECT_EQ(h.delete_local, c.del_local);
    EXPECT_EQ(h.delete_cloud, c.del_cloud);
  }
}

}  // namespace
}  // namespace tramelo::core
