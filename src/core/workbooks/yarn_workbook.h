// The yarn ratio workbook: per pattern file the coils each carrier knits,
// times the pieces the file makes, summed into the folder's shares.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sheets/settings.h"
#include "core/compile/yarn_ratio.h"
#include "core/compile/yarn_ratio_types.h"

namespace tramelo::core {

inline constexpr std::string_view YARN_SHEET_NAME = "纱线配比";
inline constexpr std::string_view YARN_FILE_SUFFIX = "纱线配比表.xlsx";
inline constexpr int YARN_MIN_NOZZLES = 8;
// No machine has more carriers than this: a reading that names a higher
// nozzle is a misreading, and would make the sheet thousands of columns wide.
inline constexpr int YARN_MAX_NOZZLE = 64;

struct YarnFileRow {
  std::string name;  // file name (its path in the folder where names clash)
  // The file's path relative to the folder, "/" between parts: what a later
  // run matches the row by, whatever is displayed. Kept in the workbook's
  // document properties; empty for rows of older workbooks.
  std::string path;
  int pieces = 1;
  bool ok = false;
  std::map<int, long long> weighted;  // nozzle -> coils x pieces
  long long total = 0;                // sum of the weighted coils
  std::string error;                  // why the reading failed
};

// The folder's figures, worked out from its rows.
struct YarnTotals {
  int nozzles = YARN_MIN_NOZZLES;       // largest nozzle met, at least 8
  std::vector<long long> sums;          // index k-1 for nozzle k, successful rows
  long long grand_total = 0;
  std::vector<int> excluded;            // exclusions within 1..nozzles, sorted
  long long excluded_coils = 0;
  long long effective_total = 0;
  int successful_files = 0;
  long long successful_pieces = 0;
};

// Adds one file's reading to its row: the last item of a nozzle wins; items
// without a nozzle number are skipped.
YarnFileRow yarn_row_of(const std::string& name, int pieces, const YarnRatio& ratio);
YarnTotals yarn_totals(const std::vector<YarnFileRow>& rows, const std::vector<int>& exclude);

struct YarnWorkbook {
  std::string title;
  std::string wechat;
  std::string folder_name;
  std::string generated_at;  // "YYYY-MM-DD HH:MM", local time
  std::vector<YarnFileRow> rows;
  std::vector<int> exclude;
};

// The workbook's bytes (one sheet "纱线配比").
std::string new_yarn_workbook(const YarnWorkbook& book);

struct YarnFolderInfo {
  int success = 0;
  int failed = 0;
  int kept = 0;  // rows kept from the existing workbook (counted in success)
  std::vector<std::pair<std::string, std::string>> errors;  // (file name, reason)
  long long total_coils = 0;
  std::string save_error;  // set when the workbook could not be saved
};

struct YarnFolderResult {
  bool ok = false;
  std::string path;  // the workbook, empty when none was written
  YarnFolderInfo info;
};

// One folder's workbook. Without `ratio_map` each file is read afresh
// through yarn_ratio_reader(). A file that cannot be read shows as a failed
// row; a folder without any readable file gets no workbook.
//
// `run_files`, with a map: the files the compile run was given. A file of the
// folder outside them keeps the row the folder's existing workbook holds for
// it (counted in `info.kept`), so compiling part of a folder never wipes the
// others' figures; only files of the run that have no reading fail.
YarnFolderResult gen_yarn_ratio_xlsx_for_folder(
    const std::string& folder, const StatusFn& on_status = nullptr,
    const std::optional<PieceRuleRows>& piece_rules = std::nullopt, int timeout = 300,
    const std::optional<YarnRatioMap>& ratio_map = std::nullopt,
    const std::vector<int>& exclude_nozzles = {}, bool never_compile = false,
    const std::optional<std::vector<std::string>>& run_files = std::nullopt);

// The name each file's row shows and is matched by in a later run: the file
// name, or, when another file of the folder has the same name, its path
// relative to the folder with "/" separators (款/A/后片.pds and
// 款/B/后片.pds are two different rows).
std::vector<std::string> yarn_row_names(const std::string& folder, const std::vector<std::string>& files);

// The file rows of a yarn ratio workbook written by new_yarn_workbook, by
// the file's relative path ("path:" + path) where the workbook keeps it, else
// by row name (yarn_row_names, older workbooks); empty when the file is
// missing or not such a workbook. A name that stands on two rows is left out.
std::map<std::string, YarnFileRow> read_yarn_workbook_rows(const std::string& path);

// The document property that keeps row {n}'s file path.
inline constexpr const char* YARN_ROW_PROPERTY = "tramelo_file_";

// A reading with a nozzle number above YARN_MAX_NOZZLE becomes an error.
YarnRatioOutcome checked_yarn_outcome(YarnRatioOutcome outcome);

}  // namespace tramelo::core
