/*
 * Works through lists of files or sync folders one after another on the calling thread and gathers
 * the outcome in a result struct. The three transfer functions differ only in the call and the
 * name lookup they hand to one shared loop, which turns exceptions into failure records. The sync
 * run has no such catch: an exception from the engine leaves it and the totals gathered so far are
 * lost. Cancellation is asked for between items.
 */
#include "core/cloud/cloud_batch.h"

#include <filesystem>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf32.h"

namespace tramelo::core {

namespace {

// The callback is tested before the call because an empty std::function throws when called; an
// empty one means no cancellation.
bool stop(const SyncCancelled& cancelled) { return cancelled && cancelled(); }

// Runs `step` for each item, counting; a CloudError (or any other error of one
// file) counts that file as failed and goes on with the next.
template <typename Item, typename Step, typename NameOf>
TransferResult for_each_file(const std::vector<Item>& items, const SyncCancelled& cancelled,
                             Step step, NameOf name_of) {
  TransferResult r;
  for (const auto& item : items) {
    if (stop(cancelled)) {
      r.cancelled = true;
      break;
    }
    // `ok` rises only once the step has returned, so ok + fail is the number of items tried. With
    // five files, a throw on the third and a cancel seen before the fifth, the result is ok 3,
    // fail 1, cancelled true, and the fifth appears nowhere.
    try {
      step(item);
      ++r.ok;
    } catch (const std::exception& e) {
      ++r.fail;
      r.failures.push_back({name_of(item), e.what()});
    }
  }
  return r;
}

}  // namespace

TransferResult cloud_download_files(CloudClient& cloud, const std::vector<CloudFile>& files,
                                    const std::string& target_folder,
                                    const SyncCancelled& cancelled) {
  return for_each_file(
      files, cancelled,
      [&](const CloudFile& f) { cloud_download_file(cloud, f.id, f.name, target_folder); },
      [](const CloudFile& f) { return f.name; });
}

TransferResult cloud_delete_files(CloudClient& cloud, const std::vector<CloudFile>& files,
                                  const SyncCancelled& cancelled) {
  return for_each_file(
      files, cancelled, [&](const CloudFile& f) { cloud_delete_file(cloud, f.id); },
      [](const CloudFile& f) { return f.name; });
}

TransferResult cloud_upload_files(CloudClient& cloud, const std::vector<std::string>& local_paths,
                                  const SyncCancelled& cancelled) {
  // The name taken here only labels a failure. Without a separator find_last_of gives npos, and
  // npos + 1 wraps to 0, so the whole path is kept.
  return for_each_file(
      local_paths, cancelled, [&](const std::string& p) { cloud_upload_file(cloud, p); },
      [](const std::string& p) { return p.substr(p.find_last_of("\\/") + 1); });
}

SyncRunResult run_cloud_sync(CloudClient& cloud, const SyncSettings& settings,
                             const SyncCancelled& cancelled, const SyncProgress& progress,
                             bool confirm_deletions, bool restore_deletions) {
  SyncRunResult r;
  const std::size_t n = settings.folders.size();
  auto report = [&](const std::string& text) {
    if (progress) progress(text);
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (stop(cancelled)) {
      r.cancelled = true;
      break;
    }
    const std::string& folder = settings.folders[i].path;
    std::string own_name = folder;
    const auto cut = own_name.find_last_of("\\/");
    if (cut != std::string::npos) own_name = own_name.substr(cut + 1);
    report("(" + std::to_string(i + 1) + "/" + std::to_string(n) + ") 同步 " + own_name);
    const SyncSummary s = cloud_sync_folder(
        cloud, folder, settings.storage_mode, cancelled, progress,
        [&](const std::string& sym, const std::string& name, const std::string& detail) {
          r.lines.push_back({sym, name, detail});
          // Only the progress text is cut; the line stored in `r.lines` above keeps its full
          // detail.
          report(platform::utf8_left(name + " " + detail, 60));
        },
        confirm_deletions, restore_deletions);
    r.totals.uploaded += s.uploaded;
    r.totals.downloaded += s.downloaded;
    r.totals.skipped += s.skipped;
    r.totals.failed += s.failed;
    r.totals.del_cloud += s.del_cloud;
    r.totals.del_local += s.del_local;
    r.totals.conflicts += s.conflicts;
    r.totals.left_alone += s.left_alone;
    r.totals.aborted = r.totals.aborted || s.aborted;
    // A held folder does not end the run: later folders are still synced and their held counts
    // added, while `held_folder` keeps the first one.
    if (s.held) {
      r.totals.held = true;
      r.totals.held_delete_local += s.held_delete_local;
      r.totals.held_delete_cloud += s.held_delete_cloud;
      if (r.held_folder.empty()) r.held_folder = folder;
    }
  }
  // Asked once more because a cancel during the last folder comes after the loop's final check.
  // Without this such a run would store its time as a finished one.
  if (stop(cancelled)) r.cancelled = true;
  if (!r.cancelled && !r.totals.held)
    save_sync_settings({{"last_sync_ts", platform::current().clock().wall_now()}});
  return r;
}

}  // namespace tramelo::core
