#include "core/workbench/batch.h"

#include "core/cad/topmost_guard.h"
#include "core/compile/backup.h"
#include "core/config/app_config.h"
#include "core/patterns/folders.h"
#include "core/patterns/pds_reader.h"
#include "core/workbench/compile_journal.h"
#include "core/workbench/compile_undo.h"
#include "core/workbooks/machine_sheet.h"
#include "core/workbooks/workbook_io.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace {

// The yarn workbooks report through a plain status callback.
StatusFn status_of(const Progress& progress) {
  if (!progress.on_status) return {};
  return [&progress](const std::string& text) { progress.status(text); };
}

std::string count_of(int n, std::size_t total) { return std::to_string(n) + "/" + std::to_string(total); }

// Step 1: the backup before a compile that changes the patterns.
bool backup_step(const WorkbenchBatchOptions& o, WorkbenchBatchResult& r) {
  if (!o.compile || !o.compile->changes_requested() || o.folder.empty()) return true;
  o.progress.status("正在备份原文件到工具目录...");
  const std::string slot = compile_backup_dir(o.folder);
  std::string error;
  if (!make_workbench_backup(o.folder, slot, error)) {
    r.error = "备份失败: " + error;
    return false;
  }
  r.backup_slot = slot;
  if (o.on_backup) o.on_backup(o.folder, slot);
  return true;
}

// After the engine: what the run changed goes into the backup, so an undo
// touches only that.
void record_step(const WorkbenchBatchOptions& o, WorkbenchBatchResult& r) {
  if (r.backup_slot.empty()) return;
  std::string error;
  if (!record_compile_changes(o.folder, r.backup_slot, error)) {
    _slog("record_compile_changes: " + error);
    r.backup_record_error = error;
  }
}

// The files' machine information as it now stands, so rows whose save-back
// was not confirmed show what the file really holds.
std::vector<MachineInfo> reread_machine_info(const std::vector<std::string>& files) {
  std::vector<MachineInfo> out;
  for (const auto& f : files)
    out.push_back(get_pds_machine_info(platform::path_u8(platform::current().native_path(f))));
  return out;
}

// The journal a new run starts with.
CompileJournal new_journal(const WorkbenchBatchOptions& o, const WorkbenchBatchResult& r) {
  CompileJournal j;
  j.folder = o.folder;
  j.files = o.files;
  j.options = *o.compile;
  j.options.yarn_ratio_map.reset();
  j.machine_sheets = o.outputs.machine_sheets;
  j.yarn_workbooks = o.outputs.yarn_workbooks;
  j.restart_enabled = o.outputs.restart_enabled;
  j.restart_interval = o.outputs.restart_interval;
  j.exclude_nozzles = o.exclude_nozzles;
  j.backup_slot = r.backup_slot;
  j.done.resize(o.files.size());
  return j;
}

void save_journal(const CompileJournal& j) {
  std::string error;
  if (!write_compile_journal(j, error)) _slog("write_compile_journal: " + error);
}

// Step 2: the engine over the files still to do (all of them, unless the run
// goes on from a journal), with its typed report kept and the journal
// written after each file. Returns the run's yarn readings, those of the
// journal included.
std::optional<YarnRatioMap> compile_step(const WorkbenchBatchOptions& o, CompileJournal& j, bool journal,
                                         WorkbenchBatchResult& r) {
  r.compiled = true;
  r.targets = static_cast<int>(j.files.size());
  std::vector<int> todo;  // original index of each file the engine gets
  std::vector<std::string> files;
  for (std::size_t i = 0; i < j.files.size(); ++i)
    if (!j.done[i]) {
      todo.push_back(static_cast<int>(i));
      files.push_back(j.files[i]);
    }
  const std::optional<YarnRatioMap> earlier = j.options.yarn_ratio_map;
  CompileOptions options = j.options;
  const auto merged_map = [&]() -> std::optional<YarnRatioMap> {
    if (!options.yarn_ratio_map && !earlier) return std::nullopt;
    YarnRatioMap map = earlier.value_or(YarnRatioMap{});
    if (options.yarn_ratio_map)
      for (const auto& [k, v] : *options.yarn_ratio_map) map[k] = v;
    return map;
  };
  const FileStatusFn on_file = [&](int local, const std::string& text) {
    if (o.on_file_status) o.on_file_status(todo[static_cast<std::size_t>(local)], text);
  };
  const FileDoneFn on_done = [&](int local, const FileReport& rep) {
    const int index = todo[static_cast<std::size_t>(local)];
    j.done[static_cast<std::size_t>(index)] = rep;
    if (journal) {
      j.options.yarn_ratio_map = merged_map();
      save_journal(j);
    }
    if (o.on_file_done) o.on_file_done(index, rep);
  };
  CompileRunReport part;
  const int result = compile_pds_files(files, options, on_file, o.progress, o.protect_hwnd, &part, on_done);

  r.report.stop = part.stop;
  r.report.stop_text = part.stop_text;
  r.report.files.assign(j.files.size(), FileReport{});
  for (std::size_t i = 0; i < j.files.size(); ++i)
    if (j.done[i]) r.report.files[i] = *j.done[i];
  for (std::size_t k = 0; k < todo.size() && k < part.files.size(); ++k)
    r.report.files[static_cast<std::size_t>(todo[k])] = part.files[k];
  r.compile_result = result < 0 ? -1 : r.report.count(FileOutcome::compiled);
  r.engine_error = r.report.stop_text;
  if (r.report.save_unconfirmed() > 0) r.machine_info = reread_machine_info(j.files);
  return merged_map();
}

void sheets_step(const WorkbenchBatchOptions& o, const WorkbenchOutputChoices& choices,
                 const std::vector<std::string>& targets, WorkbenchBatchResult& r) {
  const AppConfig extra{{"compile_restart_enabled", choices.restart_enabled},
                        {"compile_restart_interval", choices.restart_enabled ? choices.restart_interval : 0}};
  SheetsOutcome out;
  for (const auto& folder : targets) {
    if (!r.compiled) o.progress.status("正在生成: " + folder_name_of(folder));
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
      o.progress.status("正在汇总纱线配比表（" + std::to_string(targets.size()) + " 个文件夹）...");
    const YarnRatioMap readings = r.compiled ? run_map.value_or(YarnRatioMap{}) : *o.yarn_map;
    const auto run_files = r.compiled ? std::optional(o.files) : std::nullopt;
    for (const auto& folder : targets)
      out.folders.emplace_back(folder, gen_yarn_ratio_xlsx_for_folder(folder, status_of(o.progress), std::nullopt, 300,
                                                                       readings, o.exclude_nozzles, !r.compiled,
                                                                       run_files));
    r.yarn = std::move(out);
    return;
  }
  TopmostGuard guard(o.protect_hwnd);  // stops with this step, also on a failure
  guard.start();
  for (const auto& folder : targets) {
    o.progress.status("正在生成纱线配比: " + folder_name_of(folder));
    out.folders.emplace_back(folder, gen_yarn_ratio_xlsx_for_folder(folder, status_of(o.progress), std::nullopt, 300,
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

namespace {

WorkbenchBatchResult run_batch(const WorkbenchBatchOptions& o) {
  WorkbenchBatchResult r;
  // However the run ends once its journal is written (workbooks included),
  // it is not one to resume.
  struct Clear {
    bool on = false;
    ~Clear() {
      if (on) clear_compile_journal();
    }
  } clear;
  try {
    WorkbenchOutputChoices choices = o.outputs;
    std::optional<YarnRatioMap> map;
    if (o.compile || o.resume) {
      CompileJournal j;
      if (o.resume) {
        // Going on: the backup was made before the first part of the run.
        j = *o.resume;
        r.backup_slot = j.backup_slot;
        if (!r.backup_slot.empty() && o.on_backup) o.on_backup(j.folder, r.backup_slot);
      } else {
        if (!backup_step(o, r)) return r;
        j = new_journal(o, r);
      }
      if (o.journal) save_journal(j);
      clear.on = o.journal;
      map = compile_step(o, j, o.journal, r);
      record_step(o, r);
      r.yarn_map = map;
      if (r.compile_result <= 0) return r;  // nothing compiled: no workbooks
      if (o.read_outputs_after_compile) choices = o.read_outputs_after_compile();
    }
    if (!o.compile && (choices.machine_sheets || choices.yarn_workbooks)) {
      // Before any CAD work: a workbook needs the configured title and contact.
      std::string why;
      if (!load_config_checked(why)) {
        r.error = why;
        return r;
      }
    }
    if (!choices.machine_sheets && !choices.yarn_workbooks) return r;
    const auto targets = get_target_folders(o.folder);
    if (choices.machine_sheets) {
      if (r.compiled)
        o.progress.status("自动编译完成: " + count_of(r.compile_result, o.files.size()) + "个文件，正在生成表格...");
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

}  // namespace

WorkbenchBatchResult run_workbench_batch(const WorkbenchBatchOptions& o) {
  if (!o.resume) return run_batch(o);
  // A resumed run is the journal's run: its folder, files, options and
  // workbook choices.
  WorkbenchBatchOptions again = o;
  const CompileJournal& j = *o.resume;
  again.folder = j.folder;
  again.files = j.files;
  again.compile = j.options;
  again.outputs.machine_sheets = j.machine_sheets;
  again.outputs.yarn_workbooks = j.yarn_workbooks;
  again.outputs.restart_enabled = j.restart_enabled;
  again.outputs.restart_interval = j.restart_interval;
  again.exclude_nozzles = j.exclude_nozzles;
  return run_batch(again);
}

}  // namespace tramelo::core
