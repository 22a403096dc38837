#include "core/cloud/sync_engine.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/cloud/sync_propagate.h"
#include "core/cloud/sync_settings.h"
#include "core/config/app_config.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf32.h"

namespace tramelo::core {

namespace fs = std::filesystem;

namespace {

// The lock file that keeps two syncs of one folder apart, beside config.json.
std::string sync_lock_path(const std::string& key) {
  const auto dir = platform::u8path(get_config_path()).parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  return platform::path_u8(dir / platform::u8path("sync-" + hash_bytes(key).substr(0, 16) + ".lock"));
}

}  // namespace

Manifest load_manifest(const std::string& folder) {
  std::string error;
  const auto journal = SyncJournal::open(error);
  return journal ? journal->load(normalise_sync_path(folder)) : Manifest();
}

// Discovery (both listings and the journal), the plan (a pure function, see
// sync_plan.h), then propagation (each action records its outcome as it
// finishes).
SyncSummary cloud_sync_folder(CloudClient& cloud, const std::string& folder,
                              const std::string& storage_mode, const Progress& progress,
                              const SyncLog& log,
                              bool confirm_deletions, bool restore_deletions) {
  detail::Discovery d;
  d.root = platform::current().native_path(folder);
  d.key = normalise_sync_path(folder);
  SyncSummary failed_at_start;
  const auto fail = [&](const std::string& name, const std::string& detail) {
    if (log) log("×", name, detail);
    failed_at_start.failed = 1;
    return failed_at_start;
  };
  const auto folder_name = platform::path_u8(d.root.filename());
  std::error_code ec;
  if (!fs::is_directory(d.root, ec)) return fail(folder_name, "本地文件夹不存在");
  // One sync of a folder at a time, across the page and the command line.
  std::string lock_error;
  const auto lock = platform::FileLock::acquire(sync_lock_path(d.key), 0, lock_error);
  if (!lock) {
    failed_at_start.aborted = true;
    return fail(folder_name, "该文件夹正在同步");
  }
  std::string journal_error;
  const auto journal = SyncJournal::open(journal_error);
  if (!journal) return fail(folder_name, "同步记录无法打开：" + platform::utf8_left(journal_error, 40));
  // The server address is read once for the whole run.
  const cloud_client::PinnedServer pinned(cloud);
  if (!detail::discover(d, cloud, *journal, folder, storage_mode, progress, log)) {
    failed_at_start.failed = 1;
    return failed_at_start;
  }

  auto plan = plan_sync(d.in);
  std::set<std::string> restored;
  if (restore_deletions) {
    // Nothing is deleted: what went missing on one side comes back from the other.
    for (auto& a : plan.delete_cloud) {
      restored.insert(a.name);
      plan.downloads.push_back(std::move(a));
    }
    for (auto& a : plan.delete_local) {
      restored.insert(a.name);
      plan.uploads.push_back(std::move(a));
    }
    plan.delete_cloud.clear();
    plan.delete_local.clear();
    const auto by_name_order = [](const SyncAction& x, const SyncAction& y) { return x.name < y.name; };
    std::sort(plan.downloads.begin(), plan.downloads.end(), by_name_order);
    std::sort(plan.uploads.begin(), plan.uploads.end(), by_name_order);
  } else if (!confirm_deletions) {
    const auto hold =
        check_deletion_hold(plan, d.in.local.size(), d.in.cloud.size(), d.in.manifest.size());
    if (hold.held) {
      SyncSummary held;
      held.held = true;
      held.held_delete_local = hold.delete_local;
      held.held_delete_cloud = hold.delete_cloud;
      return held;
    }
  }

  // Names this computer cannot hold were reported once already: left alone.
  std::size_t refused = 0;
  std::erase_if(plan.downloads, [&](const SyncAction& a) {
    const bool skip = !join_cloud_name(d.root, a.name) && journal->refused(d.key, a.name);
    refused += skip;
    return skip;
  });

  detail::Propagation run(cloud, d, *journal, progress, log);
  run.restored = std::move(restored);
  for (const auto& c : plan.case_collisions)
    run.note("×", c.name, "与“" + c.other + "”只差大小写，Windows 上会落到同一处，未下载");
  for (const auto& u : plan.unreadable) run.note("×", u, "无法读取，已跳过，两边都不改动");
  run.summary.left_alone = static_cast<int>(d.blocked.size() + plan.case_collisions.size() +
                                            plan.unreadable.size() + refused);
  run.run(plan);
  return run.summary;
}

}  // namespace tramelo::core
