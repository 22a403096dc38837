#include "core/cloud/sync_engine.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>

#include "core/cloud/sync_settings.h"
#include "core/config/app_config.h"
#include "platform/file_lock.h"
#include "platform/c_runtime.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf32.h"

namespace tramelo::core {

namespace fs = std::filesystem;

namespace {

std::string size_text(std::int64_t bytes) {
  if (bytes >= 1024)
    return std::to_string(static_cast<std::int64_t>(std::llround(static_cast<double>(bytes) / 1024.0))) +
           "KB";
  return std::to_string(bytes) + "B";
}

bool is_marker(const std::string& name) { return !name.empty() && name.back() == '/'; }

void save_manifest(const std::string& key, const Manifest& manifest) {
  AppConfig entries = AppConfig::object();
  for (const auto& [name, e] : manifest) {
    AppConfig entry = AppConfig::object();
    entry["size"] = e.size;
    if (e.mtime != 0) entry["mtime"] = e.mtime;
    if (!e.hash.empty()) entry["hash"] = e.hash;
    if (e.version != 0) entry["version"] = e.version;
    entries[name] = std::move(entry);
  }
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

// The lock file that keeps two syncs of one folder apart, beside config.json.
std::string sync_lock_path(const std::string& key) {
  const auto dir = platform::u8path(get_config_path()).parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  return platform::path_u8(dir / platform::u8path("sync-" + hash_bytes(key).substr(0, 16) + ".lock"));
}

// The local time of a conflict, as a file name can hold it: "2026-12-16 11-30".
std::string conflict_time() {
  const auto t = static_cast<std::time_t>(platform::current().clock().wall_now());
  const std::tm tm = platform::local_time(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H-%M", &tm);
  return buf;
}

// A folder of its own under the system's temporary folder, removed with the object.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    std::error_code ec;
    path = fs::temp_directory_path(ec) / platform::u8path(std::string("tramelo-sync-") + hex);
    fs::create_directories(path, ec);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

}  // namespace

Manifest load_manifest(const std::string& folder) {
  Manifest m;
  const auto config = load_config();
  try {
    const auto& entries = config.at("cloud_sync").at("manifests").at(normalise_sync_path(folder));
    for (const auto& [name, value] : entries.items()) {
      // Earlier releases kept the size alone.
      if (value.is_number_integer()) {
        m[name].size = value.get<std::int64_t>();
      } else if (value.is_object() && value.value("size", AppConfig()).is_number_integer()) {
        ManifestEntry e;
        e.size = value["size"].get<std::int64_t>();
        if (value.value("mtime", AppConfig()).is_number_integer()) e.mtime = value["mtime"].get<std::int64_t>();
        if (value.value("hash", AppConfig()).is_string()) e.hash = value["hash"].get<std::string>();
        if (value.value("version", AppConfig()).is_number_integer())
          e.version = value["version"].get<std::int64_t>();
        m[name] = e;
      }
    }
  } catch (const AppConfig::exception&) {
    // Missing or malformed: an empty manifest, which makes this a first sync.
  }
  return m;
}

namespace {

// How many failed connections in a row end a run: the server is gone, and
// every remaining file would only fail the same way.
constexpr int MAX_CONNECTION_FAILURES = 3;

class FolderSync {
 public:
  FolderSync(CloudClient& cloud, const fs::path& root, const SyncCancelled& cancelled,
             const SyncProgress& progress, const SyncLog& log)
      : cloud_(cloud), root_(root), cancelled_(cancelled), progress_(progress), log_(log) {}

  SyncSummary summary;
  Manifest next;
  bool stopped = false;  // cancelled or aborted
  bool cancelled_run = false;

  void say(const std::string& text) {
    if (progress_) progress_(text);
  }
  void note(const std::string& symbol, const std::string& name, const std::string& detail) {
    if (log_) log_(symbol, name, detail);
  }

  // Runs one action: counts it, reports it, and turns its failure into a
  // counted, logged failure. False once the run must stop.
  template <typename Body>
  bool act(const char* word, const std::string& name, const char* fail_text, std::size_t cut,
           Body body) {
    if (stopped) return false;
    if (cancelled_ && cancelled_()) {
      say("已暂停");
      stopped = cancelled_run = true;
      return false;
    }
    ++done_;
    say(std::string(word) + " " + std::to_string(done_) + "/" + std::to_string(total) + "：" + name);
    try {
      body();
      connection_failures_ = 0;
    } catch (const CloudError& e) {
      ++summary.failed;
      note("×", name, fail_text + platform::utf8_left(e.message(), cut));
      if (!e.connection_lost()) {
        connection_failures_ = 0;
      } else if (++connection_failures_ >= MAX_CONNECTION_FAILURES) {
        note("×", "云端", "服务器连接中断，已停止本次同步：" + platform::utf8_left(e.message(), 40));
        summary.aborted = stopped = true;
        return false;
      }
    }
    return true;
  }

  std::size_t total = 0;

 private:
  CloudClient& cloud_;
  fs::path root_;
  const SyncCancelled& cancelled_;
  const SyncProgress& progress_;
  const SyncLog& log_;
  std::size_t done_ = 0;
  int connection_failures_ = 0;
};

std::int64_t mtime_now(const fs::path& path, std::error_code& ec) {
  return static_cast<std::int64_t>(fs::last_write_time(path, ec).time_since_epoch().count());
}

}  // namespace

SyncSummary cloud_sync_folder(CloudClient& cloud, const std::string& folder,
                              const std::string& storage_mode, const SyncCancelled& cancelled,
                              const SyncProgress& progress, const SyncLog& log,
                              bool confirm_deletions, bool restore_deletions) {
  const auto root = platform::current().native_path(folder);
  FolderSync run(cloud, root, cancelled, progress, log);
  auto& summary = run.summary;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    run.note("×", platform::path_u8(root.filename()), "本地文件夹不存在");
    summary.failed = 1;
    return summary;
  }
  const auto key = normalise_sync_path(folder);
  // One sync of a folder at a time, across the page and the command line.
  std::string lock_error;
  const auto lock = platform::FileLock::acquire(sync_lock_path(key), 0, lock_error);
  if (!lock) {
    run.note("×", platform::path_u8(root.filename()), "该文件夹正在同步");
    summary.failed = 1;
    summary.aborted = true;
    return summary;
  }

  run.say("获取云端文件列表...");
  std::vector<CloudFile> files;
  try {
    files = cloud_list_files(cloud);
  } catch (const CloudError& e) {
    run.note("×", "云端列表", platform::utf8_left(e.message(), 60));
    summary.failed = 1;
    return summary;
  }

  // The list is newest first; a later record of the same name wins.
  std::map<std::string, CloudFile> by_name;
  PlanInputs in;
  for (const auto& f : files) {
    by_name[f.name] = f;
    in.cloud[f.name] = {f.size, f.version};
  }
  const auto scan = scan_local_folder(folder);
  if (scan.root_unreadable) {
    run.note("×", platform::path_u8(root.filename()), "本地文件夹无法读取");
    summary.failed = 1;
    return summary;
  }
  std::map<std::string, const LocalTarget*> local_by_name;
  for (const auto& t : scan.targets) {
    in.local[t.name] = {t.size, t.mtime};
    local_by_name[t.name] = &t;
    if (!t.path.empty()) in.local_by_base[t.name.substr(t.name.rfind('/') + 1)].push_back(t.name);
  }
  std::vector<std::string> blocked = scan.unreadable;
  blocked.insert(blocked.end(), scan.links.begin(), scan.links.end());
  for (const auto& b : scan.unreadable) run.note("×", b, "无法读取，已跳过，两边都不改动");
  for (const auto& b : scan.links) run.note("×", b, "链接不跟随，已跳过，两边都不改动");
  summary.left_alone += static_cast<int>(blocked.size());
  in.left_alone = [&blocked](const std::string& name) {
    for (const auto& b : blocked)
      if (name.compare(0, b.size(), b) == 0 && (name.size() == b.size() || name[b.size()] == '/'))
        return true;
    // Names the walk never takes for files would look deleted locally after every download.
    if (!is_marker(name) && is_skipped_file_name(name.substr(name.find_last_of("/\\") + 1)))
      return true;
    return false;
  };
  in.local_hash = [&local_by_name](const std::string& name) -> std::optional<std::string> {
    const auto it = local_by_name.find(name);
    if (it == local_by_name.end() || it->second->path.empty()) return std::nullopt;
    return hash_file(it->second->path);
  };
  in.manifest = load_manifest(folder);
  in.mode = storage_mode == "cloud_only" ? SyncMode::CloudOnly : SyncMode::Local;
  const bool two_way = in.mode == SyncMode::Local;
  auto plan = plan_sync(in);

  if (restore_deletions) {
    // Nothing is deleted: what went missing on one side comes back from the other.
    for (auto& a : plan.delete_cloud) plan.downloads.push_back(std::move(a));
    for (auto& a : plan.delete_local) plan.uploads.push_back(std::move(a));
    plan.delete_cloud.clear();
    plan.delete_local.clear();
    const auto by_name_order = [](const SyncAction& x, const SyncAction& y) { return x.name < y.name; };
    std::sort(plan.downloads.begin(), plan.downloads.end(), by_name_order);
    std::sort(plan.uploads.begin(), plan.uploads.end(), by_name_order);
  } else if (!confirm_deletions) {
    const auto hold =
        check_deletion_hold(plan, in.local.size(), in.cloud.size(), in.manifest.size());
    if (hold.held) {
      summary.held = true;
      summary.held_delete_local = hold.delete_local;
      summary.held_delete_cloud = hold.delete_cloud;
      return summary;
    }
  }

  for (const auto& c : plan.case_collisions)
    run.note("×", c.name, "与“" + c.other + "”只差大小写，Windows 上会落到同一处，未下载");
  for (const auto& u : plan.unreadable) run.note("×", u, "无法读取，已跳过，两边都不改动");
  summary.left_alone += static_cast<int>(plan.case_collisions.size() + plan.unreadable.size());

  // Every name keeps its previous entry until its action succeeds, so a
  // failed or never-run action is decided afresh, from the same state, next time.
  auto& next = run.next;
  next = plan.recorded;
  for (const auto& list : {&plan.delete_cloud, &plan.delete_local, &plan.uploads, &plan.downloads,
                           &plan.conflicts, &plan.compares, &plan.flats})
    for (const auto& a : *list) {
      const auto m = in.manifest.find(a.name);
      if (m != in.manifest.end()) next[a.name] = m->second;
    }
  run.total = plan.total();

  const auto local_of = [&](const std::string& name) -> const LocalTarget& {
    return *local_by_name.at(name);
  };
  // The local file is still as the scan found it (nothing written to it since).
  const auto unchanged_since_scan = [&](const std::string& name) {
    const auto it = local_by_name.find(name);
    if (it == local_by_name.end()) return true;
    std::error_code e;
    const auto path = platform::u8path(it->second->path);
    const auto size = fs::file_size(path, e);
    if (e) return false;
    const auto mtime = mtime_now(path, e);
    return !e && static_cast<std::int64_t>(size) == it->second->size && mtime == it->second->mtime;
  };
  const auto upload = [&](const std::string& name) {
    if (is_marker(name)) {
      const auto up = cloud_upload_marker(cloud, name);
      next[name] = {0, 0, "", up.version};
      run.note("↑", name, "空文件夹已备份");
    } else {
      const auto& t = local_of(name);
      const auto up = cloud_upload_file(cloud, t.path, name);
      next[name] = {up.size, t.mtime, up.hash, up.version};
      run.note("↑", name, size_text(up.size) + " 上传成功");
    }
    ++summary.uploaded;
  };
  // Downloads `name` into the folder as `as`; the manifest entry of the bytes written.
  const auto download_to = [&](const std::string& name, const std::string& as) {
    if (!join_cloud_name(root, as)) throw CloudError("文件名不安全，已拒绝：" + as, 0);
    if (crosses_link(root, as)) throw CloudError("路径经过链接，未写入：" + as, 0);
    const auto& f = by_name.at(name);
    const auto path = platform::u8path(cloud_download_file(cloud, f.id, as, platform::path_u8(root)));
    std::error_code e;
    const auto mtime = mtime_now(path, e);
    const auto hash = hash_file(platform::path_u8(path));
    return ManifestEntry{f.size, e ? 0 : mtime, hash ? *hash : "", f.version};
  };
  const auto download = [&](const std::string& name) {
    if (is_marker(name)) {
      const auto path = join_cloud_name(root, name);
      if (!path) throw CloudError("文件名不安全，已拒绝：" + name, 0);
      if (crosses_link(root, name)) throw CloudError("路径经过链接，未写入：" + name, 0);
      std::error_code e;
      fs::create_directories(*path, e);
      if (e) throw CloudError(e.message(), 0);
      next[name] = {0, 0, "", by_name.at(name).version};
      run.note("↓", name, "空文件夹已创建");
    } else {
      if (!unchanged_since_scan(name)) throw CloudError("本地文件刚被修改，未覆盖", 0);
      next[name] = download_to(name, name);
      run.note("↓", name, "已下载");
    }
    ++summary.downloaded;
  };
  // Both sides changed: the cloud's version lands beside the file as a
  // conflict copy, then both go to the cloud.
  const auto conflict = [&](const std::string& name) {
    auto copy = conflict_copy_name(name, "来自云端", conflict_time());
    for (int n = 2; in.local.count(copy) || in.cloud.count(copy) || next.count(copy); ++n)
      copy = conflict_copy_name(name, "来自云端", conflict_time() + " " + std::to_string(n));
    auto copy_entry = download_to(name, copy);
    ++summary.downloaded;
    ++summary.conflicts;
    run.note("↓", copy, "两边都改过：云端版本另存为冲突副本");
    // The cloud's version is now kept locally: what is left is a local change
    // (a size no file has makes it count as changed whatever happens next).
    auto& entry = next[name];
    entry.version = by_name.at(name).version;
    entry.size = -1;
    const auto& t = local_of(name);
    // The copy enters the manifest only once it is in the cloud too: until
    // then the next sync sees a new local file and uploads it.
    const auto copy_path = platform::path_u8(*join_cloud_name(root, copy));
    const auto up_copy = cloud_upload_file(cloud, copy_path, copy);
    copy_entry.version = up_copy.version;
    next[copy] = copy_entry;
    ++summary.uploaded;
    const auto up = cloud_upload_file(cloud, t.path, name);
    next[name] = {up.size, t.mtime, up.hash, up.version};
    ++summary.uploaded;
    run.note("↑", name, "本机版本已上传，云端版本在冲突副本里");
  };
  // The cloud file's content hash, fetched into a scratch folder.
  const auto cloud_hash = [&](const std::string& name) {
    ScratchDir scratch;
    const auto path = cloud_download_file(cloud, by_name.at(name).id, "compare", platform::path_u8(scratch.path));
    const auto h = hash_file(path);
    if (!h) throw CloudError("无法读取下载的比较副本", 0);
    return *h;
  };

  for (const auto& a : plan.delete_cloud)
    run.act("删除云端", a.name, "云端删除失败 ", 40, [&] {
      cloud_delete_file(cloud, by_name.at(a.name).id);
      next.erase(a.name);
      ++summary.del_cloud;
      run.note("×", a.name, "本地已删除，云端同步删除");
    });
  for (const auto& a : plan.delete_local)
    run.act("删除本地", a.name, "本地删除失败 ", 40, [&] {
      const auto path = join_cloud_name(root, a.name);
      if (!path) throw CloudError("文件名不安全", 0);
      if (crosses_link(root, a.name)) throw CloudError("路径经过链接，未删除", 0);
      std::error_code e;
      if (is_marker(a.name)) {
        // An empty folder's marker removes the folder only while it is still empty.
        if (fs::is_directory(*path, e) && fs::is_empty(*path, e)) fs::remove(*path, e);
        e.clear();
      } else {
        // Only the very copy the last sync saw: a file changed since is kept.
        if (!unchanged_since_scan(a.name)) throw CloudError("本地文件刚被修改，未删除", 0);
        fs::remove(*path, e);
        if (!e) remove_empty_parents(path->parent_path(), root);
      }
      if (e) throw CloudError(e.message(), 0);
      next.erase(a.name);
      ++summary.del_local;
      run.note("×", a.name, "云端已删除，本地同步删除");
    });
  for (const auto& a : plan.uploads)
    run.act("上传", a.name, "上传失败 ", 50, [&] {
      if (in.manifest.count(a.name) && !in.cloud.count(a.name))
        run.note("↑", a.name, "云端已删除，但本机改过：保留并重新上传");
      upload(a.name);
    });
  for (const auto& a : plan.conflicts)
    run.act("上传", a.name, "冲突处理失败 ", 50, [&] { conflict(a.name); });
  for (const auto& a : plan.compares)
    run.act("比较", a.name, "比较失败 ", 50, [&] {
      const auto theirs = cloud_hash(a.name);
      const auto ours = hash_file(local_of(a.name).path);
      if (!ours) throw CloudError("无法读取本地文件", 0);
      if (theirs == *ours) {
        const auto& t = local_of(a.name);
        next[a.name] = {t.size, t.mtime, *ours, by_name.at(a.name).version};
        ++summary.skipped;
        run.note("=", a.name, "两边内容相同");
      } else if (two_way) {
        conflict(a.name);
      } else {
        upload(a.name);
      }
    });
  for (const auto& a : plan.flats)
    run.act("比较", a.name, "比较失败 ", 50, [&] {
      const auto theirs = cloud_hash(a.name);
      bool same = false;
      for (const auto& local_name : in.local_by_base.at(a.name)) {
        const auto& t = local_of(local_name);
        if (t.size != a.size) continue;
        const auto ours = hash_file(t.path);
        if (ours && *ours == theirs) same = true;
      }
      if (same) {
        next[a.name] = {a.size, 0, theirs, by_name.at(a.name).version};
        ++summary.skipped;
        run.note("=", a.name, "首次同步基线（旧版平铺副本）");
      } else if (two_way) {
        download(a.name);
      }
    });
  for (const auto& a : plan.downloads)
    run.act("下载", a.name, "下载失败 ", 50, [&] {
      if (in.manifest.count(a.name) && !in.local.count(a.name))
        run.note("↓", a.name, "本地已删除，但云端改过：保留并重新下载");
      download(a.name);
    });

  if (!run.cancelled_run) save_manifest(key, next);
  return summary;
}

}  // namespace tramelo::core
