/*
 * Reads and saves the settings, and finds the part code and piece count that a pattern's file name
 * stands for. Readers take values from the configuration and fall back to default tables; saving
 * writes the values back and then reads the file again to check them. For a count, the rule rows
 * are first normalised to upper-case codes ordered longest first. The file name is then
 * upper-cased, freed of its extension and style number, and split at hyphens, and the first
 * segment that yields a code decides. Text is handled as code points, so lengths and positions
 * count characters instead of UTF-8 bytes.
 */
#include "core/sheets/settings.h"

#include <algorithm>
#include <array>
#include <climits>

#include "core/config/build_info.h"
#include "platform/text.h"
#include "platform/utf32.h"

namespace tramelo::core {

namespace {

// ---- UTF-8 as code points ----

std::u32string decode(std::string_view s) { return platform::utf8_to_u32(s); }
std::string encode(std::u32string_view s) { return platform::u32_to_utf8(s); }

// Upper case for the scripts that pattern names are written in: ASCII,
// Latin-1, Greek, Cyrillic and the full-width Latin letters of Chinese input
// methods. Everything else (Chinese above all) has no case.
char32_t to_upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c < 0x80) return c;
  // These ranges lie 0x20 above their capitals, for example 0xE9 to 0xC9. 0xF7 is the division
  // sign and would turn into the multiplication sign; 0x3C2 would land on an unassigned code point
  // and is handled below.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F) || (c >= 0xFF41 && c <= 0xFF5A))
    return c - 0x20;
  // The capital of this letter lies outside Latin-1, so no fixed offset reaches it.
  if (c == 0xFF) return 0x178;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  // This Cyrillic row lies 0x50 above its capitals: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Maps one code point to one code point, so the length of a name or code stays the same.
std::u32string upper(std::u32string s) {
  for (auto& c : s) c = to_upper(c);
  return s;
}

// The first code point of each run of ten decimal digits (general category Nd).
constexpr std::array<char32_t, 68> DIGIT_ZEROS{
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0,
};

bool is_digit(char32_t c) { return unicode_decimal_digit(c); }

bool all_digits(std::u32string_view s) {
  // The empty text is refused here, because all_of alone would accept it.
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

const std::array<std::u32string_view, 9> SIZE_WORDS{U"S",   U"M",   U"L",    U"XS",   U"XL",
                                                    U"XXS", U"XXL", U"XXXL", U"XXXXL"};
// Used as a set of letters, not as a sequence: "XXXXXL" passes as a run although it is not among
// the size words.
constexpr std::u32string_view SIZE_LETTER_RUN = U"SMLX";

bool is_size_word(std::u32string_view s) {
  return std::find(SIZE_WORDS.begin(), SIZE_WORDS.end(), s) != SIZE_WORDS.end();
}

// digits, optionally followed by 码 ("size")
bool is_digits_with_optional_ma(std::u32string_view s, bool allow_empty_digits) {
  // One trailing 码 is dropped, so "38码" passes as digits. "码" alone leaves nothing, and the
  // caller's flag decides.
  if (!s.empty() && s.back() == U'码') s.remove_suffix(1);
  if (s.empty()) return allow_empty_digits;
  return all_digits(s);
}

// digits X digits, a dimension such as 30X40
bool is_dimension(std::u32string_view s) {
  // The split is at the first X, and both sides must be digits: "30X40" passes, "30X" and
  // "30X40X50" do not.
  const auto x = s.find(U'X');
  return x != std::u32string_view::npos && all_digits(s.substr(0, x)) &&
         all_digits(s.substr(x + 1));
}

bool is_size_letter_run(std::u32string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) {
    return SIZE_LETTER_RUN.find(c) != std::u32string_view::npos;
  });
}

// Normalises separators: full-width hyphen, underscore, em dash and space
// become "-", runs collapse, ends are stripped.
std::u32string normalise_separators(const std::u32string& s) {
  std::u32string out;
  for (char32_t c : s) {
    if (c == 0xFF0D || c == U'_' || c == 0x2014 || c == U' ') c = U'-';
    // Together with the trimming below, "_A  B_" becomes "A-B".
    if (c == U'-' && !out.empty() && out.back() == U'-') continue;
    out.push_back(c);
  }
  const auto b = out.find_first_not_of(U'-');
  if (b == std::u32string::npos) return {};
  const auto e = out.find_last_not_of(U'-');
  return out.substr(b, e - b + 1);
}

// The leading style number: letters A-Z then at least one digit.
std::size_t style_number_length(std::u32string_view s) {
  // The letters may be missing but the digits may not: "AB123X" gives 5, "123" gives 3 and "AB-1"
  // gives 0, so nothing is cut from the last.
  std::size_t i = 0;
  while (i < s.size() && s[i] >= U'A' && s[i] <= U'Z') ++i;
  const std::size_t digits_from = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  return i > digits_from ? i : 0;
}

// Tries the strictest reading first and loosens step by step. The codes must come longest first,
// since within each step the first hit wins and "A" would otherwise hide "AB".
std::optional<std::u32string> match_segment(std::u32string_view seg, bool delimited,
                                            const std::vector<std::u32string>& codes) {
  // A segment behind a hyphen that equals a code is taken before the size test, so a code that
  // looks like a size, such as "S", can still match there. Directly behind the style number the
  // same "S" counts as a size.
  if (delimited) {
    for (const auto& code : codes)
      if (seg == code) return code;
  }
  if (is_size_word(seg) || is_digits_with_optional_ma(seg, false) || is_dimension(seg))
    return std::nullopt;  // a size: the next segment decides
  // Code first, then nothing or a size: with code "B", the segments "B", "B38码" and "BXL" match.
  for (const auto& code : codes) {
    if (seg.substr(0, code.size()) != code) continue;
    const auto after = seg.substr(code.size());
    if (is_digits_with_optional_ma(after, true) || is_size_letter_run(after)) return code;
  }
  // Size word first, then the code: "XLB" matches code "B". The length test keeps the part before
  // the code from being empty.
  for (const auto& code : codes) {
    if (seg.size() > code.size() && seg.substr(seg.size() - code.size()) == code &&
        is_size_word(seg.substr(0, seg.size() - code.size())))
      return code;
  }
  // Last resort, the code anywhere in the segment. A hit with digits on both sides is passed over
  // and the search goes on one place further; in "30X40A" code "X" is refused, while code "A" has
  // no digit behind it and matches.
  for (const auto& code : codes) {
    for (auto pos = seg.find(code); pos != std::u32string_view::npos;
         pos = seg.find(code, pos + 1)) {
      const auto end = pos + code.size();
      const bool digit_before = pos > 0 && is_digit(seg[pos - 1]);
      const bool digit_after = end < seg.size() && is_digit(seg[end]);
      if (!(digit_before && digit_after)) return code;  // not a dimension's X
    }
  }
  return std::nullopt;
}

// Values other than text and numbers, such as null, true or a list, give empty text, which callers
// treat like a blank entry.
std::string json_text(const AppConfig& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number()) return v.dump();
  return {};
}

// A whole number as text: optional sign, decimal digits, spaces around it.
std::optional<long long> parse_whole_number(std::string_view text) {
  std::u32string s = decode(platform::trim(text));
  bool negative = false;
  if (!s.empty() && (s[0] == U'+' || s[0] == U'-')) {
    negative = s[0] == U'-';
    s.erase(0, 1);
  }
  if (!all_digits(s)) return std::nullopt;
  long long v = 0;
  for (char32_t c : s) {
    int d = 0;
    unicode_decimal_digit(c, &d);
    // Tested before multiplying, since signed overflow is undefined. The limit applies to the
    // value without its sign, so the smallest long long, whose magnitude is one above LLONG_MAX,
    // is refused too.
    if (v > (LLONG_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return negative ? -v : v;
}

}  // namespace

bool unicode_decimal_digit(char32_t c, int* value) {
  // The table must stay in ascending order. For 0x35 the first larger entry is 0x660; one step
  // back gives 0x30 and the digit 5. For 0x3A the distance is 10, so it is no digit.
  auto it = std::upper_bound(DIGIT_ZEROS.begin(), DIGIT_ZEROS.end(), c);
  if (it == DIGIT_ZEROS.begin()) return false;
  const char32_t zero = *--it;
  if (c - zero >= 10) return false;
  if (value) *value = static_cast<int>(c - zero);
  return true;
}

bool all_decimal_digits(std::string_view utf8, std::string* ascii) {
  const auto s = decode(utf8);
  // On failure the output string is left as it was; it is cleared and filled only after the whole
  // text has passed.
  if (!all_digits(s)) return false;
  if (ascii) {
    ascii->clear();
    for (char32_t c : s) {
      int d = 0;
      unicode_decimal_digit(c, &d);
      ascii->push_back(static_cast<char>('0' + d));
    }
  }
  return true;
}

// ---- defaults ----

std::vector<std::string> default_stages() {
  std::vector<std::string> out;
  for (const auto& [name, value] : DEFAULT_STAGE_TABLE) out.emplace_back(name);
  return out;
}

StageValues get_stage_defaults() {
  StageValues out;
  for (const auto& [name, value] : DEFAULT_STAGE_TABLE) out.emplace_back(name, value);
  return out;
}

PieceRuleRows get_piece_defaults() {
  PieceRuleRows out;
  for (const auto& [code, count] : DEFAULT_PIECE_RULE_TABLE)
    out.push_back({std::string(code), std::string(count)});
  return out;
}

// ---- reading the configuration ----

std::string configured_title(const AppConfig& config) {
  auto it = config.find("title");
  std::string t = it != config.end() ? json_text(*it) : "";
  // Trimming only serves the test for blank; a title with text in it is returned with its spaces.
  return platform::trim(t).empty() ? std::string(DEFAULT_TITLE) : t;
}

std::string configured_wechat(const AppConfig& config) {
  auto it = config.find("wechat");
  std::string w = it != config.end() ? json_text(*it) : "";
  return platform::trim(w).empty() ? std::string(DEFAULT_WECHAT) : w;
}

std::vector<std::string> configured_stages(const AppConfig& config) {
  auto it = config.find("stages");
  if (it == config.end() || !it->is_array()) return default_stages();
  std::vector<std::string> out;
  // Entries that are not text are dropped. A stored list that is empty stays empty and does not
  // bring the defaults back.
  for (const auto& s : *it)
    if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

StageValues configured_stage_values(const AppConfig& config) {
  auto it = config.find("stage_values");
  if (it == config.end() || !it->is_object()) return get_stage_defaults();
  StageValues out;
  for (const auto& [name, value] : it->items())
    if (value.is_string() || value.is_number()) out.emplace_back(name, json_text(value));
  return out;
}

std::optional<PieceRuleRows> configured_piece_rules(const AppConfig& config) {
  auto it = config.find("piece_rules");
  // Without stored rules, counting uses the rows the settings page shows.
  if (it == config.end() || !it->is_array()) return get_piece_defaults();
  PieceRuleRows rows;
  for (const auto& row : *it) {
    PieceRuleRow cells;
    if (row.is_array())
      for (const auto& cell : row) cells.push_back(json_text(cell));
    // A row that is not a list is kept as an empty row, so the positions of the rows after it do
    // not shift.
    rows.push_back(std::move(cells));
  }
  return rows;
}

SettingsUi get_settings_ui() {
  const AppConfig config = load_config();
  SettingsUi ui;
  ui.title = configured_title(config);
  ui.wechat = configured_wechat(config);
  ui.version = app_version_label();

  const auto sv = config.find("stage_values");
  // An empty object counts as not configured. Otherwise the stored values are looked up name by
  // name, and a name without a usable value keeps its default.
  const bool use_configured = sv != config.end() && sv->is_object() && !sv->empty();
  ui.layout.resize(STAGE_LAYOUT_COLUMNS);
  for (std::size_t i = 0; i < DEFAULT_STAGE_TABLE.size(); ++i) {
    const auto& [name, def] = DEFAULT_STAGE_TABLE[i];
    std::string value(def);
    if (use_configured) {
      auto v = sv->find(std::string(name));
      if (v != sv->end() && (v->is_string() || v->is_number())) value = json_text(*v);
    }
    // Columns are filled from top to bottom, each with STAGE_LAYOUT_ROWS entries. The table must
    // not hold more than columns times rows, or the index leaves the layout.
    ui.layout[i / STAGE_LAYOUT_ROWS].emplace_back(std::string(name), std::move(value));
  }

  auto rules = configured_piece_rules(config);
  ui.piece_rules = rules && !rules->empty() ? *rules : get_piece_defaults();
  return ui;
}

// Returns the zero-based index of the first bad row. Wholly blank rows are allowed, as the
// settings page pads with them; a row with a code but no count is bad, because empty text is no
// number.
std::optional<std::size_t> bad_piece_rule(const PieceRuleRows& rules) {
  for (std::size_t r = 0; r < rules.size(); ++r) {
    const std::string code = rules[r].size() > 0 ? platform::trim(rules[r][0]) : "";
    const std::string count = rules[r].size() > 1 ? platform::trim(rules[r][1]) : "";
    if (code.empty() && count.empty()) continue;
    const auto n = parse_whole_number(count);
    if (!n || *n < 1 || *n > INT_MAX) return r;
  }
  return std::nullopt;
}

std::string bad_piece_rule_text(const PieceRuleRows& rules, std::size_t row) {
  const std::string count =
      row < rules.size() && rules[row].size() > 1 ? platform::trim(rules[row][1]) : "";
  // Row numbers shown to the user start at 1, so index 0 reads as row 1. A missing or blank count
  // is shown as 空.
  return "片数必须是正整数（第 " + std::to_string(row + 1) + " 行：" + (count.empty() ? "空" : count) + "）";
}

bool save_settings_ui(const std::string& title, const std::string& wechat,
                      const StageValueInput& stage_values,
                      const std::optional<PieceRuleRows>& piece_rules, std::string* error) {
  AppConfig written;
  const ConfigResult saved = update_config([&](AppConfig& config) {
    const std::string t = platform::trim(title);
    const std::string w = platform::trim(wechat);
    config["title"] = t.empty() ? std::string(DEFAULT_TITLE) : t;
    config["wechat"] = w.empty() ? std::string(DEFAULT_WECHAT) : w;

    // The values are built anew from the defaults and then overlaid. A name the caller leaves out
    // or passes without a value therefore goes back to its default, not to what was stored before.
    AppConfig values = AppConfig::object();
    for (const auto& [name, value] : DEFAULT_STAGE_TABLE)
      values[std::string(name)] = std::string(value);
    for (const auto& [name, value] : stage_values)
      if (!name.empty() && value) values[name] = *value;
    config["stage_values"] = std::move(values);

    // An existing stage list is left untouched; this writes one only where the key is missing.
    if (!config.contains("stages")) {
      config["stages"] = default_stages();
    }

    // Without rules from the caller the stored ones stay as they are. Given rules are packed
    // without blank rows, cut at PIECE_RULE_ROWS and padded with blank pairs to exactly that
    // number.
    if (piece_rules) {
      AppConfig rows = AppConfig::array();
      for (const auto& row : *piece_rules) {
        const std::string code = row.size() > 0 ? platform::trim(row[0]) : "";
        const std::string count = row.size() > 1 ? platform::trim(row[1]) : "";
        if (code.empty() && count.empty()) continue;
        if (rows.size() < PIECE_RULE_ROWS) rows.push_back({code, count});
      }
      while (rows.size() < PIECE_RULE_ROWS) rows.push_back({"", ""});
      config["piece_rules"] = std::move(rows);
    }
    // This copy is what the check after the update compares with the file.
    written = config;
  });
  // The configuration's save reports nothing back, so read the file again:
  // the settings count as saved only when what is on disk is what was meant.
  const AppConfig stored = load_config();
  for (const char* key : {"title", "wechat", "stage_values", "stages", "piece_rules"}) {
    const bool want = written.contains(key);
    // Presence is compared first, so the values are looked at only when both sides hold the key. A
    // key missing on both sides is no difference.
    if (want != stored.contains(key) || (want && written[key] != stored[key])) {
      _slog(std::string("save_settings_ui: config.json does not hold the saved ") + key);
      // When the update itself reported success but the file differs, there is no error text to
      // pass on, so a general one is used.
      if (error) *error = saved ? "无法写入配置文件" : saved.error;
      return false;
    }
  }
  return true;
}

// ---- rules and part codes ----

std::vector<PieceRule> _norm_piece_rules(const std::optional<PieceRuleRows>& rules) {
  std::vector<PieceRule> out;
  if (!rules) return out;
  for (const auto& row : *rules) {
    if (row.size() < 2) continue;
    const std::string code = encode(upper(decode(platform::trim(row[0]))));
    const auto count = parse_whole_number(row[1]);
    // Rows that cannot serve as a rule are skipped silently here. The upper bound keeps the cast
    // to int below from losing digits.
    if (code.empty() || !count || *count < 1 || *count > INT_MAX) continue;
    out.emplace_back(code, static_cast<int>(*count));
  }
  // Length is counted in code points: one Chinese character takes three bytes in UTF-8 and would
  // otherwise rank ahead of "AB". The stable sort keeps rows with codes of equal length in their
  // stored order.
  std::stable_sort(out.begin(), out.end(), [](const PieceRule& a, const PieceRule& b) {
    return decode(a.first).size() > decode(b.first).size();
  });
  return out;
}

namespace {

std::vector<std::string> configured_codes() {
  std::vector<std::string> codes;
  for (const auto& [code, count] : _norm_piece_rules(configured_piece_rules(load_config())))
    codes.push_back(code);
  return codes;
}

// Only the file name is upper-cased here, so the codes must already be in upper case to match.
// Returns empty text when no segment yields a code.
std::string find_part_code(std::string_view filename, const std::vector<std::string>& codes_in) {
  std::u32string name = decode(filename);
  if (name.size() >= 4) {
    const auto ext = upper(name.substr(name.size() - 4));
    if (ext == U".PDS") name.resize(name.size() - 4);
  }
  name = normalise_separators(upper(std::move(name)));
  if (name.empty()) return {};
  const std::u32string rest = name.substr(style_number_length(name));

  std::vector<std::u32string> codes;
  for (const auto& c : codes_in) {
    auto u = decode(c);
    if (!u.empty() && std::find(codes.begin(), codes.end(), u) == codes.end())
      codes.push_back(std::move(u));
  }
  // Sorted again because a caller of part_code_of may pass codes in any order.
  std::stable_sort(codes.begin(), codes.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });

  std::size_t start = 0;
  // With "K123-M-A" and code "A", the rest is "-M-A". Piece 0 is empty and skipped but still
  // counted, "M" is a size and passes the decision on, and "A" matches as a delimited piece. For
  // "K123A", piece 0 is "A", which no hyphen precedes.
  for (std::size_t piece = 0;; ++piece) {
    const auto dash = rest.find(U'-', start);
    const auto seg = std::u32string_view(rest).substr(
        start, dash == std::u32string::npos ? std::u32string::npos : dash - start);
    if (!seg.empty()) {
      if (auto code = match_segment(seg, piece > 0, codes)) return encode(*code);
    }
    if (dash == std::u32string::npos) break;
    start = dash + 1;
  }
  return {};
}

}  // namespace

std::string part_code_of(std::string_view filename,
                         const std::optional<std::vector<std::string>>& codes) {
  // Absent codes mean the configured ones, read afresh on each such call; a list that is given but
  // empty finds nothing.
  return find_part_code(filename, codes ? *codes : configured_codes());
}

int get_piece_count(std::string_view filename, const std::optional<PieceRuleRows>& rules) {
  if (filename.empty()) return 1;
  const auto norm = _norm_piece_rules(rules ? rules : configured_piece_rules(load_config()));
  if (norm.empty()) return 1;
  std::vector<std::string> codes;
  for (const auto& [code, count] : norm) codes.push_back(code);
  const std::string code = find_part_code(filename, codes);
  if (code.empty()) return 1;
  // The first equal code wins. Rows "A" with 2 and "a" with 3 both normalise to "A", and the
  // stable sort leaves the 2 in front.
  for (const auto& [c, count] : norm)
    if (c == code) return count;
  return 1;
}

}  // namespace tramelo::core
