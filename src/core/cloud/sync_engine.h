// Mirroring one local folder with the account's cloud file space.
//
//   auto s = cloud_sync_folder(cloud, folder, "local", is_cancelled, progress, log);
//   if (s.held) ask the user, then run again with confirm_deletions = true.
//
// Plan (sync_plan.h), then cloud deletions, local deletions, uploads,
// downloads. cancelled() is asked before each action; a transfer in progress
// always completes. The folder's manifest is replaced only when the run went
// to its end, so a cancelled, held or aborted run leaves the last one in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/cloud/cloud_files.h"
#include "core/cloud/sync_plan.h"

namespace tramelo::core {

struct LocalTarget {
  std::string name;  // cloud name; a trailing "/" marks an empty folder
  std::int64_t size = 0;
  std::string path;  // absolute; empty for a folder marker
};

// Every file below `folder` except "~$*", ".*" and "*.tmp" (folders named
// ".*" are still walked), plus a marker for each folder below it that has no
// subfolders and no included files. Folder links are not followed.
std::vector<LocalTarget> collect_local_targets(const std::string& folder);

struct SyncSummary {
  int uploaded = 0, downloaded = 0, skipped = 0, failed = 0, del_cloud = 0, del_local = 0;
  // A held run executed nothing; these are the deletions it would have made.
  bool held = false;
  std::size_t held_delete_local = 0, held_delete_cloud = 0;
};

using SyncCancelled = std::function<bool()>;
using SyncProgress = std::function<void(const std::string&)>;
// (symbol, name, detail): "↑" upload, "↓" download, "=" baseline, "×" deletion or failure.
using SyncLog = std::function<void(const std::string&, const std::string&, const std::string&)>;

SyncSummary cloud_sync_folder(CloudClient& cloud, const std::string& folder,
                              const std::string& storage_mode, const SyncCancelled& cancelled = {},
                              const SyncProgress& progress = {}, const SyncLog& log = {},
                              bool confirm_deletions = false);

// The manifest of the last completed sync of `folder` (empty when none or unreadable).
Manifest load_manifest(const std::string& folder);

}  // namespace tramelo::core
