// The machine sheet: the one-page workbook that goes with a folder of
// patterns to the knitting floor.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/app_config.h"
#include "core/patterns/pds_reader.h"
#include "core/sheets/settings.h"
#include "core/workbooks/workbook_io.h"

namespace tramelo::core {

inline constexpr std::string_view SHEET_TEMPLATE_NAME = "恒强上机表.xlsx";
inline constexpr std::string_view SHEET_FILE_SUFFIX = "恒强上机表.xlsx";

inline constexpr int SHEET_STAGE_FIRST_ROW = 7;
// The stage block ends above the file table's header (row 30): a stage
// written lower would overwrite the header or a file's row.
inline constexpr int SHEET_STAGE_LAST_ROW = 29;
inline constexpr int SHEET_CARRIER_LAST_ROW = 18;
inline constexpr int SHEET_DATA_START_ROW = 31;  // the template's file table
inline constexpr int SHEET_DATA_ROWS = 18;       // rows 31 to 48
// Where the sheet says what did not fit: the notes block beside the stages.
inline constexpr int SHEET_NOTE_ROW = 7;
inline constexpr int SHEET_NOTE_COL = 4;  // E
// The sheet built from nothing has its header in row 38 and the files right
// under it, above the disclaimer in row 51.
inline constexpr int SHEET_NEW_HEADER_ROW = 38;
inline constexpr int SHEET_NEW_DATA_START_ROW = 39;
inline constexpr int SHEET_NEW_DATA_ROWS = 12;  // rows 39 to 50
inline constexpr int SHEET_NEW_NOTE_ROW = 51;
inline constexpr int SHEET_NEW_TOTAL_TIME_ROW = 55;

// Header text and record key of the ten file columns, A to J.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> SHEET_COLUMNS{{
    {"文件名", "文件名"},
    {"片数", ""},
    {"纱嘴(左)", "纱嘴(左)"},
    {"纱嘴(右)", "纱嘴(右)"},
    {"机头总行数", "机头总行数"},
    {"花样总行数", "花样总行数"},
    {"花样宽度", "花样宽度"},
    {"编织效率", "编织效率"},
    {"编织时间(中速)", "编织时间(中速)"},
    {"编译时间", "编译时间"},
}};

inline constexpr std::string_view SHEET_DISCLAIMER = "大货前检查质量，本工作室不承担任何经济损失。";

// Everything a machine sheet shows, worked out from the records and settings.
struct MachineSheet {
  std::string title;
  std::string wechat;
  std::optional<std::string> folder_name;
  std::string machine_text;
  std::vector<StageEntry> stages;                 // shown stages, rows 7 to 29
  int stages_left_out = 0;                        // shown stages that did not fit
  std::vector<std::string> carriers;              // carriers, rows 7 to 18
  std::vector<std::array<CellValue, 10>> rows;    // every file; the sheet takes what fits
};

// The files a sheet leaves out for want of rows: the template has
// SHEET_DATA_ROWS, the sheet built from nothing SHEET_NEW_DATA_ROWS.
int files_left_out(const MachineSheet& sheet, bool with_template);

MachineSheet build_machine_sheet(const std::vector<PdsRecord>& records,
                                 const std::optional<std::string>& folder_name,
                                 const AppConfig& config);

// The machine text of cell B4, from the first record.
std::string machine_text_of(const PdsRecord& record);
// A knitting time "h:m:s" as a fraction of a day, when it is a valid time of day.
std::optional<double> time_of_day(std::string_view text);

// The workbook's bytes: the template filled, or a sheet built from nothing.
std::string fill_machine_template(const MachineSheet& sheet, const std::string& template_bytes);
std::string new_machine_workbook(const MachineSheet& sheet);

// The installed template: "_internal" of the application folder first, then
// the application folder. Returns the first place when neither exists.
std::string get_template_path();

// Writes one sheet. False on an empty record list or a failed save (then
// `error` says why). Throws WorkbookError for a template that cannot be read
// or a title that cannot name a sheet: those end the whole run.
// `left_out`, when given, gets the number of files the sheet had no row for.
bool export_to_xlsx(const std::vector<PdsRecord>& records, const std::string& output_path,
                    const std::string& template_path,
                    const std::optional<std::string>& folder_name, const AppConfig& config,
                    std::string* error = nullptr, int* left_out = nullptr);

// One target folder's sheet: reads its records, completes and stores the
// sheet settings (with `extra_config` laid over them) and writes
// "{folder name}恒强上机表.xlsx" into the folder. Returns (success, path);
// no path when the folder has no readable pattern file. Throws WorkbookError
// as export_to_xlsx does.
std::pair<bool, std::optional<std::string>> gen_xlsx_for_folder(
    const std::string& folder, const std::optional<std::string>& folder_name_override = std::nullopt,
    const AppConfig& extra_config = AppConfig::object(), std::string* error = nullptr,
    int* left_out = nullptr);

// The folder's own name: the last component of its absolute path, so "."
// and "dir/" name the folder itself.
std::string folder_name_of(const std::string& folder);

}  // namespace tramelo::core
