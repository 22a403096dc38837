/*
 * Walks a local folder recursively and lists its files, empty folders, links and unreadable
 * entries under relative names joined by "/". Each folder is listed to the end before its
 * subfolders are entered, and all levels append to one LocalScan. A folder whose listing fails
 * goes to the unreadable list instead of looking empty, so its files are not mistaken for deleted
 * ones.
 */
#include <filesystem>

#include "core/cloud/sync_engine.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;

// Matching is case-sensitive, so "a.tmp" is skipped and "a.TMP" is not; the length check keeps
// size() - 4 from wrapping on short names.
bool is_skipped_file_name(const std::string& name) {
  return name.rfind("~$", 0) == 0 || name.rfind('.', 0) == 0 ||
         (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0);
}

bool is_download_leftover(const std::string& name) {
  return name.rfind(cloud_client::DOWNLOAD_TEMP_PREFIX, 0) == 0 && name.size() > 4 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0;
}

namespace {

std::function<bool(const std::string&)>& list_failure_hook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

std::int64_t mtime_of(const fs::directory_entry& entry, std::error_code& e) {
  return static_cast<std::int64_t>(entry.last_write_time(e).time_since_epoch().count());
}

void walk(const fs::path& dir, const std::string& prefix, bool is_root, LocalScan& out) {
  std::vector<fs::path> subfolders;
  bool any_file = false;
  std::error_code ec;
  const std::size_t first_target = out.targets.size();
  const auto unreadable = [&]() {
    // What was listed of a folder that broke off half way is no picture of
    // it: nothing below it may be taken for deleted.
    out.targets.resize(first_target);
    if (is_root) out.root_unreadable = true;
    else out.unreadable.push_back(prefix.substr(0, prefix.size() - 1));
  };
  const auto& hook = list_failure_hook();
  if (hook && hook(is_root ? "" : prefix.substr(0, prefix.size() - 1))) return unreadable();
  fs::directory_iterator it(dir, ec);
  if (ec) return unreadable();
  // A failed increment turns the iterator into the end, which looks like a finished listing. ec
  // tells the two apart after the loop, so errors of single entries go to the separate e.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    const auto& entry = *it;
    std::error_code e;
    const auto name = platform::path_u8(entry.path().filename());
    const auto status = entry.symlink_status(e);
    if (e) {
      out.unreadable.push_back(prefix + name);
      continue;
    }
    if (fs::is_symlink(status)) {
      // Links are neither followed nor written through; their names stay
      // untouched on both sides.
      out.links.push_back(prefix + name);
      continue;
    }
    if (fs::is_directory(status)) {
      // Entered only after this listing has ended, so cutting targets back to first_target drops
      // this folder's own files and no subfolder's.
      subfolders.push_back(entry.path());
      continue;
    }
    if (is_download_leftover(name)) {
      // What a killed download left behind; it would keep a folder alive.
      fs::remove(entry.path(), e);
      continue;
    }
    if (!fs::is_regular_file(status)) {
      if (!is_skipped_file_name(name)) out.unreadable.push_back(prefix + name);
      continue;
    }
    if (is_skipped_file_name(name)) continue;
    const auto size = entry.file_size(e);
    const auto mtime = e ? 0 : mtime_of(entry, e);
    if (e) {
      out.unreadable.push_back(prefix + name);
      // Counts as a file, or the folder could be reported as empty.
      any_file = true;
      continue;
    }
    out.targets.push_back({prefix + name, static_cast<std::int64_t>(size), mtime,
                           platform::path_u8(entry.path())});
    any_file = true;
  }
  if (ec) return unreadable();
  // The prefix already ends in "/", so it serves as the marker name; a folder "a" holding just
  // "x.tmp" yields "a/".
  if (!is_root && subfolders.empty() && !any_file) out.targets.push_back({prefix, 0, 0, ""});
  for (const auto& sub : subfolders)
    walk(sub, prefix + platform::path_u8(sub.filename()) + "/", false, out);
}

}  // namespace

void detail::set_list_failure_hook(std::function<bool(const std::string&)> hook) {
  list_failure_hook() = std::move(hook);
}

LocalScan scan_local_folder(const std::string& folder) {
  LocalScan out;
  walk(platform::current().native_path(folder), "", true, out);
  return out;
}

// Drops the unreadable and link lists, so a name missing here does not prove a missing file.
std::vector<LocalTarget> collect_local_targets(const std::string& folder) {
  return scan_local_folder(folder).targets;
}

}  // namespace tramelo::core
