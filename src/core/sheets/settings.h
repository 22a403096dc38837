// Machine-sheet settings (title, contact, stage values, piece rules) and the
// recogniser that finds a garment part code in a pattern file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/app_config.h"
#include "core/config/stage_table.h"

namespace tramelo::core {

// One stage as the settings page and the sheet see it: name and segment number.
using StageEntry = std::pair<std::string, std::string>;
// Stage name to segment number, in stage table order.
using StageValues = std::vector<StageEntry>;

// A piece rule as typed: [part code, piece count]; a row may lack cells.
using PieceRuleRow = std::vector<std::string>;
using PieceRuleRows = std::vector<PieceRuleRow>;
// A usable rule: upper-case code and a count of at least 1.
using PieceRule = std::pair<std::string, int>;

std::vector<std::string> default_stages();
StageValues get_stage_defaults();
PieceRuleRows get_piece_defaults();

// The 5 columns of 7 entries of the settings page.
using StageLayout = std::vector<std::vector<StageEntry>>;

struct SettingsUi {
  std::string title;
  std::string wechat;
  StageLayout layout;  // values from the configuration, defaults where missing
  std::string version;
  PieceRuleRows piece_rules;
};

SettingsUi get_settings_ui();

// A stage value given by the settings page; nullopt means "not given" and
// leaves the default in place.
using StageValueInput = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The first rule row (0-based) whose count is not usable: a count that is
// not a whole number of at least 1, or a part code without a count. Such a
// rule would be dropped without a word when pieces are counted, so the
// settings page refuses it before saving. Blank rows pass.
std::optional<std::size_t> bad_piece_rule(const PieceRuleRows& rules);
// "片数必须是正整数（第 3 行：abc）" for that row.
std::string bad_piece_rule_text(const PieceRuleRows& rules, std::size_t row);

// Stores the settings page's fields through one locked load-modify-save.
// Absent `piece_rules` leaves the stored rules as they are; rows are stored
// as typed (see bad_piece_rule for what the page refuses first). False when
// the file does not hold the new settings afterwards (a failed write);
// `error`, when given, says why.
bool save_settings_ui(const std::string& title, const std::string& wechat,
                      const StageValueInput& stage_values,
                      const std::optional<PieceRuleRows>& piece_rules = std::nullopt,
                      std::string* error = nullptr);

// The configured "piece_rules" as text rows (numbers in a hand-edited file
// become their text); the default rows (those the settings page shows) when
// the key is missing or not a list. A stored list, even an empty one, is
// taken as it stands.
std::optional<PieceRuleRows> configured_piece_rules(const AppConfig& config);

// Usable rules, longest code first (equal lengths keep table order).
std::vector<PieceRule> _norm_piece_rules(const std::optional<PieceRuleRows>& rules);

// The part code in a file name, or "". Absent `codes` means the codes of the
// configured rules.
std::string part_code_of(std::string_view filename,
                         const std::optional<std::vector<std::string>>& codes = std::nullopt);

// Pieces a file makes, at least 1. Absent `rules` means the configured ones.
int get_piece_count(std::string_view filename,
                     const std::optional<PieceRuleRows>& rules = std::nullopt);

// Sheet texts from a configuration: the title and contact, defaults where
// missing or empty.
std::string configured_title(const AppConfig& config);
std::string configured_wechat(const AppConfig& config);
// The configured stage order and values, the defaults when a key is missing;
// values that a hand edit left as numbers become their text.
std::vector<std::string> configured_stages(const AppConfig& config);
StageValues configured_stage_values(const AppConfig& config);

// ---- text helpers the recogniser and the sheets share ----

// True for a decimal digit in the Unicode sense (general category Nd), so
// full-width digits count; `value` receives its digit value.
bool unicode_decimal_digit(char32_t c, int* value = nullptr);
// A non-empty text made only of decimal digits; `ascii` receives the number
// written with ASCII digits.
bool all_decimal_digits(std::string_view utf8, std::string* ascii = nullptr);

}  // namespace tramelo::core
