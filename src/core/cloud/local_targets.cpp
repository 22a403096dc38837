#include <filesystem>

#include "core/cloud/sync_engine.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;

namespace {

bool is_skipped_file(const std::string& name) {
  return name.rfind("~$", 0) == 0 || name.rfind('.', 0) == 0 ||
         (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0);
}

void walk(const fs::path& dir, const std::string& prefix, bool is_root,
          std::vector<LocalTarget>& out) {
  std::vector<fs::path> subfolders;
  bool any_file = false;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& entry = *it;
    std::error_code e;
    if (entry.is_symlink(e)) {
      // Folder links are not followed; linked files are read as files.
      if (entry.is_directory(e)) continue;
    }
    const auto name = platform::path_u8(entry.path().filename());
    if (entry.is_directory(e)) {
      subfolders.push_back(entry.path());
      continue;
    }
    if (!entry.is_regular_file(e) || is_skipped_file(name)) continue;
    const auto size = entry.file_size(e);
    if (e) continue;  // a size that cannot be read skips the file
    out.push_back({prefix + name, static_cast<std::int64_t>(size), platform::path_u8(entry.path())});
    any_file = true;
  }
  if (!is_root && subfolders.empty() && !any_file) out.push_back({prefix, 0, ""});
  for (const auto& sub : subfolders)
    walk(sub, prefix + platform::path_u8(sub.filename()) + "/", false, out);
}

}  // namespace

std::vector<LocalTarget> collect_local_targets(const std::string& folder) {
  std::vector<LocalTarget> out;
  walk(platform::current().native_path(folder), "", true, out);
  return out;
}

}  // namespace tramelo::core
