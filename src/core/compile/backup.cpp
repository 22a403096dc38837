#include "core/compile/backup.h"

#include <filesystem>
#include <system_error>

#include "core/config/app_config.h"
#include "core/config/file_copy.h"
#include "core/patterns/folders.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::ascii_lower;
using platform::path_u8;
using platform::u8path;

namespace {

// The folder's path without a trailing separator (except for a root).
fs::path normalised(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::absolute(u8path(folder), ec).lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

std::string relative_of(const fs::path& file, const fs::path& base) {
  return path_u8(file.lexically_relative(base));
}

}  // namespace

std::string compile_backup_dir(const std::string& folder) {
  const fs::path p = normalised(folder);
  std::string safe = path_u8(p.filename());
  if (safe.empty()) safe = "folder";
  for (char& c : safe)
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  // The same key on every system: Windows' normal case of the path.
  std::string key = ascii_lower(path_u8(p));
  for (char& c : key)
    if (c == '/') c = '\\';
  const std::string hash = platform::current().md5_hex(key.data(), key.size()).substr(0, 8);
  return path_u8(u8path(get_internal_dir()) / "compile_backups" / u8path(safe + "_" + hash));
}

bool make_compile_backup(const std::string& folder, const std::string& slot, std::string& error) {
  std::error_code ec;
  const fs::path dst = u8path(slot);
  fs::remove_all(dst, ec);
  if (ec) {
    error = "无法清除旧备份: " + ec.message();
    return false;
  }
  fs::create_directories(dst, ec);
  if (ec) {
    error = "无法创建备份目录: " + ec.message();
    return false;
  }
  const fs::path base = normalised(folder);
  for (const auto& file : find_pds_files(folder)) {
    const std::string rel = relative_of(normalised(file), base);
    std::string why;
    if (!copy_file_keep_times(file, path_u8(dst / u8path(rel)), why)) {
      error = rel + ": " + why;
      return false;
    }
  }
  return true;
}

std::optional<std::string> find_undo_backup(const std::string& folder, const std::string& slot) {
  std::error_code ec;
  if (folder.empty()) return std::nullopt;
  if (!slot.empty() && fs::is_directory(u8path(slot), ec)) return slot;
  const fs::path fallback = u8path(folder) / ".pds_backup";
  if (fs::is_directory(fallback, ec)) return path_u8(fallback);
  return std::nullopt;
}

RestoreOutcome restore_compile_backup(const std::string& backup, const std::string& folder) {
  RestoreOutcome out;
  const fs::path base = normalised(backup);
  const fs::path dst = u8path(folder);
  for (const auto& file : walk_files(backup, /*skip_backups=*/false)) {
    const std::string name = path_u8(u8path(file).filename());
    if (name.size() < 4 || ascii_lower(std::string_view(name).substr(name.size() - 4)) != ".pds")
      continue;
    const std::string rel = relative_of(normalised(file), base);
    std::string why;
    if (!copy_file_keep_times(file, path_u8(dst / u8path(rel)), why)) {
      out.ok = false;
      out.error = rel + ": " + why;
      return out;
    }
    ++out.restored;
  }
  return out;
}

void remove_compile_backup(const std::string& backup) {
  std::error_code ec;
  fs::remove_all(u8path(backup), ec);
}

}  // namespace tramelo::core
