// The workbench's batch runs in one call: the backup of a folder whose
// patterns a compile will change, the compile engine, the machine sheets and
// the yarn ratio workbooks of the folder's target folders. The page and the
// command line gather an options record, call run_workbench_batch on a
// worker thread and format the typed result it returns.
//
//   WorkbenchBatchOptions o;
//   o.folder = loaded_folder;
//   o.compile = compile_options;        // absent: no compile
//   o.files = checked_files;
//   o.machine_sheets = true;
//   o.progress.on_status = [&](const std::string& s) { ... };
//   const WorkbenchBatchResult r = run_workbench_batch(o);
//   if (!r.error.empty()) ...           // the run ended early
//
// Nothing here throws: a failure that ends the run is `error`, one that ends
// a folder is that folder's outcome.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/compile/engine.h"
#include "core/workbench/compile_journal.h"
#include "core/patterns/pds_reader.h"
#include "core/workbooks/yarn_workbook.h"
#include "platform/win_types.h"

namespace tramelo::core {

// The output choices a compile run reads after the engine has returned, so
// a box ticked during the run still counts.
struct WorkbenchOutputChoices {
  bool machine_sheets = false;  // "编译自动生成上机表"
  bool yarn_workbooks = false;  // "编译生成纱线配比表"
  bool restart_enabled = false;
  int restart_interval = 0;
};

struct WorkbenchBatchOptions {
  std::string folder;  // the loaded folder: backup, target folders
  // The compile step: the engine's options; absent runs no compile.
  std::optional<CompileOptions> compile;
  std::vector<std::string> files;  // the compile's targets, in row order
  platform::Hwnd protect_hwnd = 0;  // kept on top while the CAD works

  // The workbook steps and the restart keys stored with every machine sheet.
  WorkbenchOutputChoices outputs;
  // A compile run asks for the choices again after the engine returned; the
  // choices above stand when this is empty.
  std::function<WorkbenchOutputChoices()> read_outputs_after_compile;
  std::vector<int> exclude_nozzles;  // left out of the yarn shares
  // Yarn readings to use instead of simulating each file (a compile run's
  // map saved earlier); a compile run uses its own.
  std::optional<YarnRatioMap> yarn_map;

  // Keep the resume journal of the compile (core/workbench/compile_journal.h).
  bool journal = false;
  // Go on with an earlier run cut short: its folder, files, options and
  // choices stand instead of those above; only files without an outcome
  // are compiled.
  std::optional<CompileJournal> resume;

  // The status lines of every step; the engine's files as items. A batch
  // run is not cut short, so cancelled() is not asked.
  Progress progress;
  FileStatusFn on_file_status;  // index into `files`
  FileDoneFn on_file_done;      // after each file's turn is journalled
  // Told as soon as the backup exists, so an undo is possible even when a
  // later step fails.
  std::function<void(const std::string& folder, const std::string& slot)> on_backup;
};

struct FolderSheetOutcome {
  std::string folder;
  bool ok = false;
  std::string path;   // empty when no sheet was written
  std::string error;  // why not
  int files_left_out = 0;
};

struct SheetsOutcome {
  std::vector<FolderSheetOutcome> folders;
  int ok() const;
  int total() const { return static_cast<int>(folders.size()); }
  int files_left_out() const;
  std::string first_error() const;  // of a failed folder, empty when none
};

struct YarnBatchOutcome {
  std::vector<std::pair<std::string, YarnFolderResult>> folders;
  int ok() const;
  int total() const { return static_cast<int>(folders.size()); }
  int failed_files() const;
  std::string first_save_error() const;
};

struct WorkbenchBatchResult {
  // A failure that ended the run: the backup failed, a template or title
  // fault, another run holds the CAD. (A workbook that cannot be saved ends
  // only its folder.)
  std::string error;
  // The run was refused before it changed anything: another compile runs
  // from the same application folder (`error` says so).
  bool busy = false;
  // Why the resume journal could not be written (a full disk): a cut run
  // then cannot go on. Empty when it was, or when none was kept.
  std::string journal_error;
  // The journal stays for what is left (the engine stopped before the last
  // file): the run can go on later.
  bool resumable = false;

  bool compiled = false;  // the compile step ran
  int compile_result = 0;  // the engine's result: successes, 0, or -1
  int targets = 0;         // files given to the engine
  // The engine's stop reason and each file's outcome.
  CompileRunReport report;
  // The engine's own line saying why the run stopped ("错误：未找到恒强制版软件…",
  // "恒强软件启动超时", "自动编译失败: …"), empty when it ran to the end.
  std::string engine_error;
  // The backup made before the run (empty without one), and why what the run
  // changed could not be noted in it (an undo then refuses).
  std::string backup_slot;
  std::string backup_record_error;
  // When a save-back was not confirmed: every target's machine information
  // read again after the run, in `files` order.
  std::vector<MachineInfo> machine_info;
  // The run's yarn readings (a resumed run's include the earlier part's).
  std::optional<YarnRatioMap> yarn_map;

  std::optional<SheetsOutcome> sheets;  // when the sheet step ran
  std::optional<YarnBatchOutcome> yarn;  // when the yarn step ran
};

WorkbenchBatchResult run_workbench_batch(const WorkbenchBatchOptions& options);

// The refusal of a second run while one drives the CAD from the same
// application folder.
inline constexpr const char* COMPILE_BUSY = "另一个编译正在进行";

// Records of a run that failed to be written, counted over its files.
int record_errors(const CompileRunReport& report);

}  // namespace tramelo::core
