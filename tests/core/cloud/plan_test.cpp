// The sync plan and the deletion hold, as pure decisions over names and sizes.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "core/cloud/sync_plan.h"

namespace tramelo::core {
namespace {

// Which list of the plan a name landed in.
std::string decision(const SyncPlan& p, const std::string& name) {
  // Looks a name up in one list. The list types match, so the same lookup serves each of the seven
  // action lists below.
  const auto in = [&](const std::vector<SyncAction>& v) {
    for (const auto& a : v)
      if (a.name == name) return true;
    return false;
  };
  // Deletions are asked for first, so a name that landed in two lists is reported as its deletion,
  // and a test expecting anything milder fails.
  if (in(p.delete_cloud)) return "delete cloud";
  if (in(p.delete_local)) return "delete local";
  if (in(p.uploads)) return "upload";
  if (in(p.downloads)) return "download";
  if (in(p.conflicts)) return "conflict";
  if (in(p.compares)) return "compare";
  if (in(p.flats)) return "flat";
  for (const auto& c : p.case_collisions)
    if (c.name == name) return "case clash";
  // Asked last: "record" therefore means that the plan only notes the name in recorded and that no
  // list above holds it.
  if (p.recorded.count(name)) return "record";
  return "nothing";
}

// A local file: size, modification time and the content its hash reads.
struct Local {
  std::int64_t size, mtime;
  std::string content;
};

// Builds inputs whose files hash to "h:" plus their content, so a file holding "old" matches a
// manifest hash of "h:old". The map is kept as a pointer and must outlive the returned inputs.
PlanInputs inputs(SyncMode mode, std::map<std::string, std::string>* contents = nullptr) {
  PlanInputs in;
  in.mode = mode;
  // The lookup runs when the plan asks for a hash, so content added to the map after inputs() has
  // returned is still seen. Without a map, or for a name it lacks, the answer is nullopt.
  in.local_hash = [contents](const std::string& name) -> std::optional<std::string> {
    if (!contents || !contents->count(name)) return std::nullopt;
    return "h:" + contents->at(name);
  };
  return in;
}

TEST(SyncPlan, EveryLastEditSurvivesTheDecision) {
  using OL = std::optional<Local>;
  using OC = std::optional<CloudState>;
  using OM = std::optional<ManifestEntry>;
  // Size 5, time 100, hash "h:old", cloud version 3. In the rows below a local time of 200 means
  // touched or edited since, and a cloud version of 4 means changed in the cloud.
  const ManifestEntry base{5, 100, "h:old", 3};
  // One state of x.pds: here (L), in the cloud (C) and in the manifest (M), where an empty
  // optional means the name is absent there. The two strings are the decisions expected for that
  // same state in the two modes.
  struct Case {
    const char* what;
    OL L;
    OC C;
    OM M;
    const char* two_way;
    const char* upload_only;
  } cases[] = {
      {"new local", Local{5, 1, "a"}, {}, {}, "upload", "upload"},
      {"deleted in the cloud, unchanged here", Local{5, 100, "old"}, {}, base, "delete local", "nothing"},
      {"deleted in the cloud, edited here", Local{5, 200, "new"}, {}, base, "upload", "nothing"},
      {"deleted in the cloud, grew here", Local{9, 200, "newer"}, {}, base, "upload", "nothing"},
      {"new in the cloud", {}, CloudState{5, 1}, {}, "download", "nothing"},
      {"deleted here, unchanged in the cloud", {}, CloudState{5, 3}, base, "delete cloud", "nothing"},
      {"deleted here, edited in the cloud", {}, CloudState{5, 4}, base, "download", "nothing"},
      {"both new, equal sizes", Local{5, 1, "a"}, CloudState{5, 1}, {}, "compare", "compare"},
      {"both new, sizes differ", Local{5, 1, "a"}, CloudState{7, 1}, {}, "conflict", "upload"},
      {"nothing changed", Local{5, 100, "old"}, CloudState{5, 3}, base, "record", "record"},
      {"touched, same bytes", Local{5, 200, "old"}, CloudState{5, 3}, base, "record", "record"},
      {"same-size edit here", Local{5, 200, "new"}, CloudState{5, 3}, base, "upload", "upload"},
      {"same-size edit in the cloud", Local{5, 100, "old"}, CloudState{5, 4}, base, "download", "record"},
      {"both edited", Local{5, 200, "new"}, CloudState{6, 4}, base, "conflict", "upload"},
      {"gone everywhere", {}, {}, base, "nothing", "nothing"},
  };
  for (const auto& c : cases) {
    // The upload-only column holds no download, deletion or conflict: when both sides were edited,
    // two-way reports a conflict while upload only sends the local file.
    for (const auto mode : {SyncMode::Local, SyncMode::CloudOnly}) {
      std::map<std::string, std::string> contents{{"other.pds", "o"}};
      auto in = inputs(mode, &contents);
      // Another entry keeps this from being a first sync.
      in.manifest["other.pds"] = {1, 1, "h:o", 1};
      in.local["other.pds"] = {1, 1};
      in.cloud["other.pds"] = {1, 1};
      if (c.L) {
        in.local["x.pds"] = {c.L->size, c.L->mtime};
        // The content decides once the times differ. At time 200, "old" still hashes to the
        // manifest's "h:old" and is only recorded, while "new" gives "h:new" and is uploaded
        // although the size stayed 5.
        contents["x.pds"] = c.L->content;
      }
      if (c.C) in.cloud["x.pds"] = *c.C;
      if (c.M) in.manifest["x.pds"] = *c.M;
      EXPECT_EQ(decision(plan_sync(in), "x.pds"),
                mode == SyncMode::Local ? c.two_way : c.upload_only)
          << c.what << (mode == SyncMode::Local ? " (two-way)" : " (upload only)");
    }
  }
}

TEST(SyncPlan, UnchangedTimesAreNeverHashedAndOldManifestsStillRead) {
  int hashed = 0;
  PlanInputs in = inputs(SyncMode::Local);
  // Each answer equals the hash in the manifest, so a needless hash would not change the plan;
  // only the counter gives it away.
  in.local_hash = [&](const std::string&) -> std::optional<std::string> {
    ++hashed;
    return "h:x";
  };
  for (int i = 0; i < 50; ++i) {
    const auto name = "p" + std::to_string(i) + ".pds";
    // Size 10 and time 7 agree with the manifest entry, and so does cloud version 2, which settles
    // these fifty names without reading a file.
    in.local[name] = {10, 7};
    in.cloud[name] = {10, 2};
    in.manifest[name] = {10, 7, "h:x", 2};
  }
  // An entry of an older manifest: the size alone, no time, hash or version.
  in.local["old.pds"] = {4, 9};
  in.cloud["old.pds"] = {4, 1};
  in.manifest["old.pds"] = {4, 0, "", 0};
  const auto p = plan_sync(in);
  EXPECT_EQ(hashed, 1);  // only the old entry, to learn its hash
  // The old entry causes no transfer because size 4 agrees on both sides. It is only recorded
  // again, now with the computed hash and the cloud's version 1 in place of the empty values.
  EXPECT_EQ(p.total(), 0u);
  EXPECT_EQ(p.recorded.at("old.pds").hash, "h:x");
  EXPECT_EQ(p.recorded.at("old.pds").version, 1);
}

TEST(SyncPlan, FlatCopiesAreOnlyCandidatesAndNothingIsLeftAloneByMistake) {
  auto in = inputs(SyncMode::Local);
  in.local = {{"sub/a.pds", {3, 1}}, {"b.pds", {4, 1}}};
  in.cloud = {{"a.pds", {3, 1}}, {"b2/a.pds", {3, 1}}, {"c.pds", {2, 1}}, {"sub/", {0, 1}},
              {"lnk/x.pds", {1, 1}}};
  // Local paths listed under their last path part. This is how the cloud's top-level a.pds finds
  // sub/a.pds, which has the same size of 3.
  in.local_by_base = {{"a.pds", {"sub/a.pds"}}, {"b.pds", {"b.pds"}}};
  in.left_alone = [](const std::string& n) { return n.rfind("lnk/", 0) == 0; };
  const auto p = plan_sync(in);
  EXPECT_EQ(decision(p, "a.pds"), "flat");  // the engine compares contents before pairing
  // Same last part and same size as sub/a.pds, but the cloud name has a folder of its own, so it
  // is not taken for a flat copy.
  EXPECT_EQ(decision(p, "b2/a.pds"), "download");
  EXPECT_EQ(decision(p, "c.pds"), "download");
  EXPECT_EQ(decision(p, "lnk/x.pds"), "nothing");
  // A flat copy of another size is a file of its own.
  in.cloud["a.pds"] = {8, 1};
  EXPECT_EQ(decision(plan_sync(in), "a.pds"), "download");
}

TEST(SyncPlan, NamesDifferingOnlyInCaseAreNotDownloadedOntoEachOther) {
  auto in = inputs(SyncMode::Local);
  in.local = {{"Sub/a.pds", {1, 1}}, {"X.pds", {1, 1}}};
  in.cloud = {{"Sub/a.pds", {1, 1}}, {"sub/b.pds", {1, 1}}, {"x.pds", {1, 1}}, {"N.pds", {1, 1}},
              {"n.pds", {1, 1}}, {"X.pds", {1, 1}}};
  // Sub/a.pds and X.pds agree on all three sides, which leaves only the clashing names to be
  // decided.
  in.manifest = {{"Sub/a.pds", {1, 1, "h", 1}}, {"X.pds", {1, 1, "h", 1}}};
  const auto p = plan_sync(in);
  // The clash lies in the folder part: sub/ would fall onto the local Sub/ on a disk that ignores
  // case, even though no other file is called b.pds.
  EXPECT_EQ(decision(p, "sub/b.pds"), "case clash");
  EXPECT_EQ(decision(p, "x.pds"), "case clash");
  EXPECT_EQ(decision(p, "N.pds"), "download");  // the first of its group
  EXPECT_EQ(decision(p, "n.pds"), "case clash");
  // A clashing name must not pass for one that is missing on the other side, or the clash would
  // end in a deletion.
  EXPECT_TRUE(p.delete_cloud.empty() && p.delete_local.empty());
}

TEST(SyncPlan, ActionsComeInCodePointOrder) {
  auto in = inputs(SyncMode::Local);
  in.local = {{"b", {1, 1}}, {"é", {1, 1}}, {"A", {1, 1}}, {"a/", {0, 0}}, {"中", {1, 1}}};
  const auto p = plan_sync(in);
  std::vector<std::string> names;
  for (const auto& a : p.uploads) names.push_back(a.name);
  // Upper-case A (0x41) comes before a (0x61) and b (0x62), then é (U+00E9) and 中 (U+4E2D).
  // Comparing UTF-8 byte by byte gives this same order, and the folder marker "a/" is sorted among
  // the files.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a/", "b", "é", "中"}));
}

TEST(SyncPlan, MassOrWholeSideDeletionsAreHeld) {
  struct Case {
    // Cloud deletions are weighed against cloud_count and local ones against local_count. Five of
    // nine is held because twice five exceeds nine; an empty side is held even for one or two
    // deletions, provided the manifest knew at least two names.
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
    // Only the lengths of the two lists matter to the hold, so default-made actions without names
    // are enough.
    p.delete_local.resize(c.del_local);
    p.delete_cloud.resize(c.del_cloud);
    const auto h = check_deletion_hold(p, c.local_count, c.cloud_count, c.manifest_count);
    EXPECT_EQ(h.held, c.held) << c.del_local << " " << c.del_cloud << " " << c.local_count << " "
                              << c.cloud_count << " " << c.manifest_count;
    // The counts are reported whether or not the run is held, so a caller can show them in either
    // case.
    EXPECT_EQ(h.delete_local, c.del_local);
    EXPECT_EQ(h.delete_cloud, c.del_cloud);
  }
}

}  // namespace
}  // namespace tramelo::core
