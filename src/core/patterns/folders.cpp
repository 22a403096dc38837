#include "core/patterns/folders.h"

#include "core/config/file_copy.h"

#include <filesystem>
#include <system_error>

#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::ascii_lower;
using platform::path_u8;
using platform::u8path;

namespace {

constexpr std::string_view BACKUP_MARK = ".pds_backup";

bool is_pds_name(const std::string& name) {
  return name.size() >= 4 && ascii_lower(std::string_view(name).substr(name.size() - 4)) == ".pds";
}

// A real folder, not a link to one.
bool is_plain_dir(const fs::directory_entry& e) {
  std::error_code ec;
  if (e.is_symlink(ec)) return false;
  return e.is_directory(ec);
}

// Lists one folder: its files (anything that is not a folder, links
// included) and its subfolders, each by name (the order of every walk). False when the folder
// cannot be listed.
bool list_folder(const fs::path& dir, std::vector<fs::path>* files,
                 std::vector<fs::path>* subdirs) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;  // a listing that fails midway keeps what it saw
    std::error_code dec;
    const bool is_dir = it->is_directory(dec);  // follows links, as a folder listing shows them
    if (is_dir) {
      if (subdirs && is_plain_dir(*it)) subdirs->push_back(it->path());
    } else if (files) {
      files->push_back(it->path());
    }
  }
  if (files) sort_by_name(*files);
  if (subdirs) sort_by_name(*subdirs);
  return true;
}

}  // namespace

std::vector<std::string> find_pds_files(const std::string& folder) {
  // The shared walk already gives the order the table shows (a folder's own
  // files, then each subfolder depth first in listing order), skips backup
  // branches and follows no folder links; only the pattern filter is ours.
  std::vector<std::string> out;
  for (auto& path : walk_files(folder, /*skip_backups=*/true))
    if (is_pds_name(path_u8(u8path(path).filename()))) out.push_back(std::move(path));
  return out;
}

std::vector<std::string> get_target_folders(const std::string& root) {
  std::vector<std::string> targets;
  std::error_code ec;
  const fs::path r = u8path(root);
  if (!fs::is_directory(r, ec)) return targets;
  std::vector<fs::path> subdirs;
  list_folder(r, nullptr, &subdirs);
  for (const auto& sub : subdirs) {
    if (path_u8(sub.filename()) == BACKUP_MARK) continue;
    const std::string s = path_u8(sub);
    if (!find_pds_files(s).empty()) targets.push_back(s);
  }
  if (targets.empty() && !find_pds_files(root).empty()) targets.push_back(root);
  return targets;
}

std::vector<PdsRecord> parse_folder(const std::string& folder) {
  std::vector<PdsRecord> records;
  for (const auto& path : find_pds_files(folder))
    if (auto r = parse_single_pds(path)) records.push_back(std::move(*r));
  return records;
}

bool check_pds_compiled(const std::string& path) {
  const fs::path p = u8path(path);
  // Only the last extension goes; a name that is all extension after its
  // leading dots (".pds") keeps it, as the CAD names its outputs.
  const std::string name = path_u8(p.filename());
  std::size_t lead = 0;
  while (lead < name.size() && name[lead] == '.') ++lead;
  const std::size_t dot = name.rfind('.');
  const std::string base = ascii_lower(dot != std::string::npos && dot >= lead ? name.substr(0, dot) : name);
  fs::path dir = p.parent_path();
  if (dir.empty()) dir = ".";

  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  bool cnt = false, pat = false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string entry = ascii_lower(path_u8(it->path().filename()));
    if (entry == base + ".hcd") return true;
    if (entry == base + ".cnt") cnt = true;
    if (entry == base + ".pat") pat = true;
  }
  return cnt && pat;
}

}  // namespace tramelo::core
