// The backup of a folder's pattern files made before a compile that changes
// them (machine type, width, gauge), and its undo. One slot per source folder
// under the application folder, so the pattern folder itself stays clean.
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

// Replaces the slot with a copy of every pattern file under `folder` at its
// relative path, keeping file times. False with `error` when any copy fails.
bool make_compile_backup(const std::string& folder, const std::string& slot, std::string& error);

// The backup an undo would restore: the slot when it exists, else the folder's
// own ".pds_backup" subfolder when that exists; none otherwise.
std::optional<std::string> find_undo_backup(const std::string& folder, const std::string& slot);

struct RestoreOutcome {
  bool ok = true;
  int restored = 0;
  std::string error;  // the file that stopped the restore and why
};

// Copies every ".pds" file (any letter case) under `backup`, at any depth, back
// to its relative path in `folder`, keeping times and overwriting. Stops at the
// first failure; files already restored stay restored.
RestoreOutcome restore_compile_backup(const std::string& backup, const std::string& folder);

// Deletes a backup folder with everything in it; failures are ignored.
void remove_compile_backup(const std::string& backup);

}  // namespace tramelo::core
