/*
 * Turns parsed pattern records and the configuration into a machine sheet workbook.
 * gen_xlsx_for_folder reads the folder and settles the configuration, then export_to_xlsx has
 * build_machine_sheet gather everything into one MachineSheet and picks between filling a template
 * and building a new workbook. Both forms take their cells from sheet_cells and differ there only
 * in the first data row and the number of data rows. Cell rows count from 1 and columns from 0
 * throughout. Problems with the title or an unopenable template are thrown as WorkbookError, while
 * missing records and failed saves come back as false with an error text.
 */
#include "core/workbooks/machine_sheet.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <xlsxwriter.h>

#include "core/config/fs_util.h"
#include "core/patterns/folders.h"
#include "core/workbooks/template_fill.h"
#include "platform/text.h"

namespace tramelo::core {

namespace {

std::optional<std::string> field(const PdsRecord& r, std::string_view key) { return r.get(key); }

// A key that is present but empty counts as missing, so machine_text_of never adds a bare "针" or
// "寸".
bool has_value(const std::optional<std::string>& v) { return v && !v->empty(); }

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// "1;2, 3" -> {"1", "2", "3"}: ";" counts as ",", pieces are trimmed, empty
// ones dropped.
std::vector<std::string> split_list(std::string text) {
  std::replace(text.begin(), text.end(), ';', ',');
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound includes the end so that text after the last comma is handled like the other pieces;
  // with a trailing comma that piece is empty and dropped. The next start is then size + 1, which
  // ends the loop.
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = platform::trim(std::string_view(text).substr(start, comma - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = comma + 1;
  }
  return out;
}

std::string strip_pds(std::string name) {
  // The suffix matches in any letter case, so "A1.PDS" becomes "A1"; a name without it is returned
  // whole.
  if (name.size() >= 4 && platform::ascii_lower(name.substr(name.size() - 4)) == ".pds")
    name.resize(name.size() - 4);
  return name;
}

// Numeric sort key of a carrier name; names that are not all digits count 0.
std::pair<std::size_t, std::string> carrier_key(const std::string& name) {
  std::string ascii;
  if (!all_decimal_digits(name, &ascii)) return {1, "0"};
  // Without leading zeros, comparing length first and digits second gives numeric order with no
  // integer that could overflow: "9" is {1, "9"} and sorts before "10", which is {2, "10"}. "010"
  // gets the same key as "10".
  const auto nz = ascii.find_first_not_of('0');
  ascii = nz == std::string::npos ? "0" : ascii.substr(nz);
  return {ascii.size(), ascii};
}

// What did not fit, for the notes block.
std::string overflow_note(const MachineSheet& s, int data_rows) {
  std::string note;
  if (s.stages_left_out > 0)
    note += "另有 " + std::to_string(s.stages_left_out) + " 个工艺段未列出（工艺段区只有 " +
            std::to_string(SHEET_STAGE_LAST_ROW - SHEET_STAGE_FIRST_ROW + 1) + " 行）";
  // Negative when the table has rows to spare, hence the test for more than zero below.
  const int files = static_cast<int>(s.rows.size()) - data_rows;
  if (files > 0)
    note += (note.empty() ? "" : "\n") + std::string("另有 ") + std::to_string(files) +
            " 个文件未列入文件表（文件表只有 " + std::to_string(data_rows) + " 行）";
  return note;
}

std::vector<std::pair<CellRef, CellValue>> sheet_cells(const MachineSheet& s, int data_start_row,
                                                       int data_rows) {
  std::vector<std::pair<CellRef, CellValue>> cells;
  cells.push_back({{1, 0}, CellValue::of_text(s.title)});
  cells.push_back({{2, 8}, CellValue::of_text("微信")});
  cells.push_back({{2, 9}, CellValue::of_text(s.wechat)});
  // Without a folder name no cell is produced at all, rather than an empty one.
  if (s.folder_name) cells.push_back({{3, 1}, CellValue::of_text(*s.folder_name)});
  cells.push_back({{4, 1}, CellValue::of_text(s.machine_text)});
  for (std::size_t i = 0; i < s.stages.size(); ++i) {
    // No bound check is needed here: build_machine_sheet has already kept the stages within
    // SHEET_STAGE_LAST_ROW and the carriers within SHEET_CARRIER_LAST_ROW.
    const int row = SHEET_STAGE_FIRST_ROW + static_cast<int>(i);
    cells.push_back({{row, 0}, CellValue::of_text(s.stages[i].first)});
    // One segment number serves all three settings, so it is repeated under 度目, 速度 and 罗拉.
    for (int col = 1; col <= 3; ++col)
      cells.push_back({{row, col}, CellValue::of_text(s.stages[i].second)});
  }
  for (std::size_t i = 0; i < s.carriers.size(); ++i) {
    const int row = SHEET_STAGE_FIRST_ROW + static_cast<int>(i);
    cells.push_back({{row, 8}, CellValue::of_text(s.carriers[i])});
    // Compared as exact text: a carrier written "01" gets no label, although carrier_key sorts it
    // as 1.
    if (s.carriers[i] == "1" || s.carriers[i] == "8")
      cells.push_back({{row, 9}, CellValue::of_text("机头纱")});
  }
  // Rows past the table are dropped here; overflow_note counts them from the same data_rows, so
  // the two must be given the same value.
  for (std::size_t k = 0; k < s.rows.size() && k < static_cast<std::size_t>(data_rows); ++k)
    for (int col = 0; col < 10; ++col) {
      const auto& v = s.rows[k][static_cast<std::size_t>(col)];
      if (v.kind != CellValue::Kind::Empty)
        cells.push_back({{data_start_row + static_cast<int>(k), col}, v});
    }
  if (const std::string note = overflow_note(s, data_rows); !note.empty())
    cells.push_back({{SHEET_NOTE_ROW, SHEET_NOTE_COL}, CellValue::of_text(note)});
  return cells;
}

}  // namespace

// Converts hours, minutes and seconds to the fraction of a day that spreadsheets use for times:
// "01:30:00" is 5400 / 86400 = 0.0625. Anything other than three numeric parts gives none, and the
// caller then keeps the text.
std::optional<double> time_of_day(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto colon = text.find(':', start);
    parts.emplace_back(text.substr(start, colon == std::string_view::npos ? text.npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  long long v[3];
  for (int i = 0; i < 3; ++i) {
    std::string ascii;
    if (!all_decimal_digits(parts[static_cast<std::size_t>(i)], &ascii)) return std::nullopt;
    // Leading zeros go before the length check, so "005" is accepted as 5, and stoll never sees
    // more than two digits.
    const auto nz = ascii.find_first_not_of('0');
    ascii = nz == std::string::npos ? "0" : ascii.substr(nz);
    if (ascii.size() > 2) return std::nullopt;
    v[i] = std::stoll(ascii);
  }
  // Only a clock time passes; "24:00:00" gives none.
  if (v[0] > 23 || v[1] > 59 || v[2] > 59) return std::nullopt;
  return static_cast<double>(v[0] * 3600 + v[1] * 60 + v[2]) / 86400.0;
}

std::string machine_text_of(const PdsRecord& r) {
  std::vector<std::string> parts;
  const auto gauge = field(r, "针/寸");
  const auto width = field(r, "宽度(英寸)");
  // A description gets gauge and width appended whenever they have values. The machine type used
  // in its place may already name them, so each is added only when its unit character is absent
  // from the type: a type containing "针" gets no second gauge.
  if (const auto desc = field(r, "标准机型描述"); has_value(desc)) {
    parts.push_back(*desc);
    if (has_value(gauge)) parts.push_back(*gauge + "针");
    if (has_value(width)) parts.push_back(*width + "寸");
  } else {
    const std::string type = field(r, "机器类型").value_or("");
    parts.push_back(type);
    if (has_value(gauge) && !contains(type, "针")) parts.push_back(*gauge + "针");
    if (has_value(width) && !contains(type, "寸")) parts.push_back(*width + "寸");
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "-" : "") + parts[i];
  return out;
}

MachineSheet build_machine_sheet(const std::vector<PdsRecord>& records,
                                 const std::optional<std::string>& folder_name,
                                 const AppConfig& config) {
  MachineSheet s;
  s.title = configured_title(config);
  s.wechat = configured_wechat(config);
  s.folder_name = folder_name;
  // The machine text comes from the first record alone, so the order of the records decides it
  // when a folder mixes machines.
  if (!records.empty()) s.machine_text = machine_text_of(records.front());

  // Stages: the first stage in the configured order that carries a segment
  // number the patterns use.
  std::set<std::string> used;
  // Segment numbers are pooled over every record and all three settings; a stage is listed if its
  // number turns up in any of them.
  for (const auto& r : records)
    for (const char* key : {"度目", "速度", "罗拉"})
      if (auto v = field(r, key))
        for (auto& n : split_list(*v)) used.insert(std::move(n));
  const auto values = configured_stage_values(config);
  std::set<std::string> shown;
  for (const auto& name : configured_stages(config)) {
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& e) { return e.first == name; });
    if (it == values.end()) continue;
    const std::string& v = it->second;
    // Each number is shown once, under the first stage that has it. With A=3, B=3, C=5 and
    // patterns using 3 and 5, A and C are listed and B is skipped.
    if (v.empty() || v == "0" || !used.count(v) || shown.count(v)) continue;
    // Marked before the room check, so a number that finds no row is counted once in
    // stages_left_out, even if later stages share it.
    shown.insert(v);
    if (SHEET_STAGE_FIRST_ROW + static_cast<int>(s.stages.size()) > SHEET_STAGE_LAST_ROW)
      ++s.stages_left_out;
    else
      s.stages.emplace_back(name, v);
  }

  // Carriers in numeric order; a stable sort keeps names of equal value in
  // the order they were met.
  std::vector<std::string> carriers;
  for (const auto& r : records)
    for (const char* key : {"纱嘴(左)", "纱嘴(右)"})
      if (auto v = field(r, key))
        for (auto& c : split_list(*v))
          if (std::find(carriers.begin(), carriers.end(), c) == carriers.end())
            carriers.push_back(std::move(c));
  std::stable_sort(carriers.begin(), carriers.end(),
                   [](const auto& a, const auto& b) { return carrier_key(a) < carrier_key(b); });
  const auto carrier_rows = static_cast<std::size_t>(SHEET_CARRIER_LAST_ROW - SHEET_STAGE_FIRST_ROW + 1);
  // The cut must follow the sort, so that the carriers with the highest numbers are the ones to
  // go.
  if (carriers.size() > carrier_rows) carriers.resize(carrier_rows);
  s.carriers = std::move(carriers);

  const auto rules = configured_piece_rules(config);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const auto& r = records[k];
    std::array<CellValue, 10> row;
    const std::string name = field(r, "文件名").value_or("");
    row[0] = CellValue::of_text(strip_pds(name));
    // The piece count is looked up with the file name as recorded, extension included, not with
    // the stripped name in column 0.
    row[1] = CellValue::of_number(get_piece_count(name, rules ? rules : PieceRuleRows{}));
    for (std::size_t col = 2; col < 10; ++col) {
      const auto v = field(r, SHEET_COLUMNS[col].second);
      if (!v) continue;
      // Column 8 holds a time; a value that time_of_day rejects is kept as text instead of being
      // lost.
      const auto t = col == 8 ? time_of_day(*v) : std::nullopt;
      row[col] = t ? CellValue::of_time(*t) : CellValue::of_text(*v);
    }
    // Every record gets a row even when the table is too short, because files_left_out and
    // overflow_note work out the excess from the full list.
    s.rows.push_back(std::move(row));
  }
  return s;
}

int files_left_out(const MachineSheet& sheet, bool with_template) {
  const int rows = with_template ? SHEET_DATA_ROWS : SHEET_NEW_DATA_ROWS;
  return std::max(0, static_cast<int>(sheet.rows.size()) - rows);
}

std::string fill_machine_template(const MachineSheet& sheet, const std::string& template_bytes) {
  TemplateEdit edit;
  // sheet_cells produces nothing for unused rows and so cannot blank what a template holds there;
  // these two blocks are named for clearing separately.
  edit.clear = {{{7, 0}, {18, 9}}, {{31, 0}, {48, 9}}};
  edit.cells = sheet_cells(sheet, SHEET_DATA_START_ROW, SHEET_DATA_ROWS);
  return fill_template_workbook(template_bytes, edit);
}

namespace {

// Characters no spreadsheet program accepts in a sheet name.
bool valid_sheet_name(const std::string& name) {
  // The name must not be empty, since front and back are undefined on an empty string;
  // new_machine_workbook tests for that first.
  return name.find_first_of("\\/?*:[]") == std::string::npos && name.front() != '\'' &&
         name.back() != '\'';
}

// Sheet names hold at most 31 characters; a longer title names the sheet by
// its first 31 (the cell A1 keeps it whole).
std::string sheet_name_of(const std::string& title) {
  std::u16string u = platform::to_u16(title);
  if (u.size() > 31) {
    u.resize(31);
    // The limit counts UTF-16 units, so the cut can split a surrogate pair. A leading half left at
    // the end is dropped, giving 30 units instead of an invalid character.
    if (u.back() >= 0xD800 && u.back() <= 0xDBFF) u.pop_back();
  }
  return platform::to_u8(u);
}

}  // namespace

std::string new_machine_workbook(const MachineSheet& sheet) {
  const std::string title = xlsx_safe_text(sheet.title);
  const std::string name = sheet_name_of(title);
  if (name.empty() || !valid_sheet_name(name))
    throw WorkbookError("标题不能用作工作表名称（不能含 \\ / ? * : [ ] 或以 ' 开头结尾）: " +
                        sheet.title);
  NewWorkbook wb;
  lxw_worksheet* ws = workbook_add_worksheet(wb.get(), name.c_str());
  if (!ws) throw WorkbookError("标题不能用作工作表名称: " + sheet.title);
  lxw_format* time_fmt = workbook_add_format(wb.get());
  // Times are stored as plain day fractions; without this format 0.0625 would show as a number
  // instead of 1:30:00.
  format_set_num_format(time_fmt, "h:mm:ss");

  // The library counts rows from 0, so the shift by one happens here; columns already count from
  // 0.
  auto text = [&](int row, int col, std::string_view t) {
    worksheet_write_string(ws, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(col),
                           xlsx_safe_text(t).c_str(), nullptr);
  };
  worksheet_merge_range(ws, 0, 0, 0, 9, title.c_str(), nullptr);
  text(3, 0, "款号");
  text(4, 0, "机器类型");
  // These columns must match the ones sheet_cells writes: 1 to 3 for stage values, 8 and 9 for
  // carriers.
  const std::pair<int, const char*> heads[] = {{1, "度目"}, {2, "速度"}, {3, "罗拉"}, {8, "纱嘴"}, {9, "纱线颜色"}};
  for (const auto& [col, t] : heads) text(6, col, t);
  for (std::size_t col = 0; col < SHEET_COLUMNS.size(); ++col)
    text(SHEET_NEW_HEADER_ROW, static_cast<int>(col), SHEET_COLUMNS[col].first);
  text(SHEET_NEW_NOTE_ROW, 0, SHEET_DISCLAIMER);
  text(SHEET_NEW_TOTAL_TIME_ROW, 0, "总时间");

  for (const auto& [ref, v] : sheet_cells(sheet, SHEET_NEW_DATA_START_ROW, SHEET_NEW_DATA_ROWS)) {
    if (ref.row == 1 && ref.col == 0) continue;  // the merged title
    const auto r = static_cast<lxw_row_t>(ref.row - 1);
    const auto c = static_cast<lxw_col_t>(ref.col);
    switch (v.kind) {
      case CellValue::Kind::Empty:
        break;
      case CellValue::Kind::Text:
        text(ref.row, ref.col, v.text);
        break;
      case CellValue::Kind::Number:
        worksheet_write_number(ws, r, c, v.number, nullptr);
        break;
      case CellValue::Kind::Time:
        worksheet_write_number(ws, r, c, v.number, time_fmt);
        break;
    }
  }
  return wb.finish();
}

std::string get_template_path() {
  const auto app = platform::u8path(get_app_dir());
  const auto name = platform::u8path(SHEET_TEMPLATE_NAME);
  const auto internal = app / "_internal" / name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(internal, ec)) return platform::path_u8(internal);
  if (std::filesystem::is_regular_file(app / name, ec)) return platform::path_u8(app / name);
  // With no template in either place the "_internal" path is still returned; export_to_xlsx finds
  // nothing there and builds a new workbook.
  return platform::path_u8(internal);
}

bool export_to_xlsx(const std::vector<PdsRecord>& records, const std::string& output_path,
                    const std::string& template_path,
                    const std::optional<std::string>& folder_name, const AppConfig& config,
                    std::string* error, int* left_out) {
  if (records.empty()) {
    if (error) *error = "没有可读取的 PDS 文件";
    return false;
  }
  const MachineSheet sheet = build_machine_sheet(records, folder_name, config);
  std::string bytes;
  std::error_code ec;
  if (!template_path.empty() && std::filesystem::exists(platform::u8path(template_path), ec)) {
    std::string tpl;
    // A template that exists but cannot be read stops the export; only a missing one leads to the
    // built-in layout.
    if (!read_file(template_path, tpl)) throw WorkbookError("模板无法打开: " + template_path);
    bytes = fill_machine_template(sheet, tpl);
    if (left_out) *left_out = files_left_out(sheet, true);
  } else {
    bytes = new_machine_workbook(sheet);
    if (left_out) *left_out = files_left_out(sheet, false);
  }
  // The workbook is complete in memory before the output path is touched, so an error thrown while
  // building it leaves an earlier sheet alone. left_out is already set by now, even if the save
  // fails.
  std::string why;
  if (save_workbook(output_path, bytes, why)) return true;
  if (error) *error = why;
  return false;
}

std::string folder_name_of(const std::string& folder) {
  std::error_code ec;
  auto p = std::filesystem::absolute(platform::u8path(folder), ec);
  if (ec) p = platform::u8path(folder);
  p = p.lexically_normal();
  // A trailing separator leaves the last part empty, so "/work/a/" steps up to "/work/a" and
  // yields "a". A root has no name and yields an empty string.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return platform::path_u8(p.filename());
}

// The path is returned once an export was attempted, even if saving failed; none means it stopped
// earlier. WorkbookError from the export passes through to the caller.
std::pair<bool, std::optional<std::string>> gen_xlsx_for_folder(
    const std::string& folder, const std::optional<std::string>& folder_name_override,
    const AppConfig& extra_config, std::string* error, int* left_out) {
  const auto records = parse_folder(folder);
  if (records.empty()) {
    if (error) *error = "未找到可读取的 PDS 文件";
    return {false, std::nullopt};
  }
  const std::string name = folder_name_override ? *folder_name_override : folder_name_of(folder);
  const std::string output =
      platform::path_u8(platform::u8path(folder) / platform::u8path(name + std::string(SHEET_FILE_SUFFIX)));

  // A sheet written with the default title and contact would look right and
  // be wrong: a configuration that cannot be read stops it.
  std::string why;
  if (!load_config_checked(why)) {
    if (error) *error = why;
    return {false, std::nullopt};
  }
  AppConfig config;
  const ConfigResult stored = update_config([&](AppConfig& c) {
    // Defaults fill only keys that are absent, so a title the user left empty stays empty.
    if (!c.contains("title")) c["title"] = std::string(DEFAULT_TITLE);
    if (!c.contains("wechat")) c["wechat"] = std::string(DEFAULT_WECHAT);
    if (!c.contains("stages")) c["stages"] = default_stages();
    if (!c.contains("stage_values")) {
      AppConfig values = AppConfig::object();
      for (const auto& [stage, value] : get_stage_defaults()) values[stage] = value;
      c["stage_values"] = std::move(values);
    }
    // Applied after the defaults, so the caller's values win over both stored and default ones.
    if (extra_config.is_object())
      for (const auto& [k, v] : extra_config.items()) c[k] = v;
    // Copied out so the export uses exactly the merged settings.
    config = c;
  });
  // A failed update is fatal only if the callback never filled config; once the merged settings
  // are in hand the sheet is still written.
  if (!stored && !config.is_object()) {
    if (error) *error = "配置文件无法读取（" + stored.error + "）";
    return {false, std::nullopt};
  }
  const bool ok = export_to_xlsx(records, output, get_template_path(), name, config, error, left_out);
  return {ok, output};
}

}  // namespace tramelo::core
