#include "core/workbench/batch.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/cad/topmost_guard.h"
#include "core/compile/activity_log.h"
#include "core/compile/completion.h"
#include "core/compile/backup.h"
#include "core/config/app_config.h"
#include "core/patterns/folders.h"
#include "core/patterns/pds_reader.h"
#include "core/workbench/compile_journal.h"
#include "core/workbench/compile_undo.h"
#include "core/workbooks/machine_sheet.h"
#include "core/workbooks/workbook_io.h"
#include "platform/file_lock.h"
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

// Step 1: the backup before a compile that changes the patterns: the run's
// own files, so an unreadable pattern the run does not need is no reason to
// stop.
bool backup_step(const WorkbenchBatchOptions& o, WorkbenchBatchResult& r) {
  if (!o.compile || !o.compile->changes_requested() || o.folder.empty()) return true;
  o.progress.status("正在备份原文件到工具目录...");
  const std::string slot = compile_backup_dir(o.folder);
  std::string error;
  if (!make_workbench_backup(o.folder, o.files, slot, error)) {
    r.error = "备份失败: " + error;
    return false;
  }
  r.backup_slot = slot;
  if (o.on_backup) o.on_backup(o.folder, slot);
  return true;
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
  j.run_id = new_compile_run_id();
  j.activity_offset = activity_log_size();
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
  j.started.resize(o.files.size());
  j.recorded.resize(o.files.size());
  return j;
}

// Writes the journal at each moment of the run; a journal that cannot be
// written is said once, at once, and the run goes on.
struct JournalWriter {
  const WorkbenchBatchOptions& o;
  CompileJournal& j;
  WorkbenchBatchResult& r;
  bool on = false;

  void save() {
    if (!on) return;
    std::string error;
    if (write_compile_journal(j, error)) return;
    _slog("write_compile_journal: " + error);
    if (!r.journal_error.empty()) return;
    r.journal_error = error;
    o.progress.status("无法写入编译记录: " + error + "，编译中断后将无法继续");
  }
};

// The backup's record of what the run changed, kept file by file.
void note_backup(const std::string& folder, WorkbenchBatchResult& r, const Progress& progress, bool started,
                 const std::string& file) {
  if (r.backup_slot.empty()) return;
  std::string error;
  const bool ok = started ? note_file_started(folder, r.backup_slot, file, error)
                          : note_file_finished(folder, r.backup_slot, file, error);
  if (ok) return;
  _slog("compile backup record: " + error);
  if (!r.backup_record_error.empty()) return;
  r.backup_record_error = error;
  progress.status("撤回记录未保存: " + error);
}

std::string name_of(const std::string& path) {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// A run going on after a kill: each file the CAD was given without an
// outcome in the journal is judged by what it left. Its activity record of
// this run (or, missing that, fresh outputs, whose record is then written
// once) says it was compiled; what is still missing is done, and only a file
// without either is compiled again. Returns what the engine needs to know
// of the files still to do.
std::map<int, FileResume> settle_started(const WorkbenchBatchOptions& o, CompileJournal& j, JournalWriter& jw,
                                         WorkbenchBatchResult& r) {
  std::map<int, FileResume> out;
  std::map<int, ActivityRecord> records;
  bool read = false;
  const YarnRatioMap readings = j.options.yarn_ratio_map.value_or(YarnRatioMap{});
  for (std::size_t i = 0; i < j.files.size(); ++i) {
    if (j.done[i] || !j.started[i] || j.run_id.empty()) continue;
    const int index = static_cast<int>(i);
    const std::string& file = j.files[i];
    if (!read) {
      for (auto& rec : read_run_activity(j.run_id, j.activity_offset)) records[rec.run_index] = std::move(rec);
      read = true;
    }
    std::string status;
    if (const auto it = records.find(index); it != records.end()) {
      status = it->second.status;
    } else if (has_fresh_output(file, *j.started[i])) {
      // The CAD finished the compile; the kill came before its record.
      double last = *j.started[i];
      for (const auto& [name, secs] : output_stamps(file)) last = std::max(last, secs);
      const std::string error = record_compile_found_after_cut(file, j.options, last - *j.started[i], j.run_id, index);
      if (!error.empty()) o.progress.status("无法写入编译记录: " + error + " (" + name_of(file) + ")");
      status = "success";
    } else {
      continue;  // its work is missing: compiled again
    }
    j.recorded[i] = true;
    FileReport done;
    if (status == "error") {
      done.outcome = FileOutcome::error_box;
      done.detail = "编译错误: " + name_of(file);
    } else if (status == "timeout") {
      done.outcome = FileOutcome::timeout;
      done.detail = "编译超时: " + name_of(file);
    } else {
      const bool need_save = j.options.changes_requested() && !machine_changes_persisted(file, j.options);
      const bool need_yarn = j.options.gen_yarn_ratio && !readings.count(yarn_map_key(file));
      if (need_save) {
        // Its machine settings never reached the file: compiled again, which
        // is how the CAD takes them, but recorded only once.
        out[index] = FileResume{false, false, true};
        continue;
      }
      if (need_yarn) {
        out[index] = FileResume{true, true, true};
        continue;
      }
      done.outcome = FileOutcome::compiled;
      if (j.options.changes_requested()) done.save_back = SaveBack::confirmed;
    }
    _slog("compile resume: " + name_of(file) + " was finished before the cut (" + status + ")");
    if (o.on_file_status) o.on_file_status(index, done.outcome == FileOutcome::compiled ? "已编译" : status == "error" ? "编译错误" : "编译超时");
    j.done[i] = done;
    note_backup(j.folder, r, o.progress, false, file);
  }
  jw.save();
  return out;
}

// Step 2: the engine over the files still to do (all of them, unless the run
// goes on from a journal), with its typed report kept and the journal
// written at each moment of each file. Returns the run's yarn readings, those
// of the journal included.
std::optional<YarnRatioMap> compile_step(const WorkbenchBatchOptions& o, CompileJournal& j, JournalWriter& jw,
                                         WorkbenchBatchResult& r) {
  r.compiled = true;
  r.targets = static_cast<int>(j.files.size());
  const std::map<int, FileResume> resumes = settle_started(o, j, jw, r);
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
  const auto at = [&](int local) { return static_cast<std::size_t>(todo[static_cast<std::size_t>(local)]); };
  const FileStatusFn on_file = [&](int local, const std::string& text) {
    if (o.on_file_status) o.on_file_status(todo[static_cast<std::size_t>(local)], text);
  };
  CompileRunHooks hooks;
  hooks.run_id = j.run_id;
  hooks.resume = [&](int local) {
    const auto it = resumes.find(todo[static_cast<std::size_t>(local)]);
    return it == resumes.end() ? FileResume{} : it->second;
  };
  hooks.on_step = [&](int local, FileStep step, const FileReport& rep) {
    const std::size_t i = at(local);
    switch (step) {
      case FileStep::started:
        // The first touch is what the undo gives back; a file started
        // before a kill keeps the time and backup of that first touch.
        if (!j.started[i]) {
          note_backup(j.folder, r, o.progress, true, j.files[i]);
          j.started[i] = platform::current().clock().wall_now();
        }
        break;
      case FileStep::outcome:
        if (rep.record_error.empty()) j.recorded[i] = true;
        break;
      case FileStep::yarn_read:
        j.options.yarn_ratio_map = merged_map();
        break;
      case FileStep::saved_back:
        return;  // its result is journalled with the file's end
    }
    jw.save();
  };
  hooks.on_done = [&](int local, const FileReport& rep) {
    const std::size_t i = at(local);
    j.done[i] = rep;
    j.options.yarn_ratio_map = merged_map();
    // The backup's record first: a kill between the two leaves the file
    // started, and going on notes it again.
    note_backup(j.folder, r, o.progress, false, j.files[i]);
    jw.save();
    detail::run_point("journal", static_cast<int>(i));
    if (o.on_file_done) o.on_file_done(static_cast<int>(i), rep);
  };
  CompileRunReport part;
  int result = 0;
  if (!todo.empty()) result = compile_pds_files(files, options, on_file, o.progress, o.protect_hwnd, &part, hooks);

  r.report.stop = part.stop;
  r.report.stop_text = part.stop_text;
  r.report.files.assign(j.files.size(), FileReport{});
  for (std::size_t i = 0; i < j.files.size(); ++i)
    if (j.done[i]) r.report.files[i] = *j.done[i];
  for (std::size_t k = 0; k < todo.size() && k < part.files.size(); ++k)
    if (!j.done[static_cast<std::size_t>(todo[k])]) r.report.files[static_cast<std::size_t>(todo[k])] = part.files[k];
  r.compile_result = result < 0 ? -1 : r.report.count(FileOutcome::compiled);
  r.engine_error = r.report.stop_text;
  // Rows show what each file now holds: the run changed their machine values.
  if (j.options.changes_requested()) r.machine_info = reread_machine_info(j.files);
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
  // A run that reaches its end (workbooks included, failed or not) clears
  // its journal; one the engine stopped keeps it for the files it never
  // tried, and a kill leaves it for the next start.
  bool clear = false;
  CompileJournal j;
  JournalWriter jw{o, j, r, o.journal};
  try {
    WorkbenchOutputChoices choices = o.outputs;
    std::optional<YarnRatioMap> map;
    if (o.compile || o.resume) {
      if (o.resume) {
        // Going on: the backup was made before the first part of the run.
        j = *o.resume;
        r.backup_slot = j.backup_slot;
        if (!r.backup_slot.empty() && o.on_backup) o.on_backup(j.folder, r.backup_slot);
      } else {
        if (!backup_step(o, r)) return r;
        j = new_journal(o, r);
      }
      jw.save();
      clear = o.journal;
      map = compile_step(o, j, jw, r);
      r.yarn_map = map;
      if (r.report.stopped() && r.report.stop != RunStop::cad_not_found) {
        // What it never tried stays for `compile --resume` and the page's offer.
        clear = false;
        r.resumable = o.journal && r.journal_error.empty();
        return r;
      }
      if (r.compile_result <= 0) {
        if (clear) clear_compile_journal();
        return r;  // nothing compiled: no workbooks
      }
      if (o.read_outputs_after_compile) choices = o.read_outputs_after_compile();
      if (choices.machine_sheets || choices.yarn_workbooks) {
        // Every file had its turn: the workbooks are what is left, and a kill
        // while they are written leaves them to be finished.
        j.machine_sheets = choices.machine_sheets;
        j.yarn_workbooks = choices.yarn_workbooks;
        j.workbooks_pending = true;
        jw.save();
      }
    }
    if (!o.compile && !o.resume && (choices.machine_sheets || choices.yarn_workbooks)) {
      // Before any CAD work: a workbook needs the configured title and contact.
      std::string why;
      if (!load_config_checked(why)) {
        r.error = why;
        return r;
      }
    }
    if (choices.machine_sheets || choices.yarn_workbooks) {
      const auto targets = get_target_folders(o.folder);
      if (choices.machine_sheets) {
        if (r.compiled)
          o.progress.status("自动编译完成: " + count_of(r.compile_result, o.files.size()) + "个文件，正在生成表格...");
        sheets_step(o, choices, targets, r);
        detail::run_point("workbooks", 0);
      }
      if (choices.yarn_workbooks) yarn_step(o, map, targets, r);
    }
  } catch (const WorkbookError& e) {
    r.error = e.what();
  } catch (const std::exception& e) {
    _slog(std::string("run_workbench_batch: ") + e.what());
    r.error = e.what();
  }
  if (clear) clear_compile_journal();
  return r;
}

std::string compile_lock_path() {
  return platform::path_u8(platform::u8path(get_internal_dir()) / "compile.lock");
}

}  // namespace

int record_errors(const CompileRunReport& report) {
  int n = 0;
  for (const auto& f : report.files) n += f.record_error.empty() ? 0 : 1;
  return n;
}

WorkbenchBatchResult run_workbench_batch(const WorkbenchBatchOptions& o) {
  // One run at a time drives the CAD from one application folder: a second
  // would close the CAD the first is driving and share its journal. The
  // lock goes before anything is changed, and with the process.
  const bool drives_cad = o.compile || o.resume || (o.outputs.yarn_workbooks && !o.yarn_map);
  platform::FileLock lock;
  if (drives_cad) {
    std::error_code ec;
    std::filesystem::create_directories(platform::u8path(get_internal_dir()), ec);
    std::string why;
    bool held = false;
    lock = platform::FileLock::acquire(compile_lock_path(), 0, why, &held);
    if (!lock) {
      WorkbenchBatchResult r;
      r.busy = held;
      r.error = held ? COMPILE_BUSY : "无法开始编译: " + why;
      _slog("compile refused: " + why);
      return r;
    }
  }
  if (!o.resume) return run_batch(o);
  // The journal as it is now, under the lock: another run may have gone on
  // with it, or finished it, since the caller read it.
  std::string error;
  const auto now = read_compile_journal(&error);
  if (!now || now->run_id != o.resume->run_id || now->done_count() != o.resume->done_count() ||
      now->workbooks_pending != o.resume->workbooks_pending) {
    WorkbenchBatchResult r;
    r.error = !error.empty() ? error : !now ? "没有未完成的编译" : "编译记录已被另一次编译更新，请重新打开";
    return r;
  }
  // A resumed run is the journal's run: its folder, files, options and
  // workbook choices.
  WorkbenchBatchOptions again = o;
  const CompileJournal& j = *now;
  again.resume = *now;
  again.folder = j.folder;
  again.files = j.files;
  again.compile = j.options;
  again.outputs.machine_sheets = j.machine_sheets;
  again.outputs.yarn_workbooks = j.yarn_workbooks;
  again.outputs.restart_enabled = j.restart_enabled;
  again.outputs.restart_interval = j.restart_interval;
  again.exclude_nozzles = j.exclude_nozzles;
  again.journal = true;
  return run_batch(again);
}

}  // namespace tramelo::core
