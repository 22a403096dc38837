#include "core/cloud/local_changes.h"

#include <vector>

#include "core/cloud/cloud_files.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core::detail {

namespace fs = std::filesystem;

namespace {

bool is_marker(const std::string& name) { return !name.empty() && name.back() == '/'; }

}  // namespace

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

// Renames the local `from` to `to`, names that differ in letter case only,
// folder by folder: on a file system that ignores case the folder itself
// must be renamed, or its old spelling stays. Nothing is removed.
void rename_case(const fs::path& root, const std::string& from, const std::string& to) {
  const auto strip = [](const std::string& n) { return is_marker(n) ? n.substr(0, n.size() - 1) : n; };
  const auto split = [](const std::string& n) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (auto end = n.find('/'); ; end = n.find('/', start)) {
      parts.push_back(n.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return parts;
  };
  const auto a = split(strip(from)), b = split(strip(to));
  if (a.size() != b.size()) throw CloudError("大小写改名的路径不一致", 0);
  fs::path at = root;  // where the walk stands, in the new spelling once renamed
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto have = at / platform::u8path(a[i]);
    const auto want = at / platform::u8path(b[i]);
    std::error_code ec;
    if (a[i] != b[i] && fs::exists(have, ec)) {
      const bool same = fs::exists(want, ec) && fs::equivalent(have, want, ec);
      if (same || !fs::exists(want, ec)) {
        fs::rename(have, want, ec);
        if (ec) throw CloudError("改名失败：" + ec.message(), 0);
      } else if (i + 1 == a.size()) {
        throw CloudError("新的大小写写法已被另一个文件占用", 0);
      } else {
        // Both spellings stand as folders (a file system that tells case
        // apart): move what lies below the old one file by file.
        fs::path rest;
        for (std::size_t j = i + 1; j < a.size(); ++j) rest /= platform::u8path(a[j]);
        fs::path rest_new;
        for (std::size_t j = i + 1; j < b.size(); ++j) rest_new /= platform::u8path(b[j]);
        fs::create_directories((want / rest_new).parent_path(), ec);
        fs::rename(have / rest, want / rest_new, ec);
        if (ec) throw CloudError("改名失败：" + ec.message(), 0);
        remove_empty_parents((have / rest).parent_path(), root);
        return;
      }
    }
    at = want;
  }
}

}  // namespace tramelo::core::detail
