// The backup made before a compile that changes the folder's patterns, and
// the undo of that compile.
//
// The backup holds every pattern file of the folder and the CAD's outputs
// (".hcd", ".cnt", ".pat") beside them, with a manifest ("backup.json") that
// lists each file with its content hash. It is written completely into a
// new folder beside the slot, synced, and only then swapped in, so a backup
// that fails (a full disk) leaves the previous one as it was.
//
// After the run, record_compile_changes notes in the manifest what the run
// did to each file (pattern changed, output created, output replaced) and
// the file's content hash after the run. The undo acts on those files only,
// and only where a file is still as the run left it: a file edited since is
// left alone and named. A backup whose manifest is missing (written by an
// older release), unreadable, incomplete or without the run's record is
// refused and nothing is changed.
#pragma once

#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace tramelo::core {

// Inside a backup slot: the outputs, at their paths relative to the folder.
inline constexpr const char* COMPILE_OUTPUTS_DIR = ".tramelo_outputs";
inline constexpr const char* COMPILE_BACKUP_MANIFEST = "backup.json";

// The backup of a changing compile into `slot`, replacing the slot's earlier
// backup only once the new one is complete. False with `error` (a full disk
// says "磁盘空间不足") when it could not be made; the slot is then unchanged.
bool make_workbench_backup(const std::string& folder, const std::string& slot, std::string& error);

// Notes in the slot's manifest what the run changed. False with `error` when
// the manifest could not be read or written.
bool record_compile_changes(const std::string& folder, const std::string& slot, std::string& error);

struct CompileUndoOutcome {
  bool ok = true;
  int restored = 0;  // patterns put back
  int outputs_removed = 0;
  int outputs_restored = 0;
  // Files the run changed that were edited since, relative to the folder:
  // left as they are.
  std::vector<std::string> edited;
  std::string error;  // why the undo refused or stopped
};

// Puts back what the run changed, as described above. The backup is deleted
// when everything was put back; it stays when files were left or the undo
// stopped, so another try or a copy by hand is possible.
CompileUndoOutcome undo_compile_changes(const std::string& folder, const std::string& backup);

namespace detail {
// Test seam: called before each file the backup writes; a set error code
// fails that write as the system would.
using BackupWriteHook = std::function<std::error_code(const std::string& path)>;
void set_backup_write_hook(BackupWriteHook hook);
}  // namespace detail

}  // namespace tramelo::core
