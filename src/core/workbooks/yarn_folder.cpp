// One folder's yarn ratio workbook: read each pattern's yarn table (from the
// compile run's map, or afresh through the CAD), weight it by the pieces the
// file makes and write the workbook.
#include <ctime>
#include <filesystem>
#include <set>

#include "core/config/app_config.h"
#include "core/patterns/folders.h"
#include "core/workbooks/machine_sheet.h"
#include "core/workbooks/workbook_io.h"
#include "core/workbooks/yarn_workbook.h"
#include "platform/c_runtime.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace {

namespace fs = std::filesystem;

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  auto p = fs::absolute(platform::u8path(path), ec);
  return platform::path_u8(ec ? platform::u8path(path) : p.lexically_normal());
}

// The map's entry for a file. The engine keys it by the absolute path it was
// handed; a path spelled differently (".." parts, separators) still finds it.
const YarnRatioOutcome* find_entry(const YarnRatioMap& map, const std::string& abs) {
  if (auto it = map.find(abs); it != map.end()) return &it->second;
  const auto want = platform::u8path(abs).lexically_normal();
  for (const auto& [key, outcome] : map)
    if (platform::u8path(absolute_path(key)).lexically_normal() == want) return &outcome;
  return nullptr;
}

std::string local_minutes() {
  double now = static_cast<double>(std::time(nullptr));
  if (platform::has_current()) now = platform::current().clock().wall_now();
  const auto t = static_cast<std::time_t>(now);
  const std::tm tm = platform::local_time(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

void report(const StatusFn& on_status, const std::string& text) {
  if (on_status) on_status(text);
}

// A row kept from the earlier workbook, weighted by the pieces the current
// rules give the file (the workbook holds coils x the pieces of its day).
YarnFileRow rescaled_row(YarnFileRow row, int pieces) {
  if (!row.ok || row.pieces == pieces || row.pieces <= 0) {
    row.pieces = pieces;
    return row;
  }
  row.total = 0;
  for (auto& [nozzle, coils] : row.weighted) {
    coils = coils / row.pieces * pieces;
    row.total += coils;
  }
  row.pieces = pieces;
  return row;
}

// What one folder's run needs besides its files.
struct FolderRun {
  std::string folder;
  std::string tag;  // "[{folder name}] "
  StatusFn on_status;
  std::optional<PieceRuleRows> rules;
  int timeout = 300;
  const std::optional<YarnRatioMap>& map;
  bool never_compile = false;
  std::set<std::string> run_files;  // absolute; empty: every file is in the run
  std::map<std::string, YarnFileRow> previous;  // the existing workbook's rows
};

YarnRatioOutcome read_one(const FolderRun& run, const std::string& abs) {
  YarnRatioOutcome outcome;
  if (run.map) {
    if (const auto* entry = find_entry(*run.map, abs))
      outcome = *entry;
    else
      outcome.error = "编译时未采集到该文件的配比数据";
  } else if (const auto& reader = yarn_ratio_reader()) {
    try {
      outcome = reader(abs, run.on_status, false, run.timeout, run.never_compile);
    } catch (const std::exception& e) {
      outcome = {std::nullopt, e.what()};
    }
  } else {
    outcome.error = YARN_READER_MISSING;
  }
  return checked_yarn_outcome(std::move(outcome));
}

// A file's path relative to the folder, "/" between parts.
std::string rel_path(const std::string& folder, const std::string& abs) {
  std::string rel = platform::path_u8(platform::u8path(abs).lexically_relative(platform::u8path(absolute_path(folder))));
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

// The row of one file: its reading, or the earlier workbook's row when the
// file was not part of the run.
YarnFileRow row_of(const FolderRun& run, const std::string& file, const std::string& name, int pieces,
                   YarnFolderInfo& info) {
  const std::string abs = absolute_path(file);
  const std::string rel = rel_path(run.folder, abs);
  if (!run.run_files.empty() && !run.run_files.count(abs)) {
    // By the file's path in the folder; a row of an older workbook, which
    // kept no paths, by its name.
    auto it = run.previous.find("path:" + rel);
    if (it == run.previous.end()) {
      it = run.previous.find(name);
      if (it != run.previous.end() && !it->second.path.empty()) it = run.previous.end();
    }
    if (it != run.previous.end()) {
      YarnFileRow kept = rescaled_row(it->second, pieces);
      kept.name = name;
      kept.path = rel;
      // A kept failure is shown again but is not a failure of this run.
      if (kept.ok) ++info.success;
      ++info.kept;
      return kept;
    }
  }
  const YarnRatioOutcome outcome = read_one(run, abs);
  if (outcome.ratio) {
    ++info.success;
    YarnFileRow row = yarn_row_of(name, pieces, *outcome.ratio);
    row.path = rel;
    return row;
  }
  YarnFileRow row;
  row.name = name;
  row.path = rel;
  row.pieces = pieces;
  row.error = outcome.error.empty() ? "未知错误" : outcome.error;
  info.errors.emplace_back(name, row.error);
  report(run.on_status, run.tag + name + " 提取失败：" + row.error);
  return row;
}

std::vector<YarnFileRow> read_rows(const FolderRun& run, const std::vector<std::string>& files,
                                   YarnFolderInfo& info) {
  std::vector<YarnFileRow> rows;
  const std::vector<std::string> names = yarn_row_names(run.folder, files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = names[i];
    const std::string file_name = platform::path_u8(platform::u8path(files[i]).filename());
    const int pieces = get_piece_count(file_name, run.rules ? *run.rules : PieceRuleRows{});
    report(run.on_status, run.tag + "纱线配比 " + std::to_string(i + 1) + "/" + std::to_string(files.size()) +
                              "：" + name + "（" + std::to_string(pieces) + "片）");
    rows.push_back(row_of(run, files[i], name, pieces, info));
  }
  info.failed = static_cast<int>(info.errors.size());
  return rows;
}

}  // namespace

std::vector<std::string> yarn_row_names(const std::string& folder, const std::vector<std::string>& files) {
  std::map<std::string, int> seen;
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(platform::path_u8(platform::u8path(f).filename()));
  for (const auto& n : names) ++seen[platform::ascii_lower(n)];
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (seen[platform::ascii_lower(names[i])] < 2) continue;
    const std::string rel = rel_path(folder, absolute_path(files[i]));
    if (!rel.empty() && rel.rfind("..", 0) != 0) names[i] = rel;
  }
  return names;
}

YarnRatioOutcome checked_yarn_outcome(YarnRatioOutcome outcome) {
  if (!outcome.ratio) return outcome;
  for (const auto& item : outcome.ratio->items)
    if (item.nozzle > YARN_MAX_NOZZLE)
      return {std::nullopt, "沙嘴号 " + std::to_string(item.nozzle) + " 超出范围（最多 " +
                                std::to_string(YARN_MAX_NOZZLE) + " 个沙嘴）"};
  return outcome;
}

YarnFolderResult gen_yarn_ratio_xlsx_for_folder(const std::string& folder, const StatusFn& on_status,
                                                const std::optional<PieceRuleRows>& piece_rules,
                                                int timeout, const std::optional<YarnRatioMap>& ratio_map,
                                                const std::vector<int>& exclude_nozzles,
                                                bool never_compile,
                                                const std::optional<std::vector<std::string>>& run_files) {
  YarnFolderResult result;
  const auto files = find_pds_files(folder);
  if (files.empty()) return result;

  std::string config_error;
  const auto loaded = load_config_checked(config_error);
  if (!loaded) {
    // Not a workbook with a title and contact the user did not choose.
    result.info.save_error = config_error;
    report(on_status, "纱线配比表未生成：" + config_error);
    return result;
  }
  const AppConfig& config = *loaded;
  YarnWorkbook book;
  book.title = configured_title(config);
  book.wechat = configured_wechat(config);
  book.folder_name = folder_name_of(folder);
  book.exclude = exclude_nozzles;
  const std::string file_name = book.folder_name + std::string(YARN_FILE_SUFFIX);
  const std::string path = platform::path_u8(platform::u8path(folder) / platform::u8path(file_name));

  FolderRun run{folder, "[" + book.folder_name + "] ", on_status,
                piece_rules ? piece_rules : configured_piece_rules(config), timeout, ratio_map,
                never_compile, {}, {}};
  if (ratio_map && run_files) {
    for (const auto& f : *run_files) run.run_files.insert(absolute_path(f));
    // An empty run keeps nothing apart: every file counts as outside it.
    if (run.run_files.empty()) run.run_files.insert(std::string());
    run.previous = read_yarn_workbook_rows(path);
  }
  book.rows = read_rows(run, files, result.info);
  if (result.info.success == 0) return result;

  book.generated_at = local_minutes();
  const long long grand = yarn_totals(book.rows, book.exclude).grand_total;
  std::string error;
  if (!save_workbook(path, new_yarn_workbook(book), error)) {
    result.info.save_error = error;
    report(on_status, run.tag + "纱线配比表保存失败：" + error);
    return result;
  }
  result.ok = true;
  result.path = path;
  result.info.total_coils = grand;
  report(on_status, run.tag + "纱线配比表已生成：" + file_name + "（合计 " + with_thousands(grand) + " 线圈）");
  return result;
}

}  // namespace tramelo::core
