/*
 * Maps a pattern folder to its backup slot, and finds or deletes such a backup; nothing here
 * creates or fills one. The slot's name is computed from the folder's path and the application
 * folder, so a later undo can work it out again without a stored index.
 */
#include "core/compile/backup.h"

#include <filesystem>
#include <system_error>

#include "core/config/app_config.h"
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
  // A path such as "C:\work\" normalises to one with an empty last component, which would give it
  // another name and hash than "C:\work". Stepping to the parent makes both spellings share one
  // slot; a root stays as it is.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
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

std::optional<std::string> find_undo_backup(const std::string& folder, const std::string& slot) {
  std::error_code ec;
  if (folder.empty()) return std::nullopt;
  if (!slot.empty() && fs::is_directory(u8path(slot), ec)) return slot;
  const fs::path fallback = u8path(folder) / ".pds_backup";
  if (fs::is_directory(fallback, ec)) return path_u8(fallback);
  return std::nullopt;
}

void remove_compile_backup(const std::string& backup) {
  std::error_code ec;
  fs::remove_all(u8path(backup), ec);
}

}  // namespace tramelo::core
