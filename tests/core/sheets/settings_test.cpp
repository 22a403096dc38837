#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "core/config/build_info.h"
#include "core/config/fs_util.h"
#include "core/sheets/settings.h"
#include "support/sim_env.h"

using namespace tramelo;
using core::PieceRuleRows;

namespace {
const PieceRuleRows DEFAULT_RULES = core::get_piece_defaults();
}  // namespace

// Names as pattern makers write them, with the default rules.
TEST(PartCode, DefaultRulesTable) {
  struct Case {
    const char* name;
    const char* code;
    int pieces;
  };
  const Case cases[] = {
      {"AB1234-H.pds", "H", 1},       // delimited segment equals a code
      {"AB1234 X.pds", "X", 2},       // space becomes "-"
      {"AB1234_qz_m.pds", "QZ", 1},   // upper-cased, underscores
      {"AB1234QZS.pds", "QZ", 1},     // code followed by a size run
      {"AB1234L.pds", "", 1},         // L glued to the style number is a size
      {"AB1234-L.pds", "L", 1},       // a delimited L is the collar
      {"AB1234-XXL.pds", "", 1},      // size word skipped
      {"AB1234-XL-H.pds", "H", 1},    // size skipped, next segment decides
      {"120-H.pds", "H", 1},          // numeric style run removed
      {"AB1234-H120.pds", "H", 1},    // code followed by digits
      {"AB1234-120码-X.pds", "X", 2},  // size with 码 skipped
      {"AB1234MX.pds", "X", 2},       // size M glued before X
      {"AB1234-LX.pds", "L", 1},      // L followed by the size run X
      {"童装130X.pds", "X", 2},        // no style run; X inside, not between digits
      {"AB1234-30x40.pds", "", 1},    // dimension skipped
      {"AB1234-A2X3B.pds", "", 1},    // X between two digits passed over
      {"AB1234.pds", "", 1},          // nothing after the style number
      // beyond the table
      {"AB1234－H.PDS", "H", 1},      // full-width hyphen, upper-case extension
      {"AB1234—X", "X", 2},           // em dash, no extension
      {"AB１２３４-qy", "QY", 1},      // full-width digits end the style number
      {"---", "", 1},                 // nothing left after stripping
      {"", "", 1},
      {"AB1234-ＨＫ.pds", "", 1},      // full-width letters upper-case but match no code
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> codes;
    for (const auto& [code, count] : core::_norm_piece_rules(DEFAULT_RULES)) codes.push_back(code);
    EXPECT_EQ(core::part_code_of(c.name, codes), c.code);
    EXPECT_EQ(core::get_piece_count(c.name, DEFAULT_RULES), c.pieces);
  }
}

TEST(PartCode, LongerCodesAndUserRules) {
  PieceRuleRows rules = DEFAULT_RULES;
  rules[5] = {"HK", "3"};
  EXPECT_EQ(core::get_piece_count("AB1234-HK.pds", rules), 3);
  EXPECT_EQ(core::part_code_of("AB1234-HK.pds", std::vector<std::string>{"H", "HK"}), "HK");
  // A count below 1 drops its row; of two valid rows for one code the first wins.
  EXPECT_EQ(core::get_piece_count("AB-X", PieceRuleRows{{"X", "0"}, {"X", "3"}, {"x", "5"}}), 3);
}

TEST(PieceRules, Normalisation) {
  const auto norm = core::_norm_piece_rules(PieceRuleRows{
      {" x ", "2"}, {"", ""}, {"H", ""}, {"L", "2.5"}, {"QZ", "two"}, {"qy", " 1 "},
      {"S"}, {"M", "-1"}, {"XL", "２"}, {"ZZZ", "99999999999999999999"}});
  const std::vector<core::PieceRule> expected{{"QY", 1}, {"XL", 2}, {"X", 2}};
  EXPECT_EQ(norm, expected);
  EXPECT_TRUE(core::_norm_piece_rules(std::nullopt).empty());
}

TEST(PieceRules, ConfiguredRulesOrTheDefaults) {
  test::SimEnv env;
  // A configuration never saved by the settings page counts with the rules
  // the page shows: sleeves "X" make 2 pieces.
  EXPECT_EQ(core::get_piece_count("AB-X.pds"), 2);
  EXPECT_EQ(core::part_code_of("AB-X.pds"), "X");
  EXPECT_EQ(core::configured_piece_rules(core::load_config()), DEFAULT_RULES);
  core::save_settings_ui("t", "w", {}, PieceRuleRows{{"X", "3"}});
  EXPECT_EQ(core::get_piece_count("AB-X.pds"), 3);
  // A list the user emptied by hand is taken as it stands.
  core::update_config([](core::AppConfig& c) { c["piece_rules"] = core::AppConfig::array(); });
  EXPECT_EQ(core::get_piece_count("AB-X.pds"), 1);
  // A hand edit that wrote the count as a number still counts.
  core::update_config([](core::AppConfig& c) { c["piece_rules"] = core::AppConfig::array({core::AppConfig::array({"X", 4})}); });
  EXPECT_EQ(core::get_piece_count("AB-X.pds"), 4);
}

TEST(SheetSettings, DefaultsAndLayout) {
  test::SimEnv env;
  const auto ui = core::get_settings_ui();
  EXPECT_EQ(ui.title, "Wefton上机表");
  EXPECT_EQ(ui.wechat, std::string(core::DEFAULT_WECHAT));
  EXPECT_EQ(ui.version, core::app_version_label());
  EXPECT_EQ(ui.piece_rules, DEFAULT_RULES);
  ASSERT_EQ(ui.layout.size(), 5u);
  for (const auto& col : ui.layout) EXPECT_EQ(col.size(), 7u);
  // Column by column in table order.
  EXPECT_EQ(ui.layout[0][0], (core::StageEntry{"乌眼四平", "1"}));
  EXPECT_EQ(ui.layout[1][0], (core::StageEntry{"大身", "6"}));
  EXPECT_EQ(ui.layout[4][6], (core::StageEntry{"罗纹起头", "0"}));
  EXPECT_EQ(core::get_stage_defaults().size(), 35u);
}

TEST(SheetSettings, SaveKeepsOtherKeysAndNormalisesRows) {
  test::SimEnv env;
  core::update_config([](core::AppConfig& c) {
    c["cloud_sync"] = {{"freq", 5}};
    c["stages"] = {"大身"};
  });
  core::save_settings_ui("  我的表  ", "", {{"大身", "7"}, {"领子", ""}, {"", "9"}, {"自定义", "3"}, {"落布", std::nullopt}},
                         PieceRuleRows{{" x ", "2"}, {"", ""}, {"H"}, {"", " "}});
  const auto c = core::load_config();
  EXPECT_EQ(c["title"], "我的表");
  EXPECT_EQ(c["wechat"], std::string(core::DEFAULT_WECHAT));
  EXPECT_EQ(c["cloud_sync"]["freq"], 5);
  EXPECT_EQ(c["stages"], core::AppConfig({"大身"}));  // an existing list stays
  const auto& sv = c["stage_values"];
  EXPECT_EQ(sv.size(), 36u);  // all 35 stages plus the extra key
  EXPECT_EQ(sv["大身"], "7");
  EXPECT_EQ(sv["领子"], "");
  EXPECT_EQ(sv["落布"], "13");
  EXPECT_EQ(sv["自定义"], "3");
  core::AppConfig rows = core::AppConfig::array();
  for (const auto& [code, count] : std::vector<std::pair<const char*, const char*>>{
           {"x", "2"}, {"H", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}})
    rows.push_back(core::AppConfig::array({code, count}));
  EXPECT_EQ(c["piece_rules"], rows);

  // Without rules the stored ones stay; "stages" is added when missing.
  core::update_config([](core::AppConfig& cfg) { cfg.erase("stages"); });
  core::save_settings_ui("t", "w", {});
  const auto c2 = core::load_config();
  EXPECT_EQ(c2["piece_rules"], rows);
  EXPECT_EQ(c2["stages"].size(), 35u);
  EXPECT_EQ(core::get_settings_ui().layout[1][0].second, "6");
}

TEST(SheetSettings, EightRulesAreCutToSeven) {
  test::SimEnv env;
  PieceRuleRows many;
  for (int i = 0; i < 8; ++i) many.push_back({"C" + std::to_string(i), "1"});
  core::save_settings_ui("t", "w", {}, many);
  const auto rows = core::load_config()["piece_rules"];
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[6][0], "C6");
}

// A save that never reaches the disk says so, and the old file stays intact.
TEST(SettingsSave, FailedWriteIsReported) {
  test::SimEnv env;
  ASSERT_TRUE(core::save_settings_ui("旧标题", "w", {}, DEFAULT_RULES));
  core::detail::set_rename_hook([](const std::string&, const std::string&, std::string& err) {
    err = "disk full";
    return false;
  });
  EXPECT_FALSE(core::save_settings_ui("新标题", "w", {{"大身", "0"}}, DEFAULT_RULES));
  core::detail::set_rename_hook(nullptr);
  EXPECT_EQ(core::get_settings_ui().title, "旧标题");
  EXPECT_TRUE(core::save_settings_ui("新标题", "w", {{"大身", "0"}}, DEFAULT_RULES));
}
