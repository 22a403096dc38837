/*
 * Gathers the inputs of the sync plan: the cloud list, the local walk and the journal's records,
 * in that order. A failed cloud list or an unreadable root is logged and ends it with false before
 * the journal is read, so no plan is built from a side that merely looks empty. The caller sets
 * d.root and d.key first.
 */
#include "core/cloud/sync_discovery.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf32.h"

namespace tramelo::core::detail {

namespace {

bool is_marker(const std::string& name) { return !name.empty() && name.back() == '/'; }

}  // namespace

bool discover(Discovery& d, CloudClient& cloud, SyncJournal& journal, const std::string& folder,
              const std::string& storage_mode, const Progress& progress, const SyncLog& log) {
  const auto note = [&](const std::string& name, const std::string& detail) {
    if (log) log("×", name, detail);
  };
  progress.status("获取云端文件列表...");
  std::vector<CloudFile> files;
  try {
    files = cloud_list_files(cloud);
  } catch (const CloudError& e) {
    note("云端列表", platform::utf8_left(e.message(), 60));
    return false;
  }
  // The list is newest first; a later record of the same name wins.
  for (const auto& f : files) {
    d.cloud[f.name] = f;
    d.in.cloud[f.name] = {f.size, f.version, f.id};
  }

  d.scan = scan_local_folder(folder);
  if (d.scan.root_unreadable) {
    note(platform::path_u8(d.root.filename()), "本地文件夹无法读取");
    return false;
  }
  for (std::size_t i = 0; i < d.scan.targets.size(); ++i) {
    const auto& t = d.scan.targets[i];
    d.in.local[t.name] = {t.size, t.mtime};
    d.local[t.name] = i;
    // Without a "/" rfind gives npos, and npos + 1 is 0, so the whole name is the base; "a/b.pds"
    // goes under "b.pds".
    if (!t.path.empty()) d.in.local_by_base[t.name.substr(t.name.rfind('/') + 1)].push_back(t.name);
  }
  d.blocked = d.scan.unreadable;
  d.blocked.insert(d.blocked.end(), d.scan.links.begin(), d.scan.links.end());
  for (const auto& b : d.scan.unreadable) note(b, "无法读取，已跳过，两边都不改动");
  for (const auto& b : d.scan.links) note(b, "链接不跟随，已跳过，两边都不改动");
  // Holds a reference into d, as local_hash does, so d must stay in place while d.in is used. A
  // blocked "a/b" covers "a/b" and "a/b/c" but not "a/bc".
  d.in.left_alone = [&blocked = d.blocked](const std::string& name) {
    for (const auto& b : blocked)
      if (name.compare(0, b.size(), b) == 0 && (name.size() == b.size() || name[b.size()] == '/'))
        return true;
    // Names the walk never takes for files would look deleted locally after every download.
    return !is_marker(name) && is_skipped_file_name(name.substr(name.find_last_of("/\\") + 1));
  };
  d.in.local_hash = [&d](const std::string& name) -> std::optional<std::string> {
    const auto it = d.local.find(name);
    // Folder markers have no path and so no hash.
    if (it == d.local.end() || d.scan.targets[it->second].path.empty()) return std::nullopt;
    return hash_file(d.scan.targets[it->second].path);
  };
  d.in.manifest = journal.load(d.key);
  d.in.mode = storage_mode == "cloud_only" ? SyncMode::CloudOnly : SyncMode::Local;
  return true;
}

}  // namespace tramelo::core::detail
