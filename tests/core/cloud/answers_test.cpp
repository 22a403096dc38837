// The server's answers are read field by field: a record whose fields do not
// convert is left out, never converted with undefined results.
#include <gtest/gtest.h>

#include "core/cloud/cloud_files.h"

using namespace tramelo;
using cloud_client::Json;

TEST(CloudAnswers, NumbersBeyondRangeLeaveTheRecordOut) {
  // A float far beyond 64 bits in a size, an id or a version.
  const auto files = core::cloud_files_from_answer(cloud_client::parse_answer(
      R"({"items": [{"id": 1, "filename": "a.pds", "file_size": 1e300}, {"id": 2e19, "filename": "b.pds"},)"
      R"( {"id": 3, "filename": "c.pds", "file_size": 12.0, "current_version": "2"}]})"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "c.pds");
  EXPECT_EQ(files[0].size, 12);
  EXPECT_EQ(files[0].version, 2);

  const auto versions = core::cloud_versions_from_answer(cloud_client::parse_answer(
      R"({"items": [{"version": -1e300}, {"version": 2, "file_size": 1e300}, {"version": 1, "file_size": 5}]})"));
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].version, 1);

  const auto quota = core::cloud_quota_from_answer(
      cloud_client::parse_answer(R"({"username": "u", "storage_used": 1e300, "storage_quota": 100})"));
  EXPECT_EQ(quota.username, "u");
  EXPECT_EQ(quota.used, 0);
  // Not an object at all: nothing known.
  EXPECT_EQ(core::cloud_quota_from_answer(cloud_client::parse_answer("[1, 2]")).username, "");
  EXPECT_TRUE(core::cloud_files_from_answer(cloud_client::parse_answer("[1, 2]")).empty());
}
