// The batch compile engine: compiles a list of pattern files one after the
// other in the CAD, unattended and in the background, driving the CAD's
// windows by messages alone. Per file: load it, open the compile options
// sheet, optionally import a scheme, set machine type, width, pitch and the
// CNT box, press OK, judge the outcome, and after a success optionally read
// the yarn ratio and save changed machine settings back into the pattern.
// The CAD is killed before and after the run (and every few files on
// request); the tool's window stays on top while the CAD works beneath it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/compile/yarn_ratio_types.h"
#include "core/config/progress.h"
#include "platform/win_types.h"

namespace tramelo::core {

struct CompileOptions {
  bool import_cop = false;      // import a scheme into the sheet before each compile
  std::string cop_file;         // the scheme's file name (used with import_cop)
  std::string custom_cop_path;  // a scheme found in the loaded folder
  std::string loaded_folder;    // searched for a scheme
  bool restart_enabled = false;
  // Restart period in successful compiles; absent (missing, empty, not a
  // number) and 0 mean 5, a negative value never.
  std::optional<int> restart_interval;
  bool gen_yarn_ratio = false;
  bool compile_as_cnt = false;    // true ticks "编译为CNT", false unticks it
  std::string mod_machine;        // machine type to select; empty: unchanged
  std::optional<int> mod_width;   // absent: unchanged
  std::optional<int> mod_needle;  // absent: unchanged
  std::optional<int> yarn_timeout;  // seconds; absent or 0 mean 180

  // Written by the run when gen_yarn_ratio is set: each file's absolute path
  // to its yarn ratio or an error record. Read it after the run returned.
  std::optional<YarnRatioMap> yarn_ratio_map;

  bool changes_requested() const;
  int restart_period() const;
  int yarn_timeout_seconds() const;

  // The options as the workbench's mapping gives them; missing keys take
  // the defaults, and a restart interval that is empty or not a number
  // counts as absent.
  static CompileOptions from_json(const nlohmann::json& mapping);
  // The mapping form, "yarn_ratio_map" included when present.
  nlohmann::ordered_json to_json() const;
};

using FileStatusFn = std::function<void(int index, const std::string& text)>;

// Why a run ended before its last file.
enum class RunStop {
  none,               // every file had its turn
  cad_not_found,      // no CAD executable: nothing was started
  cad_start_timeout,  // the first CAD never showed its window
  cad_elevated,       // the CAD runs as administrator and drops our messages
  cad_stuck,          // a killed CAD would not exit
  unexpected,         // an unexpected error ended the run
};

// How one file's turn ended.
enum class FileOutcome {
  not_reached,      // the run ended before its turn
  compiled,
  missing,          // deleted or renamed since the folder was loaded
  start_failed,     // the CAD could not be started for it
  sheet_failed,     // the compile sheet did not open or was unusable
  settings_failed,  // setting the sheet's fields failed
  trigger_failed,   // the sheet's OK button was missing or disabled
  not_started,      // the sheet closed but no compile ran
  error_box,
  timeout,
  no_result,        // neither an end dialog nor fresh outputs
};

enum class SaveBack { not_requested, confirmed, unconfirmed };

struct FileReport {
  FileOutcome outcome = FileOutcome::not_reached;
  std::string detail;  // the status line that told the user, for failures
  SaveBack save_back = SaveBack::not_requested;
  // Why the file's activity record could not be written (a full disk);
  // empty when it was, or when the outcome writes none.
  std::string record_error;
};

// What the engine hands its caller besides the count, as typed values: the
// page and the command line read them instead of matching status texts.
struct CompileRunReport {
  RunStop stop = RunStop::none;
  std::string stop_text;  // the status line that said why, when stopped
  std::vector<FileReport> files;  // one per file, in list order
  int count(FileOutcome outcome) const;
  int save_unconfirmed() const;
  bool stopped() const { return stop != RunStop::none; }
};

// Told after each file's turn has ended (not for a file the run stopped at),
// on the engine's thread: a journal can record it.
using FileDoneFn = std::function<void(int index, const FileReport& report)>;

// The moments of one file's turn that a journal records as they happen, so a
// run cut by a kill knows what of the file is already done.
enum class FileStep {
  started,     // before the CAD is given the file
  outcome,     // the outcome is known and its activity record written
  yarn_read,   // the yarn reading (or its error) is in "yarn_ratio_map"
  saved_back,  // the save-back ended, confirmed or not
};
using FileStepFn = std::function<void(int index, FileStep step, const FileReport& report)>;

// What a run going on after a kill already has of one file.
struct FileResume {
  // Compiled and recorded before the cut: the CAD only loads the file for
  // the steps after the compile (a missing yarn reading).
  bool skip_compile = false;
  bool need_yarn = false;  // with skip_compile: read the yarn ratio
  // The file's activity record of this run exists: a compile run again
  // (its machine settings were never saved) writes no second one.
  bool recorded = false;
};

// A journalled run's hooks, all optional; called on the engine's thread.
struct CompileRunHooks {
  std::string run_id;  // carried by the run's activity records
  FileStepFn on_step;
  FileDoneFn on_done;
  std::function<FileResume(int index)> resume;
};

// Result: files compiled successfully; 0 when the CAD executable is not
// found; -1 when the run failed unexpectedly (the CAD is then killed and the
// tool's window taken off top all the same). `report`, when given, receives
// the stop reason and each file's outcome. The status lines go to
// progress.status, each file's turn to progress.item(index, count); a run
// is never cut short between files, so progress.cancelled() is not asked.
int compile_pds_files(const std::vector<std::string>& pds_files, CompileOptions& options,
                      const FileStatusFn& on_file_status = {},
                      const Progress& progress = Progress::none(),
                      platform::Hwnd protect_hwnd = 0, CompileRunReport* report = nullptr,
                      const CompileRunHooks& hooks = {});

// The key of a file in "yarn_ratio_map": its absolute path.
std::string yarn_map_key(const std::string& file);

// Whether the file, read again, holds the machine type, width and pitch the
// options ask (each only when asked); a read error counts as not.
bool machine_changes_persisted(const std::string& file, const CompileOptions& options);

// Writes the activity record of a file whose compile ended (its outputs are
// fresh) while the run that gave it to the CAD was killed before recording
// it. Empty when written, else why not.
std::string record_compile_found_after_cut(const std::string& file, const CompileOptions& options,
                                           double seconds, const std::string& run_id, int index);

namespace detail {
// Test seam: called at the named moments of a run ("compiled": the outcome
// is known, before its activity record; "recorded": after it; "saved": after
// the save-back; the workbench batch adds "journal" and "workbooks"), so a
// test can kill the process exactly there.
using RunPointHook = std::function<void(const char* point, int index)>;
void set_run_point_hook(RunPointHook hook);
void run_point(const char* point, int index);
}  // namespace detail

inline constexpr const char* CAD_NOT_FOUND_STATUS =
    "错误：未找到恒强制版软件 C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe，请确认是否已安装";

}  // namespace tramelo::core
