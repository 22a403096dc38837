// Copying files the way the workbench's backups and the USB send need it:
// keeping the modification time, so the CAD and the knitting machine see the
// file as it was.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tramelo::core {

// Copies `from` to `to`, creating `to`'s folder and replacing a file of that
// name, and gives the copy the source's modification time. The copy is
// written beside the target first and moved over it at the end, so a copy
// that fails halfway (disk full, stick pulled) never leaves a truncated file
// under the target's name. `error` says why it failed.
bool copy_file_keep_times(const std::string& from, const std::string& to, std::string& error);

// Paths ordered by their last part's UTF-8 bytes: the one order of every
// folder walk, the same on every system whatever the listing order.
void sort_by_name(std::vector<std::filesystem::path>& paths);

// Every file under `folder`, at any depth, in walk order: a folder's own files
// first (by name), then each subfolder's (by name, depth first). Folders whose path holds
// ".pds_backup" are left out when `skip_backups` is set; links to folders are
// not followed; unreadable folders are passed over.
std::vector<std::string> walk_files(const std::string& folder, bool skip_backups);

}  // namespace tramelo::core
