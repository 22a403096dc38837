// The backup made before a compile that changes the folder's patterns, and
// the undo of that compile.
//
// The backup holds the run's pattern files and the CAD's outputs
// (".hcd", ".cnt", ".pat") beside them, with a manifest ("backup.json") that
// lists each file with its content hash. It is written completely into a
// new folder beside the slot, synced, and only then swapped in, so a backup
// that fails (a full disk) leaves the previous one as it was.
//
// As the run finishes each of its files, note_file_finished notes in the
// manifest what the run did to it (pattern changed, output created, output
// replaced) and the file's content hash as the run left it; files the run
// never touched are never in it. The undo acts on those files only,
// and only where a file is still as the run left it: a file edited since is
// left alone and named. A backup whose manifest is missing (written by an
// older release), unreadable, incomplete or without the run's record is
// refused and nothing is changed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tramelo::core {

// Inside a backup slot: the outputs, at their paths relative to the folder.
inline constexpr const char* COMPILE_OUTPUTS_DIR = ".tramelo_outputs";
inline constexpr const char* COMPILE_BACKUP_MANIFEST = "backup.json";

// The backup of a changing compile into `slot`, replacing the slot's earlier
// backup only once the new one is complete: `files` (the run's own patterns)
// and their outputs, or every pattern of the folder when `files` is empty.
// False with `error` (a full disk says "磁盘空间不足", an unreadable pattern
// is named) when it could not be made; the slot is then unchanged.
bool make_workbench_backup(const std::string& folder, const std::vector<std::string>& files,
                           const std::string& slot, std::string& error);
bool make_workbench_backup(const std::string& folder, const std::string& slot, std::string& error);

// Told before the CAD is given `file`: a pattern or output edited since the
// backup is copied again, so the undo gives back what the run found, and the
// file is noted as in progress (an undo names it, should the run be cut).
bool note_file_started(const std::string& folder, const std::string& slot, const std::string& file,
                       std::string& error);
// Told when the run has finished `file`: what it changed (pattern changed,
// output created or replaced) with each file's hash as the run left it.
bool note_file_finished(const std::string& folder, const std::string& slot, const std::string& file,
                        std::string& error);

// Notes what the run changed for every pattern of the backup at once (a run
// that noted nothing per file).
bool record_compile_changes(const std::string& folder, const std::string& slot, std::string& error);

// The backup of the folder's last changing compile that an undo can use, as
// left on disk by any earlier start of the program; none when there is none.
std::optional<std::string> undoable_backup(const std::string& folder);

struct CompileUndoOutcome {
  bool ok = true;
  int restored = 0;  // patterns put back
  int outputs_removed = 0;
  int outputs_restored = 0;
  // Files the run changed that were edited since, relative to the folder:
  // left as they are.
  std::vector<std::string> edited;
  // Files the CAD had when the run was cut, changed since the backup: what
  // of it is the run's cannot be told, so they are left as they are.
  std::vector<std::string> interrupted;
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
