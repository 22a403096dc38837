// Work the cloud page starts as one task each: transfers of several files and
// a sync run over the sync folders with its totals. Each stops before the next
// file (or folder) once cancelled() answers true; a file in transfer completes.
#pragma once

#include <string>
#include <vector>

#include "core/cloud/cloud_files.h"
#include "core/cloud/sync_engine.h"
#include "core/cloud/sync_settings.h"

namespace tramelo::core {

struct TransferFailure {
  std::string name;
  std::string error;  // the CloudError message, whole
};

struct TransferResult {
  int ok = 0;
  int fail = 0;
  std::vector<TransferFailure> failures;
  bool cancelled = false;
};

// Each file under its whole cloud name below `target_folder`.
TransferResult cloud_download_files(CloudClient& cloud, const std::vector<CloudFile>& files,
                                    const std::string& target_folder,
                                    const SyncCancelled& cancelled = {});
TransferResult cloud_delete_files(CloudClient& cloud, const std::vector<CloudFile>& files,
                                  const SyncCancelled& cancelled = {});
// Each file under its own file name, at the top of the cloud space.
TransferResult cloud_upload_files(CloudClient& cloud, const std::vector<std::string>& local_paths,
                                  const SyncCancelled& cancelled = {});

struct SyncLogLine {
  std::string symbol, name, detail;
};

struct SyncRunResult {
  SyncSummary totals;  // added up over the folders
  std::vector<SyncLogLine> lines;
  bool cancelled = false;
  // The folder whose deletions were held for a confirmation (empty: none).
  std::string held_folder;
};

// One sync of every folder of `settings` in turn: progress "({i}/{n}) 同步
// {folder name}", then each engine event as "{name} {detail}" cut to 60
// characters. A run that was not cancelled and not held stores the time as
// "last_sync_ts".
SyncRunResult run_cloud_sync(CloudClient& cloud, const SyncSettings& settings,
                             const SyncCancelled& cancelled = {},
                             const SyncProgress& progress = {}, bool confirm_deletions = false,
                             bool restore_deletions = false);


}  // namespace tramelo::core
