#include "core/cloud/sync_propagate.h"

#include "core/cloud/local_changes.h"

#include <sodium.h>

#include <cmath>
#include <ctime>
#include <atomic>
#include <new>
#include <thread>
#include <set>

#include "platform/c_runtime.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf32.h"

namespace tramelo::core::detail {

namespace fs = std::filesystem;

namespace {

// How many failed connections in a row end a run: the server is gone, and
// every remaining file would only fail the same way.
constexpr int MAX_CONNECTION_FAILURES = 3;
// Long lists of transfers run this many at a time; short ones one by one, in
// name order.
constexpr std::size_t TRANSFERS = 4;
constexpr std::size_t PARALLEL_FROM = 32;

bool is_marker(const std::string& name) { return !name.empty() && name.back() == '/'; }

std::string size_text(std::int64_t bytes) {
  if (bytes >= 1024)
    return std::to_string(static_cast<std::int64_t>(std::llround(static_cast<double>(bytes) / 1024.0))) +
           "KB";
  return std::to_string(bytes) + "B";
}

std::int64_t mtime_of(const fs::path& path, std::error_code& ec) {
  return static_cast<std::int64_t>(fs::last_write_time(path, ec).time_since_epoch().count());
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

template <typename Body>
void Propagation::act(const char* word, const std::string& name, const char* fail_text,
                      std::size_t cut, Body body) {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    if (progress_.cancelled()) {
      progress_.status("已暂停");
      stopped_ = cancelled_run = true;
      return;
    }
    ++done_;
    progress_.status(std::string(word) + " " + std::to_string(done_) + "/" + std::to_string(total_) +
                     "：" + name);
  }
  const auto failed = [&](const std::string& why) {
    std::lock_guard lock(mu_);
    ++summary.failed;
    note("×", name, fail_text + why);
  };
  try {
    body();
    std::lock_guard lock(mu_);
    connection_failures_ = 0;
  } catch (const CloudError& e) {
    std::lock_guard lock(mu_);
    if (e.status() == 401) {
      // Every further request would be refused the same way: one line, once.
      ++summary.failed;
      if (!stopped_) note("×", "云端", "未登录或登录已过期，已停止本次同步");
      summary.aborted = stopped_ = true;
      return;
    }
    if (stopped_ && summary.aborted) return;  // said once already
    failed(platform::utf8_left(e.message(), cut));
    if (!e.connection_lost()) {
      connection_failures_ = 0;
    } else if (++connection_failures_ >= MAX_CONNECTION_FAILURES) {
      note("×", "云端", "服务器连接中断，已停止本次同步：" + platform::utf8_left(e.message(), 40));
      summary.aborted = stopped_ = true;
    }
  } catch (const std::bad_alloc&) {
    failed("内存不足");
  } catch (const std::exception& e) {
    failed(platform::utf8_left(e.what(), cut));
  }
}

template <typename Body>
void Propagation::act_all(const std::vector<SyncAction>& list, Body body) {
  if (list.size() < PARALLEL_FROM) {
    for (const auto& a : list) body(a);
    return;
  }
  // Several transfers at once, each worker on its own kept-alive connection;
  // every record and report still goes through one lock.
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < TRANSFERS; ++w)
    workers.emplace_back([&] {
      const cloud_client::KeepConnections keep;
      for (std::size_t i = next++; i < list.size(); i = next++) body(list[i]);
    });
  for (auto& t : workers) t.join();
}

bool Propagation::unchanged_since_scan(const std::string& name) const {
  const auto it = d_.local.find(name);
  if (it == d_.local.end()) return true;
  const auto& t = d_.scan.targets[it->second];
  std::error_code e;
  const auto path = platform::u8path(t.path);
  const auto size = fs::file_size(path, e);
  if (e) return false;
  const auto mtime = mtime_of(path, e);
  return !e && static_cast<std::int64_t>(size) == t.size && mtime == t.mtime;
}

std::string Propagation::copy_name(const std::string& name) const {
  auto copy = conflict_copy_name(name, "来自云端", conflict_time());
  const auto taken = [&](const std::string& c) {
    const auto path = join_cloud_name(d_.root, c);
    std::error_code ec;
    return d_.in.local.count(c) || d_.in.cloud.count(c) || (path && fs::exists(*path, ec));
  };
  for (int n = 2; taken(copy); ++n)
    copy = conflict_copy_name(name, "来自云端", conflict_time() + " " + std::to_string(n));
  return copy;
}

ManifestEntry Propagation::fetch(const std::string& name, const std::string& as, std::int64_t file_id,
                                 std::int64_t version) {
  if (!join_cloud_name(d_.root, as)) {
    if (as == name) journal_.mark_refused(d_.key, name);
    throw CloudError("文件名不安全，已拒绝：" + as, 0);
  }
  if (name_too_long(as)) throw CloudError("名称过长，未写入：" + as, 0);
  if (crosses_link(d_.root, as)) throw CloudError("路径经过链接，未写入：" + as, 0);
  const auto* f = d_.cloud_file(name);
  if (version == 0 && f) version = f->version;
  const auto path = platform::u8path(cloud_download_file(cloud_, file_id, as, platform::path_u8(d_.root), version));
  std::error_code e;
  const auto size = fs::file_size(path, e);
  const auto mtime = mtime_of(path, e);
  const auto hash = hash_file(platform::path_u8(path));
  return {static_cast<std::int64_t>(size), e ? 0 : mtime, hash ? *hash : "", version, file_id};
}

ManifestEntry Propagation::send(const std::string& name, const std::string& path, std::int64_t mtime) {
  const auto up = cloud_upload_file(cloud_, path, name);
  ManifestEntry sent{up.size, mtime, up.hash, up.version, up.file_id};
  // The version this upload should have made: one past the version the plan
  // saw of the same cloud file, or the first of a new one. More means another
  // computer uploaded in between; that version would otherwise be found only
  // in the history.
  const auto* planned = d_.cloud_file(name);
  const std::int64_t expected = planned && planned->id == up.file_id ? planned->version + 1 : 1;
  if (up.version > expected && up.version > 1) {
    record(name, sent);
    keep_cloud_version(name, up.file_id, up.version - 1, up.hash,
                       "同步期间另一台电脑改过云端：那一版另存为冲突副本");
  }
  return sent;
}

bool Propagation::keep_cloud_version(const std::string& name, std::int64_t file_id, std::int64_t version,
                                     const std::string& same_as, const char* why) {
  const auto copy = copy_name(name);
  const auto entry = fetch(name, copy, file_id, version);
  const auto copy_path = *join_cloud_name(d_.root, copy);
  if (entry.hash == same_as) {
    std::error_code ec;
    fs::remove(copy_path, ec);
    return false;
  }
  count(&SyncSummary::downloaded);
  count(&SyncSummary::conflicts);
  note("↓", copy, why);
  // The copy enters the journal only once it is in the cloud too: until then
  // the next sync sees a new local file and uploads it.
  const auto up = cloud_upload_file(cloud_, platform::path_u8(copy_path), copy);
  record(copy, {up.size, entry.mtime, up.hash, up.version, up.file_id});
  count(&SyncSummary::uploaded);
  return true;
}

void Propagation::delete_cloud(const std::string& name) {
  cloud_delete_file(cloud_, d_.cloud.at(name).id);
  forget(name);
  count(&SyncSummary::del_cloud);
  note("×", name, "本地已删除，云端同步删除");
}

void Propagation::delete_local(const std::string& name) {
  const auto path = join_cloud_name(d_.root, name);
  if (!path) throw CloudError("文件名不安全", 0);
  if (crosses_link(d_.root, name)) throw CloudError("路径经过链接，未删除", 0);
  std::error_code e;
  if (is_marker(name)) {
    // An empty folder's marker removes the folder only while it is still empty.
    if (fs::is_directory(*path, e) && fs::is_empty(*path, e)) fs::remove(*path, e);
    e.clear();
  } else {
    // Only the very copy the last sync saw: a file changed since is kept.
    if (!unchanged_since_scan(name)) throw CloudError("本地文件刚被修改，未删除", 0);
    fs::remove(*path, e);
    if (!e) remove_empty_parents(path->parent_path(), d_.root);
  }
  if (e) throw CloudError(e.message(), 0);
  forget(name);
  count(&SyncSummary::del_local);
  note("×", name, "云端已删除，本地同步删除");
}

void Propagation::upload(const std::string& name) {
  if (is_marker(name)) {
    const auto up = cloud_upload_marker(cloud_, name);
    record(name, {0, 0, "", up.version, up.file_id});
    note("↑", name, "空文件夹已备份");
  } else {
    const auto& t = d_.local_target(name);
    const auto sent = send(name, t.path, t.mtime);
    record(name, sent);
    note("↑", name, size_text(sent.size) + " 上传成功");
  }
  count(&SyncSummary::uploaded);
}

void Propagation::download(const std::string& name) {
  const auto& f = d_.cloud.at(name);
  if (is_marker(name)) {
    const auto path = join_cloud_name(d_.root, name);
    if (!path) {
      journal_.mark_refused(d_.key, name);
      throw CloudError("文件名不安全，已拒绝：" + name, 0);
    }
    if (crosses_link(d_.root, name)) throw CloudError("路径经过链接，未写入：" + name, 0);
    std::error_code e;
    fs::create_directories(*path, e);
    if (e) throw CloudError(e.message(), 0);
    record(name, {0, 0, "", f.version, f.id});
    note("↓", name, "空文件夹已创建");
  } else {
    if (!unchanged_since_scan(name)) throw CloudError("本地文件刚被修改，未覆盖", 0);
    record(name, fetch(name, name, f.id, f.version));
    note("↓", name, "已下载");
  }
  count(&SyncSummary::downloaded);
}

// Both sides changed since the journal's record (or both appeared): the
// contents decide. Equal ones are recorded; where one side still holds the
// recorded contents, the other side's simply wins; otherwise the cloud's
// version lands beside the file as a conflict copy and both go to the cloud.
void Propagation::conflict(const std::string& name, const std::string& base) {
  const auto& f = d_.cloud.at(name);
  const auto path = *join_cloud_name(d_.root, name);
  const auto copy = copy_name(name);
  auto theirs = fetch(name, copy, f.id, f.version);
  const auto copy_path = *join_cloud_name(d_.root, copy);
  std::error_code ec;
  const auto ours = hash_file(platform::path_u8(path));
  const auto size = fs::file_size(path, ec);
  const auto mtime = mtime_of(path, ec);
  if (!ours || ec) {
    fs::remove(copy_path, ec);
    throw CloudError("无法读取本地文件", 0);
  }
  if (theirs.hash == *ours) {
    fs::remove(copy_path, ec);
    record(name, {static_cast<std::int64_t>(size), mtime, *ours, f.version, f.id});
    count(&SyncSummary::skipped);
    note("=", name, "两边内容相同");
    return;
  }
  if (!base.empty() && theirs.hash == base) {
    fs::remove(copy_path, ec);
    record(name, send(name, platform::path_u8(path), mtime));
    count(&SyncSummary::uploaded);
    note("↑", name, size_text(static_cast<std::int64_t>(size)) + " 上传成功");
    return;
  }
  if (!base.empty() && *ours == base) {
    fs::rename(copy_path, path, ec);
    if (ec) {
      fs::remove(copy_path, ec);
      throw CloudError("无法替换本地文件", 0);
    }
    theirs.mtime = mtime_of(path, ec);
    record(name, theirs);
    count(&SyncSummary::downloaded);
    note("↓", name, "已下载");
    return;
  }
  count(&SyncSummary::downloaded);
  count(&SyncSummary::conflicts);
  note("↓", copy, "两边都改过：云端版本另存为冲突副本");
  // The cloud's version is now kept locally: what is left is a local change
  // (a size no file has makes it count as changed whatever happens next).
  record(name, {-1, 0, "", f.version, f.id});
  const auto up_copy = cloud_upload_file(cloud_, platform::path_u8(copy_path), copy);
  record(copy, {up_copy.size, theirs.mtime, up_copy.hash, up_copy.version, up_copy.file_id});
  count(&SyncSummary::uploaded);
  record(name, send(name, platform::path_u8(path), mtime));
  count(&SyncSummary::uploaded);
  note("↑", name, "本机版本已上传，云端版本在冲突副本里");
}

// Upload only: equal contents are recorded, different ones uploaded.
void Propagation::compare(const std::string& name) {
  const auto& f = d_.cloud.at(name);
  const auto& t = d_.local_target(name);
  ScratchDir scratch;
  const auto path = cloud_download_file(cloud_, f.id, "compare", platform::path_u8(scratch.path), f.version);
  const auto theirs = hash_file(path);
  const auto ours = hash_file(t.path);
  if (!theirs) throw CloudError("无法读取下载的比较副本", 0);
  if (!ours) throw CloudError("无法读取本地文件", 0);
  if (*theirs == *ours) {
    record(name, {t.size, t.mtime, *ours, f.version, f.id});
    count(&SyncSummary::skipped);
    note("=", name, "两边内容相同");
  } else {
    upload(name);
  }
}

void Propagation::flat(const SyncAction& a) {
  const auto& f = d_.cloud.at(a.name);
  ScratchDir scratch;
  const auto path = cloud_download_file(cloud_, f.id, "compare", platform::path_u8(scratch.path), f.version);
  const auto theirs = hash_file(path);
  if (!theirs) throw CloudError("无法读取下载的比较副本", 0);
  bool same = false;
  for (const auto& local_name : d_.in.local_by_base.at(a.name)) {
    const auto& t = d_.local_target(local_name);
    if (t.size != a.size) continue;
    const auto ours = hash_file(t.path);
    if (ours && *ours == *theirs) same = true;
  }
  if (same) {
    record(a.name, {a.size, 0, *theirs, f.version, f.id});
    count(&SyncSummary::skipped);
    note("=", a.name, "首次同步基线（旧版平铺副本）");
  } else if (d_.in.mode == SyncMode::Local) {
    download(a.name);
  }
}

// The local spelling changed in letter case only: the new spelling goes to
// the cloud first, and only then is the old one deleted there.
void Propagation::case_rename_cloud(const CaseRename& r) {
  upload(r.to);
  cloud_delete_file(cloud_, d_.cloud.at(r.from).id);
  forget(r.from);
  note("↑", r.to, "改名（大小写）：“" + r.from + "”已改为新写法");
}

// The cloud's spelling changed in letter case only: the local file takes
// the new spelling, then the contents are reconciled as for a conflict.
void Propagation::case_rename_local(const CaseRename& r) {
  if (crosses_link(d_.root, r.from) || crosses_link(d_.root, r.to))
    throw CloudError("路径经过链接，未改名", 0);
  rename_case(d_.root, r.from, r.to);
  const auto m = d_.in.manifest.find(r.from);
  if (m != d_.in.manifest.end()) journal_.put(d_.key, r.to, m->second);
  forget(r.from);
  note("↓", r.to, "改名（大小写）：本地“" + r.from + "”已改为新写法");
  if (is_marker(r.to)) {
    const auto& f = d_.cloud.at(r.to);
    record(r.to, {0, 0, "", f.version, f.id});
    return;
  }
  conflict(r.to, m != d_.in.manifest.end() ? m->second.hash : std::string());
}

std::string Propagation::base_of(const std::string& name) const {
  const auto m = d_.in.manifest.find(name);
  return m != d_.in.manifest.end() ? m->second.hash : std::string();
}

void Propagation::run(const SyncPlan& plan) {
  // Names found in agreement are recorded now; names gone from both sides
  // (and not waiting for an action) leave the journal.
  journal_.batch([&] {
    for (const auto& [name, entry] : plan.recorded) {
      const auto m = d_.in.manifest.find(name);
      if (m == d_.in.manifest.end() || !(m->second == entry)) record(name, entry);
    }
    std::set<std::string> acting;
    for (const auto* list : {&plan.delete_cloud, &plan.delete_local, &plan.uploads, &plan.downloads,
                             &plan.conflicts, &plan.compares, &plan.flats})
      for (const auto& a : *list) acting.insert(a.name);
    for (const auto& r : plan.case_renames) {
      acting.insert(r.from);
      acting.insert(r.to);
    }
    for (const auto& [name, _] : d_.in.manifest)
      if (!plan.recorded.count(name) && !acting.count(name)) forget(name);
  });
  total_ = plan.total();
  const bool two_way = d_.in.mode == SyncMode::Local;

  for (const auto& r : plan.case_renames)
    act("改名", r.to, "改名失败 ", 50, [&] {
      if (r.local_changed_spelling) case_rename_cloud(r);
      else case_rename_local(r);
    });
  for (const auto& a : plan.delete_cloud)
    act("删除云端", a.name, "云端删除失败 ", 40, [&] { delete_cloud(a.name); });
  for (const auto& a : plan.delete_local)
    act("删除本地", a.name, "本地删除失败 ", 40, [&] { delete_local(a.name); });
  act_all(plan.uploads, [&](const SyncAction& a) {
    act("上传", a.name, "上传失败 ", 50, [&] {
      if (restored.count(a.name))
        note("↑", a.name, "云端已删除，从本机恢复到云端");
      else if (d_.in.manifest.count(a.name) && !d_.in.cloud.count(a.name))
        note("↑", a.name, "云端已删除，但本机改过：保留并重新上传");
      upload(a.name);
    });
  });
  for (const auto& a : plan.conflicts)
    act("上传", a.name, "冲突处理失败 ", 50, [&] { conflict(a.name, base_of(a.name)); });
  for (const auto& a : plan.compares)
    act("比较", a.name, "比较失败 ", 50, [&] {
      if (two_way) conflict(a.name, "");
      else compare(a.name);
    });
  for (const auto& a : plan.flats) act("比较", a.name, "比较失败 ", 50, [&] { flat(a); });
  act_all(plan.downloads, [&](const SyncAction& a) {
    act("下载", a.name, "下载失败 ", 50, [&] {
      if (restored.count(a.name))
        note("↓", a.name, "本地已删除，从云端恢复");
      else if (d_.in.manifest.count(a.name) && !d_.in.local.count(a.name))
        note("↓", a.name, "本地已删除，但云端改过：保留并重新下载");
      download(a.name);
    });
  });
}

}  // namespace tramelo::core::detail
