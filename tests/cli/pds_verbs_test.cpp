// The pattern-file verbs of tramelo-cli, on generated pattern files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/pds_fixtures.h"

namespace {

using json = nlohmann::ordered_json;
using tramelo::test::shell_quote;

// gtest builds a new fixture for each test, so pattern files written by one test are not there for
// the next. The input goes into dir, while the tool's own folder, where its thumbnail cache lives,
// belongs to cli.
class PdsVerbs : public ::testing::Test {
 protected:
  // Quotes the arguments but not the verb. A non-zero exit gives a null json, the same as a
  // printed null, so the check of the exit code is what tells the two apart. With the default code
  // 0, a test that expects null also demands a normal exit.
  json run(const std::string& verb, const std::vector<std::string>& args, int code = 0) {
    std::string line = verb;
    for (const auto& a : args) line += " " + shell_quote(a);
    const auto r = cli(line);
    EXPECT_EQ(r.code, code) << line;
    return r.code == 0 ? json::parse(r.out) : json();
  }
  std::string at(const std::string& rel) const { return (dir / rel).string(); }

  tramelo::test::CliRunner cli;
  tramelo::test::TempDir dir;
};

TEST_F(PdsVerbs, RecordAndMachineValues) {
  auto p = tramelo::test::typical_pattern();
  p.labels.erase(p.labels.begin());  // no "路径"
  const auto file = tramelo::test::write_pds(dir / "款式" / "前片.pds", p);

  const json record = run("pds-record", {file});
  ASSERT_TRUE(record.is_object());
  // The order of the keys is part of the output. ordered_json keeps them as printed, where plain
  // nlohmann::json would sort them and begin() would prove nothing.
  EXPECT_EQ(record.begin().key(), "文件名");
  EXPECT_EQ(record["文件名"], "前片.pds");
  EXPECT_TRUE(record["路径"].is_null());
  EXPECT_EQ(record["编织时间(高速)"], "00:35:12");
  EXPECT_EQ(record["机型标识"], "H2-2");
  EXPECT_EQ(run("machine-info", {file}), json({{"type", "H2-2"}, {"width", 52}, {"needle", 12}}));
  EXPECT_EQ(run("machine-type", {file}), "H2-2");

  // A missing file is an answer, not a failure: the tool still exits with 0, and machine-info
  // keeps its three keys with null values.
  EXPECT_TRUE(run("pds-record", {at("missing.pds")}).is_null());
  EXPECT_EQ(run("machine-info", {at("missing.pds")}),
            json({{"type", nullptr}, {"width", nullptr}, {"needle", nullptr}}));
  EXPECT_TRUE(run("machine-type", {at("missing.pds")}).is_null());
}

TEST_F(PdsVerbs, FoldersAndCompiledState) {
  const auto a = tramelo::test::write_pds(dir / "S" / "a.pds", tramelo::test::typical_pattern());
  // The compiled file counts although it is empty and its name differs from a.pds in letter case.
  tramelo::test::write_text(dir / "S" / "A.HCD", "");
  // A pattern in the backup folder must not appear in find-pds, nor its folder in targets.
  tramelo::test::write_text(dir / ".pds_backup" / "old.pds", "");
  EXPECT_EQ(run("find-pds", {dir.str()}), json({a}));
  EXPECT_EQ(run("targets", {dir.str()}), json({at("S")}));
  EXPECT_EQ(run("compiled", {a}), true);
  EXPECT_EQ(run("compiled", {at("S/b.pds")}), false);
  EXPECT_EQ(run("find-pds", {at("missing")}), json::array());
}

TEST_F(PdsVerbs, Thumbnail) {
  auto p = tramelo::test::typical_pattern();
  p.preview = tramelo::test::banded_bmp(300, 150, 5);
  const auto file = tramelo::test::write_pds(dir / "a.pds", p);
  const std::string out = at("thumb.png");
  // The picture keeps its proportions inside the 64 x 64 box: 300 x 150 is scaled by 64/300, which
  // gives 64 x 32.
  EXPECT_EQ(run("thumbnail", {file, "64", "64", out}),
            json({{"from_cache", false}, {"width", 64}, {"height", 32}}));
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(run("thumbnail", {file, "64", "64", out})["from_cache"], true);

  p.preview.clear();
  const auto bare = tramelo::test::write_pds(dir / "bare.pds", p);
  // The thumbnail of the other file still lies at out, so the null has to come from bare.pds
  // having no preview.
  EXPECT_TRUE(run("thumbnail", {bare, "64", "64", out}).is_null());
  // Unusable arguments, a zero width here and a missing height and output path below, end with
  // exit code 2 instead of a printed null.
  run("thumbnail", {file, "0", "64", out}, 2);
  run("thumbnail", {file, "64"}, 2);
}

// The tool ends right after writing one thumbnail: the trim that thumbnail
// started still finishes.
TEST_F(PdsVerbs, ThumbnailTrimFinishesBeforeTheToolExits) {
  namespace fs = std::filesystem;
  const fs::path cache = cli.dir() / ".thumb_cache";
  fs::create_directories(cache);
  // 6 x 100 MiB of old entries, sparse so they cost no disk.
  constexpr std::uintmax_t MIB = 1024 * 1024;
  for (int i = 0; i < 6; ++i) {
    const fs::path f = cache / ("old" + std::to_string(i) + "_64x64.png");
    { std::ofstream(f) << ""; }
    fs::resize_file(f, 100 * MIB);
    // Set after the resize, which would itself renew the time. old0 becomes ten days old and old5
    // five days old, so the numbers run from oldest to newest.
    fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(24 * (10 - i)));
  }
  auto p = tramelo::test::typical_pattern();
  p.preview = tramelo::test::banded_bmp(40, 40, 3);
  const auto file = tramelo::test::write_pds(dir / "a.pds", p);
  EXPECT_EQ(run("thumbnail", {file, "64", "64", at("t.png")})["from_cache"], false);

  std::uintmax_t total = 0;
  // file_size gives the nominal length, so a sparse entry counts as 100 MiB. Removing old0 alone
  // would leave 500 MiB of old entries, and one more byte in the folder would break the limit.
  for (const auto& e : fs::directory_iterator(cache)) total += e.file_size();
  EXPECT_LE(total, 500 * MIB);
  EXPECT_FALSE(fs::exists(cache / "old0_64x64.png"));  // oldest first
  EXPECT_TRUE(fs::exists(cache / "old5_64x64.png"));
}

// A huge file named .pds that is no compound file is refused by its first
// bytes, not read whole (sparse: 2 GiB that cost no disk).
TEST_F(PdsVerbs, HugeNonCompoundFileIsRefusedUnread) {
  const auto file = dir / "huge.pds";
  { std::ofstream(file) << "not a compound file"; }
  // The ull suffix makes the product 64 bits wide: 2147483648 is one more than a 32-bit int can
  // hold.
  std::filesystem::resize_file(file, 2ull * 1024 * 1024 * 1024);
  EXPECT_TRUE(run("pds-record", {file.string()}).is_null());
  EXPECT_EQ(run("machine-info", {file.string()}),
            json({{"type", nullptr}, {"width", nullptr}, {"needle", nullptr}}));
  EXPECT_TRUE(run("thumbnail", {file.string(), "64", "64", at("t.png")}).is_null());
}

}  // namespace
