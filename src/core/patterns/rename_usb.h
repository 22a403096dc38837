// Batch rename of the files under a pattern folder (pattern files and the
// CAD's output files alike, so a pattern and its compile results keep
// matching names) and the copy of the machine files to a removable drive.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/config/progress.h"

namespace tramelo::core {

struct RenameItem {
  std::string path;      // full path of the file before the rename
  std::string old_name;  // its file name then
  std::string new_name;  // its file name after the rename
};

struct RenameOutcome {
  int successes = 0;
  std::vector<std::string> errors;      // "{old} -> {new}: {why}"
  std::vector<RenameItem> succeeded;    // in the order they were renamed
  std::vector<bool> item_ok;            // one per item given
};

struct UndoOutcome {
  int restored = 0;
  int errors = 0;
  std::vector<RenameItem> restored_items;  // last renamed first
};

// The files under `folder` (every subfolder, walk order, skipping folders
// whose path holds ".pds_backup") whose name changes when every occurrence of
// `find` is replaced by `replace`. An empty `find` gives no items.
std::vector<RenameItem> build_rename_preview(const std::string& folder, const std::string& find,
                                             const std::string& replace);

// The name with every occurrence of `find` replaced (case-sensitive).
std::string replace_all(const std::string& name, const std::string& find,
                        const std::string& replace);

// Renames each item in two steps (through "{old path}.tmp_rename", so a change
// of letter case alone takes effect on a file system that ignores case).
// A rename never replaces another file: when the new name is taken by a
// different file the item fails and nothing moves. A failing second step puts
// the file back under its old name.
RenameOutcome apply_rename(const std::vector<RenameItem>& items, const StatusFn& on_status);

// Undoes one batch, last renamed first, through "{path}.tmp_undo"; an item
// whose file is no longer under its new name counts as an error and the undo
// goes on.
UndoOutcome undo_rename_batch(const std::vector<RenameItem>& batch);

// Removable drives whose root exists, in letter order, as "E:/".
std::vector<std::string> list_usb_drives();

// Machine files (".cnt", ".hcd", ".pat", ".prm", any letter case) under the
// folder at any depth, in walk order; no folder is skipped.
std::vector<std::string> collect_send_files(const std::string& folder);

struct SendOutcome {
  int copied = 0;
  int failed = 0;
};

// Copies each file to the drive's root folder under its own name (subfolders
// are not recreated), keeping its times and replacing a file of that name. A
// file that already is the target (same path, letter case ignored) is skipped
// without counting.
SendOutcome send_files_to_usb(const std::string& drive, const std::vector<std::string>& files,
                              const StatusFn& on_status);

namespace detail {
// Test seam: replaces the single rename call of the rename and undo steps.
using RenameStepFn = std::function<bool(const std::string& from, const std::string& to,
                                        std::string& error)>;
void set_rename_step_hook(RenameStepFn fn);
}  // namespace detail

}  // namespace tramelo::core
