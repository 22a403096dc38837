// The journal of a compile run in progress, so a batch cut by a crash, a kill
// or a power loss goes on where it stopped instead of from the first file.
//
// One journal in the application folder ("_internal/compile_journal.json"),
// written atomically at the start of a run and after each file: the run's
// options, its files, each finished file's outcome and the yarn readings so
// far. A resumed run compiles only the files without an outcome, then writes
// the workbooks from all readings, so it ends as an uncut run would. A run
// that ends (finished, stopped or failed) clears the journal; a new run
// replaces it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/compile/engine.h"

namespace tramelo::core {

struct CompileJournal {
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

  int done_count() const;
};

std::string compile_journal_path();

// The journal left by an earlier run; none when there is none or it cannot
// be read (`error` then says why, and stays empty when there is none).
std::optional<CompileJournal> read_compile_journal(std::string* error = nullptr);
bool write_compile_journal(const CompileJournal& journal, std::string& error);
void clear_compile_journal();

const char* file_outcome_name(FileOutcome outcome);

}  // namespace tramelo::core
