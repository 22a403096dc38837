// What a changing compile leaves to undo besides the patterns: the CAD's
// outputs (".hcd", ".cnt", ".pat") beside them. The compile backup keeps the
// outputs that existed before the run; the undo puts the patterns and those
// outputs back and removes the outputs the run made from the changed
// patterns, so nothing compiled from a change that was undone is left to be
// sent to a machine.
#pragma once

#include <string>

namespace tramelo::core {

// Inside a backup slot: the outputs, at their paths relative to the folder.
inline constexpr const char* COMPILE_OUTPUTS_DIR = ".tramelo_outputs";

// The backup of a changing compile: the folder's patterns (make_compile_backup)
// and the outputs beside them. False with `error` when a copy fails.
bool make_workbench_backup(const std::string& folder, const std::string& slot, std::string& error);

struct CompileUndoOutcome {
  bool ok = true;
  int restored = 0;    // patterns put back
  int outputs_removed = 0;
  int outputs_restored = 0;
  std::string error;   // what stopped the undo
};

// Restores the patterns; when the backup holds the outputs record, removes
// every output beside each restored pattern and puts the earlier ones back.
// The backup is deleted only when everything succeeded.
CompileUndoOutcome undo_compile_changes(const std::string& folder, const std::string& backup);

}  // namespace tramelo::core
