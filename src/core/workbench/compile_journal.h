// The journal of a compile run in progress, so a batch cut by a crash, a kill
// or a power loss goes on where it stopped instead of from the first file,
// and never does a file's work twice.
//
// One journal in the application folder ("_internal/compile_journal.json"),
// written atomically as the run goes: at its start, when a file is given to
// the CAD (before the CAD has it), when its outcome and activity record are
// written, after its yarn reading and save-back, when its turn ends, and
// before the workbooks are written. A resumed run first checks each file that
// was started but has no outcome (its activity record, which carries the
// run's id, and its outputs), compiles only what is really missing, then
// writes the workbooks from all readings, so it ends as an uncut run would.
// A run that ends clears the journal; one the engine stopped (a stuck or
// elevated CAD) keeps it for the files it never tried.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/compile/engine.h"

namespace tramelo::core {

struct CompileJournal {
  std::string run_id;  // carried by the run's activity records
  // The activity log's size when the run began: its records lie after it.
  std::uint64_t activity_offset = 0;
  std::string folder;  // the workbench's folder; empty for a command-line run
  std::vector<std::string> files;
  CompileOptions options;  // "yarn_ratio_map": the readings of finished files
  bool machine_sheets = false;
  bool yarn_workbooks = false;
  bool restart_enabled = false;
  int restart_interval = 0;
  std::vector<int> exclude_nozzles;
  std::string backup_slot;  // the backup made before the run, if any
  std::vector<std::optional<FileReport>> done;  // per file; none: still to do
  // Per file: when the CAD was given it (wall clock), none before that.
  std::vector<std::optional<double>> started;
  // Per file: its activity record of this run is written.
  std::vector<bool> recorded;
  // Every file had its turn; the machine sheets and yarn workbooks are still
  // to be written.
  bool workbooks_pending = false;

  int done_count() const;
  bool files_done() const { return done_count() == static_cast<int>(files.size()); }
  // Something is left to do: a file or the workbooks.
  bool unfinished() const { return !files_done() || workbooks_pending; }
};

std::string compile_journal_path();

// The journal left by an earlier run; none when there is none or it cannot
// be used (`error` then says why, and stays empty when there is none). A
// journal written by a newer release is refused rather than guessed at.
std::optional<CompileJournal> read_compile_journal(std::string* error = nullptr);
bool write_compile_journal(const CompileJournal& journal, std::string& error);
void clear_compile_journal();
// Whether a journal file is there at all, readable or not.
bool compile_journal_exists();

// A new run's id: unique across runs and machines.
std::string new_compile_run_id();

const char* file_outcome_name(FileOutcome outcome);

inline constexpr const char* JOURNAL_FROM_NEWER_VERSION = "编译记录由更新版本写入，本版本不能继续这次编译";

}  // namespace tramelo::core
