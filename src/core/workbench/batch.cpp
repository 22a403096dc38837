#include "core/workbench/batch.h"

#include "core/cad/topmost_guard.h"
#include "core/compile/backup.h"
#include "core/config/app_config.h"
#include "core/patterns/folders.h"
#include "core/workbench/compile_undo.h"
#include "core/workbooks/machine_sheet.h"
#include "core/workbooks/workbook_io.h"

namespace tramelo::core {

namespace {

void report(const StatusFn& fn, const std::string& text) {
  if (fn) fn(text);
}

// The lines with which the engine says a run failed as a whole.
bool is_engine_failure(const std::string& line) {
  return line.rfind("错误", 0) == 0 || line.rfind("自动编译失败", 0) == 0 || line == "恒强软件启动超时";
}

std::string count_of(int n, std::size_t total) { return std::to_string(n) + "/" + std::to_string(total); }

// Step 1: the backup before a compile that changes the patterns.
bool backup_step(const WorkbenchBatchOptions& o, WorkbenchBatchResult& r) {
  if (!o.compile || !o.compile->changes_requested()) return true;
  report(o.on_status, "正在备份原文件到工具目录...");
  const std::string slot = compile_backup_dir(o.folder);
  std::string error;
  if (!make_workbench_backup(o.folder, slot, error)) {
    r.error = "备份失败: " + error;
    return false;
  }
  if (o.on_backup) o.on_backup(o.folder, slot);
  return true;
}

// Step 2: the engine, with its failure line remembered.
void compile_step(const WorkbenchBatchOptions& o, CompileOptions& options, WorkbenchBatchResult& r) {
  r.compiled = true;
  r.targets = static_cast<int>(o.files.size());
  const StatusFn status = [&](const std::string& line) {
    if (is_engine_failure(line)) r.engine_error = line;
    report(o.on_status, line);
  };
  r.compile_result = compile_pds_files(o.files, options, o.on_file_status, status, o.protect_hwnd);
}

void sheets_step(const WorkbenchBatchOptions& o, const WorkbenchOutputChoices& choices,
                 const std::vector<std::string>& targets, WorkbenchBatchResult& r) {
  const AppConfig extra{{"compile_restart_enabled", choices.restart_enabled},
                        {"compile_restart_interval", choices.restart_enabled ? choices.restart_interval : 0}};
  SheetsOutcome out;
  for (const auto& folder : targets) {
    if (!r.compiled) report(o.on_status, "正在生成: " + folder_name_of(folder));
    FolderSheetOutcome f;
    f.folder = folder;
    const auto [ok, path] = gen_xlsx_for_folder(folder, std::nullopt, extra, &f.error, &f.files_left_out);
    f.ok = ok;
    if (ok && path) f.path = *path;
    out.folders.push_back(std::move(f));
  }
  r.sheets = std::move(out);
}

// After a compile the readings come from the engine's map, and files outside
// the run keep their rows; with a map given, from that map; otherwise each
// file is simulated afresh (never compiling) with the tool's window kept on
// top. A workbook that cannot be saved ends its folder, not the run.
void yarn_step(const WorkbenchBatchOptions& o, const std::optional<YarnRatioMap>& run_map,
               const std::vector<std::string>& targets, WorkbenchBatchResult& r) {
  YarnBatchOutcome out;
  if (r.compiled || o.yarn_map) {
    if (r.compiled)
      report(o.on_status, "正在汇总纱线配比表（" + std::to_string(targets.size()) + " 个文件夹）...");
    const YarnRatioMap readings = r.compiled ? run_map.value_or(YarnRatioMap{}) : *o.yarn_map;
    const auto run_files = r.compiled ? std::optional(o.files) : std::nullopt;
    for (const auto& folder : targets)
      out.folders.emplace_back(folder, gen_yarn_ratio_xlsx_for_folder(folder, o.on_status, std::nullopt, 300,
                                                                       readings, o.exclude_nozzles, !r.compiled,
                                                                       run_files));
    r.yarn = std::move(out);
    return;
  }
  TopmostGuard guard(o.protect_hwnd);  // stops with this step, also on a failure
  guard.start();
  for (const auto& folder : targets) {
    report(o.on_status, "正在生成纱线配比: " + folder_name_of(folder));
    out.folders.emplace_back(folder, gen_yarn_ratio_xlsx_for_folder(folder, o.on_status, std::nullopt, 300,
                                                                     std::nullopt, o.exclude_nozzles, true));
  }
  guard.stop();
  r.yarn = std::move(out);
}

}  // namespace

int SheetsOutcome::ok() const {
  int n = 0;
  for (const auto& f : folders) n += f.ok ? 1 : 0;
  return n;
}

int SheetsOutcome::files_left_out() const {
  int n = 0;
  for (const auto& f : folders) n += f.files_left_out;
  return n;
}

std::string SheetsOutcome::first_error() const {
  for (const auto& f : folders)
    if (!f.ok && !f.error.empty()) return f.error;
  return {};
}

int YarnBatchOutcome::ok() const {
  int n = 0;
  for (const auto& [folder, r] : folders) n += r.ok ? 1 : 0;
  return n;
}

int YarnBatchOutcome::failed_files() const {
  int n = 0;
  for (const auto& [folder, r] : folders) n += r.info.failed;
  return n;
}

std::string YarnBatchOutcome::first_save_error() const {
  for (const auto& [folder, r] : folders)
    if (!r.info.save_error.empty()) return r.info.save_error;
  return {};
}

WorkbenchBatchResult run_workbench_batch(const WorkbenchBatchOptions& o) {
  WorkbenchBatchResult r;
  try {
    WorkbenchOutputChoices choices = o.outputs;
    std::optional<YarnRatioMap> map;
    if (o.compile) {
      if (!backup_step(o, r)) return r;
      CompileOptions options = *o.compile;
      compile_step(o, options, r);
      if (r.compile_result <= 0) return r;  // nothing compiled: no workbooks
      map = options.yarn_ratio_map;
      if (o.read_outputs_after_compile) choices = o.read_outputs_after_compile();
    }
    const auto targets = get_target_folders(o.folder);
    if (choices.machine_sheets) {
      if (r.compiled)
        report(o.on_status, "自动编译完成: " + count_of(r.compile_result, o.files.size()) + "个文件，正在生成表格...");
      sheets_step(o, choices, targets, r);
    }
    if (choices.yarn_workbooks) yarn_step(o, map, targets, r);
  } catch (const WorkbookError& e) {
    r.error = e.what();
  } catch (const std::exception& e) {
    _slog(std::string("run_workbench_batch: ") + e.what());
    r.error = e.what();
  }
  return r;
}

}  // namespace tramelo::core
