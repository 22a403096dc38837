// Mirroring one local folder with the account's cloud file space.
//
//   auto s = cloud_sync_folder(cloud, folder, "local", progress, log);
//   if (s.held) ask the user, then run again with confirm_deletions = true, or
//   with restore_deletions = true: every deletion the plan holds is undone
//   instead (what one side lost is fetched back from the other).
//
// Discovery (sync_discovery.h: both listings and the journal), the plan
// (sync_plan.h), then propagation (sync_propagate.h): case renames, cloud
// deletions, local deletions, uploads, conflicts, content comparisons,
// downloads. progress.cancelled() is asked before each action; a transfer in
// progress always completes. Each action writes its journal record
// (sync_journal.h) as it finishes; a failed action (and any action a stopped
// run did not reach) keeps the name's previous record, so the next run
// decides it again from the same state; a held run changes nothing. One run
// per folder at a time: a second one ends at once with "该文件夹正在同步".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/cloud/cloud_files.h"
#include "core/cloud/sync_plan.h"
#include "core/config/progress.h"

namespace tramelo::core {

struct LocalTarget {
  std::string name;  // cloud name; a trailing "/" marks an empty folder
  std::int64_t size = 0;
  std::int64_t mtime = 0;  // modification time in file-clock ticks
  std::string path;  // absolute; empty for a folder marker
};

struct LocalScan {
  std::vector<LocalTarget> targets;
  // Relative names (no trailing "/") of folders that could not be listed and
  // of entries that could not be read: nothing at or below them is touched.
  std::vector<std::string> unreadable;
  // Relative names of links (to files or folders): never followed, never
  // written through, left alone on both sides.
  std::vector<std::string> links;
  bool root_unreadable = false;
};

// Every file below `folder` except "~$*", ".*" and "*.tmp" (folders named
// ".*" are still walked), plus a marker for each folder below it that has no
// subfolders and no included files. Leftovers of killed downloads are
// removed on the way.
LocalScan scan_local_folder(const std::string& folder);
std::vector<LocalTarget> collect_local_targets(const std::string& folder);

namespace detail {
// Test seam: called with each folder's name relative to the sync folder ("" for
// the folder itself) before it is listed; true makes the listing fail as an
// unreadable folder's would (a test running as root cannot make one).
void set_list_failure_hook(std::function<bool(const std::string&)> hook);
}  // namespace detail

// Names the walk never takes for files of the folder.
bool is_skipped_file_name(const std::string& name);
bool is_download_leftover(const std::string& name);

struct SyncSummary {
  int uploaded = 0, downloaded = 0, skipped = 0, failed = 0, del_cloud = 0, del_local = 0;
  // Names changed on both sides (each kept twice), and names left alone
  // (unreadable, links, letter-case clashes).
  int conflicts = 0, left_alone = 0;
  // The run stopped early: the server went away, or another sync held the folder.
  bool aborted = false;
  // A held run executed nothing; these are the deletions it would have made.
  bool held = false;
  std::size_t held_delete_local = 0, held_delete_cloud = 0;
};

// (symbol, name, detail): "↑" upload, "↓" download, "=" baseline, "×" deletion or failure.
using SyncLog = std::function<void(const std::string&, const std::string&, const std::string&)>;

SyncSummary cloud_sync_folder(CloudClient& cloud, const std::string& folder,
                              const std::string& storage_mode,
                              const Progress& progress = Progress::none(), const SyncLog& log = {},
                              bool confirm_deletions = false, bool restore_deletions = false);

// The journal's records of `folder` (empty when none or unreadable).
Manifest load_manifest(const std::string& folder);

}  // namespace tramelo::core
