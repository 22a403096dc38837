// Pattern items of the browser: the record of one file and the ordering of a
// scan over several folders.
#include <gtest/gtest.h>

#include <chrono>

#include "core/patterns/pattern_items.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace {

namespace fs = std::filesystem;
using namespace tramelo;

class PatternItems : public ::testing::Test {
 protected:
  std::string pds(const std::string& rel, int age_seconds) {
    const auto path = dir / rel;
    test::write_pds(path, test::typical_pattern());
    fs::last_write_time(path, base - std::chrono::seconds(age_seconds));
    return path.string();
  }
  std::vector<std::string> names(const std::vector<core::PatternItem>& items) const {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
  }

  test::SimEnv env;
  test::TempDir dir;
  fs::file_time_type base = fs::file_time_type::clock::now();
};

TEST_F(PatternItems, RecordsNameSizeAndTime) {
  const auto path = pds("A/前片.PDS", 30);
  const auto item = core::read_pattern_item(path);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "前片");
  EXPECT_EQ(item->path, core::normalise_pattern_path(path));
  EXPECT_EQ(item->size, fs::file_size(path));
  const double now = std::chrono::duration<double>(
                         std::chrono::file_clock::to_sys(base).time_since_epoch())
                         .count();
  EXPECT_NEAR(item->mtime, now - 30, 0.01);

  std::string error;
  EXPECT_FALSE(core::read_pattern_item((dir / "missing.pds").string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(core::read_pattern_item((dir / "A").string()));
}

TEST_F(PatternItems, NormalisedPathsDropDotsAndTrailingSeparators) {
  const std::string d = dir.path().string();
  EXPECT_EQ(core::normalise_pattern_path(d + "/A/./x/../"), core::normalise_pattern_path(d + "/A"));
}

// Newest first over all folders; equal times keep the order in which they
// were found (folders in the given order, overlapping folders not merged);
// entries that are not folders are passed over.
TEST_F(PatternItems, ScanSortsNewestFirstAndKeepsDiscoveryOrderOnTies) {
  pds("A/old.pds", 300);
  pds("A/tie1.pds", 100);
  pds("A/new.pds", 10);
  pds("B/tie2.pds", 100);
  const auto items = core::collect_pattern_items(
      {(dir / "B").string(), (dir / "nothing").string(), (dir / "A").string(),
       (dir / "B").string()});
  EXPECT_EQ(names(items), (std::vector<std::string>{"new", "tie2", "tie1", "tie2", "old"}));
  core::Progress stop;
  stop.is_cancelled = [] { return true; };
  EXPECT_TRUE(core::collect_pattern_items({(dir / "A").string()}, stop).empty());
}

}  // namespace
