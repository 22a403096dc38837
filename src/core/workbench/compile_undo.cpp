#include "core/workbench/compile_undo.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>


#include "core/compile/backup.h"
#include "core/config/app_config.h"
#include "core/config/atomic_file.h"
#include "core/config/file_copy.h"
#include "core/config/fs_util.h"
#include "core/patterns/folders.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::ascii_lower;
using platform::path_u8;
using platform::u8path;

namespace detail {
namespace {
BackupWriteHook& write_hook() {
  static BackupWriteHook hook;
  return hook;
}
}  // namespace
void set_backup_write_hook(BackupWriteHook hook) { write_hook() = std::move(hook); }
}  // namespace detail

namespace {

constexpr int MANIFEST_FORMAT = 2;
constexpr const char* CHANGED = "changed";
constexpr const char* OUTPUT_CREATED = "output_created";
constexpr const char* OUTPUT_REPLACED = "output_replaced";

bool is_output(const fs::path& p) {
  const std::string ext = ascii_lower(path_u8(p.extension()));
  return ext == ".hcd" || ext == ".cnt" || ext == ".pat";
}

// The outputs beside one pattern: same folder, same name without its last
// extension, letter case ignored.
std::vector<fs::path> outputs_beside(const fs::path& pattern) {
  std::vector<fs::path> out;
  const std::string stem = ascii_lower(path_u8(pattern.stem()));
  std::error_code ec;
  for (fs::directory_iterator it(pattern.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (is_output(p) && ascii_lower(path_u8(p.stem())) == stem && it->is_regular_file(ec)) out.push_back(p);
  }
  return out;
}

fs::path base_of(const std::string& folder) {
  std::error_code ec;
  return fs::absolute(u8path(folder), ec).lexically_normal();
}

// A path relative to the folder, "/" between its parts on every system.
std::string rel_text(const fs::path& file, const fs::path& base) {
  std::string rel = path_u8(file.lexically_relative(base));
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

std::string md5_of(const std::string& bytes) { return platform::current().md5_hex(bytes.data(), bytes.size()); }

// The content hash of a file now; none when it is missing or unreadable.
std::optional<std::string> hash_now(const fs::path& file) {
  std::string bytes;
  if (!read_file(path_u8(file), bytes)) return std::nullopt;
  return md5_of(bytes);
}

// Writes a file whole and flushes it to the disk before returning, so a
// backup that says it is complete is on the disk.
std::error_code write_synced(const fs::path& path, const std::string& bytes) {
  if (const auto& hook = detail::write_hook())
    if (const std::error_code ec = hook(path_u8(path))) return ec;
  AtomicFile file(path_u8(path));
  file.sync_to_disk();
  std::string error;
  if (file.open(error) && file.write(bytes) && file.commit(error)) return {};
  return file.error_code() ? file.error_code() : std::make_error_code(std::errc::io_error);
}

// Copies one file into the backup, keeping its time; its entry for the
// manifest, or an error text.
std::optional<json> back_up_file(const fs::path& file, const fs::path& into, const std::string& rel,
                                 const char* kind, std::string& error) {
  std::string bytes;
  std::error_code ec;
  const auto mtime = fs::last_write_time(file, ec);
  if (ec || !read_file(path_u8(file), bytes)) {
    error = rel + ": 无法读取";
    return std::nullopt;
  }
  fs::create_directories(into.parent_path(), ec);
  if (ec) {
    error = rel + ": " + write_error_text(ec);
    return std::nullopt;
  }
  if (const std::error_code wec = write_synced(into, bytes)) {
    error = rel + ": " + write_error_text(wec);
    return std::nullopt;
  }
  fs::last_write_time(into, mtime, ec);
  return json{{"path", rel}, {"kind", kind}, {"md5", md5_of(bytes)}, {"size", bytes.size()}};
}

// Leftovers of a backup cut short: a half-written new one is dropped; a
// previous one moved aside just before a crash is put back when the slot is
// empty.
void tidy_slot_siblings(const fs::path& slot) {
  std::error_code ec;
  const std::string name = path_u8(slot.filename());
  std::vector<fs::path> staged, moved;
  for (fs::directory_iterator it(slot.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = path_u8(it->path().filename());
    if (n.rfind(name + ".new-", 0) == 0) staged.push_back(it->path());
    if (n.rfind(name + ".old-", 0) == 0) moved.push_back(it->path());
  }
  for (const auto& p : staged) fs::remove_all(p, ec);
  for (const auto& p : moved) {
    if (!fs::exists(slot, ec)) fs::rename(p, slot, ec);
    else fs::remove_all(p, ec);
  }
}

std::string unique_tag() {
  static int counter = 0;
  return std::to_string(static_cast<long long>(platform::current().clock().wall_now() * 1000)) + "-" +
         std::to_string(++counter);
}

struct Manifest {
  json doc;
  std::string error;  // why it cannot be used; empty when it can
};

Manifest read_manifest(const std::string& backup) {
  Manifest m;
  const fs::path path = u8path(backup) / COMPILE_BACKUP_MANIFEST;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    m.error = "此备份没有记录编译改动了哪些文件（旧版本的备份），为免覆盖之后的修改，未撤回。备份位置: " + backup;
    return m;
  }
  std::string bytes;
  if (!read_file(path_u8(path), bytes)) {
    m.error = "备份无法读取: " + backup;
    return m;
  }
  m.doc = json::parse(bytes, nullptr, false);
  if (m.doc.is_discarded() || !m.doc.is_object() || m.doc.value("format", 0) != MANIFEST_FORMAT ||
      !m.doc.value("complete", false) || !m.doc.contains("files") || !m.doc["files"].is_array()) {
    m.error = "备份不完整或无法读取，未撤回: " + backup;
    m.doc = json();
  }
  return m;
}

std::string text_of(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace


bool make_workbench_backup(const std::string& folder, const std::string& slot_text, std::string& error) {
  return make_workbench_backup(folder, {}, slot_text, error);
}

bool make_workbench_backup(const std::string& folder, const std::vector<std::string>& run_files,
                           const std::string& slot_text, std::string& error) {
  const fs::path slot = u8path(slot_text);
  const fs::path base = base_of(folder);
  std::error_code ec;
  fs::create_directories(slot.parent_path(), ec);
  if (ec) {
    error = "无法创建备份目录: " + write_error_text(ec);
    return false;
  }
  tidy_slot_siblings(slot);
  const fs::path stage = u8path(slot_text + ".new-" + unique_tag());
  const auto fail = [&](const std::string& why) {
    error = why;
    std::error_code rec;
    fs::remove_all(stage, rec);
    return false;
  };
  fs::create_directories(stage, ec);
  if (ec) return fail("无法创建备份目录: " + write_error_text(ec));

  json files = json::array();
  for (const auto& file : run_files.empty() ? find_pds_files(folder) : run_files) {
    const fs::path pattern = base_of(file);
    const std::string rel = rel_text(pattern, base);
    // A file of the run deleted since the folder was loaded: the engine
    // skips it, so there is nothing of it to keep.
    if (!run_files.empty() && !fs::exists(pattern, ec)) continue;
    auto entry = back_up_file(pattern, stage / u8path(rel), rel, "pattern", error);
    if (!entry) return fail(error);
    files.push_back(std::move(*entry));
    for (const auto& output : outputs_beside(pattern)) {
      const std::string orel = rel_text(output, base);
      auto oentry =
          back_up_file(output, stage / COMPILE_OUTPUTS_DIR / u8path(orel), orel, "output", error);
      if (!oentry) return fail(error);
      files.push_back(std::move(*oentry));
    }
  }
  // The run's record is there from the start and grows file by file, so an
  // undo after a cut run gives back what the finished files changed.
  const json manifest{{"format", MANIFEST_FORMAT},
                      {"folder", path_u8(base)},
                      {"created", platform::current().clock().wall_now()},
                      {"complete", true},
                      {"files", std::move(files)},
                      {"run", {{"changes", json::array()}, {"pending", json::array()}}}};
  // Last, so a backup with a manifest is a whole one.
  if (const std::error_code wec = write_synced(stage / COMPILE_BACKUP_MANIFEST, manifest.dump(1)))
    return fail(std::string(COMPILE_BACKUP_MANIFEST) + ": " + write_error_text(wec));

  // Swap: the previous backup goes only once the new one is in its place.
  const fs::path old = u8path(slot_text + ".old-" + unique_tag());
  const bool had_previous = fs::exists(slot, ec);
  if (had_previous) {
    fs::rename(slot, old, ec);
    if (ec) return fail("无法替换旧备份: " + write_error_text(ec));
  }
  fs::rename(stage, slot, ec);
  if (ec) {
    std::error_code rec;
    if (had_previous) fs::rename(old, slot, rec);
    return fail("无法替换旧备份: " + write_error_text(ec));
  }
  if (had_previous) fs::remove_all(old, ec);
  return true;
}

namespace {

// The slot's manifest for a change to it; false with `error` when it cannot
// be used.
bool load_manifest(const std::string& slot, Manifest& m, std::string& error) {
  m = read_manifest(slot);
  if (m.error.empty()) return true;
  error = m.error;
  return false;
}

bool write_manifest(const std::string& slot, const json& doc, std::string& error) {
  return atomic_write_file(path_u8(u8path(slot) / COMPILE_BACKUP_MANIFEST), doc.dump(1), error);
}

json& run_of(json& doc) {
  if (!doc.contains("run") || !doc["run"].is_object()) doc["run"] = json::object();
  json& run = doc["run"];
  if (!run.contains("changes") || !run["changes"].is_array()) run["changes"] = json::array();
  if (!run.contains("pending") || !run["pending"].is_array()) run["pending"] = json::array();
  return run;
}

void drop_text(json& list, const std::string& text) {
  json kept = json::array();
  for (auto& v : list)
    if (!(v.is_string() && v.get<std::string>() == text)) kept.push_back(std::move(v));
  list = std::move(kept);
}

json* entry_of(json& doc, const std::string& kind, const std::string& rel) {
  for (auto& f : doc["files"])
    if (text_of(f, "kind") == kind && ascii_lower(text_of(f, "path")) == ascii_lower(rel)) return &f;
  return nullptr;
}

// The changes the run made to one pattern and the outputs beside it.
json changes_of(const json& doc, const fs::path& base, const std::string& rel) {
  json changes = json::array();
  std::map<std::string, std::string> outputs_before;  // lower-case path -> md5
  std::map<std::string, std::string> output_paths;    // lower-case path -> as kept
  std::optional<std::string> pattern_md5;
  for (const auto& f : doc["files"]) {
    if (text_of(f, "kind") == "output") {
      outputs_before[ascii_lower(text_of(f, "path"))] = text_of(f, "md5");
      output_paths[ascii_lower(text_of(f, "path"))] = text_of(f, "path");
    } else if (text_of(f, "path") == rel) {
      pattern_md5 = text_of(f, "md5");
    }
  }
  const fs::path pattern = base / u8path(rel);
  if (const auto now = hash_now(pattern); now && pattern_md5 && *now != *pattern_md5)
    changes.push_back({{"path", rel}, {"action", CHANGED}, {"md5_after", *now}});
  for (const auto& output : outputs_beside(pattern)) {
    const std::string orel = rel_text(output, base);
    const auto now = hash_now(output);
    if (!now) continue;
    // The CAD may change the letter case of an output it writes again.
    const auto before = outputs_before.find(ascii_lower(orel));
    if (before == outputs_before.end())
      changes.push_back({{"path", orel}, {"action", OUTPUT_CREATED}, {"md5_after", *now}});
    else if (before->second != *now)
      changes.push_back({{"path", orel},
                         {"action", OUTPUT_REPLACED},
                         {"md5_after", *now},
                         {"backup_path", output_paths[before->first]}});
  }
  return changes;
}

// Whether a change entry is about the pattern `rel` or an output beside it.
bool about(const json& change, const std::string& rel) {
  const std::string path = ascii_lower(text_of(change, "path"));
  const std::string pattern = ascii_lower(rel);
  if (path == pattern) return true;
  const auto dot = pattern.find_last_of('.');
  const std::string stem = dot == std::string::npos ? pattern : pattern.substr(0, dot);
  for (const char* ext : {".hcd", ".cnt", ".pat"})
    if (path == stem + ext) return true;
  return false;
}

// Copies `file` into the slot again when it differs from the copy there (or
// has none): the backup keeps what the run found.
bool refresh_copy(json& doc, const fs::path& slot, const fs::path& file, const std::string& rel, const char* kind,
                  std::string& error) {
  const auto now = hash_now(file);
  if (!now) return true;  // gone: nothing to keep
  json* entry = entry_of(doc, kind, rel);
  if (entry && text_of(*entry, "md5") == *now) return true;
  const std::string kept_rel = entry ? text_of(*entry, "path") : rel;
  const fs::path into = std::string(kind) == "output" ? slot / COMPILE_OUTPUTS_DIR / u8path(kept_rel)
                                                     : slot / u8path(kept_rel);
  auto fresh = back_up_file(file, into, kept_rel, kind, error);
  if (!fresh) return false;
  if (entry) *entry = std::move(*fresh);
  else doc["files"].push_back(std::move(*fresh));
  return true;
}

}  // namespace

bool note_file_started(const std::string& folder, const std::string& slot, const std::string& file,
                       std::string& error) {
  Manifest m;
  if (!load_manifest(slot, m, error)) return false;
  const fs::path base = base_of(folder);
  const fs::path pattern = base_of(file);
  const std::string rel = rel_text(pattern, base);
  if (!refresh_copy(m.doc, u8path(slot), pattern, rel, "pattern", error)) return false;
  for (const auto& output : outputs_beside(pattern))
    if (!refresh_copy(m.doc, u8path(slot), output, rel_text(output, base), "output", error)) return false;
  json& run = run_of(m.doc);
  drop_text(run["pending"], rel);
  run["pending"].push_back(rel);
  return write_manifest(slot, m.doc, error);
}

bool note_file_finished(const std::string& folder, const std::string& slot, const std::string& file,
                        std::string& error) {
  Manifest m;
  if (!load_manifest(slot, m, error)) return false;
  const fs::path base = base_of(folder);
  const std::string rel = rel_text(base_of(file), base);
  json& run = run_of(m.doc);
  json kept = json::array();
  for (auto& c : run["changes"])
    if (!about(c, rel)) kept.push_back(std::move(c));
  for (auto& c : changes_of(m.doc, base, rel)) kept.push_back(std::move(c));
  run["changes"] = std::move(kept);
  drop_text(run["pending"], rel);
  run["recorded"] = platform::current().clock().wall_now();
  return write_manifest(slot, m.doc, error);
}

bool record_compile_changes(const std::string& folder, const std::string& slot, std::string& error) {
  Manifest m;
  if (!load_manifest(slot, m, error)) return false;
  const fs::path base = base_of(folder);
  json& run = run_of(m.doc);
  json changes = json::array();
  for (const auto& f : m.doc["files"])
    if (text_of(f, "kind") == "pattern")
      for (auto& c : changes_of(m.doc, base, text_of(f, "path"))) changes.push_back(std::move(c));
  run["changes"] = std::move(changes);
  run["pending"] = json::array();
  run["recorded"] = platform::current().clock().wall_now();
  return write_manifest(slot, m.doc, error);
}

std::optional<std::string> undoable_backup(const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  const std::string slot = compile_backup_dir(folder);
  const Manifest m = read_manifest(slot);
  if (m.error.empty() && m.doc.contains("run")) return slot;
  return std::nullopt;
}

CompileUndoOutcome undo_compile_changes(const std::string& folder, const std::string& backup) {
  CompileUndoOutcome out;
  const auto refuse = [&](const std::string& why) {
    out.ok = false;
    out.error = why;
    return out;
  };
  const Manifest m = read_manifest(backup);
  if (!m.error.empty()) return refuse(m.error);
  if (!m.doc.contains("run") || !m.doc["run"].is_object() || !m.doc["run"].contains("changes"))
    return refuse("此备份没有记录编译的结果（编译可能中途中断），为免覆盖之后的修改，未撤回。备份位置: " + backup);

  std::map<std::string, std::string> before;  // "kind:path" -> md5
  for (const auto& f : m.doc["files"]) before[text_of(f, "kind") + ":" + text_of(f, "path")] = text_of(f, "md5");

  // Decide everything first, and check the backup's copies, before any file
  // is touched: a backup that cannot give back what it must changes nothing.
  enum class Act { restore_pattern, restore_output, remove_output };
  struct Step {
    Act act;
    fs::path target;
    fs::path copy;  // the backup's copy, for a restore
  };
  std::vector<Step> plan;
  const fs::path base = base_of(folder);
  const fs::path slot = u8path(backup);
  // Files the CAD had when the run was cut: left alone where they differ
  // from the backup, since what of that is the run's cannot be told.
  if (const auto it = m.doc["run"].find("pending"); it != m.doc["run"].end() && it->is_array())
    for (const auto& p : *it) {
      if (!p.is_string()) continue;
      const std::string rel = p.get<std::string>();
      const auto known = before.find("pattern:" + rel);
      const auto now = hash_now(base / u8path(rel));
      if (known != before.end() && now && *now != known->second) out.interrupted.push_back(rel);
    }
  for (const auto& c : m.doc["run"]["changes"]) {
    const std::string rel = text_of(c, "path"), action = text_of(c, "action"), after = text_of(c, "md5_after");
    const fs::path target = base / u8path(rel);
    const auto now = hash_now(target);
    if (action == OUTPUT_CREATED) {
      if (!now) continue;  // gone already
      if (*now == after) plan.push_back({Act::remove_output, target, {}});
      else out.edited.push_back(rel);
      continue;
    }
    const bool pattern = action == CHANGED;
    const std::string copy_rel = pattern ? rel : text_of(c, "backup_path").empty() ? rel : text_of(c, "backup_path");
    const auto known = before.find((pattern ? "pattern:" : "output:") + copy_rel);
    if (known == before.end()) return refuse("备份不完整，未撤回: 缺少 " + rel);
    if (now && *now == known->second) continue;  // as before the run already
    if (!now || *now != after) {
      out.edited.push_back(rel);
      continue;
    }
    const fs::path copy = pattern ? slot / u8path(copy_rel) : slot / COMPILE_OUTPUTS_DIR / u8path(copy_rel);
    if (hash_now(copy) != known->second) return refuse("备份不完整，未撤回: " + rel);
    plan.push_back({pattern ? Act::restore_pattern : Act::restore_output, target, copy});
  }

  for (const auto& step : plan) {
    std::string why;
    if (step.act == Act::remove_output) {
      std::error_code ec;
      fs::remove(step.target, ec);
      if (ec) return refuse(path_u8(step.target.filename()) + ": " + ec.message());
      ++out.outputs_removed;
      continue;
    }
    if (!copy_file_keep_times(path_u8(step.copy), path_u8(step.target), why))
      return refuse(path_u8(step.target.filename()) + ": " + why);
    ++(step.act == Act::restore_pattern ? out.restored : out.outputs_restored);
  }
  if (out.edited.empty() && out.interrupted.empty()) remove_compile_backup(backup);
  return out;
}

}  // namespace tramelo::core
