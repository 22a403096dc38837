// Where the backup of a folder's pattern files made before a compile that
// changes them (machine type, width, gauge) lies: one slot per source folder
// under the application folder, so the pattern folder itself stays clean.
// What the slot holds and how an undo uses it: core/workbench/compile_undo.h.
#pragma once

#include <optional>
#include <string>

namespace tramelo::core {

// "{app}/_internal/compile_backups/{safe name}_{hash}": the safe name is the
// folder's last path component ("folder" for a root) with \ / : * ? " < > |
// replaced by "_"; the hash is the first 8 hex digits of the MD5 of the
// folder's absolute path in lower case with backslashes, so two folders of the
// same name get different slots.
std::string compile_backup_dir(const std::string& folder);

// The backup an undo would use: the slot when it exists, else the folder's
// own ".pds_backup" subfolder when that exists; none otherwise.
std::optional<std::string> find_undo_backup(const std::string& folder, const std::string& slot);

// Deletes a backup folder with everything in it; failures are ignored.
void remove_compile_backup(const std::string& backup);

}  // namespace tramelo::core
