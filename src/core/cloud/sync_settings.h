// The "cloud_sync" section of config.json: the sync folder, the storage mode,
// automatic-sync frequency and notifications. What each sync leaves in
// agreement lives in the sync journal (sync_journal.h); a "manifests" key an
// earlier release wrote here is taken over by it once.
#pragma once

#include <string>
#include <vector>

#include "core/config/app_config.h"

namespace tramelo::core {

struct SyncFolder {
  std::string path;  // normalised with backslashes
  double last_sync_ts = 0;
  AppConfig last_summary = AppConfig::object();
};

struct SyncSettings {
  std::vector<SyncFolder> folders;  // at most one
  std::string storage_mode = "local";  // "local" two-way, "cloud_only" upload only
  int freq = 0;  // 0 real time, minutes when positive, -1 manual
  bool notify_done = true;
  bool notify_err = true;
  double last_sync_ts = 0;
};

// The defaults overlaid by the saved section; "folders" keeps only the last
// entry that names an existing folder. Never fails.
SyncSettings get_sync_settings();
// Sets those of `keys` that are settings keys (others, and an old
// "manifests", are left alone) in the saved section and returns the section.
AppConfig save_sync_settings(const AppConfig& keys);

// A folder path as the configuration keys it: every "/" a "\", no trailing
// separator.
std::string normalise_sync_path(const std::string& path);

}  // namespace tramelo::core
