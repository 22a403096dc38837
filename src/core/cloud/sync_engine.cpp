#include "core/cloud/sync_engine.h"

#include <cmath>
#include <filesystem>
#include <map>

#include "core/cloud/sync_settings.h"
#include "core/config/app_config.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;

namespace {

// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return text.substr(0, std::min(i, text.size()));
}

std::string size_text(std::int64_t bytes) {
  if (bytes >= 1024)
    return std::to_string(static_cast<std::int64_t>(std::llround(static_cast<double>(bytes) / 1024.0))) +
           "KB";
  return std::to_string(bytes) + "B";
}

bool is_marker(const std::string& name) { return !name.empty() && name.back() == '/'; }

void save_manifest(const std::string& key, const Manifest& manifest) {
  AppConfig entries = AppConfig::object();
  for (const auto& [name, size] : manifest) entries[name] = size;
  // A failed write only means the next sync plans from the older manifest.
  update_config([&](AppConfig& config) {
    if (!config.contains("cloud_sync") || !config["cloud_sync"].is_object())
      config["cloud_sync"] = AppConfig::object();
    auto& section = config["cloud_sync"];
    if (!section.contains("manifests") || !section["manifests"].is_object())
      section["manifests"] = AppConfig::object();
    section["manifests"][key] = std::move(entries);
  });
}

// Removes the folders above a deleted file while they are empty, up to but
// never including the sync folder.
void remove_empty_parents(fs::path dir, const fs::path& root) {
  std::error_code ec;
  const auto inside = [&root](const fs::path& d) {
    const fs::path rel = d.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
  };
  while (!dir.empty() && dir != root && inside(dir)) {
    if (!fs::is_empty(dir, ec) || ec) return;
    fs::remove(dir, ec);
    if (ec) return;
    dir = dir.parent_path();
  }
}

}  // namespace

Manifest load_manifest(const std::string& folder) {
  Manifest m;
  const auto config = load_config();
  try {
    const auto& entries = config.at("cloud_sync").at("manifests").at(normalise_sync_path(folder));
    for (const auto& [name, size] : entries.items())
      if (size.is_number_integer()) m[name] = size.get<std::int64_t>();
  } catch (const AppConfig::exception&) {
    // Missing or malformed: an empty manifest, which makes this a first sync.
  }
  return m;
}

SyncSummary cloud_sync_folder(CloudClient& cloud, const std::string& folder,
                              const std::string& storage_mode, const SyncCancelled& cancelled,
                              const SyncProgress& progress, const SyncLog& log,
                              bool confirm_deletions) {
  SyncSummary summary;
  const auto say = [&](const std::string& text) {
    if (progress) progress(text);
  };
  const auto note = [&](const std::string& symbol, const std::string& name,
                        const std::string& detail) {
    if (log) log(symbol, name, detail);
  };
  const auto root = platform::current().native_path(folder);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    note("×", platform::path_u8(root.filename()), "本地文件夹不存在");
    summary.failed = 1;
    return summary;
  }

  say("获取云端文件列表...");
  std::vector<CloudFile> files;
  try {
    files = cloud_list_files(cloud);
  } catch (const CloudError& e) {
    note("×", "云端列表", first_chars(e.message(), 60));
    summary.failed = 1;
    return summary;
  }

  // The list is newest first; a later record of the same name wins.
  std::map<std::string, CloudFile> by_name;
  Manifest cloud_sizes;
  for (const auto& f : files) {
    by_name[f.name] = f;
    cloud_sizes[f.name] = f.size;
  }
  const auto targets = collect_local_targets(folder);
  Manifest local_sizes;
  std::map<std::string, const LocalTarget*> local_by_name;
  std::unordered_set<std::string> base_names;
  for (const auto& t : targets) {
    local_sizes[t.name] = t.size;
    local_by_name[t.name] = &t;
    if (!t.path.empty()) base_names.insert(t.name.substr(t.name.rfind('/') + 1));
  }
  const auto key = normalise_sync_path(folder);
  const auto manifest = load_manifest(folder);
  const auto mode = storage_mode == "cloud_only" ? SyncMode::CloudOnly : SyncMode::Local;
  auto plan = plan_sync(local_sizes, cloud_sizes, manifest, base_names, mode);

  if (!confirm_deletions) {
    const auto hold = check_deletion_hold(plan, local_sizes.size(), cloud_sizes.size(), manifest.size());
    if (hold.held) {
      summary.held = true;
      summary.held_delete_local = hold.delete_local;
      summary.held_delete_cloud = hold.delete_cloud;
      return summary;
    }
  }

  Manifest next = plan.recorded;
  for (const auto& b : plan.baseline) {
    ++summary.skipped;
    note("=", b.name, "首次同步基线（旧版平铺副本）");
  }

  const std::size_t total = plan.total();
  std::size_t done = 0;
  // False when the run must stop here (cancelled).
  const auto begin_action = [&](const char* word, const std::string& name) {
    if (cancelled && cancelled()) {
      say("已暂停");
      return false;
    }
    ++done;
    say(std::string(word) + " " + std::to_string(done) + "/" + std::to_string(total) + "：" + name);
    return true;
  };

  for (const auto& a : plan.delete_cloud) {
    if (!begin_action("删除云端", a.name)) return summary;
    try {
      cloud_delete_file(cloud, by_name.at(a.name).id);
      ++summary.del_cloud;
      note("×", a.name, "本地已删除，云端同步删除");
    } catch (const CloudError& e) {
      ++summary.failed;
      note("×", a.name, "云端删除失败 " + first_chars(e.message(), 40));
    }
  }
  for (const auto& a : plan.delete_local) {
    if (!begin_action("删除本地", a.name)) return summary;
    const auto path = join_cloud_name(root, a.name);
    std::error_code e;
    if (!path) {
      e = std::make_error_code(std::errc::invalid_argument);
    } else if (is_marker(a.name)) {
      // An empty folder's marker removes the folder only while it is still empty.
      if (fs::is_directory(*path, e) && fs::is_empty(*path, e)) fs::remove(*path, e);
      e.clear();
    } else {
      if (fs::exists(fs::symlink_status(*path, e))) fs::remove(*path, e);
      if (!e) remove_empty_parents(path->parent_path(), root);
    }
    if (e) {
      ++summary.failed;
      note("×", a.name, "本地删除失败 " + first_chars(e.message(), 40));
      continue;
    }
    ++summary.del_local;
    note("×", a.name, "云端已删除，本地同步删除");
  }
  for (const auto& a : plan.uploads) {
    if (!begin_action("上传", a.name)) return summary;
    try {
      if (is_marker(a.name)) {
        cloud_upload_marker(cloud, a.name);
        next[a.name] = 0;
        note("↑", a.name, "空文件夹已备份");
      } else {
        cloud_upload_file(cloud, local_by_name.at(a.name)->path, a.name);
        next[a.name] = a.size;
        note("↑", a.name, size_text(a.size) + " 上传成功");
      }
      ++summary.uploaded;
    } catch (const CloudError& e) {
      ++summary.failed;
      note("×", a.name, "上传失败 " + first_chars(e.message(), 50));
    }
  }
  for (const auto& a : plan.downloads) {
    if (!begin_action("下载", a.name)) return summary;
    try {
      if (is_marker(a.name)) {
        const auto path = join_cloud_name(root, a.name);
        std::error_code e;
        if (!path) throw CloudError("文件名不安全，已拒绝：" + a.name, 0);
        fs::create_directories(*path, e);
        if (e) throw CloudError(e.message(), 0);
        next[a.name] = 0;
        note("↓", a.name, "空文件夹已创建");
      } else {
        cloud_download_file(cloud, by_name.at(a.name).id, a.name, platform::path_u8(root));
        next[a.name] = a.size;
        note("↓", a.name, "已下载");
      }
      ++summary.downloaded;
    } catch (const CloudError& e) {
      ++summary.failed;
      note("×", a.name, "下载失败 " + first_chars(e.message(), 50));
    }
  }

  if (!(cancelled && cancelled())) save_manifest(key, next);
  return summary;
}

}  // namespace tramelo::core
